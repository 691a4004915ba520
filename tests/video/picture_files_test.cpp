// Composes a few whole frames through the PPU and writes them as PNG files
// into the test output folder, for a person to look at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/image_writers.hpp"
#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"
#include "video/lcd_colour.hpp"
#include "video/ppu.hpp"

namespace {

using gba::GbaPpu;
using video_test::VideoScene;

void compose_frame(GbaPpu& ppu, const VideoScene& s, uint16_t dispcnt) {
    for (uint32_t line = 0; line < 160; ++line)
        ppu.render_line(line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
    ppu.finish_frame();
}

size_t distinct_rows(const GbaPpu& ppu) {
    const size_t stride = size_t(ppu.frame_width()) * 3;
    size_t distinct = 0;
    for (uint32_t row = 1; row < ppu.frame_height(); ++row)
        distinct += std::memcmp(ppu.front_buffer() + row * stride, ppu.front_buffer() + (row - 1) * stride, stride) != 0;
    return distinct;
}

void write(const std::string& name, const uint8_t* rgb, uint32_t width, uint32_t height) {
    const std::string folder = HARROWFEN_TEST_OUTPUT_DIR;
    if (folder.empty()) return;
    EXPECT_TRUE(tolvane::write_png_rgb(folder + "/" + name, rgb, width, height)) << name;
}

TEST(PictureFiles, ComposedFrames) {
    gba::ppu_reset_view_hooks();
    const VideoScene busy = video_test::busy_mode0_scene();
    const VideoScene affine = video_test::affine_mode2_scene();

    GbaPpu ppu;
    compose_frame(ppu, busy, video_test::kBusyMode0Dispcnt);
    EXPECT_GT(distinct_rows(ppu), 100u);
    write("video_busy_mode0.png", ppu.front_buffer(), 240, 160);

    gba::LcdColorModel classic;
    gba::lcd_build_color_table(classic, gba::LcdModelConfig{gba::LcdScreen::classic, -1.0, 0}, 0);
    std::vector<uint8_t> shown(GbaPpu::kPictureBytes);
    gba::lcd_map_rgb24(classic, ppu.front_buffer(), shown.data(), 240, 160);
    write("video_busy_mode0_classic_lcd.png", shown.data(), 240, 160);

    compose_frame(ppu, affine, video_test::kAffineMode2Dispcnt);
    EXPECT_GT(distinct_rows(ppu), 100u);
    write("video_affine_mode2.png", ppu.front_buffer(), 240, 160);

    GbaPpu wide;
    wide.set_margins(48, 48, 16, 16);
    compose_frame(wide, busy, video_test::kBusyMode0Dispcnt);
    write("video_busy_mode0_extended.png", wide.front_buffer(), wide.frame_width(), wide.frame_height());
    compose_frame(wide, affine, video_test::kAffineMode2Dispcnt);
    write("video_affine_mode2_extended.png", wide.front_buffer(), wide.frame_width(), wide.frame_height());
}

} // namespace
