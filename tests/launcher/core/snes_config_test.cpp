/*
 * Checks the bridge between the launcher's settings and the Super Nintendo config.ini, in both
 * directions. Import tests write a real file and read it into zeroed settings; export tests swap
 * the function that edits the file for a recorder and compare the lines it collects. The last test
 * runs both through run_window, with a scripted callback in place of the user. Descriptor flags
 * act as gates that decide whether certain rows are read or written at all.
 */
#include "launcher/core/snes_config.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/run_window.hpp"
#include "launcher_fixture.hpp"

namespace {

using namespace tolvane;
using launcher_test::WorkingFolder;

// Records what the bridge writes instead of editing a file.
struct RecordedWrites {
    // Static because set is a plain function without an object to write to. The list therefore
    // outlives a test and has to be cleared.
    static inline std::vector<std::string> lines;
    static void set(const char* path, const char* section, const char* key, const char* value) {
        // Keeps just the file name, so expected lines do not depend on the working folder.
        lines.push_back(std::string(launcher_test::fs::path(path).filename()) + " [" + section + "] " + key + "=" + value);
    }
    static inline const LauncherInputServices services = [] {
        LauncherInputServices s{};
        s.ini_set_value = set;
        return s;
    }();
    // Registers the recorder for the lifetime of this object. The destructor unregisters it, so a
    // later test does not write into this list.
    RecordedWrites() {
        lines.clear();
        launcher_set_input_services(&services);
    }
    ~RecordedWrites() { launcher_set_input_services(nullptr); }
};

// The braces zero the remaining fields, so the offers_ gates start closed and a test opens those
// it needs.
LauncherHostDescriptor snes(const char* config) {
    LauncherHostDescriptor d{};
    d.platform_name = "Super Nintendo";
    d.config_path = config;
    return d;
}

// From all zero bytes, a number the import leaves alone reads 0 and a text reads empty.
std::unique_ptr<LauncherSettings> zeroed() {
    auto s = std::make_unique<LauncherSettings>();
    std::memset(s.get(), 0, sizeof *s);
    return s;
}

TEST(SnesConfig, ImportReadsTheKnownKeysAndIgnoresTheRest) {
    WorkingFolder folder("snes_import");
    std::string config = folder.file("config.ini");
    // Rows that must be read are mixed with rows that must be skipped. WindowScale = 5 stands
    // before any section and is ignored, while the 3 under [graphics] counts despite lower case,
    // extra blanks and a carriage return.
    launcher_test::write_text(config,
                              "WindowScale = 5\n"                      // no section yet
                              "[graphics]\r\n"
                              "  windowscale = 3  \r\n"
                              "Fullscreen = 7\n"                       // out of range
                              "OutputMethod = opengl\n"
                              "IgnoreAspectRatio = TRUE\n"
                              "LinearFiltering = 1 ; on\n"
                              "VSync = adaptive\n"                     // gate closed
                              "Shader = crt.glslp\n"                   // gate closed
                              "DisplayAspect = SquarePixels\n"
                              "[Sound]\n"
                              "AudioFreq = 44100 # comment\n"
                              "Volume = 80x\n"                         // not a whole number
                              "EnableAudio = false\n"
                              "; Volume = 10\n"
                              "[Controller\n"                          // no ']' clears the section
                              "SourceP1 = 2\n"
                              "[ Controller ]\n"
                              "SourceP2 = 2\n"
                              "GuidP1 = " + std::string(39, 'g') + "\n"
                              "GuidP2 = " + std::string(40, 'h') + "\n"  // does not fit: kept
                              "[GamepadMap]\n"
                              "Deadzone = 25\n"
                              "DeadzoneP2=" + std::string(2100, '9') + "\n"  // over-long line skipped
                              "Deadzone = 99999999999999999999\n");
    auto s = zeroed();
    // Values other than zero show that a refused row keeps the old setting instead of resetting
    // it: volume stays 60 after 80x, and fullscreen stays 1 after 7.
    s->fullscreen = 1;
    s->volume = 60;
    s->audio_enabled = 1;
    s->player_deadzone[1] = 12;
    std::strcpy(s->player_guid[1], "kept");
    LauncherHostDescriptor d = snes(config.c_str());
    d.offers_display_aspect = 1;
    snes_config_import(s.get(), &d);
    EXPECT_EQ(s->scale, 3);
    EXPECT_EQ(s->fullscreen, 1);
    // Words in the file become numbers in the settings: opengl is 2 here, and SquarePixels below
    // is aspect index 1.
    EXPECT_EQ(s->output_method, 2);
    EXPECT_EQ(s->ignore_aspect_ratio, 1);
    EXPECT_EQ(s->linear_filter, 1);
    EXPECT_EQ(s->vsync, 0);
    EXPECT_STREQ(s->shader_path, "");
    EXPECT_EQ(s->aspect_index, 1);
    EXPECT_EQ(s->sample_rate, 44100);
    EXPECT_EQ(s->volume, 60);
    EXPECT_EQ(s->audio_enabled, 0);
    // SourceP1 follows the broken header and belongs to no section, whereas blanks inside [
    // Controller ] do no harm to SourceP2.
    EXPECT_EQ(s->player_source[0], 0);
    EXPECT_EQ(s->player_source[1], 2);
    EXPECT_EQ(std::string(s->player_guid[0]), std::string(39, 'g'));
    EXPECT_STREQ(s->player_guid[1], "kept");
    // The last Deadzone line holds a number too large to store, so the 25 before it stands.
    EXPECT_EQ(s->player_deadzone[0], 25);
    EXPECT_EQ(s->player_deadzone[1], 12);

    // Gates open the rows they guard; other consoles read nothing.
    d.offers_vsync = d.offers_shader = 1;
    // The same file is imported again into the same settings, so the new values come from the
    // opened gates alone.
    snes_config_import(s.get(), &d);
    EXPECT_EQ(s->vsync, 3);
    EXPECT_STREQ(s->shader_path, "crt.glslp");
    auto other = zeroed();
    LauncherHostDescriptor gba = snes(config.c_str());
    // With capitals and a trailing blank the name no longer counts as this console, so scale stays
    // 0 although the file says 3.
    gba.platform_name = "SUPER NINTENDO ";
    snes_config_import(other.get(), &gba);
    EXPECT_EQ(other->scale, 0);
}

TEST(SnesConfig, ExportWritesOnlyChangedValuesInTheirFileForm) {
    RecordedWrites writes;
    auto before = zeroed();
    before->scale = 2;
    before->vsync = 1;
    before->volume = 50;
    // Starting from a copy means that just the fields set below differ from before.
    auto now = std::make_unique<LauncherSettings>(*before);
    now->scale = 9;          // out of range: not written
    now->output_method = 1;
    now->vsync = 3;
    now->volume = 75;
    now->aspect_index = 2;   // gate closed
    // One changed source produces two lines: SourceP2 in [Controller] and EnableGamepad2 in
    // [GamepadMap].
    now->player_source[1] = 2;
    std::strcpy(now->player_guid[0], "0300abcd");
    std::strcpy(now->renderer_name, "gl\n");  // a line end never reaches the file
    LauncherHostDescriptor d = snes("");
    // The renderer gate is open, so its missing line is due to the line end in the name and not to
    // a closed gate.
    d.offers_vsync = d.offers_renderer = 1;
    snes_config_export(now.get(), before.get(), &d);
    // The comparison includes the order of the lines, which runs by section and not by the order
    // of the assignments above. Numbers appear as file words: vsync 3 is adaptive.
    EXPECT_EQ(writes.lines, (std::vector<std::string>{
                                "config.ini [Graphics] OutputMethod=SDL-Software",
                                "config.ini [Graphics] VSync=adaptive",
                                "config.ini [Sound] Volume=75",
                                "config.ini [Controller] SourceP2=2",
                                "config.ini [Controller] GuidP1=0300abcd",
                                "config.ini [GamepadMap] EnableGamepad2=true",
                            }));
    writes.lines.clear();
    LauncherHostDescriptor gba = d;
    gba.platform_name = "GAME BOY ADVANCE";
    snes_config_export(now.get(), before.get(), &gba);
    EXPECT_TRUE(writes.lines.empty());
}

TEST(SnesConfig, RunWindowImportsBeforeTheLauncherAndExportsWhatChanged) {
    WorkingFolder folder("snes_run");
    RecordedWrites writes;
    std::string config = folder.file("config.ini");
    launcher_test::write_text(config, "[Sound]\nVolume = 40\n");
    // Plays the user: it sees the model after the import, changes the volume and quits.
    launcher_test::ScriptedWindow window([](LauncherModel* m) {
        EXPECT_EQ(m->settings.volume, 40);  // read from the console's file
        m->settings.volume = 90;
        return int(kActionQuit);
    });
    LauncherHostDescriptor d = snes(config.c_str());
    auto settings = zeroed();
    // The volume goes from 100 to 40 by the import and to 90 in the window, and the single
    // recorded line carries 90.
    settings->volume = 100;
    run_window("Game", settings.get(), &d, nullptr, nullptr, 0);
    EXPECT_EQ(writes.lines, (std::vector<std::string>{"config.ini [Sound] Volume=90"}));

    // Over a running game the file is not read.
    d.game_running = 1;
    writes.lines.clear();
    settings->volume = 100;
    launcher_test::ScriptedWindow resumed([](LauncherModel* m) {
        EXPECT_EQ(m->settings.volume, 100);
        return int(kActionQuit);
    });
    run_window("Game", settings.get(), &d, nullptr, nullptr, 0);
    EXPECT_TRUE(writes.lines.empty());
}

} // namespace
