// Snapshot section "PPU0": the line timing and the console picture.
#include <cstdio>
#include <cstring>

#include "video/extended_compositor.hpp"
#include "video/hires_frame.hpp"
#include "video/ppu.hpp"
#include "video/view_policy.hpp"

namespace gba {

// Writes the LCD position and the 240 x 160 front picture as one fixed-size section, and reads it
// back. Margin pixels are left out, so the payload is 115,223 bytes whatever the layout. Loading
// validates the whole header before it changes any member, then fills the buffers the current
// layout uses.
void GbaPpu::save_state(std::vector<uint8_t>& out) const {
    tolvane::SectionWriter w(out);
    w.u32(line);
    w.u32(dot);
    w.u32(cycle_remainder);
    w.u16(vcount);
    w.u64(frame_count);
    w.boolean(frame_ready);
    const uint32_t stride = frame_width() * 3;
    // Called once ahead of the loop, as it may first have to expand the colour frame to RGB24.
    const uint8_t* front = front_buffer();
    for (uint32_t row = 0; row < kNativeHeight; ++row)
        w.bytes(front + (margin_top_ + row) * stride + margin_left_ * 3, kNativeWidth * 3);
}

bool GbaPpu::check_state(tolvane::SectionReader in, std::string& error) const {
    char text[128];
    if (in.remaining() != kStateBytes) {
        std::snprintf(text, sizeof text, "payload is %zu bytes, expected %u", in.remaining(), kStateBytes);
        error = text;
        return false;
    }
    const uint32_t saved_line = in.u32(), saved_dot = in.u32(), remainder = in.u32();
    const uint16_t saved_vcount = in.u16();
    // The frame count is read only to move past it; every value is accepted.
    in.u64();
    // Read as a raw byte so that values above 1 can be refused.
    const uint8_t ready = in.u8();
    const char* bad = nullptr;
    if (saved_line >= kLinesPerFrame) bad = "line";
    else if (saved_dot >= kDotsPerLine) bad = "dot";
    else if (remainder >= kCyclesPerDot) bad = "cycle remainder";
    else if (saved_vcount != saved_line) bad = "vcount";
    else if (ready > 1) bad = "frame_ready";
    if (bad) {
        std::snprintf(text, sizeof text, "%s out of range", bad);
        error = text;
        return false;
    }
    return true;
}

void GbaPpu::load_state(tolvane::SectionReader in) {
    std::string error;
    // The check reads its own by-value reader, so the reads below still start at the line field.
    if (!check_state(in, error)) return; // a refused payload changes nothing
    if (hires_frame_) hires_frame_->invalidate();
    ppu_clear_view_policies();
    line = in.u32();
    dot = in.u32();
    cycle_remainder = in.u32();
    vcount = in.u16();
    frame_count = in.u64();
    const bool ready = in.boolean();
    // The section has no margin pixels, so the picture goes to the back buffer alone and the saved
    // ready flag is dropped.
    if (has_margins()) {
        frame_ready = false;
        const uint32_t stride = frame_width() * 3;
        for (uint32_t row = 0; row < kNativeHeight; ++row)
            in.bytes(back_buffer_.get() + (margin_top_ + row) * stride + margin_left_ * 3, kNativeWidth * 3);
        g_ppu_blank_left_margin = 0;
        g_ppu_blank_right_margin = 0;
        g_ppu_pillarbox = !g_ppu_authentic_margins;
    } else {
        frame_ready = ready;
        in.bytes(front_buffer_.get(), kPictureBytes);
        std::memcpy(back_buffer_.get(), front_buffer_.get(), kPictureBytes);
        if (plain_frame()) rgb_to_colours();
    }
    // Latches are not saved; with the valid flags cleared, steady() is false and no line steps
    // from the old reference points.
    bg2_latch = AffineLatch{};
    bg3_latch = AffineLatch{};
}

} // namespace gba
