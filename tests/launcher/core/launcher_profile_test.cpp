/*
 * Checks how the launcher's sections of config.ini are loaded and rewritten, and how a path is
 * read from a TOML file. Each test writes or omits a file in its own folder, loads it into a
 * profile object and compares fields, or saves and compares the resulting text. A load changes
 * only what the file sets, so keys that are absent leave the object's presets standing. A save
 * takes the launcher's own section out, keeps the other sections and appends the new one at the
 * end. The [Launcher] calls log to the error stream, so they run inside capture_output.
 */
#include "launcher/core/launcher_profile.hpp"

#include <gtest/gtest.h>

#include "launcher_fixture.hpp"
#include "support/output_capture.hpp"

namespace {

using launcher_test::WorkingFolder;

// A file that does not exist is not an error: the load logs readable=0 and leaves the presets.
// Saving then creates the file.
TEST(LauncherProfileFile, MissingFileKeepsDefaultsAndSaveWritesTheSection) {
    WorkingFolder folder("profile_missing");
    std::string path = folder.file("config.ini");
    tolvane::LauncherProfile profile;
    auto out = test_support::capture_output([&] { tolvane::launcher_profile_load(path, profile); });
    EXPECT_EQ(out.err, "[tolvane:launcher-profile] load path=\"" + path + "\" readable=0\n");
    EXPECT_EQ(profile.scale, 3);
    out = test_support::capture_output([&] { tolvane::launcher_profile_save(path, profile); });
    EXPECT_EQ(out.err, "[tolvane:launcher-profile] save path=\"" + path + "\" written=1 volume=100 fullscreen=0\n");
    // The whole text is compared, so key order and presets are part of the format. Empty values
    // still leave a blank after the equals sign, as in the player_guid line.
    EXPECT_EQ(launcher_test::read_text(path),
              "[Launcher]\nscale = 3\nfullscreen = 0\nlinear_filter = 0\nsharp_filter = -1\naffine_filter = -1\n"
              "screen = raw\nvolume = 100\nplayer_source = 1\nplayer_guid = \nskip_launcher = 0\nwidescreen = 0\n"
              "aspect_index = 0\nadaptive_view = 0\nnetplay_view = 0\ngyro_sensitivity = 1\nassist_tools = -1\n"
              "assist_fast_forward_multiplier = 0\nassist_rewind_key = 30\nassist_fast_key = 31\n"
              "assist_rewind_pad = 109\nassist_fast_pad = 111\nrom_patch_enabled = 0\nrom_patch_path = \n");
    // After a save no file with the .tmp suffix may remain beside the real one.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// Each row puts one setting in the file and lists all the resulting fields, so a row also shows
// that its line disturbs nothing else. Scale is held to 1 to 8, a negative volume becomes 0, and a
// gyro value of 0 or one that is no number ends at the floor of 0.25. Screens are given by name,
// so "3" and the unmatched "Backlit" both give 0. Patching needs a path: the switch alone stays 0,
// while 5 with a path becomes 1.
TEST(LauncherProfileFile, LoadNormalisesValues) {
    WorkingFolder folder("profile_values");
    std::string path = folder.file("config.ini");
    struct Case {
        const char* line;
        int scale, volume, fullscreen, screen, source, assist, patch;
        float gyro;
    };
    const Case cases[] = {
        {"scale = 0", 1, 100, 0, 0, 1, -1, 0, 1.0f},
        {"scale = 12", 8, 100, 0, 0, 1, -1, 0, 1.0f},
        {"volume = -5", 3, 0, 0, 0, 1, -1, 0, 1.0f},
        {"fullscreen = -1", 3, 100, 0, 0, 1, -1, 0, 1.0f},
        {"screen = Backlit", 3, 100, 0, 0, 1, -1, 0, 1.0f},
        {"screen = 3", 3, 100, 0, 0, 1, -1, 0, 1.0f},
        {"screen = frontlit", 3, 100, 0, 2, 1, -1, 0, 1.0f},
        {"player_source = 9", 3, 100, 0, 0, 2, -1, 0, 1.0f},
        {"assist_tools = 5", 3, 100, 0, 0, 1, 1, 0, 1.0f},
        {"assist_tools = -3", 3, 100, 0, 0, 1, -1, 0, 1.0f},
        {"gyro_sensitivity = 0", 3, 100, 0, 0, 1, -1, 0, 0.25f},
        {"gyro_sensitivity = abc", 3, 100, 0, 0, 1, -1, 0, 0.25f},
        {"rom_patch_enabled = 1", 3, 100, 0, 0, 1, -1, 0, 1.0f},
        {"rom_patch_enabled = 5\nrom_patch_path = p.ips", 3, 100, 0, 0, 1, -1, 1, 1.0f},
        {"volume = 4 ; comment", 3, 4, 0, 0, 1, -1, 0, 1.0f},
    };
    for (const Case& c : cases) {
        // The header carries text after its bracket and the lines end in CR LF; both must be
        // ignored, or no row would load its value.
        launcher_test::write_text(path, std::string("[Launcher] extra\r\n") + c.line + "\r\n");
        // A new profile for each row, because a load leaves fields without a key unchanged and the
        // previous row's value would show through.
        tolvane::LauncherProfile p;
        test_support::capture_output([&] { tolvane::launcher_profile_load(path, p); });
        EXPECT_EQ(p.scale, c.scale) << c.line;
        EXPECT_EQ(p.volume, c.volume) << c.line;
        EXPECT_EQ(p.fullscreen, c.fullscreen) << c.line;
        EXPECT_EQ(p.screen, c.screen) << c.line;
        EXPECT_EQ(p.player_source, c.source) << c.line;
        EXPECT_EQ(p.assist_tools, c.assist) << c.line;
        EXPECT_EQ(p.rom_patch_enabled, c.patch) << c.line;
        EXPECT_FLOAT_EQ(p.gyro_sensitivity, c.gyro) << c.line;
    }
    // Section names must match exactly and in full. Neither the lower-case name nor the shortened
    // one is read, so scale keeps its preset of 3.
    launcher_test::write_text(path, "[launcher]\nscale = 5\n[Launc]\nscale = 6\n");
    tolvane::LauncherProfile p;
    test_support::capture_output([&] { tolvane::launcher_profile_load(path, p); });
    EXPECT_EQ(p.scale, 3);
}

// Both [Launcher] sections are read, scale from the first and volume from the second, and the save
// merges them into one at the end. The lower-case [launcher] counts as foreign and survives.
TEST(LauncherProfileFile, SaveKeepsForeignSectionsFirstWithLfLineEnds) {
    WorkingFolder folder("profile_foreign");
    std::string path = folder.file("config.ini");
    launcher_test::write_text(path,
                              "[Keys]\r\nup = w\r\n[Launcher]\r\n; note\r\nscale = 2\r\nunknown = 1\r\n"
                              "[launcher]\r\nx = 1\r\n[Launcher]\r\nvolume = 3\r\n\r\n[Debug]\r\nlog = 1\r\n\r\n");
    tolvane::LauncherProfile p;
    test_support::capture_output([&] {
        tolvane::launcher_profile_load(path, p);
        tolvane::launcher_profile_save(path, p);
    });
    std::string text = launcher_test::read_text(path);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It fixes the order of the foreign sections and the single blank line before the new one.
    EXPECT_EQ(text.rfind("[Keys]\nup = w\n[launcher]\nx = 1\n[Debug]\nlog = 1\n\n[Launcher]\nscale = 2\n", 0), 0u);
    EXPECT_NE(text.find("volume = 3\n"), std::string::npos);
    // Comments and unknown keys inside [Launcher] are lost on saving, because the section is
    // written from the profile alone. [Solar] behaves differently and keeps unknown keys.
    EXPECT_EQ(text.find("unknown"), std::string::npos);
    EXPECT_EQ(text.find("; note"), std::string::npos);
}

// The section moves behind [Other] and gets its known keys in a fixed order, with presets for
// those the file lacked. The unknown key extra is carried over below them. The word manual is
// stored as 1 and written back as the word.
TEST(LauncherProfileFile, SolarSectionKeepsUnknownKeysBelowItsOwn) {
    WorkingFolder folder("profile_solar");
    std::string path = folder.file("config.ini");
    launcher_test::write_text(path, "[Solar]\nzip = 123\nsource = manual\nextra = 1\n\n[Other]\na = 1\n");
    tolvane::LauncherSolarProfile solar;
    tolvane::launcher_profile_load_solar(path, solar);
    EXPECT_EQ(solar.zip, "123");
    EXPECT_EQ(solar.source, 1u);
    EXPECT_EQ(solar.country, "us");
    tolvane::launcher_profile_save_solar(path, solar);
    EXPECT_EQ(launcher_test::read_text(path),
              "[Other]\na = 1\n\n[Solar]\nzip = 123\ncountry = us\nsource = manual\nmanual_step = 0\n"
              "full_sun = 900\nextra = 1\n");
}

// The first double-quoted value under the exact section name wins. A single-quoted or bare value
// is passed over, so the third row yields b.gba, while in the fifth row the absolute path stands
// and the later line is ignored. Relative paths are resolved against the TOML file's folder;
// absolute ones are returned as they are.
TEST(LauncherProfileFile, GameTomlPathValues) {
    WorkingFolder folder("profile_toml");
    // Only the folder is created, not the ROM files, so the returned path does not depend on the
    // file being there.
    std::filesystem::create_directories(folder.file("roms"));
    std::string toml = folder.file("game.toml");
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"[rom]\npath = \"roms/a.gba\"\n", folder.file("roms/a.gba")},
        {"[rom]\npath = \"roms/a.gba\" # see \"notes\"\n", folder.file("roms/a.gba")},
        {"[rom]\npath = 'roms/a.gba'\npath = \"roms/b.gba\"\n", folder.file("roms/b.gba")},
        {"[rom]\npath = roms/a.gba\n", ""},
        {"[rom]\npath = \"/abs/x.gba\"\npath = \"roms/b.gba\"\n", "/abs/x.gba"},
        {"[ rom ]\npath = \"roms/a.gba\"\n", ""},
        {"[bios]\npath = \"roms/a.gba\"\n", ""},
        {"[rom]\npath = \"\"\n", ""},
    };
    for (const Case& c : cases) {
        launcher_test::write_text(toml, c.text);
        EXPECT_EQ(tolvane::game_toml_read_path(toml, "rom", "path"), c.expected) << c.text;
    }
    // A file that cannot be opened gives the same empty string as an absent key, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(tolvane::game_toml_read_path(folder.file("none.toml"), "rom", "path"), "");
}

} // namespace
