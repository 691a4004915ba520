#pragma once
// The session's option record. Every configuration layer writes it: built-in
// defaults, the game TOML, the command line, then the environment.
#include <cstdint>
#include <string>

namespace tolvane {

// The retail BIOS image's SHA-1: the expected BIOS digest unless the TOML or
// the command line names another.
inline constexpr const char* kBuiltinBiosSha1 = "300c20df6731a33952ded8c436f7f186d25d3492";

struct LaunchOptions {
    std::string config_path = "game.toml";
    std::string short_name;
    std::string bios_path;
    std::string bios_sha1 = kBuiltinBiosSha1;  // lower-case hex
    uint32_t bios_crc32 = 0;
    std::string rom_path;
    std::string rom_sha1;           // lower-case hex; launch is refused while empty
    uint32_t rom_crc32 = 0;
    std::string save_path;
    std::string state_dir;
    int32_t save_type = 0;
    bool save_type_set = false;
    uint64_t save_size = 0;
    int32_t steps = 16;
    int32_t frames = -1;
    int32_t scale = 3;
    int32_t tcp_port = 0;
    bool steps_set = false;
    bool frames_set = false;
    bool window_set = false;
    bool quiet = false;
    bool window = false;
    bool uncapped = false;
    std::string dump_bmp_path;
    std::string dump_png_path;
    std::string load_state_path;
    std::string replay_diagnostic_path;
    std::string dump_state_path;
    std::string screen;
    int32_t fullscreen = 0;
    int32_t volume = 100;
    bool linear_filter = false;
    bool sharp_filter = false;
    int32_t internal_resolution = 1;
    bool internal_resolution_set = false;
    bool affine_filter = false;
    float gyro_sensitivity = 0.25f;
    bool audio_shadow = false;
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    int32_t bios_skip_intro = -1;   // -1 not chosen, 0 keep, 1 skip
    int32_t view_width = 240;
    bool resize_view = false;
    bool resize_view_set = false;
    bool touch_emulation = false;
    bool view_density = false;
    float view_zoom = 1.0f;
    int32_t tcp_observe_port = 0;
};

} // namespace tolvane
