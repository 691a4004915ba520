// The CPU raster of a captured line: `scale` output rows, the affine layers
// sampled per output pixel and merged with the line's native samples.
#include <algorithm>
#include <cstring>
#include <vector>

#include "video/affine_sampling.hpp"
#include "video/colour_effects.hpp"
#include "video/hires_frame.hpp"
#include "video/line_compositor.hpp"

namespace gba {

// `pixels` must hold size x size indexes row by row, and the lookup does no range check, so tx and
// ty have to stay below `size`.
int32_t hires_sample_layer(const uint8_t* pixels, uint32_t size, bool wrap, int64_t u, int64_t v,
                           bool smoothing, const uint16_t* palette, const uint64_t* lanes) {
    auto index = [&](uint32_t tx, uint32_t ty) { return uint32_t(pixels[size_t(ty) * size + tx]); };
    auto colour = [&](uint32_t i) { return int32_t(palette[i]); };
    auto lane = [&](uint32_t i) { return lanes[i]; };
    return smoothing ? affine_texel_colour<true>(u, v, size, wrap, index, colour, lane)
                     : affine_texel_colour<false>(u, v, size, wrap, index, colour, lane);
}

namespace {

// Per sub-row stepping of one captured layer.
struct LayerWalk {
    bool on = false;
    // u_start and v_start are the texture position of surface column 0 on the current sub-row; pa
    // and pc are that sub-row's step per console pixel.
    int64_t u_start = 0, v_start = 0, pa = 0, pc = 0;
    // Offsets of the output pixels inside one console pixel. The array length limits `scale` to
    // 128.
    int64_t du[128] = {}, dv[128] = {};
    const uint8_t* pixels = nullptr;
    uint32_t size = 0;
    bool wrap = false;
    int32_t key = 0;
    uint8_t first_target = 0, second_target = 0;
};

enum ColumnDraw : uint8_t { kDrawFlat = 0, kDrawBlack = 1, kDrawPerPixel = 2 };

} // namespace

// Decides per console column whether its whole block shares one colour, then walks the sub-rows
// and samples the affine layers where the result may vary inside the block.
void GbaHighResolutionFrame::raster_rows() {
    const ColourEffects e = line_effects();

    LayerWalk walk[2];
    for (uint32_t n = 0; n < 2; ++n) {
        const LayerCapture& c = capture[n];
        LayerWalk& w = walk[n];
        if (!c.enabled) continue;
        w.on = true;
        // BGCNT bits 14-15 give the side of the map: 0 is 128 texels, 3 is 1024.
        w.size = 128u << ((c.bgcnt >> 14) & 3);
        // An override image takes the place of the cached one. Both are indexed by the capture's
        // surface_index, not by n.
        const IndexedSurface* override_surface = surface_override[c.surface_index];
        w.pixels = override_surface ? override_surface->pixels.data() : surface_cache[c.surface_index].pixels.data();
        w.wrap = (c.bgcnt >> 13) & 1;
        // BG2 at priority 1 gets 256 + 128 + 2 = 386, behind the priority 1 sprites with keys 256
        // to 383.
        w.key = background_key(c.bgcnt & 3, 2 + n);
        w.second_target = (bldcnt >> (10 + n)) & 1;
    }

    // What each console column needs, decided once for all its sub-rows.
    std::vector<uint8_t> draw(width);
    std::vector<uint16_t> flat(width);
    for (uint32_t x = 0; x < width; ++x) {
        const LayerSample& f = front[x];
        if (black_mask[x]) {
            draw[x] = kDrawBlack;
            continue;
        }
        // A front pixel that may blend takes the per-pixel path even where it covers the affine
        // layers, because the colour under it may come from one of them. Sprites qualify in every
        // BLDCNT mode, as a semi-transparent one blends in all of them.
        bool per_pixel = f.first_target && ((((bldcnt >> 6) & 3) == 1) || f.layer == kLayerObj);
        // Otherwise an affine layer matters where the window admits it and its key is lower than
        // the native front's.
        for (uint32_t n = 0; n < 2 && !per_pixel; ++n)
            per_pixel = walk[n].on && ((window_mask[x] >> (2 + n)) & 1) && walk[n].key < f.key;
        draw[x] = per_pixel ? kDrawPerPixel : kDrawFlat;
        if (!per_pixel) flat[x] = shown_colour(f, behind[x], e);
    }

    const size_t out_row = size_t(width) * scale * 3;
    const int64_t sc = scale;
    for (uint32_t s = 0; s < scale; ++s) {
        for (uint32_t n = 0; n < 2; ++n) {
            const LayerCapture& c = capture[n];
            LayerWalk& w = walk[n];
            if (!w.on) continue;
            // The sub-row's step comes first, since the start position and the offsets below
            // derive from it.
            w.pa = c.pa + c.dpa * s / sc;
            w.pc = c.pc + c.dpc * s / sc;
            // c.x belongs to console column 0, which sits at surface column origin_x, so the start
            // goes back that many steps. Multiplying before dividing keeps the fraction: dx = 256
            // at scale 4 adds 0, 64, 128 and 192.
            w.u_start = c.x + c.dx * s / sc - w.pa * int64_t(origin_x);
            w.v_start = c.y + c.dy * s / sc - w.pc * int64_t(origin_x);
            for (uint32_t t = 0; t < scale; ++t) {
                w.du[t] = w.pa * t / sc;
                w.dv[t] = w.pc * t / sc;
            }
        }
        uint8_t* out = drawing_surface.data() + (size_t(row) * scale + s) * out_row;
        for (uint32_t x = 0; x < width; ++x, out += size_t(scale) * 3) {
            if (draw[x] == kDrawBlack) {
                std::memset(out, 0, size_t(scale) * 3);
                continue;
            }
            if (draw[x] == kDrawFlat) {
                uint8_t rgb[3];
                store_rgb24(rgb, flat[x]);
                for (uint32_t t = 0; t < scale; ++t) std::memcpy(out + t * 3, rgb, 3);
                continue;
            }
            const uint8_t window = window_mask[x];
            const LayerSample& f = front[x];
            const LayerSample& b = behind[x];
            // Neighbouring output pixels mostly sample the same texels: the
            // colour pair decides the result, so repeat the last one.
            uint64_t last_pair = ~0ull;
            uint8_t rgb[3] = {0, 0, 0};
            for (uint32_t t = 0; t < scale; ++t) {
                int32_t colour[2] = {-1, -1};
                for (uint32_t n = 0; n < 2; ++n) {
                    const LayerWalk& w = walk[n];
                    // A layer hidden by the window keeps -1, the same as a transparent texel.
                    if (!w.on || !((window >> (2 + n)) & 1)) continue;
                    ++samples;
                    const int64_t u = w.u_start + int64_t(x) * w.pa + w.du[t];
                    const int64_t v = w.v_start + int64_t(x) * w.pc + w.dv[t];
                    colour[n] = hires_sample_layer(w.pixels, w.size, w.wrap, u, v, smoothing, palette, palette_lanes);
                }
                // Adding 1 turns "none" into 0 and a colour into at most 0x10000, which fits below
                // bit 20, so the two never overlap. No pair can equal the all-ones start value, so
                // the first pixel is always computed.
                const uint64_t pair = uint64_t(uint32_t(colour[0] + 1)) | (uint64_t(uint32_t(colour[1] + 1)) << 20);
                if (pair != last_pair) {
                    last_pair = pair;
                    // Insertion changes both records, so every new pair starts again from the
                    // native samples.
                    LayerSample top = f, under = b;
                    for (uint32_t n = 0; n < 2; ++n) {
                        if (colour[n] < 0) continue;
                        const LayerSample sample{uint16_t(colour[n]), walk[n].key, uint8_t(2 + n),
                                                 uint8_t(((window >> 5) & 1) & ((bldcnt >> (2 + n)) & 1)),
                                                 walk[n].second_target, 1, 0};
                        insert_sample(top, under, sample);
                    }
                    store_rgb24(rgb, shown_colour(top, under, e));
                }
                std::memcpy(out + t * 3, rgb, 3);
            }
        }
    }
    mark_row(row);
}

} // namespace gba
