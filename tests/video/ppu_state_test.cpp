/*
 * Checks the bytes of a saved PPU state, which payloads are refused, and how a picture moves
 * between frames with different margins. The prepare helper brings a PPU to a known position and
 * picture, saved turns it into bytes, and the tests compare those bytes with fixed offsets or with
 * a second PPU after loading. A payload is 23 bytes of state, then 240 x 160 pixels of 3 bytes,
 * 115223 in all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"
#include "video/ppu.hpp"
#include "video/view_policy.hpp"

namespace {

using gba::GbaPpu;
using video_test::VideoScene;

// A PPU part-way through a frame with a gradient picture in its front buffer.
void prepare(GbaPpu& ppu) {
    VideoScene s;
    s.hide_sprites();
    for (uint32_t i = 0; i < 0x18000 / 2; ++i) s.vram16(i * 2, uint16_t(i * 37));
    // 256 is 1.0 in 8.8 fixed point, so mode 3 with BG2 on (0x0403) shows one VRAM halfword per
    // pixel, unscaled.
    s.affine(2, 256, 0, 0, 256, 0, 0);
    for (uint32_t line = 0; line < 160; ++line)
        ppu.render_line(line, 0x0403, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
    ppu.finish_frame();
    ppu.advance(3 * GbaPpu::kCyclesPerFrame + 77 * GbaPpu::kCyclesPerLine + 101 * 4 + 2, 0);
}

std::vector<uint8_t> saved(const GbaPpu& ppu) {
    std::vector<uint8_t> out;
    ppu.save_state(out);
    return out;
}

TEST(PpuState, LayoutAndRoundTrip) {
    GbaPpu a;
    prepare(a);
    const std::vector<uint8_t> payload = saved(a);
    ASSERT_EQ(payload.size(), 115223u);
    auto u32_at = [&](size_t at) { uint32_t v; std::memcpy(&v, &payload[at], 4); return v; };
    EXPECT_EQ(u32_at(0), 77u);   // line
    EXPECT_EQ(u32_at(4), 101u);  // dot
    EXPECT_EQ(u32_at(8), 2u);    // remainder
    EXPECT_EQ(payload[22], 1);   // frame_ready
    EXPECT_EQ(std::memcmp(&payload[23], a.front_buffer(), GbaPpu::kPictureBytes), 0);

    GbaPpu b;
    std::string error;
    ASSERT_TRUE(b.check_state(tolvane::SectionReader(payload.data(), payload.size()), error)) << error;
    b.load_state(tolvane::SectionReader(payload.data(), payload.size()));
    EXPECT_EQ(saved(b), payload);
    EXPECT_EQ(b.frame_count, 3u);
    EXPECT_TRUE(b.frame_ready);
    EXPECT_EQ(std::memcmp(b.back_buffer(), b.front_buffer(), GbaPpu::kPictureBytes), 0);
    EXPECT_FALSE(b.bg2_latch.x_valid);
}

TEST(PpuState, RefusedPayloadChangesNothing) {
    GbaPpu source;
    prepare(source);
    const std::vector<uint8_t> good = saved(source);
    struct Case {
        const char* name;
        size_t size;      // payload length (bytes of `good`, zero-padded)
        size_t at;        // byte to patch, or SIZE_MAX
        uint8_t value;
    } cases[] = {
        {"empty", 0, SIZE_MAX, 0},
        {"one byte short", 115222, SIZE_MAX, 0},
        {"one byte long", 115224, SIZE_MAX, 0},
        {"line 228", 115223, 0, 228},
        {"dot 308", 115223, 4, 0x34},
        {"remainder 4", 115223, 8, 4},
        {"vcount differs from line", 115223, 12, 5},
        {"frame_ready 2", 115223, 22, 2},
    };
    // dot 308 = 0x134: patch the high byte too.
    for (const auto& c : cases) {
        std::vector<uint8_t> bad(good);
        bad.resize(c.size, 0);
        if (c.at != SIZE_MAX) bad[c.at] = c.value;
        if (std::string(c.name) == "dot 308") bad[5] = 0x01;
        GbaPpu target;
        prepare(target);
        target.advance(999, 0);
        const std::vector<uint8_t> before = saved(target);
        std::string error;
        EXPECT_FALSE(target.check_state(tolvane::SectionReader(bad.data(), bad.size()), error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // Called despite the failed check, because load_state must refuse a bad payload by itself.
        target.load_state(tolvane::SectionReader(bad.data(), bad.size()));
        EXPECT_EQ(saved(target), before) << c.name;
    }
}

TEST(PpuState, MarginsKeepTheConsoleRectangle) {
    // The view hooks are globals shared between tests, so they are reset here and again at the
    // end.
    gba::ppu_reset_view_hooks();
    VideoScene s;
    s.hide_sprites();
    for (uint32_t i = 0; i < 0x18000 / 2; ++i) s.vram16(i * 2, uint16_t(i * 41));
    s.affine(2, 256, 0, 0, 256, 0, 0);
    GbaPpu wide;
    // Rows become 8 + 240 + 8 = 256 pixels, so console row 77 starts at byte (77 * 256 + 8) * 3 =
    // 59160.
    wide.set_margins(8, 8, 0, 0);
    for (uint32_t line = 0; line < 160; ++line)
        wide.render_line(line, 0x0403, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
    wide.finish_frame();
    const std::vector<uint8_t> payload = saved(wide);
    ASSERT_EQ(payload.size(), 115223u);
    // The saved picture is the central 240 columns.
    for (uint32_t row : {0u, 77u, 159u})
        EXPECT_EQ(std::memcmp(&payload[23 + row * 720], wide.front_buffer() + (row * 256 + 8) * 3, 720), 0) << row;

    // Loaded without margins: top-left of the frame.
    GbaPpu narrow;
    narrow.load_state(tolvane::SectionReader(payload.data(), payload.size()));
    EXPECT_EQ(std::memcmp(narrow.front_buffer(), &payload[23], GbaPpu::kPictureBytes), 0);

    // Loaded with margins: into the back buffer's console rectangle, frame
    // not ready, margin-blanking flags cleared, policies cleared.
    gba::ObjViewPolicy policy{};
    gba::ppu_set_obj_view_policy(&policy);
    gba::g_ppu_blank_left_margin = 1;
    gba::g_ppu_authentic_margins = 0;
    GbaPpu framed;
    framed.set_margins(4, 0, 2, 0);
    // Sets frame_ready first, so that finding it false later shows the load cleared it.
    framed.finish_frame();
    framed.load_state(tolvane::SectionReader(payload.data(), payload.size()));
    EXPECT_FALSE(framed.frame_ready);
    EXPECT_EQ(std::memcmp(framed.back_buffer() + (2 * 244 + 4) * 3, &payload[23], 720), 0);
    EXPECT_EQ(std::memcmp(framed.back_buffer() + ((2 + 159) * 244 + 4) * 3, &payload[23 + 159 * 720], 720), 0);
    EXPECT_EQ(gba::g_ppu_blank_left_margin, 0);
    EXPECT_EQ(gba::g_ppu_pillarbox, 1);
    EXPECT_EQ(gba::ppu_obj_view_policy(), nullptr);
    gba::ppu_reset_view_hooks();
}

} // namespace
