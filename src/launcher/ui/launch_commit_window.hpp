#pragma once
// The "Preparing game" window drawn while the mod commit job's worker runs:
// progress, status and, for a job that can stop early, Cancel.
#include "launcher/core/launcher_theme.hpp"
#include "launcher/core/mod_commit_job.hpp"

namespace tolvane {

// The job can stop early only through the progress-reporting apply.
bool launch_commit_cancellable(const LauncherModCommitJob& job);
// The lines under the progress bar for this state of the job.
const char* launch_commit_note(const LauncherModCommitJob& job);
// Draws the window over the whole viewport; closing asks a cancellable job to stop.
void draw_launch_commit_window(LauncherModCommitJob* job, const LauncherTheme& theme, bool closing);

} // namespace tolvane
