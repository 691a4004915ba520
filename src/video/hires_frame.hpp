#pragma once
// The high-resolution frame: the picture at `scale` output pixels per
// console pixel in both directions. Only the rotated and scaled backgrounds
// gain detail (BG2 in mode 1, BG2 and BG3 in mode 2, on lines the game's
// layer predicate selects); they are sampled afresh for every output pixel
// and merged with the native samples of everything else, which is repeated
// over the scale x scale block of its console pixel.
//
// Direct mode rasters each captured line at once into an RGB24 surface.
// Deferred mode records every row into a shareable DrawFrame and rasters it
// only when an image is asked for (on the CPU, or by the OpenGL compositor).
#include <cstdint>
#include <memory>
#include <vector>

#include "video/colour_effects.hpp"
#include "video/layer_sample.hpp"

namespace gba {

class GbaHighResolutionFrame {
public:
    // Layer (2 or 3), console line and the layer's 16-byte affine block.
    using LayerPredicate = bool (*)(int layer, int line, const uint8_t* affine_block);

    // One affine layer's parameters for one line, 1/256 texel fixed point.
    struct LayerCapture {
        bool enabled = false;
        uint16_t bgcnt = 0;
        uint32_t surface_index = 0; // 0 BG2, 1 BG3
        int32_t line = -2;          // -2: empty
        int64_t x = 0, y = 0;       // texture position of console column 0
        int64_t pa = 0, pc = 0;     // step one pixel to the right
        int64_t dx = 0, dy = 0;     // step one line down (PB/PD or measured)
        int64_t dpa = 0, dpc = 0;   // change of pa and pc from the previous line
    };

    // Immutable 8-bit image of an affine map, shared by recorded rows.
    struct IndexedSurface {
        uint32_t size = 0;
        std::vector<uint8_t> pixels; // size x size palette indexes
    };

    // The 8-bit image of one affine map, rebuilt where tiles or cells change.
    struct SurfaceCache {
        uint32_t key = 0xFFFFFFFFu; // BGCNT & 0xDF0C of the content
        uint32_t size = 0;
        uint8_t tiles[16384] = {};
        std::vector<uint8_t> map;
        std::vector<uint8_t> pixels;
        std::shared_ptr<const IndexedSurface> shared;
    };

    enum RowKind : uint32_t { kRowNotDrawn = 0, kRowCaptured = 1, kRowNative = 2 };

    struct DrawRow {
        uint32_t kind = kRowNotDrawn;
        uint32_t origin_x = 0;
        uint16_t bldcnt = 0, bldalpha = 0;
        uint32_t evy = 0;
        bool smoothing = false;
        LayerCapture capture[2];
        std::shared_ptr<const IndexedSurface> surface[2];
        uint16_t palette[256] = {};
        std::vector<LayerSample> front, behind;
        std::vector<uint8_t> window_mask, black_mask;
        std::vector<uint8_t> rgb;
    };

    struct DrawFrame {
        uint32_t width = 0, height = 0, scale = 0;
        std::vector<DrawRow> rows;
    };

    explicit GbaHighResolutionFrame(uint32_t scale);
    GbaHighResolutionFrame(const GbaHighResolutionFrame&) = delete;
    GbaHighResolutionFrame& operator=(const GbaHighResolutionFrame&) = delete;

    // Owner side.
    void set_gpu_mode(bool deferred_mode);
    void begin_frame(uint32_t frame_width, uint32_t frame_height);
    void invalidate();
    void reset_frame();
    bool capture_line(uint32_t line, uint32_t origin, uint32_t top_margin, uint16_t dispcnt, const uint8_t* io,
                      const uint8_t* vram_bytes, const uint16_t* palette_ram, LayerPredicate predicate,
                      bool smooth);
    void store_native_line(uint32_t frame_row, const uint8_t* rgb_line);
    void end_frame();
    const uint8_t* rgb_surface();
    bool compose_native_line(uint8_t* out_line, uint16_t dispcnt);
    std::vector<uint8_t> draw_rows(const DrawFrame& frame) const;

    // Compositor side, while a captured line is composed.
    void set_window(uint32_t column, uint8_t window_byte);
    // `semi_transparent`: a semi-transparent sprite's sample.
    void record_sample(uint32_t column, uint16_t color, int32_t key, uint8_t layer, bool first_target,
                       bool second_target, bool semi_transparent = false);
    void set_black(uint32_t column) { black_mask[column] = 1; }
    void raster();

    // Fields, in the order of the frame's record.
    uint32_t scale;
    uint32_t width = 0, height = 0;
    uint32_t origin_x = 0;
    uint32_t row = 0;
    uint16_t bldcnt = 0, bldalpha = 0;
    uint32_t evy = 0;
    uint32_t captured_layers = 0;
    bool smoothing = false;
    bool complete = false;
    const uint8_t* vram = nullptr;
    const uint16_t* bg_palette = nullptr;
    LayerCapture previous_capture[2];
    LayerCapture capture[2];
    SurfaceCache surface_cache[2];
    const IndexedSurface* surface_override[2] = {nullptr, nullptr};
    uint16_t palette[256] = {};
    uint64_t palette_lanes[256] = {};
    std::vector<LayerSample> front, behind;
    std::vector<uint8_t> window_mask, black_mask, row_done;
    std::vector<uint8_t> drawing_surface, completed_surface, native_frame;
    uint32_t rows_done = 0;
    uint64_t complete_frames = 0, affine_lines = 0, samples = 0, canonical_shared_lines = 0;
    bool deferred = false;
    std::shared_ptr<DrawFrame> recording;
    std::shared_ptr<const DrawFrame> completed_frame;
    std::vector<uint8_t> materialized_surface;
    uint64_t captured_lines = 0, cpu_materializations = 0;

private:
    void size_surfaces();
    void mark_row(uint32_t frame_row);
    void update_surfaces();
    void raster_rows();
    void record_row();
    DrawRow& recorded_row(uint32_t frame_row);
    void build_lanes();
    ColourEffects line_effects() const;
};

// The colour an affine layer shows at texture position (u, v), 1/256 texel:
// -1 for none, else the palette colour (bit 15 cleared when smoothed).
// `pixels` is the map's size x size index image.
int32_t hires_sample_layer(const uint8_t* pixels, uint32_t size, bool wrap, int64_t u, int64_t v,
                           bool smoothing, const uint16_t* palette, const uint64_t* lanes);

// Rebuilds a map image from BGCNT and VRAM where tiles or cells changed.
void hires_refresh_surface(GbaHighResolutionFrame::SurfaceCache& cache, uint16_t bgcnt, const uint8_t* vram);

} // namespace gba
