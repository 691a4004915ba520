/*
 * Implements the controls on a lobby member's row: the drag handle and drop target, the memory
 * card button, the kick button and the status tooltip. Drawing and acting are split: functions
 * that only read the RoomSnapshot decide what is allowed and what the tooltip says, and the action
 * functions call the netplay table's hooks. Seats travel as one room-wide number, which room_seat
 * turns into a player or spectator row. Hooks may be absent, so they are tested before use, and a
 * refused request ends up as text in model->netplay_status.
 */
#include "launcher/ui/member_row.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/launch_check.hpp"
#include "launcher/ui/launcher_fonts.hpp"

namespace tolvane {
namespace {

constexpr const char* kBoot = "\xF0\x9F\xA5\xBE";

// The boot emoji as the glyph cache draws it. Without a colour glyph an atlas
// of 16-bit characters cannot hold it: an X then, rather than the
// missing-glyph box.
void boot_label(char* out, size_t size) {
    emoji_encode_text(kBoot, out, size);
    if (sizeof(ImWchar) == 2 && std::strcmp(out, kBoot) == 0) std::snprintf(out, size, "X");
}

// Players and spectators are numbered separately from 1, so row 0 shows as "P1" in one table and
// "S1" in the other.
const char* prefix(const SeatRef& s) { return s.spectator ? "S" : "P"; }

void move_refused(LauncherModel* m, const char* name, const SeatRef& to) {
    std::snprintf(m->netplay_status, sizeof m->netplay_status, "Could not move %s to %s%d.", name, prefix(to), to.row + 1);
}

// `format` must take a string and then an int, in that order, for the seat's prefix and number.
void seat_refused(LauncherModel* m, const char* format, const SeatRef& to) {
    std::snprintf(m->netplay_status, sizeof m->netplay_status, format, prefix(to), to.row + 1);
}

// An absent hook gives the same false as a refusal, so callers that need to tell them apart test
// the hook first.
bool seat_request(LauncherNetplayTable* t, int32_t (*word)(void*, int32_t), int seat) {
    return word && word(t->context, seat) != 0;
}

} // namespace

// Maps a room-wide seat number to its row. With a spectator base of 8 and four spectator seats, 9
// is spectator row 1, shown as "S2". A vacant seat still yields a member pointer, so `occupied`
// has to be checked too, and a number in neither table matches no branch. The pointer leads into
// `room` and must not outlive it.
SeatRef room_seat(const RoomSnapshot& room, int seat) {
    SeatRef r;
    if (seat >= 0 && seat < room.seats && seat < 8) {
        r.member = &room.seat[seat];
        r.occupied = room.seat_taken[seat];
        r.row = seat;
    } else if (room.spectator_seats > 0 && seat >= room.spectator_base && seat - room.spectator_base < room.spectator_seats) {
        r.row = seat - room.spectator_base;
        r.member = &room.spectator[r.row];
        r.occupied = room.spectator_taken[r.row];
        r.spectator = true;
    }
    return r;
}

// Mirrors the rules of netplay_drop_member, so a handle is live only where a drop could lead to a
// hook. Other members can be moved by the host alone; your own row also moves by seat or swap
// request.
bool member_row_draggable(const RoomSnapshot& room, const SeatRef& s, const LauncherNetplayTable* t) {
    if (!s.member || !s.occupied) return false;
    const bool host_moves = room.is_host && t->move_member;
    if (!s.member->is_self) return host_moves;
    return host_moves || t->request_seat || t->request_swap;
}

// Turns a drop into a direct move, a swap request or a seat request. The host moves others
// directly, while your own move normally goes through a request. Both seats are looked up again in
// the current snapshot, because the room may have changed during the drag.
void netplay_drop_member(LauncherModel* m, LauncherNetplayTable* t, const RoomSnapshot& room, int from, int to) {
    if (from == to) return;
    const SeatRef source = room_seat(room, from), target = room_seat(room, to);
    if (!source.member || !source.occupied || !target.member) return;
    const NetplayMemberRecord& mover = *source.member;
    auto move = [&] {
        if (!t->move_member(t->context, from, to)) move_refused(m, mover.name, target);
    };
    if (!mover.is_self) {
        if (room.is_host && t->move_member) move();
        return;
    }
    // Without the hook the answer is no, so the host stays out of the spectator table unless the
    // table explicitly allows it.
    const bool spectating_ok = t->host_spectating_ok && t->host_spectating_ok(t->context) != 0;
    // The host's own move into, out of or within the spectator table is made directly when
    // spectating is allowed. It has to come before the occupied check, which would turn it into a
    // swap request.
    if (room.is_host && (source.spectator || target.spectator) && spectating_ok && t->move_member) return move();
    // Two ways lead the host into the spectators: moving there from a player seat, or a spectator
    // dropping onto the host's seat, since that swap would send the host the other way. Dragging
    // S1 onto a host in P1 is the second case.
    const bool host_into_spectators = (room.is_host && target.spectator && !source.spectator) ||
                                      (source.spectator && target.occupied && target.member->is_host);
    if (host_into_spectators && !spectating_ok) {
        std::snprintf(m->netplay_status, sizeof m->netplay_status,
                      "This room cannot run the match with the host in the spectator table.");
        return;
    }
    // An occupied seat can only be swapped for. If the table has no swap hook, the seat is
    // reported as taken.
    if (target.occupied) {
        if (!t->request_swap) seat_refused(m, "%s%d is taken.", target);
        else if (!seat_request(t, t->request_swap, to))
            std::snprintf(m->netplay_status, sizeof m->netplay_status, "Could not ask %s to swap seats.", target.member->name);
        return;
    }
    if (!seat_request(t, t->request_seat, to))
        seat_refused(m, "Could not move to %s%d (seat refused by the host).", target);
}

// The first matching reason wins, so the order matters. Missing mods or files count only when the
// member has sent mod info. A member missing mods skips the first two reasons and gets the
// spectator or BIOS text, and an empty result means there is nothing to report.
std::string member_status_tooltip(const LauncherModel* m, const NetplayMemberRecord& r, bool spectator) {
    const bool missing_mods = r.mod_info && r.missing_mods, missing_files = r.mod_info && r.missing_files;
    if (!r.is_host && !r.ready && !missing_mods && !missing_files) return "Has not selected their copy of the game yet.";
    if (missing_files && !missing_mods) return "Has to select: " + describe_required_files(m, r.missing_features);
    if (spectator) return "Runs the match in sync. Its controllers do not reach the game.";
    if (!r.bios_reported) return "";
    // The suffix is independent of the BIOS in use, so "BIOS: OpenBIOS (no SCPH dump)" is a
    // possible result.
    return std::string("BIOS: ") + (r.uses_openbios ? "OpenBIOS" : "SCPH-1001") + (r.has_scph1001 ? "" : " (no SCPH dump)");
}

// Returns why a kick is impossible, or null when it can go ahead. The vacancy test comes first
// because the later ones read the member. A null result also guarantees that the kick hook exists,
// which netplay_kick_member relies on.
const char* kick_refusal(const RoomSnapshot& room, const SeatRef& s, const LauncherNetplayTable* t) {
    if (!s.member || !s.occupied) return s.spectator ? "Open seat" : "Open slot";
    if (!room.is_host) return "Only the host can kick";
    if (s.member->is_host) return "Cannot kick the host";
    if (!t->kick) return "Kick unavailable";
    return nullptr;
}

void netplay_kick_member(LauncherModel* m, LauncherNetplayTable* t, const RoomSnapshot& room, int seat) {
    const SeatRef s = room_seat(room, seat);
    if (kick_refusal(room, s, t)) return;
    if (!t->kick(t->context, seat))
        std::snprintf(m->netplay_status, sizeof m->netplay_status, "Could not kick %s.", s.member->name);
}

namespace {

// A table without the hook has no such restriction, so guest cards count as allowed.
bool guest_cards_allowed(const LauncherNetplayTable* t) {
    return !t->guest_memcards_allowed || t->guest_memcards_allowed(t->context) != 0;
}

} // namespace

// Works out the button's light, whether it can be clicked, and its tooltip together, so the
// drawing and the click follow one set of rules. It lights only when the member has a card, offers
// it and the host allows guest cards.
MemcardButton member_memcard_button(const LauncherNetplayTable* t, const RoomSnapshot& room,
                                    const NetplayMemberRecord& r) {
    MemcardButton b;
    const bool allowed = guest_cards_allowed(t);
    const bool has = r.can_bring_memcard && r.has_memcard;
    b.lit = has && r.brings_memcard && allowed;
    // Members with a card can change their own offer even while the host forbids cards. The host
    // can withdraw a lit card or lift the ban, but cannot offer a guest's card: has a card, not
    // offered, cards allowed gives the host a dead button.
    b.clickable = has ? r.is_self || (room.is_host && (!allowed || b.lit)) : room.is_host && !allowed;
    const std::string name = r.name;
    const std::string older = name + "'s launcher cannot bring a memory card (older build).";
    if (b.lit) {
        b.tooltip = "P2's memory card is in: " + name +
                    " brings their slot-1 card and it becomes\nslot 2 for everyone this match. The host's slot-2 card is "
                    "not used." +
                    (b.clickable ? "\nClick to turn it off." : "");
    } else if (!allowed) {
        b.tooltip = r.can_bring_memcard ? std::string("Guest memory cards are turned off by the host \xE2\x80\x94 the "
                                                      "match uses the\nhost's slot choices only.") +
                                              (room.is_host ? "\nClick to allow P2's card." : "")
                                        : older;
    } else if (has) {
        b.tooltip = r.is_self ? "Bring your slot-1 memory card: it becomes slot 2 for everyone\nthis match. Some games "
                                "need each player's own card. Click to turn it on."
                              : name + " has a memory card but has not offered it. Only " + name + " can turn\nthat on.";
    } else if (r.can_bring_memcard) {
        b.tooltip = r.is_self ? "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match."
                              : name + " has no slot-1 memory card to bring.";
    } else {
        b.tooltip = older;
    }
    return b;
}

void member_memcard_click(const LauncherModel* m, LauncherNetplayTable* t, const RoomSnapshot& room,
                          const NetplayMemberRecord& r) {
    // Worked out afresh, because the drawn button reports clicks even when it only looks inert.
    const MemcardButton b = member_memcard_button(t, room, r);
    if (!b.clickable) return;
    if (r.is_self) {
        if (t->offer_memcard) t->offer_memcard(t->context, netplay_memcard_state(m) == 1, r.brings_memcard ? 0 : 1);
    } else if (room.is_host && t->set_guest_memcards_allowed) {
        // For the host, a lit card means permission is to be withdrawn. An unlit one is clickable
        // here only while cards are forbidden, so the click grants permission.
        t->set_guest_memcards_allowed(t->context, b.lit ? 0 : 1);
    }
}

// Only the second player seat, index 1, can have the button, and only when it is taken. The fixed
// id of the drawn button relies on there being just one.
bool member_has_memcard_button(const LauncherModel* m, const LauncherNetplayTable* t, const RoomSnapshot& room,
                               int seat, bool spectators) {
    return !spectators && seat == 1 && room.seat_taken[1] && t->offer_memcard && netplay_memcard_state(m) != -1;
}

void draw_member_memcard(const LauncherModel* m, LauncherNetplayTable* t, const RoomSnapshot& room,
                         const NetplayMemberRecord& r, const LauncherTheme& theme) {
    const MemcardButton b = member_memcard_button(t, room, r);
    ImGui::SameLine(0, 10);
    const LauncherColor& face = b.lit ? theme.success : theme.control_bg;
    ImGui::PushStyleColor(ImGuiCol_Button, theme_color(face));
    // An unclickable button keeps its face colour when hovered or pressed, so it looks inert but
    // still shows its tooltip.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color(b.clickable ? theme.control_hover : face));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color(b.clickable ? theme.accent : face));
    if (ImGui::Button("##p2_memcard", ImVec2(26, 18))) member_memcard_click(m, t, room, r);
    ImGui::PopStyleColor(3);
    // A small card with its cut corner.
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImU32 ink = ImGui::GetColorU32(theme_color(b.lit ? theme.on_accent : theme.text_muted));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 card[5] = {ImVec2(a.x + 8, a.y + 3), ImVec2(a.x + 16, a.y + 3), ImVec2(a.x + 19, a.y + 6),
                            ImVec2(a.x + 19, a.y + 15), ImVec2(a.x + 8, a.y + 15)};
    draw->AddPolyline(card, 5, ink, ImDrawFlags_Closed, 1.5f);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", b.tooltip.c_str());
}

// Makes the whole row a drop target and puts the drag handle on top of it. The widget ids are
// fixed, so the caller must give each row its own ImGui id scope.
void draw_member_drag(LauncherModel* m, LauncherNetplayTable* t, const RoomSnapshot& room, int seat,
                      const LauncherTheme& theme) {
    const SeatRef s = room_seat(room, seat);
    const ImVec2 start = ImGui::GetCursorPos();
    // Submitted before the handle and allowed to overlap, so that the widgets laid over the row
    // still receive the mouse.
    ImGui::Selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, 42));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kMemberSlotPayload))
            if (p->DataSize == int(sizeof(int32_t))) {
                int32_t from = 0;
                std::memcpy(&from, p->Data, sizeof from);
                netplay_drop_member(m, t, room, from, seat);
            }
        ImGui::EndDragDropTarget();
    }
    // Goes back to the start of the row, so the handle lies over the drop target and not below it.
    ImGui::SetCursorPos(start);
    const bool draggable = member_row_draggable(room, s, t);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(30, 42));
    const ImVec2 a = ImGui::GetItemRectMin();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(theme_color(theme.text_muted, draggable ? 1.0f : 0.35f));
    for (int i = 0; i < 3; ++i) {
        // Three strokes at 15, 21 and 27 are centred in the row height of 42.
        const float y = a.y + 15 + float(i) * 6;
        draw->AddLine(ImVec2(a.x + 8, y), ImVec2(a.x + 22, y), col, 2);
    }
    // A row that cannot be dragged still shows a dimmed handle and still accepts drops, which is
    // how a vacant seat gets filled.
    if (!draggable) return;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource()) {
        const int32_t payload = seat;
        // Carries the room-wide seat number, not the row. ImGui copies the data, so a local
        // variable is enough.
        ImGui::SetDragDropPayload(kMemberSlotPayload, &payload, sizeof payload);
        ImGui::Text("%s%d  %s", prefix(s), s.row + 1, s.member->name);
        // The host test comes first, so a host in the spectator table reads "Host" rather than
        // "Watching".
        colored_text(theme.success, s.member->is_host ? "Host" : s.spectator ? "Watching" : "Connected");
        ImGui::EndDragDropSource();
    }
}

// Draws a working button when kick_refusal gives no reason. Otherwise it draws a dimmed lookalike
// of the same 32x32 size, so the row keeps its layout, with the reason as its tooltip.
void draw_member_kick(LauncherModel* m, LauncherNetplayTable* t, const RoomSnapshot& room, int seat,
                      const LauncherTheme& theme) {
    const SeatRef s = room_seat(room, seat);
    const char* refusal = kick_refusal(room, s, t);
    char boot[16];
    boot_label(boot, sizeof boot);
    if (!refusal) {
        char label[32];
        std::snprintf(label, sizeof label, "%s##kick", boot);
        if (ImGui::Button(label, ImVec2(32, 32))) netplay_kick_member(m, t, room, seat);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
        return;
    }
    // Taken before the Dummy moves the cursor on, since the frame and the icon are drawn by hand
    // from this corner.
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(32, 32));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRect(a, ImVec2(a.x + 32, a.y + 32), ImGui::GetColorU32(theme_color(theme.border)), 4);
    const ImVec2 size = ImGui::CalcTextSize(boot);
    draw->AddText(ImVec2(a.x + (32 - size.x) / 2, a.y + (32 - size.y) / 2),
                  ImGui::GetColorU32(theme_color(theme.text_muted, 0.4f)), boot);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refusal);
}

} // namespace tolvane
