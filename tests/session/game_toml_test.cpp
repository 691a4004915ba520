/*
 * Checks how launch options are filled from a game.toml and from the region files in the config
 * folder beside it. The fixture writes the text of a case to disk, and the tests read it back
 * either through read_game_toml, which parses one file, or through load_game_config, which finds
 * the main file and then applies the overrides. Both return false on failure and leave the reason
 * in the error string.
 */
#include "session/game_toml.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using tolvane::LaunchOptions;

class GameToml : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder bears the test's name and is emptied first, so files of other tests or of an
        // earlier run cannot be picked up as overrides.
        dir_ = fs::path(HARROWFEN_TEST_OUTPUT_DIR) / "game_toml" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
    }
    std::string write(const std::string& name, const std::string& text) {
        fs::path p = dir_ / name;
        // Binary mode keeps line ends and the byte order mark as given. The temporary stream
        // closes at the end of this statement, so the file is complete before its path is handed
        // on.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    bool read(const std::string& text, LaunchOptions& o, std::string* region = nullptr) {
        error_.clear();
        return tolvane::read_game_toml(write("game.toml", text), o, region, error_);
    }
    fs::path dir_;
    std::string error_;
};

TEST_F(GameToml, ValuesAndForms) {
    LaunchOptions o;
    ASSERT_TRUE(read("[rom]\n"
                     "sha1 = \"ABC\"\n"
                     "path = roms/game.gba # the cartridge\n"
                     "crc32 = 0x1A2B\n"
                     "[bios]\n"
                     "path = TBD\n"
                     "hle = yes\n"
                     "skip_intro = true\n"
                     "[save]\n"
                     "type = FLASH1M\n"
                     "size = 0x20000\n"
                     "[ video ]\n"
                     "view_width = 200\n"
                     "widescreen = 40\n"
                     "internal_resolution = 128\n"
                     "[audio]\n"
                     "shadow = 1\n",
                     o))
        << error_;
    EXPECT_EQ(o.rom_sha1, "abc");
    EXPECT_EQ(o.rom_path, (dir_ / "roms/game.gba").string());
    EXPECT_EQ(o.rom_crc32, 0x1A2Bu);
    EXPECT_EQ(o.bios_path, "");
    // "yes" does not count as true, while "true" and 1 do in the other switches here.
    EXPECT_FALSE(o.bios_hle);
    EXPECT_EQ(o.bios_skip_intro, 1);
    EXPECT_EQ(o.save_type, 3);
    EXPECT_TRUE(o.save_type_set);
    EXPECT_EQ(o.save_size, 131072u);
    // The 320 comes from widescreen = 40, although view_width = 200 stands before it. In the next
    // test view_width follows widescreen and its 400 holds: the later line wins.
    EXPECT_EQ(o.view_width, 320);
    EXPECT_EQ(o.internal_resolution, 128);
    // A value from the file does not raise this flag, unlike save_type_set above.
    EXPECT_FALSE(o.internal_resolution_set);
    EXPECT_TRUE(o.audio_shadow);
}

TEST_F(GameToml, QuotesCommentsSectionsAndOrder) {
    LaunchOptions o;
    ASSERT_TRUE(read("view_width = 400\n"
                     "[Video]\nview_width = 400\n"
                     "[rom]\nsha1 = \"TBD\"\npath = \"x # y\"\n"
                     "[video]\nwidescreen = 40\nview_width = 400\n"
                     "[game]\nshort_name = \"demo\n",
                     o));
    EXPECT_EQ(o.rom_sha1, "");
    EXPECT_EQ(o.rom_path, (dir_ / "x # y").string());
    EXPECT_EQ(o.view_width, 400);
    // Without a closing quote the opening one stays part of the value.
    EXPECT_EQ(o.short_name, "\"demo");
}

TEST_F(GameToml, ByteOrderMarkHidesTheFirstHeader) {
    LaunchOptions o;
    // The three bytes before the bracket keep the line from being taken as a header, so sha1
    // belongs to no section and is dropped without an error.
    ASSERT_TRUE(read("\xEF\xBB\xBF[rom]\nsha1 = abc\n", o));
    EXPECT_EQ(o.rom_sha1, "");
}

TEST_F(GameToml, PathsResolveAndNormalise) {
    EXPECT_EQ(tolvane::resolve_against_dir("/games/x", "roms/game.gba"), "/games/x/roms/game.gba");
    EXPECT_EQ(tolvane::resolve_against_dir("/games/x", "../a/./b.gba"), "/games/a/b.gba");
    EXPECT_EQ(tolvane::resolve_against_dir("/games/x", "/abs/c.gba"), "/abs/c.gba");
}

TEST_F(GameToml, ErrorsNameTheFile) {
    const std::string path = (dir_ / "game.toml").string();
    struct Case { const char* text; std::string error; };
    const Case cases[] = {
        {"[save]\ntype = flash\n", "invalid [save].type value \"flash\" in " + path +
                                       " (expected sram|eeprom|flash512|flash1m)"},
        {"[save]\nsize = 128k\n", "invalid [save].size value in " + path},
        {"[video]\ninternal_resolution = 0\n", "video.internal_resolution must be from 1 through 128"},
    };
    for (const auto& c : cases) {
        LaunchOptions o;
        EXPECT_FALSE(read(c.text, o));
        EXPECT_EQ(error_, c.error);
    }
    LaunchOptions o;
    EXPECT_FALSE(tolvane::read_game_toml((dir_ / "missing.toml").string(), o, nullptr, error_));
    EXPECT_EQ(error_, "could not open config " + (dir_ / "missing.toml").string());
}

TEST_F(GameToml, MissingFiles) {
    LaunchOptions o;
    std::string error;
    o.config_path = "game.toml";  // the default may be absent
    auto cwd = fs::current_path();
    // The config folder is empty, so the relative default name finds nothing. The working
    // directory belongs to the whole process and is put back right after the call.
    fs::current_path(dir_ / "config");
    EXPECT_TRUE(tolvane::load_game_config(o, error));
    fs::current_path(cwd);
    o.config_path = (dir_ / "nope.toml").string();
    EXPECT_FALSE(tolvane::load_game_config(o, error));
    EXPECT_EQ(error, "config file does not exist: " + o.config_path);
}

TEST_F(GameToml, RegionOverridesApplyInOrder) {
    write("config/eur.toml", "[rom]\nsha1 = eur\ncrc32 = 1\n");
    // This file replaces the sha1 of eur.toml but leaves its crc32 alone. Its default_region = usa
    // does not redirect the search: demoone_eur.toml, the short name without its underscore, is
    // still applied.
    write("config/demo_one_eur.toml", "[rom]\nsha1 = demo_one\n[game]\ndefault_region = usa\n");
    write("config/demoone_eur.toml", "[video]\nscreen = lcd\n");
    LaunchOptions o;
    o.config_path = write("game.toml", "[game]\ndefault_region = eur\nshort_name = demo_one\n[rom]\nsha1 = main\n");
    std::string error;
    ASSERT_TRUE(tolvane::load_game_config(o, error)) << error;
    EXPECT_EQ(o.rom_sha1, "demo_one");
    EXPECT_EQ(o.rom_crc32, 1u);
    EXPECT_EQ(o.screen, "lcd");

    write("config/demoone_eur.toml", "[save]\ntype = bad\n");
    LaunchOptions again;
    again.config_path = o.config_path;
    // A bad override fails the whole load, and the error names the override, not game.toml.
    EXPECT_FALSE(tolvane::load_game_config(again, error));
    EXPECT_NE(error.find((dir_ / "config/demoone_eur.toml").string()), std::string::npos);
}

} // namespace
