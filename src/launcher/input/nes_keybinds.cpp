// The NES keybinds file.
#include "launcher/input/nes_keybinds.hpp"

#include <SDL.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/backup_write.hpp"
#include "launcher/input/ini_lines.hpp"
#include "launcher/input/keybinds_file.hpp"

namespace tolvane {
namespace {

// Holds the NES players' keys, the camera keys and the light-gun switches in one global and stores
// them in an ini-style file, with keys written as SDL names. Loading sets the defaults and lays
// the file's entries over them; it then adds missing camera entries or, when the file does not
// exist, writes a complete new one. The getters load on first use and answer from memory. The
// setters change memory and then just their own entries in the file. Code 0 means no key and is
// written as "None". Name and default tables share an index, so their orders must match.
constexpr const char* kInputs[kNesInputs] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr const char* kCamera[kNesCameraKeys] = {"look_up",   "look_down",  "look_left",      "look_right",
                                                 "roll_left", "roll_right", "zoom_in",        "zoom_out",
                                                 "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Each row follows the order of kInputs, so in the first row 82 is up and 29 is a. There are rows
// for two of the four players, which is why code that indexes this table has to check the player
// first.
constexpr int32_t kPlayerDefaults[2][kNesInputs] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
constexpr int32_t kCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The new file lists a player's inputs in this order.
constexpr int kNewFileOrder[kNesInputs] = {4, 5, 7, 6, 0, 1, 2, 3};

const char* file_of(const char* path) { return path && *path ? path : "keybinds.ini"; }

// Code 0 and codes SDL cannot name both become "None", so an entry always has some text after its
// "=".
std::string code_text(int32_t code) {
    const char* name = code ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
    return name && *name ? name : "None";
}

void set_defaults() {
    NesKeybinds& t = g_nes_keybinds;
    // The defaults fill 2 x 8 = 16 of the 32 entries, so this memset is what leaves players 3 and
    // 4 without keys.
    std::memset(t.keys, 0, sizeof t.keys);
    std::memcpy(t.keys, kPlayerDefaults, sizeof kPlayerDefaults);
    std::memcpy(t.camera, kCameraDefaults, sizeof kCameraDefaults);
    // A mark left from an earlier read would hide a camera entry that the file no longer has.
    std::memset(t.camera_present, 0, sizeof t.camera_present);
    t.zapper_mouse = t.zapper_crosshair = true;
}

void ensure_loaded(const char* path) {
    if (!g_nes_keybinds.loaded) nes_keybinds_load(path);
}

// Builds the text from the current table rather than from the default tables, so set_defaults has
// to run before it for a new file to hold the defaults.
std::string new_file() {
    const NesKeybinds& t = g_nes_keybinds;
    std::string s =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    // Only the two players with default keys get a section here. [player3] and [player4] are still
    // understood by nes_keybinds_read when the file has them.
    for (int p = 0; p < 2; ++p) {
        s += "[player" + std::to_string(p + 1) + "]\n";
        // The indexes 4, 5, 7, 6 give a, b, select, start; 0 to 3 then give the four directions.
        for (int i : kNewFileOrder) s += std::string(kInputs[i]) + " = " + code_text(t.keys[p][i]) + "\n";
        s += "\n";
    }
    s += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    s += std::string("mouse = ") + (t.zapper_mouse ? "true" : "false") + "\n";
    s += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    s += std::string("crosshair = ") + (t.zapper_crosshair ? "true" : "false") + "\n\n";
    s += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < kNesCameraKeys; ++c) s += std::string(kCamera[c]) + " = " + code_text(t.camera[c]) + "\n";
    s += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
    // The gamepad sections are fixed text with no counterpart in NesKeybinds, and
    // nes_keybinds_read passes over them.
    for (int n = 1; n <= 2; ++n)
        s += "[gamepad" + std::to_string(n) +
             "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
             "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return s;
}

// "true", "1" and "yes" count as true in upper or lower case. Anything else is false, including
// "on" and an empty value.
bool on(std::string value) {
    value = value.substr(0, 15);
    for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
    return value == "true" || value == "1" || value == "yes";
}

} // namespace

NesKeybinds g_nes_keybinds = {};

int32_t nes_key_code_from_name(const char* text) { return keybinds_key_from_name(text); }

// Lays the file over whatever the table holds, so entries the file lacks keep their values;
// nes_keybinds_load puts the defaults there first. When a key is listed twice in a section, the
// last one wins.
int nes_keybinds_read(const char* path) {
    std::FILE* f = std::fopen(file_of(path), "r");
    // nes_keybinds_load tells a missing file from an unreadable one by the errno that fopen left,
    // so nothing that may change errno belongs between here and that check.
    if (!f) return 0;
    enum { none, player, zapper, camera } section = none;
    int p = 0;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) {
        const KeyFileLine line = keybinds_split_line(buffer);
        if (line.kind == KeyFileLine::section) {
            const std::string name = line.name;
            // Leaving the old section before matching the new name makes entries under unknown
            // headings count for nothing. Otherwise "a = a,b" in a [gamepad1] section right after
            // a player's section would overwrite that player's key.
            section = none;
            // The name must be seven characters long and end in 1 to 4, which keeps p inside the
            // keys array: "player3" gives p = 2, while "player5" and "player10" leave the section
            // at none.
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
                section = player;
                p = name[6] - '1';
            } else if (name == "zapper") {
                section = zapper;
            } else if (name == "camera") {
                section = camera;
            }
            continue;
        }
        if (line.kind != KeyFileLine::entry || section == none) continue;
        const char* key = line.name;
        const char* value = line.value;
        if (section == player) {
            for (int i = 0; i < kNesInputs; ++i)
                if (std::strcmp(key, kInputs[i]) == 0) g_nes_keybinds.keys[p][i] = nes_key_code_from_name(value);
        } else if (section == zapper) {
            if (std::strcmp(key, "mouse") == 0) g_nes_keybinds.zapper_mouse = on(value);
            else if (std::strcmp(key, "crosshair") == 0) g_nes_keybinds.zapper_crosshair = on(value);
        } else {
            for (int c = 0; c < kNesCameraKeys; ++c)
                if (std::strcmp(key, kCamera[c]) == 0) {
                    g_nes_keybinds.camera[c] = nes_key_code_from_name(value);
                    // Records that the entry was there, whatever its value, so nes_keybinds_load
                    // does not put a default over a camera key stored as "None".
                    g_nes_keybinds.camera_present[c] = true;
                }
        }
    }
    std::fclose(f);
    return 1;
}

void nes_keybinds_load(const char* path) {
    set_defaults();
    g_nes_keybinds.loaded = true;
    if (nes_keybinds_read(path)) {
        for (int c = 0; c < kNesCameraKeys; ++c)
            if (!g_nes_keybinds.camera_present[c])
                ini_set_value(file_of(path), "camera", kCamera[c], code_text(g_nes_keybinds.camera[c]).c_str());
        return;
    }
    // Only a file that does not exist is created. After any other failure, such as missing
    // permission, writing defaults could replace bindings the user still has.
    if (errno == ENOENT) write_file_keep_backup(file_of(path), new_file(), nullptr);
    else std::fprintf(stderr, "[launcher] cannot read %s: %s (file left unchanged)\n", file_of(path), std::strerror(errno));
}

// An index out of range gives 0, the same value as an input without a key, so a caller cannot tell
// the two apart.
int32_t nes_keybinds_get_key(const char* path, int32_t player, int32_t input) {
    ensure_loaded(path);
    return player >= 0 && player < kNesPlayers && input >= 0 && input < kNesInputs ? g_nes_keybinds.keys[player][input]
                                                                                     : 0;
}

void nes_keybinds_set_key(const char* path, int32_t player, int32_t input, int32_t code) {
    ensure_loaded(path);
    if (player < 0 || player >= kNesPlayers || input < 0 || input >= kNesInputs) return;
    g_nes_keybinds.keys[player][input] = code;
    // Section names count from 1, so player 0 is stored under "player1".
    ini_set_value(file_of(path), ("player" + std::to_string(player + 1)).c_str(), kInputs[input],
                  code_text(code).c_str());
}

void nes_keybinds_reset_player(const char* path, int32_t player) {
    ensure_loaded(path);
    if (player < 0 || player >= kNesPlayers) return;
    for (int i = 0; i < kNesInputs; ++i) {
        // The player is compared with 2 before the default table is indexed; players 3 and 4 get
        // 0, which is written as "None".
        g_nes_keybinds.keys[player][i] = player < 2 ? kPlayerDefaults[player][i] : 0;
        ini_set_value(file_of(path), ("player" + std::to_string(player + 1)).c_str(), kInputs[i],
                      code_text(g_nes_keybinds.keys[player][i]).c_str());
    }
}

void nes_keybinds_get_zapper(const char* path, int32_t* mouse, int32_t* crosshair) {
    ensure_loaded(path);
    // The switches come out as 1 or 0, and a caller interested in just one may pass null for the
    // other.
    if (mouse) *mouse = g_nes_keybinds.zapper_mouse;
    if (crosshair) *crosshair = g_nes_keybinds.zapper_crosshair;
}

void nes_keybinds_set_zapper(const char* path, int32_t mouse, int32_t crosshair) {
    g_nes_keybinds.zapper_mouse = mouse != 0;
    g_nes_keybinds.zapper_crosshair = crosshair != 0;
    // These words are ones that on() understands, so an argument of 2 is stored as "true" and
    // reads back as true.
    ini_set_value(file_of(path), "zapper", "mouse", mouse ? "true" : "false");
    ini_set_value(file_of(path), "zapper", "crosshair", crosshair ? "true" : "false");
}

int32_t nes_keybinds_get_camera_key(const char* path, int32_t action) {
    ensure_loaded(path);
    return action >= 0 && action < kNesCameraKeys ? g_nes_keybinds.camera[action] : 0;
}

void nes_keybinds_set_camera_key(const char* path, int32_t action, int32_t code) {
    ensure_loaded(path);
    if (action < 0 || action >= kNesCameraKeys) return;
    g_nes_keybinds.camera[action] = code;
    ini_set_value(file_of(path), "camera", kCamera[action], code_text(code).c_str());
}

void nes_keybinds_reset_camera(const char* path) {
    ensure_loaded(path);
    // Going through the setter keeps memory and file in step for each key, at the price of twelve
    // separate edits of the file.
    for (int c = 0; c < kNesCameraKeys; ++c) nes_keybinds_set_camera_key(path, c, kCameraDefaults[c]);
}

} // namespace tolvane
