#pragma once
// The NES profile's keybinds file: four players' keys, twelve camera keys
// and the light-gun options, edited one entry at a time so the user's
// comments and the controller sections stay.
#include <cstdint>

namespace tolvane {

constexpr int kNesPlayers = 4;
constexpr int kNesInputs = 8;
constexpr int kNesCameraKeys = 12;

struct NesKeybinds {
    int32_t keys[kNesPlayers][kNesInputs];  // up, down, left, right, a, b, start, select
    int32_t camera[kNesCameraKeys];
    bool camera_present[kNesCameraKeys];
    bool zapper_mouse, zapper_crosshair;
    bool loaded;
};
extern NesKeybinds g_nes_keybinds;

int32_t nes_key_code_from_name(const char* text);
// Defaults, then the file (adding the camera entries it lacks) or, when
// there is none, a new commented file.
void nes_keybinds_load(const char* path);
// 1 when the file was read.
int nes_keybinds_read(const char* path);
int32_t nes_keybinds_get_key(const char* path, int32_t player, int32_t input);
void nes_keybinds_set_key(const char* path, int32_t player, int32_t input, int32_t code);
void nes_keybinds_reset_player(const char* path, int32_t player);
void nes_keybinds_get_zapper(const char* path, int32_t* mouse, int32_t* crosshair);
void nes_keybinds_set_zapper(const char* path, int32_t mouse, int32_t crosshair);
int32_t nes_keybinds_get_camera_key(const char* path, int32_t action);
void nes_keybinds_set_camera_key(const char* path, int32_t action, int32_t code);
void nes_keybinds_reset_camera(const char* path);

} // namespace tolvane
