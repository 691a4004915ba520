// The translated products of the public homebrew games (built on request,
// see HARROWFEN_GAME_PRODUCTS) run as the program: with the misses bridged,
// the translated code and the forced interpreter show the same frame and
// leave the same state at frames 600 and 3,000.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/snapshot_file.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

// Runs each listed game in pairs of separate program runs, one with the interpreter forced and one
// without, and compares what they leave behind. The list comes from an included file, and
// GoogleTest makes one test of each entry. For each frame count the test calls run() twice; run()
// starts a copy of the game's program, has it dump a snapshot and a picture, and reduces both to
// digests. The exit codes must be checked before the digests mean anything.
struct GameProduct {
    const char* stem;
    const char* program;
    const char* rom;
};

const std::vector<GameProduct> kGames = {
#include "game_products.inc"
};

void PrintTo(const GameProduct& g, std::ostream* out) { *out << g.stem; }

// The state a run leaves, every section of its snapshot but the time of
// day, as one digest; and the last frame's picture.
struct Outcome {
    std::string state;
    std::string frame;
};

// An unreadable file gives the empty string, which the test relies on to notice a picture that was
// not written.
std::string file_digest(const fs::path& path) {
    auto bytes = test_support::read_file_bytes(path);
    return bytes ? tolvane::sha1_hex(tolvane::sha1_digest(bytes->data(), bytes->size())) : "";
}

std::string state_digest(const fs::path& path) {
    auto file = test_support::read_file_bytes(path);
    if (!file) return "";
    std::string joined;
    for (const char* tag : {"CPU0", "TIME", "BUS0", "IO_0", "PPU0", "AUD0", "SAV0"}) {
        std::vector<uint8_t> section;
        if (!test_support::snapshot_file_section(*file, tag, section)) return std::string("no ") + tag;
        // The tag goes in front of its section's hash, so a failed comparison shows which section
        // differs. Seven sections give 7 x (4 + 40) = 308 characters.
        joined += std::string(tag) + tolvane::sha1_hex(tolvane::sha1_digest(section.data(), section.size()));
    }
    return joined;
}

ProgramResult run(const GameProduct& g, const fs::path& dir, bool interpreter, int frames, Outcome& outcome) {
    fs::create_directories(dir);
    const fs::path program = test_support::private_program_copy(g.program, dir);
    // Misses bridged, no heals; the cartridge clock held still.
    std::vector<std::pair<std::string, std::string>> env = {
        {"TOLVANE_IDLE_ELISION", "0"}, {"TOLVANE_SELFHEAL_RECOMPILE", "0"}, {"SARVIK_RTC_EPOCH", "1700000000"}};
    // Apart from the folder, this variable is the sole difference between the two runs of a pair.
    if (interpreter) env.push_back({"TOLVANE_FORCE_INTERP", "1"});
    // Both frame counts share a folder, so the count in the name keeps a 600-frame dump from being
    // read as the 3,000-frame one.
    const fs::path state = dir / ("frame" + std::to_string(frames) + ".state");
    const fs::path png = dir / ("frame" + std::to_string(frames) + ".png");
    const ProgramResult r = test_support::run_program(
        program.string(),
        {"--no-window", "--uncapped", "--frames", std::to_string(frames), "--bios",
         test_support::guest_bios_path()->string(), "--bios-hle", "--rom", g.rom, "--rom-sha1",
         test_support::file_sha1(g.rom), "--save", (dir / "game.sav").string(), "--dump-state", state.string(),
         "--dump-png", png.string()},
        env, dir);
    // Filled in whatever the exit code was, so the caller looks at the exit code first.
    outcome = {state_digest(state), file_digest(png)};
    return r;
}

class GameProductRun : public testing::TestWithParam<GameProduct> {};

TEST_P(GameProductRun, TranslatedCodeShowsAndLeavesWhatTheInterpreterDoes) {
    const GameProduct& g = GetParam();
    // This has to come before run(), which dereferences the BIOS path without a test of its own.
    if (!test_support::guest_bios_path() || !fs::exists(g.rom)) GTEST_SKIP() << g.rom << " or the guest BIOS is absent";
    const fs::path dir =
        test_support::fresh_test_folder(fs::path(HARROWFEN_TEST_BINARY_DIR), std::string("game_") + g.stem);
    for (int frames : {600, 3000}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        Outcome interpreted, translated;
        const ProgramResult a = run(g, dir / "interp", true, frames, interpreted);
        ASSERT_EQ(a.exit_code, 0) << a.err;
        const ProgramResult b = run(g, dir / "translated", false, frames, translated);
        ASSERT_EQ(b.exit_code, 0) << b.err;
        EXPECT_FALSE(b.has_err_line("[tolvane:runtime] no translated code")) << b.err;
        // Two missing pictures would both digest to "" and compare equal, so the reference must
        // exist.
        ASSERT_FALSE(interpreted.frame.empty());
        EXPECT_EQ(translated.frame, interpreted.frame) << "the frame";
        EXPECT_EQ(translated.state, interpreted.state) << "the state";
    }
}

INSTANTIATE_TEST_SUITE_P(Games, GameProductRun, testing::ValuesIn(kGames),
                         [](const testing::TestParamInfo<GameProduct>& info) {
                             std::string name = info.param.stem;
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name: "my-game" becomes "my_game".
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
// An empty game list makes no tests, which GoogleTest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GameProductRun);

}  // namespace
