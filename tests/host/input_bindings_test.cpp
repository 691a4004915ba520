// keybinds.ini [player1], config.ini [KeyMap] and [Launcher]: what each
// line reads as, and the defaults a missing file or key leaves.
#include "host/input_bindings.hpp"

#include "host/controller.hpp"
#include "input_fixture.hpp"
#include "launcher/input/adapter/hotkeys.hpp"

namespace {

using namespace input_test;
using tolvane::Hotkey;

// Tests create the window first, since load() writes into its input state and in() reads that
// state back. The preference files sit in the fixture's folder, so a test writes them with put()
// before it calls load().
class Bindings : public InputWindow {
protected:
    // A null config or keybinds name selects config.ini or keybinds.ini in the folder, while a
    // given name, such as "settings.ini", replaces it. The assist and fast arguments are the
    // descriptor's defaults for keys the file does not set. What the loader prints to stderr is
    // appended to log_.
    void load(const char* config = nullptr, const char* keybinds = nullptr, uint8_t assist = 1, uint8_t fast = 4) {
        log_ += test_support::capture_output([&] {
                    tolvane::host_window_load_bindings(window_, dir_.c_str(), assist, fast, config, keybinds);
                }).err;
    }
    const tolvane::HostInputState& in() { return state().input; }
};

// parse_hotkey packs its result into one number, with the key in the low 32 bits and the modifier
// mask in the 16 bits above. "Alt+Return" gives 0x030000000D, which splits into key 13
// (SDLK_RETURN) and mods 0x0300. Going through uint32_t first drops the mask before the key
// becomes signed.
Hotkey hotkey(const char* name) {
    const uint64_t v = tolvane::parse_hotkey(name);
    return {int32_t(uint32_t(v)), uint16_t(v >> 32)};
}

TEST_F(Bindings, MissingFilesLeaveTheDefaults) {
    ASSERT_TRUE(create()) << log_;
    load();
    // The index order is A, B, Select, Start, Right, Left, Up, Down, R, L. The poll uses the same
    // index as the bit number in its key mask, so this order must not change on one side alone.
    const int32_t keys[10] = {SDL_SCANCODE_X,    SDL_SCANCODE_Z,  SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN,
                              SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_UP,   SDL_SCANCODE_DOWN,
                              SDL_SCANCODE_V,    SDL_SCANCODE_C};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(in().key_bindings[i], keys[i]) << i;
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyFullscreen].key, SDLK_RETURN);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyFullscreen].mods, tolvane::kHotkeyAlt);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyPause].key, SDLK_p);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyPause].mods, tolvane::kHotkeyShift);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyTurbo].key, SDLK_TAB);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyDisplayPerf].key, SDLK_f);
    // Key 0 means that no hotkey is bound; this one has no default.
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeySolarBrighter].key, 0);
    // 30 and 31 are SDL scancodes, for the 1 and 2 keys of the top row, and not keycodes like the
    // hotkeys above.
    EXPECT_EQ(in().assist_rewind_key, 30);
    EXPECT_EQ(in().assist_fast_key, 31);
    EXPECT_EQ(in().assist_rewind_pad, 109);
    EXPECT_EQ(in().assist_fast_pad, 111);
    // With no file to read, assist and the multiplier are the 1 and 4 that load() passes in.
    EXPECT_TRUE(tolvane::host_window_assist_enabled(window_));
    EXPECT_EQ(tolvane::host_window_fast_forward_multiplier(window_), 4);
    EXPECT_EQ(in().binding_folder, dir_.string());
}

TEST_F(Bindings, PlayerOneKeysByNameAndAlias) {
    // Section and key names match without regard to case, so [PLAYER1] and "A" are found. The "# b
    // = w" line is a comment, which leaves B at its default.
    put(dir_ / "keybinds.ini",
        "[player2]\n"
        "b = q\n"
        "[PLAYER1]\n"
        "A = space\n"
        "  start =\n"
        "select = x # note\n"
        "# b = w\n"
        "r = lshift\n"
        "l = no such key\n"
        "up = Keypad 8\n"
        "up = W\n");  // a later line wins
    ASSERT_TRUE(create()) << log_;
    load();
    // 44 is SDL_SCANCODE_SPACE.
    EXPECT_EQ(in().key_bindings[0], 44);
    EXPECT_EQ(in().key_bindings[1], SDL_SCANCODE_Z) << "[player2] is not read";
    // The blank and "#" after the value start a comment, so the name looked up is "x" alone.
    EXPECT_EQ(in().key_bindings[2], SDL_SCANCODE_X);
    EXPECT_EQ(in().key_bindings[3], 0) << "an empty value unbinds";
    EXPECT_EQ(in().key_bindings[6], SDL_SCANCODE_W);
    EXPECT_EQ(in().key_bindings[8], SDL_SCANCODE_LSHIFT);
    // An unknown key name unbinds L, just as an empty value does, and the default C does not come
    // back.
    EXPECT_EQ(in().key_bindings[9], 0);
}

// The expected numbers are SDL scancodes. Names match in mixed case, short aliases such as "rctrl"
// work beside SDL's own names, and an empty or unknown name gives 0.
TEST_F(Bindings, BindingNamesAndTheirAliases) {
    const struct {
        const char* value;
        int32_t scancode;
    } cases[] = {{"", 0},           {"Return", 40}, {"enter", 40},     {"ESC", 41},   {"rctrl", 228},
                 {"RAlt", 230},     {"lalt", 226},  {"backslash", 49}, {"Tab", 43},   {"backspace", 42},
                 {"Keypad 8", 96},  {"nothing", 0}};
    for (const auto& c : cases) EXPECT_EQ(tolvane::binding_scancode(c.value), c.scancode) << c.value;
}

TEST_F(Bindings, HotkeysAndLauncherSettingsFromConfig) {
    // In the DisplayPerf line the first "#" follows "+" and belongs to the value, while the second
    // follows blanks and starts a comment. What remains is "Shift+#".
    put(dir_ / "settings.ini",
        "[keymap]\n"
        "Fullscreen = Ctrl+Alt+F\n"
        "pause =\n"
        "SolarBrighter = K\n"
        "SolarDimmer = Shift+K\n"
        "VolumeUp = NotAKey\n"
        "DisplayPerf = Shift+#  # the hash key\n"
        "[Launcher]\n"
        "assist_tools = 0\n"
        "assist_fast_forward_multiplier = 25\n"
        "assist_rewind_key = 600\n"
        "assist_fast_key = nope\n"
        "assist_rewind_pad = 5\n"
        "player_guid = 0300abcd\n");
    ASSERT_TRUE(create()) << log_;
    load("settings.ini");
    const Hotkey full = in().hotkeys[tolvane::kHotkeyFullscreen];
    EXPECT_EQ(full.key, SDLK_f);
    EXPECT_EQ(full.mods, tolvane::kHotkeyCtrl | tolvane::kHotkeyAlt);
    // An empty value removes the hotkey, so Shift+P does not remain as the default.
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyPause].key, 0);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeySolarBrighter].key, SDLK_k);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeySolarDimmer].mods, tolvane::kHotkeyShift);
    // A name that does not parse also unbinds, although the default here is the keypad plus.
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyVolumeUp].key, 0);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyDisplayPerf].key, SDLK_HASH) << "a \"#\" after no blank is the key";
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyDisplayPerf].mods, tolvane::kHotkeyShift);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyTurbo].key, SDLK_TAB) << "a key not named keeps its default";
    // assist_tools = 0 in the file wins over the 1 that load() passes.
    EXPECT_FALSE(tolvane::host_window_assist_enabled(window_));
    // The file's 25 is limited to 10, the top of the range.
    EXPECT_EQ(tolvane::host_window_fast_forward_multiplier(window_), 10);
    EXPECT_EQ(in().assist_rewind_key, 600) << "stored as read; only 1..511 counts when sampled";
    // Text that is no number is stored as 0, which turns the key off, and does not bring back the
    // default 31.
    EXPECT_EQ(in().assist_fast_key, 0);
    EXPECT_EQ(in().assist_rewind_pad, 5);
    EXPECT_EQ(in().preferred_guid, "0300abcd");
}

// The multiplier is held to 2..10: 25 comes down to 10, 1 goes up to 2, 7 passes unchanged, and
// text that is no number ends at the lower limit.
TEST_F(Bindings, FastForwardMultiplierIsClamped) {
    ASSERT_TRUE(create()) << log_;
    const struct {
        const char* text;
        int32_t multiplier;
    } cases[] = {{"25", 10}, {"1", 2}, {"7", 7}, {"x", 2}};
    for (const auto& c : cases) {
        // The file is rewritten and loaded again in each round, so one window serves the whole
        // table.
        put(dir_ / "config.ini", std::string("[Launcher]\nassist_fast_forward_multiplier = ") + c.text + "\n");
        load();
        EXPECT_EQ(tolvane::host_window_fast_forward_multiplier(window_), c.multiplier) << c.text;
    }
    // Without the key the descriptor's default is clamped too.
    fs::remove(dir_ / "config.ini");
    load(nullptr, nullptr, 1, 40);
    EXPECT_EQ(tolvane::host_window_fast_forward_multiplier(window_), 10);
}

// Without a [KeyMap] line the game uses the hotkey the launcher's page shows
// as the default, and reads back what the launcher writes for a key.
TEST_F(Bindings, HotkeysAreTheOnesTheLauncherShowsAndWrites) {
    ASSERT_TRUE(create()) << log_;
    load();
    const struct {
        int index;
        const char* name;
    } hotkeys[] = {{tolvane::kHotkeyFullscreen, "Fullscreen"},     {tolvane::kHotkeyPause, "Pause"},
                   {tolvane::kHotkeyTurbo, "Turbo"},               {tolvane::kHotkeyWindowBigger, "WindowBigger"},
                   {tolvane::kHotkeyWindowSmaller, "WindowSmaller"}, {tolvane::kHotkeyVolumeUp, "VolumeUp"},
                   {tolvane::kHotkeyVolumeDown, "VolumeDown"},     {tolvane::kHotkeyDisplayPerf, "DisplayPerf"},
                   {tolvane::kHotkeySolarBrighter, "SolarBrighter"}, {tolvane::kHotkeySolarDimmer, "SolarDimmer"},
                   {tolvane::kHotkeySolarLive, "SolarLive"}};
    for (const auto& h : hotkeys) {
        // The launcher's row is found by name, so the two lists need not share an order. A name
        // the launcher lacks leaves -1 and stops the test before the label is looked up.
        int launcher = -1;
        for (int j = 0; j < tolvane::kHotkeyBindings; ++j)
            if (std::string(tolvane::hotkey_key_name(j)) == h.name) launcher = j;
        ASSERT_GE(launcher, 0) << h.name;
        // The label goes through the same parser as a line in the file, so a label that does not
        // parse would show up here as key 0.
        const Hotkey shown = hotkey(tolvane::hotkey_default_label(launcher));
        EXPECT_EQ(in().hotkeys[h.index].key, shown.key) << h.name << " shown as \""
                                                        << tolvane::hotkey_default_label(launcher) << "\"";
        EXPECT_EQ(in().hotkeys[h.index].mods, shown.mods) << h.name;
    }
    // SDL calls this key "Keypad +", and its plus sign is also the character that joins modifier
    // prefixes, so it must not be taken for a separator.
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyVolumeUp].key, SDLK_KP_PLUS);
    EXPECT_EQ(in().hotkeys[tolvane::kHotkeyVolumeDown].key, SDLK_KP_MINUS);
    // What the launcher stores for a captured key reads back as that key.
    const struct {
        SDL_Keycode key;
        uint32_t mods;
        // A captured modifier names one side, such as KMOD_LCTRL, but the mask read back covers
        // both sides: left Ctrl with left Shift becomes 0x00C3.
        uint16_t mask;
    } written[] = {{SDLK_KP_PLUS, 0, 0},
                   {SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT, tolvane::kHotkeyCtrl | tolvane::kHotkeyShift},
                   {SDLK_RETURN, KMOD_RALT, tolvane::kHotkeyAlt}};
    for (const auto& w : written) {
        const std::string value = tolvane::hotkey_value(w.key, w.mods);
        EXPECT_EQ(hotkey(value.c_str()).key, w.key) << value;
        EXPECT_EQ(hotkey(value.c_str()).mods, w.mask) << value;
    }
}

// The mask uses SDL's modifier bits for both sides: 0x00C0 for Ctrl plus 0x0003 for Shift gives
// 0x00C3. A repeated prefix changes nothing. When the key name fails, the prefix is dropped too,
// so "Ctrl+NoSuchKey" gives 0 and not a bare 0x00C0.
TEST_F(Bindings, ParseHotkey) {
    const struct {
        const char* name;
        int32_t key;
        uint16_t mods;
    } cases[] = {
        {"Ctrl+Shift+F5", SDLK_F5, 0x00C3},
        {"Shift+Ctrl+Shift+F5", SDLK_F5, 0x00C3},
        {"Alt+Return", SDLK_RETURN, 0x0300},
        {"Tab", SDLK_TAB, 0},
        {"ctrl+F5", 0, 0},  // prefixes are matched by exact case
        {"Alt+", 0, 0},
        {"Ctrl+NoSuchKey", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const Hotkey h = hotkey(c.name);
        EXPECT_EQ(h.key, c.key) << c.name;
        EXPECT_EQ(h.mods, c.mods) << c.name;
    }
    EXPECT_EQ(tolvane::parse_hotkey(nullptr), 0u);
}

} // namespace
