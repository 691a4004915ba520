// The host window on SDL's dummy video driver: creation and its clamps, the
// accessors with and without a window, and the picture a present leaves in
// the renderer.
#include "host/host_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/image_writers.hpp"
#include "host/frame_presentation.hpp"
#include "host/host_window_state.hpp"
#include "support/output_capture.hpp"

namespace {

using tolvane::HostWindow;

// The tests create a hidden window on SDL's dummy driver, present a frame of eight colour bars and
// read the renderer's output back to compare it with the source. The fixture sets the environment
// before any window exists, because creation depends on it, and keeps the log of that step for the
// checks and failure messages. Other tests change scale, volume and display mode through the
// accessors to find where values are clamped. The last test gives the same calls a handle without
// a window.
constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                 {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// Eight vertical bars across width x height, RGB24.
std::vector<uint8_t> bars(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb[(size_t(y) * width + x) * 3 + c] = kBars[x * 8 / width][c];
    // Multiplying before dividing spreads the bars over any width: at 240 each is 30 pixels wide,
    // so x = 29 gives bar 0 and x = 30 gives bar 1.
    return rgb;
}

class DummyWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TOLVANE_WINDOW_HIDDEN", "1", 1);
    }
    bool create(int scale, int width = 240, int height = 160, bool linear = false, bool sharp = false,
                bool adaptive = false) {
        bool ok = false;
        // The log is kept as well as the result, so a failed creation can be reported with what it
        // printed.
        log_ = test_support::capture_output([&] {
                   ok = tolvane::host_window_create(window_, scale, width, height, "test", nullptr, linear, sharp,
                                                    adaptive, false);
               }).err;
        return ok;
    }
    // The renderer's whole output as RGB24, after one present.
    std::vector<uint8_t> present_and_read(const std::vector<uint8_t>& frame, int* width, int* height) {
        tolvane::HostWindowState& st = *window_.state;
        test_support::capture_output([&] { tolvane::host_window_present(window_, frame.data(), 0, 0); });
        // The buffer is sized from the renderer and not from the frame, because the picture is
        // enlarged and may have borders around it.
        SDL_GetRendererOutputSize(st.renderer, width, height);
        std::vector<uint8_t> rgb(size_t(*width) * *height * 3);
        EXPECT_EQ(SDL_RenderReadPixels(st.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), *width * 3), 0)
            << SDL_GetError();
        return rgb;
    }
    HostWindow window_;
    std::string log_;
};

TEST_F(DummyWindow, OnePresentShowsTheFrameEnlarged) {
    ASSERT_TRUE(create(3)) << log_;
    // The flags are SDL's software (1), vsync (4) and target texture (8), together 0xd.
    EXPECT_NE(log_.find("host_window: renderer=software flags=0x0000000d vsync=yes scaler=nearest\n"),
              std::string::npos) << log_;
    EXPECT_NE(log_.find("host_window: upload_format=SDL_PIXELFORMAT_ARGB8888 packing=1 hidden=1 focused=0\n"),
              std::string::npos) << log_;
    const std::vector<uint8_t> frame = bars(240, 160);
    int w = 0, h = 0;
    const std::vector<uint8_t> shown = present_and_read(frame, &w, &h);
    ASSERT_EQ(w, 720);
    ASSERT_EQ(h, 480);
    tolvane::write_png_rgb(std::string(HARROWFEN_TEST_OUTPUT_DIR) + "/host_window_present_x3.png", shown.data(), w, h);
    size_t differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                differing += shown[(size_t(y) * w + x) * 3 + c] != frame[(size_t(y / 3) * 240 + x / 3) * 3 + c];
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(window_.state->health.frames, 1u);
}

TEST_F(DummyWindow, LinearAndSharpFiltersKeepEachBarsCentreColour) {
    struct Case {
        const char* name;
        bool linear, sharp, adaptive;
    };
    // Sharp applies only where the picture is no whole multiple of the base:
    // an adaptive view in a 1000x500 window (750x500, pre-scale 3x).
    for (const Case c : {Case{"linear", true, false, false}, Case{"sharp", false, true, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(create(3, 240, 160, c.linear, c.sharp, c.adaptive)) << log_;
        if (c.adaptive) {
            SDL_SetWindowSize(window_.state->window, 1000, 500);
            SDL_PumpEvents();
        }
        int w = 0, h = 0;
        std::vector<uint8_t> shown = present_and_read(bars(240, 160), &w, &h);
        tolvane::write_png_rgb(std::string(HARROWFEN_TEST_OUTPUT_DIR) + "/host_window_" + c.name + ".png",
                               shown.data(), w, h);
        const tolvane::PresentLayout& l = window_.state->layout_cache;
        if (c.sharp) {
            // A height of 500 gives a width of 500 * 240 / 160 = 750, which leaves 125 on either
            // side. The enlargement is 3.125, so the whole-number step goes to 3 * 240 = 720.
            EXPECT_EQ(l.w, 750);
            EXPECT_EQ(l.x, 125);
            EXPECT_EQ(window_.state->prescale_width, 720) << "the sharp scaler drew the picture";
        }
        const int pw = c.adaptive ? l.w : w, px = c.adaptive ? l.x : 0;
        for (int bar = 0; bar < 8; ++bar) {
            // The sample is taken at the middle of the bar, an odd sixteenth of the picture's
            // width, away from the edges where filtering mixes neighbours. Bar 0 is read at 125 +
            // 750 / 16 = 171 in the sharp case and at 45 in the linear one.
            const int x = px + (2 * bar + 1) * pw / 16, y = h / 2;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(shown[(size_t(y) * w + x) * 3 + ch], kBars[bar][ch]) << "bar " << bar << " channel " << ch;
        }
        // The next case creates its window in the same handle, so this one is closed first.
        tolvane::host_window_destroy(window_);
    }
}

TEST_F(DummyWindow, CreationClampsAndTheAccessorsKeepTheirRanges) {
    // A scale far above the window's range is clamped at creation.
    ASSERT_TRUE(create(20)) << log_;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.state->window, &w, &h);
    EXPECT_EQ(w, 8 * 240);
    EXPECT_EQ(h, 8 * 160);
    EXPECT_EQ(tolvane::host_window_scale(window_), 8);
    // A step past the top stays at 8 and is not remembered, so the three steps down that follow
    // reach 5.
    tolvane::host_window_step_scale(window_, +1);
    EXPECT_EQ(tolvane::host_window_scale(window_), 8);
    tolvane::host_window_step_scale(window_, -3);
    EXPECT_EQ(tolvane::host_window_scale(window_), 5);

    tolvane::host_window_set_volume(window_, 150);
    EXPECT_EQ(tolvane::host_window_volume(window_), 100);
    tolvane::host_window_set_volume(window_, -5);
    EXPECT_EQ(tolvane::host_window_volume(window_), 0);

    // A mode out of range goes to the nearest valid one: 5 becomes exclusive, the highest, and -1
    // below becomes windowed.
    test_support::capture_output([&] { tolvane::host_window_set_fullscreen(window_, 5); });
    EXPECT_EQ(tolvane::host_window_fullscreen(window_), tolvane::kDisplayExclusive);
    tolvane::host_window_step_scale(window_, -1);
    EXPECT_EQ(tolvane::host_window_scale(window_), 5) << "no scale step in a full-screen mode";
    test_support::capture_output([&] { tolvane::host_window_set_fullscreen(window_, -1); });
    EXPECT_EQ(tolvane::host_window_fullscreen(window_), tolvane::kDisplayWindowed);

    tolvane::host_window_destroy(window_);
    EXPECT_FALSE(window_.enabled);
    // Destroying a handle that is already closed must do no harm, so callers need not keep track.
    tolvane::host_window_destroy(window_);
    EXPECT_FALSE(window_.enabled);
}

TEST_F(DummyWindow, SafeInsetsComeFromTheEnvironment) {
    // The variable is set before the window is created, since the insets are read then. The
    // negative entry is stored as 0.
    setenv("TOLVANE_SAFE_INSETS", "8,-4,0,12", 1);
    ASSERT_TRUE(create(1)) << log_;
    const int32_t* insets = window_.state->safe_insets;
    EXPECT_EQ(std::vector<int32_t>(insets, insets + 4), (std::vector<int32_t>{8, 0, 0, 12}));
    // The dummy display reports no DPI: 96 dpi.
    EXPECT_FLOAT_EQ(tolvane::host_window_px_per_mm(window_), 3.7795277f);
    // The environment belongs to the whole process, so the insets are removed before another test
    // creates a window.
    unsetenv("TOLVANE_SAFE_INSETS");

    // The array starts with values that differ from any parsed ones, so a write before the failure
    // would show.
    int32_t out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(tolvane::parse_safe_insets("8,4", out));
    EXPECT_EQ(out[0], 1) << "a partial list stores nothing";
}

// This test needs no fixture, since the handle never gets a window. The setters come first so that
// the queries also prove nothing was stored: the volume is still 100 after a request for 30, and
// the scale still 1 after two steps up.
TEST(HostWindowHandle, ACommandOnAClearedHandleDoesNothingAndQueriesAnswerDefaults) {
    HostWindow w;
    tolvane::host_window_set_volume(w, 30);
    tolvane::host_window_set_fullscreen(w, 1);
    tolvane::host_window_step_scale(w, 2);
    tolvane::host_window_set_linear_filter(w, true);
    tolvane::host_window_set_fps_readout(w, true);
    const std::vector<uint8_t> frame(240 * 160 * 3);
    tolvane::host_window_present(w, frame.data(), 240, 160);
    EXPECT_EQ(tolvane::host_window_volume(w), 100);
    EXPECT_EQ(tolvane::host_window_fullscreen(w), 0);
    EXPECT_EQ(tolvane::host_window_scale(w), 1);
    EXPECT_FALSE(tolvane::host_window_linear_filter(w));
    EXPECT_FALSE(tolvane::host_window_fps_readout(w));
    EXPECT_TRUE(tolvane::host_window_assist_enabled(w));
    EXPECT_EQ(tolvane::host_window_fast_forward_multiplier(w), 4);
    EXPECT_FLOAT_EQ(tolvane::host_window_px_per_mm(w), 3.7795277f);
    int32_t dw = 0, dh = 0;
    // Operations that need a renderer report failure here instead of using a missing one.
    EXPECT_FALSE(tolvane::host_window_drawable_size(w, &dw, &dh));
    EXPECT_FALSE(tolvane::host_window_recreate_texture(w, 264, 160));
    EXPECT_FALSE(w.enabled);
}

} // namespace
