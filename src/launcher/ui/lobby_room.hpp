#pragma once
// The lobby room (the lobby view): seats, spectators, the room chat and the
// host's PLAY, and the launch of a match the host table reports.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/room_snapshot.hpp"

namespace tolvane {

// The input delay the host commits at match start from the worst latency of
// the other players: a table with rollback, the round trip plus a 3-frame
// jitter pad without it.
int netplay_auto_input_delay(int worst_latency_ms, bool rollback);
// Rollback's prediction window for an input delay: 4 frames past it, at most 16.
int netplay_auto_prediction(int input_delay);

void draw_lobby_room(LauncherModel* model, const LauncherTheme& theme);
// The host's PLAY: commits rollback, the input delay and prediction, then
// asks the table to start the match.
void netplay_host_play(LauncherModel* model);
// The room's part of the bottom band: Leave Lobby, Settings and PLAY.
void draw_room_bar(LauncherModel* model, const LauncherTheme& theme, float x, float y, float width);

// Copies the host's match record into the settings and ends the launcher
// with PLAY, or refuses without ready content.
void netplay_try_launch(LauncherModel* model);

} // namespace tolvane
