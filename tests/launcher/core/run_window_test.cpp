/*
 * Checks run_window by its result and by what it leaves in the settings, the launch path and the
 * files on disk. When SARVIK_NETPLAY_LAUNCH names a record file, the call handles a netplay
 * handoff, and a refusal is written to a .status file beside the record. Otherwise a
 * ScriptedWindow takes the place of the real window, and the action its callback returns decides
 * the result. The host callbacks are plain functions, so they exchange data with the tests through
 * globals that must be set before each call. The window size file and the theme lookup are also
 * tested directly.
 */
#include "launcher/core/run_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher_fixture.hpp"
#include "mods/mod_service_table.hpp"
#include "support/output_capture.hpp"

namespace {

using launcher_test::ScriptedWindow;
using launcher_test::WorkingFolder;

TEST(LauncherRunWindow, NetplayRecordWithoutAHostTableIsRefusedAndTheVariableRemoved) {
    WorkingFolder folder("run_window_netplay");
    launcher_test::write_text(folder.file("match.rec"), "record");
    // The environment belongs to the whole process, so run_window has to remove the variable, or a
    // later call would take up the same record again.
    setenv("SARVIK_NETPLAY_LAUNCH", folder.file("match.rec").c_str(), 1);
    // The window has no script because none may open: the handoff is refused first, and the opened
    // count must stay 0.
    ScriptedWindow window(nullptr);
    auto settings = std::make_unique<tolvane::LauncherSettings>();
    uint32_t result = 0;
    auto out = test_support::capture_output(
        [&] { result = tolvane::run_window("t", settings.get(), nullptr, nullptr, nullptr, 0); });
    EXPECT_EQ(result, tolvane::kRunWindowHandoffFailed);
    EXPECT_EQ(std::getenv("SARVIK_NETPLAY_LAUNCH"), nullptr);
    EXPECT_EQ(ScriptedWindow::opened, 0);
    EXPECT_EQ(launcher_test::read_text(folder.file("match.rec.status")),
              "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate "
              "itself; update the game\"}\n");
    EXPECT_NE(out.err.find("netplay handoff: this build of the game"), std::string::npos);
}

const char* g_reason = nullptr;
// Returning 1 refuses the record. The reason goes into the caller's buffer, cut to its size and
// always terminated by snprintf.
int32_t refuse(void*, const char*, char* reason, uint64_t size) {
    std::snprintf(reason, size, "%s", g_reason);
    return 1;
}
// Returning 0 means that there is no settled session to hand over.
int32_t no_session(void*, void*) { return 0; }

TEST(LauncherRunWindow, NetplayRefusalReasonIsEscapedAndSizesAreChecked) {
    WorkingFolder folder("run_window_reason");
    tolvane::LauncherNetplayTable table{};
    table.apply_launch_record = refuse;
    table.session_info = no_session;
    tolvane::LauncherHostDescriptor d{};
    d.netplay = &table;
    // Holds quotes, a backslash and a tab. In the status file the first two are escaped and the
    // tab becomes a space.
    g_reason = "bad \"seat\"\\\tnow";
    struct Case {
        size_t size;
        const char* why;
    };
    // The largest accepted record is 4194304 bytes, or 4 MiB, and only that case reaches the
    // refuse callback. An empty record and one that is a single byte larger are turned away with
    // the launcher's own message.
    const Case cases[] = {
        {0, "the launch record REC is empty or too large"},
        {4194305, "the launch record REC is empty or too large"},
        {4194304, "bad \\\"seat\\\"\\\\ now"},
    };
    for (const Case& c : cases) {
        std::string record = folder.file("r.rec");
        launcher_test::write_bytes(record, std::vector<uint8_t>(c.size, 'x'));
        // Set again for each case, because a run removes the variable.
        setenv("SARVIK_NETPLAY_LAUNCH", record.c_str(), 1);
        test_support::capture_output([&] { tolvane::run_window("t", nullptr, &d, nullptr, nullptr, 0); });
        std::string why = c.why;
        // REC marks the place of the record's path, which is known only at run time. It is put in
        // unescaped, so the path must not hold characters that JSON escapes.
        if (size_t at = why.find("REC"); at != std::string::npos) why.replace(at, 3, record);
        EXPECT_EQ(launcher_test::read_text(record + ".status"), "{\"ok\":false,\"why\":\"" + why + "\"}\n") << c.size;
    }
}

int32_t accept(void*, const char*, char*, uint64_t) { return 0; }
// Writes one recognisable byte, so the test can see whether the session reached the settings.
int32_t settled(void*, void* record) {
    static_cast<uint8_t*>(record)[0] = 1;
    return 1;
}
int32_t g_cleared = 1;
std::string g_cleared_for;
int32_t clear_mods(void*, const char* content) {
    // Keeps a copy of the name, so the test can check which content the mods were cleared for
    // after the call has returned.
    g_cleared_for = content;
    return g_cleared;
}

// A settled match still waits for the game's mods to be cleared for it.
TEST(LauncherRunWindow, NetplayHandoffClearsTheModsForTheContentFirst) {
    WorkingFolder folder("run_window_clear");
    tolvane::LauncherNetplayTable table{};
    table.apply_launch_record = accept;
    table.session_info = settled;
    tolvane::ModServiceTable mods{};
    mods.clear_for_match = clear_mods;
    tolvane::LauncherHostDescriptor d{};
    d.netplay = &table;
    d.mod_table = &mods;
    const std::string record = folder.file("m.rec");
    launcher_test::write_text(record, "record");
    for (int32_t cleared : {0, 1}) {
        g_cleared = cleared;
        // This text would survive if the callback were skipped, so a name left from the first pass
        // cannot make the second one succeed.
        g_cleared_for = "(not called)";
        setenv("SARVIK_NETPLAY_LAUNCH", record.c_str(), 1);
        // Fresh settings start with a zero session byte, so a 1 found below was written in this
        // pass.
        auto settings = std::make_unique<tolvane::LauncherSettings>();
        uint32_t result = 0;
        test_support::capture_output(
            [&] { result = tolvane::run_window("t", settings.get(), &d, "game.gba", nullptr, 0); });
        EXPECT_EQ(g_cleared_for, "game.gba");
        if (cleared) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(settings->netplay_session[0], 1);
        } else {
            EXPECT_EQ(result, tolvane::kRunWindowHandoffFailed);
            EXPECT_EQ(launcher_test::read_text(record + ".status"),
                      "{\"ok\":false,\"why\":\"the game's mods could not be cleared for the match\"}\n");
            // The match itself was settled, yet its session must not reach the settings when the
            // mods could not be cleared.
            EXPECT_EQ(settings->netplay_session[0], 0);
        }
    }
}

TEST(LauncherRunWindow, WindowSizeFileIsReadAndRewritten) {
    WorkingFolder folder("run_window_size");
    std::string ini = folder.file("launcher-window.ini");
    struct Case {
        const char* text;
        int width, height;
    };
    // Both sizes must lie between 200 and 16384, and if either is missing or out of range both
    // fall back to 1100 by 880. Spaces and a carriage return after the number are accepted, but a
    // letter there or a space before the key is not. For a repeated key the last line counts, so
    // 640 followed by 700 gives 700.
    const Case cases[] = {
        {"logical_width=199\nlogical_height=500\n", 1100, 880},
        {"logical_width=16385\nlogical_height=500\n", 1100, 880},
        {"logical_width=900\n", 1100, 880},
        {"logical_width=16384\nlogical_height=200\n", 16384, 200},
        {"logical_width=640 \r\nlogical_height=480\nlogical_width=700\n", 700, 480},
        {" logical_width=640\nlogical_height=480\n", 1100, 880},
        {"logical_width=640x\nlogical_height=480\n", 1100, 880},
    };
    for (const Case& c : cases) {
        launcher_test::write_text(ini, c.text);
        // Starting from 0 shows that the fallback size is written by the function itself.
        int w = 0, h = 0;
        tolvane::launcher_window_size_read(ini.c_str(), &w, &h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
    char path[64];
    EXPECT_FALSE(tolvane::launcher_window_size_path(nullptr, path, sizeof path));
    ASSERT_TRUE(tolvane::launcher_window_size_path("config.ini", path, sizeof path));
    EXPECT_STREQ(path, "launcher-window.ini");
    // Either slash can end the folder part, and the last one wins, so the result keeps a\b/ and
    // replaces only the file name.
    ASSERT_TRUE(tolvane::launcher_window_size_path("a\\b/c.ini", path, sizeof path));
    EXPECT_STREQ(path, "a\\b/launcher-window.ini");

    std::string config = folder.file("config.ini");
    tolvane::LauncherHostDescriptor d{};
    d.config_path = config.c_str();
    ScriptedWindow window([](tolvane::LauncherModel*) { return int(tolvane::kActionQuit); });
    ScriptedWindow::close_width = 150;  // too narrow: the file stays as it is
    ScriptedWindow::close_height = 600;
    // This is not a valid size file, so finding it unchanged proves that nothing was written, not
    // even the default size.
    launcher_test::write_text(ini, "keep\n");
    test_support::capture_output([&] { tolvane::run_window(nullptr, nullptr, &d, nullptr, nullptr, 0); });
    EXPECT_EQ(launcher_test::read_text(ini), "keep\n");
    // The height of 600 is still set from above, so only the width decides that the size is now
    // saved.
    ScriptedWindow::close_width = 1280;
    test_support::capture_output([&] { tolvane::run_window(nullptr, nullptr, &d, nullptr, nullptr, 0); });
    EXPECT_EQ(launcher_test::read_text(ini),
              "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=600\n");
}

TEST(LauncherRunWindow, ResultsFollowTheWindowAction) {
    WorkingFolder folder("run_window_results");
    launcher_test::write_bytes(folder.file("game.gba"), launcher_test::pattern_bytes(100));
    const char* sha1s[] = {"0000000000000000000000000000000000000000"};  // unverified: nothing beside the program
    tolvane::LauncherHostDescriptor d{};
    d.expected_sha1 = sha1s;
    d.expected_sha1_count = 1;
    // The script captures this variable by reference, so changing it later makes the same window
    // quit instead of play.
    int action = tolvane::kActionPlay;
    ScriptedWindow window([&](tolvane::LauncherModel* model) {
        model->settings.volume = 12;
        return action;
    });
    auto settings = std::make_unique<tolvane::LauncherSettings>();
    // A session left from an earlier match must be gone after a run without a handoff, which is
    // checked after the second run.
    settings->netplay_session[0] = 9;
    // The old text makes sure that the launch path is really written when the player starts the
    // game.
    char launch[1024] = "stale";
    std::string content = folder.file("game.gba");
    EXPECT_EQ(tolvane::run_window("t", settings.get(), &d, content.c_str(), launch, sizeof launch),
              tolvane::kRunWindowPlay);
    EXPECT_STREQ(launch, content.c_str());
    EXPECT_EQ(settings->volume, 12);
    action = tolvane::kActionQuit;
    EXPECT_EQ(tolvane::run_window("t", settings.get(), &d, content.c_str(), launch, sizeof launch),
              tolvane::kRunWindowQuit);
    EXPECT_EQ(settings->netplay_session[0], 0);
    // Without a window backend the call must report that there is no window and return.
    tolvane::launcher_set_window_backend(nullptr);
    EXPECT_EQ(tolvane::run_window("t", settings.get(), &d, nullptr, nullptr, 0), tolvane::kRunWindowNoWindow);
}

TEST(LauncherRunWindow, ThemeByShortId) {
    struct Case {
        const char* id;
        const char* theme;
    };
    // Upper case is accepted, and an unknown id beginning with gb, such as gbx, gets the gb theme.
    // That does not extend to other consoles: n6x gets the default theme, as does a null id.
    const Case cases[] = {{"gba", "gba"}, {"GBA", "gba"}, {"gbc", "gbc"}, {"gbx", "gb"}, {"gb", "gb"},
                          {"ps2", "psx"}, {"genesis", "genesis"}, {"nds", "nds"}, {"n64", "n64"},
                          {"n6x", "default"}, {"nes", "nes"}, {"snes", "default"}, {nullptr, "default"}};
    for (const Case& c : cases) EXPECT_STREQ(tolvane::launcher_theme_name(c.id), c.theme) << (c.id ? c.id : "null");
    tolvane::LauncherTheme gba = tolvane::launcher_theme_for("gba");
    EXPECT_FLOAT_EQ(gba.url_text.r, 0.463f);
    EXPECT_EQ(gba.scanlines, 0u);
    // snes has no theme of its own here, so this reads the scanlines of the default theme, which
    // differ from those of gba.
    EXPECT_EQ(tolvane::launcher_theme_for("snes").scanlines, 1u);
    EXPECT_FLOAT_EQ(gba.font_size, 18.0f);
}

// The host's window icon is set on the window before the model exists; a
// host without one, or no host at all, sets none.
TEST(LauncherRunWindow, WindowIconComesFromTheHost) {
    WorkingFolder folder("run_window_icon");
    ScriptedWindow window([](tolvane::LauncherModel*) { return int(tolvane::kActionQuit); });
    tolvane::LauncherHostDescriptor d{};
    d.window_icon_path = "assets/icon.png";
    tolvane::run_window("t", nullptr, &d, nullptr, nullptr, 0);
    tolvane::run_window("t", nullptr, nullptr, nullptr, nullptr, 0);
    // Two windows open but only one icon is recorded, so the run without a host must not repeat
    // the icon of the run before it.
    EXPECT_EQ(ScriptedWindow::icons, (std::vector<std::string>{"assets/icon.png"}));
    EXPECT_EQ(ScriptedWindow::opened, 2);
}

} // namespace
