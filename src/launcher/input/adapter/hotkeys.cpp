// [KeyMap] of config.ini: reading the hotkey labels and forming a value.
#include "launcher/input/adapter/hotkeys.hpp"

#include <SDL.h>
#include <strings.h>
#include <cstring>
#include <string_view>
#include <vector>

#include "launcher/input/ini_lines.hpp"
#include "launcher/input/fixed_text.hpp"

namespace tolvane {
namespace {

// The position in this table is the hotkey index shared with kDefaults and the rows of labels, so
// an entry added, removed or moved here needs the same change there. At index 14, for example,
// "Rewind" goes with "F8". A missing entry would leave a null pointer for strcasecmp to read.
constexpr const char* kNames[kHotkeyBindings] = {
    "Fullscreen",    "Reset",         "Pause",        "PauseDimmed",   "Turbo",       "WindowBigger",  "WindowSmaller",
    "VolumeUp",      "VolumeDown",    "DisplayPerf",  "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind",        "SaveStateMenu", "OpenLauncher", "TurboToggle",   "QuickSave",   "QuickLoad"};
constexpr const char* kDefaults[kHotkeyBindings] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "", "", "Keypad +",
                                                    "Keypad -",   "F",      "R",       "",   "",    "", "F8", "F7",
                                                    "Ctrl+L",     "F9",     "F5",      "Shift+F5"};

// A "#" starts a comment only after a blank: the hash key's own name is "#".
std::string_view without_comment(std::string_view value) {
    // Starts at 1 because a "#" in first place is the hash key itself. "F5 # save" is cut to "F5
    // ", whose last blank the caller strips, while "Ctrl+#" stays whole.
    for (size_t i = 1; i < value.size(); ++i)
        if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) return value.substr(0, i);
    return value;
}

} // namespace

const char* hotkey_key_name(int32_t index) { return index >= 0 && index < kHotkeyBindings ? kNames[index] : ""; }

const char* hotkey_default_label(int32_t index) {
    return index >= 0 && index < kHotkeyBindings ? kDefaults[index] : "";
}

bool hotkey_read_labels(const std::string& config_path, char (*labels)[32]) {
    std::vector<std::string> lines;
    if (read_text_lines(config_path, lines, nullptr) != TextFileRead::ok) return false;
    bool in_keymap = false;
    for (const std::string& raw : lines) {
        std::string_view line = strip(raw, " \t\r");
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Takes the text up to "]", or the rest of the line when the bracket is missing, so
            // "[KeyMap" still opens the section.
            const std::string name(line.substr(1, line.find(']') == std::string_view::npos ? line.size() - 1
                                                                                           : line.find(']') - 1));
            in_keymap = strcasecmp(name.c_str(), "KeyMap") == 0;
            continue;
        }
        // The first "=" splits the line, so "Turbo = =" binds the equals key.
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string_view::npos) continue;
        const std::string key(strip(line.substr(0, eq), " \t"));
        // The inner strip has to come first: in "Turbo = #" the blank before "#" would otherwise
        // make the key look like a comment.
        const std::string value(strip(without_comment(strip(line.substr(eq + 1), " \t")), " \t"));
        // A key that matches no name is passed over, and a later line for the same key overwrites
        // the earlier label.
        for (int i = 0; i < kHotkeyBindings; ++i) {
            if (strcasecmp(key.c_str(), kNames[i]) != 0) continue;
            const bool unbound = value.empty() || strcasecmp(value.c_str(), "None") == 0 ||
                                 strcasecmp(value.c_str(), "(unbound)") == 0;
            copy_cut(unbound ? "(unbound)" : value, labels[i], 32);
        }
    }
    return true;
}

std::string hotkey_value(int32_t keycode, uint32_t modifiers) {
    if (keycode == 0) return "None";
    const char* name = SDL_GetKeyName(SDL_Keycode(keycode));
    if (!name || !*name) return "None";
    std::string text;
    // Left and right keys give the same prefix, in a fixed order: right Shift and left Ctrl with
    // F5 give "Ctrl+Shift+F5".
    if (modifiers & (KMOD_LCTRL | KMOD_RCTRL)) text += "Ctrl+";
    if (modifiers & (KMOD_LALT | KMOD_RALT)) text += "Alt+";
    if (modifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) text += "Shift+";
    text += name;
    return text.substr(0, 63);
}

} // namespace tolvane
