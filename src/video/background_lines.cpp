#include "video/background_lines.hpp"

#include <cstring>

#include "video/background.hpp"
#include "video/io_registers.hpp"
#include "video/line_compositor.hpp"

namespace gba {

namespace {

template <bool Windowed, bool KeepBehind>
struct RowSink {
    BackgroundLines& lines;
    const uint8_t* window;
    uint8_t bg;

    void operator()(uint32_t i, uint16_t c) const {
        if (Windowed && !((window[i] >> bg) & 1)) return;
        if (KeepBehind) {
            lines.behind_colour[i] = lines.front_colour[i];
            lines.behind_layer[i] = lines.front_layer[i];
        }
        lines.front_colour[i] = c;
        lines.front_layer[i] = bg;
    }
};

template <bool Windowed, bool KeepBehind>
void paint(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
           const uint16_t* palette, const uint8_t* window) {
    // The mode's enabled backgrounds, farthest (highest key) first.
    struct Drawn {
        uint32_t bg;
        bool transformed;
        int32_t key;
    } drawn[4];
    uint32_t count = 0;
    auto add = [&](uint32_t n, bool transformed) {
        const int32_t key = background_key(io16(io, kRegBg0Cnt + 2 * n) & 3, n);
        uint32_t j = count++;
        for (; j > 0 && drawn[j - 1].key < key; --j) drawn[j] = drawn[j - 1];
        drawn[j] = Drawn{n, transformed, key};
    };
    draw_mode_backgrounds(dispcnt, [&](uint32_t n) { add(n, false); }, [&](uint32_t n) { add(n, true); });
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t n = drawn[j].bg;
        const RowSink<Windowed, KeepBehind> sink{lines, window, uint8_t(n)};
        if (!drawn[j].transformed) {
            walk_text_row(text_layer(n, line, io), vram, palette, 0, 240, 0,
                          [&](uint32_t i, uint16_t c, uint32_t) { sink(i, c); });
            continue;
        }
        int32_t x, y;
        affine_start(io, n, line, 0, &x, &y);
        const uint32_t mode = dispcnt & 7;
        if (mode >= 3) walk_bitmap_row(mode, dispcnt, x, y, 240, io, vram, palette, sink);
        else walk_affine_row(n, x, y, 240, io, vram, palette, sink);
    }
}

} // namespace

void draw_background_lines(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io,
                           const uint8_t* vram, const uint16_t* palette, const uint8_t* window, bool keep_behind) {
    const uint16_t backdrop = palette[0];
    for (uint32_t x = 0; x < 240; ++x) lines.front_colour[x] = backdrop;
    std::memset(lines.front_layer, kLayerBackdrop, 240);
    if (keep_behind) std::memset(lines.behind_layer, kRowEmpty, 240);
    if (window) {
        if (keep_behind) paint<true, true>(lines, line, dispcnt, io, vram, palette, window);
        else paint<true, false>(lines, line, dispcnt, io, vram, palette, window);
    } else {
        if (keep_behind) paint<false, true>(lines, line, dispcnt, io, vram, palette, window);
        else paint<false, false>(lines, line, dispcnt, io, vram, palette, window);
    }
}

void merge_background_lines(const BackgroundLines& lines, const LayerSample& backdrop, const uint8_t* io,
                            LineTargets& t) {
    // Samples by layer number: BG0-BG3, unused, the backdrop, empty.
    LayerSample base[7];
    for (uint32_t n = 0; n < 4; ++n) {
        LayerSample s = kEmptySample;
        s.key = background_key(io16(io, kRegBg0Cnt + 2 * n) & 3, n);
        s.layer = uint8_t(n);
        s.first_target = (t.bldcnt >> n) & 1;
        s.second_target = (t.bldcnt >> (8 + n)) & 1;
        s.opaque = 1;
        base[n] = s;
    }
    base[4] = kEmptySample;
    base[kLayerBackdrop] = backdrop;
    base[kRowEmpty] = kEmptySample;
    for (uint32_t x = 0; x < t.count; ++x) {
        const uint8_t effects = (t.window[x] >> 5) & 1;
        LayerSample front = base[lines.front_layer[x]], behind = base[lines.behind_layer[x]];
        front.color = lines.front_colour[x];
        front.first_target &= effects;
        if (lines.behind_layer[x] != kRowEmpty) behind.color = lines.behind_colour[x];
        behind.first_target &= effects;
        t.front[x] = front;
        t.behind[x] = behind;
    }
}

} // namespace gba
