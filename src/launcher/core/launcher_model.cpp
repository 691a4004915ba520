/*
 * Builds the launcher's model from the host's descriptor, the saved settings and a first content
 * path, then serves view changes, restoring of defaults and small queries. launcher_model_init
 * zeroes the model and copies what the host offers before it touches the settings, because the
 * counts, masks and bounds used to correct saved values come from that copy. The platform profile
 * follows, then the content, and last the netplay view and setup wizard, which depend on the
 * earlier results. Host strings, lists and callbacks are largely kept as pointers, so the host's
 * data must outlive the model.
 */
#include "launcher/core/launcher_model.hpp"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/display_settings.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/remembered_paths.hpp"
#include "launcher/core/saves.hpp"

namespace tolvane {
namespace {


bool one_of(int value, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (a == value) return true;
    return false;
}

// Both values must be one of the listed choices; a saved buffer of 120 becomes 50 and an interval
// of 10 becomes 15. Restoring the defaults runs this too, so the host's defaults obey the same
// lists.
void normalise_rewind(LauncherSettings& s) {
    if (!one_of(s.rewind_buffer, {50, 100, 150, 200})) s.rewind_buffer = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15, 30})) s.rewind_interval = 15;
}

// Paths are UTF-8 throughout; a locale with another character set cannot
// name non-ASCII files.
void warn_once_about_code_page() {
    static std::once_flag once;
    // A process may set up more than one model, but the warning is printed at most once.
    std::call_once(once, [] {
        // The environment's locale is loaded into an object of its own, which leaves the locale
        // the process is using unchanged.
        locale_t env = newlocale(LC_CTYPE_MASK, "", locale_t(0));
        // If the locale can't be loaded, the empty name matches neither spelling below, so the
        // warning still appears and says "unknown".
        const char* codeset = env ? nl_langinfo_l(CODESET, env) : "";
        if (!launcher_text_equal_nocase(codeset, "UTF-8") && !launcher_text_equal_nocase(codeset, "utf8"))
            std::fprintf(stderr,
                         "[launcher] process code page is %s, not UTF-8; paths with non-ASCII "
                         "characters may not open\n",
                         codeset && *codeset ? codeset : "unknown");
        // The codeset name belongs to this locale object, so it may be freed only after the
        // message is printed.
        if (env) freelocale(env);
    });
}

// Lists count only with both the list and a positive count.
template <typename T>
void copy_list(const T*& list, int32_t& count, const T* from, int32_t from_count) {
    // List and count are cleared together, so later code can test either one: a list with count 0,
    // or a null list with count 5, both end as null and 0.
    list = from && from_count > 0 ? from : nullptr;
    count = list ? from_count : 0;
}

void copy_other_console_host_data(LauncherModel* m, const LauncherHostDescriptor& d);

// Expects a model that has just been zeroed: where a group is skipped because its list or count is
// unusable, its fields simply keep null and 0.
void copy_host_data(LauncherModel* m, const LauncherHostDescriptor& d) {
    launcher_copy_text(m->title, d.title ? d.title : "Unknown Game");
    launcher_copy_text(m->region, d.region ? d.region : "");
    m->platform_name = d.platform_name;
    m->content_cfg_name = d.content_cfg_name;
    m->offers_fixed_widescreen = d.offers_fixed_widescreen != 0;
    // Zero means the host gave no number and becomes 2; other values are clamped, so -1 gives 1
    // and 12 gives 8. choose_profile may lower the result to the platform's limit.
    m->max_players = d.max_players == 0 ? 2 : std::clamp(d.max_players, 1, 8);
    m->save_path = d.save_path;
    m->has_save_path = d.save_path != nullptr;
    m->expected_save_size = d.expected_save_size;
    m->password_text_path = d.password_text_path;
    m->password_label = d.password_label;
    m->password_record_path = d.password_record_path;
    m->password_title = d.password_title;
    m->password_file_min_size = d.password_file_min_size;
    m->password_offset = d.password_offset;
    m->offers_solar = d.offers_solar != 0;
    m->offers_open_launcher_hotkey = d.offers_open_launcher_hotkey != 0;
    m->game_running = d.game_running != 0;
    m->bios_check = d.bios_check;
    m->bios_check_ex = d.bios_check_ex;
    m->bios_check_context = d.bios_check_context;
    m->host_persists_selections = d.host_persists_selections != 0;
    m->save_selections = d.save_selections;
    m->save_disc_selections = d.save_disc_selections;
    m->selections_context = d.selections_context;
    m->build_tools_present = d.build_tools_present != 0;
    m->boxart_path = d.boxart_path;
    m->offers_gyro = d.offers_gyro != 0;
    m->offers_sharp_filter = d.offers_sharp_filter != 0;
    m->offers_affine_filter = d.offers_affine_filter != 0;
    m->netplay = d.netplay;
    m->netplay_view_changed = d.netplay_view_changed;
    // Needs both the host's switch and a table, so code that has checked netplay_offered can use
    // m->netplay without a null test of its own.
    m->netplay_offered = d.netplay_enabled && d.netplay;
    m->mod_table = d.mod_table;
    m->offers_rom_patch = d.offers_rom_patch != 0;
    m->main_page_note = d.main_page_note;
    m->patch_cache_dir = d.patch_cache_dir;
    m->expected_patched_sha1 = d.expected_patched_sha1;
    // Names are taken only with a positive count, which keeps the upper bound aspect_count - 1 in
    // fix_aspect_and_screen from going below 0.
    if (d.aspect_names && d.aspect_count > 0) {
        m->aspect_names = d.aspect_names;
        m->aspect_count = d.aspect_count;
    }
    m->aspect_experimental = d.aspect_experimental != 0;
    m->aspect_label = d.aspect_label;
    m->aspect_note = d.aspect_note;
    m->offers_adaptive_view = d.offers_adaptive_view != 0;
    m->offers_assist = d.offers_assist != 0;
    m->quick_mods_offered = d.quick_mods_offered != 0;
    m->assist_help = d.assist_help;
    // Eight is the number of assist slots that apply_assist_defaults walks. Count and names are
    // settled here, before the combo row below is checked against the count; missing names force
    // the count to 0.
    m->assist_count = std::clamp(d.assist_count, 0, 8);
    m->assist_names = m->assist_count > 0 ? d.assist_names : nullptr;
    if (!m->assist_names) m->assist_count = 0;
    // The host counts rows from 1, the model from 0 with -1 for none. With three assists, 3
    // becomes 2, while 0 and 4 both become -1.
    m->assist_combo_row =
        d.assist_combo_row >= 1 && d.assist_combo_row <= m->assist_count ? d.assist_combo_row - 1 : -1;
    m->credits_text = d.credits_text;
    // The maximum is never allowed below the minimum, since both later serve as std::clamp bounds:
    // a minimum of 4 with a maximum of 3 gives 4 and 4.
    m->assist_multiplier_min = d.assist_multiplier_min > 0 ? d.assist_multiplier_min : 2;
    m->assist_multiplier_max =
        d.assist_multiplier_max > m->assist_multiplier_min ? d.assist_multiplier_max : m->assist_multiplier_min;
    // A scale outside 1 to 1000 is replaced by 1 rather than moved to the nearest bound, so 5000
    // gives 1.
    m->fast_forward_scale = d.fast_forward_scale >= 1 && d.fast_forward_scale <= 1000 ? d.fast_forward_scale : 1;
    m->expected_crc32 = d.expected_crc32;
    m->has_expected_crc32 = d.has_expected_crc32 != 0;
    if (d.expected_sha256 && d.expected_sha256_count > 0) {
        m->expected_sha256 = d.expected_sha256;
        m->expected_sha256_count = d.expected_sha256_count;
    }
    if (d.expected_sha1 && d.expected_sha1_count > 0) {
        m->expected_sha1 = d.expected_sha1;
        m->expected_sha1_count = d.expected_sha1_count;
    }
    if (d.known_dumps && d.known_dump_count > 0) {
        m->known_dumps = d.known_dumps;
        m->known_dump_count = d.known_dump_count;
    }
    m->identify_note = d.identify_note;
    m->identify_unknown = d.identify_unknown;
    m->identify_unknown_context = d.identify_unknown_context;
    m->offers_controller_types = d.offers_controller_types != 0;
    m->controller_types_from_profile = d.controller_types_from_profile != 0;
    m->default_controller_type = std::clamp(d.default_controller_type, 0, 2);
    m->aspect_mask = d.aspect_mask;
    m->offers_screen_model = d.offers_screen_model != 0;
    m->bios_step = d.bios_step != 0;
    m->bios_label = d.bios_label;
    m->builtin_bios_path = d.builtin_bios_path;
    copy_list(m->bios_patterns, m->bios_pattern_count, d.bios_patterns, d.bios_pattern_count);
    copy_list(m->content_patterns, m->content_pattern_count, d.content_patterns, d.content_pattern_count);
    m->content_picker_label = d.content_picker_label;
    // At most 16 views are kept. validate_settings compares the saved view with this reduced
    // count, so with 20 names a saved index of 16 goes back to 0.
    copy_list(m->netplay_view_names, m->netplay_view_count, d.netplay_view_names, std::min(d.netplay_view_count, 16));
    m->offers_identity_page = d.offers_identity_page != 0;
    m->identity_name = d.identity_name;
    m->card_manager = d.card_manager;
    m->preset_content = d.preset_content;
    m->preset_content_flag = d.preset_content_flag;
    m->content_noun = d.content_noun ? d.content_noun : "ROM";
    m->content_locked = d.content_locked != 0;
    copy_other_console_host_data(m, d);
}

// Second half of copy_host_data, which must already have set build_tools_present, because that
// flag decides whether the build fields at the end are filled in.
void copy_other_console_host_data(LauncherModel* m, const LauncherHostDescriptor& d) {
// Turns any non-zero host value into true. It works only where both structs use the same field
// name; hide_controller_page differs and is assigned by hand.
#define FLAG(f) m->f = d.f != 0
    FLAG(offers_msu1);
    FLAG(offers_pak_column);
    FLAG(offers_window_size);
    FLAG(offers_renderer);
    FLAG(offers_resolution_options);
    FLAG(offers_antialiasing);
    FLAG(offers_texture_filter);
    FLAG(offers_presentation_target);
    FLAG(offers_high_quality_audio);
    FLAG(offers_skip_fmv);
    FLAG(offers_deadzone_steps);
    FLAG(offers_mouse);
    FLAG(offers_integer_scaling);
    FLAG(offers_hd_textures);
    FLAG(offers_zapper);
    FLAG(offers_rewind);
    FLAG(offers_vsync);
    FLAG(offers_vrr);
    FLAG(per_player_bindings);
    FLAG(offers_shader);
    FLAG(offers_fmv_filter);
    FLAG(offers_virtual_stylus);
    FLAG(offers_frame_blend);
    FLAG(offers_run_ahead);
    FLAG(offers_scanlines);
    FLAG(offers_render_thread);
    FLAG(hide_binding_list);
#undef FLAG
    m->controller_page_hidden = d.hide_controller_page != 0;
    m->msu1_prompt_text = d.msu1_prompt_text;
    m->redumper_url = d.redumper_url;
    m->toolchain_url = d.toolchain_url;
    m->toolchain_releases_url = d.toolchain_releases_url;
#define FLAG(f) m->f = d.f != 0
    FLAG(offers_frame_generation);
    FLAG(hide_linear_filter_row);
#undef FLAG
    m->msu1_help = d.msu1_help;
    m->msu1_patch_path = d.msu1_patch_path;
    copy_list(m->language_names, m->language_count, d.language_names, d.language_count);
    copy_list(m->audio_device_names, m->audio_device_count, d.audio_device_names, d.audio_device_count);
    m->renderer_names = d.renderer_names;
    m->renderer_keys = d.renderer_keys;
    // Either names or keys are enough for the count to stand, so a reader of one list must allow
    // for it being null while renderer_count is above 0.
    m->renderer_count = d.renderer_names || d.renderer_keys ? d.renderer_count : 0;
    m->renderer_help = d.renderer_help;
    // Names, values and count are taken as a set or not at all, so an index below the count is
    // valid in both lists. The texture filters follow the same rule.
    if (d.internal_resolution_names && d.internal_resolution_values && d.internal_resolution_count > 0) {
        m->internal_resolution_names = d.internal_resolution_names;
        m->internal_resolution_values = d.internal_resolution_values;
        m->internal_resolution_count = d.internal_resolution_count;
    }
    m->internal_resolution_help = d.internal_resolution_help;
    if (d.texture_filter_names && d.texture_filter_values && d.texture_filter_count > 0) {
        m->texture_filter_names = d.texture_filter_names;
        m->texture_filter_values = d.texture_filter_values;
        m->texture_filter_count = d.texture_filter_count;
    }
    copy_list(m->screen_layout_names, m->screen_layout_count, d.screen_layout_names, d.screen_layout_count);
    m->memcard_info = d.memcard_info;
    m->pak_players = std::clamp(d.pak_players, 0, 4);
    m->pak_info = d.pak_info;
    m->disc_identify = d.disc_identify;
    m->sbi_attach = d.sbi_attach;
    if (d.discs) {
        // Counting stops at the first entry without a path, and at eight entries. With paths in
        // entries 0, 1 and 3 the count is 2, and entry 3 is left out.
        int count = 0;
        while (count < std::min(d.disc_count, 8) && d.discs[count].path && d.discs[count].path[0]) ++count;
        m->disc_count = count;
        m->discs = count > 0 ? d.discs : nullptr;
    }
    m->prepare_bios = d.prepare_bios;
    m->bios_prepare_title = d.bios_prepare_title;
    m->bios_prepare_text = d.bios_prepare_text;
    m->bios_prepare_button = d.bios_prepare_button;
    m->bios_prepare_progress_text = d.bios_prepare_progress_text;
    m->bios_ready_text = d.bios_ready_text;
    m->pgo_optimize = d.pgo_optimize;
    m->pgo_progress_text = d.pgo_progress_text;
    m->pgo_complete_text = d.pgo_complete_text;
    m->fmv_timing_apply = d.fmv_timing_apply;
    m->fmv_timing_progress_text = d.fmv_timing_progress_text;
    m->fmv_timing_complete_text = d.fmv_timing_complete_text;
    // Building happens only where the build tools are.
    if (!m->build_tools_present) {
        // The BIOS preparation fields copied above are withdrawn again. The return then leaves the
        // disc, rebuild and toolchain fields at zero, which also makes open_toolchain_step do
        // nothing.
        m->prepare_bios = nullptr;
        m->bios_prepare_title = m->bios_prepare_text = m->bios_prepare_button = nullptr;
        m->bios_prepare_progress_text = m->bios_ready_text = nullptr;
        return;
    }
    m->prepare_disc = d.prepare_disc;
    m->prepare_disc_progress = d.prepare_disc_progress;
    m->rebuild = d.rebuild;
    m->disc_prepare_progress_text = d.disc_prepare_progress_text;
    m->disc_ready_text = d.disc_ready_text;
    m->rebuild_progress_text = d.rebuild_progress_text;
    m->build_complete_text = d.build_complete_text;
    m->rebuild_after_disc_prepare = d.rebuild_after_disc_prepare != 0;
    m->restart_after_build = d.restart_after_build != 0;
    m->build_required = d.build_required != 0;
    m->toolchain_step = d.toolchain_step != 0;
    m->toolchain_present = d.toolchain_present;
    m->toolchain_ensure = d.toolchain_ensure;
    m->generate_button_text = d.generate_button_text;
    m->raw_dump_help = d.raw_dump_help;
    m->raw_dump_step_title = d.raw_dump_step_title;
    m->offers_raw_dump_step = d.offers_raw_dump_step != 0;
}

// Needs the host data in place, since the view count, the patch offer and the multiplier bounds
// are read from the model.
void validate_settings(LauncherModel* m) {
    LauncherSettings& s = m->settings;
    // With no view names the count is 0, so every saved value ends as 0.
    if (s.netplay_view < 0 || s.netplay_view >= m->netplay_view_count) s.netplay_view = 0;
    normalise_rewind(s);
    if (!m->offers_rom_patch) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = 0;
    } else {
        // A patch counts as enabled only with a path; a saved 1 beside an empty path becomes 0.
        s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0];
    }
    // These three texts are emptied at each init, so values stored in the saved settings never
    // carry over into a new start.
    s.launch_rom_cfg_text[0] = 0;
    s.launch_rom_sha1[0] = 0;
    s.launch_rom_crc32[0] = 0;
    s.fast_forward_toggle_mode = s.fast_forward_toggle_mode != 0;
    if (s.assist_fast_forward_multiplier <= 0) s.assist_fast_forward_multiplier = m->assist_multiplier_min;
    // With bounds 2 and 8, a saved 12 becomes 8. std::clamp requires the lower bound not to exceed
    // the upper, which both the host copy and the branch without a descriptor ensure.
    s.assist_fast_forward_multiplier =
        std::clamp(s.assist_fast_forward_multiplier, m->assist_multiplier_min, m->assist_multiplier_max);
}

// With a host, its defaults fill the gaps in the saved bindings. Without one it goes the other
// way, and the saved bindings become the defaults.
void apply_assist_defaults(LauncherModel* m, const LauncherHostDescriptor* d) {
    LauncherSettings& s = m->settings;
    if (d) {
        std::memcpy(m->assist_default_keys, d->assist_default_keys, sizeof m->assist_default_keys);
        std::memcpy(m->assist_default_pads, d->assist_default_pads, sizeof m->assist_default_pads);
        for (int i = 0; i < m->assist_count; ++i) {
            // A binding of 0 means not set, so it takes the host's default at every start; any
            // other saved value is kept.
            if (s.assist_keys[i] == 0) s.assist_keys[i] = int32_t(m->assist_default_keys[i]);
            if (s.assist_pads[i] == 0) s.assist_pads[i] = int32_t(m->assist_default_pads[i]);
        }
    } else {
        // No host has given an assist count here, so all eight slots are copied.
        for (int i = 0; i < 8; ++i) {
            m->assist_default_keys[i] = uint32_t(s.assist_keys[i]);
            m->assist_default_pads[i] = uint32_t(s.assist_pads[i]);
        }
    }
}

void set_netplay_texts(LauncherModel* m) {
    LauncherSettings& s = m->settings;
    std::memset(s.netplay_session, 0, sizeof s.netplay_session);
    // A saved name wins; the host is asked only when there is none. This comes before the edit
    // field and the lobby name are filled, as both are made from the result.
    if (!s.player_name[0] && m->netplay && m->netplay->player_name) {
        char name[64];
        launcher_copy_text(name, m->netplay->player_name(m->netplay->context));
        launcher_copy_text(s.player_name, name);
    }
    launcher_copy_text(m->player_name_edit, s.player_name);
    if (m->netplay && m->netplay->account_text)
        launcher_copy_text(m->account_text, m->netplay->account_text(m->netplay->context));
    // A player called Sam gets "Sam's Lobby"; without a name the lobby name stays empty from the
    // zeroed model.
    if (s.player_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", s.player_name);
    LauncherNetplayPages& n = m->netplay_pages;
    launcher_copy_text(m->host_port, "7777");
    launcher_copy_text(n.advertised_address, "Detecting...");
    launcher_copy_text(m->join_host, "127.0.0.1");
    launcher_copy_text(m->join_port, "7777");
    if (m->netplay && m->netplay->lobby_server_url)
        launcher_copy_text(n.lobby_server_url, m->netplay->lobby_server_url(m->netplay->context));
    // Index 0 would be the first lobby in the list, so -1 stands for no selection.
    n.selected_lobby = -1;
    // Starting values that must be set before choose_profile and open_netplay_launch run, as those
    // may replace the seats, the session flag and the rollback switch with the host's answers.
    m->session_seats = 6;
    m->netplay_session_flag = 1;
    m->input_delay = 6;
    m->prediction_frames = 10;
    m->rollback_on = 1;
}

void choose_profile(LauncherModel* m, const LauncherHostDescriptor* d) {
    int limit = 2;
    if (d) {
        // Offering any one of these is enough to ask for the disc-style variant in the profile
        // lookup.
        bool disc_style = d->offers_controller_types || d->offers_window_size || d->offers_renderer ||
                          d->offers_resolution_options || d->bios_step;
        m->profile = launcher_platform_profile_for_name(d->platform_name, disc_style, &limit);
    } else {
        m->profile = launcher_platform_profile_by_id("snes");
    }
    // The host's player count can only be lowered here: 8 players with a platform limit of 4 gives
    // 4. The limit is 2 unless the lookup changes it.
    m->max_players = m->max_players > 0 ? (m->max_players < limit ? m->max_players : limit) : 1;
    // A lobby needs at least two places, so a one-player game still gets 2.
    int lobby = m->max_players == 1 ? 2 : std::clamp(m->max_players, 1, 8);
    if (m->netplay_offered && m->netplay->lobby_max_players) {
        int offered = m->netplay->lobby_max_players(m->netplay->context, 0, m->max_players);
        // An answer of 0 or 1 leaves the size worked out above, and 12 is cut to 8.
        if (offered > 1) lobby = offered > 8 ? 8 : offered;
    }
    m->lobby_max_players = lobby;
    if (m->netplay_offered && m->netplay->lobby_flag) {
        // Asked after the lobby size is final, because the size is passed along. A negative answer
        // keeps the starting value of 1 for both switches; 0 turns both off.
        int flag = m->netplay->lobby_flag(m->netplay->context, lobby);
        if (flag >= 0) m->rollback_on = m->netplay_session_flag = flag != 0;
    }
}

void fix_controller_ports(LauncherModel* m) {
    if (!m->offers_controller_types) return;
    LauncherSettings& s = m->settings;
    const LauncherPlatformProfile* p = m->profile;
    for (int i = 0; i < 8; ++i) {
        // When the types don't come from the profile, every port takes the host's default and the
        // saved types are dropped.
        if (!m->controller_types_from_profile) {
            s.port_type[i] = m->default_controller_type;
        } else if (p && p->controller_types && p->controller_type_count) {
            // A saved type survives only if the profile lists it. With listed ids 1 and 3, a saved
            // 2 becomes 1, the first entry.
            bool listed = false;
            for (uint32_t t = 0; t < p->controller_type_count; ++t) listed |= p->controller_types[t].id == s.port_type[i];
            if (!listed) s.port_type[i] = p->controller_types[0].id;
        } else {
            // Without a list, an unset type becomes 1. The source check comes second so that
            // source 1 sets type 2 whatever was saved.
            if (s.port_type[i] == 0) s.port_type[i] = 1;
            if (s.player_source[i] == 1) s.port_type[i] = 2;
        }
    }
}

void fix_aspect_and_screen(LauncherModel* m) {
    LauncherSettings& s = m->settings;
    if (m->aspect_names) {
        s.aspect_index = std::clamp(s.aspect_index, 0, m->aspect_count - 1);
    } else if (m->aspect_mask) {
        // Bit value 2 allows index 1 and bit value 4 allows index 2, while index 0 is always
        // allowed. The fallback steps down: a saved 2 becomes 1 with mask 3, and 0 with mask 1.
        int index = s.aspect_index < 1 ? 0 : s.aspect_index > 2 ? 2 : s.aspect_index;
        if (index == 2 && !(m->aspect_mask & 4)) index = (m->aspect_mask & 2) ? 1 : 0;
        if (index == 1 && !(m->aspect_mask & 2)) index = 0;
        s.aspect_index = index;
    }
    if (m->offers_screen_model) {
        // Four models are assumed when the profile gives no count, so a saved 7 becomes 3.
        int count = m->profile && m->profile->screen_model_count ? int(m->profile->screen_model_count) : 4;
        s.screen = std::clamp(s.screen, 0, count - 1);
    }
}

// Rows other consoles offer: values outside their choices fall back.
void validate_console_rows(LauncherModel* m) {
    LauncherSettings& s = m->settings;
    // The saved disc number starts at 1 and the selection at 0. With three discs, 2 selects index
    // 1, 0 selects index 0 and 9 selects index 2; -1 means there are no discs.
    m->selected_disc = m->disc_count > 0 ? std::clamp(s.disc_number - 1, 0, m->disc_count - 1) : -1;
    if (m->offers_frame_blend) s.frame_blend = s.frame_blend != 0;
    if (m->offers_run_ahead) s.run_ahead = std::clamp(s.run_ahead, 0, 4);
    s.screen_layout = m->screen_layout_names ? std::clamp(s.screen_layout, 0, m->screen_layout_count - 1) : 0;
    if (m->offers_window_size && !one_of(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
    if (m->offers_resolution_options) {
        s.supersampling = std::clamp(s.supersampling, 1, 4);
        launcher_model_validate_internal_resolution(m);
    }
    if (m->offers_texture_filter) s.texture_filter = launcher_model_validate_texture_filter(m, s.texture_filter);
    // Values outside 1 to 4 go to 4, not to the nearest end, so an unset 0 also becomes 4.
    if (m->offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    launcher_model_select_renderer_key(m, s.renderer_name);
    if (m->offers_presentation_target && !one_of(s.presentation_target, {0, 90, 120, 144, 165, 240}))
        s.presentation_target = 0;
    // Mode 4 exists only where VRR is offered; elsewhere a saved 4 goes back to 1.
    if (m->offers_vsync && (s.vsync < 1 || s.vsync > (m->offers_vrr ? 4 : 3))) s.vsync = 1;
    if (m->language_names) s.language = std::clamp(s.language, 0, m->language_count - 1);
    if (m->offers_deadzone_steps) {
        // Integer division rounds down to a step of 5 before the clamp: 23 gives 20, and 57 gives
        // 55 and then 50. The first player's value is shared with the second.
        int shared = std::clamp(s.player_deadzone[0] / 5 * 5, 0, 50);
        s.player_deadzone[0] = s.player_deadzone[1] = shared;
    }
    if (m->offers_mouse) {
        // Written as a negated test so that NaN counts as unset along with zero and negative
        // values. An unset sensitivity brings in the whole group of mouse defaults, including the
        // first player's source.
        if (!(s.mouse_sensitivity > 0)) {
            s.player_source[0] = 1;
            s.keyboard_mouse = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_buttons[0] = 0;
            s.mouse_buttons[1] = 2;
            s.mouse_buttons[2] = -1;
        } else {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    // Zero means not set and becomes 8; other values are held to 1 to 16, so 20 gives 16.
    if (m->profile && m->profile->screen_cells)
        s.layout_cells = s.layout_cells == 0 ? 8 : std::clamp(s.layout_cells, 1, 16);
}

void pick_initial_content(LauncherModel* m, const char* initial) {
    // Locked content is passed on as given, without a test that it opens and without looking for a
    // remembered path.
    if (m->content_locked) {
        launcher_model_set_content(m, initial);
        return;
    }
    if (initial && *initial && launcher_file_opens(initial)) {
        launcher_model_set_content(m, initial);
        return;
    }
    // Remembered paths are looked for in the host's own file, then rom.cfg, then disc.cfg,
    // stopping at the first hit. The name comparisons avoid reading a file twice when the host
    // names one of the last two.
    const char* first = m->content_cfg_name && *m->content_cfg_name ? m->content_cfg_name : "rom.cfg";
    char remembered[1024];
    bool found = read_cfg_path(first, remembered, sizeof remembered);
    if (!found && !launcher_text_equal(first, "rom.cfg")) found = read_cfg_path("rom.cfg", remembered, sizeof remembered);
    if (!found && !launcher_text_equal(first, "disc.cfg")) found = read_cfg_path("disc.cfg", remembered, sizeof remembered);
    // With nothing remembered, the initial path is handed over even though it may be null or
    // failed to open above.
    launcher_model_set_content(m, found ? remembered : initial);
}

void open_netplay_launch(LauncherModel* m, const LauncherHostDescriptor* d) {
    if (!d || !d->netplay_launch_pending || !m->netplay_offered) return;
    m->view = kViewNetplay;
    m->netplay_launch_mode = 1;
    LauncherNetplayTable* t = m->netplay;
    // If the session isn't ready, the netplay view stays open in launch mode, but no launch text,
    // session flag or seats are taken.
    if (!t->launch_ready || !t->launch_ready(t->context)) return;
    // Uses the same active flag as launcher_model_set_view, so the host hears of the opening once
    // and a later return to the dashboard reports the closing.
    if (m->netplay_view_changed && !m->netplay_view_active) {
        m->netplay_view_active = 1;
        m->netplay_view_changed(1);
    }
    launcher_copy_text(m->netplay_launch_text, d->netplay_launch_text);
    m->netplay_launch_text_present = 1;
    if (t->session_flag) m->netplay_session_flag = t->session_flag(t->context) != 0;
    if (t->session_seats) {
        // Fewer than two seats can't make a session, so such an answer is replaced by 6.
        int seats = t->session_seats(t->context);
        m->session_seats = seats < 2 ? 6 : seats;
    }
}

// A host that builds the game opens the setup wizard when something is missing.
void open_setup_wizard(LauncherModel* m, const LauncherHostDescriptor* d) {
    if (!d || !m->build_tools_present) return;
    // A BIOS that is present but still needs preparing doesn't count as missing. The content and
    // BIOS results must be in place before this is called.
    bool bios_missing = m->bios_step && !m->bios_ready && !m->bios_needs_prepare;
    if (d->setup_on_launch || !m->has_content || launcher_text_equal(m->content_size_text, "--") || bios_missing)
        m->setup_wizard_open = 1;
}

void open_toolchain_step(LauncherModel* m, const LauncherHostDescriptor* d) {
    // Nothing happens when the host reports the toolchain as present, or when it gave no way to
    // ask.
    if (!m->toolchain_step || !m->toolchain_present || m->toolchain_present(m, 0)) return;
    if (d && d->toolchain_status_text) launcher_copy_text(m->job_status, d->toolchain_status_text());
    m->setup_wizard_open = 1;
    // Runs after the general wizard check, so a missing toolchain opens the wizard at page 0 even
    // if nothing else is missing.
    m->setup_wizard_page = 0;
}

void fill_binding_labels(LauncherModel* m) {
    static const char* const kKeys[12] = {"Up", "Down", "Left", "Right", "X", "Z",
                                          "S",  "A",    "D",    "C",     "Enter", "RShift"};
    // Profiles are cut to 24 rows, and without a profile there are 12. A 16-row profile gets key
    // names in rows 0 to 11 and "(unbound)" in rows 12 to 15.
    int rows = m->profile ? int(m->profile->binding_row_count > 24 ? 24 : m->profile->binding_row_count) : 12;
    for (int row = 0; row < rows; ++row) {
        launcher_copy_text(m->binding_labels[0][row], row < 12 ? kKeys[row] : "(unbound)");
        for (int column = 1; column < 4; ++column) launcher_copy_text(m->binding_labels[column][row], "(unbound)");
    }
}

} // namespace

void launcher_model_init(LauncherModel* model, const LauncherSettings* saved,
                         const LauncherHostDescriptor* descriptor, const char* initial_content) {
    if (!model) return;
    // Clears whatever the model held before and releases nothing. The saved settings must not
    // point into this same model, as they are read only after this.
    std::memset(model, 0, sizeof *model);
    warn_once_about_code_page();
    if (descriptor) {
        copy_host_data(model, *descriptor);
    } else {
        // The same fallbacks copy_host_data gives for a descriptor that leaves these fields empty;
        // zero would be wrong for them, since combo row 0 is a real row.
        launcher_copy_text(model->title, "Unknown Game");
        model->content_noun = "ROM";
        model->max_players = 2;
        model->assist_combo_row = -1;
        model->assist_multiplier_min = 2;
        model->assist_multiplier_max = 2;
        model->fast_forward_scale = 1;
    }
    // Without saved settings everything starts at zero, and the checks below supply the working
    // values.
    if (saved) model->settings = *saved;
    validate_settings(model);
    apply_assist_defaults(model, descriptor);
    LauncherSettings& s = model->settings;
    // The two filters exclude each other and the linear one wins, so if both were saved as on, the
    // sharp one is switched off.
    if (model->offers_sharp_filter) {
        s.linear_filter = s.linear_filter != 0;
        s.sharp_filter = s.linear_filter ? 0 : s.sharp_filter != 0;
    }
    set_netplay_texts(model);
    if (descriptor && descriptor->defaults) {
        // Taken as a copy, so a later restore doesn't read through the descriptor's pointer.
        model->defaults = *descriptor->defaults;
        model->has_defaults = 1;
    }
    s.adaptive_view = model->offers_adaptive_view ? s.adaptive_view != 0 : 0;
    // A card the user switched off stays off: -1 is kept, so the saved value
    // never reads as the "not set yet" 0.
    for (int slot = 0; slot < 2; ++slot) s.memcard_enabled[slot] = s.memcard_enabled[slot] >= 0 ? 1 : -1;
    // The profile has to be known first: the port, screen, layout and binding label steps below
    // all read it.
    choose_profile(model, descriptor);
    fix_controller_ports(model);
    for (int player = 0; player < 4; ++player) launcher_model_refresh_pak_info(model, player);
    fix_aspect_and_screen(model);
    validate_console_rows(model);
    // Zero or less means not set and gives 1.0; otherwise 0.1 is raised to 0.25 and 9.0 lowered to
    // 4.0.
    if (model->offers_gyro)
        s.gyro_sensitivity = s.gyro_sensitivity <= 0 ? 1.0f
                             : s.gyro_sensitivity < 0.25f ? 0.25f
                             : s.gyro_sensitivity > 4.0f ? 4.0f : s.gyro_sensitivity;
    pick_initial_content(model, initial_content);
    launcher_model_read_game_password(model);
    for (int slot = 0; slot < 2; ++slot)
        if (s.memcard_path[slot][0] && model->memcard_info) launcher_model_set_memcard_path(model, slot, s.memcard_path[slot]);
    // Set before open_netplay_launch, which may replace the dashboard with the netplay view.
    model->view = kViewDashboard;
    model->toolchain_download_allowed = 1;
    model->setup_wizard_page = model->toolchain_step ? 0 : 1;
    launcher_model_verify_bios(model);
    open_netplay_launch(model, descriptor);
    open_setup_wizard(model, descriptor);
    open_toolchain_step(model, descriptor);
    fill_binding_labels(model);
}

// Tells the host when the netplay area is entered and left; a view outside 0 to 9 is ignored.
void launcher_model_set_view(LauncherModel* model, int32_t view) {
    if (!model || view < 0 || view > 9) return;
    // These four pages form one area, so moving between them sends no further notice.
    bool netplay_page = view == kViewNetplay || view == kViewLobby || view == kViewNetplayMode || view == kViewSignIn;
    if (netplay_page && model->netplay_offered && !model->netplay_view_active) {
        model->netplay_view_active = 1;
        if (model->netplay_view_changed) model->netplay_view_changed(1);
    }
    // Only the dashboard ends the netplay area. Going from netplay to the settings view leaves it
    // active, and the host is told 0 once the dashboard is shown.
    if (view == kViewDashboard && model->netplay_view_active) {
        model->netplay_view_active = 0;
        if (model->netplay_view_changed) model->netplay_view_changed(0);
    }
    // Launch mode belongs to the netplay page itself, so even a move to the lobby ends it.
    if (model->view == kViewNetplay && view != kViewNetplay) model->netplay_launch_mode = 0;
    model->view = view;
}

void launcher_model_configure_player(LauncherModel* model, int32_t player) {
    if (!model) return;
    model->view = kViewController;
    // Players are numbered from 0, so 9 selects 7 and -1 selects 0.
    model->selected_player = std::clamp(player, 0, 7);
}

int launcher_model_has_default_settings(const LauncherModel* model) { return model ? model->has_defaults : 0; }

// Only raises the confirmation flag; the settings change when
// launcher_model_restore_default_settings is called, and cancelling just lowers the flag.
void launcher_model_request_restore_defaults(LauncherModel* model) {
    if (model && model->has_defaults) model->restore_defaults_confirm = 1;
}

void launcher_model_restore_default_settings(LauncherModel* model) {
    if (!model || !model->has_defaults) return;
    // The whole struct is replaced, so saved paths, names and bindings go as well as the options.
    model->settings = model->defaults;
    LauncherSettings& s = model->settings;
    normalise_rewind(s);
    s.run_ahead = std::clamp(s.run_ahead, 0, 4);
    model->restore_defaults_confirm = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel* model) {
    if (model) model->restore_defaults_confirm = 0;
}

// The order of the labels must follow the view values. Views 8 and 9 can be set but have no label
// here, so they give "?".
const char* launcher_view_label(int32_t view) {
    static const char* const kLabels[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                          "Mods",      "Assist Tools", "Credits", "Lobby"};
    return view >= 0 && view < 8 ? kLabels[view] : "?";
}

const char* launcher_model_get_content_path(const LauncherModel* model) {
    return model ? model->content_path : "";
}

// A patched ROM, when there is one, is launched in place of the chosen content;
// launcher_model_get_content_path still returns the unpatched choice.
const char* launcher_model_get_launch_content_path(const LauncherModel* model) {
    if (!model) return "";
    return model->patched_rom_path[0] ? model->patched_rom_path : model->content_path;
}

// The status alone isn't enough: without content the answer is 0 whatever the status field holds.
int launcher_model_is_content_verified(const LauncherModel* model) {
    return model && model->has_content && model->content_status == kContentVerified;
}

} // namespace tolvane
