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

    // The affine filter: a checkerboard of single texels in four colours,
    // turned by about 20 degrees and enlarged eight times, shows hard texel
    // edges without it and smooth ramps between the texel centres with it.
    VideoScene checks;
    const uint16_t colours[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
    for (uint32_t k = 0; k < 4; ++k) checks.palette[1 + k] = colours[k];
    checks.hide_sprites();
    checks.bgcnt(2, 0, 0, 16, false, 0, true);
    checks.tile8(64, [](uint32_t x, uint32_t y) { return 1 + ((x + 2 * y) & 3); });
    for (uint32_t i = 0; i < 16 * 16; ++i) checks.vram[16 * 0x800 + i] = 1;
    checks.affine(2, 30, -11, 11, 30, 3 << 8, 5 << 8);
    std::vector<uint8_t> sharp;
    for (bool filter : {false, true}) {
        gba::g_ppu_affine_filter = filter;
        compose_frame(ppu, checks, 0x0402);
        write(filter ? "video_affine_filter_on.png" : "video_affine_filter_off.png", ppu.front_buffer(), 240, 160);
        if (!filter) sharp.assign(ppu.front_buffer(), ppu.front_buffer() + GbaPpu::kPictureBytes);
    }
    gba::g_ppu_affine_filter = false;
    // Without the filter every pixel is one of the four colours; with it
    // most lie between them.
    auto mixed = [](const uint8_t* rgb) {
        size_t n = 0;
        for (size_t i = 0; i < GbaPpu::kPictureBytes; i += 3) {
            const bool pure = (rgb[i] == 0 || rgb[i] == 255) && (rgb[i + 1] == 0 || rgb[i + 1] == 255) &&
                              (rgb[i + 2] == 0 || rgb[i + 2] == 255);
            n += !pure;
        }
        return n;
    };
    EXPECT_EQ(mixed(sharp.data()), 0u);
    EXPECT_GT(mixed(ppu.front_buffer()), size_t(240 * 160 / 2));

    GbaPpu wide;
    wide.set_margins(48, 48, 16, 16);
    compose_frame(wide, busy, video_test::kBusyMode0Dispcnt);
    write("video_busy_mode0_extended.png", wide.front_buffer(), wide.frame_width(), wide.frame_height());
    compose_frame(wide, affine, video_test::kAffineMode2Dispcnt);
    write("video_affine_mode2_extended.png", wide.front_buffer(), wide.frame_width(), wide.frame_height());
}

} // namespace
