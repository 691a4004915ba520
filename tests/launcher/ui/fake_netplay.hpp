/*
 * Stands in for a netplay host so that launcher code can run without a network. The constructor
 * points the table's context at the fake, and each lambda turns that context back into the object
 * to read its fields or append to calls. A test sets the fields, attaches the table to a model,
 * runs the code, then checks calls and the stored arguments. Most state moves only when the test
 * moves it: connecting, joining or kicking does not update the connection, room or member fields.
 * The fake must outlive every use of its table.
 */
#pragma once
// A netplay host table for tests: each word records its calls and answers
// from the fields below; tests clear the words they want absent.
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/ui/netplay_records.hpp"

namespace launcher_test {

// Builds a seat record from zero, so fields not named here stay 0. A name too long for the record
// is cut to fit and still terminated.
inline tolvane::NetplayMemberRecord member(int seat, const char* name, int host, int self, int ready = 1,
                                           int latency = -1, int spectator = 0) {
    tolvane::NetplayMemberRecord r{};
    r.seat = seat;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.is_host = host;
    r.is_self = self;
    r.ready = ready;
    r.latency_ms = latency;
    r.spectator = spectator;
    return r;
}

struct FakeNetplay {
    tolvane::LauncherNetplayTable table{};
    // Holds one string per logged call, oldest first, as a word with its arguments joined on, such
    // as "kick:2" or "move:1>3". Plain getters leave no entry, and neither do create_lobby,
    // join_lobby and name_rejected.
    std::vector<std::string> calls;
    std::string last_error, server_url, automatch_error;
    int connected = 0, connecting = 0, guest_not_connected = 0;
    std::vector<tolvane::NetplayAddressRecord> addresses;
    std::string single_address;
    std::vector<tolvane::NetplayLobbyRecord> lobbies;
    std::vector<tolvane::NetplayMemberRecord> members;
    std::vector<tolvane::NetplayChatRecord> chat;
    int in_room = 0, is_host = 0, room_max_players = 0;
    uint32_t session_first_word = 0;
    int sign_in_offered = 0, sign_in_state = 0;
    int swap_pending = 0, swap_seat = -1, report_result = 0, spectator_seats = 0, spectator_base = 0;
    // These answers start at 1, so seat requests succeed unless a test says otherwise, while
    // create_result and join_result below start at 0.
    int move_result = 1, kick_result = 1, seat_result = 1, swap_result = 1, host_spectating = 0;
    std::string blocked_ids;
    int create_result = 0, join_result = 0, account_name_result = 0;
    std::string created_endpoint, created_name, joined_endpoint, joined_address, joined_password, rejected_name;
    int joins = 0;
    // Starts at -1 so that a test can tell "create_lobby was never called" from a call with lan 0.
    int created_lan = -1, created_players = 0;
    std::string account_name;
    int link_mode = 0, lobby_type = 0, spectators = 0, lan_max_players = 0, online_max_players = 0;
    std::vector<tolvane::NetplayOnlinePlayerRecord> online;

    // The cast is valid only for the pointer stored in table.context, so callers must pass that
    // context back unchanged.
    static FakeNetplay& of(void* c) { return *static_cast<FakeNetplay*>(c); }

    FakeNetplay() {
        using tolvane::LauncherNetplayTable;
        LauncherNetplayTable& t = table;
        t.context = this;
        t.lobby_server_url = [](void* c) { return of(c).server_url.c_str(); };
        // Logs the address but leaves server_url alone, so lobby_server_url keeps answering with
        // what the test put there.
        t.set_lobby_server_url = [](void* c, const char* url) { of(c).calls.push_back(std::string("set_url:") + url); };
        // Reports success without touching connected or connecting; a test that needs the link to
        // come up sets those fields itself.
        t.connect = [](void* c) { of(c).calls.push_back("connect"); return 1; };
        t.connected = [](void* c) { return of(c).connected; };
        t.connecting = [](void* c) { return of(c).connecting; };
        t.tick = [](void* c) { of(c).calls.push_back("tick"); };
        t.set_player_name = [](void* c, const char* n) { of(c).calls.push_back(std::string("name:") + n); };
        t.refresh_lobbies = [](void* c) { of(c).calls.push_back("refresh"); };
        t.lobby_count = [](void* c) { return int32_t(of(c).lobbies.size()); };
        t.get_lobby = [](void* c, int32_t i, void* r) {
            FakeNetplay& f = of(c);
            if (i < 0 || size_t(i) >= f.lobbies.size()) return 0;
            // Copies a whole record, so the caller's buffer must hold at least one
            // NetplayLobbyRecord. The index check above comes first because element 0 does not
            // exist in an empty list.
            std::memcpy(r, &f.lobbies[size_t(i)], sizeof f.lobbies[0]);
            return 1;
        };
        t.get_local_address = [](void* c, int32_t i, void* r) {
            FakeNetplay& f = of(c);
            // Logged before the range check, so a test also sees the index at which a caller ran
            // off the list: with two addresses, index 2 leaves "get_local_address:2" and returns
            // 0.
            f.calls.push_back("get_local_address:" + std::to_string(i));
            // A negative index needs no check of its own: as size_t it becomes a huge value and
            // fails this test.
            if (size_t(i) >= f.addresses.size()) return 0;
            std::memcpy(r, &f.addresses[size_t(i)], sizeof f.addresses[0]);
            return 1;
        };
        t.local_address = [](void* c, char* out, uint64_t size) {
            // Succeeds even when single_address is empty, in which case the caller gets an empty
            // string.
            std::snprintf(out, size, "%s", of(c).single_address.c_str());
            return 1;
        };
        // The pointer leads into the fake's own string, so it must not be kept past the next
        // change to last_error, which includes clear_error.
        t.last_error = [](void* c) { return of(c).last_error.c_str(); };
        t.clear_error = [](void* c) {
            of(c).calls.push_back("clear_error");
            of(c).last_error.clear();
        };
        t.guest_not_connected = [](void* c, int32_t) { return of(c).guest_not_connected; };
        t.automatch_error = [](void* c) { return of(c).automatch_error.c_str(); };
        t.activate = [](void* c, int32_t on) { of(c).calls.push_back("activate:" + std::to_string(on)); };
        t.activate_list = [](void* c, int32_t on) { of(c).calls.push_back("activate_list:" + std::to_string(on)); };
        t.in_room = [](void* c) { return of(c).in_room; };
        t.is_host = [](void* c) { return of(c).is_host; };
        t.room_max_players = [](void* c) { return of(c).room_max_players; };
        t.member_count = [](void* c) { return int32_t(of(c).members.size()); };
        t.get_member = [](void* c, int32_t i, void* r) {
            FakeNetplay& f = of(c);
            if (i < 0 || size_t(i) >= f.members.size()) return 0;
            std::memcpy(r, &f.members[size_t(i)], sizeof f.members[0]);
            return 1;
        };
        t.chat_send = [](void* c, const char* text) {
            // The line is only logged, not added to chat, so chat_count stays the same after a
            // send.
            of(c).calls.push_back(std::string("chat:") + text);
            return int32_t(0);
        };
        t.chat_count = [](void* c) { return int32_t(of(c).chat.size()); };
        t.get_chat = [](void* c, int32_t i, void* r) {
            FakeNetplay& f = of(c);
            if (i < 0 || size_t(i) >= f.chat.size()) return 0;
            std::memcpy(r, &f.chat[size_t(i)], sizeof f.chat[0]);
            return 1;
        };
        t.session_info = [](void* c, void* r) {
            // Only bytes 0 to 3 and byte 247 are written; the rest of the buffer keeps what the
            // caller had in it. The buffer therefore needs at least 248 bytes.
            std::memcpy(r, &of(c).session_first_word, 4);
            static_cast<uint8_t*>(r)[247] = 0x5a;
            return 1;
        };
        t.launch_ack = [](void* c) { of(c).calls.push_back("launch_ack"); };
        t.set_rollback = [](void* c, int32_t on) { of(c).calls.push_back("rollback:" + std::to_string(on)); };
        t.set_input_delay = [](void* c, int32_t d) { of(c).calls.push_back("delay:" + std::to_string(d)); };
        t.set_prediction_frames = [](void* c, int32_t p) { of(c).calls.push_back("prediction:" + std::to_string(p)); };
        t.start_match = [](void* c, const void*) { of(c).calls.push_back("start_match"); return 0; };
        t.create_lobby = [](void* c, const char* name, const char* endpoint, const char*, const void*, int32_t lan,
                            int32_t players) {
            FakeNetplay& f = of(c);
            // The arguments go into fields instead of calls, so look at created_name and its
            // neighbours, not at called(). The unnamed parameters are dropped.
            f.created_name = name;
            f.created_endpoint = endpoint;
            f.created_lan = lan;
            f.created_players = players;
            return f.create_result;
        };
        t.join_lobby = [](void* c, const void* record, const char* password, const char* endpoint) {
            FakeNetplay& f = of(c);
            ++f.joins;
            f.joined_endpoint = endpoint;
            // Reads the record as a C string, so the address at its start must be terminated.
            f.joined_address = static_cast<const char*>(record);  // the address starts the record
            f.joined_password = password;
            return f.join_result;
        };
        // An exact, case-sensitive comparison. While rejected_name is empty, just the empty name
        // is rejected.
        t.name_rejected = [](void* c, const char* name) { return int32_t(of(c).rejected_name == name); };
        t.set_account_name = [](void* c, const char* name) {
            of(c).calls.push_back(std::string("account:") + name);
            return of(c).account_name_result;
        };
        t.pending_swap = [](void* c, char* name, uint64_t size, int32_t* seat) {
            // Name and seat are written even when no swap is pending; the return value alone says
            // whether they count.
            std::snprintf(name, size, "Bo");
            *seat = of(c).swap_seat;
            return of(c).swap_pending;
        };
        t.answer_swap = [](void* c, int32_t yes) {
            of(c).calls.push_back("answer_swap:" + std::to_string(yes));
            // Either answer settles the request, so the next pending_swap returns 0 until the test
            // sets the flag again.
            of(c).swap_pending = 0;
        };
        t.report_message = [](void* c, const char* id, int32_t, const char* reason, const char* note) {
            of(c).calls.push_back(std::string("report:") + id + ":" + reason + ":" + note);
            return of(c).report_result;
        };
        t.set_blocked_ids = [](void* c, const char* ids) {
            // The entry carries no list; the ids themselves are kept in blocked_ids, where a later
            // call replaces them.
            of(c).calls.push_back("blocked_ids");
            of(c).blocked_ids = ids;
        };
        t.has_spectator_seats = [](void* c) { return int32_t(of(c).spectator_seats > 0); };
        t.move_member = [](void* c, int32_t from, int32_t to) {
            // The members list is not reordered, whatever move_result says.
            of(c).calls.push_back("move:" + std::to_string(from) + ">" + std::to_string(to));
            return of(c).move_result;
        };
        t.kick = [](void* c, int32_t seat) {
            of(c).calls.push_back("kick:" + std::to_string(seat));
            return of(c).kick_result;
        };
        t.request_seat = [](void* c, int32_t seat) {
            of(c).calls.push_back("seat:" + std::to_string(seat));
            return of(c).seat_result;
        };
        t.request_swap = [](void* c, int32_t seat) {
            of(c).calls.push_back("swap:" + std::to_string(seat));
            return of(c).swap_result;
        };
        t.host_spectating_ok = [](void* c) { return of(c).host_spectating; };
        t.spectator_seat_count = [](void* c) { return of(c).spectator_seats; };
        t.spectator_seat_base = [](void* c, int32_t) { return of(c).spectator_base; };
        t.sign_in_offered = [](void* c) { return of(c).sign_in_offered; };
        // Leaves sign_in_state as it was; the test steps the state by hand.
        t.start_sign_in = [](void* c) { of(c).calls.push_back("start_sign_in"); return 0; };
        t.sign_in_state = [](void* c) { return of(c).sign_in_state; };
        t.account_name = [](void* c) { return of(c).account_name.c_str(); };
        t.link_mode_available = [](void* c) { return of(c).link_mode; };
        t.lobby_type = [](void* c) { return of(c).lobby_type; };
        t.set_lobby_type = [](void* c, int32_t type) {
            of(c).calls.push_back("lobby_type:" + std::to_string(type));
            // Written back so that lobby_type returns the new choice, as with spectators below.
            of(c).lobby_type = type;
        };
        t.spectators_allowed = [](void* c) { return of(c).spectators; };
        t.set_spectators_allowed = [](void* c, int32_t on) {
            of(c).calls.push_back("spectators:" + std::to_string(on));
            of(c).spectators = on;
        };
        t.lobby_max_players = [](void* c, int32_t lan, int32_t local) {
            const int32_t limit = lan ? of(c).lan_max_players : of(c).online_max_players;
            // A host limit of 0 means none is set, so the caller's own number stands: with local
            // 4, a limit of 8 gives 8 and a limit of 0 gives 4.
            return limit > 0 ? limit : local;
        };
        t.online_count = [](void* c) { return int32_t(of(c).online.size()); };
        t.get_online_player = [](void* c, int32_t i, void* r) {
            FakeNetplay& f = of(c);
            if (i < 0 || size_t(i) >= f.online.size()) return 0;
            std::memcpy(r, &f.online[size_t(i)], sizeof f.online[0]);
            return 1;
        };
    }
    // A copy's table.context would still point at the original, so calls through the copy would
    // change the wrong object.
    FakeNetplay(const FakeNetplay&) = delete;
    FakeNetplay& operator=(const FakeNetplay&) = delete;

    // Matches the whole entry, so "kick:2" is found but "kick" is not. It tells nothing about
    // order or how often; use calls for that.
    bool called(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }
};

inline tolvane::NetplayChatRecord chat_line(const char* sender, const char* text, int from_self) {
    tolvane::NetplayChatRecord r{};
    // Sender and text are each cut to their field's size and stay terminated.
    std::snprintf(r.sender, sizeof r.sender, "%s", sender);
    std::snprintf(r.text, sizeof r.text, "%s", text);
    r.from_self = from_self;
    return r;
}

inline tolvane::NetplayAddressRecord address(const char* ip, const char* label) {
    tolvane::NetplayAddressRecord r{};
    std::snprintf(r.address, sizeof r.address, "%s", ip);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    return r;
}

// A model that offers netplay through the fake table.
inline void attach(tolvane::LauncherModel& model, FakeNetplay& fake) {
    // The model gets the table's address, so entries a test clears after this call are gone for
    // the model too.
    model.netplay = &fake.table;
    model.netplay_offered = 1;
}

} // namespace launcher_test
