#pragma once
// The per-pixel layer record every line routine works on, the priority keys
// that order layers, the insertion rule that keeps the two nearest samples of
// a pixel, and the window control byte.
#include <cstdint>

namespace gba {

// Window control byte, one per pixel: the 6-bit fields of WININ and WINOUT.
enum WindowBits : uint8_t {
    kWindowBg0 = 1u << 0, // bits 0-3: BG0-BG3 may show
    kWindowObj = 1u << 4, // sprites may show
    kWindowEffects = 1u << 5, // colour effects allowed
    kWindowAll = 0x3F,
};

enum LayerId : uint8_t {
    kLayerBg0 = 0, // 0-3 BG0-BG3
    kLayerObj = 4,
    kLayerBackdrop = 5,
};

// Priority keys: a lower key is in front. At equal priority a sprite is in
// front of a background, a lower OAM index in front of a higher one and a
// lower background number in front of a higher one; no two sources share a key.
constexpr int32_t sprite_key(uint32_t priority, uint32_t oam_index) {
    return int32_t(priority * 256 + oam_index);
}
constexpr int32_t background_key(uint32_t priority, uint32_t bg) {
    return int32_t(priority * 256 + 128 + bg);
}
constexpr int32_t kReplacementKey = 0x10000; // replacement image and tile-layer overlay
constexpr int32_t kBackdropKey = 0x70000000;
constexpr int32_t kEmptyKey = 0x7FFFFFFF;

// A plain record (no initialisers): a line's sample arrays are filled by the
// compositor, not constructed, on every line.
struct LayerSample {
    uint16_t color;         // BGR555 as read, bit 15 kept
    int32_t key;
    uint8_t layer;
    uint8_t first_target;   // may be the upper layer of a colour effect
    uint8_t second_target;  // may be the lower layer of alpha blending
    uint8_t opaque;         // holds a pixel
    uint8_t semi_transparent; // a semi-transparent sprite's: blends over a second target in every mode
};

constexpr LayerSample kEmptySample{0, kEmptyKey, kLayerBackdrop, 0, 0, 0, 0};

// A new sample replaces `front` when its key is lower (the old front moves
// behind), else replaces `behind` when lower than that, else is dropped.
inline void insert_sample(LayerSample& front, LayerSample& behind, const LayerSample& sample) {
    if (sample.key < front.key) {
        behind = front;
        front = sample;
    } else if (sample.key < behind.key) {
        behind = sample;
    }
}

// Where a layer routine draws one row: `count` columns of samples and their
// window control bytes, and BLDCNT for the target flags.
struct LineTargets {
    LayerSample* front = nullptr;
    LayerSample* behind = nullptr;
    const uint8_t* window = nullptr;
    uint32_t count = 0;
    uint16_t bldcnt = 0;
};

} // namespace gba
