/*
 * Keeps the GBA video clock, composes picture lines into a back frame and exchanges it with the
 * front frame once a frame. A plain frame is held as 15-bit colours with a key for each row, and a
 * line whose inputs match a stored row takes that row instead of being composed. Margins and the
 * high-resolution frame work on RGB24 buffers, which the plain path expands from the colours on
 * demand. Flags and the composed-row bits record which of these copies lag, so a path that writes
 * one must mark the others. Lines are expected in ascending order, since the affine reference
 * points step from one to the next.
 */
#include "video/ppu.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "video/extended_compositor.hpp"
#include "video/hires_frame.hpp"
#include "video/io_registers.hpp"
#include "video/line_compositor.hpp"
#include "video/sprites.hpp"
#include "video/view_policy.hpp"

namespace gba {

namespace {

// The compositors read the picture registers only, all below 0x60.
constexpr uint32_t kPictureRegisterBytes = 0x60;

// Pixels of one colour frame without margins: 240 x 160 = 38400.
constexpr uint32_t kPlainPixels = GbaPpu::kNativeWidth * GbaPpu::kNativeHeight;

// The block comes from calloc, so whatever FrameBytes uses to release it has to be free. A failed
// allocation throws, hence a returned buffer is not null.
FrameBytes zeroed_frame_buffer() {
    void* bytes = std::calloc(GbaPpu::kFrameBufferBytes, 1);
    if (!bytes) throw std::bad_alloc();
    return FrameBytes(static_cast<uint8_t*>(bytes));
}

// The colours of RGB24 pixels whose channels are expansions of 5-bit ones,
// as every composed pixel's are.
void colours_of_rgb24(const uint8_t* rgb, uint16_t* colours, uint32_t count) {
    // Dropping the low three bits undoes the expansion exactly: channel 31 expands to 255, and 255
    // >> 3 is 31 again. Red lands in bits 0 to 4, green in 5 to 9, blue in 10 to 14.
    for (uint32_t i = 0; i < count; ++i, rgb += 3)
        colours[i] = uint16_t((rgb[0] >> 3) | ((rgb[1] >> 3) << 5) | ((rgb[2] >> 3) << 10));
}

} // namespace

// The RGB24 buffers and the colour frames both start at zero, so they agree before a line has been
// composed.
GbaPpu::GbaPpu()
    : back_buffer_(zeroed_frame_buffer()), front_buffer_(zeroed_frame_buffer()),
      back_colours_(new uint16_t[kPlainPixels]()), front_colours_(new uint16_t[kPlainPixels]()) {}

GbaPpu::~GbaPpu() = default;

// Fills both representations with the same white, 0xFF bytes and colour 0x7FFF, which is why the
// behind flags can be cleared. The row keys have to go too, or a line could match a row that no
// longer holds its colours.
void GbaPpu::reset() {
    if (hires_frame_) hires_frame_->invalidate();
    frame_ready = false;
    cycle_remainder = 0;
    line = 0;
    dot = 0;
    vcount = 0;
    frame_count = 0;
    bg2_latch = AffineLatch{};
    bg3_latch = AffineLatch{};
    ppu_clear_view_policies();
    std::memset(back_buffer_.get(), 0xFF, kFrameBufferBytes);
    std::memset(front_buffer_.get(), 0xFF, kFrameBufferBytes);
    std::fill_n(back_colours_.get(), kPlainPixels, uint16_t(0x7FFF));
    std::fill_n(front_colours_.get(), kPlainPixels, uint16_t(0x7FFF));
    line_keys_.forget();
    back_behind_ = back_rgb_behind_ = front_rgb_behind_ = false;
}

// Moves the clock by a chunk of any length and returns the events passed as bits. Several HBlanks
// in one chunk give a single bit, while frame_count receives each wrap.
uint32_t GbaPpu::advance(uint32_t cycles, uint16_t vcount_compare) {
    static_assert(kCyclesPerDot == 4);
    const uint64_t total = uint64_t(cycle_remainder) + cycles;
    // Cycles short of a dot wait for the next call: a remainder of 3 and 6 new cycles make 9,
    // which is 2 dots with 1 left over.
    cycle_remainder = uint32_t(total & 3);
    const uint64_t dots = total >> 2;
    // Most chunks end short of the next HBlank start or line end.
    const uint32_t boundary = dot < kHBlankDot ? kHBlankDot : kDotsPerLine;
    // Strictly less, because landing exactly on the boundary already is the event.
    if (dots < boundary - dot) {
        dot += uint32_t(dots);
        return 0;
    }
    // Dots from the start of this line to where the chunk ends: the HBlank
    // starts and line starts up to there, however many lines that is.
    const uint64_t to = dot + dots;
    // Once this line's HBlank has started, the next one lies a full line further, so the chunk
    // must reach that one to report the event.
    uint32_t events = to >= (dot < kHBlankDot ? kHBlankDot : kHBlankDot + kDotsPerLine) ? uint32_t(kPpuEventHBlank) : 0u;
    const uint64_t lines = to / kDotsPerLine;
    dot = uint32_t(to % kDotsPerLine);
    if (lines == 0) return events;
    // The lines begun are line + 1 .. line + lines, counted on past the frame.
    const uint64_t first = uint64_t(line) + 1, last = uint64_t(line) + lines;
    auto begun = [&](uint32_t l) {  // how many of them are line `l` of a frame
        return (last + kLinesPerFrame - l) / kLinesPerFrame - (first - 1 + kLinesPerFrame - l) / kLinesPerFrame;
    };
    // A chunk that begins one line, the usual case here, is settled by a comparison instead of the
    // divisions. last may equal kLinesPerFrame at this point since it is reduced only afterwards.
    if (const uint64_t wraps = lines == 1 ? last == kLinesPerFrame : begun(0)) {
        frame_count += wraps;
        events |= kPpuEventFrameWrap;
    }
    if (lines == 1 ? last == kVBlankLine : begun(kVBlankLine) != 0) events |= kPpuEventVBlank;
    const bool compared = lines == 1 ? last % kLinesPerFrame == vcount_compare : begun(vcount_compare) != 0;
    // A compare value beyond the last line matches nothing; this test also discards what begun
    // gives for such a value.
    if (vcount_compare < kLinesPerFrame && compared) events |= kPpuEventVCountMatch;
    line = uint32_t(last % kLinesPerFrame);
    vcount = uint16_t(line);
    return events;
}

// Cycles from the moment `ahead` cycles from now to the next HBlank start or line end, without
// moving the clock. The result is at least 1, so a caller stepping by it makes progress.
uint32_t GbaPpu::cycles_to_next_event(uint32_t ahead) const {
    if (ahead == 0) {
        const uint32_t target = kCyclesPerDot * (dot < kHBlankDot ? kHBlankDot - dot : kDotsPerLine - dot);
        // The target counts from the start of the current dot, of which cycle_remainder cycles
        // have already passed.
        return target > cycle_remainder ? target - cycle_remainder : 1;
    }
    // Position within the line in cycles: dot 10 with remainder 1 and 7 cycles ahead is 40 + 1 + 7
    // = 48. Lines passed on the way drop out through the modulo.
    const uint32_t into = uint32_t((uint64_t(dot) * kCyclesPerDot + cycle_remainder + ahead) % kCyclesPerLine);
    const uint32_t hblank = kCyclesPerDot * kHBlankDot;
    // Exactly at the HBlank start the next event is the line end, so the answer there is not 0.
    return into < hblank ? hblank - into : kCyclesPerLine - into;
}

namespace {

// A clock position worked out for a later moment, leaving the PPU's own fields untouched.
struct LinePosition {
    uint32_t line, dot;
    uint16_t vcount;
};

// Applies the same dot arithmetic as advance, but to copies, so status reads in the middle of a
// chunk can see where the clock will be. The stored vcount is returned while the position stays on
// the current line and the derived line number once it leaves it.
LinePosition position_ahead(const GbaPpu& ppu, uint32_t ahead) {
    if (ahead == 0) return {ppu.line, ppu.dot, ppu.vcount};
    const uint64_t dots = uint64_t(ppu.dot) + (uint64_t(ppu.cycle_remainder) + ahead) / GbaPpu::kCyclesPerDot;
    if (dots < GbaPpu::kDotsPerLine) return {ppu.line, uint32_t(dots), ppu.vcount};
    const uint32_t line = uint32_t((ppu.line + dots / GbaPpu::kDotsPerLine) % GbaPpu::kLinesPerFrame);
    return {line, uint32_t(dots % GbaPpu::kDotsPerLine), uint16_t(line)};
}

} // namespace

// Derives the three status flags from the position instead of storing them, so they cannot fall
// out of step with line and dot. Only these flags are returned; the caller supplies the compare
// value and has to merge in the other DISPSTAT bits.
uint16_t GbaPpu::dispstat_status(uint8_t vcount_compare, uint32_t ahead) const {
    const LinePosition at = position_ahead(*this, ahead);
    uint16_t status = 0;
    if (at.line > kNativeHeight - 1) status |= kDispstatVBlank;
    if (at.dot > kHBlankDot - 1) status |= kDispstatHBlank;
    if (vcount_compare == at.vcount) status |= kDispstatVCountMatch;
    return status;
}

uint16_t GbaPpu::vcount_ahead(uint32_t ahead) const { return position_ahead(*this, ahead).vcount; }

namespace {

// The view policies and the replacement image are inputs no line key holds.
inline bool unkeyed_inputs_absent() {
    // With one of these set, two lines of equal keys could still look different, so the callers
    // neither look up rows nor follow the line before.
    return !g_ppu_obj_view_policy && !g_ppu_replacement_image && !g_ppu_tile_layer_policy;
}

// Advances a latched reference point by PB (PD), to the next line's.
inline void step_reference(AffineLatch& latch, const uint8_t* io, uint32_t block) {
    // The parameters are signed 16-bit values: 0xFFFF moves the point back by 1.
    latch.x += int16_t(io16(io, block + 2));
    latch.y += int16_t(io16(io, block + 6));
}

// The same `lines` times.
inline void step_references(AffineLatch& latch, const uint8_t* io, uint32_t block, uint32_t lines) {
    // Must equal `lines` calls of step_reference, since a kept run skips them: PB 256 over 3 lines
    // adds 768.
    latch.x += int32_t(lines) * int16_t(io16(io, block + 2));
    latch.y += int32_t(lines) * int16_t(io16(io, block + 6));
}

// One background's reference point for `line`: taken from the registers at
// line 0, before any line has latched it and after a write to them, then
// advanced by PB (PD); the compositors, which add line x PB (PD) to the
// register, get the origin that arrives at the latched point.
inline void latch_reference(AffineLatch& latch, uint32_t line, const uint8_t* io, uint8_t* local_io,
                            uint32_t block) {
    // X and Y are tested apart because a write to one register reloads that coordinate alone and
    // leaves the other one stepping.
    const bool x_fresh = line == 0 || !latch.x_valid || latch.x_reload;
    const bool y_fresh = line == 0 || !latch.y_valid || latch.y_reload;
    // The registers hold 28-bit signed values, so 0x0FFFFFFF is read as -1 before it is stepped.
    const int32_t x = x_fresh ? sign_extend28(io32(io, block + 8)) : latch.x;
    const int32_t y = y_fresh ? sign_extend28(io32(io, block + 12)) : latch.y;
    latch.x_valid = latch.y_valid = true;
    latch.x_reload = latch.y_reload = false;
    const int32_t pb = int16_t(io16(io, block + 2)), pd = int16_t(io16(io, block + 6));
    latch.x = x + pb;
    latch.y = y + pd;
    const int32_t n = int32_t(line);
    put_io32(local_io, block + 8, uint32_t(x - n * pb) & 0x0FFFFFFF);
    put_io32(local_io, block + 12, uint32_t(y - n * pd) & 0x0FFFFFFF);
}

} // namespace

// The compositors get a copy with adjusted reference points; the live registers stay unchanged.
// Each call also advances both latches, so a line must pass here or through a step function once,
// not twice.
inline void GbaPpu::latch_affine(uint32_t current_line, const uint8_t* io, uint8_t* local_io) {
    std::memcpy(local_io, io, kPictureRegisterBytes);
    latch_reference(bg2_latch, current_line, io, local_io, affine_block(2));
    latch_reference(bg3_latch, current_line, io, local_io, affine_block(3));
}

// Hands over a finished row of the RGB24 back buffer, so that row has to be composed first. The
// index counts frame rows, top margin included, and hires_frame_ must exist.
void GbaPpu::store_hires_row(uint32_t frame_row) {
    hires_frame_->store_native_line(frame_row, back_buffer_.get() + size_t(frame_row) * frame_width() * 3);
}

// Null means that no sprite can matter: the line is outside the picture, or DISPCNT enables
// neither sprites nor the sprite window. Without marks the OAM generation passed is 0, the unknown
// one.
const LineSprites* GbaPpu::indexed_sprites(uint32_t current_line, uint16_t dispcnt, const uint8_t* oam,
                                           const VideoWriteMarks* marks) {
    if (current_line >= kNativeHeight || !(dispcnt & (kDispcntObj | kDispcntObjWindow))) return nullptr;
    return &sprite_lines_.candidates(int(current_line), oam, marks ? line_keys_.oam_current(*marks, oam) : 0);
}

// Clearing the row's bit is what makes settle_back_buffer copy the front row later. Call it after
// the row has been marked composed, or that mark would hide the debt.
inline void GbaPpu::leave_to_front(uint32_t current_line) {
    composed_rows_.reset(current_line);
    back_behind_ = true;
}

// Stands in for latch_affine on a line that follows: with no reload pending, stepping the latches
// gives the same points. The row is marked as the back frame's own; leave_to_front takes that back
// where needed.
inline void GbaPpu::step_following(uint32_t current_line, const uint8_t* io) {
    step_reference(bg2_latch, io, affine_block(2));
    step_reference(bg3_latch, io, affine_block(3));
    composed_rows_.set(current_line);
    back_rgb_behind_ = true;
}

// Changes nothing unless it returns kKept. After kFollows the latches are still unstepped and the
// line still has to be counted, both of which render_following_line does.
inline GbaPpu::Following GbaPpu::keep_following_row(uint32_t current_line, uint16_t dispcnt, const uint8_t* io,
                                                    const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                                                    const VideoWriteMarks* marks) {
    // A line whose registers are those of the line before, with the reference
    // points only stepping, has that line's key.
    if (!(current_line < kNativeHeight && marks && unkeyed_inputs_absent() &&
          line_keys_.follows(current_line, io, dispcnt, g_ppu_affine_filter) && bg2_latch.steady() &&
          bg3_latch.steady()))
        return Following::kNot;
    const LineReuse::Holder holder = line_keys_.following_holder(current_line, *marks, vram, oam, palette);
    if (holder == LineReuse::Holder::kNone) return Following::kFollows;
    step_following(current_line, io);
    if (holder == LineReuse::Holder::kFront) leave_to_front(current_line);
    line_keys_.keep_following();
    return Following::kKept;
}

// Reached after kFollows. The steps run from cheap to costly: a row found elsewhere, then text
// rows painted directly, then full composition under the key of the line before.
void GbaPpu::render_following_line(uint32_t current_line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                   const uint8_t* oam, const uint16_t* palette, VideoWriteMarks* marks) {
    step_following(current_line, io);
    if (line_keys_.reuse_following_elsewhere(current_line, *marks, vram, oam, palette)) {
        if (line_keys_.front_taken(current_line)) leave_to_front(current_line);
        return;
    }
    // The flag is left as it is after a successful paint, so a whole run of following lines can go
    // this way until one is composed in full.
    if (text_rows_follow_ && paint_following_rows(current_line, dispcnt, vram, oam, palette, marks)) return;
    compose_plain_line(current_line, dispcnt, line_keys_.following_key(), vram, oam, palette, marks);
}

// False means the row is not done and nothing was recorded; the caller then composes the whole
// row, writing over whatever is there.
bool GbaPpu::paint_following_rows(uint32_t current_line, uint16_t dispcnt, const uint8_t* vram, const uint8_t* oam,
                                  const uint16_t* palette, VideoWriteMarks* marks) {
    // The line before, of the same registers, was a plain line of text
    // backgrounds merged from the rows: so is this one where no sprite lies
    // on it and its windows, if any, select nothing (the effects and policies
    // that would have stopped it are the same for every line of those
    // registers).
    const LineKey& key = line_keys_.following_key();
    constexpr uint16_t kWindows = kDispcntWin0 | kDispcntWin1 | kDispcntObjWindow;
    if (dispcnt & kWindows) {
        // Alters this function's copy of dispcnt only. The recorded key and the fallback
        // composition keep the line's real value.
        dispcnt = without_uniform_windows(int(current_line), dispcnt, key.io);
        if (dispcnt & kWindows) return false;
    }
    if (dispcnt & kDispcntObj) {
        const LineSprites* sprites = indexed_sprites(current_line, dispcnt, oam, marks);
        if (sprites && line_has_sprites(*sprites, int(current_line), dispcnt, oam)) return false;
    }
    text_rows_.set_source(&line_keys_, marks, vram, oam, palette);
    if (!text_rows_.paint(back_colours_.get() + current_line * kNativeWidth, int(current_line), dispcnt, key.io, vram,
                          palette))
        return false;
    line_keys_.record(current_line, key);
    return true;
}

// Each outcome leaves the latches stepped exactly once: by keep_following_row, by
// render_following_line or by latch_affine in render_keyed_line.
inline void GbaPpu::render_plain_line(uint32_t current_line, uint16_t dispcnt, const uint8_t* io,
                                      const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                                      VideoWriteMarks* marks) {
    switch (keep_following_row(current_line, dispcnt, io, vram, oam, palette, marks)) {
    case Following::kKept: return;
    case Following::kFollows: render_following_line(current_line, dispcnt, io, vram, oam, palette, marks); return;
    case Following::kNot: render_keyed_line(current_line, dispcnt, io, vram, oam, palette, marks); return;
    }
}

void GbaPpu::render_line(uint32_t current_line, uint16_t dispcnt, const uint8_t* io,
                         const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                         VideoWriteMarks* marks) {
    if (plain_lines_) {
        render_plain_line(current_line, dispcnt, io, vram, oam, palette, marks);
        return;
    }
    render_observed_line(current_line, dispcnt, io, vram, oam, palette, marks);
}

// Renders a stretch through which the registers, DISPCNT and video memory do not change; the
// caller has to ensure that. Whole runs of rows that already hold their colours are then accepted
// by their tags alone.
void GbaPpu::render_lines(uint32_t first, uint32_t last, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint16_t* palette, VideoWriteMarks* marks) {
    // Goes the full way so that the memories are settled and there is a line before for the rest
    // to follow.
    render_line(first, dispcnt, io, vram, oam, palette, marks);
    uint32_t line = first + 1;
    if (plain_lines_ && marks && unkeyed_inputs_absent() && last < kNativeHeight) {
        // The inputs stand still: a line that follows the one before holds
        // its colours when its row was composed under the memories' generation
        // now, which the first line settled.
        const uint64_t generation = line_keys_.current(*marks, vram, oam, palette);
        while (line <= last && bg2_latch.steady() && bg3_latch.steady()) {
            // The run of lines from here whose rows hold their colours, in the
            // back frame or else the front one: the reference points stepped
            // across it, its rows marked (left to the front's).
            bool front = false;
            uint32_t kept = line_keys_.keep_following_run(line, last, generation);
            // The assignment in the argument records which frame the run was found in; the
            // branches below rely on it.
            if (kept == 0) kept = line_keys_.keep_following_run(line, last, generation, front = true);
            if (kept == 0) {
                render_line(line, dispcnt, io, vram, oam, palette, marks);
                ++line;
                continue;
            }
            // No line of the run passed through latch_affine, so its steps are made up here in one
            // go. Omitting them would shift the affine picture of the next composed line.
            step_references(bg2_latch, io, affine_block(2), kept);
            step_references(bg3_latch, io, affine_block(3), kept);
            const uint32_t end = line + kept;
            if (front) {
                for (; line < end; ++line) composed_rows_.reset(line);
                back_behind_ = true;
            } else {
                for (; line < end; ++line) composed_rows_.set(line);
            }
            back_rgb_behind_ = true;
        }
    }
    // Takes the entire rest where the fast loop did not apply, and whatever remains if it stopped
    // because a latch was no longer steady.
    for (; line <= last; ++line) render_line(line, dispcnt, io, vram, oam, palette, marks);
}

// The route for line observers, margins and the high-resolution frame. A plain frame merely tells
// the observer and rejoins the keyed path; otherwise the line goes to the RGB24 back buffer and no
// key is kept.
void GbaPpu::render_observed_line(uint32_t current_line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                  const uint8_t* oam, const uint16_t* palette, VideoWriteMarks* marks) {
    if (plain_frame() && copy_to_front_) {
        if (line_observer_) line_observer_->on_line(*this, current_line, dispcnt, io, vram, oam, palette);
        render_plain_line(current_line, dispcnt, io, vram, oam, palette, marks);
        return;
    }
    // Lines composed here are not noted, so a later plain line must not take itself to follow one.
    line_keys_.lose_line_before();
    GbaHighResolutionFrame* hd = hires_frame_.get();
    if (hd) {
        hd->begin_frame(frame_width(), frame_height());
        if (current_line == 0) hd->reset_frame();
    }
    if (line_observer_) line_observer_->on_line(*this, current_line, dispcnt, io, vram, oam, palette);
    LineKey key;
    // Only the register image of the key is used here, as a buffer for the adjusted registers; the
    // other fields stay unset.
    uint8_t* local_io = key.io;
    // Comes before the exit below so that the reference points keep stepping even while no picture
    // is composed.
    latch_affine(current_line, io, local_io);
    if (!copy_to_front_) return;
    uint8_t* frame = back_buffer_.get();
    bool captured = false;
    if (hd) {
        const bool policy = g_ppu_obj_view_policy || g_ppu_replacement_image;
        captured = hd->capture_line(current_line, margin_left_, margin_top_, dispcnt, local_io, vram, palette,
                                    policy ? nullptr : layer_predicate_, g_ppu_affine_filter);
    }
    // Without margins a captured line needs two results: the one in the high-resolution frame and
    // the ordinary row in the back buffer.
    if (!has_margins()) {
        if (current_line < kNativeHeight) composed_rows_.set(current_line);
        if (!captured) {
            ppu_compose_line(frame, int(current_line), dispcnt, local_io, vram, oam, palette);
            store_hires_row(current_line);
            return;
        }
    uint8_t* line_buffer = hd->native_frame.data();
        // One pass can serve both results if the compositor reports the line shareable. The
        // conditions after it are tested in order, and the first that fails has the ordinary row
        // composed separately. 720 is the row's 240 pixels of 3 bytes.
        if (hd->deferred && !g_ppu_obj_view_policy && !g_ppu_tile_layer_policy && !g_ppu_replacement_image) {
            bool shareable = false;
            ppu_compose_line_extended(line_buffer, int(current_line), dispcnt, local_io, vram, oam, palette, 240, 0,
                                      0, hd, &shareable, indexed_sprites(current_line, dispcnt, oam));
            // The capture's native line is sampled without the affine filter.
            if (!shareable || g_ppu_affine_filter ||
                !hd->compose_native_line(frame + size_t(current_line) * 720, dispcnt))
                ppu_compose_line(frame, int(current_line), dispcnt, local_io, vram, oam, palette);
            return;
        }
        ppu_compose_line(frame, int(current_line), dispcnt, local_io, vram, oam, palette);
        ppu_compose_line_extended(line_buffer, int(current_line), dispcnt, local_io, vram, oam, palette, 240, 0, 0,
                                  hd, nullptr, indexed_sprites(current_line, dispcnt, oam));
        return;
    }
    const uint32_t width = frame_width();
    if (current_line == 0 && (margin_top_ || margin_bottom_)) {
        // Rows above and below the console picture, from the live registers.
        auto margin_row = [&](int row) {
            ppu_compose_line_extended(frame, row, dispcnt, io, vram, oam, palette, width, margin_left_, margin_top_,
                                      nullptr, nullptr);
            if (hd) store_hires_row(uint32_t(int(margin_top_) + row));
        };
        for (int row = -int(margin_top_); row < 0; ++row) margin_row(row);
        for (int row = int(kNativeHeight); row < int(kNativeHeight + margin_bottom_); ++row) margin_row(row);
    }
    ppu_compose_line_extended(frame, int(current_line), dispcnt, local_io, vram, oam, palette, width,
                              margin_left_, margin_top_, captured ? hd : nullptr, nullptr,
                              indexed_sprites(current_line, dispcnt, oam));
    // A captured line reached the high-resolution frame during composition; any other is copied
    // there from the finished back row.
    if (hd && !captured) store_hires_row(margin_top_ + current_line);
}

// The full path for a line that does not follow the one before: latch, build the key, look for a
// matching row, compose if there is none, then become the line that later ones may follow.
void GbaPpu::render_keyed_line(uint32_t current_line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                               const uint8_t* oam, const uint16_t* palette, VideoWriteMarks* marks) {
    // A line that takes a stored row says nothing about text painting, so the flag may only be
    // raised by an actual composition below.
    text_rows_follow_ = false;
    LineKey key;
    static_assert(sizeof key.io == kPictureRegisterBytes);
    latch_affine(current_line, io, key.io);
    // Lines below the picture have no row, but their latches have been stepped by now.
    if (current_line >= kNativeHeight) return;
    composed_rows_.set(current_line);
    back_rgb_behind_ = true;
    const bool filter = g_ppu_affine_filter;
    // Follows the latching because it clears fields within the register image and would otherwise
    // be overwritten by the copy.
    seal_line_key(key, dispcnt, filter);
    if (!marks || !unkeyed_inputs_absent()) {
        line_keys_.lose_line_before();
        // The key's generation is still 0 here, so the row is recorded as unknown and no later
        // line can match it.
        compose_plain_line(current_line, dispcnt, key, vram, oam, palette, marks);
        return;
    }
    if (!line_keys_.reuse(current_line, key, *marks, vram, oam, palette))
        compose_plain_line(current_line, dispcnt, key, vram, oam, palette, marks);
    else if (line_keys_.front_taken(current_line))
        leave_to_front(current_line);
    // Comes last: it reads the key recorded for the row, and it clears the note that the row was
    // found in the front frame, which the branch above still needs.
    line_keys_.note_line(current_line, io, dispcnt, filter);
}

void GbaPpu::compose_plain_line(uint32_t current_line, uint16_t dispcnt, const LineKey& key, const uint8_t* vram,
                                const uint8_t* oam, const uint16_t* palette, VideoWriteMarks* marks) {
    // Stands in when there is no sprite list. Only the counts are set, so the entries must not be
    // read.
    LineSprites none;
    none.sprite_count = none.window_count = 0;
    const LineSprites* sprites = indexed_sprites(current_line, dispcnt, oam, marks);
    text_rows_.set_source(marks ? &line_keys_ : nullptr, marks, vram, oam, palette);
    const uint64_t painted = text_rows_.lines;
    compose_line_colours(back_colours_.get() + current_line * kNativeWidth, int(current_line), dispcnt, key.io, vram,
                         oam, palette, sprites ? *sprites : none, &text_rows_, &faded_palette_);
    // Replaces the row's old key, which would otherwise claim colours that were just overwritten.
    line_keys_.record(current_line, key);
    // The counter moves only if the text rows painted this line, which tells the next line whether
    // paint_following_rows is worth trying.
    text_rows_follow_ = text_rows_.lines != painted;
}

// Copies the other PPU's reference points and then renders as usual. The stepping afterwards
// affects this PPU alone.
void GbaPpu::render_line_with_latches(const GbaPpu& other, uint32_t current_line, uint16_t dispcnt,
                                      const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                                      const uint16_t* palette) {
    line_keys_.lose_line_before();  // the latches do not step from the line before
    bg2_latch = other.bg2_latch;
    bg3_latch = other.bg3_latch;
    render_line(current_line, dispcnt, io, vram, oam, palette);
}

// Uses the registers as passed for all rows, without latches, so changes made between lines do not
// show. With margins the destination must hold frame_width() by frame_height() pixels.
void GbaPpu::render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io,
                          const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) const {
    // Composed straight to RGB24: no state is touched.
    if (!has_margins()) {
        for (int row = 0; row < int(kNativeHeight); ++row)
            ppu_compose_line(destination, row, dispcnt, io, vram, oam, palette);
        return;
    }
    for (int row = -int(margin_top_); row < int(kNativeHeight + margin_bottom_); ++row)
        ppu_compose_line_extended(destination, row, dispcnt, io, vram, oam, palette, frame_width(),
                                  margin_left_, margin_top_, nullptr, nullptr);
}

// Pays the debt left by exchanged frames and rows left to the front: if rows 0 to 99 were
// composed, rows 100 to 159 are copied from the front frame. Each key moves with its colours. It
// must run before the back colours are read as a whole.
void GbaPpu::settle_back_buffer() const {
    if (!back_behind_) return;
    back_behind_ = false;
    if (composed_rows_.all()) return;
    for (uint32_t row = 0; row < kNativeHeight; ++row) {
        if (composed_rows_[row]) continue;
        std::copy_n(front_colours_.get() + row * kNativeWidth, kNativeWidth, back_colours_.get() + row * kNativeWidth);
        line_keys_.carry(row);
    }
    back_rgb_behind_ = true;
}

// Converts the entire frame as one long row, which works because a plain frame has no gap between
// its rows.
void GbaPpu::expand_front() const {
    front_rgb_behind_ = false;
    store_rgb24_row(front_buffer_.get(), front_colours_.get(), kPlainPixels);
}

void GbaPpu::expand_back() const {
    back_rgb_behind_ = false;
    store_rgb24_row(back_buffer_.get(), back_colours_.get(), kPlainPixels);
}

// Settling comes first, since copying front rows makes the RGB24 back buffer lag and the flag must
// be seen by the last test.
void GbaPpu::colours_to_rgb() {
    settle_back_buffer();
    if (front_rgb_behind_) expand_front();
    if (back_rgb_behind_) expand_back();
}

// The opposite direction, for a return to the plain layout. The colours now come from the buffers
// and not from a keyed composition, so no key may survive.
void GbaPpu::rgb_to_colours() {
    colours_of_rgb24(front_buffer_.get(), front_colours_.get(), kPlainPixels);
    colours_of_rgb24(back_buffer_.get(), back_colours_.get(), kPlainPixels);
    line_keys_.forget();
    back_behind_ = back_rgb_behind_ = front_rgb_behind_ = false;
}

// Ends the frame in one of three ways: the front stays when all its rows were taken again, plain
// colour frames are exchanged, or an RGB24 frame is copied. With copy_to_front_ off the pictures
// are left alone, but the frame is still reported ready.
void GbaPpu::finish_frame() {
    if (copy_to_front_ && plain_frame() && back_behind_ && composed_rows_.none()) {
        // Every row is the front frame's: it stays, and so does the back.
        line_keys_.published();
    } else if (copy_to_front_) {
        // Must precede the exchange, or rows that were left to the front would be published with
        // old colours.
        settle_back_buffer();
        if (plain_frame()) {
            std::swap(back_colours_, front_colours_);
            line_keys_.publish();
            // The RGB24 buffers stay where they are.
            back_rgb_behind_ = front_rgb_behind_ = true;
            // After the exchange the back holds the frame before last. With the row bits cleared
            // below, each row counts as owed by the front until it is composed.
            back_behind_ = true;
        } else {
            std::memcpy(front_buffer_.get(), back_buffer_.get(), size_t(frame_width()) * frame_height() * 3);
        }
    }
    composed_rows_.reset();
    text_rows_.new_frame();
    frame_ready = true;
    if (hires_frame_) hires_frame_->end_frame();
    if (line_observer_) line_observer_->on_frame_end();
}

void GbaPpu::finish_frame_render(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                 const uint8_t* oam, const uint16_t* palette) {
    // Clears back_behind_ before composing. The loop below does not set the row bits, so
    // finish_frame would otherwise take the rows for uncomposed ones and keep the front frame's
    // colours.
    settle_back_buffer();
    line_keys_.forget(); // composed from the registers as they stand, without latches
    if (plain_frame() && copy_to_front_) {
        for (int row = 0; row < int(kNativeHeight); ++row) {
            LineSprites sprites;
            line_sprites(sprites, row, dispcnt, oam);
            compose_line_colours(back_colours_.get() + row * kNativeWidth, row, dispcnt, io, vram, oam, palette,
                                 sprites);
        }
        back_rgb_behind_ = true;
    } else {
        render_frame(back_buffer_.get(), dispcnt, io, vram, oam, palette);
    }
    finish_frame();
}

// Switching off blanks both representations alike, so nothing lags, and drops the keys because the
// rows no longer hold what they describe.
void GbaPpu::set_copy_to_front(bool on) {
    copy_to_front_ = on;
    note_layout();
    if (!on) {
        std::memset(back_buffer_.get(), 0, kFrameBufferBytes);
        std::memset(front_buffer_.get(), 0, kFrameBufferBytes);
        std::fill_n(back_colours_.get(), kPlainPixels, uint16_t(0));
        std::fill_n(front_colours_.get(), kPlainPixels, uint16_t(0));
        line_keys_.forget();
        back_behind_ = back_rgb_behind_ = front_rgb_behind_ = false;
    }
}

// Values above the maximum are clamped, not refused. A real change withdraws the ready frame and
// invalidates the high-resolution one; passing the present margins again keeps both.
void GbaPpu::set_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
    left = std::min(left, kMaxMarginLeftRight);
    right = std::min(right, kMaxMarginLeftRight);
    top = std::min(top, kMaxMarginTopBottom);
    bottom = std::min(bottom, kMaxMarginTopBottom);
    // Taken before the fields change, because plain_frame() answers for the current layout and
    // both conversions depend on comparing old with new.
    const bool was_plain = plain_frame();
    if (left != margin_left_ || right != margin_right_ || top != margin_top_ || bottom != margin_bottom_) {
        frame_ready = false;
        if (hires_frame_) hires_frame_->invalidate();
        if (was_plain) colours_to_rgb(); // in the layout it was composed in
    }
    margin_left_ = left;
    margin_right_ = right;
    margin_top_ = top;
    margin_bottom_ = bottom;
    if (!was_plain && plain_frame()) rgb_to_colours();
    note_layout();
}

// Scale 1 removes the high-resolution frame. The predicate is stored even if the scale stays the
// same, while a scale outside 1 to 128 throws before anything is changed.
void GbaPpu::set_internal_resolution(uint32_t scale, PpuLayerPredicate predicate) {
    if (scale < 1 || scale > 128)
        throw std::invalid_argument("internal resolution must be 1 to 128");
    layer_predicate_ = predicate;
    if (hires_frame_ && hires_frame_->scale == scale) return;
    if (scale == 1) {
        if (!hires_frame_) return;
        hires_frame_.reset();
        // Asked after the frame is gone, since its removal can make the layout plain, and the
        // colour frames then have to be refilled from the RGB24 buffers.
        if (plain_frame()) rgb_to_colours();
        note_layout();
        return;
    }
    // Set up before it replaces the old one, so a refused size keeps that.
    auto frame = std::make_unique<GbaHighResolutionFrame>(scale);
    if (plain_frame()) colours_to_rgb(); // the frame reads composed back rows; no exchange while it exists
    frame->set_gpu_mode(hd_gpu_mode_);
    frame->begin_frame(frame_width(), frame_height());
    hires_frame_ = std::move(frame);
    note_layout();
}

const char* GbaPpu::affine_backend_name() { return "HLE (cached indexed affine surface)"; }

// Makes the next latched line read this coordinate from the register instead of the stepped value.
// Only the flag is set, so the register may be written before or after, as long as both precede
// that line. Backgrounds other than 2 and 3 are ignored.
void ppu_reload_affine_reference(GbaPpu& ppu, uint32_t bg, bool y) {
    AffineLatch* latch = bg == 2 ? &ppu.bg2_latch : bg == 3 ? &ppu.bg3_latch : nullptr;
    if (!latch) return;
    (y ? latch->y_reload : latch->x_reload) = true;
}

} // namespace gba
