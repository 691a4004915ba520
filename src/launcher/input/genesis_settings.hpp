#pragma once
// The Sega Genesis profile's six-button pad entries in its runtime's
// "settings.ini": a "[input.p%d]" section per player with a "key." and a
// "pad." line per control, rewritten one player's section at a time.
#include <cstdint>

namespace tolvane {

constexpr int kGenesisPlayers = 4;
constexpr int kGenesisControls = 12;

struct GenesisPadBinding {
    int32_t kind;   // 0 none, 1 SDL button, 2 SDL axis
    int32_t index;
    int32_t sign;   // an axis: +1 or -1; otherwise 0
};
struct GenesisPadSettings {
    int32_t keys[kGenesisPlayers][kGenesisControls];
    GenesisPadBinding pads[kGenesisPlayers][kGenesisControls];
    bool loaded;
};
extern GenesisPadSettings g_genesis_settings;

// Defaults, then the file; a missing file is not created.
void genesis_settings_load(const char* path);
int32_t genesis_settings_get_key(const char* path, int32_t player, int32_t control);
void genesis_settings_get_pad(const char* path, int32_t player, int32_t control, int32_t* kind, int32_t* index,
                              int32_t* sign);
void genesis_settings_set_key(const char* path, int32_t player, int32_t control, int32_t scancode);
void genesis_settings_set_pad(const char* path, int32_t player, int32_t control, int32_t kind, int32_t index,
                              int32_t sign);
void genesis_settings_reset_player(const char* path, int32_t player);
// Replaces the player's 24 lines in its section (appending what is missing)
// and keeps every other line; a file that cannot be read is left alone.
void genesis_settings_write_player(const char* path, int32_t player);

} // namespace tolvane
