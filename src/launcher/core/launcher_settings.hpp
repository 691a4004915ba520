/*
 * Defines one flat record of numbers and fixed character arrays with no pointers or owning
 * members, so plain assignment copies every text together with the numbers. Nothing here checks or
 * clamps a value; code that fills a text has to fit it, terminator included, into its array.
 */
#pragma once
// The user's launcher settings: copied whole into the model at start and
// handed back whole when the launcher ends.
#include <cstdint>

namespace tolvane {

// The members have no initializers, so a local declared without braces starts with indeterminate
// values, while LauncherSettings s{} starts with zeros and empty texts. Zeros differ from the
// defaults in LauncherProfile, where scale is 3, volume 100 and sharp_filter -1.
struct LauncherSettings {
    int32_t output_method;  // 0 SDL, 1 SDL software, 2 OpenGL
    int32_t scale;
    int32_t fullscreen;     // 0 off, 1 borderless, 2 exclusive
    int32_t ignore_aspect_ratio;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t unused_word;
    int32_t audio_enabled;
    int32_t sample_rate;
    int32_t volume;
    int32_t player_source[8];  // 0 none, 1 keyboard, 2 gamepad
    int32_t player_deadzone[8];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_folder[512];
    int32_t port_type[8];
    int32_t aspect_index;
    int32_t window_width;
    int32_t renderer;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen;
    int32_t frame_interpolation;
    int32_t presentation_target;
    int32_t high_quality_audio;
    int32_t skip_fmv;
    int32_t reserved_toggle;
    int32_t language;
    char bios_path[512];
    char memcard_path[2][512];
    int32_t memcard_enabled[2];
    char audio_device[128];
    char pak_rom_path[4][512];
    char pak_save_path[4][512];
    int32_t pak_kind[4];
    int32_t keyboard_mouse;
    float mouse_sensitivity;
    int32_t mouse_invert_x, mouse_invert_y;
    int32_t mouse_buttons[3];
    int32_t integer_scaling, hd_textures;
    char texture_pack_folder[512];
    int32_t layout_cells;
    int32_t adaptive_view;
    char player_name[64];
    uint8_t netplay_session[248];
    // Each of the eight rows holds up to 39 characters and a terminator. LauncherProfile keeps its
    // player_guid in a std::string, which can be longer, so a copy into a row has to be bounded.
    char player_guid[8][40];
    float gyro_sensitivity;
    int32_t sharp_filter, affine_filter;
    char solar_postal_code[16];
    char solar_country[8];
    int32_t solar_source, solar_level, solar_full_sun;
    int32_t screen_layout;
    int32_t multitap, multitap_analog;
    int32_t assist_tools;
    int32_t key_bindings[8][24];
    int32_t pad_bindings[8][24];
    int32_t assist_fast_forward_multiplier;
    int32_t assist_keys[8];
    int32_t assist_pads[8];
    int32_t rewind_buffer;
    int32_t rewind_interval;
    char identity_text[64];
    char shader_path[512];
    int32_t fmv_filter;
    int32_t vsync;
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char launch_rom_cfg_text[512];
    // A SHA-1 is 160 bits, so in hexadecimal it takes 160 / 4 = 40 digits, plus one byte for the
    // terminator.
    char launch_rom_sha1[41];
    char launch_rom_crc32[9];
    int32_t rewind;
    int32_t disc_number;
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer_name[64];
    int32_t player_device[8];
    int32_t scanlines;
    int32_t scanline_strength;
    int32_t netplay_view;
    int32_t internal_resolution;
    int32_t zapper_mouse, zapper_crosshair;
    int32_t present_thread;
    int32_t fast_forward_toggle_mode;
    int32_t render_thread, smooth_motion;
};

} // namespace tolvane
