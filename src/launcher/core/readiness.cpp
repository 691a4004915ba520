/*
 * Decides from the model's fields which launcher steps are open, using small helpers for disc
 * state and content state that the larger checks combine. The Generate checks build on each other:
 * one asks whether the chosen BIOS needs preparing, the next finds what blocks that, and a third
 * joins both answers. The prompt functions only raise or lower flags in the model, except the one
 * that also switches the BIOS path. Most checks answer 0 for a null model, but the toolchain check
 * answers 1.
 */
#include "launcher/core/readiness.hpp"

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/media_slots.hpp"

namespace tolvane {
namespace {

// Without a profile this is false, so callers skip their disc checks.
bool disc_profile(const LauncherModel* m) { return m->profile && m->profile->kind == 1; }

// Statuses 0 and 3 are refused and any other passes. Mod editing and netplay are stricter and
// demand exactly 1.
bool disc_accepted(const LauncherModel* m) { return m->disc_info.status != 0 && m->disc_info.status != 3; }

// A size text of "--" counts as not read, even with has_content set.
bool content_read(const LauncherModel* m) {
    return m->has_content && !launcher_text_equal(m->content_size_text, "--");
}

bool has_disc_prepare(const LauncherModel* m) { return m->prepare_disc || m->prepare_disc_progress; }

// Zero or one disc passes without counting; a set of 3 with 2 located fails.
bool every_disc_located(const LauncherModel* m) {
    return m->disc_count < 2 || launcher_model_count_located_discs(m) == m->disc_count;
}

const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

} // namespace

int launcher_model_play_needs_bios(const LauncherModel* m) {
    if (!m || !m->bios_step || m->job_running || !content_read(m)) return 0;
    if (disc_profile(m) && !disc_accepted(m)) return 0;
    // With no BIOS path picked the answer is 0, so this check does not report a missing choice.
    if (!m->settings.bios_path[0]) return 0;
    return m->bios_needs_prepare || (!m->bios_label && !m->bios_ready);
}

int launcher_model_can_generate(const LauncherModel* m) {
    return m && m->build_tools_present && !m->build_required && has_disc_prepare(m);
}

int launcher_model_bios_needs_prepare(const LauncherModel* m) {
    return m && m->build_tools_present && m->bios_step && m->settings.bios_path[0] && m->bios_needs_prepare;
}

int launcher_model_can_prepare_bios(const LauncherModel* m) {
    return m && m->build_tools_present && m->prepare_bios;
}

// The reason is null both when nothing blocks and when no preparation is needed, so the first test
// is required to tell them apart.
int launcher_model_generate_allowed(const LauncherModel* m) {
    return launcher_model_bios_needs_prepare(m) && !launcher_model_get_generate_blocked_reason(m);
}

int launcher_model_can_prepare_disc(const LauncherModel* m) {
    if (!m || m->job_running || !m->has_content || !m->content_path[0]) return 0;
    if (m->bios_step && !m->bios_ready) return 0;
    if (!every_disc_located(m)) return 0;
    if (m->build_required && !m->build_done) return 0;
    // A netplay title also needs a usable disc table of contents here, even if the player never
    // goes online.
    if (disc_profile(m) && (!disc_accepted(m) || (m->netplay_offered && !m->disc_info.toc_netplay_ok))) return 0;
    return 1;
}

int launcher_model_can_edit_mods(const LauncherModel* m) {
    if (!m || m->mods_locked || m->job_running) return 0;
    if (disc_profile(m)) return m->has_content && m->content_path[0] && m->disc_info.status == 1;
    return 1;
}

int launcher_model_content_ready(const LauncherModel* m) {
    if (!m || !content_read(m) || m->job_running) return 0;
    // An enabled patch without a chosen file holds the content back.
    if (m->offers_rom_patch && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
    if (disc_profile(m)) {
        if (!disc_accepted(m)) return 0;
    } else if (launcher_model_has_content_identity(m) && m->content_status != kContentVerified) {
        return 0;
    }
    return !m->bios_step || m->bios_ready;
}

// Titles without a disc profile need only the offer; content is not looked at.
int launcher_model_netplay_ready(const LauncherModel* m) {
    if (!m || !m->netplay_offered) return 0;
    if (!disc_profile(m)) return 1;
    return m->has_content && m->disc_info.status == 1 && m->disc_info.toc_netplay_ok && m->disc_info.title[0];
}

int launcher_model_toolchain_ready(const LauncherModel* m) {
    if (!m || !m->toolchain_step) return 1;
    if (m->job_running) return 0;
    // An installed toolchain with an update pending counts only once the update is skipped.
    // Otherwise the step needs a permitted download or a picked zip.
    if (m->toolchain_installed && !(m->toolchain_update_available && !m->toolchain_update_skipped)) return 1;
    return m->toolchain_download_allowed || m->toolchain_zip_path[0];
}

const char* launcher_model_get_generate_blocked_reason(const LauncherModel* m) {
    if (!launcher_model_bios_needs_prepare(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    // With its own BIOS hook present, none of the disc conditions below apply. This must stay
    // ahead of them.
    if (m->prepare_bios) return nullptr;
    if (!has_disc_prepare(m)) return "Generate is unavailable (project/SDK not found)";
    if (!content_read(m) || !m->content_path[0]) return "Select a disc image first";
    if (!every_disc_located(m)) return "Locate every disc of the set first";
    if (disc_profile(m) && !disc_accepted(m)) return "Disc image not accepted";
    return nullptr;
}

const char* launcher_model_get_bios_prepare_title(const LauncherModel* m) {
    return text_or(m ? m->bios_prepare_title : nullptr, "Prepare this BIOS");
}

const char* launcher_model_get_bios_prepare_text(const LauncherModel* m) {
    return text_or(m ? m->bios_prepare_text : nullptr,
                   "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                   "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}

const char* launcher_model_get_bios_prepare_button(const LauncherModel* m) {
    return text_or(m ? m->bios_prepare_button : nullptr, "Prepare BIOS");
}

void launcher_model_show_bios_not_ready(LauncherModel* m) {
    if (m) m->bios_not_ready_prompt = 1;
}

void launcher_model_dismiss_bios_not_ready(LauncherModel* m) {
    if (m) m->bios_not_ready_prompt = 0;
}

// When the host has no BIOS file of its own, an empty path is set.
void launcher_model_play_with_builtin_bios(LauncherModel* m) {
    if (!m) return;
    m->bios_not_ready_prompt = 0;
    launcher_model_set_bios_path(m, launcher_model_builtin_bios_path(m));
}

const char* launcher_model_builtin_bios_path(const LauncherModel* m) {
    return m && m->builtin_bios_path ? m->builtin_bios_path : "";
}

// Raising the prompt needs an idle launcher and the host's hook; cancelling needs neither, so it
// can be closed during a job.
void launcher_model_request_fmv_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->pgo_optimize) m->fmv_optimize_prompt = 1;
}

void launcher_model_cancel_fmv_optimize(LauncherModel* m) {
    if (m) m->fmv_optimize_prompt = 0;
}

void launcher_model_request_fmv_timing(LauncherModel* m) {
    if (m && !m->job_running && m->fmv_timing_apply) m->fmv_timing_prompt = 1;
}

void launcher_model_cancel_fmv_timing(LauncherModel* m) {
    if (m) m->fmv_timing_prompt = 0;
}

} // namespace tolvane
