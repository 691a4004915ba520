// The settings bridge against a real host window on SDL's dummy driver: the
// window settings, the clamps, the requests and the quit double press, the
// fall-through to the descriptor's hooks, and the schema run_game builds.
#include "session/settings_bridge.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "host/input_bindings.hpp"
#include "host/preferences.hpp"
#include "machine/device_scheduler.hpp"
#include "menu/settings_menu_model.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/clock.hpp"
#include "session/run_options.hpp"
#include "session/settings_schema.hpp"
#include "support/bus_fixture.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"
#include "video/ppu.hpp"

namespace {

using namespace tolvane;

// The item's own range is 0 to 1000, wider than the limits under test. When 130 is written to the
// volume and 100 comes back, the limit is therefore the bridge's and not the item's.
SettingsItem key(const char* k) { return {k, "S", k, nullptr, kSettingsRange, 0, 1000, 1, nullptr, 0, nullptr}; }

// For keys that must be served: an answer other than 1 fails the test, and -999 comes back if
// nothing was written. Tests of a refusal call settings_bridge_get directly.
int32_t get(SettingsBridgeState& s, const char* k) {
    const SettingsItem item = key(k);
    int32_t v = -999;
    EXPECT_EQ(settings_bridge_get(&s, &item, &v), 1) << k;
    return v;
}

// Hands back the bridge's answer unchecked, so a caller can expect either 1 or 0.
int set(SettingsBridgeState& s, const char* k, int32_t v) {
    const SettingsItem item = key(k);
    return settings_bridge_set(&s, &item, v);
}

int act(SettingsBridgeState& s, const char* k) {
    const SettingsItem item = key(k);
    return settings_bridge_action(&s, &item);
}

int enabled(SettingsBridgeState& s, const char* k) {
    const SettingsItem item = key(k);
    return settings_bridge_enabled(&s, &item);
}

// Nanoseconds, read by the bridge through state.now_ns. SetUp does not reset it, so a test that
// depends on the time must set it first.
int64_t g_now = 0;
int64_t fake_now() { return g_now; }

// The descriptor's hooks: they serve "game.*" keys and log everything else.
std::map<std::string, int32_t> g_hook_values;
// The get, set, action and set_text hooks log before they decide, so refused calls appear too. The
// enabled and get_text hooks log nothing.
std::vector<std::string> g_hook_log;
bool hook_get(const char* k, int32_t* out) {
    g_hook_log.push_back(std::string("get ") + k);
    // rfind limited to position 0 is a prefix test. A refused key leaves *out alone; a "game." key
    // that was never set reads as 0, because the map creates it.
    if (std::string(k).rfind("game.", 0) != 0) return false;
    *out = g_hook_values[k];
    return true;
}
bool hook_set(const char* k, int32_t v) {
    g_hook_log.push_back(std::string("set ") + k);
    g_hook_values[k] = v;
    return true;
}
bool hook_action(const char* k) {
    g_hook_log.push_back(std::string("action ") + k);
    return true;
}
bool hook_enabled(const char* k) { return std::string(k) != "game.locked"; }
// The game serves one text item, and takes no empty name.
bool hook_get_text(const char* k, char* buffer, uint64_t capacity) {
    if (std::string(k) != "game.name") return false;
    // Cuts the text to the capacity and ends it with a zero. With capacity 0 it writes nothing,
    // yet the hook still returns true.
    std::snprintf(buffer, capacity, "text of %s", k);
    return true;
}
bool hook_set_text(const char* k, const char* text) {
    g_hook_log.push_back(std::string(k) + "=" + text);
    return std::string(k) == "game.name" && *text;
}

// The state holds pointers to the fixture's window, gyro factor and descriptor, so a test can
// change any of them after SetUp and the next bridge call sees it. A test that builds a menu
// stores it in state.menu and leaves the freeing to TearDown.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        // The drivers must be named before the window is created, since SDL picks them when its
        // subsystems start; set later, they would not keep the test off a real display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TOLVANE_WINDOW_HIDDEN", "1", 1);
        ASSERT_TRUE(host_window_create(window, 2, 240, 160, "bridge", nullptr, false, false, false, false));
        state.window = &window;
        state.gyro_sensitivity = &gyro;
        state.descriptor = &descriptor;
        state.now_ns = fake_now;
        g_hook_log.clear();
        g_hook_values.clear();
    }
    void TearDown() override {
        settings_menu_free(state.menu);
        host_window_destroy(window);
    }

    HostWindow window;
    // A factor, while the bridge's item counts in percent: 0.25 here reads as 25.
    float gyro = 0.25f;
    RunOptions descriptor;
    SettingsBridgeState state;
};

TEST_F(Bridge, WindowScaleStepsToTheWantedScaleAndIsDisabledInFullscreen) {
    EXPECT_EQ(get(state, "display.window_scale"), 2);
    EXPECT_EQ(set(state, "display.window_scale", 5), 1);
    EXPECT_EQ(host_window_scale(window), 5);
    int w = 0, h = 0;
    // Asks SDL itself, so the test sees the real window grow to 1200x800 and not just a stored
    // scale.
    SDL_GetWindowSize(window.state->window, &w, &h);
    EXPECT_EQ(w, 5 * 240);
    EXPECT_EQ(h, 5 * 160);
    EXPECT_EQ(enabled(state, "display.window_scale"), 1);

    // The display mode as the window holds it after a switch SDL accepted.
    window.state->display_mode = kDisplayBorderless;
    // The mode was written straight into the window's state, so reading it back shows that the
    // bridge asks the window and keeps no copy of its own.
    EXPECT_EQ(get(state, "display.fullscreen"), kDisplayBorderless);
    EXPECT_EQ(enabled(state, "display.window_scale"), 0);
    set(state, "display.window_scale", 3);
    EXPECT_EQ(host_window_scale(window), 5);  // the window ignores scale steps in fullscreen
}

TEST_F(Bridge, ValuesAreLimitedToTheirRanges) {
    int32_t resolution = 1;
    // With this pointer set, the bridge serves graphics.resolution_scale; where it is left unset,
    // as in the test of unserved keys, the same key gets 0. It points at a local, so it must not
    // be used after this test body.
    state.resolution_scale = &resolution;
    // Upper limit for the slot: 12 is written and 9 is read back, while 0 is raised to 1.
    state.state_slot_count = 9;
    struct Case {
        const char* key;
        int32_t written, read;
    } cases[] = {
        {"system.state_slot", 0, 1},          {"system.state_slot", 12, 9},
        {"system.state_slot", 4, 4},          {"assist.fast_forward_speed", 1, 2},
        {"assist.fast_forward_speed", 11, 10}, {"input.gyro_sensitivity", 10, 25},
        {"input.gyro_sensitivity", 125, 125}, {"input.gyro_sensitivity", 900, 400},
        {"graphics.resolution_scale", 0, 1},  {"graphics.resolution_scale", 500, 128},
        {"audio.volume", 130, 100},           {"audio.volume", -5, 0},
        {"display.view_mode", 2, 2},          {"graphics.linear_filter", 7, 1},
        {"display.fps_readout", 1, 1},        {"display.fps_readout", 0, 0},
    };
    for (const Case& c : cases) {
        // The answer is 1 even for a value that had to be limited: it tells whether the key was
        // served, not whether the value was kept.
        EXPECT_EQ(set(state, c.key, c.written), 1) << c.key;
        EXPECT_EQ(get(state, c.key), c.read) << c.key << " " << c.written;
    }
    // The last sensitivity row wrote 900, which was limited to 400 percent, a factor of 4.
    EXPECT_FLOAT_EQ(gyro, 4.0f);
    set(state, "input.gyro_sensitivity", 10);
    EXPECT_FLOAT_EQ(gyro, 0.25f);
    // Raised by the row that wrote display.view_mode; the new mode is left pending for a consumer
    // outside the bridge call.
    EXPECT_TRUE(state.view_mode_pending);
    // A sensitivity in hundredths reads back as the nearest whole percent, halves away from zero.
    gyro = 0.125f;
    // 0.125 is 12.5 percent and rounds up to 13. That is below the 25 a write would allow, so
    // reading reports the factor as it stands and applies no limit.
    EXPECT_EQ(get(state, "input.gyro_sensitivity"), 13);
    gyro = 0.333f;
    EXPECT_EQ(get(state, "input.gyro_sensitivity"), 33);
}

TEST_F(Bridge, AssistSwitchOffAlsoStopsFastForward) {
    // Only switching assist off touches fast-forward. Switching it on keeps a running fast-forward
    // and does not start a stopped one.
    struct Case {
        bool fast_forward_before;
        int32_t assist;
        bool fast_forward_after;
    } cases[] = {{true, 0, false}, {true, 1, true}, {false, 1, false}};
    for (const Case& c : cases) {
        state.fast_forward = c.fast_forward_before;
        set(state, "assist.enabled", c.assist);
        EXPECT_EQ(state.fast_forward, c.fast_forward_after) << c.fast_forward_before << c.assist;
        EXPECT_EQ(get(state, "assist.enabled"), c.assist);
    }
}

// Offered but switched off, the assist keys and the state slot and save keys are disabled, while
// assist.enabled stays usable, or the player could not switch assist back on. When assist is not
// offered, the switch has no say and the keys stay enabled.
TEST_F(Bridge, AssistKeysAreGatedOnlyWhenAssistIsOffered) {
    struct Case {
        bool offered, on;
        const char* key;
        int expected;
    } cases[] = {
        {true, false, "assist.fast_forward", 0}, {true, false, "system.save_state", 0},
        {true, false, "system.state_slot", 0},   {true, false, "assist.enabled", 1},
        {true, true, "assist.rewind", 1},        {false, false, "assist.fast_forward", 1},
        {false, false, "system.load_state", 1},  {true, false, "game.locked", 0},
        {true, false, "game.open", 1},
    };
    // Decides the two "game." rows: game.locked is refused and game.open allowed, even with assist
    // offered and off.
    descriptor.settings_enabled = hook_enabled;
    for (const Case& c : cases) {
        state.assist_offered = c.offered;
        state.assist_enabled = c.on;
        EXPECT_EQ(enabled(state, c.key), c.expected) << c.key << c.offered << c.on;
    }
    // Missing arguments count as enabled here, unlike get, set and action, which answer 0.
    EXPECT_EQ(settings_bridge_enabled(nullptr, nullptr), 1);
}

// The first press sets a deadline three seconds ahead, and a second press up to and including it
// quits. From 10 s the deadline is 13 s, so 12 and 13 quit; 14 is too late and becomes a new first
// press with its deadline at 17 s. Quitting clears the deadline to 0.
TEST_F(Bridge, QuitNeedsASecondPressWithinThreeSeconds) {
    struct Case {
        int64_t first_s, second_s;
        bool quits;
    } cases[] = {{10, 12, true}, {10, 13, true}, {10, 14, false}};
    for (const Case& c : cases) {
        // Each row must start with no press pending, or the deadline left by the row before could
        // turn its first press into a second one.
        state.quit_deadline = 0;
        state.quit_request = false;
        g_now = c.first_s * 1'000'000'000;
        EXPECT_EQ(act(state, "system.quit"), 1);
        EXPECT_FALSE(state.quit_request);
        g_now = c.second_s * 1'000'000'000;
        act(state, "system.quit");
        EXPECT_EQ(state.quit_request, c.quits) << c.first_s << " then " << c.second_s;
        // A late press re-arms the window from itself.
        EXPECT_EQ(state.quit_deadline, c.quits ? 0 : (c.second_s + 3) * 1'000'000'000);
    }
}

TEST_F(Bridge, StateActionsBecomeRequestsAndCloseTheMenu) {
    // A real menu is needed because the actions are also checked for closing it.
    state.menu = build_session_settings_menu(descriptor, state, false);
    ASSERT_NE(state.menu, nullptr);
    struct Case {
        const char* key;
        // A pointer to member names the request field each action fills, so one loop covers both.
        int32_t SettingsBridgeState::*request;
    } cases[] = {{"system.save_state", &SettingsBridgeState::save_request},
                 {"system.load_state", &SettingsBridgeState::load_request}};
    for (const Case& c : cases) {
        // Reopened for each row, since the action before it closed the menu.
        settings_menu_open(state.menu);
        state.state_slot = 3;
        EXPECT_EQ(act(state, c.key), 1);
        // The request carries the slot number itself, not a flag: slot 3 was chosen, so 3 is
        // expected.
        EXPECT_EQ(state.*c.request, 3) << c.key;
        EXPECT_FALSE(settings_menu_is_open(state.menu)) << c.key;
    }
    settings_menu_open(state.menu);
    // Rewind, by contrast, is a plain flag and takes no slot.
    act(state, "assist.rewind");
    EXPECT_TRUE(state.rewind_request);
    EXPECT_FALSE(settings_menu_is_open(state.menu));
    settings_menu_open(state.menu);
    act(state, "system.resume");
    EXPECT_FALSE(settings_menu_is_open(state.menu));
}

TEST_F(Bridge, UnservedKeysGoToTheDescriptorHooks) {
    // No high-resolution hooks and no descriptor hooks: the key is nobody's.
    const SettingsItem resolution = key("graphics.resolution_scale");
    int32_t v = 0;
    EXPECT_EQ(settings_bridge_get(&state, &resolution, &v), 0);
    EXPECT_EQ(settings_bridge_set(&state, &resolution, 2), 0);
    EXPECT_EQ(act(state, "system.reset"), 0);
    char text[32] = "untouched";
    EXPECT_EQ(settings_bridge_get_text(&state, &resolution, text, sizeof text), 0);

    // The hooks are installed after the state was given the descriptor, and the calls below reach
    // them, so the bridge looks them up at the time of the call.
    descriptor.settings_get = hook_get;
    descriptor.settings_set = hook_set;
    descriptor.settings_action = hook_action;
    descriptor.settings_get_text = hook_get_text;
    descriptor.settings_set_text = hook_set_text;
    EXPECT_EQ(set(state, "game.speed", 7), 1);
    EXPECT_EQ(get(state, "game.speed"), 7);
    EXPECT_EQ(settings_bridge_get(&state, &resolution, &v), 0);  // the hook refuses it
    EXPECT_EQ(act(state, "system.reset"), 1);
    const SettingsItem name = key("game.name");
    EXPECT_EQ(settings_bridge_get_text(&state, &name, text, sizeof text), 1);
    EXPECT_STREQ(text, "text of game.name");
    // The hook would return true even for capacity 0, so this refusal comes from the bridge, which
    // does not accept a buffer without room.
    EXPECT_EQ(settings_bridge_get_text(&state, &name, text, 0), 0);
    EXPECT_EQ(settings_bridge_set_text(&state, &name, "Ada"), 1);
    // The hook's refusal is the bridge's answer.
    const SettingsItem other = key("game.other");
    EXPECT_EQ(settings_bridge_get_text(&state, &other, text, sizeof text), 0);
    EXPECT_EQ(settings_bridge_set_text(&state, &name, ""), 0);
    EXPECT_EQ(settings_bridge_set_text(&state, &other, "Bo"), 0);
    // The exact order shows one hook call for each request, with the refused ones included: the
    // resolution read, the empty name and game.other. Text reads are absent because that hook does
    // not log.
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"set game.speed", "get game.speed",
                                                    "get graphics.resolution_scale", "action system.reset",
                                                    "game.name=Ada", "game.name=", "game.other=Bo"}));
    // Served keys never reach the hooks.
    g_hook_log.clear();
    get(state, "audio.volume");
    EXPECT_TRUE(g_hook_log.empty());
}

TEST_F(Bridge, MissingArgumentsServeNothing) {
    const SettingsItem volume = key("audio.volume");
    int32_t v = 0;
    EXPECT_EQ(settings_bridge_get(nullptr, &volume, &v), 0);
    EXPECT_EQ(settings_bridge_get(&state, nullptr, &v), 0);
    EXPECT_EQ(settings_bridge_get(&state, &volume, nullptr), 0);
    EXPECT_EQ(settings_bridge_action(&state, nullptr), 0);
    // The volume belongs to the window, so without one the key is not served for reading or
    // writing. TearDown destroys the fixture's own window object and is not affected by this
    // pointer.
    state.window = nullptr;
    EXPECT_EQ(settings_bridge_get(&state, &volume, &v), 0);
    EXPECT_EQ(settings_bridge_set(&state, &volume, 5), 0);
}

// The items of a schema, as "Section: label" in model order.
std::vector<std::string> rows_of(SettingsMenuModel* m) {
    std::vector<std::string> out;
    for (uint64_t s = 0; s < m->section_count; ++s) {
        // Row count and row info refer to the section entered last, so this must come before both.
        // It moves the model's own position, which stays at the last section afterwards.
        settings_menu_enter_section(m, s);
        for (uint64_t i = 0; i < settings_menu_level_row_count(m); ++i) {
            SettingsRowInfo info;
            settings_menu_row_info(m, i, &info);
            out.push_back(std::string(m->sections[s]) + ": " + info.label);
        }
    }
    return out;
}

// With a sound driver found, "audio.enhanced" switches the re-mix at the
// current cycle: the devices first catch up in the old mix path, the event
// schedule is rebuilt after the switch, and the choice goes to config.ini.
TEST_F(Bridge, EnhancedAudioCatchesUpSwitchesResyncsAndIsSaved) {
    test_support::BusFixture machine;
    auto ppu = std::make_unique<gba::GbaPpu>();
    machine.bus->io.ppu = ppu.get();
    runtime_attach_bus(machine.bus.get());
    runtime_attach_ppu(ppu.get());
    gba::GbaApu& apu = machine.bus->apu;
    // Arming alone does not switch the re-mix on: the first read of audio.enhanced below still
    // gives 0.
    apu.shadow.arm({{0x400, 0x03000001}}, machine.rom.data(), machine.rom.size(), machine.bus->ewram,
                   gba::GbaBus::kEwramSize, machine.bus->iwram, gba::GbaBus::kIwramSize, false);
    state.apu = &apu;
    const std::filesystem::path folder = test_support::fresh_test_folder("bridge_enhanced");
    // Tells the window which folder holds config.ini; the switches below are saved there.
    host_window_load_prefs(window, folder.string().c_str());
    // Opens the file anew at each call, so every check sees what is on disk at that moment.
    const auto config = [&] {
        std::ifstream in(folder / "config.ini");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(get(state, "audio.enhanced"), 0);

    const uint64_t made = apu.samples_generated();
    // Sets up a machine in arrears: 8192 cycles have passed that the devices have not seen, and
    // the event countdown holds an outdated 1. The switch has to settle both.
    g_runtime_pending_cycles = 8 * 1024;
    g_runtime_event_countdown = 1;
    int result = 0;
    const std::string err = test_support::capture_output([&] { result = set(state, "audio.enhanced", 1); }).err;
    EXPECT_EQ(result, 1);
    EXPECT_NE(err.find("[audio] MP2K shadow mixer ARMED by the player\n"), std::string::npos) << err;
    EXPECT_EQ(g_runtime_pending_cycles, 0u);
    // One block takes 1024 cycles here, so the 8192 pending cycles must yield at least eight
    // blocks. Fewer would mean that the pending time was dropped or left for the new mix path.
    EXPECT_GE(apu.samples_generated(), made + 8 * apu.samples_per_block()) << "eight blocks made before the switch";
    // The countdown must equal the distance the scheduler works out now. The check for more than 1
    // after it rules out the planted value having been left in place.
    EXPECT_EQ(uint32_t(g_runtime_event_countdown), tolvane::runtime_machine().event_distance());
    EXPECT_GT(g_runtime_event_countdown, 1);
    EXPECT_TRUE(apu.shadow_enabled);
    EXPECT_EQ(get(state, "audio.enhanced"), 1);
    EXPECT_NE(config().find("[Audio]\nenhanced = 1\n"), std::string::npos) << config();

    // Switching off is stored as an explicit 0; the line is not removed from the file.
    EXPECT_EQ(set(state, "audio.enhanced", 0), 1);
    EXPECT_FALSE(apu.shadow_enabled);
    EXPECT_NE(config().find("[Audio]\nenhanced = 0\n"), std::string::npos) << config();
    // The bus and the picture unit are locals of this test, while the runtime and the fixture's
    // state outlive the body, so the pointers are cleared before their targets go.
    state.apu = nullptr;
    runtime_attach_ppu(nullptr);
    runtime_attach_bus(nullptr);
}

// Changes made in the menu this game builds: those the next session can
// read reach config.ini ([Launcher] for what the launcher also offers,
// [Display] for the readout) and keep the "Saved" notice; the others say
// they hold for this session; an unwritable file says it was not saved.
TEST_F(Bridge, MenuChangesReachTheFileTheNextSessionReads) {
    const std::filesystem::path folder = test_support::fresh_test_folder("bridge_kept");
    const std::filesystem::path config = folder / "config.ini";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // window loads it. Volume is left out to see a key added, scale is present to see one
    // replaced, and [KeyMap] must survive both.
    std::ofstream(config) << "[Launcher]\nscale = 2\nassist_tools = 1\n[KeyMap]\nPause = Shift+P\n";
    test_support::capture_output([&] {
        host_window_load_bindings(window, folder.string().c_str(), 1, 4, nullptr, nullptr);
        host_window_load_prefs(window, folder.string().c_str());
    });
    state.menu = build_session_settings_menu(descriptor, state, false);
    ASSERT_NE(state.menu, nullptr);
    const auto text = [&] {
        std::ifstream in(config);
        std::ostringstream t;
        t << in.rdbuf();
        return t.str();
    };
    // The rows share one menu and one file, so their changes add up in order. Volume goes one step
    // down from 100 to 95 and is appended to [Launcher]; scale goes from 2 to 3 in its place; the
    // FPS readout creates its [Display] section.
    const struct {
        const char* section;
        const char* label;
        int32_t input;
        const char* toast;
        const char* in_file;  // null: the file is unchanged
    } cases[] = {
        {"Audio", "Volume", kSettingsInputLeft, "Saved", "[Launcher]\nscale = 2\nassist_tools = 1\nvolume = 95\n"},
        {"Display", "Window scale", kSettingsInputRight, "Saved", "[Launcher]\nscale = 3\n"},
        {"Display", "Show FPS", kSettingsInputAccept, "Saved", "\n[Display]\nfps_readout = 1\n"},
        {"Graphics", "Linear filter", kSettingsInputAccept, "Saved", "linear_filter = 1\n"},
        {"System", "State slot", kSettingsInputRight, "Set for this session", nullptr},
        {"Audio", "Audio", kSettingsInputAccept, "Set for this session", nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(settings_menu_open_section(state.menu, c.section)) << c.section;
        SettingsRowInfo info;
        // The loop moves the menu's own row, so on the break the cursor already stands on the
        // wanted item and the input below acts on it. The assertion after it stops the test before
        // an input can reach another row.
        for (state.menu->row = 0; settings_menu_row_info(state.menu, state.menu->row, &info); ++state.menu->row)
            if (std::string(info.label) == c.label) break;
        ASSERT_STREQ(info.label, c.label);
        // Taken before the input, so a setting that holds only for this session can be shown to
        // leave the file exactly as it was.
        const std::string before = text();
        test_support::capture_output([&] { settings_menu_input(state.menu, c.input, 1, 0); });
        EXPECT_STREQ(state.menu->toast, c.toast) << c.label;
        if (c.in_file) {
            EXPECT_NE(text().find(c.in_file), std::string::npos) << c.label << "\n" << text();
        } else {
            EXPECT_EQ(text(), before) << c.label;
        }
    }
    EXPECT_NE(text().find("[KeyMap]\nPause = Shift+P\n"), std::string::npos) << "other sections stay";
    // What the next session reads back.
    const SavedDisplaySettings saved = read_saved_display_settings(config.string());
    EXPECT_EQ(saved.scale, 3);
    EXPECT_EQ(saved.volume, 95);
    EXPECT_EQ(saved.linear_filter, true);
    // No row changed the fullscreen mode, and a key that is absent from the file reads as no
    // value, which is distinct from a stored 0.
    EXPECT_EQ(saved.fullscreen, std::nullopt);
    // Acts out the next start: the window is rebuilt at scale 1 in the same object, so
    // state.window stays valid, and the folder is what carries the settings over.
    test_support::capture_output([&] {
        host_window_destroy(window);
        ASSERT_TRUE(host_window_create(window, 1, 240, 160, "next", nullptr, false, false, false, false));
        host_window_load_bindings(window, folder.string().c_str(), 1, 4, nullptr, nullptr);
        host_window_load_prefs(window, folder.string().c_str());
    });
    bool readout = false;
    EXPECT_TRUE(host_window_saved_fps_readout(window, &readout));
    EXPECT_TRUE(readout);

    // A config.ini that cannot be replaced: the change holds, the notice says so.
    std::filesystem::remove(config);
    // A folder with the file's name cannot be opened for writing or replaced by a file, so saving
    // fails whatever rights the test runs with.
    std::filesystem::create_directories(config);
    ASSERT_TRUE(settings_menu_open_section(state.menu, "Audio"));
    // Volume is the second row of the Audio section, after the Audio switch.
    state.menu->row = 1;
    const std::string err = test_support::capture_output([&] { settings_menu_input(state.menu, kSettingsInputLeft, 1, 0); }).err;
    EXPECT_STREQ(state.menu->toast, "Not saved: config.ini is not writable");
    EXPECT_EQ(host_window_volume(window), 95) << "100 in the new window, one step down";
    EXPECT_NE(err.find("host_window: preferences not saved ("), std::string::npos) << err;
}

TEST(SavedDisplaySettings, LimitedAsTheLauncherLimitsThem) {
    const std::filesystem::path folder = test_support::fresh_test_folder("saved_display");
    // Scale is held to 1 to 8 and volume to 0 to 100, but an unknown fullscreen mode falls back to
    // 0: 3 gives 0, not 2. Any case of section and key names is accepted, as the second row shows.
    // Keys under another section do not count, and what is not found stays without a value.
    const struct {
        const char* text;
        std::optional<int32_t> scale, volume, fullscreen;
        std::optional<bool> linear;
    } cases[] = {
        {"[Launcher]\nscale = 0\nvolume = 130\nfullscreen = 3\nlinear_filter = 2\n", 1, 100, 0, true},
        {"[launcher]\nScale = 12\nvolume = -5\nfullscreen = 2\n", 8, 0, 2, std::nullopt},
        {"[Other]\nscale = 4\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Opening the stream empties the file, so nothing from the row before remains; it closes
        // again before the read.
        std::ofstream(folder / "config.ini") << c.text;
        const SavedDisplaySettings s = read_saved_display_settings((folder / "config.ini").string());
        EXPECT_EQ(s.scale, c.scale) << c.text;
        EXPECT_EQ(s.volume, c.volume) << c.text;
        EXPECT_EQ(s.fullscreen, c.fullscreen) << c.text;
        EXPECT_EQ(s.linear_filter, c.linear) << c.text;
    }
    // A file that does not exist reads like one without the keys, not as an error.
    EXPECT_EQ(read_saved_display_settings((folder / "missing.ini").string()).scale, std::nullopt);
}

TEST_F(Bridge, SchemaFollowsTheDescriptor) {
    // Gives high_resolution a non-null address; its value plays no part in the checks.
    int marker = 0;
    SettingsItem extra = {"game.extra", "Game", "Extra", nullptr, kSettingsToggle, 0, 1, 1, nullptr, 0, nullptr};
    RunOptions assist;
    assist.assist_tools = true;
    assist.rewind_seconds = 5;
    assist.has_gyro = true;
    assist.high_resolution = &marker;
    assist.widescreen_capable = true;
    assist.max_view_width = 480;
    assist.extra_settings = &extra;
    assist.extra_settings_count = 1;
    assist.state_slots = 12;
    SettingsMenuModel* m = build_session_settings_menu(assist, state, true);
    ASSERT_NE(m, nullptr);
    // With assist tools offered, the state slot, save and load rows stand under Assist Tools. With
    // the plain descriptor of the menu test above, State slot is found under System. The game's
    // own item comes last.
    EXPECT_EQ(rows_of(m), (std::vector<std::string>{
                              "Display: Fullscreen", "Display: Window scale", "Display: View mode",
                              "Display: Resolution scale", "Display: Show FPS", "Graphics: Linear filter",
                              "Audio: Audio", "Audio: Volume", "Audio: Enhanced audio", "System: Resume game",
                              "Motion: Gyro sensitivity", "Assist Tools: Assist Tools", "Assist Tools: State slot",
                              "Assist Tools: Save state", "Assist Tools: Load state", "Assist Tools: Fast-forward",
                              "Assist Tools: Fast-forward speed", "Assist Tools: Rewind 1 second", "Game: Extra"}));
    // The list above has already shown that these rows exist, so the loop looks only into their
    // details.
    for (uint64_t i = 0; i < m->desc.item_count; ++i) {
        const SettingsItem& it = m->desc.items[i];
        if (std::string(it.key) == "system.state_slot") {
            // The descriptor asks for 12 slots and the schema offers no more than 10.
            EXPECT_EQ(it.max, 10);
        }
        if (std::string(it.key) == "display.view_mode") {
            EXPECT_EQ(it.choice_count, 2u);
        }
        if (std::string(it.key) == "graphics.resolution_scale") {
            // Fatal, because the two checks below index up to 18. The last choice, 128, is also
            // the most the bridge accepts when 500 is written.
            ASSERT_EQ(it.choice_count, 19u);
            EXPECT_STREQ(it.choice_labels[4], "5x (experimental)");
            EXPECT_EQ(it.choice_values[18], 128);
        }
    }
    // The descriptor sets no title, so this is the default one.
    EXPECT_STREQ(m->desc.title, "tolvane");
    EXPECT_STREQ(m->desc.platform, "gba");
    // This model was never stored in state.menu, so TearDown would not free it.
    settings_menu_free(m);
}

} // namespace
