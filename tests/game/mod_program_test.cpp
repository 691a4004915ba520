// The program with a mod catalog beside its executable: a package installed
// through the launcher's service table is checked against the ROM at start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/sha1.hpp"
#include "mods/mod_service_table.hpp"
#include "mods/mod_state_file.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

// Runs a private copy of the program for one headless frame and judges it by exit code, standard
// error and, for the view width, the PNG it dumps. Packages are built and installed in the test
// process, while the program runs as a separate process, so the mods folder beside the executable
// is what carries an installation from one to the other. A test therefore installs before the run
// that should see the package, and the package stays in place for later runs in that test.
constexpr const char* kGame = "quelmarch-us";

// The width field of a PNG file's header, or 0.
uint32_t png_width(const fs::path& path) {
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
    // so the big-endian width sits at offset 16. For example, 00 00 01 E0 gives 256 + 224 = 480. A
    // missing or short file gives 0, which matches none of the expected widths.
    auto bytes = test_support::read_file_bytes(path);
    if (!bytes || bytes->size() < 24) return 0;
    const uint8_t* w = bytes->data() + 16;
    return uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
}

using test_support::file_sha1;

// A package with one feature on by default, optionally claiming a plugin.
std::string manifest(const std::string& id, const std::string& sha1, const std::string& plugin) {
    // The feature is enabled by default, so installing the package is enough to make it count at
    // the next launch. The plugin table must name the same feature id, "feat", to tie the claim to
    // it.
    std::string text = "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"Package " + id +
                       "\"\n\n[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha1 = \"" + sha1 +
                       "\"\n\n[[feature]]\nid = \"feat\"\nname = \"Feature\"\ndefault_enabled = true\n";
    if (!plugin.empty()) text += "\n[[plugin]]\nfeature = \"feat\"\nid = \"" + plugin + "\"\n";
    return text;
}

// A launch the enabled mods cannot run with, refused with the mod and the reason.
void expect_refused(const ProgramResult& r, const std::string& why) {
    EXPECT_EQ(r.exit_code, 1);
    // The opening sentence is the same whatever the cause; why adds the package, the feature and
    // the specific reason.
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime] cannot launch with selected mods: Resolve the highlighted mod "
                               "conflicts before Play. " + why))
        << r.err;
}

class ModProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("mod_program");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        // The folder is only named here, not created, so a test can check that a run without mods
        // leaves it absent.
        mods_ = dir_ / "mods";
    }
    // Installs the package through the service table, as the launcher does.
    void install(const std::string& id, const std::string& sha1, const std::string& plugin = {}) {
        const fs::path staging = dir_ / ("src-" + id);
        fs::create_directories(staging);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the manifest before zip reads it.
        std::ofstream(staging / "manifest.toml", std::ios::binary) << manifest(id, sha1, plugin);
        const fs::path archive = dir_ / (id + ".gbamod");
        // Changing into the staging folder first puts manifest.toml at the root of the archive
        // instead of under a path. The && makes a failed cd show up as a non-zero status too.
        const std::string zip = "cd '" + staging.string() + "' && zip -q -X '" + archive.string() + "' manifest.toml";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        // The install call below takes only the archive path, so the folder, game and ROM digest
        // it works against are set here beforehand.
        ASSERT_TRUE(tolvane::mods_load_state(mods_, kGame, sha1, nullptr));
        const tolvane::ModServiceTable* table = tolvane::mods_service_table();
        ASSERT_EQ(table->install_archive(nullptr, archive.string().c_str()), 1) << table->last_error(nullptr);
    }
    ProgramResult run(const fs::path& rom, const std::string& sha1, const std::vector<std::string>& extra = {}) {
        auto bios = test_support::guest_bios_path();
        // Extra options go after these. The "missing" fallback merely keeps the list well formed,
        // as the tests skip when there is no guest BIOS.
        std::vector<std::string> args = {"--no-window", "--frames", "1", "--bios", bios ? bios->string() : "missing",
                                         "--bios-hle", "--rom", rom.string(), "--rom-sha1", sha1};
        args.insert(args.end(), extra.begin(), extra.end());
        return test_support::run_program(program_.string(), args);
    }
    fs::path dir_, program_, mods_;
};

TEST_F(ModProgram, WithoutAModsFolderNoneIsMade) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    ProgramResult r = run(*rom, file_sha1(*rom));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(mods_));
}

TEST_F(ModProgram, TheTargetedRomRunsAndAnotherIsRefused) {
    auto rom = test_support::guest_image_path("hello_loop");
    auto other = test_support::guest_image_path("demo_bars");
    if (!rom || !other || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const std::string sha1 = file_sha1(*rom);
    install("pkg", sha1);

    ProgramResult r = run(*rom, sha1);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // A package that fits the ROM loads without a word about mods on standard error.
    EXPECT_EQ(r.err.find("mods"), std::string::npos) << r.err;
    std::ifstream state(mods_ / "state.toml");
    const std::string text((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("pkg"), std::string::npos) << text;

    // Another ROM is another catalog, which the enabled feature does not target.
    expect_refused(run(*other, file_sha1(*other)),
                   "Package pkg / Feature: This feature does not support the selected stock ROM.");
}

TEST_F(ModProgram, AnEnabledFeatureTheProgramCannotServeRefusesTheLaunch) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const std::string sha1 = file_sha1(*rom);
    // The digest matches the ROM that is run, so the refusal can come only from the plugin id,
    // which the program does not provide.
    install("pkg", sha1, "test.absent-plugin");

    expect_refused(run(*rom, sha1),
                   "Package pkg / Feature: The executable does not provide this trusted plugin (test.absent-plugin).");
}

TEST_F(ModProgram, AnUnreadableCatalogRunsWithoutMods) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    // A folder under the state file's name exists but cannot be read as a file. Unlike a mod
    // conflict, this does not stop the launch: the run reports it and exits with 0.
    fs::create_directories(mods_ / "state.toml");
    ProgramResult r = run(*rom, file_sha1(*rom));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime] mods unavailable: cannot read mod state")) << r.err;
}

// The view is the mods' choice: a wider --view-width takes effect only
// while a feature claims the game's adaptive-view plugin.
TEST_F(ModProgram, TheAdaptiveViewPluginLetsTheWiderViewThrough) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const std::string sha1 = file_sha1(*rom);
    const fs::path png = dir_ / "frame.png";
    const std::vector<std::string> wide = {"--view-width", "480", "--dump-png", png.string()};

    // This run must precede the install, since the package would stay enabled for it. Without the
    // plugin the requested 480 is held to the console's own 240 pixels.
    ProgramResult plain = run(*rom, sha1, wide);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(png_width(png), 240u);
    EXPECT_FALSE(plain.has_err_line("[quelmarch:view] authentic room-map margin source enabled")) << plain.err;

    install("pkg", sha1, "quelmarch.adaptive-view");
    ProgramResult adaptive = run(*rom, sha1, wide);
    ASSERT_EQ(adaptive.exit_code, 0) << adaptive.err;
    // Both runs write the same PNG path; a picture left over from the first run would still read
    // 240 and fail here.
    EXPECT_EQ(png_width(png), 480u);
    EXPECT_TRUE(adaptive.has_err_line("[tolvane:runtime] extended view ON: requested=480x160 effective=480x160"))
        << adaptive.err;
    // The wider view comes with the game's own margin content.
    EXPECT_TRUE(adaptive.has_err_line("[quelmarch:view] authentic room-map margin source enabled")) << adaptive.err;
}

} // namespace
