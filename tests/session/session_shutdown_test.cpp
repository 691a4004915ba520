// What a session leaves at its end when it ran at a high internal
// resolution: the final picture at the frame's own size and the two
// presentation lines, and the refusal of a game that has not opted in.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include "support/png_picture.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

// Each test runs the built program as a child process, from a private copy in a fresh folder, so
// its pictures and other files stay apart from other tests. SetUp fills the paths and the ROM
// hash, and run() depends on all of them.
class HighResolutionSession : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("session_shutdown");
        program_ = test_support::private_program_copy(VIEW_DESCRIPTOR_PROGRAM, dir_);
        rom_ = test_support::guest_image_path("affine_spin");
        // The skip returns from SetUp, so the optional is dereferenced below, and the BIOS path in
        // run(), only when both images exist; a skipped SetUp also keeps the test body from
        // running.
        if (!rom_ || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
        auto bytes = test_support::read_file_bytes(*rom_);
        sha1_ = tolvane::sha1_hex(tolvane::sha1_digest(bytes->data(), bytes->size()));
    }
    // Puts the case's arguments after the common ones. The run is limited to 20 frames, so the
    // child ends by itself.
    ProgramResult run(std::vector<std::string> extra, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::vector<std::string> args = {"--no-window", "--frames", "20", "--bios",
                                         test_support::guest_bios_path()->string(), "--bios-hle", "--rom",
                                         rom_->string(), "--rom-sha1", sha1_};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::run_program(program_.string(), args, env);
    }
    fs::path dir_, program_;
    std::optional<fs::path> rom_;
    std::string sha1_;
};

using test_support::read_png;

TEST_F(HighResolutionSession, FinalPictureAtTheFrameSizeAndPresentationLines) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int width, height;
        std::string presentation; // prefix of the first presentation line
        std::string jobs;
    };
    // Sizes are the view times the scale: 240x160 at 4 gives 960x640, and a view widened to 320 at
    // 2 gives 640x320. The native row leaves the prefixes empty, which the loop reads as "no
    // presentation lines".
    const Case cases[] = {
        {"scale 4", {"--internal-resolution", "4"}, 960, 640,
         "presentation scale=4 effective=960x640 complete_frames=", "presentation_jobs deferred=0 captured_lines=0 "},
        {"scale 2 with margins", {"--internal-resolution", "2", "--view-width", "320"}, 640, 320,
         "presentation scale=2 effective=640x320 complete_frames=", "presentation_jobs deferred=0 "},
        {"native", {}, 240, 160, "", ""},
    };
    for (const Case& c : cases) {
        const fs::path png = dir_ / (std::string(c.name) + ".png");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dump-png", png.string()});
        const ProgramResult r = run(args);
        // Fatal, because a failed run may leave no picture to read.
        ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        const test_support::PngPicture image = read_png(png);
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        if (c.presentation.empty()) {
            EXPECT_FALSE(r.has_out_line("presentation scale=")) << c.name;
            EXPECT_FALSE(r.has_out_line("presentation_jobs")) << c.name;
            continue;
        }
        EXPECT_TRUE(r.has_out_line(c.presentation)) << c.name << "\n" << r.out;
        EXPECT_TRUE(r.has_out_line(c.jobs)) << c.name << "\n" << r.out;
        // Every line of the rotating layer was captured.
        const std::string line = r.out_line("presentation scale=");
        // The blanks on both sides tie the match to the whole field with the value 0, so a count
        // such as 160 does not match.
        EXPECT_EQ(line.find(" affine_lines=0 "), std::string::npos) << line;
        EXPECT_EQ(line.find(" samples=0 "), std::string::npos) << line;
    }
}

TEST_F(HighResolutionSession, AGameWithoutAPredicateRefusesHigherResolution) {
    // The environment variable goes to the child alone and selects its native-only behaviour; the
    // refusal must reach the exit code as well as the error output.
    const ProgramResult r = run({"--internal-resolution", "2"}, {{"VIEW_PROGRAM_NATIVE_ONLY", "1"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.has_err_line("This game has not enabled higher internal resolution.")) << r.err;
}

} // namespace
