#pragma once
// What the launcher pages may offer (PLAY, Generate, disc preparation, mod
// editing, netplay, the toolchain step), why Generate is blocked, the BIOS
// dialog texts and the confirmation prompts. Every predicate only reads.
#include "launcher/core/launcher_model.hpp"

namespace tolvane {

int launcher_model_play_needs_bios(const LauncherModel* model);
int launcher_model_can_generate(const LauncherModel* model);
int launcher_model_bios_needs_prepare(const LauncherModel* model);
int launcher_model_can_prepare_bios(const LauncherModel* model);
int launcher_model_generate_allowed(const LauncherModel* model);
int launcher_model_can_prepare_disc(const LauncherModel* model);
int launcher_model_can_edit_mods(const LauncherModel* model);
int launcher_model_content_ready(const LauncherModel* model);
int launcher_model_netplay_ready(const LauncherModel* model);
int launcher_model_toolchain_ready(const LauncherModel* model);
const char* launcher_model_get_generate_blocked_reason(const LauncherModel* model);

const char* launcher_model_get_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_get_bios_prepare_text(const LauncherModel* model);
const char* launcher_model_get_bios_prepare_button(const LauncherModel* model);

void launcher_model_show_bios_not_ready(LauncherModel* model);
void launcher_model_dismiss_bios_not_ready(LauncherModel* model);
void launcher_model_play_with_builtin_bios(LauncherModel* model);
// The path "Use OpenBIOS" chooses: the host's own BIOS file, else empty.
const char* launcher_model_builtin_bios_path(const LauncherModel* model);
void launcher_model_request_fmv_optimize(LauncherModel* model);
void launcher_model_cancel_fmv_optimize(LauncherModel* model);
void launcher_model_request_fmv_timing(LauncherModel* model);
void launcher_model_cancel_fmv_timing(LauncherModel* model);

} // namespace tolvane
