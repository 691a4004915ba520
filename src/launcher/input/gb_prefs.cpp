// The Game Boy keyboard keys in "runtime_prefs.ini".
#include "launcher/input/gb_prefs.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/input/ini_lines.hpp"

namespace tolvane {
namespace {

// Holds two keyboard scancodes for each Game Boy button in memory and mirrors them in a
// preferences file shared with other settings. The getters and setters load the file on first use
// and work on the shared table from then on. Loading lays the file's entries over the defaults and
// then settles keys that occur twice. Changing a key clears it elsewhere in the table first, and
// writing replaces only the key lines of the file.
constexpr const char* kInputs[kGbInputs] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Scancodes for the first and second slot, in the order of kInputs. 0 means no key, as in the
// second slot of start. No code occurs twice, so the table can be used without a duplicate check.
constexpr int32_t kDefaults[kGbInputs][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                             {29, 13}, {27, 14}, {40, 0}, {42, 229}};

std::string entry_key(int input, int slot) { return "keyboard." + std::string(kInputs[input]) + "." + std::to_string(slot); }

// The first slot of up at its default gives "keyboard.up.0=key:82", and an empty slot gives
// "keyboard.up.0=none".
std::string entry_line(int input, int slot) {
    const int32_t code = g_gb_key_prefs.keys[input][slot];
    return entry_key(input, slot) + (code ? "=key:" + std::to_string(code) : "=none");
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::string_view strip_end(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Compares with the default of this very slot, so a default key moved to another input counts as
// chosen there.
bool user_chosen(int input, int slot) { return g_gb_key_prefs.keys[input][slot] != kDefaults[input][slot]; }

// Whether slot (i, s) should keep a key shared with (j, t): a user's
// choice, then a first slot, then the lower input.
bool keeps_over(int i, int s, int j, int t) {
    if (user_chosen(i, s) != user_chosen(j, t)) return user_chosen(i, s);
    if (s != t) return s == 0;
    return i < j;
}

// Finds the one slot that keeps a key before clearing the others. If the file gives 82 to the
// first slot of a, up still has it by default; a differs from its own default of 29 and wins, and
// up is left without that key.
void remove_duplicates() {
    for (int i = 0; i < kGbInputs; ++i)
        for (int s = 0; s < 2; ++s) {
            const int32_t code = g_gb_key_prefs.keys[i][s];
            if (!code) continue;
            int wi = i, ws = s;
            for (int j = 0; j < kGbInputs; ++j)
                for (int t = 0; t < 2; ++t)
                    if (g_gb_key_prefs.keys[j][t] == code && keeps_over(j, t, wi, ws)) wi = j, ws = t;
            for (int j = 0; j < kGbInputs; ++j)
                for (int t = 0; t < 2; ++t)
                    if (g_gb_key_prefs.keys[j][t] == code && (j != wi || t != ws)) g_gb_key_prefs.keys[j][t] = 0;
        }
}

// The path matters only until the first load; later calls use the table in memory, whatever path
// they pass.
void ensure_loaded(const char* path) {
    if (!g_gb_key_prefs.loaded) gb_prefs_load(path);
}

bool in_range(int32_t input, int32_t slot) { return input >= 0 && input < kGbInputs && slot >= 0 && slot < 2; }

} // namespace

GbKeyPrefs g_gb_key_prefs = {};

void gb_prefs_load(const char* path) {
    // The defaults go in first so that entries missing from the file keep them.
    std::memcpy(g_gb_key_prefs.keys, kDefaults, sizeof kDefaults);
    if (path) gb_prefs_read_keys(path);
    remove_duplicates();
    g_gb_key_prefs.loaded = true;
}

// Only lays entries over the table; the defaults before and the duplicate check after belong to
// gb_prefs_load.
void gb_prefs_read_keys(const char* path) {
    std::vector<std::string> lines;
    std::string error;
    if (read_text_lines(path ? path : "runtime_prefs.ini", lines, &error) == TextFileRead::failed)
        std::fprintf(stderr, "[launcher] %s (file left unchanged)\n", error.c_str());
    for (const std::string& raw : lines) {
        const std::string_view line = skip_blanks(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(strip_end(line.substr(0, eq)));
        const std::string value(strip_end(skip_blanks(line.substr(eq + 1))));
        for (int i = 0; i < kGbInputs; ++i)
            for (int s = 0; s < 2; ++s) {
                if (key != entry_key(i, s)) continue;
                // Digits start after the four characters of "key:", so "key:82" stores 82. A value
                // that is neither this form nor "none" leaves the slot as it was.
                if (value.rfind("key:", 0) == 0) g_gb_key_prefs.keys[i][s] = int32_t(std::strtol(value.c_str() + 4, nullptr, 10));
                else if (value == "none") g_gb_key_prefs.keys[i][s] = 0;
            }
    }
}

void gb_prefs_write_keys(const char* path) {
    const char* file = path ? path : "runtime_prefs.ini";
    std::vector<std::string> lines;
    std::string error;
    // Without the old lines a write would reduce the file to the key entries and lose the other
    // preferences, so nothing is written.
    if (read_text_lines(file, lines, &error) == TextFileRead::failed) {
        std::fprintf(stderr, "[launcher] %s; the keys are not stored, the file is left as it is\n", error.c_str());
        return;
    }
    for (int i = 0; i < kGbInputs; ++i)
        for (int s = 0; s < 2; ++s) {
            const std::string key = entry_key(i, s);
            bool replaced = false;
            for (std::string& line : lines) {
                std::string_view rest = skip_blanks(line);
                if (rest.substr(0, key.size()) != key) continue;
                rest = skip_blanks(rest.substr(key.size()));
                // The "=" must follow the name, apart from blanks; a longer name that merely
                // begins the same is left alone.
                if (rest.empty() || rest.front() != '=') continue;
                line = entry_line(i, s);
                replaced = true;
                break;
            }
            if (!replaced) lines.push_back(entry_line(i, s));
        }
    write_text_lines(file, lines);
}

// Returns 0 both for an empty slot and for an input or slot out of range.
int32_t gb_prefs_get_key(const char* path, int32_t input, int32_t slot) {
    ensure_loaded(path);
    return in_range(input, slot) ? g_gb_key_prefs.keys[input][slot] : 0;
}

int32_t gb_prefs_get_primary_key(const char* path, int32_t input) { return gb_prefs_get_key(path, input, 0); }

// Negative scancodes are refused as well. Scancode 0 empties the slot and skips the search for
// duplicates. With a null path the change stays in memory.
void gb_prefs_set_key(const char* path, int32_t input, int32_t slot, int32_t scancode) {
    ensure_loaded(path);
    if (!in_range(input, slot) || scancode < 0 || scancode >= 512) return;
    if (scancode)
        for (auto& pair : g_gb_key_prefs.keys)
            for (int32_t& k : pair)
                if (k == scancode) k = 0;
    // Stored after the clearing loop, which would otherwise wipe the new key too.
    g_gb_key_prefs.keys[input][slot] = scancode;
    if (path) gb_prefs_write_keys(path);
}

void gb_prefs_set_primary_key(const char* path, int32_t input, int32_t scancode) {
    gb_prefs_set_key(path, input, 0, scancode);
}

void gb_prefs_reset_keys(const char* path) {
    // Sets the loaded flag, so that a later getter doesn't load the file over the restored
    // defaults.
    ensure_loaded(path);
    std::memcpy(g_gb_key_prefs.keys, kDefaults, sizeof kDefaults);
    gb_prefs_write_keys(path);
}

} // namespace tolvane
