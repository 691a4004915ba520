// The view width and margins chosen at start-up, as a user of a game whose
// view follows the command line sees them: the messages, the frame size and
// what the game's view callback and view globals are told.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

// The zero defaults double as the result for an unreadable image.
struct Size {
    int width = 0, height = 0;
};

// Only the image's header is read, not its pixels. A missing or broken file gives 0x0, which fails
// the caller's size checks without ending the loop over the cases.
Size png_size(const fs::path& path) {
    Size size;
    int channels = 0;
    if (!stbi_info(path.string().c_str(), &size.width, &size.height, &channels)) return {};
    return size;
}

// Holds what the runs of one test share: a private copy of the program, the guest image and its
// digest. Each run hands its messages back in the result and its last picture in a PNG.
class ViewState : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("view_state");
        program_ = test_support::private_program_copy(VIEW_DESCRIPTOR_PROGRAM, dir_);
        rom_ = test_support::guest_image_path("demo_bars");
        // The skip also protects the dereferences of rom_ here and of the BIOS path in run(),
        // since a skipped SetUp keeps the test body from running.
        if (!rom_ || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
        auto bytes = test_support::read_file_bytes(*rom_);
        sha1_ = tolvane::sha1_hex(tolvane::sha1_digest(bytes->data(), bytes->size()));
    }
    // The extra switches go after the common ones. The PNG path is chosen by the caller, so that
    // each run's picture can be measured separately.
    ProgramResult run(std::vector<std::string> extra, const fs::path& png,
                      const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::vector<std::string> args = {"--no-window", "--frames", "3", "--bios",
                                         test_support::guest_bios_path()->string(), "--bios-hle", "--rom",
                                         rom_->string(), "--rom-sha1", sha1_, "--dump-png", png.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::run_program(program_.string(), args, env);
    }
    fs::path dir_, program_;
    std::optional<fs::path> rom_;
    std::string sha1_;
};

// The margins share out the columns beyond the faithful 240, with an odd one going to the right:
// 480 leaves 240, so 120/120, and 241 leaves 1, so 0/1. A request of 1281 is first cut to 480 and
// then gets the margins of 480.
TEST_F(ViewState, RequestedWidthIsClampedAndReported) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* max_width;  // null: the descriptor's 480
        int frame_width;
        std::vector<std::string> lines;   // expected standard-error lines, in order
        std::vector<std::string> absent;  // prefixes that must not appear
    };
    // Kept apart from the sizes because it serves both as the start of expected lines and as a
    // prefix that must be absent.
    const std::string on = "[tolvane:runtime] extended view ON: ";
    const std::string faithful = "; set --view-width 240 for the faithful view";
    const Case cases[] = {
        {"faithful by default", {}, nullptr, 240, {}, {"[tolvane:runtime] extended view", "[tolvane:runtime] requested view"}},
        {"480", {"--view-width", "480"}, nullptr, 480,
         {on + "requested=480x160 effective=480x160 margins=120/120" + faithful}, {"[tolvane:runtime] requested view"}},
        {"241", {"--view-width", "241"}, nullptr, 241, {on + "requested=241x160 effective=241x160 margins=0/1" + faithful}, {}},
        {"1281 above the maximum", {"--view-width", "1281"}, nullptr, 480,
         {"[tolvane:runtime] requested view 1281x160 exceeds this game's validated maximum; clamping to 480x160",
          on + "requested=1281x160 effective=480x160 margins=120/120" + faithful},
         {}},
        {"a game without the extended view", {"--view-width", "480"}, "240", 240,
         {"[tolvane:runtime] extended view requested at 480x160, but this game has not opted in; rendering "
          "faithful 240x160"},
         {on, "[tolvane:runtime] requested view"}},
        {"quiet", {"--view-width", "1281", "--quiet"}, nullptr, 480, {}, {"[tolvane:runtime] extended view", "[tolvane:runtime] requested view"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index in the array makes the file name unique; this works because c is a
        // reference into cases, not a copy.
        const fs::path png = fs::path(HARROWFEN_TEST_OUTPUT_DIR) / (std::string("view_state_") +
                                                                    std::to_string(&c - cases) + ".png");
        // This output folder is not emptied by SetUp, so a picture from an earlier run could
        // otherwise pass for this one's when the program writes none.
        fs::remove(png);
        std::vector<std::pair<std::string, std::string>> env;
        // The variable is set only for a case that overrides the maximum.
        if (c.max_width) env.push_back({"VIEW_PROGRAM_MAX_WIDTH", c.max_width});
        ProgramResult r = run(c.args, png, env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Each search starts where the previous match ended, which is what enforces the order of
        // the lines.
        size_t from = 0;
        for (const std::string& line : c.lines) {
            size_t at = r.err.find(line + "\n", from);
            EXPECT_NE(at, std::string::npos) << line << "\n--- stderr:\n" << r.err;
            // A missing line leaves the position alone, so the lines after it are still looked for
            // and reported on their own.
            if (at != std::string::npos) from = at + line.size();
        }
        for (const std::string& prefix : c.absent) EXPECT_FALSE(r.has_err_line(prefix)) << prefix << "\n" << r.err;
        const Size size = png_size(png);
        EXPECT_EQ(size.width, c.frame_width);
        EXPECT_EQ(size.height, 160);
    }
}

// Three frames give four calls: frame 0 at the start, then 1 to 3. The width of 481 is odd and
// under the raised maximum of 600, so it is not clamped, and its 241 extra columns split into 120
// on the left and 121 on the right.
TEST_F(ViewState, ViewCallbackSeesTheViewAtStartAndEveryFrame) {
    const fs::path png = dir_ / "callback.png";
    ProgramResult r = run({"--view-width", "481"}, png, {{"VIEW_PROGRAM_MAX_WIDTH", "600"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> calls;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("view_callback ", 0) == 0) calls.push_back(line);
    const std::string view = " geometry=481x160 margins=120/121/0/0 io_size=1024 generation=0 globals=481,120,121,121,1";
    const std::vector<std::string> expected = {"view_callback frame=0" + view, "view_callback frame=1" + view,
                                               "view_callback frame=2" + view, "view_callback frame=3" + view};
    // Comparing whole vectors also checks the number and order of the calls, so an extra or
    // repeated callback fails as well.
    EXPECT_EQ(calls, expected) << r.err;
}

} // namespace
