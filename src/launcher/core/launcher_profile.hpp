#pragma once
// The launcher's remembered choices: the "[Launcher]" and "[Solar]" sections
// of config.ini. Every other section of the file is carried over verbatim.
#include <cstdint>
#include <string>

namespace tolvane {

struct LauncherProfile {
    int32_t scale = 3;
    int32_t fullscreen = 0;
    int32_t linear_filter = 0;
    int32_t sharp_filter = -1;   // -1: the game's default
    int32_t affine_filter = -1;  // -1: the game's default
    int32_t screen = 0;          // raw, unlit, frontlit, backlit, classic
    int32_t volume = 100;
    int32_t player_source = 1;
    std::string player_guid;
    int32_t skip_launcher = 0;
    int32_t widescreen = 0;
    int32_t aspect_index = 0;
    int32_t adaptive_view = 0;
    int32_t netplay_view = 0;
    float gyro_sensitivity = 1.0f;
    int32_t assist_tools = -1;
    int32_t assist_fast_forward_multiplier = 0;
    int32_t assist_rewind_key = 30;
    int32_t assist_fast_key = 31;
    int32_t assist_rewind_pad = 109;
    int32_t assist_fast_pad = 111;
    int32_t rom_patch_enabled = 0;
    std::string rom_patch_path;
};

struct LauncherSolarProfile {
    std::string zip;
    std::string country = "us";
    uint32_t source = 0;  // 0 live, 1 manual
    uint32_t manual_step = 0;
    uint32_t full_sun = 900;
};

// Screen model name 0..4 ("raw" .. "classic"); "raw" for any other value.
const char* launcher_screen_name(int32_t screen);

void launcher_profile_load(const std::string& path, LauncherProfile& profile);
void launcher_profile_save(const std::string& path, const LauncherProfile& profile);
void launcher_profile_load_solar(const std::string& path, LauncherSolarProfile& solar);
void launcher_profile_save_solar(const std::string& path, const LauncherSolarProfile& solar);

// The double-quoted value of `key` in [section] of a TOML file, made
// absolute against the file's folder; empty when there is none.
std::string game_toml_read_path(const std::string& toml_path, const std::string& section, const std::string& key);

} // namespace tolvane
