// "keybinds.ini": two players' keys, written in the format the game reads.
#include "launcher/input/keybinds_file.hpp"

#include <SDL.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/input/fixed_text.hpp"
#include "launcher/input/ini_lines.hpp"
#include "launcher/input/pad_binds.hpp"

namespace tolvane {
namespace {

// Keeps two players' keyboard bindings in one shared table, g_keybinds, and moves them to and from
// a text file. Loading chooses the path and lays the file's rows over the table, or creates the
// file from the table when there is none. Setting and resetting change only memory, so
// keybinds_save has to follow for the change to last. keybinds_pad_mask turns the table and a
// keyboard state into button bits. Row numbers tie it together: the names, the default keys, the
// table and the bit order all index the same sixteen rows, so a reordering has to touch all of
// them.
constexpr const char* kRowNames[kKeybindsRows] = {"a",  "b",    "x",    "y",    "l",     "r",  "start", "select",
                                                  "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// SDL scancodes in the order of kRowNames, where 0 leaves l3 and r3 unbound. The same numbers
// start g_keybinds below, so a changed default has to be changed in both places.
constexpr int32_t kDefaultKeys[kKeybindsRows] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
constexpr size_t kPathChars = 510;  // with its terminator, 511 characters

constexpr const char* kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// Folding other numbers to 0 keeps the index inside the table without a check at the callers: 2
// gives 1, while 0, 1 and 7 give 0.
int player_index(int32_t player) { return player == 2 ? 1 : 0; }

std::string key_text(int32_t code) {
    // SDL returns an empty string for a scancode without a name, which becomes "None" just like 0.
    // Reading "None" back matches neither SDL's names nor the aliases and gives 0 again.
    const char* name = code ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
    return name && *name ? name : "None";
}

std::string row_line(int row, int32_t code) {
    char line[96];
    std::snprintf(line, sizeof line, "%-7s = %s", kRowNames[row], key_text(code).c_str());
    return line;
}

// Takes the zero-based table index: 0 gives "player1", the name read_file looks for.
std::string section_name(int p) { return "player" + std::to_string(p + 1); }

const std::string& file_path() {
    // Covers a save that comes before the first load, when no path has been chosen yet.
    if (g_keybinds.path.empty()) g_keybinds.path = "keybinds.ini";
    return g_keybinds.path;
}

void read_file(std::FILE* f) {
    // -1 stands for being outside both player sections, where rows are ignored.
    int table = -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) {
        const KeyFileLine line = keybinds_split_line(buffer);
        if (line.kind == KeyFileLine::section) {
            // The game compares section names ignoring case; so does this.
            table = SDL_strcasecmp(line.name, "player1") == 0 ? 0 : SDL_strcasecmp(line.name, "player2") == 0 ? 1 : -1;
            continue;
        }
        if (table < 0 || line.kind != KeyFileLine::entry) continue;
        // The key is already lower-cased by keybinds_split_line, so an exact comparison is enough.
        // A row missing from the file keeps its present key, while one with an unknown key name
        // becomes 0.
        for (int row = 0; row < kKeybindsRows; ++row)
            if (std::strcmp(line.name, kRowNames[row]) == 0)
                g_keybinds.keys[table][row] = keybinds_key_from_name(line.value);
    }
}

} // namespace

Keybinds g_keybinds = {{{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                        {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}},
                       {}};

void trim_in_place(char* text) {
    if (!text) return;
    const std::string_view kept = strip(text, " \t\r\n\v\f");
    // The kept part lies inside the same buffer and may overlap its new place, which memmove
    // allows and memcpy does not. The terminator always fits, because the text can only get
    // shorter.
    std::memmove(text, kept.data() ? kept.data() : text, kept.size());
    text[kept.size()] = '\0';
}

KeyFileLine keybinds_split_line(char* line) {
    // Trimming first removes the line feed fgets leaves and lets indented headers and comments be
    // recognised. The returned pointers lead into the caller's buffer and are valid only until it
    // is reused.
    trim_in_place(line);
    if (!line[0] || line[0] == '#' || line[0] == ';') return {KeyFileLine::none, nullptr, nullptr};
    if (line[0] == '[') {
        if (char* close = std::strchr(line, ']')) *close = '\0';
        return {KeyFileLine::section, line + 1, nullptr};
    }
    // The first "=" ends the key, so "a = =" binds a to the key named "=".
    char* eq = std::strchr(line, '=');
    if (!eq) return {KeyFileLine::none, nullptr, nullptr};
    *eq = '\0';
    char* value = eq + 1;
    trim_in_place(line);
    trim_in_place(value);
    for (char* c = line; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    return {KeyFileLine::entry, line, value};
}

int32_t keybinds_key_from_name(const char* name) {
    if (!name || !*name) return 0;
    // SDL's own names come first and the aliases only fill in what it does not know, such as
    // "enter" or "lshift".
    const SDL_Scancode code = SDL_GetScancodeFromName(name);
    if (code != SDL_SCANCODE_UNKNOWN) return code;
    std::string lower = std::string(name).substr(0, 31);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        int32_t code;
    } kAliases[] = {{"enter", 40},  {"return", 40},    {"tab", 43},    {"space", 44},  {"lshift", 225},
                    {"rshift", 229}, {"lctrl", 224},   {"rctrl", 228}, {"backslash", 49}, {"escape", 41},
                    {"esc", 41},     {"backspace", 42}};
    for (const auto& a : kAliases)
        if (lower == a.name) return a.code;
    return 0;
}

void keybinds_load(const char* path) {
    std::string folder_file = path && *path ? tolvane::path_beside(path, "keybinds.ini") : "keybinds.ini";
    // A path that is too long falls back to the working folder, since a cut one would name a
    // different file.
    g_keybinds.path = folder_file.size() > kPathChars ? "keybinds.ini" : folder_file;
    std::FILE* f = std::fopen(g_keybinds.path.c_str(), "r");
    if (!f) {
        // With no file, the table as it stands is written out, so the user gets a complete file to
        // edit. Other errors leave both the file and the table alone.
        if (errno == ENOENT) {
            keybinds_save();
        } else {
            std::fprintf(stderr, "[launcher] cannot read %s: %s (file left unchanged)\n", g_keybinds.path.c_str(),
                         std::strerror(errno));
        }
        return;
    }
    read_file(f);
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", g_keybinds.path.c_str());
}

void keybinds_save() {
    const std::string& path = file_path();
    std::vector<std::string> lines;
    std::string error;
    const TextFileRead read = read_text_lines(path, lines, &error);
    if (read == TextFileRead::failed) {
        std::fprintf(stderr, "[launcher] %s; the keys are not stored, the file is left as it is\n", error.c_str());
        return;
    }
    // A file of zero bytes also counts as new, so it gets the explaining header too.
    if (read == TextFileRead::missing || lines.empty()) {
        // A new file: the header and both players.
        lines.clear();
        std::string header = kHeader;
        // Line feeds are taken off because write_text_lines adds them again. The header ends in an
        // empty line, which becomes an empty entry and separates it from [player1].
        for (size_t at = 0, end; (end = header.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(header.substr(at, end - at));
        for (int p = 0; p < kKeybindsPlayers; ++p) {
            lines.push_back("[" + section_name(p) + "]");
            for (int row = 0; row < kKeybindsRows; ++row) lines.push_back(row_line(row, g_keybinds.keys[p][row]));
            lines.emplace_back();
        }
    } else {
        // The user's comments, other sections and other keys stay.
        for (int p = 0; p < kKeybindsPlayers; ++p)
            for (int row = 0; row < kKeybindsRows; ++row)
                ini_lines_set(lines, section_name(p), kRowNames[row], row_line(row, g_keybinds.keys[p][row]));
    }
    if (write_text_lines(path, lines)) std::printf("[Keybinds] Wrote %s\n", path.c_str());
}

int32_t keybinds_get_key(int32_t player, int32_t row) {
    return row >= 0 && row < kKeybindsRows ? g_keybinds.keys[player_index(player)][row] : 0;
}

void keybinds_set_key(int32_t player, int32_t row, int32_t scancode) {
    // A row out of range is ignored, but the scancode is stored unchecked; keybinds_pad_mask tests
    // its range before using it.
    if (row >= 0 && row < kKeybindsRows) g_keybinds.keys[player_index(player)][row] = scancode;
}

void keybinds_reset_player(int32_t player) {
    // The size is that of one player's sixteen keys, so the other player's stay as they are.
    std::memcpy(g_keybinds.keys[player_index(player)], kDefaultKeys, sizeof kDefaultKeys);
}

// Points at the live table, not a copy, so later changes show through it. Player 2's row r is at
// index 16 + r.
const int32_t* keybinds_table() { return &g_keybinds.keys[0][0]; }

int32_t keybinds_row_count() { return kKeybindsRows; }

const char* keybinds_row_name(int32_t row) { return row >= 0 && row < kKeybindsRows ? kRowNames[row] : "?"; }

uint32_t keybinds_pad_mask(const uint8_t* state, int32_t player) {
    // A state that is given must have SDL_NUM_SCANCODES entries, since a bound key can index up to
    // the last one.
    if (!state) return 0;
    // Mask bit -> row: r, l, x, a, right, left, down, up, start, select, y, b.
    static constexpr int kRowOfBit[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};
    const int32_t* keys = g_keybinds.keys[player_index(player)];
    uint32_t mask = 0;
    for (int bit = 0; bit < 12; ++bit) {
        // Bit 3 maps to row 0, "a", whose default key is 27; holding it adds 1 << 3 = 8. Rows 12
        // to 15 (l2, r2, l3, r3) have no bit. Two rows bound to the same key set both their bits.
        const int32_t key = keys[kRowOfBit[bit]];
        // The lower bound skips unbound rows, which would otherwise read entry 0 of the state.
        if (key > 0 && key < SDL_NUM_SCANCODES && state[key]) mask |= uint32_t(1) << bit;
    }
    return mask;
}

} // namespace tolvane
