#pragma once
// The keyboard keys of the consoles without a binding file of their own:
// "keybinds.ini", a section per player ([player1], [player2]) of sixteen
// rows, the format the game's host window reads for player 1.
#include <cstdint>
#include <string>

namespace tolvane {

constexpr int kKeybindsRows = 16;
constexpr int kKeybindsPlayers = 2;

// The two players' tables, 16 SDL scancodes each (0 unbound), process-wide.
struct Keybinds {
    int32_t keys[kKeybindsPlayers][kKeybindsRows];
    std::string path;  // the file, at most 511 characters
};
extern Keybinds g_keybinds;

// Sets the file to "keybinds.ini" in the given path's folder (the working
// folder without a path). A missing file is written from the tables and
// "[Keybinds] Wrote <path>" printed; an existing one is read ("[Keybinds]
// Loaded <path>"). One that exists but cannot be read is left as it is.
void keybinds_load(const char* path);
// Writes the tables: a new file whole, an existing one by changing only the
// player rows' lines. Prints "[Keybinds] Wrote <path>" when written.
void keybinds_save();
// Player 2 means player 2, anything else player 1; rows 0..15.
int32_t keybinds_get_key(int32_t player, int32_t row);
void keybinds_set_key(int32_t player, int32_t row, int32_t scancode);
void keybinds_reset_player(int32_t player);
// Player 1's 16 keys followed by player 2's.
const int32_t* keybinds_table();
int32_t keybinds_row_count();
// "a", "b", "x", ... "r3"; "?" outside 0..15.
const char* keybinds_row_name(int32_t row);
// Bits of the held bound keys: 0 r, 1 l, 2 x, 3 a, 4 right, 5 left, 6 down,
// 7 up, 8 start, 9 select, 10 y, 11 b.
uint32_t keybinds_pad_mask(const uint8_t* keyboard_state, int32_t player);
// The scancode a key name gives: SDL's names, then a few aliases ("enter",
// "tab", "lshift", "esc", ...); 0 for any other text.
int32_t keybinds_key_from_name(const char* name);

// Removes white space at both ends, in place.
void trim_in_place(char* text);

// One line of a keyboard binding file, split in place: a section header
// (the name up to "]"), a "key = value" line (both trimmed, the key
// lower-cased), or nothing to read (empty, "#" or ";" comment, no "=").
struct KeyFileLine {
    enum Kind { none, section, entry } kind;
    char* name;   // the section name or the key
    char* value;  // an entry's value
};
KeyFileLine keybinds_split_line(char* line);

} // namespace tolvane
