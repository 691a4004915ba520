#pragma once
// The rules every mod page shares: one status line for failures, the BIOS
// check after a change of mod state, and the pages' search matching.
#include <string>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// mods_message = the table's last error, or "The mod operation failed.".
void report_mod_error(LauncherModel* model);
// After a change of mod state: the BIOS check again, when the host runs one.
void mod_change_verify_bios(LauncherModel* model);
// Whether the lower-case needle occurs in the lower-case haystack (ASCII
// letters only); an empty needle always matches.
bool mod_text_matches(const char* needle, const std::string& haystack);

} // namespace tolvane
