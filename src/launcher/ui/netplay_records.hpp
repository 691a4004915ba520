#pragma once
// Records the netplay host table fills for the pages. The caller zero-fills
// each one; texts are zero-terminated within their fields.
#include <cstdint>

namespace tolvane {

struct NetplayLobbyRecord {
    char address[40];  // LAN / Direct IP rooms: "lan:" and the room's address
    char name[160];
    int32_t players, max_players, password_required;
    int32_t latency_ms;  // negative: not measured
    int32_t lobby_type;  // 1 two-console link
    char country[4];
    int32_t spectators_allowed, spectator_limit, spectators_present;
    int32_t latency_estimated;
};
static_assert(sizeof(NetplayLobbyRecord) == 240);

struct NetplayOnlinePlayerRecord {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby, hosting, is_self;
};
static_assert(sizeof(NetplayOnlinePlayerRecord) == 184);

struct NetplayChatRecord {
    char sender[64];
    char message_id[40];
    char sender_account_id[40];
    char text[256];
    int32_t from_self, system_line;
    uint32_t change_marker;
};
static_assert(sizeof(NetplayChatRecord) == 412);

struct NetplayAddressRecord {
    char address[64];
    char label[64];
};
static_assert(sizeof(NetplayAddressRecord) == 128);

struct NetplayQueueRecord {
    char id[48];
    char name[64];
    char description[128];
    char release[48];
    int32_t flags;
};
static_assert(sizeof(NetplayQueueRecord) == 292);

struct NetplayMatchOfferRecord {
    char opponent[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;  // negative: no estimate
    int32_t seconds_left;
};
static_assert(sizeof(NetplayMatchOfferRecord) == 204);

struct NetplayMemberRecord {
    int32_t seat;  // player seats from 0, spectator seats from the spectator base
    char name[64];  // empty: an empty seat
    char account_id[40];
    int32_t ready, is_host;
    int32_t latency_ms;  // negative: not measured
    int32_t is_self;
    int32_t bios_reported, has_scph1001, uses_openbios;
    int32_t spectator;
    int32_t can_bring_memcard, has_memcard, brings_memcard;
    char country[4];
    int32_t mod_info, missing_mods, missing_files;
    char missing_features[256];
};
static_assert(sizeof(NetplayMemberRecord) == 424);

struct NetplayLobbyModRecord {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char note[96];
    int32_t built_in;
    char reserved[4];
    char host_runs[192];
    char feature_ids[192];
};
static_assert(sizeof(NetplayLobbyModRecord) == 684);

} // namespace tolvane
