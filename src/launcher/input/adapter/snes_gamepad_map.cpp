// [GamepadMap] and the controller sections of the Super Nintendo config.ini.
#include "launcher/input/adapter/snes_gamepad_map.hpp"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/input/adapter/binding_adapter.hpp"
#include "launcher/input/ini_lines.hpp"
#include "launcher/input/pad_binds.hpp"
#include "launcher/input/fixed_text.hpp"

namespace tolvane {
namespace {

// Keeps the Super Nintendo button lists of two players and the stored profiles of known
// controllers in one ini file. The list functions number players from 0 and the profile functions
// from 1, so the latter subtract 1 before they read a list. No file content is held between calls:
// changing one binding reads the list, replaces an item and writes the whole list back. Saving a
// profile copies the player's list into the section named after the controller's GUID; loading
// copies it back and then refreshes the labels.
constexpr const char* kDefaults[kSnesListItems] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                   "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Rows and list positions differ from row 4 on: row 4 shows position 6, by default "B", row 10
// position 5 ("Start") and row 11 position 4 ("Back"). Positions follow the order of kDefaults, so
// the two tables must change together.
constexpr int32_t kRowPosition[kSnesListItems] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by SDL's game-controller button number, so the order is fixed: 9 gives "Lb", 14 gives
// "DpadRight".
constexpr const char* kButtons[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",    "L3",
                                      "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};

std::string config_file() {
    const std::string& c = bindings_config_path();
    return c.empty() ? "config.ini" : c;
}

std::vector<std::string> config_lines() {
    std::vector<std::string> lines;
    read_text_lines(config_file(), lines, nullptr);
    return lines;
}

// The name is a view into the line and lives no longer than it. Without a "]" the whole rest of
// the line is the name.
bool header(std::string_view line, std::string_view& name) {
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    name = line.substr(0, line.find(']'));
    return true;
}

// Counts players from 1. An empty GUID is refused too, since the section name would then be a bare
// "Controller.".
bool valid_player(const LauncherModel* m, int32_t player) {
    return m && player >= 1 && player <= 2 && m->settings.player_guid[player - 1][0];
}

std::string section_of(const char* guid) { return std::string("Controller.") + guid; }

} // namespace

int32_t snes_row_position(int32_t row) { return row >= 0 && row < kSnesListItems ? kRowPosition[row] : -1; }

// Starts from the defaults, so a missing entry, or a list shorter than twelve, leaves the
// remaining items at their defaults. The first line with the player's key decides and ends the
// search.
void snes_read_gamepad_map(int32_t player, SnesList items) {
    for (int i = 0; i < kSnesListItems; ++i) copy_cut(kDefaults[i], items[i], sizeof items[i]);
    const char* key = player == 1 ? "ControlsP2" : "Controls";
    bool in_map = false;
    for (const std::string& raw : config_lines()) {
        const std::string_view line = strip(raw, " \t\r");
        if (line.empty() || line.front() == '#') continue;
        std::string_view name;
        if (header(line, name)) {
            // The length is compared first because the view has no terminator of its own.
            in_map = name.size() == 10 && strncasecmp(name.data(), "GamepadMap", 10) == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_map || eq == std::string_view::npos) continue;
        const std::string k(strip(line.substr(0, eq), " \t"));
        if (strcasecmp(k.c_str(), key) != 0) continue;
        std::string_view value = line.substr(eq + 1);
        // A "#" ends the list here, while the values of the controller sections keep theirs.
        value = value.substr(0, value.find('#'));
        int n = 0;
        while (n < kSnesListItems) {
            const size_t comma = value.find(',');
            // An empty field becomes an empty item, which means unbound: "DpadUp, , DpadLeft"
            // clears position 1 and still puts "DpadLeft" at position 2. Fields after the twelfth
            // are ignored.
            copy_cut(strip(value.substr(0, comma), " \t\r"), items[n++], sizeof items[0]);
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
        return;
    }
}

void snes_write_gamepad_map(int32_t player, const SnesList items) {
    std::string text;
    for (int i = 0; i < kSnesListItems; ++i) text += (i ? ", " : "") + std::string(items[i]);
    // Twelve items of at most 47 characters and eleven separators make 586 characters, so the cut
    // takes nothing from a list of terminated items.
    text = text.substr(0, 767);
    ini_set_value(config_file().c_str(), "GamepadMap", player == 1 ? "ControlsP2" : "Controls", text.c_str());
}

// Changes the list in the file only; the labels in the model are not touched.
void snes_reset_gamepad_map(int32_t player) {
    SnesList items;
    for (int i = 0; i < kSnesListItems; ++i) copy_cut(kDefaults[i], items[i], sizeof items[i]);
    snes_write_gamepad_map(player, items);
}

void snes_pad_display_name(const char* item, char* out) {
    if (!out) return;
    static const struct {
        const char* item;
        const char* shown;
    } kShown[] = {{"Lb", "L1"},        {"L1", "L1"},        {"Rb", "R1"},         {"R1", "R1"},
                  {"L2", "L2"},        {"L3", "L3"},        {"R2", "R2"},         {"R3", "R3"},
                  {"Back", "Back"},    {"Guide", "Guide"},  {"Start", "Start"},   {"DpadUp", "D-Pad Up"},
                  {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"}};
    const char* text = item ? item : "";
    // The search goes on after a match, now with the replaced text: "Lb" becomes "L1", which the
    // next row maps to itself. A new row must not map an earlier row's shown text to something
    // else. Names without a row, such as "A", pass unchanged.
    for (const auto& s : kShown)
        if (strcasecmp(text, s.item) == 0) text = s.shown;
    launcher_copy_text(out, 32, text);
}

// All checks come before the file is touched, so a refused input leaves both list and label as
// they were. Row 4 with kind 1 and index 0 puts "A" at list position 6.
void snes_set_pad_binding(LauncherModel* m, int32_t player, int32_t row, int32_t kind, int32_t index, int32_t sign) {
    const int32_t position = snes_row_position(row);
    if (!m || player < 0 || player > 1 || position < 0) return;
    const char* item = nullptr;
    if (kind == 0) item = "";
    else if (kind == 1 && index >= 0 && index < 15) item = kButtons[index];
    else if (kind == 2 && sign >= 0 && (index == 4 || index == 5)) item = index == 4 ? "L2" : "R2";
    if (!item) return;
    SnesList items;
    snes_read_gamepad_map(player, items);
    copy_cut(item, items[position], sizeof items[position]);
    snes_write_gamepad_map(player, items);
    // The label goes by launcher row, the stored item by list position.
    if (*item) snes_pad_display_name(item, m->pad_labels[player][row]);
    else launcher_copy_text(m->pad_labels[player][row], 32, "(unbound)");
}

// Empties the buffer before anything else, so a miss leaves no old text in it. The first line with
// the key inside the section decides, and an empty value there returns 0 just as a missing key
// does.
int snes_read_controller_value(const char* guid, const char* key, char* out, size_t size) {
    if (out && size) out[0] = '\0';
    if (!guid || !*guid || !key || !out || !size) return 0;
    const std::string section = section_of(guid).substr(0, 95);
    bool inside = false;
    for (const std::string& raw : config_lines()) {
        const std::string_view line = strip(raw, " \t\r");
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        std::string_view name;
        if (header(line, name)) {
            inside = name.size() == section.size() && strncasecmp(name.data(), section.c_str(), name.size()) == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        const std::string k(strip(line.substr(0, eq), " \t"));
        if (strcasecmp(k.c_str(), key) != 0) continue;
        const std::string value(strip(line.substr(eq + 1), " \t\r\n"));
        launcher_copy_text(out, size, value.c_str());
        return out[0] ? 1 : 0;
    }
    return 0;
}

int snes_controller_has_profile(const LauncherModel* m, int32_t player) {
    if (!valid_player(m, player)) return 0;
    char value[768];
    const char* guid = m->settings.player_guid[player - 1];
    // A stored button list or a stored name makes a profile; a deadzone alone does not.
    return snes_read_controller_value(guid, "Controls", value, sizeof value) ||
           snes_read_controller_value(guid, "Name", value, sizeof value);
}

void snes_save_controller_profile(LauncherModel* m, int32_t player) {
    if (!valid_player(m, player)) return;
    SnesList items;
    // The list comes from [GamepadMap] in the file, not from the labels in the model.
    snes_read_gamepad_map(player - 1, items);
    std::string list;
    for (int i = 0; i < kSnesListItems; ++i) list += (i ? ", " : "") + std::string(items[i]);
    const std::string section = section_of(m->settings.player_guid[player - 1]);
    const std::string path = config_file();
    ini_set_value(path.c_str(), section.c_str(), "Controls", list.substr(0, 767).c_str());
    const int32_t deadzone = std::clamp(m->settings.player_deadzone[player - 1], 0, 100);
    ini_set_value(path.c_str(), section.c_str(), "Deadzone", std::to_string(deadzone).c_str());
    const std::string name = pad_binds_clean_name(m->device_name[player - 1]);
    // When nothing is left of the name after cleaning, the stored one stays.
    if (!name.empty()) ini_set_value(path.c_str(), section.c_str(), "Name", name.c_str());
}

void snes_set_controller_name(LauncherModel* m, int32_t player, const char* name) {
    const std::string clean = pad_binds_clean_name(name);
    if (!valid_player(m, player) || clean.empty()) return;
    const std::string section = section_of(m->settings.player_guid[player - 1]);
    ini_set_value(config_file().c_str(), section.c_str(), "Name", clean.c_str());
    ini_set_value(config_file().c_str(), section.c_str(), "NameCustom", "1");
    launcher_copy_text(m->device_name[player - 1], 64, clean.c_str());
}

// Blanks the values and keeps the section, which is enough because snes_read_controller_value
// treats an empty value as absent. The player's list in [GamepadMap] stays in force.
void snes_clear_controller_profile(LauncherModel* m, int32_t player) {
    if (!valid_player(m, player)) return;
    const std::string section = section_of(m->settings.player_guid[player - 1]);
    for (const char* key : {"Controls", "Name", "Deadzone"}) ini_set_value(config_file().c_str(), section.c_str(), key, "");
    ini_set_value(config_file().c_str(), section.c_str(), "NameCustom", "0");
}

void snes_load_controller_profile(LauncherModel* m, int32_t player) {
    if (!valid_player(m, player)) return;
    const char* guid = m->settings.player_guid[player - 1];
    char value[768];
    // Without a stored list the player keeps the current one.
    if (snes_read_controller_value(guid, "Controls", value, sizeof value))
        ini_set_value(config_file().c_str(), "GamepadMap", player == 2 ? "ControlsP2" : "Controls", value);
    // A missing deadzone becomes 10; a stored 150 is cut to 100, and text that doesn't start with
    // a number reads as 0.
    m->settings.player_deadzone[player - 1] =
        snes_read_controller_value(guid, "Deadzone", value, sizeof value)
            ? std::clamp<int32_t>(int32_t(std::strtol(value, nullptr, 10)), 0, 100)
            : 10;
    if (snes_read_controller_value(guid, "Name", value, sizeof value))
        launcher_copy_text(m->device_name[player - 1], 64, value);
    // Comes last, when the file and the model already hold the loaded values.
    bindings_refresh_player_labels(m, player);
}

} // namespace tolvane
