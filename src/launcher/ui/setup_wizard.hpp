#pragma once
// The "First-run setup" modal of hosts that build the game on the user's
// machine: the toolchain page, then the BIOS, content and generate steps. It
// also stands aside for the job progress modal while a job runs. This
// program's host never switches the setup mode on.
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

enum SetupConsole : int { kSetupGeneric = 0, kSetupPlayStation, kSetupGameBoyAdvance, kSetupSuperNintendo };

// The console kind from the platform name, by case-insensitive substrings.
SetupConsole setup_console_kind(const char* platform_name);

struct SetupTexts {
    std::string title, explanation;
};
// The main page's header for the model's state.
SetupTexts setup_header_texts(const LauncherModel* model);

struct SetupBiosTexts {
    const char* label;
    const char* picker_title;
    const char* empty_text;
};
SetupBiosTexts setup_bios_texts(SetupConsole kind);

// The warning for a PlayStation content path that names one track image
// (".bin" or ".img") instead of its cue sheet; empty otherwise.
std::string setup_track_image_warning(SetupConsole kind, const char* content_path);

// Why "Continue to launcher" (or the confirm button) is disabled; empty when it is not.
std::string setup_continue_blocked_reason(const LauncherModel* model);

// Pickers the modal starts, filled by the file-request layer; a null entry
// leaves its Browse button without effect.
struct SetupPickers {
    void (*bios)(LauncherModel* model, const char* title);
    void (*content)(LauncherModel* model, const char* title);
    void (*toolchain_zip)(LauncherModel* model);
    void (*job_progress)(LauncherModel* model, const LauncherTheme& theme);  // the job progress modal
};
extern SetupPickers g_setup_pickers;

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);

} // namespace tolvane
