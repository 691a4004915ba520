#pragma once
// One seat of the lobby room: who may drag it, what a drop on another seat
// asks of the host table, and the host's kick button.
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/lobby_room.hpp"

namespace tolvane {

// The drag payload "NETPLAY_MEMBER_SLOT": the dragged seat number.
constexpr const char* kMemberSlotPayload = "NETPLAY_MEMBER_SLOT";

// A seat number found in the room's player or spectator table.
struct SeatRef {
    const NetplayMemberRecord* member = nullptr;  // null when the number names no seat
    bool occupied = false;
    bool spectator = false;
    int row = 0;  // 0-based within its table
};
SeatRef room_seat(const RoomSnapshot& room, int seat);

bool member_row_draggable(const RoomSnapshot& room, const SeatRef& seat, const LauncherNetplayTable* table);
// The member in seat `from` dropped on seat `to`: a move, a swap or a seat
// request; a refusal is written to the netplay status.
void netplay_drop_member(LauncherModel* model, LauncherNetplayTable* table, const RoomSnapshot& room, int from, int to);
// Why this row offers no kick; null when the host may kick it.
const char* kick_refusal(const RoomSnapshot& room, const SeatRef& seat, const LauncherNetplayTable* table);
void netplay_kick_member(LauncherModel* model, LauncherNetplayTable* table, const RoomSnapshot& room, int seat);

// The status column's tooltip for an occupied seat; empty when it has none.
std::string member_status_tooltip(const LauncherModel* model, const NetplayMemberRecord& member, bool spectator);

// The PlayStation seat-2 memory-card button: whether the member's card is in
// the match, whether this player may click it, and its tooltip.
struct MemcardButton {
    bool lit = false;
    bool clickable = false;
    std::string tooltip;
};
MemcardButton member_memcard_button(const LauncherNetplayTable* table, const RoomSnapshot& room,
                                    const NetplayMemberRecord& member);
// A click: this player's own card in or out, or the host's guest-card switch.
void member_memcard_click(const LauncherModel* model, LauncherNetplayTable* table, const RoomSnapshot& room,
                          const NetplayMemberRecord& member);
// Whether seat `seat` of the player table carries the button.
bool member_has_memcard_button(const LauncherModel* model, const LauncherNetplayTable* table, const RoomSnapshot& room,
                               int seat, bool spectators);
void draw_member_memcard(const LauncherModel* model, LauncherNetplayTable* table, const RoomSnapshot& room,
                         const NetplayMemberRecord& member, const LauncherTheme& theme);

// Column 0: the drop target over the row and the drag handle.
void draw_member_drag(LauncherModel* model, LauncherNetplayTable* table, const RoomSnapshot& room, int seat,
                      const LauncherTheme& theme);
// Column 5: the kick button, or its dimmed box with the reason.
void draw_member_kick(LauncherModel* model, LauncherNetplayTable* table, const RoomSnapshot& room, int seat,
                      const LauncherTheme& theme);

} // namespace tolvane
