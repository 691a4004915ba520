// The every-frame comparison (tools/translate/compare_frames.py) as a user
// runs it on a product: agreement on every frame, the first frame that
// differs when the translated code does not match the image, and a refusal
// of bad arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

ProgramResult compare(const std::string& program, const fs::path& rom, const std::string& frames) {
    const fs::path dir = test_support::fresh_test_folder("compare_frames_" + rom.stem().string());
    return test_support::run_program("/usr/bin/python3",
                                     {HARROWFEN_COMPARE_FRAMES, program, "--rom", rom.string(), "--bios",
                                      test_support::guest_bios_path()->string(), "--frames", frames, "--folder",
                                      (dir / "runs").string()});
}

class CompareFrames : public testing::Test {
protected:
    void SetUp() override {
        if (!test_support::guest_bios_path() || !test_support::guest_image_path("demo_bars") ||
            !test_support::guest_image_path("vblank_wait"))
            GTEST_SKIP() << "the guest images are not built";
    }
};

TEST_F(CompareFrames, ProductAndInterpreterAgreeOnEveryFrame) {
    const ProgramResult r = compare(HARROWFEN_DEMO_BARS_PROGRAM, *test_support::guest_image_path("demo_bars"), "90");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out_line("pictures equal: "), "pictures equal: 90");
    EXPECT_EQ(r.out_line("states equal: "), "states equal: 90");
    EXPECT_EQ(r.out_line("first difference: "), "first difference: none");
    EXPECT_EQ(r.out_line("misses: "), "misses: 0 distinct, 0 bridged entries, 0 failed heals");
    EXPECT_EQ(r.out_line("translated: ").rfind("translated: 100.00 % of ", 0), 0u) << r.out;
}

// The product of one image run on another: its pieces are not the image's
// code, so the machine's state parts company with the interpreter's at once.
TEST_F(CompareFrames, NamesTheFirstFrameThatDiffers) {
    const ProgramResult r = compare(HARROWFEN_DEMO_BARS_PROGRAM, *test_support::guest_image_path("vblank_wait"), "30");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out_line("first difference: ").rfind("first difference: frame 1 (", 0), 0u) << r.out;
    EXPECT_NE(r.out_line("first difference: ").find("cycles"), std::string::npos) << r.out;
    EXPECT_EQ(r.out_line("states equal: "), "states equal: 0");
}

TEST_F(CompareFrames, RefusesBadArguments) {
    const fs::path rom = *test_support::guest_image_path("demo_bars");
    const ProgramResult none = compare(HARROWFEN_DEMO_BARS_PROGRAM, rom, "0");
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.err.find("--frames must be at least 1"), std::string::npos) << none.err;
    const ProgramResult missing = compare("/nonexistent/program", rom, "5");
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err.rfind("compare_frames: ", 0), 0u) << missing.err;
}

}  // namespace
