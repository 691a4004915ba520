#pragma once
// The last check before a game starts (mods applied for the chosen content,
// BIOS verified), the memory-card readiness code a netplay host receives,
// and the case-insensitive matchers of the setup wizard.
#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// False stops the launch, with the reason in the mod status line.
bool check_mods_before_play(LauncherModel* model);
// The window loop's result when it ends: none while a launcher job runs;
// the chosen action; after a close with nothing chosen, quit, or PLAY
// (resume) over a suspended game, whose launch check then runs.
struct LauncherPlatform;
int32_t launcher_leaving_action(const LauncherPlatform* platform, LauncherModel* model);
// -1 not the PlayStation profile, 0 card ready, 1 card missing or unreadable.
int netplay_memcard_state(const LauncherModel* model);
// Only A..Z fold to lower case.
bool equals_ignore_case(const char* a, const char* b);
bool contains_ignore_case(const char* haystack, const char* needle);

} // namespace tolvane
