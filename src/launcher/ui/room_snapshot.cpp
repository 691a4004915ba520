/*
 * Gathers what the host table's callbacks report about a lobby into one plain RoomSnapshot, then
 * derives the room's status lines from it. netplay_room_snapshot works in a fixed order: seat
 * counts, member records placed by seat, tallies over those seats, then this machine's own files,
 * since later steps read what earlier ones filled. The status functions take a finished snapshot
 * and do not ask the table for members again. The last usable seat count is kept in the model, so
 * a frame without a report still has a size to show.
 */
#include "launcher/ui/room_snapshot.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "launcher/core/player_input.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/launch_check.hpp"
#include "launcher/ui/mod_resources.hpp"

namespace tolvane {

namespace {

// Appends at the terminator, so the list must already be a valid string; "Ann" followed by "Bob"
// becomes "Ann, Bob". snprintf cuts what does not fit and keeps the terminator, so a full list
// stays readable.
void append_listed(char* list, size_t size, const char* name) {
    size_t used = std::strlen(list);
    if (used) std::snprintf(list + used, size - used, ", %s", name);
    else std::snprintf(list, size, "%s", name);
}

// The link layout puts four players on two consoles; a table that names the
// lobby's type decides, one without it says whether link play runs at all.
bool link_layout(LauncherNetplayTable* t, int seats) {
    // Three seats or fewer never take the link layout, whatever the table reports. From four on, a
    // lobby_type other than 1 says no even where link play is available.
    if (seats <= 3) return false;
    if (t->lobby_type) return t->lobby_type(t->context) == 1;
    return t->link_mode_available && t->link_mode_available(t->context) != 0;
}

} // namespace

// With the ids "p/a;p/b", where a has a required file labelled "Disc" and b has none, the result
// is "Disc, b". A null model or a table without the resource calls makes the features name
// themselves.
std::string describe_required_files(const LauncherModel* m, const char* list) {
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    const bool resources = t && t->resource_count && t->get_resource;
    std::vector<std::string> labels;
    auto add = [&labels](const std::string& label) {
        // The linear search keeps first-seen order, which a sorted set would lose.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    };
    auto r = std::make_unique<SarvikLauncherCModResource>();
    for (const std::string& id : split_nonempty(list, ";")) {
        const size_t slash = id.find('/');
        // An id without a slash has no feature to look up or name, so it adds nothing.
        if (slash == std::string::npos) continue;
        const std::string package = id.substr(0, slash), feature = id.substr(slash + 1);
        bool labelled = false;
        const int32_t count = resources ? t->resource_count(t->context, package.c_str(), feature.c_str()) : 0;
        for (int32_t i = 0; i < count; ++i) {
            // The record is reused for all resources; clearing it keeps a field the callback
            // leaves unset from carrying over the previous resource's value.
            std::memset(r.get(), 0, sizeof *r);
            if (!t->get_resource(t->context, package.c_str(), feature.c_str(), i, r.get())) continue;
            r->label[sizeof r->label - 1] = 0;
            if (!r->required || !r->label[0]) continue;
            add(r->label);
            labelled = true;
        }
        // A label that was already listed still counts as labelled, so a feature sharing its file
        // with another does not add its own name as well.
        if (!labelled) add(feature);
    }
    std::string text;
    for (const std::string& label : labels) text += (text.empty() ? "" : ", ") + label;
    return text;
}

// The model, table and snapshot must not be null. The table's callbacks are optional: a missing
// one counts as zero or "no".
void netplay_room_snapshot(LauncherModel* m, LauncherNetplayTable* t, RoomSnapshot* s) {
    *s = RoomSnapshot{};
    LauncherNetplayPages& n = m->netplay_pages;
    s->is_host = t->is_host && t->is_host(t->context);
    s->member_count = t->member_count ? t->member_count(t->context) : 0;
    int reported = t->room_max_players ? t->room_max_players(t->context) : 0;
    // A report of 0 or 1 counts as no answer, and the remembered count or the lobby's own maximum
    // stands in. A report of 12 is remembered as 12 but shown as 8, the size of the seat array.
    if (reported > 1) {
        n.room_seats = reported;
        s->seats = std::min(reported, 8);
    } else {
        int seats = n.room_seats ? n.room_seats : launcher_model_get_lobby_max_players(m, n.lan_room);
        s->seats = std::clamp(seats, 2, 8);
    }
    if (t->has_spectator_seats && t->has_spectator_seats(t->context)) {
        s->spectator_seats = std::min(t->spectator_seat_count ? t->spectator_seat_count(t->context) : 0, 4);
        s->spectator_base = t->spectator_seat_base ? t->spectator_seat_base(t->context, 0) : 0;
        // With no spectator seats left, the slot test below drops the spectator records.
        if (s->spectator_base < 1) s->spectator_seats = 0;
    }
    for (int i = 0; i < s->member_count && t->get_member; ++i) {
        NetplayMemberRecord r{};
        if (!t->get_member(t->context, i, &r)) continue;
        r.name[63] = r.account_id[39] = 0;
        r.missing_features[255] = 0;
        if (r.spectator) {
            // Spectator seats are numbered from the base: with base 8, seat 9 lands in slot 1.
            int slot = r.seat - s->spectator_base;
            if (slot >= 0 && slot < s->spectator_seats) {
                s->spectator[slot] = r;
                s->spectator_taken[slot] = r.name[0] != 0;
            }
        } else if (r.seat >= 0 && r.seat < 8) {
            s->seat[r.seat] = r;
            // A record without a name fills the seat's data but leaves the seat free.
            s->seat_taken[r.seat] = r.name[0] != 0;
        }
    }
    for (int i = 0; i < s->seats; ++i) {
        if (!s->seat_taken[i]) continue;
        ++s->seated;
        const NetplayMemberRecord& r = s->seat[i];
        // The host counts as seated but is not asked to be ready.
        if (r.is_host) continue;
        bool ready = r.ready != 0;
        // Missing mods override the ready flag. Missing files do not: a remote member with ready
        // set and one missing file raises need_files and leaves not_ready alone. This machine's
        // own missing files are counted separately below.
        if (r.mod_info && (r.is_self || r.missing_mods)) {
            ready = r.ready && !r.missing_mods;
        } else if (r.mod_info && r.missing_files) {
            ++s->need_files;
            const size_t used = std::strlen(s->need_files_text);
            std::snprintf(s->need_files_text + used, sizeof s->need_files_text - used, "%s%s (%s)", used ? ", " : "",
                          r.name, describe_required_files(m, r.missing_features).c_str());
        }
        if (!ready) {
            ++s->not_ready;
            append_listed(s->not_ready_names, sizeof s->not_ready_names, r.name);
        }
    }
    const std::vector<LobbyModResource> missing = collect_missing_lobby_mod_resources(m, t);
    // Files are counted singly but mods named once: three files from two mods give 3 and two
    // names.
    s->local_missing_files = int(missing.size());
    std::vector<std::string> mods;
    for (const LobbyModResource& e : missing) {
        if (std::find(mods.begin(), mods.end(), e.mod_name) != mods.end()) continue;
        mods.push_back(e.mod_name);
        append_listed(s->local_missing_names, sizeof s->local_missing_names, e.mod_name.c_str());
    }
    s->local_content_not_ready = !launcher_model_content_ready(m);
    s->link_layout = link_layout(t, s->seats);
}

bool room_console_b_empty(const RoomSnapshot& room) {
    if (room.seats < 3) return true;
    return !room.seat_taken[2] && (room.seats < 4 || !room.seat_taken[3]);
}

// Returns a string literal, so the caller never frees it. The wording depends on whether this
// machine is the host.
const char* room_spectating_host_line(const RoomSnapshot& room) {
    for (int i = 0; i < room.spectator_seats; ++i) {
        if (!room.spectator_taken[i] || !room.spectator[i].is_host) continue;
        return room.is_host ? "You are hosting from the spectator table: you keep save states and the host controls; "
                              "your controller is not in the game."
                            : "The host is spectating and still runs the match.";
    }
    return nullptr;
}

// The room, the member's three card flags and the table must all agree before the line appears; a
// table without guest_memcards_allowed raises no objection.
std::string room_guest_card_line(const LauncherModel* m, const LauncherNetplayTable* t, const RoomSnapshot& room) {
    if (netplay_memcard_state(m) == -1 || room.seats < 2 || !room.seat_taken[1]) return "";
    const NetplayMemberRecord& r = room.seat[1];
    if (!r.can_bring_memcard || !r.has_memcard || !r.brings_memcard) return "";
    if (t && t->guest_memcards_allowed && !t->guest_memcards_allowed(t->context)) return "";
    return std::string("P2 (") + r.name + ") brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.";
}

RoomBiosLine room_bios_line(const LauncherModel* m, const RoomSnapshot& room) {
    RoomBiosLine line;
    if (netplay_memcard_state(m) == -1 || room.seats < 1) return line;
    const NetplayMemberRecord* host = nullptr;
    bool every_dump = true;
    for (int i = 0; i < std::min(room.seats, 8); ++i) {
        if (!room.seat_taken[i]) continue;
        const NetplayMemberRecord& r = room.seat[i];
        if (r.is_host) host = &r;
        every_dump = every_dump && r.bios_reported && r.has_scph1001;
    }
    if (!host) return line;
    // The host's choice comes before the dump check, so a host on OpenBIOS gives the plain note
    // even if others lack the dump. The warning is left for a host who wanted the proprietary BIOS
    // when some seated player, the host included, has not reported a dump.
    if (!host->bios_reported || host->uses_openbios) {
        line.text = "Host has selected OpenBIOS for this session.\nNote: Save states are not cross compatible with "
                    "SCPH1001 and OpenBIOS sessions";
    } else if (every_dump) {
        line.text = "All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are not "
                    "cross compatible with SCPH1001 and OpenBIOS sessions";
    } else {
        line.text = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: Save "
                    "states are not cross compatible with SCPH1001 and OpenBIOS sessions";
        line.warning = true;
    }
    return line;
}

// The first reason that applies wins, and this machine's problems come before the other players'.
// With one local file missing and one player not ready, the host is told about the local file. The
// result is never null.
const char* room_play_blocked_reason(const RoomSnapshot& room) {
    if (room.seated < 2) return "Waiting for another player to join";
    if (room.local_content_not_ready) return "Select your copy of the game first";
    if (room.local_missing_files > 0) return "Select the files this lobby's mods need first";
    if (room.not_ready > 0)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (room.need_files > 0) return "Waiting for every player to select the files this lobby's mods need";
    return "";
}

} // namespace tolvane
