// Text background rows kept across lines and frames against lines composed
// afresh: a picture unit with the write marks (line reuse and the rows) and
// one without compose the same frames while the scene scrolls its layers,
// changes one line's scroll, rewrites map entries, tiles and palette
// entries, and changes the layers' control bits, priorities and enables,
// with and without sprites in front or a window over some lines; and while
// it rewrites the whole palette
// every frame, as a fade does, over video memory that stays.
// Every published frame of the two must be the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "support/video_scene.hpp"
#include "video/ppu.hpp"
#include "video/video_write_marks.hpp"

namespace {

using video_test::VideoScene;

VideoScene text_scene(std::mt19937& rng) {
    VideoScene s;
    s.hide_sprites();
    for (uint16_t& c : s.palette) c = uint16_t(rng());  // bit 15 set on half
    // Tiles with plenty of transparent texels, maps of any entry.
    for (uint32_t i = 0; i < 0x18000; ++i) {
        const uint32_t v = rng();
        s.vram[i] = uint8_t(v % 3 == 0 ? 0 : v % 3 == 1 ? (v >> 8) & 0x0F : v >> 8);
    }
    for (uint32_t block = 24; block < 32; ++block)
        for (uint32_t i = 0; i < 32 * 32; ++i) s.vram16(block * 0x800 + 2 * i, uint16_t(rng()));
    for (uint32_t bg = 0; bg < 4; ++bg) {
        s.bgcnt(bg, rng() % 4, rng() % 4, 24 + (rng() % 5), rng() % 3 == 0, rng() % 4);
        s.scroll(bg, uint16_t(rng() % 512), uint16_t(rng() % 512));
    }
    return s;
}

// The same with layers of opaque texels only (character base 0) or none
// (base 2, 4-bit): tiles 0-511 of base 0 have no transparent texel, base
// 2's tiles none but transparent ones.
VideoScene solid_and_clear_scene(std::mt19937& rng) {
    VideoScene s = text_scene(rng);
    for (uint32_t i = 0; i < 0x8000; ++i) s.vram[i] = uint8_t(0x11 + rng() % 0xEE) | 0x11;
    std::fill(s.vram.begin() + 0x8000, s.vram.begin() + 0xC000, uint8_t(0));
    for (uint32_t block = 24; block < 32; ++block)
        for (uint32_t i = 0; i < 32 * 32; ++i) s.vram16(block * 0x800 + 2 * i, uint16_t(rng() & 0xF1FF));
    for (uint32_t bg = 0; bg < 4; ++bg) {
        const uint32_t base = rng() % 3 == 0 ? 2 : 0;
        s.bgcnt(bg, rng() % 4, base, 24 + (rng() % 5), base == 0 && rng() % 3 == 0, rng() % 4);
    }
    return s;
}

struct Change {
    const char* what;
    void (*apply)(VideoScene& s, gba::VideoWriteMarks& marks, std::mt19937& rng);
};

const Change kChanges[] = {
    {"nothing", [](VideoScene&, gba::VideoWriteMarks&, std::mt19937&) {}},
    {"map entry",
     [](VideoScene& s, gba::VideoWriteMarks& marks, std::mt19937& rng) {
         const uint32_t at = 24 * 0x800 + 2 * (rng() % (8 * 1024));
         s.vram16(at, uint16_t(rng()));
         marks.vram_written(at);
     }},
    {"tile row",
     [](VideoScene& s, gba::VideoWriteMarks& marks, std::mt19937& rng) {
         const uint32_t at = (rng() % 0x10000) & ~3u;
         for (uint32_t k = 0; k < 4; ++k) s.vram[at + k] = uint8_t(rng());
         marks.vram_written(at);
     }},
    {"palette entry",
     [](VideoScene& s, gba::VideoWriteMarks& marks, std::mt19937& rng) {
         s.palette[rng() % 256] = uint16_t(rng());
         marks.palette_written();
     }},
    {"control bits",
     [](VideoScene& s, gba::VideoWriteMarks&, std::mt19937& rng) {
         // One field: character base, colour depth, screen base or size.
         static const uint16_t kFields[] = {0x0004, 0x0008, 0x0080, 0x0100, 0x0200, 0x4000, 0x8000};
         const uint32_t at = 0x08 + 2 * (rng() % 4);
         const uint16_t cnt = uint16_t(s.io[at] | (s.io[at + 1] << 8));
         s.reg16(at, uint16_t(cnt ^ kFields[rng() % std::size(kFields)]));
     }},
    {"priority",
     [](VideoScene& s, gba::VideoWriteMarks&, std::mt19937& rng) { s.io[0x08 + 2 * (rng() % 4)] ^= 3; }},
};

TEST(TextRowCache, EveryFrameEqualsTheFrameComposedAfresh) {
    for (uint32_t seed = 0; seed < 28; ++seed) {
        std::mt19937 rng(seed);
        const bool fade = seed >= 24;
        VideoScene s = seed < 16 || fade ? text_scene(rng) : solid_and_clear_scene(rng);
        gba::VideoWriteMarks marks;
        gba::GbaPpu kept, fresh;
        // All four layers over the solid and clear ones, so that they meet.
        uint16_t dispcnt = uint16_t(seed < 16 ? 0x0F00 & (rng() | 0x0100) : 0x0F00);
        if (seed % 2) {
            // Sprites in front of every layer, over the rows.
            dispcnt |= 0x1040;
            for (uint32_t n = 0; n < 8; ++n)
                s.sprite(n, uint16_t((rng() % 160) | 0x4000), uint16_t((rng() % 240) | 0x4000), uint16_t(512 + rng() % 64));
        }
        if (seed % 4 == 2) {
            // A window across lines 40-99 showing BG0 alone: the lines beside
            // it have no window, those inside it one that selects.
            dispcnt |= 0x2000;
            s.reg16(0x40, 240);
            s.reg16(0x44, uint16_t((40 << 8) | 100));
            s.reg16(0x48, 0x0021);
            s.reg16(0x4A, 0x003F);
        }
        for (uint32_t frame = 0; frame < 40; ++frame) {
            const Change& change = kChanges[frame % 2 || fade ? 0 : rng() % std::size(kChanges)];
            change.apply(s, marks, rng);
            if (fade) {
                for (uint16_t& c : s.palette) c = uint16_t(((c & 0x7BDE) >> 1) + ((rng() & 1) << 15));
                marks.palette_written();
            }
            if (frame % 11 == 10) dispcnt = uint16_t(dispcnt ^ (0x100 << (rng() % 4)));
            // Most frames scroll every layer a step diagonally, like a
            // title screen; now and then one line of a frame has its own.
            for (uint32_t bg = 0; bg < 4; ++bg) {
                const uint16_t x = uint16_t(s.io[0x10 + 4 * bg] | (s.io[0x11 + 4 * bg] << 8));
                const uint16_t y = uint16_t(s.io[0x12 + 4 * bg] | (s.io[0x13 + 4 * bg] << 8));
                if (frame % 4 != 3) s.scroll(bg, uint16_t(x - 1), uint16_t(y + 1));
            }
            const uint32_t raster_line = frame % 5 == 0 ? rng() % 160 : 160;
            for (uint32_t line = 0; line < 160; ++line) {
                VideoScene& in = s;
                uint8_t saved[4];
                std::memcpy(saved, &in.io[0x10], 4);
                if (line == raster_line) in.scroll(0, uint16_t(rng()), uint16_t(rng()));
                kept.render_line(line, dispcnt, in.io.data(), in.vram.data(), in.oam.data(), in.palette.data(), &marks);
                fresh.render_line(line, dispcnt, in.io.data(), in.vram.data(), in.oam.data(), in.palette.data());
                std::memcpy(&in.io[0x10], saved, 4);
            }
            kept.finish_frame();
            fresh.finish_frame();
            ASSERT_EQ(0, std::memcmp(kept.front_buffer(), fresh.front_buffer(), gba::GbaPpu::kPictureBytes))
                << "seed " << seed << " frame " << frame << " after " << change.what << " dispcnt " << std::hex
                << dispcnt;
        }
        // Lines of frames after one without a change of memory come from the rows.
        EXPECT_GT(kept.text_row_lines(), 40u * 160 / 4) << "seed " << seed;

    }
}

} // namespace
