/*
 * Declares the plain data record that a launcher front end works on, together with the enums that
 * number its pages, content results and final outcome. Host-supplied text, tables, callbacks and
 * offer flags come first; the results of content, BIOS and disc checks, the editable settings and
 * the page state follow in the same record. Text that the launcher edits or builds sits in fixed
 * char arrays inside it, while much of the host's text is only pointed at. The functions at the
 * end take the record by pointer, and launcher_model_init must run first because it alone receives
 * the saved settings and the host descriptor.
 */
#pragma once
// The launcher's whole state: one flat record filled once by
// launcher_model_init and passed by pointer to every launcher operation.
// Every operation accepts a null model.
#include <cstdint>

#include "launcher/core/host_descriptor.hpp"
#include "launcher/core/launcher_settings.hpp"
#include "launcher/core/platform_profile.hpp"

namespace tolvane {

// The numbers run from 0 for the dashboard to 9 for the sign-in page. Adding an entry in the
// middle renumbers those after it, so code holding plain view numbers would then mean another
// page. The model keeps its view as int32_t, which an enumerator converts to implicitly, while the
// way back needs a cast.
enum LauncherView : int32_t {
    kViewDashboard = 0, kViewSettings, kViewController, kViewNetplay, kViewMods,
    kViewAssistTools, kViewCredits, kViewLobby, kViewNetplayMode, kViewSignIn
};

// Zero stands for no content, so it must stay distinct from the failed results: a wrong,
// unrecognized or unreadable file has its own non-zero value. Testing for non-zero therefore does
// not mean verified; only the value 1 does.
enum ContentStatus : int32_t {
    kContentNone = 0, kContentVerified, kContentNotVerified, kContentWrong,
    kContentNotRecognized, kContentArchive, kContentUnreadable
};

enum LauncherAction : int32_t { kActionNone = 0, kActionPlay, kActionQuit, kActionRestart };

// Declared but not defined here, so the model can hold a pointer to it but cannot look inside it
// or take its size.
struct LauncherCardServiceTable;  // the host's memory-card service, none in this program

// The netplay pages' own state: dialogs, the lobby list, the room.
struct NetplayAddress {
    // Both texts include their terminator, so 63 characters is the longest that fits.
    char address[64];
    char label[64];
};
// The pages hold two of these, lobby_chat and server_chat, so a half-typed line and the last_seen
// mark in one chat are independent of the other.
struct NetplayChatInput {
    char input[256];
    uint32_t last_seen;
    uint8_t refocus;
};
// Embedded in the model by value and made only of numbers and char arrays. It has no pointers, so
// copying it gives a fully independent copy and it needs no cleanup.
struct LauncherNetplayPages {
    int32_t netplay_mode;  // 1 LAN / Direct IP, 2 online
    char player_name_error[128];
    uint8_t player_name_open, player_name_prompted;
    char lobby_name_error[128];
    uint8_t host_dialog_open, network_settings_open, join_password_open, join_direct_open;
    uint8_t moderation_list_open, report_open;
    // The report fields hold a single draft: starting a report on another message reuses the same
    // buffers, so stale target, note and error text has to be cleared or overwritten first.
    char report_message_id[40];
    char report_target[64];
    int32_t report_reason;
    char report_note[512];
    char report_error[160];
    uint8_t lan_room, host_lan_only, lobby_list_started, match_found_shown, automatch_open;
    int32_t selected_lobby;
    char lobby_server_url[256];
    char lobby_password[64];
    char advertised_address[64];
    char preferred_address[64];
    // Counts the used entries at the front of local_addresses and must stay within 0 to 8. A count
    // of 3 means entries 0, 1 and 2 are filled.
    int32_t local_address_count;
    NetplayAddress local_addresses[8];
    char room_address[96];
    int32_t room_seats;
    char join_password[64];
    uint8_t room_settings_open, room_mods_open;
    uint8_t manual_delay, manual_prediction;
    char public_address[64];
    uint8_t public_address_fetched;
    char match_relay_text[200];
    NetplayChatInput lobby_chat, server_chat;
};

// This is a large object: key_labels, pad_labels, binding_labels and disc_path_override alone take
// 12288 + 6144 + 3072 + 4096 = 25600 bytes, so passing it by value or placing it on a small stack
// is costly. Copying it duplicates the char arrays but shares whatever its raw pointers refer to.
struct LauncherModel {
    // Host data, from the descriptor.
    char title[128];
    char region[128];
    // Unlike title and region, which have storage in the record, this is a bare pointer. The
    // record does not keep the text alive, so it must stay valid as long as the model is used. The
    // same holds for the other const char* fields.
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
    uint8_t offers_solar, game_running, offers_open_launcher_hotkey;
    uint8_t offers_identity_page;  // the dashboard's player identity page
    const char* identity_name;
    // Two forms of the same check, both reporting through a BiosCheckResult. The second takes a
    // leading void* for host state and one more text argument, so the two pointers are not
    // interchangeable.
    int (*bios_check)(const char*, BiosCheckResult*);
    int (*bios_check_ex)(void*, const char*, const char*, BiosCheckResult*);
    void* bios_check_context;
    uint8_t host_persists_selections;
    void (*save_selections)(void*, const char*, const char*);
    // The disc form takes a table of texts and its int32_t length where save_selections takes a
    // single text, which lets several discs be passed in one call.
    void (*save_disc_selections)(void*, const char* const*, int32_t, const char*);
    void* selections_context;
    uint8_t build_tools_present;
    uint8_t mods_locked;
    const char* boxart_path;
    uint8_t offers_gyro, offers_sharp_filter, offers_affine_filter;
    uint8_t netplay_offered, netplay_view_active;
    void (*netplay_view_changed)(int32_t);
    LauncherNetplayTable* netplay;
    const LauncherCardServiceTable* card_manager;
    const ModServiceTable* mod_table;
    char mods_message[256];  // the mod pages' one status line
    int32_t mod_package_selection, mod_feature_selection;
    char mod_search[96];
    uint8_t mods_show_packages;
    uint8_t quick_mods_offered;
    uint8_t offers_rom_patch;
    const char* main_page_note;
    const char* patch_cache_dir;
    const char* expected_patched_sha1;
    char rom_patch_message[256];
    char patched_rom_path[512];
    char patched_rom_sha1[41];
    const char* const* aspect_names;
    // Bounds aspect_names. The table is a bare pointer, so its length cannot be worked out from
    // the pointer itself.
    int32_t aspect_count;
    uint8_t aspect_experimental;
    const char* aspect_label;
    const char* aspect_note;
    uint8_t offers_adaptive_view;
    uint8_t offers_assist;
    const char* assist_help;
    const char* const* assist_names;
    int32_t assist_count;
    int32_t assist_combo_row;
    const char* credits_text;
    int32_t assist_multiplier_min, assist_multiplier_max;
    int32_t fast_forward_scale;
    uint32_t assist_default_keys[8];
    uint32_t assist_default_pads[8];
    int32_t max_players;
    uint32_t expected_crc32;
    // A separate flag is needed because 0 is a possible CRC-32 value and so cannot mark
    // expected_crc32 as absent.
    uint8_t has_expected_crc32;
    // Points to rows of 32 raw bytes, so expected_sha256[2] starts 64 bytes into the table. These
    // are binary digests, whereas content_sha256 has room for text; comparing the two needs a
    // conversion first.
    const uint8_t (*expected_sha256)[32];
    int64_t expected_sha256_count;
    // A table of text pointers, in contrast to the packed binary rows of expected_sha256, so each
    // list needs its own way of comparing.
    const char* const* expected_sha1;
    int64_t expected_sha1_count;
    const KnownDump* known_dumps;
    int32_t known_dump_count;
    const char* identify_note;
    // Takes a leading void*, a block of bytes with a 64-bit size, and a writable text buffer with
    // its own size. The buffer's size must be the real capacity of what is passed.
    int (*identify_unknown)(void*, const uint8_t*, uint64_t, char*, uint64_t);
    void* identify_unknown_context;
    uint8_t offers_controller_types, controller_types_from_profile;
    int32_t default_controller_type;
    int32_t aspect_mask;
    uint8_t offers_fixed_widescreen, offers_screen_model, bios_step;
    const char* bios_label;
    const char* builtin_bios_path;  // the host's own BIOS file; null: the empty choice
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* const* content_patterns;
    int32_t content_pattern_count;
    const char* content_picker_label;
    const char* const* netplay_view_names;
    int32_t netplay_view_count;
    const char* bios_expected_sha1;  // the host's digest of the BIOS it wants, named in the setup help
    const char* content_noun;
    const LauncherPlatformProfile* profile;
    uint8_t offers_msu1, msu1_prompt_visible, msu1_prompt_declined;
    const char* msu1_help;
    const char* msu1_patch_path;
    uint8_t offers_pak_column, offers_window_size, offers_renderer, offers_resolution_options;
    uint8_t offers_antialiasing, offers_texture_filter, offers_presentation_target, offers_high_quality_audio;
    uint8_t offers_skip_fmv, offers_deadzone_steps, offers_mouse, offers_integer_scaling, offers_hd_textures;
    uint8_t offers_zapper, zapper_mouse_active, zapper_crosshair_active;
    uint8_t offers_rewind, offers_vsync, offers_vrr, per_player_bindings, offers_shader, offers_fmv_filter;
    uint8_t offers_virtual_stylus, offers_frame_blend, offers_run_ahead, offers_scanlines, offers_render_thread;
    uint8_t offers_frame_generation;  // the "Smooth motion" row
    uint8_t hide_linear_filter_row;
    uint8_t hide_binding_list;   // the controller page ends before its binding list
    uint8_t controller_page_hidden;
    const char* msu1_prompt_text;
    const char* redumper_url;
    const char* toolchain_url;
    const char* toolchain_releases_url;
    const char* const* language_names;
    int32_t language_count;
    const char* const* audio_device_names;
    int32_t audio_device_count;
    const char* const* renderer_names;
    int32_t renderer_count;
    // Has no count of its own and goes with renderer_names, so both tables need renderer_count
    // entries in the same order.
    const char* const* renderer_keys;
    const char* renderer_help;
    const char* const* internal_resolution_names;
    // Runs parallel to internal_resolution_names under one count: entry i of one belongs to entry
    // i of the other. Reordering just one table would pair a label with the wrong value.
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_help;
    const char* const* texture_filter_names;
    // Parallel to texture_filter_names in the same way, with texture_filter_count covering both.
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const char* const* screen_layout_names;
    int32_t screen_layout_count;
    // Memory cards (two slots) and accessory paks (four players).
    uint16_t memcard_block_mask[2];
    // Indexed by card slot, 0 or 1, like memcard_block_mask. The flags are kept apart because a
    // card that was checked need not have data or valid information.
    uint8_t memcard_checked[2], memcard_has_data[2], memcard_info_valid[2], memcard_blocked[2];
    int (*memcard_info)(const char*, LauncherMemcardInfo*);
    int32_t pak_players;
    int (*pak_info)(const char*, const char*, void*, LauncherModel*);
    // Raw records, one row of kPakInfoSize bytes per player. Read a row only when pak_info_valid
    // has the same index set, and keep pak_players at 4 or less when using it as the loop limit.
    uint8_t pak_info_records[4][kPakInfoSize];
    uint8_t pak_info_valid[4];
    // Disc identification and the host's jobs.
    int (*disc_identify)(const char*, LauncherDiscInfo*);
    // Has two writable text buffers, each followed by its size, so one call can hand back two
    // separate texts.
    int (*sbi_attach)(const char*, const char*, char*, uint64_t, char*, uint64_t);
    int (*prepare_disc)(const char*, char*, uint64_t, char*, uint64_t);
    // These four jobs share one callback type, so the same runner can start any of them.
    // prepare_bios and toolchain_ensure have signatures of their own, ending in a progress
    // callback and a void*.
    LauncherJobCall prepare_disc_progress, rebuild, pgo_optimize, fmv_timing_apply;
    int (*prepare_bios)(const char*, char*, uint64_t, LauncherJobProgress, void*);
    int (*toolchain_present)(LauncherModel*, int32_t);
    int (*toolchain_ensure)(int32_t, const char*, char*, uint64_t, LauncherJobProgress, void*);
    const char* disc_prepare_progress_text;
    const char* disc_ready_text;
    const char* rebuild_progress_text;
    const char* build_complete_text;
    const char* pgo_progress_text;
    const char* pgo_complete_text;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_complete_text;
    const char* bios_prepare_title;
    const char* bios_prepare_text;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_ready_text;
    const char* generate_button_text;
    const char* raw_dump_help;
    const char* raw_dump_step_title;
    uint8_t offers_raw_dump_step;
    uint8_t rebuild_after_disc_prepare, restart_after_build, build_required, toolchain_step;
    uint8_t build_done;
    char built_program_path[512];

    // Content.
    uint8_t has_content;
    char content_path[512];
    // Sized for 40 hex digits and a terminator, since a SHA-1 digest is 20 bytes.
    char content_sha1[41];
    char content_file_name[128];
    char content_size_text[48];
    uint8_t crc32_matched, sha256_matched, sha1_matched;
    int32_t content_status;
    // A SHA-256 digest is 32 bytes, hence 64 hex digits and a terminator; content_crc32 below
    // follows the same rule with 8 digits plus one.
    char content_sha256[65];
    char content_crc32[9];
    char identified_as[128];
    char content_note[1024];
    char netplay_refusal[163];  // why netplay may not start with this content; empty when it may
    uint8_t content_locked;
    const LauncherDiscSlot* discs;
    int32_t disc_count;
    int32_t selected_disc;
    // Storage for eight discs with 511 characters of path each. An index taken from disc_count or
    // selected_disc must be checked against 8 before it is used here, as discs itself is a bare
    // pointer without that limit.
    char disc_path_override[8][512];
    char disc_label_buffer[8][32];
    LauncherDiscInfo disc_info;
    const char* preset_content;
    uint8_t preset_content_flag;

    // Settings and the host's defaults.
    LauncherSettings settings;
    // Meaningful only while has_defaults is set; a full second copy lets the settings be edited
    // without losing the values to go back to.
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
    // Held apart from bios_pending_path so that a switch in progress does not overwrite the
    // earlier choice.
    char bios_previous_path[512];
    uint8_t skip_launcher_confirm, fmv_optimize_prompt, fmv_timing_prompt, bios_not_ready_prompt;
    int32_t setup_wizard_page;  // 0 toolchain, 1 BIOS and disc
    uint8_t toolchain_download_allowed, toolchain_installed, toolchain_update_available, toolchain_update_skipped;
    char toolchain_zip_path[512];
    char toolchain_installed_version[64];
    char toolchain_latest_version[64];
    // There is one set of job fields, so the record can describe just one running job at a time; a
    // second job would overwrite the title, status and progress of the first.
    uint8_t job_running;
    float job_spinner;
    // A negative marker is used because 0 already means a job that has made no progress yet.
    float job_progress;  // -1 unknown
    char job_title[128];
    char job_status[256];
    char launcher_message[256];
    uint8_t netplay_launch_text_present;
    char netplay_launch_text[96];
    char player_name_edit[64];
    char account_text[256];
    char lobby_name[96];
    // Kept as text, like join_port, so a half-typed or empty entry can be held as it stands; it
    // has to be parsed and range-checked before use as a port number.
    char host_port[16];
    char netplay_status[160];
    char join_host[64];
    char join_port[16];
    uint8_t netplay_launch_mode;
    int32_t session_seats;       // seats of a handed-over netplay launch
    uint8_t netplay_session_flag;
    int32_t input_delay;
    int32_t prediction_frames;
    uint8_t rollback_on;
    int32_t lobby_max_players;  // the Host Lobby dialog's player count
    LauncherNetplayPages netplay_pages;
    uint8_t restore_defaults_confirm;
    uint8_t settings_save_hint;  // the settings page says when changes are saved
    // Shares its index with device_name: entry i of both arrays describes the same one of eight
    // places.
    int32_t device_instance[8];
    char device_name[8][64];
    // Binding capture.
    uint8_t capture_active;
    // Row and column locate the binding being captured and mean something only while
    // capture_active is set.
    int32_t capture_row;
    int32_t capture_column;
    uint8_t capture_pad;
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_step;
    uint8_t capture_key, capture_platform_key;
    int32_t platform_key_row;
    uint8_t capture_assist, capture_hotkey;
    uint8_t capture_wait_release;  // a pad capture waits until the controller rests
    uint8_t capture_mouse;         // mouse buttons may be captured as keys
    int32_t hotkey_index;
    char hotkey_labels[20][32];  // kept by the binding adapter; empty before it loads them
    char binding_labels[4][24][32];
    // Binding labels, filled by the binding adapter from the binding files.
    char key_labels[8][2][24][32];
    // Has one dimension fewer than key_labels, which keeps two labels per row where this keeps
    // one. Code that walks both must not reuse the same index list.
    char pad_labels[8][24][32];
    char camera_key_labels[12][32];
    // Stores a LauncherAction as a plain int32_t; 0 means that no action has been chosen.
    int32_t launcher_action;
};

// Needs to run before the other operations, which work on what it fills in. The saved settings and
// descriptor are const here, so changes made in the launcher go into the model and not back
// through these pointers.
void launcher_model_init(LauncherModel* model, const LauncherSettings* saved,
                         const LauncherHostDescriptor* descriptor, const char* initial_content);
void launcher_model_set_view(LauncherModel* model, int32_t view);
void launcher_model_configure_player(LauncherModel* model, int32_t player);
int launcher_model_has_default_settings(const LauncherModel* model);
// Asking, restoring and cancelling are three separate calls, so that a confirmation can stand
// between the request and the loss of the current settings.
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_default_settings(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
const char* launcher_view_label(int32_t view);
const char* launcher_model_get_content_path(const LauncherModel* model);
const char* launcher_model_get_launch_content_path(const LauncherModel* model);
int launcher_model_is_content_verified(const LauncherModel* model);

} // namespace tolvane
