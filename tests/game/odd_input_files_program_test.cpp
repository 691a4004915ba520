// Where start-up expects a ROM, a BIOS, a state, a battery save or a game
// TOML, it may be handed a FIFO, a device or a gigabyte of data instead. The
// run turns each down straight away and prints why, without waiting on a
// writer or reading the whole file; --dump-state onto a folder leaves the
// folder alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

// Long enough for a loaded machine; a run that blocks or reads 1 GiB whole
// is killed here and fails.
constexpr int kTimeLimitSeconds = 30;

class OddInputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("odd_input_files");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        auto bios = test_support::guest_bios_path();
        if (!bios) GTEST_SKIP() << "guest images not built";
        bios_ = *bios;
        rom_ = test_support::copy_guest_image("save_sram", dir_);
        fifo_ = dir_ / "fifo";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        huge_ = dir_ / "huge.bin";  // 1 GiB without blocks
        { std::ofstream(huge_, std::ios::binary); }
        fs::resize_file(huge_, uint64_t(1) << 30);
    }
    std::vector<std::string> image_run(const fs::path& bios, const fs::path& rom) const {
        return {"--no-window", "--frames", "2", "--bios", bios.string(), "--bios-hle", "--rom", rom.string(),
                "--rom-sha1", test_support::file_sha1(rom_), "--save-path", (dir_ / "game.sav").string()};
    }
    std::vector<std::string> run_with(std::vector<std::string> extra) const {
        std::vector<std::string> args = image_run(bios_, rom_);
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // A run with the game TOML game.toml, without the option it would override.
    std::vector<std::string> toml_run(const std::string& left_out) const {
        std::vector<std::string> args;
        const std::vector<std::string> all = run_with({"--config", (dir_ / "game.toml").string()});
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == left_out) ++i;  // and its value
            else args.push_back(all[i]);
        }
        return args;
    }
    ProgramResult run(const std::vector<std::string>& args) const {
        return test_support::run_program(program_.string(), args, {}, dir_, kTimeLimitSeconds);
    }
    fs::path dir_, program_, bios_, rom_, fifo_, huge_;
};

TEST_F(OddInputFiles, EachReaderRefusesAtOnceWithItsReason) {
    const fs::path sav = dir_ / "game.sav";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err_text;  // what the refusal prints on standard error
        const char* toml = "";  // game.toml's text
    } cases[] = {
        {"FIFO as ROM", image_run(bios_, fifo_),
         ": given path " + fifo_.string() + " refused: open failed: " + fifo_.string() + "\n"},
        {"1 GiB ROM", image_run(bios_, huge_),
         ": given path " + huge_.string() + " refused: " /* the game's name */},
        {"1 GiB ROM, its size", image_run(bios_, huge_), " too large: got 1073741824 bytes, at most 67108864 bytes.\n"},
        {"FIFO as BIOS", image_run(fifo_, rom_),
         "GBA BIOS: given path " + fifo_.string() + " refused: open failed: " + fifo_.string() + "\n"},
        {"FIFO as state", run_with({"--load-state", fifo_.string()}),
         "[tolvane:runtime] --load-state \"" + fifo_.string() + "\" failed: snapshot: not a regular file: " +
             fifo_.string() + "\n"},
        {"1 GiB state", run_with({"--load-state", huge_.string()}),
         "[tolvane:runtime] --load-state \"" + huge_.string() + "\" failed: snapshot: file too large: " +
             huge_.string() + "\n"},
        {"FIFO as game TOML", run_with({fifo_.string()}),
         "[tolvane:runtime] config is not a regular file: " + fifo_.string() + "\n"},
        {"/dev/zero as game TOML", run_with({"--config", "/dev/zero"}),
         "[tolvane:runtime] config is not a regular file: /dev/zero\n"},
        {"1 GiB game TOML", run_with({"--config", huge_.string()}),
         "[tolvane:runtime] config file too large: " + huge_.string() + "\n"},
        {"1 GiB battery save", run_with({"--save-path", huge_.string()}),
         "[tolvane:runtime] save file too large: " + huge_.string() +  " (1073741824 bytes)\n"},
        {"FIFO as battery save", run_with({"--save-path", fifo_.string()}),
         "[tolvane:runtime] could not open " + fifo_.string() + "\n"},
        // A game TOML naming a device as its images (never as its battery
        // save: a fault there would replace the device with a save file).
        {"game TOML naming /dev/zero as its ROM", toml_run("--rom"),
         ": given path /dev/zero refused: open failed: /dev/zero\n", "[rom]\npath = \"/dev/zero\"\n"},
        {"game TOML naming /dev/zero as its BIOS", toml_run("--bios"),
         "GBA BIOS: given path /dev/zero refused: open failed: /dev/zero\n", "[bios]\npath = \"/dev/zero\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No image remembered from an earlier run to fall back on.
        for (const char* remembered : {"bios.cfg", "rom.cfg"}) fs::remove(dir_ / remembered);
        std::ofstream(dir_ / "game.toml", std::ios::trunc) << c.toml;
        const ProgramResult r = run(c.args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(c.err_text), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(sav)) << "the game never ran";
    }
}

TEST_F(OddInputFiles, AFinalSnapshotNeverReplacesAFolder) {
    const fs::path state = dir_ / "final.state";
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty folder" : "folder with a file");
        fs::remove_all(state);
        fs::create_directory(state);
        if (!empty) std::ofstream(state / "keep") << "kept";
        const ProgramResult r = run(run_with({"--dump-state", state.string()}));
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(r.has_err_line("Final diagnostic snapshot failed: snapshot: cannot replace " + state.string() +
                                   ": it is a folder; new data kept in " + state.string() + ".tmp"))
            << r.err;
        EXPECT_TRUE(fs::is_directory(state));
        EXPECT_EQ(fs::exists(state / "keep"), !empty);
        EXPECT_FALSE(fs::exists(state.string() + ".bak"));
    }
    // A file of that name is replaced as before.
    fs::remove_all(state);
    std::ofstream(state) << "old";
    const ProgramResult r = run(run_with({"--dump-state", state.string()}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(fs::file_size(state), 3u);
}

}  // namespace
