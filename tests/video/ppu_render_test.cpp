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

// Mode 2 scene: a 256 x 256 affine BG2 whose map tile column c is solid with
// palette index c + 1, so pixel 0 of a line tells the latched X (in tiles).
VideoScene affine_column_scene() {
    VideoScene s;
    s.hide_sprites();
    for (uint32_t k = 1; k < 256; ++k) s.palette[k] = uint16_t(k);
    s.bgcnt(2, 0, 0, 16, false, 1, true);
    for (uint32_t t = 1; t <= 32; ++t) s.fill_tile8(t * 64, t);
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t col = 0; col < 32; ++col) s.vram[16 * 0x800 + row * 32 + col] = uint8_t(col + 1);
    // Each line moves the reference point one tile right (PB = 8 pixels).
    s.affine(2, 256, 8 << 8, 0, 256, 0, 0);
    return s;
}

uint16_t back_pixel(const GbaPpu& ppu, uint32_t line, uint32_t x) {
    const uint8_t* p = ppu.back_buffer() + (line * ppu.frame_width() + x) * 3;
    return uint16_t((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10));
}

void render(GbaPpu& ppu, const VideoScene& s, uint32_t line, uint16_t dispcnt) {
    ppu.render_line(line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
}

TEST(PpuAffineLatch, ReferenceAdvancesByPbAndReloadsOnWrite) {
    VideoScene s = affine_column_scene();
    GbaPpu ppu;
    for (uint32_t line = 0; line < 4; ++line) render(ppu, s, line, 0x0402);
    for (uint32_t line = 0; line < 4; ++line) EXPECT_EQ(back_pixel(ppu, line, 0), line + 1) << line;

    // Changing the register image alone does not move the latched point...
    s.reg32(0x28, 100 << 8);
    render(ppu, s, 4, 0x0402);
    EXPECT_EQ(back_pixel(ppu, 4, 0), 5);
    // ...a write does, from the next composed line on.
    gba::ppu_reload_affine_reference(ppu, 2, false);
    render(ppu, s, 5, 0x0402);
    render(ppu, s, 6, 0x0402);
    EXPECT_EQ(back_pixel(ppu, 5, 0), (100 >> 3) + 1);
    EXPECT_EQ(back_pixel(ppu, 6, 0), (108 >> 3) + 1);
    // Line 0 of the next frame reloads from the register.
    s.reg32(0x28, 16 << 8);
    render(ppu, s, 0, 0x0402);
    EXPECT_EQ(back_pixel(ppu, 0, 0), 3);
    // Other backgrounds are ignored by the reload.
    gba::ppu_reload_affine_reference(ppu, 1, false);
    EXPECT_FALSE(ppu.bg2_latch.x_reload);
}

TEST(PpuAffineLatch, NegativeReferenceSignExtendsFrom28Bits) {
    VideoScene s = affine_column_scene();
    s.affine(2, 256, 0, 0, 256, -16 << 8, 0);  // stored as 0x0FFFF000
    GbaPpu ppu;
    render(ppu, s, 0, 0x0402);
    render(ppu, s, 1, 0x0402);
    EXPECT_EQ(ppu.bg2_latch.x, -16 << 8);
    EXPECT_EQ(back_pixel(ppu, 1, 0), 31);  // map column 240 after wrap
    EXPECT_EQ(back_pixel(ppu, 1, 16), 1);
}

TEST(PpuFrame, FinishFrameCopiesActiveAreaAndCopyToFrontSwitch) {
    VideoScene s;
    s.hide_sprites();
    s.palette[0] = 0x001F;
    GbaPpu ppu;
    for (uint32_t line = 0; line < 160; ++line) render(ppu, s, line, 0);
    EXPECT_EQ(ppu.front_buffer()[0], 0);
    ppu.finish_frame();
    EXPECT_TRUE(ppu.frame_ready);
    EXPECT_EQ(std::memcmp(ppu.front_buffer(), ppu.back_buffer(), GbaPpu::kPictureBytes), 0);
    EXPECT_EQ(ppu.front_buffer()[0], 0xFF);
    EXPECT_EQ(ppu.front_buffer()[GbaPpu::kPictureBytes - 3], 0xFF);

    // Video output off: buffers zeroed, lines not composed, latches still run.
    ppu.set_copy_to_front(false);
    render(ppu, s, 0, 0);
    EXPECT_EQ(ppu.back_buffer()[0], 0);
    ppu.finish_frame();
    EXPECT_EQ(ppu.front_buffer()[0], 0);
    EXPECT_TRUE(ppu.bg2_latch.x_valid);

    // A whole frame into a caller's buffer, without touching the PPU.
    GbaPpu other;
    std::vector<uint8_t> frame(GbaPpu::kPictureBytes, 0);
    other.render_frame(frame.data(), 0, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
    EXPECT_EQ(frame[159 * 720 + 717], 0xFF);
    EXPECT_FALSE(other.bg2_latch.x_valid);
}

// The colour (BGR555) every pixel of a frame row shares, or 0xFFFF when
// they differ.
uint32_t row_colour(const uint8_t* frame, uint32_t width, uint32_t row) {
    const uint8_t* p = frame + size_t(row) * width * 3;
    for (uint32_t x = 1; x < width; ++x)
        if (std::memcmp(p, p + x * 3, 3) != 0) return 0xFFFF;
    return (p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10);
}

// A finished frame may be published by exchanging the buffers; whatever
// happens next, both buffers must read as if the frame had been copied:
// back rows not composed since keep the published frame.
TEST(PpuFrame, PublishedFramesReadAsCopiesAfterAnyNextStep) {
    constexpr uint16_t kFirst = 0x001F, kSecond = 0x03E0, kThird = 0x7C00;
    struct Case {
        const char* name;
        void (*next)(GbaPpu&, VideoScene&);
        bool front;        // check the front buffer (else the back buffer)
        uint16_t top, bottom; // colours of rows 0-79 and 80-159 of the checked frame's console picture
    };
    const Case cases[] = {
        {"the next frame ends half composed", [](GbaPpu& p, VideoScene&) { p.finish_frame(); }, true, kSecond,
         kFirst},
        {"the back buffer is read", [](GbaPpu&, VideoScene&) {}, false, kSecond, kFirst},
        {"margins change, then a whole frame",
         [](GbaPpu& p, VideoScene& s) {
             p.set_margins(4, 4, 2, 2);
             s.palette[0] = kThird;
             for (uint32_t line = 0; line < 160; ++line) render(p, s, line, 0);
             p.finish_frame();
         },
         true, kThird, kThird},
        {"a whole frame rendered at once",
         [](GbaPpu& p, VideoScene& s) {
             s.palette[0] = kThird;
             p.finish_frame_render(0, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
         },
         true, kThird, kThird},
        {"a frame that composes no line, then a whole frame rendered at once",
         [](GbaPpu& p, VideoScene& s) {
             p.finish_frame();
             s.palette[0] = kThird;
             p.finish_frame_render(0, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
         },
         true, kThird, kThird},
    };
    for (const Case& c : cases) {
        gba::ppu_reset_view_hooks();
        VideoScene s;
        GbaPpu ppu;
        s.palette[0] = kFirst;
        for (uint32_t line = 0; line < 160; ++line) render(ppu, s, line, 0);
        ppu.finish_frame();
        s.palette[0] = kSecond;
        for (uint32_t line = 0; line < 80; ++line) render(ppu, s, line, 0);
        c.next(ppu, s);
        const uint8_t* frame = c.front ? ppu.front_buffer() : ppu.back_buffer();
        const uint32_t width = ppu.frame_width(), top = ppu.margin_top();
        for (uint32_t row = 0; row < 160; ++row)
            ASSERT_EQ(row_colour(frame, width, top + row), row < 80 ? c.top : c.bottom) << c.name << ", row " << row;
    }
}

// Bytes a wide frame left in the back buffer outside the plain frame's
// stay there across plain frames, and are published when that wide frame
// comes back without being composed again.
TEST(PpuFrame, WideFrameBytesSurvivePlainFramesBetween) {
    gba::ppu_reset_view_hooks();
    VideoScene s;
    GbaPpu ppu;
    ppu.set_margins(4, 4, 2, 2);
    s.palette[0] = 0x001F;
    for (uint32_t line = 0; line < 160; ++line) render(ppu, s, line, 0);
    ppu.set_margins(0, 0, 0, 0);
    s.palette[0] = 0x03E0;
    for (uint32_t line = 0; line < 160; ++line) render(ppu, s, line, 0);
    ppu.finish_frame();
    ppu.set_margins(4, 4, 2, 2);
    ppu.finish_frame();
    // The wide frame's last console row lies wholly past the plain frame's bytes.
    EXPECT_EQ(row_colour(ppu.front_buffer(), ppu.frame_width(), ppu.margin_top() + 159), 0x001Fu);
}

struct CountingObserver : gba::PpuLineObserver {
    int lines = 0, frames = 0;
    uint32_t last_line = 0;
    void on_line(GbaPpu&, uint32_t line, uint16_t, const uint8_t*, const uint8_t*, const uint8_t*,
                 const uint16_t*) override {
        ++lines;
        last_line = line;
    }
    void on_frame_end() override { ++frames; }
};

TEST(PpuFrame, LineObserverSeesEveryLineAndFrameEnd) {
    VideoScene s;
    GbaPpu ppu;
    CountingObserver observer;
    ppu.set_line_observer(&observer);
    for (uint32_t line = 0; line < 160; ++line) render(ppu, s, line, 0);
    ppu.finish_frame();
    EXPECT_EQ(observer.lines, 160);
    EXPECT_EQ(observer.last_line, 159u);
    EXPECT_EQ(observer.frames, 1);
}

TEST(PpuFrame, ResetWhitensBuffersAndClearsPolicies) {
    GbaPpu ppu;
    ppu.advance(5000, 0);
    ppu.finish_frame();
    const uint16_t image[1] = {0};
    gba::ppu_set_replacement_image(image);
    ppu.reset();
    EXPECT_EQ(gba::ppu_replacement_image(), nullptr);
    EXPECT_EQ(ppu.line, 0u);
    EXPECT_EQ(ppu.dot, 0u);
    EXPECT_EQ(ppu.frame_count, 0u);
    EXPECT_FALSE(ppu.frame_ready);
    EXPECT_EQ(ppu.front_buffer()[GbaPpu::kFrameBufferBytes - 1], 0xFF);
}

TEST(PpuFrame, MarginsComposeIntoTheWideFrame) {
    gba::ppu_reset_view_hooks();
    VideoScene s;
    s.hide_sprites();
    s.palette[0] = 0x03E0;
    GbaPpu ppu;
    ppu.set_margins(8, 16, 4, 2);
    EXPECT_EQ(ppu.frame_width(), 264u);
    for (uint32_t line = 0; line < 160; ++line) render(ppu, s, line, 0);
    ppu.finish_frame();
    const uint32_t width = ppu.frame_width();
    auto at = [&](uint32_t row, uint32_t column) {
        const uint8_t* p = ppu.front_buffer() + (row * width + column) * 3;
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(at(0, 0), 0);                 // margin line without hooks: black
    EXPECT_EQ(at(165, 100), 0);
    EXPECT_EQ(at(4, 0), 0x00FF00);          // margin column of a native line: backdrop
    EXPECT_EQ(at(4 + 159, 8 + 239 + 16), 0x00FF00);
}

} // namespace

// Rows taken again with the write marks against rows composed every line:
// within a frame a line whose registers equal the line before's takes its
// row unless the reference points were reloaded, the registers, DISPCNT or
// video memory changed since; the register bytes DISPSTAT and VCOUNT differ
// on every line and change nothing.
TEST(PpuLineReuse, TakenRowsEqualComposedOnesAcrossMidFrameChanges) {
    VideoScene s = affine_column_scene();
    GbaPpu kept, fresh;
    gba::VideoWriteMarks marks;
    struct Step {
        const char* name;
        uint32_t line;  // before which the change is made
        void (*change)(VideoScene&, GbaPpu&, gba::VideoWriteMarks&);
    };
    const Step steps[] = {
        {"still", 0, nullptr},
        {"still again", 0, nullptr},
        {"BG2X rewritten with its value",
         50, [](VideoScene&, GbaPpu& p, gba::VideoWriteMarks&) { gba::ppu_reload_affine_reference(p, 2, false); }},
        {"BG2Y rewritten with its value",
         51, [](VideoScene&, GbaPpu& p, gba::VideoWriteMarks&) { gba::ppu_reload_affine_reference(p, 2, true); }},
        {"PB changed", 80, [](VideoScene& v, GbaPpu&, gba::VideoWriteMarks&) { v.reg16(0x22, 16 << 8); }},
        {"PB back", 80, [](VideoScene& v, GbaPpu&, gba::VideoWriteMarks&) { v.reg16(0x22, 8 << 8); }},
        {"DISPCNT changed", 100, [](VideoScene& v, GbaPpu&, gba::VideoWriteMarks&) { v.reg16(0, 0x0000); }},
        {"DISPCNT back", 100, [](VideoScene& v, GbaPpu&, gba::VideoWriteMarks&) { v.reg16(0, 0x0402); }},
        {"palette written", 120,
         [](VideoScene& v, GbaPpu&, gba::VideoWriteMarks& m) {
             v.palette[7] = 0x7FFF;
             m.palette_written();
         }},
        {"map written", 30,
         [](VideoScene& v, GbaPpu&, gba::VideoWriteMarks& m) {
             v.vram[16 * 0x800 + 20 * 32 + 3] = 9;
             m.vram_written(16 * 0x800 + 20 * 32 + 3);
         }},
        {"still after all", 0, nullptr},
        {"still, all lines taken", 0, nullptr},
    };
    s.reg16(0, 0x0402);
    uint64_t reused_before = 0;
    for (const Step& step : steps) {
        reused_before = kept.lines_reused();
        for (uint32_t line = 0; line < 160; ++line) {
            if (step.change && line == step.line) {  // each unit sees it; the scene's changes repeat alike
                step.change(s, kept, marks);
                step.change(s, fresh, marks);
            }
            s.io[6] = uint8_t(line);  // VCOUNT
            s.io[4] = uint8_t(line & 3);  // DISPSTAT status bits
            const uint16_t dispcnt = uint16_t(s.io[0] | (s.io[1] << 8));
            kept.render_line(line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(), &marks);
            fresh.render_line(line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
        }
        kept.finish_frame();
        fresh.finish_frame();
        EXPECT_EQ(std::memcmp(kept.front_buffer(), fresh.front_buffer(), GbaPpu::kPictureBytes), 0) << step.name;
        EXPECT_EQ(kept.bg2_latch.x, fresh.bg2_latch.x) << step.name;
    }
    EXPECT_EQ(kept.lines_reused() - reused_before, 160u);
}
