/*
 * Fills the window's input state in two stages. The constructor gives each binding, hotkey and
 * controller-map entry a usable default, and the load step then lays the values from the two
 * preference files over them. Key names become scancodes through SDL's own names and then a small
 * alias table, while hotkeys arrive packed in 64 bits. The controller is settled last, because the
 * file may name a preferred one that differs from the one already open.
 */
#include "host/input_bindings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "host/controller.hpp"
#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "host/ini_reader.hpp"
#include "host/preferences.hpp"

namespace tolvane {
namespace {

// [player1] keys in keypad bit order.
constexpr const char* kPlayerKeys[kPadInputs] = {"a", "b", "select", "start", "right",
                                                 "left", "up", "down", "r", "l"};

// Indexed by HotkeyIndex, as are the defaults below, so the enum and both tables must change
// together.
constexpr const char* kHotkeyNames[kHotkeyCount] = {
    "Fullscreen", "Pause", "Turbo", "WindowBigger", "WindowSmaller", "VolumeUp",
    "VolumeDown", "DisplayPerf", "SolarBrighter", "SolarDimmer", "SolarLive"};
// The launcher's hotkey page shows the same defaults.
constexpr const char* kHotkeyDefaults[kHotkeyCount] = {"Alt+Return", "Shift+P", "Tab", "",  "", "Keypad +", "Keypad -",
                                                       "F",          "",        "",    ""};

// Short spellings tried after SDL's own names fail. They must be lower case, since the lookup
// lowers its input first.
const struct {
    const char* name;
    int32_t scancode;
} kAliases[] = {{"tab", SDL_SCANCODE_TAB},        {"esc", SDL_SCANCODE_ESCAPE},     {"escape", SDL_SCANCODE_ESCAPE},
                {"enter", SDL_SCANCODE_RETURN},   {"return", SDL_SCANCODE_RETURN},  {"space", SDL_SCANCODE_SPACE},
                {"lalt", SDL_SCANCODE_LALT},      {"ralt", SDL_SCANCODE_RALT},      {"lctrl", SDL_SCANCODE_LCTRL},
                {"rctrl", SDL_SCANCODE_RCTRL},    {"lshift", SDL_SCANCODE_LSHIFT},  {"rshift", SDL_SCANCODE_RSHIFT},
                {"backslash", SDL_SCANCODE_BACKSLASH}, {"backspace", SDL_SCANCODE_BACKSPACE}};

// The low 32 bits hold the keycode and bits 32 to 47 the modifiers: 0x0000000300000070 gives key
// 0x70 and mods 3.
Hotkey hotkey_from(uint64_t value) { return {int32_t(uint32_t(value)), uint16_t(value >> 32)}; }

std::string joined(const char* folder, const char* name, const char* fallback) {
    // An absolute name replaces the folder, which is how the path operator joins them.
    return (std::filesystem::path(folder) / (name && *name ? name : fallback)).string();
}

// Text without leading digits reads as 0 and trailing text is ignored, so "4x" gives 4 and "yes"
// gives 0.
int32_t read_int(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }

void read_keybinds(HostInputState& in, const std::string& path) {
    // Entries come in file order, so the last duplicate wins. An empty or unknown key name stores
    // 0, which unbinds the input instead of keeping its default.
    for (const auto& [key, value] : ini_read_section(path, "player1"))
        for (int i = 0; i < kPadInputs; ++i)
            if (ini_key_is(key, kPlayerKeys[i])) in.key_bindings[i] = binding_scancode(value.c_str());
}

void read_key_map(HostInputState& in, const std::string& path) {
    for (const auto& [key, value] : ini_read_section(path, "KeyMap"))
        for (int i = 0; i < kHotkeyCount; ++i)
            if (ini_key_is(key, kHotkeyNames[i])) in.hotkeys[i] = hotkey_from(parse_hotkey(value.c_str()));
}

// Only keys present in the file touch the state, so the defaults set before this call survive for
// the others. The multiplier is held to 2..10: 0 becomes 2 and 25 becomes 10.
void read_launcher(HostWindowState& st, const std::string& path) {
    HostInputState& in = st.input;
    for (const auto& [key, value] : ini_read_section(path, "Launcher")) {
        if (ini_key_is(key, "assist_tools")) st.assist_enabled = read_int(value) != 0;
        else if (ini_key_is(key, "assist_fast_forward_multiplier"))
            st.fast_forward_multiplier = std::clamp(read_int(value), 2, 10);
        else if (ini_key_is(key, "assist_rewind_key")) in.assist_rewind_key = read_int(value);
        else if (ini_key_is(key, "assist_fast_key")) in.assist_fast_key = read_int(value);
        else if (ini_key_is(key, "assist_rewind_pad")) in.assist_rewind_pad = read_int(value);
        else if (ini_key_is(key, "assist_fast_pad")) in.assist_fast_pad = read_int(value);
        else if (ini_key_is(key, "player_guid")) in.preferred_guid = value;
    }
}

} // namespace

HostInputState::HostInputState() {
    static constexpr int32_t kDefaultKeys[kPadInputs] = {
        SDL_SCANCODE_X,     SDL_SCANCODE_Z,    SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_RIGHT,
        SDL_SCANCODE_LEFT,  SDL_SCANCODE_UP,   SDL_SCANCODE_DOWN,   SDL_SCANCODE_V,      SDL_SCANCODE_C};
    // These arrays have no initializers of their own, so each one must be filled here before
    // anything samples it.
    std::copy(std::begin(kDefaultKeys), std::end(kDefaultKeys), key_bindings);
    for (int i = 0; i < kHotkeyCount; ++i) hotkeys[i] = hotkey_from(parse_hotkey(kHotkeyDefaults[i]));
    std::fill(std::begin(map.buttons), std::end(map.buttons), -1);
    std::fill(std::begin(map.axes), std::end(map.axes), -1);
    std::fill(std::begin(map.directions), std::end(map.directions), 0);
}

int32_t binding_scancode(const char* value) {
    if (!value || !*value) return 0;
    const SDL_Scancode code = SDL_GetScancodeFromName(value);
    if (code != SDL_SCANCODE_UNKNOWN) return code;
    std::string lower(value);
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
    // "LCtrl" is no SDL name, but lowered it matches the alias "lctrl".
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& a : kAliases)
        if (lower == a.name) return a.scancode;
    return 0;
}

void host_window_load_bindings(HostWindow& w, const char* folder, uint8_t assist_default,
                               uint8_t fast_forward_default, const char* config_name, const char* keybinds_name) {
    if (!w.enabled || !w.state || !folder) return;
    HostWindowState& st = *w.state;
    // The caller's defaults go in before the launcher section is read, so that the file overrides
    // them.
    st.assist_enabled = assist_default != 0;
    st.fast_forward_multiplier = std::clamp<int32_t>(fast_forward_default, 2, 10);
    const std::string config = joined(folder, config_name, "config.ini");
    const std::string keybinds = joined(folder, keybinds_name, "keybinds.ini");

    st.input.binding_folder = folder;
    st.prefs.launcher_config = config;
    host_window_load_controller_map(st);
    read_keybinds(st.input, keybinds);
    read_key_map(st.input, config);
    read_launcher(st, config);

    HostInputState& in = st.input;
    // A controller may have been opened before the preference was known. One with another GUID is
    // closed, and the attach below then runs with the preference in place.
    if (!in.preferred_guid.empty() && in.controller && controller_guid(in.controller) != in.preferred_guid)
        host_window_close_controller(st);
    if (!in.controller) host_window_attach_first_controller(st);
}

} // namespace tolvane
