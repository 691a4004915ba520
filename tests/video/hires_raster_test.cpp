/*
 * Checks the high-resolution raster by comparing pictures made in different ways. One test calls
 * the texel sampler directly; the others render scenes line by line and compare the result with
 * the enlarged native picture, with the direct raster, or with the plain line compositor. Direct
 * mode paints its surface as the lines arrive. Deferred mode records rows and map snapshots, and
 * the surface is made from them when rgb_surface is first called. A surface can be read only after
 * finish_frame has published a whole frame.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"
#include "video/hires_frame.hpp"
#include "video/line_compositor.hpp"
#include "video/ppu.hpp"

namespace {

using gba::GbaHighResolutionFrame;
using gba::GbaPpu;
using video_test::VideoScene;

bool every_layer(int, int, const uint8_t*) { return true; }

TEST(HiresSampling, TexelRulesAtEdgesWrapAndSmoothing) {
    // A 128 x 128 map: index 1 everywhere except a transparent texel at
    // (5, 0) and index 2 in the last column.
    std::vector<uint8_t> pixels(128 * 128, 1);
    pixels[5] = 0;
    for (uint32_t y = 0; y < 128; ++y) pixels[y * 128 + 127] = 2;
    uint16_t palette[256] = {};
    palette[1] = 0x8000 | 0x0010; // bit 15 kept on a nearest colour
    palette[2] = 0x001F;
    // Red, green and blue sit 21 bits apart, so all three can be weighted and summed in one 64-bit
    // number. With two 8-bit fractions the weights add up to 65536, and 31 * 65536 = 2031616 is
    // below 2^21, so no channel spills into the next.
    uint64_t lanes[256] = {};
    for (uint32_t i = 0; i < 256; ++i)
        lanes[i] = (palette[i] & 31) | (uint64_t((palette[i] >> 5) & 31) << 21) | (uint64_t((palette[i] >> 10) & 31) << 42);
    struct Case {
        const char* name;
        bool wrap, smoothing;
        // Texel positions in 1/256 texel, so 3 << 8 is the left edge of texel 3 and -1 already
        // lies in texel -1.
        int64_t u, v;
        // A 15-bit colour, or -1 where the layer shows nothing.
        int32_t expected;
    };
    // Index 1 has red 16 and index 2 has red 31. A quarter of the way gives 16 * 0.75 + 31 * 0.25
    // = 19.75, rounded to 20 (0x14); half way gives 23.5, rounded to 24 (0x18). Smoothing needs an
    // opaque neighbour: past the edge of a map that does not wrap, or beside a transparent texel,
    // the nearest colour is returned as it is, bit 15 included.
    const Case cases[] = {
        {"inside", false, false, 3 << 8, 9 << 8, 0x8010},
        {"texel -1 without wrap", false, false, -1, 0, -1},
        {"texel -1 with wrap is the last column", true, false, -1, 0, 0x001F},
        {"texel 128 without wrap", false, false, 128 << 8, 0, -1},
        {"row -1 with wrap", true, false, 3 << 8, -1, 0x8010},
        {"transparent texel", false, false, 5 << 8, 0, -1},
        {"smoothing between 1 and 2 at a quarter", false, true, (126 << 8) + 64, 4 << 8, 0x0014},
        {"smoothing half way, bit 15 dropped", false, true, (126 << 8) + 128, 4 << 8, 0x0018},
        {"smoothing at the last column without wrap keeps the nearest", false, true, (127 << 8) + 128, 4 << 8,
         0x001F},
        {"smoothing at the last column with wrap mixes column 0", true, true, (127 << 8) + 128, 4 << 8, 0x0018},
        {"smoothing next to a transparent texel keeps the nearest", false, true, (4 << 8) + 200, 0, 0x8010},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gba::hires_sample_layer(pixels.data(), 128, c.wrap, c.u, c.v, c.smoothing, palette, lanes),
                  c.expected)
            << c.name;
}

// Mode 1: text BG0 and BG1 over an affine BG2 (wrapping 256 x 256 map of
// 8-bit tiles) with sprites, two windows and alpha blending of BG0 and OBJ.
constexpr uint16_t kMode1Dispcnt = 0x7741;

VideoScene mode1_scene(int32_t x, int32_t y) {
    VideoScene s = video_test::busy_mode0_scene();
    s.bgcnt(2, 2, 1, 20, false, 1, true);
    // The diagonal of each tile is index 0, so what lies behind BG2 shows through there. The % 255
    // + 1 keeps the other texels opaque.
    for (uint32_t t = 1; t < 256; ++t)
        s.tile8(0x4000 + t * 64, [t](uint32_t tx, uint32_t ty) { return (tx == ty) ? 0 : (t * 7 + tx * 3 + ty) % 255 + 1; });
    // Map entries run from 1 to 255, so tile 0, which the loop above does not write, is never
    // shown.
    for (uint32_t i = 0; i < 32 * 32; ++i) s.vram[20 * 0x800 + i] = uint8_t((i * 11 + i / 32) % 255 + 1);
    s.affine(2, 256, 0, 0, 256, x, y);
    return s;
}

// A PPU with its high-resolution frame switched on. hd() dereferences the frame pointer unchecked
// and relies on the constructor having set a resolution.
struct HiresRun {
    GbaPpu ppu;
    explicit HiresRun(uint32_t scale, bool deferred = false) {
        ppu.set_hd_gpu_mode(deferred);
        ppu.set_internal_resolution(scale, every_layer);
    }
    void frame(const VideoScene& s, uint16_t dispcnt) {
        for (uint32_t line = 0; line < 160; ++line)
            ppu.render_line(line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
        // Publishes the frame: front_buffer() and the high-resolution surface refer to this
        // picture from here on.
        ppu.finish_frame();
    }
    GbaHighResolutionFrame& hd() { return *ppu.high_resolution_frame(); }
};

// The native picture with every pixel repeated over a scale x scale block.
std::vector<uint8_t> enlarged(const uint8_t* native, uint32_t width, uint32_t height, uint32_t scale) {
    std::vector<uint8_t> out(size_t(width) * height * scale * scale * 3);
    const size_t out_width = size_t(width) * scale;
    // Integer division maps each output pixel to its source: at scale 3, columns 0 to 2 read
    // native pixel 0 and column 3 reads pixel 1.
    for (size_t oy = 0; oy < height * scale; ++oy)
        for (size_t ox = 0; ox < out_width; ++ox)
            std::memcpy(&out[(oy * out_width + ox) * 3], native + ((oy / scale) * width + ox / scale) * 3, 3);
    return out;
}

TEST(HiresRaster, IdentityMatrixOnWholeTexelsEnlargesTheNativeFrame) {
    // With a step of one texel per console pixel and a whole-texel start, the output pixels of a
    // block stay inside one texel. At scale 8 the last one is 7 * 32 = 224 units on, still below
    // 256, so each block has a single colour.
    for (uint32_t scale : {2u, 3u, 8u}) {
        const VideoScene s = mode1_scene(13 << 8, -7 << 8);
        HiresRun run(scale);
        run.frame(s, kMode1Dispcnt);
        ASSERT_TRUE(run.hd().complete) << scale;
        EXPECT_EQ(run.hd().affine_lines, 160u) << scale;
        // Shows that the affine layer really was sampled; simply enlarging the native picture
        // would pass the comparison below as well.
        EXPECT_GT(run.hd().samples, 0u) << scale;
        const std::vector<uint8_t> expected = enlarged(run.ppu.front_buffer(), 240, 160, scale);
        const uint8_t* surface = run.hd().rgb_surface();
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(std::memcmp(surface, expected.data(), expected.size()), 0) << "scale " << scale;
    }
}

TEST(HiresRaster, HalfTexelStepsGainDetailAtScaleTwo) {
    // PA = 512: each console pixel spans two texels; at scale 2 the second
    // output pixel of each block samples half a step on (the odd texel).
    VideoScene s;
    s.hide_sprites();
    s.palette[1] = 0x001F;
    s.palette[2] = 0x7C00;
    s.bgcnt(2, 0, 0, 16, false, 0, true);
    // Even columns are index 1 (red) and odd columns index 2 (blue). Every map cell uses this
    // tile, so the pattern has no breaks.
    s.tile8(64, [](uint32_t x, uint32_t) { return 1 + (x & 1); });
    s.affine(2, 512, 0, 0, 256, 0, 0);
    for (uint32_t i = 0; i < 16 * 16; ++i) s.vram[16 * 0x800 + i] = 1;
    HiresRun run(2);
    run.frame(s, 0x0402);
    const uint8_t* surface = run.hd().rgb_surface();
    ASSERT_NE(surface, nullptr);
    for (uint32_t ox = 0; ox < 8; ++ox) {
        const uint8_t* p = surface + (5 * 480 + ox) * 3;
        EXPECT_EQ(p[0], (ox & 1) ? 0 : 0xFF) << ox;
        EXPECT_EQ(p[2], (ox & 1) ? 0xFF : 0) << ox;
    }
    // The native picture shows only the even texels.
    EXPECT_EQ(run.ppu.front_buffer()[3 * 3], 0xFF);
}

TEST(HiresRaster, BlackMarginPixelsStayBlackAtEveryOutputPixel) {
    gba::g_ppu_pillarbox = 1;
    VideoScene s = mode1_scene(0, 0);
    HiresRun run(3);
    // 40 + 240 + 40 = 320 pixels per line, or 960 at scale 3.
    run.ppu.set_margins(40, 40, 0, 0);
    run.frame(s, kMode1Dispcnt);
    // The flag is global, so it is put back before the first assertion that can leave the test
    // early and carry it into other tests.
    gba::g_ppu_pillarbox = 0;
    const uint8_t* surface = run.hd().rgb_surface();
    ASSERT_NE(surface, nullptr);
    const size_t out_width = 320 * 3;
    for (uint32_t oy : {0u, 100u, 479u})
        for (uint32_t ox : {0u, 119u, 840u, 959u}) {
            const uint8_t* p = surface + (oy * out_width + ox) * 3;
            EXPECT_EQ(p[0] | p[1] | p[2], 0) << ox << "," << oy;
        }
    // The console picture inside is the enlarged native one.
    const std::vector<uint8_t> expected = enlarged(run.ppu.front_buffer(), 320, 160, 3);
    EXPECT_EQ(std::memcmp(surface, expected.data(), expected.size()), 0);
}

// A rotating mode-2 scene: the matrix of both layers turns with `frame`.
VideoScene rotating_scene(uint32_t frame) {
    VideoScene s = video_test::affine_mode2_scene();
    // For frame 0 the pair is 180 and 60, for frame 2 it is 162 and 86. Steps are then fractions
    // of a texel, so neighbouring output pixels can fall on different texels and the raster is
    // tested beyond plain enlargement.
    const int16_t c = int16_t(180 - int(frame) * 9), d = int16_t(60 + int(frame) * 13);
    s.affine(2, c, int16_t(-d), d, c, (40 + int(frame) * 3) << 8, -30 << 8);
    s.reg16(0x50, 0x0444); // BG2 over BG3, alpha
    s.reg16(0x52, 0x0808);
    return s;
}

TEST(HiresDeferred, DrawRowsEqualsDirectRasterAndRunsOncePerFrame) {
    HiresRun direct(3), deferred(3, true);
    ASSERT_TRUE(deferred.hd().deferred);
    for (uint32_t frame = 0; frame < 3; ++frame) {
        const VideoScene s = rotating_scene(frame);
        direct.frame(s, video_test::kAffineMode2Dispcnt);
        deferred.frame(s, video_test::kAffineMode2Dispcnt);
        const uint8_t* a = direct.hd().rgb_surface();
        // This call runs the deferred raster. The repeated call below has to return the same
        // pointer and leave cpu_materializations at one per frame.
        const uint8_t* b = deferred.hd().rgb_surface();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::memcmp(a, b, direct.hd().completed_surface.size()), 0) << frame;
        EXPECT_EQ(deferred.hd().rgb_surface(), b);
        EXPECT_EQ(deferred.hd().cpu_materializations, frame + 1);
    }
    // Deferred mode never allocates the surface that direct mode paints into.
    EXPECT_TRUE(deferred.hd().drawing_surface.empty());
    EXPECT_EQ(deferred.hd().captured_lines, 3u * 160);
}

TEST(HiresDeferred, SnapshotsAreSharedUntilTheMapChanges) {
    HiresRun run(2, true);
    VideoScene s = rotating_scene(0);
    run.frame(s, video_test::kAffineMode2Dispcnt);
    // Held to the end of the test so that its snapshots stay alive. Were they freed, a new
    // snapshot could land at the same address and make the pointer comparisons meaningless.
    const auto first = run.hd().completed_frame;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rows[0].surface[0].get(), first->rows[159].surface[0].get());
    run.frame(s, video_test::kAffineMode2Dispcnt);
    EXPECT_EQ(run.hd().completed_frame->rows[10].surface[0].get(), first->rows[0].surface[0].get());
    // Map cell 3 of BG2 (512 x 512) covers texel (25, 1).
    const size_t texel = 1 * 512 + 25;
    const uint8_t before = first->rows[0].surface[0]->pixels[texel];
    // Points the cell at the next tile. One changed map byte is enough to require a new snapshot.
    s.vram[28 * 0x800 + 3] = uint8_t(s.vram[28 * 0x800 + 3] + 1);
    run.frame(s, video_test::kAffineMode2Dispcnt);
    const auto& changed = run.hd().completed_frame->rows[10].surface[0];
    EXPECT_NE(changed.get(), first->rows[0].surface[0].get());
    EXPECT_NE(changed->pixels[texel], before);
    // The published frame keeps its snapshot as it was.
    EXPECT_EQ(first->rows[0].surface[0]->pixels[texel], before);
}

TEST(HiresDeferred, NativeLineFromTheCaptureEqualsTheLineCompositor) {
    struct Case {
        const char* name;
        VideoScene scene;
        uint16_t dispcnt;
        uint64_t shared_lines;
    };
    const Case cases[] = {
        {"mode 2, both layers", rotating_scene(2), video_test::kAffineMode2Dispcnt, 160},
        {"mode 1 with windows and blending", mode1_scene(5 << 8, 3 << 8), kMode1Dispcnt, 160},
    };
    for (const Case& c : cases) {
        GbaPpu plain;
        HiresRun run(2, true);
        // Both PPUs get the same lines in step. finish_frame is not called, because the lines just
        // drawn are compared in the back buffers.
        for (uint32_t line = 0; line < 160; ++line) {
            const VideoScene& s = c.scene;
            plain.render_line(line, c.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
            run.ppu.render_line(line, c.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
        }
        // Proves that each line was composed from the capture. Without this check the pictures
        // would also match if every line had used the ordinary compositor.
        EXPECT_EQ(run.hd().canonical_shared_lines, c.shared_lines) << c.name;
        EXPECT_EQ(std::memcmp(plain.back_buffer(), run.ppu.back_buffer(), 240 * 160 * 3), 0) << c.name;
    }
}

TEST(HiresDeferred, NativeLineFromTheCaptureRefusedWhenNotWhole) {
    const VideoScene s = rotating_scene(1);
    auto captured_frame = [&](uint32_t width, uint32_t origin, GbaHighResolutionFrame::LayerPredicate predicate) {
        auto f = std::make_unique<GbaHighResolutionFrame>(2);
        f->set_gpu_mode(true);
        f->begin_frame(width, 160);
        // The capture supplies the affine parameters and maps, and the compositor call after it
        // receives the frame to record the line's samples. The native line needs both, in this
        // order; the picture in scratch is thrown away.
        f->capture_line(4, origin, 0, video_test::kAffineMode2Dispcnt, s.io.data(), s.vram.data(), s.palette.data(),
                        predicate, false);
        std::vector<uint8_t> scratch(size_t(width) * 160 * 3);
        gba::ppu_compose_line_extended(scratch.data(), 4, video_test::kAffineMode2Dispcnt, s.io.data(), s.vram.data(),
                                       s.oam.data(), s.palette.data(), width, origin, 0, f.get(), nullptr);
        return f;
    };
    auto bg2_only = [](int layer, int, const uint8_t*) { return layer == 2; };
    uint8_t line[720];
    struct Case {
        const char* name;
        std::unique_ptr<GbaHighResolutionFrame> frame;
        bool composed;
    };
    // Only a 240-pixel line with no margin and with every enabled affine layer captured can stand
    // in for the native line. The second and third cases separate an offset origin from a mere
    // change of width.
    Case cases[] = {
        {"whole", captured_frame(240, 0, every_layer), true},
        {"margins", captured_frame(320, 40, every_layer), false},
        {"another width", captured_frame(320, 0, every_layer), false},
        {"one of two enabled layers captured", captured_frame(240, 0, bg2_only), false},
    };
    for (Case& c : cases)
        EXPECT_EQ(c.frame->compose_native_line(line, video_test::kAffineMode2Dispcnt), c.composed) << c.name;
    // This frame has just composed a line, so the two refusals come from the arguments alone: no
    // destination, and a DISPCNT that is not the captured one.
    EXPECT_FALSE(cases[0].frame->compose_native_line(nullptr, video_test::kAffineMode2Dispcnt));
    EXPECT_FALSE(cases[0].frame->compose_native_line(line, 0x0F00));
}

} // namespace
