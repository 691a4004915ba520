/*
 * Runs the launcher front end on an argument list and checks its return code, the rewritten
 * arguments and the files it leaves in the program's folder. Where a launcher should open, a
 * ScriptedWindow is created before the call, and its callback plays the user: it reads or edits
 * the model and returns an action. Every test that runs the front end holds an EnvGuard, because
 * the environment is shared by the whole process. Other tests call the path, BIOS and display
 * argument helpers directly.
 */
#include "launcher/core/front_end.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher_fixture.hpp"
#include "support/output_capture.hpp"

namespace {

using launcher_test::ScriptedWindow;
using launcher_test::WorkingFolder;
using Args = std::vector<std::string>;

// Clears the variable at both ends: a value inherited from the shell cannot change a test, and one
// set inside a test cannot reach the next. The inherited value is not put back.
struct EnvGuard {
    EnvGuard() { unsetenv("TOLVANE_NO_LAUNCHER"); }
    ~EnvGuard() { unsetenv("TOLVANE_NO_LAUNCHER"); }
};

// The program path inside the folder, so config.ini and the .cfg files live there.
std::string program_in(const WorkingFolder& folder) { return folder.file("Harrowfen"); }

// The front end over the folder of the program path the test passes.
int run_front_end(Args& args, const tolvane::RunOptions& options) {
    // An empty list has no front() to read, so the base becomes the current folder. Passing the
    // base explicitly keeps the test on its own folder, since launcher_base_folder would give the
    // folder of the test binary. The list is taken by reference because the front end rewrites it
    // in place.
    std::string base = args.empty() ? "." : std::filesystem::path(args.front()).parent_path().string();
    return tolvane::launcher_front_end_main_in(args, options, base);
}

// Each row runs in a new folder, so a profile saved when one row quits cannot decide whether the
// next row opens the launcher.
TEST(LauncherFrontEnd, ShowsTheLauncherOnlyWhenNothingSkipsIt) {
    struct Case {
        Args extra;
        const char* env;  // null: unset
        bool shown;
    };
    // --launcher wins over the environment, and --bios alone does not stop the launcher although
    // --rom does. For the variable, empty text, 0 and 00 leave the launcher on, while 1 and yes
    // both skip it, so the value does not have to be a number.
    const Case cases[] = {
        {{"--launcher", "--frames", "5"}, nullptr, true},
        {{"--frames", "5"}, nullptr, false},
        {{"--rom", "x.gba"}, nullptr, false},
        {{"--bios", "b.bin"}, nullptr, true},
        {{"--no-launcher"}, nullptr, false},
        {{"--tcp", "7000"}, nullptr, false},
        {{}, "1", false},
        {{}, "yes", false},
        {{}, "0", true},
        {{}, "00", true},
        {{}, "", true},
        {{"--launcher"}, "1", true},
    };
    EnvGuard env;
    for (const Case& c : cases) {
        WorkingFolder folder("front_end_show");
        // The callback quits at once, so a shown launcher ends in kFrontEndUserQuit and a skipped
        // one in kFrontEndStartGame. The count of opened windows is compared with 0 or 1 in each
        // row, so it must start afresh for each row.
        ScriptedWindow window([](tolvane::LauncherModel*) { return int(tolvane::kActionQuit); });
        if (c.env) setenv("TOLVANE_NO_LAUNCHER", c.env, 1);
        else unsetenv("TOLVANE_NO_LAUNCHER");
        Args args{program_in(folder)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        tolvane::RunOptions options;
        int result = 0;
        test_support::capture_output([&] { result = run_front_end(args, options); });
        std::string label = (c.env ? std::string("env=") + c.env : "") + " args=" + std::to_string(c.extra.size());
        EXPECT_EQ(ScriptedWindow::opened, c.shown ? 1 : 0) << label;
        EXPECT_EQ(result, c.shown ? tolvane::kFrontEndUserQuit : tolvane::kFrontEndStartGame) << label;
    }
}

TEST(LauncherFrontEnd, RemovesOnlyItsOwnSwitchesAndKeepsTheOrder) {
    EnvGuard env;
    WorkingFolder folder("front_end_filter");
    // With no ScriptedWindow here the game starts whichever of the two launcher switches prevails,
    // so what counts is the list. Eight entries become six: both switches go, and the remaining
    // ones keep their order, including game.toml between two options.
    Args args{program_in(folder), "--launcher", "--rom", "x.gba", "--no-launcher", "game.toml", "--scale", "2"};
    tolvane::RunOptions options;
    EXPECT_EQ(run_front_end(args, options), tolvane::kFrontEndStartGame);
    EXPECT_EQ(args, (Args{program_in(folder), "--rom", "x.gba", "game.toml", "--scale", "2"}));
    // Without even a program name the front end must still return normally, and it must not append
    // anything to the list.
    Args empty;
    EXPECT_EQ(run_front_end(empty, options), tolvane::kFrontEndStartGame);
    EXPECT_TRUE(empty.empty());
}

// A launcher that was asked for but cannot open is not an error. The result is still the start
// code, --launcher is still taken out, and neither display arguments nor a profile are written,
// because nobody made a choice.
TEST(LauncherFrontEnd, WithoutAWindowTheGameStartsFromItsOwnCommandLine) {
    EnvGuard env;
    WorkingFolder folder("front_end_no_window");
    Args args{program_in(folder), "--launcher", "game.toml"};
    tolvane::RunOptions options;
    test_support::capture_output([&] { EXPECT_EQ(run_front_end(args, options), 0); });
    EXPECT_EQ(args, (Args{program_in(folder), "game.toml"}));
    EXPECT_FALSE(std::filesystem::exists(folder.file("config.ini")));
}

TEST(LauncherFrontEnd, PlayAppendsTheChoicesAndRemembersThem) {
    EnvGuard env;
    WorkingFolder folder("front_end_play");
    launcher_test::write_bytes(folder.file("game.gba"), launcher_test::pattern_bytes(4096));
    launcher_test::write_bytes(folder.file("bios.bin"), launcher_test::pattern_bytes(16384, 7));
    // The remembered path ends in a Windows line break here. It must be stripped on reading, or
    // the path would not match the file; after Play the file is written back with a plain newline.
    launcher_test::write_text(folder.file("rom.cfg"), folder.file("game.gba") + "\r\n");
    // Only these two settings are saved. They come back below as --screen backlit and
    // --fullscreen=2, while scale, volume and linear filter take their defaults of 3, 100 and 0.
    launcher_test::write_text(folder.file("config.ini"), "[Launcher]\nscreen = backlit\nfullscreen = 2\n");
    std::string seen_content;
    ScriptedWindow window([&](tolvane::LauncherModel* model) {
        // The ROM path is already in the model when the window opens, taken from rom.cfg. The
        // callback changes only the BIOS, so the --rom pair below comes from the remembered path
        // and the second --bios pair from the choice.
        seen_content = model->content_path;
        tolvane::launcher_copy_text(model->settings.bios_path, folder.file("bios.bin").c_str());
        return int(tolvane::kActionPlay);
    });
    Args args{program_in(folder), "--launcher", "--bios", "old.bin"};
    tolvane::RunOptions options;
    options.rom_sha1 = "0000000000000000000000000000000000000000";
    std::string err;
    int result = -1;
    err = test_support::capture_output([&] { result = run_front_end(args, options); }).err;
    EXPECT_EQ(result, tolvane::kFrontEndStartGame);
    EXPECT_EQ(seen_content, folder.file("game.gba"));
    // The --bios pair from the command line is kept and the chosen one is appended after it. The
    // order matters: a reader that lets the later option win gets the launcher's choice.
    EXPECT_EQ(args, (Args{program_in(folder), "--bios", "old.bin", "--rom", folder.file("game.gba"), "--bios",
                          folder.file("bios.bin"), "--scale", "3", "--volume", "100", "--linear-filter", "0",
                          "--screen", "backlit", "--fullscreen=2"}));
    // Play writes both selection files, one path and a newline in each. bios.cfg did not exist
    // before, so it comes from the callback's choice alone.
    EXPECT_EQ(launcher_test::read_text(folder.file("rom.cfg")), folder.file("game.gba") + "\n");
    EXPECT_EQ(launcher_test::read_text(folder.file("bios.cfg")), folder.file("bios.bin") + "\n");
    EXPECT_NE(launcher_test::read_text(folder.file("config.ini")).find("screen = backlit\n"), std::string::npos);
    EXPECT_NE(err.find("[tolvane:launcher-profile] save path="), std::string::npos);
}

TEST(LauncherFrontEnd, PlayWithAPatchedRomPassesItsDigestsAndKeepsTheSourceRemembered) {
    EnvGuard env;
    WorkingFolder folder("front_end_patched");
    launcher_test::write_bytes(folder.file("game.gba"), launcher_test::pattern_bytes(4096));
    launcher_test::write_bytes(folder.file("patched.gba"), launcher_test::pattern_bytes(4096, 3));
    launcher_test::write_text(folder.file("rom.cfg"), folder.file("game.gba") + "\n");
    ScriptedWindow window([&](tolvane::LauncherModel* model) {
        // Two paths are in play: the patched file is the one to run, while launch_rom_cfg_text is
        // the one to remember. If the patched path went into rom.cfg, the next start would take
        // the patched file for the source.
        tolvane::launcher_copy_text(model->patched_rom_path, folder.file("patched.gba").c_str());
        model->settings.rom_patch_enabled = 1;
        tolvane::launcher_copy_text(model->settings.launch_rom_sha1, "ab12");
        tolvane::launcher_copy_text(model->settings.launch_rom_crc32, "0badf00d");
        tolvane::launcher_copy_text(model->settings.launch_rom_cfg_text, folder.file("game.gba").c_str());
        return int(tolvane::kActionPlay);
    });
    Args args{program_in(folder)};
    tolvane::RunOptions options;
    options.rom_sha1 = "0000000000000000000000000000000000000000";
    test_support::capture_output([&] { EXPECT_EQ(run_front_end(args, options), 0); });
    // Guards the slice below, which reads the program name and six more entries; with a shorter
    // list its end iterator would lie beyond the list.
    ASSERT_GE(args.size(), 7u);
    EXPECT_EQ(Args(args.begin() + 1, args.begin() + 7),
              (Args{"--rom", folder.file("patched.gba"), "--rom-sha1", "ab12", "--rom-crc32", "0badf00d"}));
    EXPECT_EQ(launcher_test::read_text(folder.file("rom.cfg")), folder.file("game.gba") + "\n");
}

// Quitting still saves settings changed in the window, here a volume of 40, but the ROM and BIOS
// selections are written only on Play. The folder starts empty, so a rom.cfg or bios.cfg found
// afterwards could only come from this run.
TEST(LauncherFrontEnd, QuitSavesTheProfileAndWritesNoSelections) {
    EnvGuard env;
    WorkingFolder folder("front_end_quit");
    ScriptedWindow window([](tolvane::LauncherModel* model) {
        model->settings.volume = 40;
        return int(tolvane::kActionQuit);
    });
    Args args{program_in(folder)};
    tolvane::RunOptions options;
    int result = -1;
    test_support::capture_output([&] { result = run_front_end(args, options); });
    EXPECT_EQ(result, tolvane::kFrontEndUserQuit);
    std::string ini = launcher_test::read_text(folder.file("config.ini"));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the file begins with the section header.
    EXPECT_EQ(ini.rfind("[Launcher]\n", 0), 0u);
    EXPECT_NE(ini.find("volume = 40\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.file("rom.cfg")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("bios.cfg")));
}

TEST(LauncherFrontEnd, ProfileSkipAppendsDisplayArgumentsUnlessForced) {
    EnvGuard env;
    WorkingFolder folder("front_end_skip");
    launcher_test::write_text(folder.file("config.ini"), "[Launcher]\nskip_launcher = 1\nscale = 2\n");
    ScriptedWindow window([](tolvane::LauncherModel*) { return int(tolvane::kActionQuit); });
    Args args{program_in(folder)};
    tolvane::RunOptions options;
    test_support::capture_output([&] { EXPECT_EQ(run_front_end(args, options), 0); });
    EXPECT_EQ(ScriptedWindow::opened, 0);
    // A skip set in the profile still hands on the profile's display settings: scale = 2 becomes
    // --scale 2 and the unset ones take their defaults. No --rom or --bios pair is added.
    EXPECT_EQ(args, (Args{program_in(folder), "--scale", "2", "--volume", "100", "--linear-filter", "0",
                          "--screen", "raw"}));
    // Runs in the same folder, so skip_launcher = 1 is still in force and only the switch can open
    // the window. The count goes from 0 to 1.
    Args forced{program_in(folder), "--launcher"};
    test_support::capture_output([&] { EXPECT_EQ(run_front_end(forced, options), 1); });
    EXPECT_EQ(ScriptedWindow::opened, 1);
}

// A profile that skips the launcher still opens it when the game offers ROM
// patching and a patch is enabled: only the launcher prepares the patched ROM.
TEST(LauncherFrontEnd, ProfileSkipWaitsForAnEnabledRomPatch) {
    struct Case {
        bool rom_patching;
        int patch_enabled;
        int opened;
    } cases[] = {{false, 0, 0}, {false, 1, 0}, {true, 0, 0}, {true, 1, 1}};
    for (const Case& c : cases) {
        EnvGuard env;
        WorkingFolder folder("front_end_skip_patch");
        // The patch file is named but never created in the folder. The launcher therefore opens
        // because of the enabled flag together with the game's offer, not because a patch was
        // found.
        launcher_test::write_text(folder.file("config.ini"),
                                  "[Launcher]\nskip_launcher = 1\nrom_patch_path = fix.ips\nrom_patch_enabled = " +
                                      std::to_string(c.patch_enabled) + "\n");
        ScriptedWindow window([](tolvane::LauncherModel*) { return int(tolvane::kActionQuit); });
        Args args{program_in(folder)};
        tolvane::RunOptions options;
        options.rom_patching = c.rom_patching;
        int result = -1;
        test_support::capture_output([&] { result = run_front_end(args, options); });
        const std::string row = std::to_string(c.rom_patching) + "/" + std::to_string(c.patch_enabled);
        EXPECT_EQ(ScriptedWindow::opened, c.opened) << row;
        // The scripted window quits, so a run that opens it returns 1 and a skipped one returns 0.
        EXPECT_EQ(result, c.opened ? 1 : 0) << row;
        if (!c.opened) {
            // Nine entries are the program name and four pairs: scale, volume, linear filter and
            // screen.
            EXPECT_EQ(args.size(), 9u) << row << ": display arguments appended";
        }
    }
}

// ROM patching gets its cache folder beside the mods; without one the
// launcher does not offer patching.
TEST(LauncherFrontEnd, RomPatchingCreatesItsCacheFolderOrIsNotOffered) {
    EnvGuard env;
    WorkingFolder folder("front_end_patch_cache");
    bool offered = false;
    std::string cache;
    ScriptedWindow window([&](tolvane::LauncherModel* model) {
        offered = model->offers_rom_patch;
        // The folder pointer may be null when patching is not offered, and a std::string cannot be
        // assigned from null.
        cache = model->patch_cache_dir ? model->patch_cache_dir : "";
        return int(tolvane::kActionQuit);
    });
    tolvane::RunOptions options;
    Args args{program_in(folder)};
    test_support::capture_output([&] { run_front_end(args, options); });
    EXPECT_FALSE(offered);
    EXPECT_FALSE(std::filesystem::exists(folder.file("mods/rom-patches")));

    options.rom_patching = true;
    // The front end edits the list in place, so each run starts from a new one. The window is
    // reused, and its callback overwrites offered and cache each time it opens.
    args = {program_in(folder)};
    test_support::capture_output([&] { run_front_end(args, options); });
    EXPECT_TRUE(offered);
    EXPECT_EQ(cache, folder.file("mods/rom-patches"));
    EXPECT_TRUE(std::filesystem::is_directory(cache));

    WorkingFolder blocked("front_end_patch_blocked");
    // A plain file named mods makes it impossible to create a folder below it. The launcher must
    // still open, just without patching. offered and cache hold the values of the run before, so
    // the checks below also show that the callback ran again.
    launcher_test::write_text(blocked.file("mods"), "a file where the folder belongs");
    args = {program_in(blocked)};
    auto out = test_support::capture_output([&] { run_front_end(args, options); });
    EXPECT_FALSE(offered);
    EXPECT_EQ(cache, "");
    EXPECT_NE(out.err.find("[tolvane:launcher] patch cache unavailable: "), std::string::npos) << out.err;
}

TEST(LauncherFrontEnd, RememberedPathsFallBackToTheGameToml) {
    EnvGuard env;
    WorkingFolder folder("front_end_toml");
    std::filesystem::create_directories(folder.file("roms"));
    launcher_test::write_bytes(folder.file("roms/game.gba"), launcher_test::pattern_bytes(1024));
    // gone.gba is never created, so the remembered path is dropped and the ROM path in game.toml
    // is used instead.
    launcher_test::write_text(folder.file("rom.cfg"), folder.file("gone.gba") + "\n");
    // The quotes after the # belong to a comment and must not become part of the value. The
    // relative path is resolved against the folder of game.toml, giving roms/game.gba inside the
    // test folder. The BIOS path uses the other quote style.
    launcher_test::write_text(folder.file("game.toml"),
                              "[rom]\npath = \"roms/game.gba\" # see \"notes\"\n[bios]\npath = 'b.bin'\n");
    std::string seen;
    ScriptedWindow window([&](tolvane::LauncherModel* model) {
        seen = model->content_path;
        return int(tolvane::kActionQuit);
    });
    Args args{program_in(folder)};
    tolvane::RunOptions options;
    options.config_file = "game.toml";
    options.rom_sha1 = "0000000000000000000000000000000000000000";  // unverified: nothing beside the program
    test_support::capture_output([&] { run_front_end(args, options); });
    EXPECT_EQ(seen, folder.file("roms/game.gba"));
}

// Without a short name and ROM digest the model gets no mod table, and that is normal, so no
// message is printed.
TEST(LauncherFrontEnd, ModCatalogReachesTheModelOnlyWithAGameIdentity) {
    EnvGuard env;
    WorkingFolder folder("front_end_mods");
    const void* table = nullptr;
    ScriptedWindow window([&](tolvane::LauncherModel* model) {
        table = model->mod_table;
        return int(tolvane::kActionQuit);
    });
    tolvane::RunOptions options;
    Args args{program_in(folder)};
    auto out = test_support::capture_output([&] { run_front_end(args, options); });
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(out.err.find("mods unavailable"), std::string::npos);
    options.short_name = "quelmarch-us";
    options.rom_sha1 = "0123456789012345678901234567890123456789";
    out = test_support::capture_output([&] { run_front_end(args, options); });
    bool unavailable = out.err.find("[tolvane:launcher] mods unavailable: ") != std::string::npos;
    // Comparing the two flags for inequality demands exactly one of them: either the model has a
    // mod table or the reason for its absence was printed. Having both, or neither, fails.
    EXPECT_NE(table != nullptr, unavailable) << out.err;
}

TEST(LauncherFrontEnd, RememberedPathRelativeToItsCfgFolder) {
    WorkingFolder folder("front_end_relative");
    std::filesystem::create_directories(folder.file("sub"));
    launcher_test::write_bytes(folder.file("sub/game.gba"), {1, 2, 3});
    // A relative entry is looked up beside the .cfg file that holds it, not in the current folder.
    // A file that is missing there gives an empty result, as does an empty entry.
    EXPECT_EQ(tolvane::resolve_remembered_path("game.gba", folder.file("sub/rom.cfg")), folder.file("sub/game.gba"));
    EXPECT_EQ(tolvane::resolve_remembered_path("missing.gba", folder.file("sub/rom.cfg")), "");
    EXPECT_EQ(tolvane::resolve_remembered_path("", folder.file("sub/rom.cfg")), "");
    // Unlike the remembered paths, this one is not checked on disk: /base is never created here.
    // Null and empty both select the default name under the base, and an absolute path is kept as
    // it is.
    EXPECT_EQ(tolvane::resolve_config_path("/base", nullptr, "config.ini"), "/base/config.ini");
    EXPECT_EQ(tolvane::resolve_config_path("/base", "", "config.ini"), "/base/config.ini");
    EXPECT_EQ(tolvane::resolve_config_path("/base", "/etc/x.ini", "config.ini"), "/etc/x.ini");
}

TEST(LauncherFrontEnd, BiosCheckMessages) {
    WorkingFolder folder("front_end_bios");
    tolvane::BiosCheckResult result;
    // The return value tells whether a result was filled in, not whether the BIOS is good: it is 0
    // for a null result and 1 even for a missing or wrong file. Callers have to read usable.
    EXPECT_EQ(tolvane::check_gba_bios_file("", nullptr), 0);
    EXPECT_EQ(tolvane::check_gba_bios_file("", &result), 1);
    EXPECT_STREQ(result.message, "Retail Game Boy Advance BIOS required (16 KB).");
    EXPECT_EQ(result.usable, 0);
    EXPECT_EQ(tolvane::check_gba_bios_file(nullptr, &result), 1);
    EXPECT_STREQ(result.message, "Retail Game Boy Advance BIOS required (16 KB).");

    // The size must match exactly. 16000 bytes is 384 short of 16384, and the message names both
    // numbers.
    launcher_test::write_bytes(folder.file("short.bin"), std::vector<uint8_t>(16000, 0));
    EXPECT_EQ(tolvane::check_gba_bios_file(folder.file("short.bin").c_str(), &result), 1);
    EXPECT_STREQ(result.message, "BIOS size mismatch: expected 16384 bytes, got 16000");
    EXPECT_EQ(result.usable, 0);

    auto bios = launcher_test::pattern_bytes(16384, 9);
    launcher_test::write_bytes(folder.file("bios.bin"), bios);
    // Python computes the digest, so the expected value does not depend on the SHA-1 code being
    // tested. Handing it to the check lets a generated image reach the success message without a
    // retail BIOS.
    std::string digest = launcher_test::python_of_file("hashlib.sha1(d).hexdigest()", folder.file("bios.bin"));
    EXPECT_EQ(tolvane::check_gba_bios_file_against(folder.file("bios.bin").c_str(), &result, digest.c_str()), 1);
    EXPECT_EQ(result.usable, 1);
    EXPECT_STREQ(result.message, "Retail Game Boy Advance BIOS verified (16 KB).");
    // Our own image is not the retail one.
    tolvane::check_gba_bios_file(folder.file("bios.bin").c_str(), &result);
    EXPECT_EQ(result.usable, 0);
    EXPECT_GT(std::strlen(result.message), 0u);
}

TEST(LauncherFrontEnd, DisplayArguments) {
    tolvane::LauncherProfile profile;
    tolvane::RunOptions options;
    Args args;
    profile.scale = 4;
    profile.volume = 55;
    // A filter value other than 0 is written as 1, so 7 gives --linear-filter 1. Scale and volume
    // are passed on unchanged.
    profile.linear_filter = 7;
    profile.screen = 4;
    tolvane::append_display_args(args, profile, options);
    EXPECT_EQ(args, (Args{"--scale", "4", "--volume", "55", "--linear-filter", "1", "--screen", "classic"}));

    args.clear();
    // These settings add arguments only when in use: the first call had no gyro and gave no
    // sensitivity. 1.5 is written with six decimals, and fullscreen is a single entry joined by an
    // equals sign, unlike the pairs around it.
    options.has_gyro = true;
    options.resize_capable = true;
    options.resize_view = true;
    options.resize_max_width = 480;
    profile.adaptive_view = 1;
    profile.gyro_sensitivity = 1.5f;
    profile.fullscreen = 1;
    tolvane::append_display_args(args, profile, options);
    EXPECT_EQ(args, (Args{"--scale", "4", "--volume", "55", "--linear-filter", "1", "--screen", "classic",
                          "--fullscreen=1", "--gyro-sensitivity", "1.500000", "--resize-view"}));
}

// The view width of the aspect table, the widescreen width and the resize-
// driven view over the profile's choices: each row is one branch of the rule.
TEST(LauncherFrontEnd, ViewWidthArgumentsFollowTheGamesChoices) {
    static const uint16_t kWidths[] = {240, 320, 426};
    static const uint16_t kNarrow[] = {239};
    // The rows trace one choice. Index 1 in the table gives 320, and index 5 is past its three
    // entries and falls back to the first, 240. An adaptive view keeps the table width of 426 in a
    // window but drops it in fullscreen. A resize limit of 200 is under 240, so the adaptive
    // choice is ignored and the fixed width of 400 is used.
    struct Case {
        const char* name;
        bool table, resize_capable, resize_view;
        uint16_t resize_max, widescreen_width;
        int adaptive, widescreen, aspect_index, fullscreen;
        Args tail;  // after "--screen raw" and "--fullscreen=" when set
    } cases[] = {
        {"this game: resize view, widescreen on", false, false, true, 480, 0, 0, 1, 0, 0, {"--resize-view"}},
        {"this game: adaptive view", false, true, true, 480, 0, 1, 0, 0, 0, {"--resize-view"}},
        {"this game: nothing chosen", false, true, true, 480, 0, 0, 0, 0, 0, {}},
        {"aspect table", true, false, false, 0, 0, 0, 0, 1, 0, {"--view-width", "320", "--no-resize-view"}},
        {"aspect index out of range", true, false, false, 0, 0, 0, 0, 5, 0,
         {"--view-width", "240", "--no-resize-view"}},
        {"fixed widescreen width", false, false, false, 0, 400, 0, 1, 0, 0, {"--view-width", "400"}},
        {"widescreen width of 240", false, false, false, 0, 240, 0, 1, 0, 0, {}},
        {"adaptive without resize view", true, true, false, 480, 0, 1, 0, 2, 0,
         {"--view-width", "426", "--no-resize-view"}},
        {"adaptive keeps the resize view", true, true, true, 480, 0, 1, 0, 2, 0,
         {"--resize-view", "--view-width", "426"}},
        {"adaptive fullscreen", true, true, true, 480, 0, 1, 0, 2, 1, {"--resize-view"}},
        {"adaptive, narrow resize", false, true, true, 200, 400, 1, 1, 0, 0, {"--view-width", "400"}},
    };
    for (const Case& c : cases) {
        tolvane::RunOptions options;
        options.aspect_view_widths = c.table ? kWidths : nullptr;
        // The count says how many widths may be read, so it has to match the length of kWidths and
        // be 0 when there is no table.
        options.aspect_count = c.table ? 3 : 0;
        options.resize_capable = c.resize_capable;
        options.resize_view = c.resize_view;
        options.resize_max_width = c.resize_max;
        options.widescreen_width = c.widescreen_width;
        tolvane::LauncherProfile profile;
        profile.adaptive_view = c.adaptive;
        profile.widescreen = c.widescreen;
        profile.aspect_index = c.aspect_index;
        profile.fullscreen = c.fullscreen;
        Args args;
        tolvane::append_display_args(args, profile, options);
        // The beginning is the same for each row because the profile keeps its defaults there.
        // Fullscreen comes next and the view arguments last, and since whole lists are compared,
        // the order counts too.
        Args expected{"--scale", "3", "--volume", "100", "--linear-filter", "0", "--screen", "raw"};
        if (c.fullscreen) expected.push_back("--fullscreen=1");
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(args, expected) << c.name;
    }
    // A view width below 240 adds nothing.
    tolvane::RunOptions options;
    // 239 is one below the limit. The result is the four default pairs, eight entries, without
    // even a --no-resize-view.
    options.aspect_view_widths = kNarrow;
    options.aspect_count = 1;
    Args args;
    tolvane::append_display_args(args, tolvane::LauncherProfile{}, options);
    EXPECT_EQ(args.size(), 8u);
}

// The profile has the sharp filter on, but a game that does not offer it gets no such argument.
// Once both filters are offered, the affine filter's 0 is written out as well, so switching it off
// is stated explicitly.
TEST(LauncherFrontEnd, FilterArgumentsOnlyForAGameThatOffersThem) {
    tolvane::LauncherProfile profile;
    profile.sharp_filter = 1;
    profile.affine_filter = 0;
    tolvane::RunOptions options;
    Args args;
    tolvane::append_display_args(args, profile, options);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--sharp-filter"), 0);
    options.sharp_filter_capable = options.affine_filter_capable = true;
    args.clear();
    tolvane::append_display_args(args, profile, options);
    // The first six entries are the scale, volume and linear filter pairs; the two filter pairs
    // follow directly.
    EXPECT_EQ(Args(args.begin() + 6, args.begin() + 10), (Args{"--sharp-filter", "1", "--affine-filter", "0"}));
}

// What the front end puts into the descriptor, seen through the model: this
// game's options leave most of it zero, a game offering everything fills it.
TEST(LauncherFrontEnd, DescriptorCarriesTheGamesOffers) {
    static const char* const kAspects[] = {"3:2", "16:9"};
    static const uint16_t kWidths[] = {240, 426};
    // Holds copies of what the callback saw, with text as std::string, so the checks can run after
    // the front end has returned. Null text is stored as empty.
    struct Seen {
        std::string expected_sha1;
        bool fixed_widescreen, sharp, affine, assist, experimental;
        int aspect_count, assist_count, sharp_setting;
        std::string boxart, note, patched_sha1;
    };
    // Each call gets its own folder and profile text, so one set of options cannot be affected by
    // settings saved in an earlier call.
    auto run = [](const tolvane::RunOptions& options, const std::string& ini) {
        EnvGuard env;
        WorkingFolder folder("front_end_descriptor");
        launcher_test::write_text(folder.file("config.ini"), ini);
        Seen seen{};
        ScriptedWindow window([&](tolvane::LauncherModel* m) {
            seen.expected_sha1 = m->expected_sha1_count ? m->expected_sha1[0] : "";
            seen.fixed_widescreen = m->offers_fixed_widescreen;
            seen.sharp = m->offers_sharp_filter;
            seen.affine = m->offers_affine_filter;
            seen.assist = m->offers_assist;
            seen.experimental = m->aspect_experimental;
            seen.aspect_count = m->aspect_count;
            seen.assist_count = m->assist_count;
            seen.sharp_setting = m->settings.sharp_filter;
            seen.boxart = m->boxart_path ? m->boxart_path : "";
            seen.note = m->main_page_note ? m->main_page_note : "";
            seen.patched_sha1 = m->expected_patched_sha1 ? m->expected_patched_sha1 : "";
            return int(tolvane::kActionQuit);
        });
        Args args{program_in(folder)};
        test_support::capture_output([&] { run_front_end(args, options); });
        return seen;
    };
    tolvane::RunOptions gba;
    gba.rom_sha1 = "1111111111111111111111111111111111111111";
    Seen g = run(gba, "");
    EXPECT_EQ(g.expected_sha1, gba.rom_sha1);
    EXPECT_FALSE(g.fixed_widescreen || g.sharp || g.affine || g.assist || g.experimental);
    EXPECT_EQ(g.aspect_count + g.assist_count + g.sharp_setting, 0);
    EXPECT_EQ(g.boxart + g.note + g.patched_sha1, "");

    tolvane::RunOptions other = gba;
    // When both digests are given, this one is used rather than rom_sha1; the run above, which
    // leaves it unset, got rom_sha1.
    other.expected_rom_sha1 = "2222222222222222222222222222222222222222";
    other.expected_patched_sha1 = "3333333333333333333333333333333333333333";
    other.widescreen_capable = true;
    other.widescreen_width = 400;
    other.sharp_filter_capable = other.affine_filter_capable = true;
    other.sharp_filter_default = 1;
    other.assist_controls = true;
    other.boxart_path = "cover.png";
    other.main_page_note = "Read me";
    Seen o = run(other, "");
    EXPECT_EQ(o.expected_sha1, other.expected_rom_sha1);
    EXPECT_TRUE(o.fixed_widescreen && o.sharp && o.affine && o.assist);
    EXPECT_EQ(o.assist_count, 2);
    EXPECT_EQ(o.sharp_setting, 1) << "an unset sharp filter takes the game's default";
    EXPECT_EQ(o.boxart, "cover.png");
    EXPECT_EQ(o.note, "Read me");
    EXPECT_EQ(o.patched_sha1, other.expected_patched_sha1);
    // A saved 0 must differ from no saved value: with a default of 1, the first gives 0 and the
    // second gives 1.
    EXPECT_EQ(run(other, "[Launcher]\nsharp_filter = 0\n").sharp_setting, 0) << "a saved choice wins";

    // An aspect list replaces the fixed widescreen toggle.
    other.aspect_names = kAspects;
    other.aspect_view_widths = kWidths;
    other.aspect_count = 2;
    o = run(other, "");
    // The fixed width of 400 is still set from the runs above, so the list alone removes the
    // toggle.
    EXPECT_FALSE(o.fixed_widescreen);
    EXPECT_TRUE(o.experimental);
    EXPECT_EQ(o.aspect_count, 2);
    // An empty expected digest leaves the list empty rather than falling back.
    other.expected_rom_sha1 = "";
    EXPECT_EQ(run(other, "").expected_sha1, "");
}

TEST(LauncherFrontEnd, AspectChoiceIsKeptOnlyWithinTheGamesList) {
    static const char* const kAspects[] = {"3:2", "16:9", "21:9"};
    static const uint16_t kWidths[] = {240, 426, 560};
    // Valid indexes run from 0 to one less than the count. With three aspects, 2 is saved as
    // chosen, while 3 is saved as 0; with none, 2 also becomes 0.
    struct Case {
        int aspect_count, chosen;
        const char* saved;
    } cases[] = {{0, 2, "aspect_index = 0\n"}, {3, 2, "aspect_index = 2\n"}, {3, 3, "aspect_index = 0\n"}};
    for (const Case& c : cases) {
        EnvGuard env;
        WorkingFolder folder("front_end_aspect");
        ScriptedWindow window([&](tolvane::LauncherModel* m) {
            m->settings.aspect_index = c.chosen;
            return int(tolvane::kActionQuit);
        });
        tolvane::RunOptions options;
        options.widescreen_capable = true;
        // The names and widths are passed even when the count is 0, which shows that the count and
        // not the pointers decides what is valid.
        options.aspect_names = kAspects;
        options.aspect_view_widths = kWidths;
        options.aspect_count = c.aspect_count;
        Args args{program_in(folder)};
        test_support::capture_output([&] { run_front_end(args, options); });
        EXPECT_NE(launcher_test::read_text(folder.file("config.ini")).find(c.saved), std::string::npos)
            << c.aspect_count << "/" << c.chosen;
    }
}

// The launcher's files are the game's: both live beside the running program,
// whatever name it was started under.
TEST(LauncherFrontEnd, BaseFolderIsTheRunningProgramsFolder) {
    // On Linux this link leads to the running binary, here the test program. The same folder is
    // expected for a path that has nothing to do with it, for a bare name and for an empty list,
    // so the first argument has no influence.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(tolvane::launcher_base_folder({"/some/link/folder/harrowfen"}), exe);
    EXPECT_EQ(tolvane::launcher_base_folder({"harrowfen"}), exe);
    EXPECT_EQ(tolvane::launcher_base_folder({}), exe);
}

} // namespace
