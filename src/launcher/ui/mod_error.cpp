/*
 * Helpers that write the host table's error to the status line, rerun the BIOS check and match
 * search text, each accepting a null model or needle.
 */
#include "launcher/ui/mod_error.hpp"

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {
namespace {

// Bytes outside A-Z pass through unchanged, so UTF-8 sequences stay intact but accented letters
// match in their own case alone.
std::string folded(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace

void report_mod_error(LauncherModel* m) {
    if (!m) return;
    const ModServiceTable* t = m->mod_table;
    const char* error = t && t->last_error ? t->last_error(t->context) : nullptr;
    launcher_copy_text(m->mods_message, error && *error ? error : "The mod operation failed.");
}

void mod_change_verify_bios(LauncherModel* m) {
    if (m && m->bios_step && (m->bios_check || m->bios_check_ex)) launcher_model_verify_bios(m);
}

bool mod_text_matches(const char* needle, const std::string& haystack) {
    if (!needle || !*needle) return true;
    return folded(haystack).find(folded(needle)) != std::string::npos;
}

} // namespace tolvane
