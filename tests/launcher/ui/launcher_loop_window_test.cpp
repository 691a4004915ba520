// The window loop of the launcher under Xvfb: what it does around the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using test_support::ProgramResult;

namespace {

class LauncherLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test_support::kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
        dir_ = test_support::fresh_test_folder("launcher_loop");
        // A copy beside its own files: the loop reads moderation.ini beside the program.
        program_ = test_support::private_program_copy(LAUNCHER_LOOP_PROGRAM, dir_);
    }
    ProgramResult run(const std::string& mode, const std::vector<std::pair<std::string, std::string>>& env) {
        return test_support::run_under_xvfb({program_.string(), mode}, env, dir_);
    }
    fs::path dir_, program_;
};

} // namespace

// With the window at twice its logical size, a click in window pixels lands
// on the control drawn there: the mouse is fed to the pages in logical units.
TEST_F(LauncherLoop, ScaledWindowClicksLandWhereTheControlIsDrawn) {
    // "Settings" is drawn at 560,46 logical units, 1120,93 window pixels.
    ProgramResult r = run("small", {{"ZORV_FORCE_SCALE", "2"}, {"ZORV_SCRIPT", "wait:3;click:1120,93;wait:3;shot:s.png"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[dbg] shot -> s.png (1280x800)")) << r.err;
    EXPECT_TRUE(r.has_out_line("action=2 view=1 ")) << r.out << r.err;
}

TEST_F(LauncherLoop, ModerationListBesideTheProgramIsLoaded) {
    std::ofstream(dir_ / "moderation.ini") << "[ignored]\nacc-1 = Bo\n\n[blocked]\nacc-2 = Cy\nacc-3 = Di\n";
    ProgramResult r = run("plain", {{"ZORV_SMOKE_FRAMES", "2"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(" moderation=3\n"), std::string::npos) << r.out;
}

// Closing the window over a suspended game resumes it, even when the mods
// cannot be applied; their reason stays in the mod status.
TEST_F(LauncherLoop, ClosingOverASuspendedGameResumesIt) {
    ProgramResult r = run("resume", {{"ZORV_SMOKE_FRAMES", "3"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_out_line("action=1 view=0 mods=disk full ")) << r.out;
}

// Over a suspended game, Backspace moves the focus to QUIT GAME and Space
// presses it: the launcher ends before the script's shot. Space alone
// presses nothing. The scripted keys go down and up among one frame's
// events; the loop still lets the pages see them pressed.
TEST_F(LauncherLoop, BackspaceThenSpacePressesQuitGame) {
    for (const bool backspace : {true, false}) {
        const std::string keys = backspace ? "key:Backspace;wait:2;key:Space" : "key:Space";
        ProgramResult r = run("resume", {{"ZORV_SCRIPT", "wait:3;" + keys + ";wait:3;shot:q.png"}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.has_err_line("[dbg] shot -> q.png (1100x880)"), !backspace) << backspace << r.err;
        EXPECT_TRUE(r.has_out_line("action=2 view=0 ")) << r.out;
    }
}
