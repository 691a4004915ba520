#pragma once
// The last check before a game starts (mods applied for the chosen content,
// BIOS verified), the memory-card readiness code a netplay host receives,
// and the case-insensitive matchers of the setup wizard.
#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// False stops the launch, with the reason in the mod status line.
bool check_mods_before_play(LauncherModel* model);
// Whether a closed window must stay open: a suspended game resumes on close
// only when its launch check passes.
struct LauncherPlatform;
bool close_keeps_launcher_open(const LauncherPlatform* platform, LauncherModel* model);
// -1 not the PlayStation profile, 0 card ready, 1 card missing or unreadable.
int netplay_memcard_state(const LauncherModel* model);
// Only A..Z fold to lower case.
bool equals_ignore_case(const char* a, const char* b);
bool contains_ignore_case(const char* haystack, const char* needle);

} // namespace tolvane
