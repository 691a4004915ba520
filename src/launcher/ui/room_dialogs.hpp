#pragma once
// The lobby room's dialogs: "Lobby Settings" (the room address and the match
// settings), "Swap seats?" and "Game ROM needed".
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/lobby_room.hpp"

namespace tolvane {

void draw_room_dialogs(LauncherModel* model, const LauncherTheme& theme, const RoomSnapshot& room);
// The match settings the host commits: each clamped to its range and handed
// to the host table.
void lobby_set_input_delay(LauncherModel* model, int frames);
void lobby_set_prediction(LauncherModel* model, int frames);
// A pending seat-swap request at the given time (seconds): answered "no" at
// once while requests are being declined; true when the dialog should ask.
bool netplay_swap_request_shows(LauncherModel* model, double now);
// "Keep my seat": answers no and declines further requests for 30 seconds.
void netplay_keep_seat(LauncherModel* model, double now);
double netplay_swap_decline_seconds_left(double now);
// The room bar's "Settings" forgets the sync, so the host's values are read once more.
void room_settings_forget_sync();
// Leave Lobby forgets a dismissed ROM prompt.
void room_forget_rom_prompt();

} // namespace tolvane
