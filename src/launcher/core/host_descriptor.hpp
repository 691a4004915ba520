#pragma once
// What the launcher knows about the game that hosts it: one record the front
// end zeroes and fills before the launcher window opens. A field left zero
// switches its feature off. Pointers are borrowed and outlive the launcher run.
#include <cstdint>

#include "launcher/core/netplay_table.hpp"

namespace tolvane {

struct ModServiceTable;
struct LauncherModel;
struct LauncherSettings;
struct LauncherCardServiceTable;

// Disc identity a disc console's host fills for a picked image.
struct LauncherDiscInfo {
    char serial[16];
    char region[8];
    int32_t recognized;
    int32_t status;  // 0 not identified, 1 accepted, 3 rejected; others accepted
    int32_t track_count;
    int32_t toc_netplay_ok;
    char title[65];
    char toc_message[160];
    int32_t sbi_state;
    int32_t ends_launcher;  // freeze the mods and close the launcher with quit
};

// One disc of a multi-disc set.
struct LauncherDiscSlot {
    int32_t number;  // below 1: slot index + 1
    const char* label;
    const char* path;
};

// What the host reports about a memory card: 15 blocks, non-zero = used.
struct LauncherMemcardInfo {
    int32_t has_data;
    uint32_t reserved;
    uint8_t blocks[15];
};

constexpr int kPakInfoSize = 152;

// Progress callback handed to every host job: fraction (-1 unknown) and a status text.
using LauncherJobProgress = void (*)(void* job, float progress, const char* text);
// A host job that writes a result path and a status text.
using LauncherJobCall = int (*)(const char* path, char* result_path, uint64_t result_cap, char* status,
                                uint64_t status_cap, LauncherJobProgress progress, void* job);

// The record a BIOS check fills (zeroed by the caller first).
struct BiosCheckResult {
    int32_t usable;
    int32_t recognized;
    char message[160];
    int32_t needs_prepare;
    int32_t retail_verified;
};

// One row of the host's table of accepted and known dumps.
struct KnownDump {
    const char* name;
    const char* sha256;
    const char* sha1;
    const char* crc32;
    int32_t accepted;
    const char* note;
};


struct LauncherHostDescriptor {
    const char* title;
    const char* region;
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t (*expected_sha256)[32];
    int64_t expected_sha256_count;
    const char* const* expected_sha1;
    int64_t expected_sha1_count;
    int32_t offers_fixed_widescreen;
    int32_t max_players;
    const char* save_path;
    const char* platform_name;
    const char* platform_short_id;
    const char* config_path;
    const char* keybinds_path;
    int32_t offers_controller_types;
    int32_t controller_types_from_profile;
    int32_t default_controller_type;
    int32_t aspect_mask;
    int32_t offers_window_size;
    int32_t offers_renderer;
    int32_t offers_resolution_options;
    int32_t offers_screen_model;
    int32_t bios_step;
    const char* content_noun;
    const char* boxart_path;
    const char* const* aspect_names;
    int32_t aspect_count;
    int32_t aspect_experimental;
    int32_t offers_solar;
    int32_t offers_open_launcher_hotkey;  // the game offers "Open launcher" as a hotkey
    int32_t offers_adaptive_view;
    int32_t netplay_enabled;
    LauncherNetplayTable* netplay;
    int32_t netplay_launch_pending;
    const char* netplay_launch_text;
    int (*bios_check)(const char* bios_path, BiosCheckResult* result);
    const char* content_cfg_name;
    void (*save_selections)(void* context, const char* rom_path, const char* bios_path);
    void* selections_context;
    const ModServiceTable* mod_table;
    int32_t quick_mods_offered;  // the SAVES page ends with the Quick Mods cell
    int32_t offers_gyro;
    int32_t offers_sharp_filter;
    int32_t offers_affine_filter;
    int32_t build_tools_present;
    int32_t offers_assist;
    const char* assist_help;
    const char* const* assist_names;
    int32_t assist_count;
    uint32_t assist_default_keys[8];
    uint32_t assist_default_pads[8];
    int32_t assist_multiplier_min;
    int32_t assist_multiplier_max;
    int32_t assist_combo_row;
    const char* credits_text;  // the CREDITS page; null or empty: none supplied
    int32_t offers_rom_patch;
    const char* main_page_note;
    const char* patch_cache_dir;
    const char* expected_patched_sha1;
    const char* window_icon_path;
    int32_t game_running;
    int (*bios_check_ex)(void* context, const char* bios_path, const char* content_path,
                         BiosCheckResult* result);
    void* bios_check_context;
    int32_t host_persists_selections;
    void (*netplay_view_changed)(int32_t on);
    const KnownDump* known_dumps;
    int32_t known_dump_count;
    const char* identify_note;
    int (*identify_unknown)(void* context, const uint8_t* data, uint64_t size, char* out, uint64_t cap);
    void* identify_unknown_context;
    int32_t fast_forward_scale;
    int32_t content_locked;
    const char* bios_label;
    // The host's own BIOS file, chosen by "Use OpenBIOS"; null: the empty
    // choice stands for the BIOS that comes with the build.
    const char* builtin_bios_path;
    uint64_t expected_save_size;
    const char* password_text_path;
    const char* password_label;
    const char* password_record_path;
    const char* password_title;
    int32_t password_file_min_size;
    int32_t password_offset;

    // Rows, media and jobs of other consoles; all zero for the Game Boy Advance.
    int32_t offers_msu1;
    const char* msu1_help;
    const char* msu1_patch_path;
    int32_t offers_pak_column;
    int32_t offers_antialiasing;
    int32_t offers_texture_filter;
    int32_t offers_presentation_target;
    int32_t offers_high_quality_audio;
    int32_t offers_skip_fmv;
    int32_t offers_deadzone_steps;
    const char* const* language_names;
    int32_t language_count;
    int (*disc_identify)(const char* path, LauncherDiscInfo* info);
    int (*memcard_info)(const char* path, LauncherMemcardInfo* info);
    const char* const* audio_device_names;
    int32_t audio_device_count;
    const char* const* renderer_names;
    int32_t renderer_count;
    const char* const* renderer_keys;
    const char* renderer_help;
    int32_t pak_players;
    int (*pak_info)(const char* rom_path, const char* save_path, void* info, LauncherModel* model);
    int32_t offers_mouse;
    int32_t offers_integer_scaling;
    int32_t offers_hd_textures;
    int32_t offers_zapper;
    int (*prepare_disc)(const char* path, char* result_path, uint64_t result_cap, char* status, uint64_t status_cap);
    const char* const* screen_layout_names;
    int32_t screen_layout_count;
    const char* disc_prepare_progress_text;
    const char* disc_ready_text;
    LauncherJobCall prepare_disc_progress;
    LauncherJobCall rebuild;
    int32_t rebuild_after_disc_prepare;
    int32_t restart_after_build;
    const char* rebuild_progress_text;
    const char* build_complete_text;
    LauncherJobCall pgo_optimize;
    const char* pgo_progress_text;
    const char* pgo_complete_text;
    LauncherJobCall fmv_timing_apply;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_complete_text;
    int32_t build_required;
    int32_t toolchain_step;
    int (*toolchain_present)(LauncherModel* model, int32_t update);
    int (*toolchain_ensure)(int32_t mode, const char* zip, char* status, uint64_t status_cap,
                            LauncherJobProgress progress, void* job);
    int32_t offers_rewind;
    int32_t offers_vsync;
    int32_t per_player_bindings;
    int32_t offers_shader;
    int32_t offers_fmv_filter;
    const LauncherDiscSlot* discs;
    int32_t disc_count;
    int32_t offers_virtual_stylus;
    int (*sbi_attach)(const char* disc_path, const char* sbi_path, char* out_path, uint64_t out_cap, char* message,
                      uint64_t message_cap);
    int32_t offers_frame_blend;
    int32_t offers_run_ahead;
    int32_t offers_scanlines;
    const char* const* internal_resolution_names;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_help;
    int32_t offers_render_thread;
    int (*prepare_bios)(const char* path, char* status, uint64_t status_cap, LauncherJobProgress progress, void* job);
    const char* bios_prepare_title;
    const char* bios_prepare_text;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_ready_text;
    const char* const* texture_filter_names;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    int32_t offers_vrr;
    int32_t offers_display_aspect;  // the Super Nintendo "DisplayAspect" setting
    int32_t hide_binding_list;      // no bindings are edited in the launcher
    int32_t hide_controller_page;   // the dashboard has no controller page
    const char* msu1_prompt_text;   // the MSU-1 patch prompt's text; a built-in one when null or empty
    // Web pages the setup links to: the disc dumping tool, the toolchain
    // repository and its releases.
    const char* redumper_url;
    const char* toolchain_url;
    const char* toolchain_releases_url;

    // Start-up, pickers and pages.
    const LauncherSettings* defaults;  // the host's default settings ("Restore Defaults")
    const LauncherCardServiceTable* card_manager;  // first word: version 1
    int32_t setup_on_launch;           // open the setup wizard at start
    const char* const* content_patterns;  // override the profile's picker patterns
    int32_t content_pattern_count;
    const char* content_picker_label;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* aspect_label;          // "Aspect ratio" when null or empty
    const char* aspect_note;
    const char* const* netplay_view_names;  // "Your display" choices
    int32_t netplay_view_count;             // 0..16
    int32_t offers_identity_page;
    const char* identity_name;
    const char* preset_content;  // kept for the pages; the core does not read it
    uint8_t preset_content_flag;
    int32_t hide_linear_filter_row;
    int32_t offers_frame_generation;  // the "Smooth motion" row
    const char* (*toolchain_status_text)();
    const char* generate_button_text;  // "Generate & rebuild…" when null or empty
    int32_t offers_raw_dump_step;
    const char* raw_dump_step_title;
    const char* raw_dump_help;
    void (*save_disc_selections)(void* context, const char* const* disc_paths, int32_t count, const char* bios_path);
};

} // namespace tolvane
