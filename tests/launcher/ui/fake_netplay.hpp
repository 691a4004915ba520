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

struct FakeNetplay {
    tolvane::LauncherNetplayTable table{};
    std::vector<std::string> calls;
    std::string last_error, server_url, automatch_error;
    int connected = 0, connecting = 0, guest_not_connected = 0;
    std::vector<tolvane::NetplayAddressRecord> addresses;
    std::string single_address;
    std::vector<tolvane::NetplayLobbyRecord> lobbies;
    std::vector<tolvane::NetplayMemberRecord> members;
    int in_room = 0, is_host = 0, room_max_players = 0;
    uint32_t session_first_word = 0;
    int sign_in_offered = 0, sign_in_state = 0;
    std::string account_name;

    static FakeNetplay& of(void* c) { return *static_cast<FakeNetplay*>(c); }

    FakeNetplay() {
        using tolvane::LauncherNetplayTable;
        LauncherNetplayTable& t = table;
        t.context = this;
        t.lobby_server_url = [](void* c) { return of(c).server_url.c_str(); };
        t.set_lobby_server_url = [](void* c, const char* url) { of(c).calls.push_back(std::string("set_url:") + url); };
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
            std::memcpy(r, &f.lobbies[size_t(i)], sizeof f.lobbies[0]);
            return 1;
        };
        t.get_local_address = [](void* c, int32_t i, void* r) {
            FakeNetplay& f = of(c);
            f.calls.push_back("get_local_address:" + std::to_string(i));
            if (size_t(i) >= f.addresses.size()) return 0;
            std::memcpy(r, &f.addresses[size_t(i)], sizeof f.addresses[0]);
            return 1;
        };
        t.local_address = [](void* c, char* out, uint64_t size) {
            std::snprintf(out, size, "%s", of(c).single_address.c_str());
            return 1;
        };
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
        t.session_info = [](void* c, void* r) {
            std::memcpy(r, &of(c).session_first_word, 4);
            static_cast<uint8_t*>(r)[247] = 0x5a;
            return 1;
        };
        t.launch_ack = [](void* c) { of(c).calls.push_back("launch_ack"); };
        t.set_rollback = [](void* c, int32_t on) { of(c).calls.push_back("rollback:" + std::to_string(on)); };
        t.set_input_delay = [](void* c, int32_t d) { of(c).calls.push_back("delay:" + std::to_string(d)); };
        t.set_prediction_frames = [](void* c, int32_t p) { of(c).calls.push_back("prediction:" + std::to_string(p)); };
        t.start_match = [](void* c, const void*) { of(c).calls.push_back("start_match"); return 0; };
        t.sign_in_offered = [](void* c) { return of(c).sign_in_offered; };
        t.start_sign_in = [](void* c) { of(c).calls.push_back("start_sign_in"); return 0; };
        t.sign_in_state = [](void* c) { return of(c).sign_in_state; };
        t.account_name = [](void* c) { return of(c).account_name.c_str(); };
    }
    FakeNetplay(const FakeNetplay&) = delete;
    FakeNetplay& operator=(const FakeNetplay&) = delete;

    bool called(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }
};

inline tolvane::NetplayAddressRecord address(const char* ip, const char* label) {
    tolvane::NetplayAddressRecord r{};
    std::snprintf(r.address, sizeof r.address, "%s", ip);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    return r;
}

// A model that offers netplay through the fake table.
inline void attach(tolvane::LauncherModel& model, FakeNetplay& fake) {
    model.netplay = &fake.table;
    model.netplay_offered = 1;
}

} // namespace launcher_test
