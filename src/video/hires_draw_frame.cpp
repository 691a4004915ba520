// Deferred mode of the high-resolution frame: rows recorded into a shared
// DrawFrame, rastered on the CPU only when an image is asked for.
#include <stdexcept>

#include "video/colour_effects.hpp"
#include "video/hires_frame.hpp"
#include "video/line_compositor.hpp"

namespace gba {

namespace {

// Returns an immutable copy of the cached surface, made on first request and then reused.
// hires_refresh_surface drops the shared pointer when tiles or map change, so a run of rows with
// unchanged graphics shares one copy; at size 512 that is 262144 bytes.
std::shared_ptr<const GbaHighResolutionFrame::IndexedSurface> snapshot(GbaHighResolutionFrame::SurfaceCache& cache) {
    if (!cache.shared) {
        auto surface = std::make_shared<GbaHighResolutionFrame::IndexedSurface>();
        surface->size = cache.size;
        surface->pixels = cache.pixels;
        cache.shared = std::move(surface);
    }
    return cache.shared;
}

} // namespace

// end_frame() gives the recording away, and begin_frame() with an unchanged size returns early, so
// reset_frame() has to run before the next frame's first row. A row beyond the frame height makes
// at() throw.
GbaHighResolutionFrame::DrawRow& GbaHighResolutionFrame::recorded_row(uint32_t frame_row) {
    if (!recording) throw std::logic_error("begin_frame required before deferred raster");
    return recording->rows.at(frame_row);
}

// Copies the complete row state by value, because the next capture_line() overwrites these
// members. update_surfaces() must have run first, or the palette and surfaces stored here would
// belong to an earlier row.
void GbaHighResolutionFrame::record_row() {
    DrawRow& r = recorded_row(row);
    r.kind = kRowCaptured;
    r.origin_x = origin_x;
    r.bldcnt = bldcnt;
    r.bldalpha = bldalpha;
    r.evy = evy;
    r.smoothing = smoothing;
    r.capture[0] = capture[0];
    r.capture[1] = capture[1];
    std::copy(std::begin(palette), std::end(palette), r.palette);
    r.front = front;
    r.behind = behind;
    r.window_mask = window_mask;
    r.black_mask = black_mask;
    for (uint32_t n = 0; n < 2; ++n) {
        // Clearing the pointer matters when a row is recorded again with fewer layers, which would
        // otherwise keep a surface it no longer uses.
        if (capture[n].enabled) r.surface[n] = snapshot(surface_cache[capture[n].surface_index]);
        else r.surface[n].reset();
    }
    // Counts every recording, whereas mark_row() counts a repeated row once.
    ++captured_lines;
    mark_row(row);
}

// Replays a recording through a temporary frame: each row's saved state is loaded into f and
// rastered there, leaving this object's own row state and caches alone. Inconsistent rows throw
// instead of being drawn.
std::vector<uint8_t> GbaHighResolutionFrame::draw_rows(const DrawFrame& frame) const {
    if (frame.width < 240 || frame.width > 1280 || frame.height < 160 || frame.height > 864 || frame.scale < 2 ||
        frame.scale > 128 || frame.rows.size() != frame.height)
        throw std::invalid_argument("invalid HD draw frame");
    GbaHighResolutionFrame f(frame.scale);
    f.begin_frame(frame.width, frame.height);
    const uint32_t w = frame.width;
    for (uint32_t r = 0; r < frame.height; ++r) {
        const DrawRow& d = frame.rows[r];
        if (d.kind == kRowNative) {
            if (d.rgb.size() != size_t(w) * 3) throw std::invalid_argument("invalid HD upscale row");
            f.store_native_line(r, d.rgb.data());
            continue;
        }
        if (d.kind != kRowCaptured || d.front.size() != w || d.behind.size() != w || d.window_mask.size() != w ||
            d.black_mask.size() != w)
            throw std::invalid_argument("incomplete HD draw row");
        f.origin_x = d.origin_x;
        f.row = r;
        f.bldcnt = d.bldcnt;
        f.bldalpha = d.bldalpha;
        f.evy = d.evy;
        f.smoothing = d.smoothing;
        f.captured_layers = 0;
        for (uint32_t n = 0; n < 2; ++n) {
            const LayerCapture& c = d.capture[n];
            f.capture[n] = c;
            f.surface_override[n] = nullptr;
            if (!c.enabled) continue;
            const IndexedSurface* s = d.surface[n].get();
            // The size is derived again from bits 14 and 15 of bgcnt to check the snapshot: 0x8000
            // gives 128 << 2 = 512, so 262144 pixels are required.
            const uint32_t size = 128u << ((c.bgcnt >> 14) & 3);
            if (c.surface_index != n || !s || s->size != size || s->pixels.size() != size_t(size) * size)
                throw std::invalid_argument("invalid HD indexed surface");
            // The surface cache of f is never filled, so the recorded surface is lent to it
            // instead. The pointer is borrowed and stays valid because frame holds the row during
            // the loop.
            f.surface_override[n] = s;
            f.captured_layers |= 1u << (2 + n);
        }
        std::copy(std::begin(d.palette), std::end(d.palette), f.palette);
        // Must follow the palette copy, since the lanes are computed from it.
        f.build_lanes();
        f.front = d.front;
        f.behind = d.behind;
        f.window_mask = d.window_mask;
        f.black_mask = d.black_mask;
        f.raster_rows();
    }
    // The surface is a member of a local object, so without the explicit move it would be copied;
    // 240 x 160 at scale 4 is already 1843200 bytes.
    return std::move(f.drawing_surface);
}

// Composes the last recorded row at console resolution from the state still held in the members,
// so it must run after raster() and before another capture_line(). Returns false with out_line
// untouched unless every enabled affine layer was captured and the view is exactly 240 x 160.
bool GbaHighResolutionFrame::compose_native_line(uint8_t* out_line, uint16_t dispcnt) {
    const uint32_t mode = dispcnt & 7;
    // Mode 1 has BG2 as its affine layer and mode 2 has BG2 and BG3. A dispcnt of 0x0C02 yields
    // 0xC, so both must have been captured.
    const uint32_t affine = mode == 1 ? (dispcnt >> 8) & 0x4 : mode == 2 ? (dispcnt >> 8) & 0xC : 0;
    if (!out_line || !deferred || width != 240 || height != 160 || origin_x != 0 || affine == 0 ||
        (affine & captured_layers) != affine || !recording || row >= recording->rows.size() ||
        recording->rows[row].kind != kRowCaptured)
        return false;
    const ColourEffects e = line_effects();
    for (uint32_t x = 0; x < 240; ++x) {
        uint8_t* out = out_line + x * 3;
        if (black_mask[x]) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        // Working on copies keeps the stored front and behind samples unchanged.
        LayerSample top = front[x], under = behind[x];
        const uint8_t window = window_mask[x];
        for (uint32_t n = 0; n < 2; ++n) {
            const LayerCapture& c = capture[n];
            if (!c.enabled || !((window >> (2 + n)) & 1)) continue;
            const SurfaceCache& cache = surface_cache[c.surface_index];
            // Steps along the line from its start point by pa and pc per pixel; a negative result
            // means transparent.
            const int32_t colour = hires_sample_layer(cache.pixels.data(), cache.size, (c.bgcnt >> 13) & 1,
                                                      c.x + int64_t(x) * c.pa, c.y + int64_t(x) * c.pc, false,
                                                      palette, palette_lanes);
            if (colour < 0) continue;
            // For BG2 (n = 0) the blend bits are 2 for first target and 10 for second target. The
            // first also needs window bit 5.
            const LayerSample sample{uint16_t(colour), background_key(c.bgcnt & 3, 2 + n), uint8_t(2 + n),
                                     uint8_t(((window >> 5) & 1) & ((bldcnt >> (2 + n)) & 1)),
                                     uint8_t((bldcnt >> (10 + n)) & 1), 1, 0};
            insert_sample(top, under, sample);
        }
        store_rgb24(out, shown_colour(top, under, e));
    }
    ++canonical_shared_lines;
    return true;
}

} // namespace gba
