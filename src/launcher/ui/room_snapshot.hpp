#pragma once
// The lobby room as the host table reports it, rebuilt every frame: who sits
// where, who holds the match back, and which layout the seats take.
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/ui/netplay_records.hpp"

namespace tolvane {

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
    // Members that miss only files the lobby's mods need: "name (labels)".
    int need_files = 0;
    char need_files_text[256] = {};
    // This machine's required mod files without a path, and their mods.
    int local_missing_files = 0;
    char local_missing_names[160] = {};
    bool local_content_not_ready = false;
    // Two linked consoles: seats 0-1 on console A, 2-3 on console B.
    bool link_layout = false;
};
void netplay_room_snapshot(LauncherModel* model, LauncherNetplayTable* table, RoomSnapshot* snapshot);

// The file labels a ";"-joined list of "package/feature" ids asks for, each
// once, ", "-joined; a feature without labelled required files names itself.
std::string describe_required_files(const LauncherModel* model, const char* list);

// The link layout's second console has nobody to play: fewer than 3 seats,
// or seat 2 empty and seat 3 (where the room has it) too.
bool room_console_b_empty(const RoomSnapshot& room);
// The line under the spectators when the host sits among them; null otherwise.
const char* room_spectating_host_line(const RoomSnapshot& room);

// PlayStation rooms: the line that says seat 2 brings its memory card, empty
// when it does not; and the BIOS the session agrees on, with the host in a
// player seat (text null otherwise).
std::string room_guest_card_line(const LauncherModel* model, const LauncherNetplayTable* table,
                                 const RoomSnapshot& room);
struct RoomBiosLine {
    const char* text = nullptr;
    bool warning = false;
};
RoomBiosLine room_bios_line(const LauncherModel* model, const RoomSnapshot& room);

// Why the host's PLAY is disabled; empty when it is not.
const char* room_play_blocked_reason(const RoomSnapshot& room);

} // namespace tolvane
