#pragma once
// The "Setup progress" modal shown while a launcher job runs: the job's
// name, its status in a two-line area that never moves the bar below, and a
// progress bar (or a pulse when the job reports no progress).
#include <functional>
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_job_progress_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_job_progress_body(LauncherModel* model, const LauncherTheme& theme);

// The longest prefix of text that, followed by "…", still fits, found by
// bisection and never cut inside a UTF-8 character.
std::string shorten_status(const std::string& text, const std::function<bool(const std::string&)>& fits);
// The status is drawn in the warning colour.
bool job_status_is_alert(const std::string& status);
// The modal's title line: the job's title, else "Setup".
const char* job_progress_title(const LauncherModel* model);

} // namespace tolvane
