/*
 * Checks the launcher's platform layer from pure arithmetic up to a real X window. The sizing and
 * parsing tests run tables of inputs through plain functions and need no display. The picker and
 * image tests work on files in a fresh test folder, and the picker one also goes through the
 * backend's open call with an environment variable set around it. The icon test starts a separate
 * program under Xvfb and reads back what the X server holds, so it is skipped where the tools are
 * not installed.
 */
#include "launcher/ui/launcher_platform.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <filesystem>
#include <fstream>

#include "common/file_dialog.hpp"
#include "common/image_writers.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "support/fake_dialog_program.hpp"
#include "support/output_capture.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

using namespace tolvane;

// The expected sizes follow from taking 64 units off each usable dimension and scaling both sides
// by one factor. For 2000x1600 in 1920x1080 the height leaves 1016, the factor is 1016/1600 =
// 0.635, and the width becomes 1270. The floors of 820 and 600 apply only where the reduced area
// has room for them, so 1024 (960 left) gets 820 while 800 (736 left) keeps 670.
TEST(LauncherPlatform, PrefitToTheUsableArea) {
    struct Case {
        int width, height, usable_width, usable_height, expected_width, expected_height;
    } cases[] = {
        {1100, 880, 1024, 600, 820, 536},   // scaled 670 raised to 820; 536 kept (no room for 600)
        {1100, 880, 1920, 1080, 1100, 880}, // fits already
        {1100, 880, 800, 600, 670, 536},    // no room for 820: the scaled width
        {2000, 1600, 1920, 1080, 1270, 1016},
        {1100, 880, 64, 600, 1100, 880},    // nothing available
        {1100, 500, 1124, 700, 1060, 600},  // the 600 floor where there is room for it
    };
    for (const Case& c : cases) {
        WindowSize fit = platform_prefit(c.width, c.height, c.usable_width, c.usable_height);
        EXPECT_EQ(fit.width, c.expected_width) << c.width << "x" << c.height << " in " << c.usable_width;
        EXPECT_EQ(fit.height, c.expected_height) << c.width << "x" << c.height << " in " << c.usable_height;
    }
}

// A result of 0 means that no scale is forced. Both "1" and "5" give it, just as unreadable, empty
// and null text do. The accepted values 1.5, 2 and 4 are exact in binary, so comparing floats for
// equality is sound here.
TEST(LauncherPlatform, ForcedScale) {
    struct Case {
        const char* text;
        float scale;
    } cases[] = {{"2", 2}, {"4", 4}, {"1.5", 1.5f}, {"5", 0}, {"1", 0}, {"abc", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(parse_force_scale(c.text), c.scale) << (c.text ? c.text : "(null)");
}

TEST(LauncherPlatform, ForcedUsableBounds) {
    struct Case {
        const char* text;
        bool ok;
        int width, height;
    } cases[] = {{"800x600", true, 800, 600}, {"1024x600", true, 1024, 600}, {"800", false, 0, 0},
                 {"0x600", false, 0, 0},      {"800x-1", false, 0, 0},       {"", false, 0, 0},
                 {nullptr, false, 0, 0}};
    for (const Case& c : cases) {
        // Both start at 0 for each case, so a refused text must leave no half-parsed value behind:
        // "800x-1" has a readable width, yet w has to be 0 afterwards.
        int w = 0, h = 0;
        EXPECT_EQ(parse_usable_bounds(c.text, &w, &h), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

// With the picker self-test switched on, opening the window runs the
// self-test instead: its three lines, and no video system started.
TEST(LauncherPlatform, PickerSelfTestRunsInsteadOfTheWindow) {
    const std::filesystem::path dir = test_support::fresh_test_folder("platform_selftest");
    test_support::FakeDialogProgram zenity(dir);
    const std::filesystem::path picked = dir / "game.gba";
    std::ofstream(picked) << "x";
    zenity.answer(picked.string(), 0);
    set_dialogs_enabled(true);
    // The variable must be set before open is called and is removed straight after it, because the
    // environment belongs to the whole process and a later open would otherwise see it too.
    setenv("SARVIK_UI_PICKER_SELFTEST", "1", 1);
    LauncherPlatform platform{};
    // Starting at -1 makes the later check for 0 prove that the lambda ran and stored a result.
    int opened = -1;
    auto out = test_support::capture_output([&] { opened = launcher_ui_backend()->open(&platform, "t", 640, 480); });
    unsetenv("SARVIK_UI_PICKER_SELFTEST");
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // The whole captured text is compared, so one more line on standard output would fail the test
    // as surely as a missing one.
    EXPECT_EQ(out.out, "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[" + picked.string() +
                           "]\n[picker-selftest] builtin_fallback=no\n");
}

TEST(LauncherPlatform, RgbaImagesDecodeOrGiveNothing) {
    const std::filesystem::path dir = test_support::fresh_test_folder("rgba_image");
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    ASSERT_TRUE(write_png_rgb((dir / "icon.png").string(), rgb, 3, 2));
    // The temporary stream is destroyed at the end of this statement, which closes the file and
    // puts its text on disk before the load below reads it.
    std::ofstream(dir / "junk.png") << "not a picture";
    int w = -1, h = -1;
    uint8_t* pixels = load_rgba_image((dir / "icon.png").c_str(), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    const uint8_t first_row_last[] = {0, 0, 255, 255}, second_row_first[] = {10, 20, 30, 255};
    // Pixels are four bytes each and rows follow each other without padding. Offset 8 is the third
    // pixel of the first row, and offset 12 = 3 * 4 starts the second row. The file has no alpha
    // channel, so 255 is filled in.
    EXPECT_EQ(std::memcmp(pixels + 8, first_row_last, 4), 0);
    EXPECT_EQ(std::memcmp(pixels + 12, second_row_first, 4), 0);
    free_rgba_image(pixels);
    free_rgba_image(nullptr);
    // When the first bad path is tried, w still holds 3 from the good load, so the 0 expected
    // below has to be written by the failing call.
    for (const std::string& path : {std::string(), (dir / "missing.png").string(), (dir / "junk.png").string()}) {
        EXPECT_EQ(load_rgba_image(path.c_str(), &w, &h), nullptr) << path;
        EXPECT_EQ(w, 0);
    }
    EXPECT_EQ(load_rgba_image(nullptr, &w, &h), nullptr);
}

// The icon reaches the X window as its _NET_WM_ICON property: width, height,
// then one ARGB word per pixel.
TEST(LauncherPlatform, WindowIconIsSetOnTheWindow) {
    if (!std::filesystem::exists(test_support::kXvfbRun) || !std::filesystem::exists("/usr/bin/xprop"))
        GTEST_SKIP() << "xvfb-run or xprop not installed";
    const std::filesystem::path dir = test_support::fresh_test_folder("window_icon");
    // One red and one blue pixel give words that are easy to work out: opaque red is 0xFFFF0000 =
    // 4294901760 and opaque blue is 0xFF0000FF = 4278190335.
    const uint8_t rgb[] = {255, 0, 0, 0, 0, 255};
    ASSERT_TRUE(write_png_rgb((dir / "icon.png").string(), rgb, 2, 1));
    // The program runs in the background while the loop polls up to 100 times, 0.1 s apart, until
    // the property has a value. The last xprop prints it as 32-bit unsigned numbers, and then the
    // program is killed and waited for so that the shell can end.
    const std::string script =
        "\"$PROGRAM\" icon & for i in $(seq 100); do xprop -name 'Commit job' _NET_WM_ICON 2>/dev/null | grep -q '=' "
        "&& break; sleep 0.1; done; xprop -name 'Commit job' -f _NET_WM_ICON 32c ' = $0+\\n' _NET_WM_ICON; kill $!; wait";
    test_support::ProgramResult r = test_support::run_under_xvfb(
        {"sh", "-c", script},
        {{"PROGRAM", LAUNCHER_LOOP_PROGRAM}, {"LAUNCHER_ICON", (dir / "icon.png").string()}, {"ZORV_SCRIPT", "wait:2000"}},
        dir);
    // Red then blue, fully opaque.
    EXPECT_NE(r.out.find("_NET_WM_ICON(CARDINAL) = 2, 1, 4294901760, 4278190335"), std::string::npos) << r.out << r.err;
}

