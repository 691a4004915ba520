#pragma once
// The launcher's whole state: one flat record filled once by
// launcher_model_init and passed by pointer to every launcher operation.
// Every operation accepts a null model.
#include <cstdint>

#include "launcher/core/host_descriptor.hpp"
#include "launcher/core/launcher_settings.hpp"
#include "launcher/core/platform_profile.hpp"

namespace tolvane {

enum LauncherView : int32_t {
    kViewDashboard = 0, kViewSettings, kViewController, kViewNetplay, kViewMods,
    kViewAssistTools, kViewCredits, kViewLobby, kViewNetplayMode, kViewSignIn
};

enum ContentStatus : int32_t {
    kContentNone = 0, kContentVerified, kContentNotVerified, kContentWrong,
    kContentNotRecognized, kContentArchive, kContentUnreadable
};

enum LauncherAction : int32_t { kActionNone = 0, kActionPlay, kActionQuit, kActionRestart };

struct LauncherModel {
    // Host data, from the descriptor.
    char title[128];
    char region[128];
    const char* platform_name;
    const char* content_cfg_name;
    uint8_t has_save_path;
    const char* save_path;
    uint64_t expected_save_size;
    char save_message[256];
    const char* password_text_path;
    const char* password_label;
    const char* password_record_path;
    const char* password_title;
    int32_t password_file_min_size;
    int32_t password_offset;
    char password_display[128];
    uint8_t offers_solar, game_running;
    int (*bios_check)(const char*, BiosCheckResult*);
    int (*bios_check_ex)(void*, const char*, const char*, BiosCheckResult*);
    void* bios_check_context;
    uint8_t host_persists_selections;
    void (*save_selections)(void*, const char*, const char*);
    void* selections_context;
    uint8_t build_tools_present;
    uint8_t mods_locked;
    const char* boxart_path;
    uint8_t offers_gyro, offers_sharp_filter, offers_affine_filter;
    uint8_t netplay_offered, netplay_view_active;
    void (*netplay_view_changed)(int32_t);
    LauncherNetplayTable* netplay;
    const ModServiceTable* mod_table;
    char mods_message[256];
    uint8_t offers_rom_patch;
    const char* main_page_note;
    const char* patch_cache_dir;
    const char* expected_patched_sha1;
    char rom_patch_message[256];
    char patched_rom_path[512];
    char patched_rom_sha1[41];
    const char* const* aspect_names;
    int32_t aspect_count;
    uint8_t aspect_experimental;
    uint8_t offers_adaptive_view;
    uint8_t offers_assist;
    const char* assist_help;
    const char* const* assist_names;
    int32_t assist_count;
    int32_t assist_combo_row;
    int32_t assist_multiplier_min, assist_multiplier_max;
    int32_t fast_forward_scale;
    uint32_t assist_default_keys[8];
    uint32_t assist_default_pads[8];
    int32_t max_players;
    uint32_t expected_crc32;
    uint8_t has_expected_crc32;
    const uint8_t (*expected_sha256)[32];
    int64_t expected_sha256_count;
    const char* const* expected_sha1;
    int64_t expected_sha1_count;
    const KnownDump* known_dumps;
    int32_t known_dump_count;
    const char* identify_note;
    int (*identify_unknown)(void*, const uint8_t*, uint64_t, char*, uint64_t);
    void* identify_unknown_context;
    uint8_t offers_controller_types, controller_types_from_profile;
    int32_t default_controller_type;
    int32_t aspect_mask;
    uint8_t offers_fixed_widescreen, offers_screen_model, bios_step;
    const char* bios_label;
    const char* content_noun;
    const LauncherPlatformProfile* profile;

    // Content.
    uint8_t has_content;
    char content_path[512];
    char content_sha1[41];
    char content_file_name[128];
    char content_size_text[48];
    uint8_t crc32_matched, sha256_matched, sha1_matched;
    int32_t content_status;
    char content_sha256[65];
    char content_crc32[9];
    char identified_as[128];
    char content_note[1024];
    uint8_t content_locked;

    // Settings and the host's defaults.
    LauncherSettings settings;
    LauncherSettings defaults;
    uint8_t has_defaults;

    // User-interface state.
    int32_t view;
    int32_t selected_player;
    uint8_t setup_wizard_open;
    uint8_t bios_ready, bios_recognized, bios_needs_prepare, bios_retail_verified;
    uint8_t bios_rejected, bios_switch_pending, bios_previous_saved, prepare_after_switch;
    char bios_message[256];
    char bios_pending_path[512];
    char bios_previous_path[512];
    uint8_t job_running;
    char launcher_message[256];
    uint8_t netplay_launch_text_present;
    char netplay_launch_text[96];
    char player_name_copy[64];
    char account_text[256];
    char lobby_name[96];
    char lobby_port[8];
    char netplay_status[64];
    char lobby_address[64];
    char lobby_address_port[8];
    uint8_t netplay_launch_mode;
    int32_t session_seats;
    int32_t session_counter;
    uint8_t netplay_session_flag;
    int32_t lobby_max_players;
    uint8_t restore_defaults_confirm;
    char binding_labels[4][24][32];
    int32_t launcher_action;
};

void launcher_model_init(LauncherModel* model, const LauncherSettings* saved,
                         const LauncherHostDescriptor* descriptor, const char* initial_content);
void launcher_model_set_view(LauncherModel* model, int32_t view);
void launcher_model_configure_player(LauncherModel* model, int32_t player);
int launcher_model_has_default_settings(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_default_settings(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
const char* launcher_view_label(int32_t view);
const char* launcher_model_get_content_path(const LauncherModel* model);
const char* launcher_model_get_launch_content_path(const LauncherModel* model);
int launcher_model_is_content_verified(const LauncherModel* model);

} // namespace tolvane
