// The "Preparing game" window of the mod commit job, and the window loop
// that runs the job, under Xvfb.
#include "launcher/ui/launch_commit_window.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using namespace tolvane;
using test_support::ProgramResult;

namespace {

int32_t apply_with_progress(void*, const char*, int (*)(void*, float, const char*), void*) { return 1; }

} // namespace

TEST(LaunchCommitWindow, NoteAndCancelFollowTheJob) {
    LauncherModCommitJob job;
    EXPECT_FALSE(launch_commit_cancellable(job)) << "a plain apply cannot stop early";
    EXPECT_STREQ(launch_commit_note(job), "Checking and preparing your selected content. Please wait.");
    job.apply_with_progress = apply_with_progress;
    EXPECT_TRUE(launch_commit_cancellable(job));
    job.closing = true;
    EXPECT_STREQ(launch_commit_note(job), "Closing when preparation finishes.");
}

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test_support::kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
        dir_ = test_support::fresh_test_folder("commit_loop");
    }
    ProgramResult run(const char* mode, const std::string& script) {
        return test_support::run_under_xvfb({LAUNCHER_LOOP_PROGRAM, mode},
                                            {{"SDL_VIDEODRIVER", "x11"}, {"ZORV_SCRIPT", script}}, dir_);
    }
    fs::path dir_;
};

TEST_F(LauncherWindow, PreparingGameShowsProgressAndAScriptedCloseCancelsTheJob) {
    std::string png = (dir_ / "preparing.png").string();
    // Frame 1 arms the job ahead of PLAY; the shot is taken while its worker runs.
    ProgramResult r = run("wait", "wait:6;shot:" + png + ";quit");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> " + png)) << r.err;
    // The cancelled job ends the loop as a closed window: quit, no failure shown.
    EXPECT_TRUE(r.has_out_line("action=2 view=0 mods= gamepad_used=0")) << r.out;
    std::ifstream in(png, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(LauncherWindow, AFailedPreparationShowsTheReasonOnTheModsPage) {
    ProgramResult r = run("fail", "wait:8");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_out_line("action=2 view=4 mods=disk full")) << r.out;
}

TEST_F(LauncherWindow, AControllerButtonSwitchesOnGamepadNavigation) {
    ProgramResult plain = run("plain", "wait:2");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(plain.has_out_line("action=2 view=0 mods= gamepad_used=0")) << plain.out;
    ProgramResult pressed = run("plain", "padbutton:1;wait:2");
    ASSERT_EQ(pressed.exit_code, 0) << pressed.err;
    EXPECT_TRUE(pressed.has_out_line("action=2 view=0 mods= gamepad_used=1")) << pressed.out;
}

// A virtual controller that the script's pad commands hold down for a frame
// (see the "nav" mode): the d-pad moves ImGui's navigation focus from the
// dashboard up to the "Settings" button, and A presses it.
TEST_F(LauncherWindow, ControllerDpadMovesTheFocusAndAPressesTheFocusedButton) {
    const std::string down = "padbutton:12;padaxis:1,0;wait:2;", up = "padbutton:11;padaxis:1,0;wait:2;",
                      a = "padbutton:0;padaxis:1,0;wait:3";
    const std::string png = (dir_ / "focus.png").string();
    struct Case {
        std::string script;
        const char* result;
    } cases[] = {
        {"wait:3;" + down + up + "shot:" + png + ";" + a, "action=2 view=1 mods= gamepad_used=1"},
        // Without the move up, A enters the dashboard instead.
        {"wait:3;" + down + a, "action=2 view=0 mods= gamepad_used=1"},
    };
    for (const Case& c : cases) {
        ProgramResult r = run("nav", c.script);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(r.has_out_line(c.result)) << c.script << "\n" << r.out;
    }
    std::ifstream in(png, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}
