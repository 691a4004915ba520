// "input.cfg" of the Nintendo 64 runtime, and the Nintendo 64 binding set.
#include "launcher/input/n64_input_cfg.hpp"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/backup_write.hpp"

namespace tolvane {
namespace {

// Keeps the Nintendo 64 key and controller bindings in one global table and mirrors them in a text
// file with one line per slot. A read first fills the table with built-in defaults, then lets each
// valid line replace a slot. The get, set and reset calls load the file on first use; set and
// reset then change the table and rewrite the whole file from it, so the table has to be loaded
// before it is written. The name and default tables share one input index, 0 to 17, so their
// orders must match. A separate spec describes the controller mapping kept in "input.ini".
constexpr const char* kCfgNames[kN64Inputs] = {"A",         "B",          "Z",       "START",    "DPAD_UP",
                                               "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",     "R",
                                               "C_UP",      "C_DOWN",     "C_LEFT",  "C_RIGHT",  "STICK_UP",
                                               "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
constexpr const char* kIniNames[kN64Inputs] = {"a",         "b",          "z",       "start",    "dpad_up",
                                               "dpad_down", "dpad_left",  "dpad_right", "l",     "r",
                                               "c_up",      "c_down",     "c_left",  "c_right",  "stick_up",
                                               "stick_down", "stick_left", "stick_right"};
// Gamepad control names for the same inputs, in the wording of "input.ini". Entry 2,
// "lefttrigger+", matches kController[2], which is {3, 4}: kind axis+, axis 4.
constexpr const char* kIniDefaults[kN64Inputs] = {
    "a",      "b",      "lefttrigger+", "start",   "dpup",   "dpdown", "dpleft", "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+"};
constexpr const char* kDevices[2] = {"kb", "pad"};
// The position is the binding kind, so "axis+" at index 3 belongs to kind 3. Entry 0 is null
// because an unbound slot is written as "none", so code that uses this table has to start at 1.
constexpr const char* kFields[8] = {nullptr, "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
constexpr const char* kHeader =
    "# Fallowmere input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
constexpr const char* kIniHeader =
    "; velmora input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n\n";

// Kind 0 marks a slot as unbound. The value -1 goes with it, and n64_input_cfg_get hands out the
// same pair for an index outside the table.
constexpr N64Binding kNone = {0, -1};

// Defaults: slot 0 of each input, and the few second slots.
constexpr N64Binding kKeyboard[kN64Inputs] = {{1, 27}, {1, 29}, {1, 225}, {1, 40}, {1, 82}, {1, 81},
                                              {1, 80}, {1, 79}, {1, 20},  {1, 8},  {1, 12}, {1, 14},
                                              {1, 13}, {1, 15}, {1, 26},  {1, 22}, {1, 4},  {1, 7}};
// Pairs of kind and SDL button or axis number. Input 10, C_UP, has {4, 3}: axis- on axis 3, which
// n64_binding_label shows as "R-Stick Up".
constexpr N64Binding kController[kN64Inputs] = {{2, 0},  {2, 1}, {3, 4}, {2, 6}, {2, 11}, {2, 12},
                                                {2, 13}, {2, 14}, {2, 9}, {2, 10}, {4, 3}, {3, 3},
                                                {4, 2},  {3, 2},  {4, 1}, {3, 1},  {4, 0}, {3, 0}};

// Slot 0 comes from the two tables. In slot 1, Z (input 2) has a default on both devices and START
// (input 3) has one on the keyboard; the other second slots start unbound. Device and input are
// not checked here, so callers must pass them in range.
N64Binding default_slot(int device, int input, int slot) {
    if (slot == 0) return device == 0 ? kKeyboard[input] : kController[input];
    if (input == 2) return device == 0 ? N64Binding{1, 44} : N64Binding{3, 5};
    if (input == 3 && device == 0) return {1, 88};
    return kNone;
}

void reset_device(int device) {
    for (int i = 0; i < kN64Inputs; ++i)
        for (int s = 0; s < 2; ++s) g_n64_input_cfg.slots[device][i][s] = default_slot(device, i, s);
}

// Accepts a decimal number only when the whole text is used up: "12" gives 12, while "12x" stops
// at the "x" and fails. On failure *out keeps its old value.
bool read_number(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an error left by an
    // earlier call would make a good number fail.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end || errno) return false;
    *out = int32_t(v);
    return true;
}

// Applies one line to the table. A part that does not parse returns before the slot is stored, so
// a bad line leaves the slot as it was. "pad.A.1=button:5" puts {2, 5} into slots[1][0][1].
void read_line(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string name = line.substr(0, eq);
    // The first and last dots separate device, input and slot. When both searches find the same
    // dot, one of the three parts is missing.
    const size_t first = name.find('.'), last = name.rfind('.');
    if (first == std::string::npos || first == last) return;
    const std::string device_text = name.substr(0, first), input_text = name.substr(first + 1, last - first - 1);
    int device = -1, input = -1;
    for (int d = 0; d < 2; ++d)
        if (device_text == kDevices[d]) device = d;
    for (int i = 0; i < kN64Inputs; ++i)
        if (input_text == kCfgNames[i]) input = i;
    int32_t slot;
    if (device < 0 || input < 0 || !read_number(name.substr(last + 1), &slot) || slot < 0 || slot > 1) return;
    const std::string field = line.substr(eq + 1);
    N64Binding b = kNone;
    if (field != "none") {
        const size_t colon = field.find(':');
        if (colon == std::string::npos) return;
        int kind = 0;
        // Starts at 1 because kFields[0] is null. The text before the colon has to equal the field
        // name in full, so "joyaxis+:2" gives kind 6 and is not taken for the "axis+" of kind 3.
        for (int k = 1; k < 8; ++k)
            if (field.compare(0, colon, kFields[k]) == 0 && colon == std::strlen(kFields[k])) kind = k;
        if (!kind || !read_number(field.substr(colon + 1), &b.value)) return;
        b.kind = kind;
    }
    g_n64_input_cfg.slots[device][input][slot] = b;
    // A line for slot 0 also drops the second binding, so a default second slot does not linger
    // beside a primary binding from the file. A slot 1 line therefore has to come after its slot 0
    // line, or it is lost.
    if (slot == 0) g_n64_input_cfg.slots[device][input][1] = kNone;
}

bool in_range(int32_t device, int32_t input, int32_t slot) {
    return device >= 0 && device < 2 && input >= 0 && input < kN64Inputs && slot >= 0 && slot < 2;
}

const char* cfg_path(const char* path) { return path && *path ? path : "input.cfg"; }

// The loaded flag alone decides, so a different path does not cause a new read once the table is
// loaded.
void ensure_loaded(const char* path) {
    if (!g_n64_input_cfg.loaded) n64_input_cfg_load(path);
}

} // namespace

N64InputCfg g_n64_input_cfg = {};

// The direction group has 4 inputs starting at index 4, which are dpad_up to dpad_right. The
// default dead zone is 15 percent, and the key width of 0 leaves the column to be computed.
const PadBindingSpec n64_pad_spec = {kIniNames, kIniDefaults, 18, 4, 15, 0, kIniHeader, nullptr, 4};

// Both devices go back to their defaults first, so inputs the file does not mention do not keep
// bindings from an earlier read. Without a file the defaults stand, and nothing is written.
void n64_input_cfg_read(const char* path) {
    reset_device(0);
    reset_device(1);
    std::FILE* f = std::fopen(cfg_path(path), "r");
    if (!f) return;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        read_line(line);
    }
    std::fclose(f);
}

// Sets the flag even when no file could be opened, so later calls keep working on the table
// instead of resetting it and trying the file again.
void n64_input_cfg_load(const char* path) {
    n64_input_cfg_read(path);
    g_n64_input_cfg.loaded = true;
}

int n64_input_cfg_write(const char* path) {
    std::string text = kHeader;
    char line[96];
    // Slot 0 has to be written before slot 1, because read_line clears slot 1 when it meets slot
    // 0. All 2 x 18 x 2 = 72 slots are written, defaults included.
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < kN64Inputs; ++i)
            for (int s = 0; s < 2; ++s) {
                const N64Binding b = g_n64_input_cfg.slots[d][i][s];
                // An unbound slot is written as "none", so it stays unbound on the next read.
                if (b.kind >= 1 && b.kind <= 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kCfgNames[i], s, kFields[b.kind],
                                  b.value);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], kCfgNames[i], s);
                text += line;
            }
    return write_file_keep_backup(cfg_path(path), text, nullptr) ? 1 : 0;
}

void n64_input_cfg_get(const char* path, int32_t device, int32_t input, int32_t slot, int32_t* kind, int32_t* value) {
    ensure_loaded(path);
    const N64Binding b = in_range(device, input, slot) ? g_n64_input_cfg.slots[device][input][slot] : kNone;
    if (kind) *kind = b.kind;
    if (value) *value = b.value;
}

// Loading comes before the change because the write saves the whole table and would otherwise
// replace the user's other bindings. Unlike a slot 0 line in the file, a new primary binding set
// here leaves slot 1 alone.
void n64_input_cfg_set(const char* path, int32_t device, int32_t input, int32_t slot, int32_t kind, int32_t value) {
    ensure_loaded(path);
    if (!in_range(device, input, slot)) return;
    g_n64_input_cfg.slots[device][input][slot] = {kind, value};
    n64_input_cfg_write(path);
}

void n64_input_cfg_reset_device(const char* path, int32_t device) {
    ensure_loaded(path);
    if (device < 0 || device > 1) return;
    reset_device(device);
    n64_input_cfg_write(path);
}

void n64_binding_label(int32_t kind, int32_t value, char* out, size_t size) {
    if (!out || size == 0) return;
    static const char* const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",
                                             "Start", "L3", "R3",    "LB",         "RB",         "D-Pad Up",
                                             "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    // Both axis name tables have six entries; an axis outside 0 to 5 gets the plain "Axis+" or
    // "Axis-" instead.
    const bool axis = value >= 0 && value < 6;
    switch (kind) {
    case 1: {
        const char* name = SDL_GetScancodeName(SDL_Scancode(value));
        // SDL gives an empty name for a scancode it cannot name, so such a key falls back to its
        // number, as does a value out of range: 0 becomes "Key 0".
        if (value > 0 && value < SDL_NUM_SCANCODES && name && *name) std::snprintf(out, size, "%s", name);
        else std::snprintf(out, size, "Key %d", value);
        break;
    }
    case 2: std::snprintf(out, size, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case 3: std::snprintf(out, size, "%s", axis ? kPlus[value] : "Axis+"); break;
    case 4: std::snprintf(out, size, "%s", axis ? kMinus[value] : "Axis-"); break;
    case 5: std::snprintf(out, size, "Btn %d", value); break;
    case 6: std::snprintf(out, size, "Axis %d+", value); break;
    case 7: std::snprintf(out, size, "Axis %d-", value); break;
    default: std::snprintf(out, size, "%s", "\xE2\x80\x94"); break;
    }
}

void n64_input_ini_path(const char* cfg, char* out, size_t size) { path_beside(cfg, "input.ini", out, size); }

} // namespace tolvane
