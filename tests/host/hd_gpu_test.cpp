// The OpenGL compositor on Mesa's software rasteriser under Xvfb: each
// test that needs a display runs itself again under xvfb-run when there is
// none, and is skipped without xvfb-run.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/image_writers.hpp"
#include "host/hd_gpu.hpp"
#include "support/output_capture.hpp"
#include "support/program_run.hpp"
#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"
#include "video/hires_frame.hpp"
#include "video/ppu.hpp"

namespace {

using Frame = gba::GbaHighResolutionFrame;
using tolvane::HdGpuSlot;
using video_test::VideoScene;

using test_support::kXvfbRun;

// The tests hold the OpenGL compositor to the CPU raster. A scene is drawn line by line by the PPU
// into a deferred frame, and the same frame then goes through the CPU's draw_rows and through
// hd_gpu_render with a read back, so the two RGB images can be compared byte by byte. Tests that
// need GL pass NEEDS_DISPLAY first, which either lets them go on or hands the whole test to a
// child process. The slot works on the window's renderer and is destroyed while that window still
// exists. The checks of limits and frame validity at the end need no window.
bool has_display() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// Runs the current test again under xvfb-run and reports that run's result.
void rerun_under_xvfb() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names one test, for example HdGpu.SoftwareRendererGivesNothing, so the child
    // repeats the caller alone and not the whole suite.
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // The link gives the path of the running binary whatever the working directory or the way it
    // was started.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // With -a xvfb-run picks a free display number, so tests running in parallel do not collide.
    // It sets DISPLAY for the child, whose has_display() is then true, which ends the recursion
    // after one level.
    const test_support::ProgramResult r = test_support::run_program(
        kXvfbRun, {"-a", self, filter}, {{"SDL_VIDEODRIVER", "x11"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    std::fputs(r.out.c_str(), stdout);
    std::fputs(r.err.c_str(), stderr);
    EXPECT_EQ(r.exit_code, 0) << "the run under xvfb-run failed";
    // A skipped test also exits with 0, so the exit code alone would count a child that tested
    // nothing as a pass.
    EXPECT_EQ(r.out.find("[  SKIPPED ]"), std::string::npos) << "skipped under xvfb-run";
}

// A display of its own, or the same test under xvfb-run, or a skip.
#define NEEDS_DISPLAY()                                                                      \
    do {                                                                                     \
        if (has_display()) break;                                                            \
        if (!std::filesystem::exists(kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";    \
        rerun_under_xvfb();                                                                  \
        return;                                                                              \
    } while (false)

// A hidden window with SDL's "opengl" renderer and one texture of it.
struct GlWindow {
    // The pointers start as null because the constructor may stop early and the destructor
    // releases only what was made.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Each step depends on the one before, so a failure anywhere leaves texture null. That is why
    // the tests check the texture alone.
    explicit GlWindow(const char* driver = "opengl", Uint32 flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE) {
        // The hint is read when the renderer is created, so it has to be set before that call.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow("hd_gpu", 0, 0, 240, 160, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (window) renderer = SDL_CreateRenderer(window, -1, flags);
        if (renderer) texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 4, 4);
    }
    // The order is the reverse of creation: destroying a renderer also frees its textures, so the
    // texture has to go first.
    ~GlWindow() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Callback for set_internal_resolution that answers yes whatever layer it is asked about, so no
// layer is held back by it.
bool every_layer(int, int, const uint8_t*) { return true; }

// Builds a scaled rotation from turn, with the matrix c, -d, d, c in 8.8 fixed point. Turn 0 gives
// 180 and 60, a step of about 190/256 of a texel per pixel at some 18 degrees; turn 3 gives 153
// and 99, at about 33 degrees.
VideoScene rotating_scene(int turn, uint16_t bldcnt) {
    VideoScene s = video_test::affine_mode2_scene();
    const int16_t c = int16_t(180 - turn * 9), d = int16_t(60 + turn * 13);
    s.affine(2, c, int16_t(-d), d, c, (40 + turn * 3) << 8, -30 << 8);
    // Bits 6 and 7 of bldcnt choose the effect: 0x0444 is alpha, 0x0084 brighten, 0x00CC darken
    // and 0 none. The alpha weights (8/16 each) and the brightness step (6/16) are both set below,
    // so every one of these modes finds its operand.
    s.reg16(0x50, bldcnt);
    s.reg16(0x52, 0x0808);
    s.reg16(0x54, 6);
    return s;
}

// Turns BG2 of the mode 0 scene into an affine layer, with its own 8-bit tiles and map, and leaves
// the rest of that scene to supply the other layers.
VideoScene mode1_scene() {
    VideoScene s = video_test::busy_mode0_scene();
    s.bgcnt(2, 2, 1, 20, false, 1, true);
    for (uint32_t t = 1; t < 256; ++t)
        s.tile8(0x4000 + t * 64, [t](uint32_t x, uint32_t y) { return x == y ? 0 : (t * 7 + x * 3 + y) % 255 + 1; });
    // An affine map has one byte per tile. The values run from 1 to 255, for example 99 for i =
    // 32, so tile 0, which the loop above does not fill, is not referenced.
    for (uint32_t i = 0; i < 32 * 32; ++i) s.vram[20 * 0x800 + i] = uint8_t((i * 11 + i / 32) % 255 + 1);
    s.affine(2, 200, 40, -40, 200, 13 << 8, -7 << 8);
    return s;
}

// BLDCNT in brighten mode, sprites first targets: semi-transparent sprites
// still blend over the second targets, the others are brightened.
VideoScene brightened(VideoScene s) {
    // BG0 is a first target too, and bits 9 to 13 make BG1, BG2, BG3, the sprites and the backdrop
    // second targets. The scene is a copy, so the caller's one keeps its registers.
    s.reg16(0x50, 0x3E91);
    s.reg16(0x54, 8);
    return s;
}

// A published frame of the deferred raster for one scene.
std::shared_ptr<const Frame::DrawFrame> draw_frame(const VideoScene& s, uint16_t dispcnt, uint32_t scale,
                                                  uint32_t margin = 0, bool smoothing = false) {
    gba::GbaPpu ppu;
    // The mode, margins and scale are set before the first line, since the lines are recorded
    // under them.
    ppu.set_hd_gpu_mode(true);
    ppu.set_margins(margin, margin, 0, 0);
    ppu.set_internal_resolution(scale, every_layer);
    // The filter flag is a global, not part of the PPU. It is set for these lines and cleared
    // after the frame, or later scenes would be smoothed as well.
    gba::g_ppu_affine_filter = smoothing;
    for (uint32_t line = 0; line < 160; ++line)
        ppu.render_line(line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
    ppu.finish_frame();
    gba::g_ppu_affine_filter = false;
    // The returned pointer shares ownership, so the frame outlives the local PPU.
    return ppu.high_resolution_frame()->completed_frame;
}

// Renders into the slot and reads the result back, in that order because the read takes what the
// slot last drew. A failure of either step gives an empty vector, which the callers' size checks
// catch.
std::vector<uint8_t> gpu_image(HdGpuSlot& slot, const Frame::DrawFrame& f, const tolvane::HdGpuGrading* grading,
                               int32_t* width, int32_t* height) {
    std::vector<uint8_t> rgb;
    if (!tolvane::hd_gpu_render(&slot, f, grading)) return {};
    if (!tolvane::hd_gpu_read_rgb24(&slot, rgb, width, height)) return {};
    return rgb;
}

TEST(HdGpu, AvailableOnTheOpenGlRenderer) {
    NEEDS_DISPLAY();
    GlWindow w;
    ASSERT_NE(w.texture, nullptr) << SDL_GetError();
    HdGpuSlot slot;
    const auto out = test_support::capture_output([&] { EXPECT_TRUE(tolvane::hd_gpu_init(&slot, w.renderer, w.texture)); });
    // rfind with position 0 tests for a prefix: the line must begin with this text, not just
    // contain it.
    EXPECT_EQ(out.err.rfind("hd_gpu: available GL=", 0), 0u) << out.err;
    EXPECT_NE(out.err.find(" renderer="), std::string::npos);
    EXPECT_NE(out.err.find(" limit="), std::string::npos);
    EXPECT_TRUE(tolvane::hd_gpu_available(&slot));
    // A second init only answers.
    EXPECT_TRUE(tolvane::hd_gpu_init(&slot, nullptr, nullptr));
    tolvane::hd_gpu_destroy(&slot);
    EXPECT_FALSE(tolvane::hd_gpu_available(&slot));
}

// A renderer that is not OpenGL is an ordinary case, not an error: init answers false, prints
// nothing and leaves the slot empty.
TEST(HdGpu, SoftwareRendererGivesNothing) {
    NEEDS_DISPLAY();
    GlWindow w("software", SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    ASSERT_NE(w.texture, nullptr) << SDL_GetError();
    HdGpuSlot slot;
    const auto out = test_support::capture_output([&] { EXPECT_FALSE(tolvane::hd_gpu_init(&slot, w.renderer, w.texture)); });
    EXPECT_EQ(out.err, "");
    EXPECT_FALSE(slot);
}

TEST(HdGpu, ComposesWhatTheCpuRasterDraws) {
    NEEDS_DISPLAY();
    GlWindow w;
    ASSERT_NE(w.texture, nullptr) << SDL_GetError();
    HdGpuSlot slot;
    ASSERT_TRUE(tolvane::hd_gpu_init(&slot, w.renderer, w.texture));
    struct Case {
        const char* name;
        std::shared_ptr<const Frame::DrawFrame> frame;
    };
    const uint16_t mode2 = video_test::kAffineMode2Dispcnt;
    const Case cases[] = {
        {"mode 2, alpha, scale 2", draw_frame(rotating_scene(0, 0x0444), mode2, 2)},
        {"mode 2, wrap and no wrap, scale 3", draw_frame(rotating_scene(3, 0), mode2, 3)},
        {"mode 2, smoothing, scale 4", draw_frame(rotating_scene(1, 0), mode2, 4, 0, true)},
        {"mode 2, brighten, scale 5", draw_frame(rotating_scene(2, 0x0084), mode2, 5)},
        {"mode 2, darken, smoothing, scale 8", draw_frame(rotating_scene(4, 0x00CC), mode2, 8, 0, true)},
        {"mode 1, windows, sprites, blending, scale 3", draw_frame(mode1_scene(), 0x7741, 3)},
        {"mode 1, margins (native rows, black), scale 2", draw_frame(mode1_scene(), 0x7741, 2, 40)},
        {"mode 1, sprites brightened or blended, scale 2", draw_frame(brightened(mode1_scene()), 0x7741, 2)},
    };
    const Frame cpu(2);
    // One slot serves all cases, so the output size both grows and shrinks from frame to frame,
    // and smoothing goes on and off, without a new init.
    for (const Case& c : cases) {
        ASSERT_TRUE(c.frame) << c.name;
        const std::vector<uint8_t> expected = cpu.draw_rows(*c.frame);
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> got = gpu_image(slot, *c.frame, nullptr, &width, &height);
        ASSERT_EQ(width, int32_t(c.frame->width * c.frame->scale)) << c.name;
        ASSERT_EQ(height, int32_t(c.frame->height * c.frame->scale)) << c.name;
        // The sizes must agree before the loop below indexes both images with one counter.
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i] && differing++ == 0) first = i;
        // first is a byte index, so a third of it is the pixel. Byte 1447 is pixel 482, which at
        // width 480 is column 2 of row 1.
        EXPECT_EQ(differing, 0u) << c.name << ": first at pixel " << first / 3 << " of width " << width;
        // Just one case has scale 4, so the fixed file names are not overwritten by another.
        if (const char* dir = std::getenv("HD_GPU_PNG_DIR"); dir && c.frame->scale == 4) {
            tolvane::write_png_rgb(std::string(dir) + "/gpu.png", got.data(), uint32_t(width), uint32_t(height));
            tolvane::write_png_rgb(std::string(dir) + "/cpu.png", expected.data(), uint32_t(width), uint32_t(height));
        }
    }
    // With grading every pixel is the table's entry for the CPU colour.
    std::vector<uint8_t> table(32768 * 3);
    // The table has three bytes for each of the 32768 15-bit colours. The uneven pattern makes
    // neighbouring entries differ (entry 0 is 0, 37, 74 and entry 1 is 112, 149, 186), so a wrong
    // index or swapped channel shows.
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t((i * 37 + i / 3) & 0xFF);
    const tolvane::HdGpuGrading grading{table.data(), false};
    for (const Case& c : cases) {
        const std::vector<uint8_t> plain = cpu.draw_rows(*c.frame);
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> got = gpu_image(slot, *c.frame, &grading, &width, &height);
        ASSERT_EQ(got.size(), plain.size()) << c.name;
        size_t differing = 0;
        for (size_t p = 0; p < plain.size(); p += 3) {
            // The index takes the top five bits of each channel, red lowest: (255, 128, 8) gives
            // 31 + 16 * 32 + 1 * 1024 = 1567.
            const size_t index = (plain[p] >> 3) | ((plain[p + 1] >> 3) << 5) | ((plain[p + 2] >> 3) << 10);
            differing += std::memcmp(&got[p], &table[index * 3], 3) != 0;
        }
        EXPECT_EQ(differing, 0u) << c.name << " graded";
    }
    EXPECT_TRUE(tolvane::hd_gpu_available(&slot));
    tolvane::hd_gpu_destroy(&slot);
}

// Each case spoils one property of a good frame. Render has to refuse that frame with null and
// still stay available, since the fault lies in the frame and not in the device.
TEST(HdGpu, InvalidFramesAreRefusedWithoutDisabling) {
    NEEDS_DISPLAY();
    GlWindow w;
    ASSERT_NE(w.texture, nullptr) << SDL_GetError();
    HdGpuSlot slot;
    ASSERT_TRUE(tolvane::hd_gpu_init(&slot, w.renderer, w.texture));
    const auto base = draw_frame(rotating_scene(0, 0), video_test::kAffineMode2Dispcnt, 2);
    struct Case {
        const char* name;
        void (*change)(Frame::DrawFrame&);
    };
    const Case cases[] = {
        {"evy 17", [](Frame::DrawFrame& f) { f.rows[10].evy = 17; }},
        {"layer 6", [](Frame::DrawFrame& f) { f.rows[10].front[5].layer = 6; }},
        {"pa 0x8001", [](Frame::DrawFrame& f) { f.rows[10].capture[0].pa = 0x8001; }},
        {"one row short", [](Frame::DrawFrame& f) { f.rows.pop_back(); }},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps the changes from adding up and leaves base intact for the
        // valid renders below.
        Frame::DrawFrame f = *base;
        c.change(f);
        EXPECT_EQ(tolvane::hd_gpu_render(&slot, f, nullptr), nullptr) << c.name;
        EXPECT_TRUE(tolvane::hd_gpu_available(&slot)) << c.name;
    }
    // The same snapshot in two frames is uploaded once.
    ASSERT_NE(tolvane::hd_gpu_render(&slot, *base, nullptr), nullptr);
    const uint64_t uploads = tolvane::hd_gpu_surface_uploads(&slot);
    // Copying the frame copies the shared pointers to its surfaces, so both frames refer to the
    // same snapshots.
    Frame::DrawFrame again = *base;
    ASSERT_NE(tolvane::hd_gpu_render(&slot, again, nullptr), nullptr);
    EXPECT_EQ(tolvane::hd_gpu_surface_uploads(&slot), uploads);
    // The four refused frames are not counted.
    EXPECT_EQ(tolvane::hd_gpu_frames(&slot), 2u);
    // A lost device: the slot empties without touching GL.
    const auto out = test_support::capture_output([&] { tolvane::hd_gpu_release(&slot, true); });
    EXPECT_FALSE(slot);
    EXPECT_EQ(out.err, "hd_gpu: frames=2 surface_uploads=" + std::to_string(uploads) + "\n");
}

TEST(HdGpu, StepAndSizeLimits) {
    // The three values fit the smaller of 0x8000000 and (2^31 - 1) / (scale - 1), rounded down:
    // the cap holds at 16, and dividing by 16 and by 127 gives the other two. Within it, scale - 1
    // steps stay inside 32 signed bits.
    EXPECT_EQ(tolvane::hd_gpu_step_limit(16), 0x8000000u);
    EXPECT_EQ(tolvane::hd_gpu_step_limit(17), 0x7FFFFFFu);
    EXPECT_EQ(tolvane::hd_gpu_step_limit(128), 0x1020408u);
    uint32_t w = 0, h = 0;
    // The size is 163840 x 110592 and the limit 16384. Halving both sides until they fit takes
    // four steps, since 20480 is still too wide and 10240 is not. The limit of 8192 below costs
    // one more halving.
    tolvane::hd_gpu_target_size(1280 * 128, 864 * 128, 16384, 0, 0, &w, &h);
    EXPECT_EQ(w, 10240u);
    EXPECT_EQ(h, 6912u);
    tolvane::hd_gpu_target_size(1280 * 128, 864 * 128, 16384, 8192, 0, &w, &h);
    EXPECT_EQ(w, 5120u);
    tolvane::hd_gpu_target_size(480, 320, 16384, 0, 0, &w, &h);
    EXPECT_EQ(w, 480u);
    EXPECT_EQ(h, 320u);
    // dx 0x8000000 is within the bound up to scale 16.
    for (uint32_t scale : {16u, 17u}) {
        Frame::DrawFrame f{240, 160, scale, std::vector<Frame::DrawRow>(160)};
        for (auto& r : f.rows) {
            r.kind = Frame::kRowNative;
            r.rgb.assign(720, 0);
        }
        Frame::DrawRow& r = f.rows[3];
        // The row starts over from defaults, so nothing of the native row remains. The arrays
        // below need one entry for each of the 240 pixels.
        r = Frame::DrawRow{};
        r.kind = Frame::kRowCaptured;
        r.front.assign(240, gba::kEmptySample);
        r.behind.assign(240, gba::kEmptySample);
        r.window_mask.assign(240, 0x3F);
        r.black_mask.assign(240, 0);
        r.capture[0].enabled = true;
        r.capture[0].dx = 0x8000000;
        auto surface = std::make_shared<Frame::IndexedSurface>();
        surface->size = 128;
        surface->pixels.assign(128 * 128, 0);
        r.surface[0] = surface;
        // At scale 16 the step equals the limit and passes; at 17 the limit is 0x7FFFFFF, one
        // less, and the same frame is refused.
        EXPECT_EQ(tolvane::hd_gpu_frame_valid(f, 16384), scale == 16) << scale;
    }
}

} // namespace
