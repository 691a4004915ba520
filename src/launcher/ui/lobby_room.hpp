#pragma once
// The lobby room (the lobby view): seats, spectators, the room chat and the
// host's PLAY, and the launch of a match the host table reports.
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/netplay_records.hpp"

namespace tolvane {

// The input delay the host commits at match start from the worst latency of
// the other players: a table with rollback, the round trip plus a 3-frame
// jitter pad without it.
int netplay_auto_input_delay(int worst_latency_ms, bool rollback);
// Rollback's prediction window for an input delay: 4 frames past it, at most 16.
int netplay_auto_prediction(int input_delay);

// The room as the host table reports it, rebuilt every frame.
struct RoomSnapshot {
    bool is_host = false;
    int member_count = 0;
    int seats = 2;
    int spectator_seats = 0, spectator_base = 0;
    NetplayMemberRecord seat[8] = {};
    bool seat_taken[8] = {};
    NetplayMemberRecord spectator[4] = {};
    bool spectator_taken[4] = {};
    int seated = 0;
    int not_ready = 0;
    char not_ready_names[160] = {};
    int need_files = 0;           // ready members that miss only files the lobby's mods need
    int local_missing_files = 0;  // the host's own, filled where PLAY is drawn
};
void netplay_room_snapshot(LauncherModel* model, LauncherNetplayTable* table, RoomSnapshot* snapshot);
void draw_lobby_room(LauncherModel* model, const LauncherTheme& theme);
// The host's PLAY: commits rollback, the input delay and prediction, then
// asks the table to start the match.
void netplay_host_play(LauncherModel* model);
// Why the host's PLAY is disabled; empty when it is not.
const char* room_play_blocked_reason(const LauncherModel* model, const RoomSnapshot& room);
// The room's part of the bottom band: Leave Lobby, Settings and PLAY.
void draw_room_bar(LauncherModel* model, const LauncherTheme& theme, float x, float y, float width);

// Copies the host's match record into the settings and ends the launcher
// with PLAY, or refuses without ready content.
void netplay_try_launch(LauncherModel* model);

} // namespace tolvane
