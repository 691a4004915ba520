/*
 * Builds an enlarged picture row by row, sampling affine backgrounds at the output scale instead
 * of stretching console pixels. capture_line() latches a line's registers, the column setters add
 * windows and the other layers' samples, and raster() then either draws the row or, in deferred
 * mode, records it. end_frame() publishes a frame once all rows are present, and rgb_surface()
 * returns it, drawing a recorded one on demand. begin_frame() must set the size first, and
 * reset_frame() must separate successive frames.
 */
#include "video/hires_frame.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "video/affine_sampling.hpp"
#include "video/io_registers.hpp"
#include "video/line_compositor.hpp"

namespace gba {

namespace {

// Largest RGB surface the frame allocates. Two of them exist in direct mode;
// 1280 x 864 at scale 128 would ask for 54 GB each, which no host gives.
constexpr int64_t kMaxSurfaceBytes = int64_t(1) << 31;

// 1280 x 864 passes at scale 25 (2073600000 bytes) and throws at scale 26 (2242805760 bytes). The
// 64-bit product cannot overflow within the size and scale ranges enforced below.
int64_t surface_bytes(uint32_t width, uint32_t height, uint32_t scale) {
    const int64_t bytes = int64_t(width) * int64_t(height) * int64_t(scale) * int64_t(scale) * 3;
    if (bytes < 0 || bytes > kMaxSurfaceBytes)
        throw std::length_error("high-resolution RGB surface exceeds host allocation limits");
    return bytes;
}

// Keeps the low 28 bits and takes the sign from bit 27, so 0x0FFFFFFF becomes -1. Differences
// between two reference points thus wrap as the points themselves do.
int64_t sign_extend28_64(int64_t value) { return int64_t(int32_t(uint32_t(value) << 4) >> 4); }

} // namespace

GbaHighResolutionFrame::GbaHighResolutionFrame(uint32_t frame_scale) : scale(frame_scale) {
    if (frame_scale < 2 || frame_scale > 128)
        throw std::invalid_argument("high-resolution frame scale must be from 2 through 128");
}

// Resizing does not clear pixels already there. Both callers go on to invalidate(), which keeps
// rgb_surface() from returning the leftovers.
void GbaHighResolutionFrame::size_surfaces() {
    const size_t bytes = size_t(surface_bytes(width, height, scale));
    drawing_surface.resize(bytes, 0);
    completed_surface.resize(bytes, 0);
}

void GbaHighResolutionFrame::begin_frame(uint32_t frame_width, uint32_t frame_height) {
    // An unchanged size returns at once and keeps the rows gathered so far, so this call alone
    // does not start a new frame.
    if (frame_width == width && frame_height == height) return;
    if (frame_width < 240 || frame_width > 1280 || frame_height < 160 || frame_height > 864)
        throw std::invalid_argument("invalid high-resolution presentation dimensions");
    // Checked before anything changes, so a refused size leaves the frame as it was.
    surface_bytes(frame_width, frame_height, scale);
    // Must be set before invalidate(), because reset_frame() sizes the new recording from these
    // members.
    width = frame_width;
    height = frame_height;
    front.resize(width, kEmptySample);
    behind.resize(width, kEmptySample);
    window_mask.resize(width, 0);
    black_mask.resize(width, 0);
    row_done.resize(height, 0);
    if (!deferred) size_surfaces();
    native_frame.resize(size_t(width) * height * 3);
    invalidate();
}

// Switching mode discards both the unfinished and the completed frame.
void GbaHighResolutionFrame::set_gpu_mode(bool deferred_mode) {
    if (deferred_mode == deferred) return;
    if (deferred_mode) {
        // Swapping with an empty vector releases the memory, which clear() would keep reserved.
        std::vector<uint8_t>().swap(drawing_surface);
        std::vector<uint8_t>().swap(completed_surface);
    } else if (width != 0) {
        size_surfaces();
    }
    // Assigned before invalidate(), since reset_frame() looks at it to decide whether a recording
    // is needed.
    deferred = deferred_mode;
    invalidate();
}

void GbaHighResolutionFrame::invalidate() {
    complete = false;
    completed_frame.reset();
    std::vector<uint8_t>().swap(materialized_surface);
    // No real key can equal this value, as keys are masked with 0xDF0C, so the next refresh
    // redraws every cell.
    surface_cache[0].key = surface_cache[1].key = 0xFFFFFFFFu;
    reset_frame();
}

// Starts a new set of rows but leaves the completed picture alone, so rgb_surface() can go on
// returning the previous frame meanwhile.
void GbaHighResolutionFrame::reset_frame() {
    previous_capture[0] = previous_capture[1] = LayerCapture{};
    std::fill(row_done.begin(), row_done.end(), 0);
    rows_done = 0;
    recording.reset();
    if (deferred) {
        // A new object each time, because the previous recording may still be in use as
        // completed_frame.
        recording = std::make_shared<DrawFrame>();
        recording->width = width;
        recording->height = height;
        recording->scale = scale;
        recording->rows.resize(height);
    }
}

// Latches the affine layers of one console line and prepares the row's sample arrays. On false no
// layer is captured, and the row, origin and register copies keep the values of an earlier line.
bool GbaHighResolutionFrame::capture_line(uint32_t line, uint32_t origin, uint32_t top_margin, uint16_t dispcnt,
                                          const uint8_t* io, const uint8_t* vram_bytes,
                                          const uint16_t* palette_ram, LayerPredicate predicate, bool smooth) {
    captured_layers = 0;
    capture[0] = capture[1] = LayerCapture{};
    if (!predicate || line > 159 || (dispcnt & kDispcntForcedBlank)) {
        previous_capture[0] = previous_capture[1] = LayerCapture{};
        return false;
    }
    const uint32_t mode = dispcnt & 7;
    for (uint32_t index = 0; index < 2; ++index) {
        const uint32_t layer = 2 + index;
        const uint32_t block = affine_block(layer);
        // The predicate is asked last, after the enable bit and the mode have qualified the layer:
        // both layers in mode 2, BG2 alone in mode 1.
        const bool eligible = ((dispcnt >> (8 + layer)) & 1) && (mode == 2 || (mode == 1 && layer == 2)) &&
                              predicate(int(layer), int(line), io + block);
        LayerCapture& prev = previous_capture[index];
        if (!eligible) {
            prev = LayerCapture{};
            continue;
        }
        LayerCapture& c = capture[index];
        c.enabled = true;
        c.bgcnt = io16(io, kRegBg0Cnt + 2 * layer);
        c.surface_index = index;
        c.line = int32_t(line);
        const int64_t pb = int16_t(io16(io, block + 2)), pd = int16_t(io16(io, block + 6));
        c.pa = int16_t(io16(io, block));
        c.pc = int16_t(io16(io, block + 4));
        c.x = int64_t(sign_extend28(io32(io, block + 8))) + int64_t(line) * pb;
        c.y = int64_t(sign_extend28(io32(io, block + 12))) + int64_t(line) * pd;
        c.dx = pb;
        c.dy = pd;
        // Needs the directly preceding line with the same bgcnt; otherwise the step stays pb and
        // pd. If x was 4416 and is now 4500, dx becomes 84 whatever pb says.
        if (prev.enabled && prev.line + 1 == c.line && prev.bgcnt == c.bgcnt) {
            // The reference point may be rewritten mid-frame: the step that
            // leads into the next line is the one actually taken.
            c.dx = sign_extend28_64(c.x - prev.x);
            c.dy = sign_extend28_64(c.y - prev.y);
            c.dpa = c.pa - prev.pa;
            c.dpc = c.pc - prev.pc;
        }
        prev = c;
        captured_layers |= 1u << layer;
    }
    if (captured_layers == 0) return false;

    origin_x = origin;
    row = line + top_margin;
    ++affine_lines;
    smoothing = smooth;
    // These two pointers are kept, not copied, and are read by update_surfaces(), so the memory
    // must stay valid until raster().
    vram = vram_bytes;
    bg_palette = palette_ram;
    bldcnt = io16(io, kRegBldCnt);
    bldalpha = io16(io, kRegBldAlpha);
    const uint16_t bldy = io16(io, kRegBldY);
    // Bit 4 means 16 or more, so 20 becomes 16 while 9 stays 9.
    evy = (bldy & 0x10) ? 16 : (bldy & 31);

    // The backdrop must be in place before any sample is recorded, since insert_sample() ranks new
    // samples against it.
    std::fill(front.begin(), front.end(), backdrop_sample(palette_ram, bldcnt));
    std::fill(behind.begin(), behind.end(), kEmptySample);
    std::fill(window_mask.begin(), window_mask.end(), uint8_t(kWindowAll));
    std::fill(black_mask.begin(), black_mask.end(), 0);
    return true;
}

void GbaHighResolutionFrame::set_window(uint32_t column, uint8_t window_byte) {
    window_mask[column] = window_byte;
    // Rewrites the flag of whatever sample is in front, which is meant to be the backdrop; hence
    // this has to precede record_sample() for the column.
    front[column].first_target = uint8_t(((window_byte >> 5) & 1) & ((bldcnt >> 5) & 1));
}

void GbaHighResolutionFrame::record_sample(uint32_t column, uint16_t color, int32_t key, uint8_t layer,
                                           bool first_target, bool second_target, bool semi_transparent) {
    // Captured layers are sampled by the raster itself, so a console-resolution sample of one
    // would count it twice.
    if (layer < 4 && ((captured_layers >> layer) & 1)) return;
    const LayerSample s{color, key, layer, uint8_t(first_target), uint8_t(second_target), 1,
                        uint8_t(semi_transparent)};
    insert_sample(front[column], behind[column], s);
}

void GbaHighResolutionFrame::build_lanes() {
    for (uint32_t i = 0; i < 256; ++i) palette_lanes[i] = colour_lanes(palette[i]);
}

ColourEffects GbaHighResolutionFrame::line_effects() const {
    ColourEffects e;
    e.mode = (bldcnt >> 6) & 3;
    // Weights stop at 16: a bldalpha of 0x1F08 gives eva 8 and evb 16 (from 31).
    e.eva = std::min<uint32_t>(bldalpha & 31, 16);
    e.evb = std::min<uint32_t>((bldalpha >> 8) & 31, 16);
    e.evy = evy;
    return e;
}

void GbaHighResolutionFrame::update_surfaces() {
    for (const LayerCapture& c : capture)
        if (c.enabled) hires_refresh_surface(surface_cache[c.surface_index], c.bgcnt, vram);
    std::memcpy(palette, bg_palette, sizeof palette);
    build_lanes();
}

// Brings the decoded picture of an affine map up to date, redrawing just the cells whose map byte
// or tile changed. The comparison with saved copies of tiles and map makes a call with nothing
// changed return early.
void hires_refresh_surface(GbaHighResolutionFrame::SurfaceCache& cache, uint16_t bgcnt, const uint8_t* vram) {
    const uint32_t size = 128u << ((bgcnt >> 14) & 3);
    const uint32_t cells = size / 8;
    const uint8_t* map = vram + ((bgcnt >> 8) & 31) * 0x800u;
    const uint8_t* tiles = vram + ((bgcnt >> 2) & 3) * 0x4000u;
    // Keeps the size, map base and tile base bits. Priority and wrap-around are left out because
    // they do not alter the decoded pixels.
    const uint32_t key = bgcnt & 0xDF0Cu;
    const size_t map_bytes = size_t(cells) * cells;
    const uint8_t* map_copy = map;
    const bool same_key = cache.key == key;
    if (same_key && cache.map.size() == map_bytes && std::memcmp(cache.tiles, tiles, sizeof cache.tiles) == 0 &&
        std::memcmp(cache.map.data(), map_copy, map_bytes) == 0)
        return;
    // Rows already recorded hold their own reference to the old snapshot; dropping this one makes
    // the next row take a fresh copy.
    cache.shared.reset();
    bool dirty[256];
    for (uint32_t t = 0; t < 256; ++t)
        dirty[t] = !same_key || std::memcmp(cache.tiles + t * 64, tiles + t * 64, 64) != 0;
    // Has to be evaluated before the resize below, which would make the size test true in every
    // case.
    const bool had_map = same_key && cache.map.size() == map_bytes;
    cache.map.resize(map_bytes, 0);
    cache.pixels.resize(size_t(size) * size, 0);
    cache.size = size;
    for (uint32_t i = 0; i < map_bytes; ++i) {
        const uint8_t t = map_copy[i];
        if (had_map && t == cache.map[i] && !dirty[t]) continue;
        // Cell 33 of a 256-pixel surface (32 cells a row) is row 1, column 1, so it starts at 1 *
        // 8 * 256 + 8 = 2056.
        uint8_t* out = cache.pixels.data() + size_t(i / cells) * 8 * size + (i % cells) * 8;
        for (uint32_t r = 0; r < 8; ++r) std::memcpy(out + size_t(r) * size, tiles + t * 64 + r * 8, 8);
    }
    std::memcpy(cache.tiles, tiles, sizeof cache.tiles);
    std::memcpy(cache.map.data(), map_copy, map_bytes);
    cache.key = key;
}

// Counts each row once however often it is drawn, so rows_done equals height exactly when no row
// is absent.
void GbaHighResolutionFrame::mark_row(uint32_t frame_row) {
    if (frame_row >= height || row_done[frame_row]) return;
    row_done[frame_row] = 1;
    ++rows_done;
}

// Deferred mode stores the line unscaled and leaves the enlargement to draw_rows(). A row outside
// the frame is ignored in direct mode but throws in deferred mode.
void GbaHighResolutionFrame::store_native_line(uint32_t frame_row, const uint8_t* rgb_line) {
    if (deferred) {
        DrawRow& r = recorded_row(frame_row);
        r.kind = kRowNative;
        r.rgb.assign(rgb_line, rgb_line + size_t(width) * 3);
        ++captured_lines;
        mark_row(frame_row);
        return;
    }
    if (frame_row >= height) return;
    // At width 240 and scale 4 an output row is 2880 bytes, so frame row 10 begins at 10 * 4 *
    // 2880 = 115200.
    const size_t out_row = size_t(width) * scale * 3;
    uint8_t* first = drawing_surface.data() + size_t(frame_row) * scale * out_row;
    uint8_t* out = first;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = rgb_line + x * 3;
        for (uint32_t t = 0; t < scale; ++t, out += 3) {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
    }
    // Widening is done once, and the finished output row is then copied for the remaining scale -
    // 1 rows.
    for (uint32_t s = 1; s < scale; ++s) std::memcpy(first + s * out_row, first, out_row);
    mark_row(frame_row);
}

void GbaHighResolutionFrame::raster() {
    // Needed in both modes and before either branch, as recording snapshots the same palette and
    // surfaces that drawing reads.
    update_surfaces();
    if (deferred) record_row();
    else raster_rows();
}

void GbaHighResolutionFrame::end_frame() {
    // An unfinished frame also withdraws the previous one: with 159 of 160 rows, rgb_surface()
    // returns null.
    if (rows_done != height) {
        complete = false;
        return;
    }
    if (deferred) {
        // A second call without reset_frame() finds the recording gone and leaves the completed
        // frame as it is.
        if (!recording) return;
        completed_frame = std::move(recording);
        recording.reset();
        // The image drawn from the previous recording is stale now; emptying it makes
        // rgb_surface() draw again.
        std::vector<uint8_t>().swap(materialized_surface);
    } else {
        // Copied so that rows of the next frame do not show through in the published picture.
        std::memcpy(completed_surface.data(), drawing_surface.data(), drawing_surface.size());
    }
    ++complete_frames;
    complete = true;
}

// Draws a recorded frame on the first request and reuses the result. In deferred mode the returned
// pointer is valid until the next completed frame or invalidate().
const uint8_t* GbaHighResolutionFrame::rgb_surface() {
    if (!complete) return nullptr;
    if (!deferred) return completed_surface.data();
    if (!completed_frame) return nullptr;
    if (materialized_surface.empty()) {
        materialized_surface = draw_rows(*completed_frame);
        ++cpu_materializations;
    }
    return materialized_surface.data();
}

} // namespace gba
