#pragma once
// The picture unit's frame object: LCD dot, line and frame timing, the timing
// events the device scheduler acts on, the affine reference latches of BG2
// and BG3, and the RGB24 back and front frame buffers of the native picture
// with its extended-view margins.
//
// The PPU sees no machine objects: the scheduler hands it the I/O register
// image, VRAM, OAM and palette RAM as raw memory when it asks for a line.
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/section_io.hpp"
#include "video/colour_effects.hpp"
#include "video/line_reuse.hpp"
#include "video/sprite_line_index.hpp"
#include "video/text_row_cache.hpp"
#include "video/video_write_marks.hpp"

namespace gba {

class GbaPpu;
class GbaHighResolutionFrame;

// The game's choice of affine layers drawn at high resolution: layer (2 or
// 3), console line (0..159) and that layer's 16-byte affine block in the I/O
// image. Plain function pointer; null selects nothing.
using PpuLayerPredicate = bool (*)(int layer, int line, const uint8_t* affine_block);

// Optional observer of composed lines; nothing installs one in the program.
class PpuLineObserver {
public:
    virtual ~PpuLineObserver() = default;
    virtual void on_line(GbaPpu& ppu, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                         const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) = 0;
    virtual void on_frame_end() = 0;
};

// Internal reference point of an affine background: 28-bit signed fixed
// point with 8 fraction bits, reloaded from BGxX/BGxY at line 0 and after a
// write to the register, advanced by PB/PD every line.
struct AffineLatch {
    int32_t x = 0;
    int32_t y = 0;
    bool x_valid = false;
    bool y_valid = false;
    bool x_reload = false;
    bool y_reload = false;

    // Latched before and not to be reloaded: the next line steps from it.
    bool steady() const {
        uint32_t flags;  // x_valid, y_valid, x_reload, y_reload
        std::memcpy(&flags, &x_valid, 4);
        return flags == (std::endian::native == std::endian::little ? 0x0101u : 0x01010000u);
    }
};
static_assert(offsetof(AffineLatch, y_valid) == offsetof(AffineLatch, x_valid) + 1 &&
              offsetof(AffineLatch, x_reload) == offsetof(AffineLatch, x_valid) + 2 &&
              offsetof(AffineLatch, y_reload) == offsetof(AffineLatch, x_valid) + 3);

// Event flags returned by GbaPpu::advance, one byte each.
enum PpuEvent : uint32_t {
    kPpuEventVBlank = 1u << 0,       // line 160 began
    kPpuEventHBlank = 1u << 8,       // dot 252 reached
    kPpuEventVCountMatch = 1u << 16, // a new line equals the VCOUNT compare value
    kPpuEventFrameWrap = 1u << 24,   // line counter went from 227 back to 0
};

// Live DISPSTAT status bits.
enum PpuDispstat : uint16_t {
    kDispstatVBlank = 1u << 0,
    kDispstatHBlank = 1u << 1,
    kDispstatVCountMatch = 1u << 2,
};

// Frame buffer memory from calloc: fresh pages read as zero, so the pages
// a small frame never reaches are never touched.
struct FrameBytesFree {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using FrameBytes = std::unique_ptr<uint8_t[], FrameBytesFree>;

class GbaPpu {
public:
    static constexpr uint32_t kCyclesPerDot = 4;
    static constexpr uint32_t kDotsPerLine = 308;
    static constexpr uint32_t kHBlankDot = 252;
    static constexpr uint32_t kLinesPerFrame = 228;
    static constexpr uint32_t kVBlankLine = 160;
    static constexpr uint32_t kCyclesPerLine = kCyclesPerDot * kDotsPerLine;     // 1,232
    static constexpr uint32_t kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame; // 280,896

    static constexpr uint32_t kNativeWidth = 240;
    static constexpr uint32_t kNativeHeight = 160;
    static constexpr uint32_t kMaxFrameWidth = 1280;
    static constexpr uint32_t kMaxFrameHeight = 864;
    static constexpr uint32_t kFrameBufferBytes = kMaxFrameWidth * kMaxFrameHeight * 3; // 3,317,760
    static constexpr uint32_t kMaxMarginLeftRight = 520;
    static constexpr uint32_t kMaxMarginTopBottom = 352;

    static constexpr uint32_t kPictureBytes = kNativeWidth * kNativeHeight * 3; // 115,200
    static constexpr uint32_t kStateBytes = 4 + 4 + 4 + 2 + 8 + 1 + kPictureBytes; // 115,223

    GbaPpu();
    ~GbaPpu();
    GbaPpu(const GbaPpu&) = delete;
    GbaPpu& operator=(const GbaPpu&) = delete;

    void reset();

    // Timing. `advance` moves the LCD by `cycles` and returns PpuEvent flags
    // (each at most once per call, however often it occurred).
    uint32_t advance(uint32_t cycles, uint16_t vcount_compare);
    // Cycles until the next HBlank start or line start, at least 1; with
    // `ahead`, counted from that many cycles after the LCD's time.
    uint32_t cycles_to_next_event(uint32_t ahead = 0) const;
    // Live DISPSTAT bits 0-2: VBlank (line above 159), HBlank (dot above
    // 251), VCOUNT match (compare value equals vcount), `ahead` cycles after
    // the current position.
    uint16_t dispstat_status(uint8_t vcount_compare, uint32_t ahead = 0) const;
    // VCOUNT `ahead` cycles after the current position.
    uint16_t vcount_ahead(uint32_t ahead) const;

    // Composition. `io` is the 1,024-byte I/O register image, `vram` 0x18000
    // bytes, `oam` 1 KiB, `palette` 512 BGR555 entries. With the memories'
    // write marks, a plain line whose inputs are those of its row in the
    // last two frames takes that row's colours instead of being composed.
    void render_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                     const uint8_t* oam, const uint16_t* palette, VideoWriteMarks* marks = nullptr);
    // Lines `first` to `last` of a stretch in which nothing changes the
    // registers or memories between their HBlanks, each as render_line
    // would have composed it at its own.
    void render_lines(uint32_t first, uint32_t last, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                      const uint8_t* oam, const uint16_t* palette, VideoWriteMarks* marks);
    void render_line_with_latches(const GbaPpu& other, uint32_t line, uint16_t dispcnt,
                                  const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                                  const uint16_t* palette);
    // Whole frame from the current register image (no latches) into a buffer
    // laid out like the back buffer; changes no PPU state.
    void render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io,
                      const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) const;
    // Start of VBlank: publishes the back buffer's active area to the front.
    void finish_frame();
    void finish_frame_render(uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                             const uint8_t* oam, const uint16_t* palette);

    // Frame buffers: rows of frame_width() x 3 bytes, R, G, B; console pixel
    // (x, y) at column margin_left() + x, row margin_top() + y.
    const uint8_t* front_buffer() const {
        if (front_rgb_behind_) expand_front();
        return front_buffer_.get();
    }
    const uint8_t* back_buffer() const {
        settle_back_buffer();
        if (back_rgb_behind_) expand_back();
        return back_buffer_.get();
    }
    uint32_t frame_width() const { return margin_left_ + kNativeWidth + margin_right_; }
    uint32_t frame_height() const { return margin_top_ + kNativeHeight + margin_bottom_; }
    bool copy_to_front() const { return copy_to_front_; }
    void set_copy_to_front(bool on);

    // Extended-view margins, clamped to 520 (left, right) and 352 (top, bottom).
    void set_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
    uint32_t margin_left() const { return margin_left_; }
    uint32_t margin_right() const { return margin_right_; }
    uint32_t margin_top() const { return margin_top_; }
    uint32_t margin_bottom() const { return margin_bottom_; }
    bool has_margins() const {
        return (margin_left_ | margin_right_ | margin_top_ | margin_bottom_) != 0;
    }

    // Internal resolution 1..128 (std::invalid_argument otherwise) and the
    // game's layer predicate; above 1 the PPU owns a high-resolution frame.
    void set_internal_resolution(uint32_t scale, PpuLayerPredicate predicate);
    GbaHighResolutionFrame* high_resolution_frame() const { return hires_frame_.get(); }
    // Deferred mode for every high-resolution frame created after this.
    void set_hd_gpu_mode(bool on) { hd_gpu_mode_ = on; }
    PpuLayerPredicate layer_predicate() const { return layer_predicate_; }
    void set_line_observer(PpuLineObserver* observer) {
        line_observer_ = observer;
        note_layout();
    }
    // Plain lines that took the colours of an earlier frame's row.
    uint64_t lines_reused() const { return line_keys_.reused; }
    // Plain lines whose text backgrounds were merged from rows painted before.
    uint64_t text_row_lines() const { return text_rows_.lines; }

    // Snapshot section "PPU0" (115,223 bytes).
    void save_state(std::vector<uint8_t>& out) const;
    bool check_state(tolvane::SectionReader in, std::string& error) const;
    void load_state(tolvane::SectionReader in);

    static const char* affine_backend_name();

    // Timing state, read by the I/O block (VCOUNT, DISPSTAT) and the scheduler.
    uint32_t line = 0;            // 0..227
    uint32_t dot = 0;             // 0..307
    uint32_t cycle_remainder = 0; // 0..3 cycles not yet making a dot
    uint16_t vcount = 0;          // VCOUNT as the guest reads it (equals line)
    uint64_t frame_count = 0;     // frames completed (line wrapped 227 -> 0)
    bool frame_ready = false;     // a finished frame is in the front buffer
    // The scheduler's memo of the next boundary it acts on: from any dot in
    // [from, to) into the frame the first one under the DISPSTAT bits `key`
    // is `to`. Not machine state: any position outside it is worked out anew.
    struct ActingBoundary {
        uint32_t from = 1, to = 0;
        uint16_t key = 0;
        bool batched = false;  // the visible lines' HBlanks left out
    } acting_boundary;
    AffineLatch bg2_latch;
    AffineLatch bg3_latch;

private:
    // Latches the BG2/BG3 reference points for `line` and builds the
    // compositors' register image (BGxX/BGxY rewritten as line-0 origins).
    void latch_affine(uint32_t line, const uint8_t* io, uint8_t* local_io);
    // A line of a plain frame: the reference points latched, then on lines
    // 0..159 its row taken again or composed (render_keyed_line, where the
    // line does not follow the line before with its key).
    [[gnu::always_inline]] inline void render_plain_line(uint32_t line, uint16_t dispcnt, const uint8_t* io,
                                                         const uint8_t* vram, const uint8_t* oam,
                                                         const uint16_t* palette, VideoWriteMarks* marks);
    // How a plain line meets the line before: it follows with its key and
    // its row holds those colours already (the reference points stepped, the
    // row kept), it follows otherwise (nothing changed yet), or it does not.
    enum class Following { kKept, kFollows, kNot };
    // Inlined into render_line, where most lines of a still picture end.
    [[gnu::always_inline]] inline Following keep_following_row(uint32_t line, uint16_t dispcnt, const uint8_t* io,
                                                               const uint8_t* vram, const uint8_t* oam,
                                                               const uint16_t* palette, const VideoWriteMarks* marks);
    // A line that follows whose row does not hold its colours.
    [[gnu::noinline]] void render_following_line(uint32_t line, uint16_t dispcnt, const uint8_t* io,
                                                 const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                                                 VideoWriteMarks* marks);
    // A following line's row merged straight from the text rows, as the line
    // before's was (text_rows_follow_); false where it has sprites, windows
    // that select, or the rows cannot give it.
    bool paint_following_rows(uint32_t line, uint16_t dispcnt, const uint8_t* vram, const uint8_t* oam,
                              const uint16_t* palette, VideoWriteMarks* marks);
    // A row whose colours are found in the front frame: left to the next
    // settle of the back frame, as a row not composed.
    void leave_to_front(uint32_t line);
    // The reference points stepped and the row marked, for a line that follows.
    [[gnu::always_inline]] inline void step_following(uint32_t line, const uint8_t* io);
    [[gnu::noinline]] void render_keyed_line(uint32_t line, uint16_t dispcnt, const uint8_t* io,
                                             const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                                             VideoWriteMarks* marks);
    // A line shown to the line observer, or of a frame with margins or a
    // high-resolution frame, or of one not published.
    [[gnu::noinline]] void render_observed_line(uint32_t line, uint16_t dispcnt, const uint8_t* io,
                                                const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                                                VideoWriteMarks* marks);
    [[gnu::noinline]] void compose_plain_line(uint32_t line, uint16_t dispcnt, const LineKey& key,
                                              const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                                              VideoWriteMarks* marks);
    // The sprite candidates of a native line from the frame's index; null on
    // other lines or with neither sprites nor the OBJ window on.
    const LineSprites* indexed_sprites(uint32_t line, uint16_t dispcnt, const uint8_t* oam,
                                       const VideoWriteMarks* marks = nullptr);

    // A plain frame (240 x 160, no high-resolution frame) is composed as
    // colours and expanded to RGB24 only when a buffer is read, so a frame
    // nothing looks at costs no expansion. It is published by exchanging the
    // colour frames, which leaves the frame before in the back one: its rows
    // not composed since then take the front's colours, as a copy would have
    // left them, before anything else reads or publishes the back frame. A
    // frame none of whose rows were composed is the front one: it is
    // published by leaving both as they are.
    bool plain_frame() const { return !has_margins() && !hires_frame_; }
    // plain_lines_ anew, after a change of the layout, the copy to the front
    // or the line observer.
    void note_layout() { plain_lines_ = plain_frame() && copy_to_front_ && !line_observer_; }
    void settle_back_buffer() const;
    void expand_front() const;
    void expand_back() const;
    // Leaving the plain layout: the RGB24 buffers take over the picture.
    void colours_to_rgb();
    // Entering it: the colour frames take the RGB24 buffers' plain frames.
    void rgb_to_colours();

    // Row `frame_row` of the back buffer, handed to the high-resolution frame.
    void store_hires_row(uint32_t frame_row);
    // Present while the internal resolution is above 1.
    std::unique_ptr<GbaHighResolutionFrame> hires_frame_;
    bool hd_gpu_mode_ = false;
    PpuLayerPredicate layer_predicate_ = nullptr;
    PpuLineObserver* line_observer_ = nullptr;
    bool copy_to_front_ = true;
    bool plain_lines_ = true;  // lines go to render_plain_line: a plain frame, copied, not observed
    FrameBytes back_buffer_;
    FrameBytes front_buffer_;
    std::unique_ptr<uint16_t[]> back_colours_;  // plain frames, low 15 bits
    std::unique_ptr<uint16_t[]> front_colours_;
    std::bitset<kNativeHeight> composed_rows_; // plain-frame rows composed since the last publish
    mutable LineReuse line_keys_;              // what the colour frames' rows were composed from
    TextRowCache text_rows_;                   // text background rows of plain lines
    bool text_rows_follow_ = false;            // the line before was composed from text_rows_ alone
    FadedPalette faded_palette_;               // palette RAM's halves faded, for plain lines that fade whole
    mutable bool back_behind_ = false;         // uncomposed back rows hold the frame before the front's
    mutable bool back_rgb_behind_ = false;     // the RGB24 buffer lags its colour frame
    mutable bool front_rgb_behind_ = false;
    SpriteLineIndex sprite_lines_;
    uint32_t margin_left_ = 0;
    uint32_t margin_right_ = 0;
    uint32_t margin_top_ = 0;
    uint32_t margin_bottom_ = 0;
};

// Marks the BG2 or BG3 reference point for reload after the guest wrote
// BGxX (y false) or BGxY (y true); other backgrounds do nothing.
void ppu_reload_affine_reference(GbaPpu& ppu, uint32_t bg, bool y);

} // namespace gba
