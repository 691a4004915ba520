/*
 * Decides whether a launch may go ahead and what the launcher returns on leaving. Mods are applied
 * before the BIOS is verified, and either failure stops the launch with a message in the model.
 * The file also holds the memory-card state code and ASCII case-insensitive text matching.
 */
#include "launcher/ui/launch_check.hpp"

#include <cstring>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/launcher_window.hpp"
#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/ui_kit.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

} // namespace

bool check_mods_before_play(LauncherModel* m) {
    if (!m) return true;
    const ModServiceTable* t = m->mod_table;
    if (t && t->apply_for_rom && !t->apply_for_rom(t->context, launcher_model_get_launch_content_path(m))) {
        report_mod_error(m);
        return false;
    }
    // The BIOS is checked only if the model has that step and at least one check callback;
    // otherwise the launch goes on.
    if (m->bios_step && (m->bios_check || m->bios_check_ex)) {
        launcher_model_verify_bios(m);
        if (!m->bios_ready) {
            // The BIOS reason is copied to the mod message, where the launch reports its failures.
            launcher_copy_text(m->mods_message, m->bios_message);
            return false;
        }
    }
    return true;
}

int32_t launcher_leaving_action(const LauncherPlatform* platform, LauncherModel* m) {
    if (m->job_running) return kActionNone;
    // An action already chosen wins over a close request.
    if (!platform->close_requested || m->launcher_action != kActionNone) return m->launcher_action;
    if (!m->game_running) return kActionQuit;
    // Closing resumes the suspended game. A mod change that cannot be applied
    // is not published: the game goes on with the mods it runs, and the
    // reason stays in the mod status.
    check_mods_before_play(m);
    return kActionPlay;
}

int netplay_memcard_state(const LauncherModel* m) {
    if (!is_psx(m)) return -1;
    // Only the first card slot counts, and a disabled card is ready even without a path.
    if (!m->settings.memcard_enabled[0]) return 0;
    if (!m->settings.memcard_path[0][0]) return 1;
    return m->memcard_info_valid[0] && !m->memcard_blocked[0] ? 0 : 1;
}

bool equals_ignore_case(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // Equal only if both texts ended together: "ab" and "ABC" stop at the terminator against 'C'
    // and differ.
    return *a == *b;
}

// An empty needle matches any non-empty haystack, but an empty haystack matches nothing.
bool contains_ignore_case(const char* haystack, const char* needle) {
    if (!haystack || !needle || !*haystack) return false;
    size_t n = std::strlen(needle);
    for (const char* h = haystack; *h; ++h) {
        size_t i = 0;
        while (i < n && h[i] && fold(h[i]) == fold(needle[i])) ++i;
        if (i == n) return true;
    }
    return false;
}

} // namespace tolvane
