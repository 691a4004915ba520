// The launcher window of the real program under Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using test_support::ProgramResult;

namespace {

constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
        dir_ = test_support::fresh_test_folder("launcher_window");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        fs::create_directories(dir_ / "out");
    }
    ProgramResult launcher(const std::string& env) {
        std::string script = env + " \"$HARROWFEN\" --launcher";
        return test_support::run_program(kXvfbRun, {"-a", "-s", "-screen 0 1920x1080x24 -dpi 96", "sh", "-c", script},
                                         {{"HARROWFEN", program_.string()}}, dir_);
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_, program_;
};

} // namespace

TEST_F(LauncherWindow, ScriptShootsTheDashboardAndQuitsWithoutTheGame) {
    ProgramResult r = launcher("ZORV_SCRIPT='wait:2;shot:out/dash.png'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] script: 2 commands")) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/dash.png (1100x880)")) << r.err;
    EXPECT_FALSE(r.has_err_line("[tolvane:runtime]")) << "the game must not start: " << r.err;
    std::string png = read(dir_ / "out/dash.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(LauncherWindow, SmokeFramesEndTheLauncherAndKeepItsSize) {
    ProgramResult r = launcher("ZORV_SMOKE_FRAMES=3 ZORV_BOOT_TIMING=1");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[boot-timing] +")) << r.err;
    EXPECT_NE(r.err.find("ms  vondra:first_swap\n"), std::string::npos) << r.err;
    std::string size = read(dir_ / "launcher-window.ini");
    EXPECT_NE(size.find("logical_width=1100\n"), std::string::npos) << size;
    EXPECT_NE(size.find("logical_height=880\n"), std::string::npos) << size;
}

TEST_F(LauncherWindow, ForcedScaleAndUsableBoundsSizeTheWindow) {
    struct Case {
        const char* env;
        const char* shot;
    } cases[] = {
        // Pre-fitted to 820x536, then clamped to the area less a 16-unit margin on each side.
        {"ZORV_FORCE_USABLE_BOUNDS=1024x600", "[dbg] shot -> out/s.png (992x568)"},
        {"ZORV_FORCE_USABLE_BOUNDS=0x600", "[dbg] shot -> out/s.png (1100x880)"},
        {"ZORV_FORCE_SCALE=abc", "[dbg] shot -> out/s.png (1100x880)"},
        {"ZORV_FORCE_SCALE=5", "[dbg] shot -> out/s.png (1100x880)"},
    };
    for (const Case& c : cases) {
        fs::remove(dir_ / "launcher-window.ini");
        ProgramResult r = launcher(std::string(c.env) + " ZORV_SCRIPT='shot:out/s.png'");
        EXPECT_EQ(r.exit_code, 0) << c.env << r.err;
        EXPECT_TRUE(r.has_err_line(c.shot)) << c.env << "\n" << r.err;
    }
}

TEST_F(LauncherWindow, WithoutADisplayTheGameStarts) {
    ProgramResult r = test_support::run_program("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                                                 "SDL_VIDEODRIVER", program_.string(), "--launcher"},
                                                {{"ZORV_SCRIPT", "quit"}}, dir_);
    EXPECT_FALSE(r.has_err_line("[dbg] script:")) << r.err;
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime]")) << "the game starts: " << r.err;
}

TEST_F(LauncherWindow, SettingsPageShotsInBothLayouts) {
    ProgramResult r = launcher("ZORV_SCRIPT='view:settings;wait:3;shot:out/set.png;size:700x880;wait:3;"
                               "shot:out/set700.png;caphk:0;key:escape;view:controller;wait:1'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] script: 10 commands")) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/set.png (1100x880)")) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> out/set700.png (700x880)")) << r.err;
    EXPECT_FALSE(r.has_err_line("[dbg] unknown command:")) << r.err;
}
