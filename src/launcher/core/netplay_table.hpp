/*
 * Fixes the memory layout through which the launcher calls a host's netplay services. A member's
 * position is the contract: the number beside it is its word index, unions give one word two
 * names, and the wordNN members hold places so that later indexes do not shift. Services that list
 * things come as a count call and a get call that fills a record supplied by the caller. The
 * assertion at the end checks the total size.
 */
#pragma once
// The host's netplay services: a table of C functions, one pointer-sized word
// each, word 0 the context passed first to every call. A null word means the
// host does not offer that service and its caller skips it. Integer results
// are "non-zero means yes or done" unless a member says otherwise; returned
// texts are borrowed until the next call. No host in this program fills one.
#include <cstdint>

namespace tolvane {

// Do not reorder, insert or remove members: a host fills the table by position, so each later call
// would reach the wrong function. A member can be renamed freely as long as its word and signature
// stay.
struct LauncherNetplayTable {
    void* context;                                                        // 0
    // Both names are the same pointer, so a host cannot offer one without the other, and assigning
    // one replaces the other. This holds for each union in the table.
    union {                                                               // 1
        const char* (*lobby_server_url)(void*);
        const char* (*account_text)(void*);
    };
    void (*set_lobby_server_url)(void*, const char*);                     // 2
    int32_t (*connect)(void*);                                            // 3
    int32_t (*connected)(void*);                                          // 4
    void (*tick)(void*);                                                  // 5
    void (*set_player_name)(void*, const char*);                          // 6
    const char* (*player_name)(void*);                                    // 7
    void (*refresh_lobbies)(void*);                                       // 8
    int32_t (*lobby_count)(void*);                                        // 9
    // The record is an untyped pointer and no size goes with it. Caller and host must agree on its
    // layout, and the caller has to provide enough room; the compiler checks neither. The other
    // record parameters work the same way.
    int32_t (*get_lobby)(void*, int32_t index, void* lobby_record);       // 10
    // The caller owns out and passes its capacity in size. The size is 64 bits wide on every
    // platform, unlike size_t.
    int32_t (*local_address)(void*, char* out, uint64_t size);            // 11
    int32_t (*public_address)(void*, char* out, uint64_t size);           // 12
    // 0 created, -4 port busy, other values refused.
    int32_t (*create_lobby)(void*, const char* name, const char* endpoint, const char* password,
                            const void* settings, int32_t lan_only, int32_t players);  // 13
    // 0 joined, -2 wrong password, -3 no answer, other values refused.
    int32_t (*join_lobby)(void*, const void* lobby_record, const char* password, const char* endpoint);  // 14
    void (*leave_lobby)(void*, int32_t);                                  // 15
    // Both members take only the context and return an int32_t, so a call looks the same under
    // either name; what a non-zero result says depends on the name the host had in mind.
    union {                                                               // 16
        int32_t (*in_room)(void*);
        int32_t (*launch_ready)(void*);
    };
    int32_t (*is_host)(void*);                                            // 17
    int32_t (*member_count)(void*);                                       // 18
    int32_t (*get_member)(void*, int32_t index, void* member_record);     // 19
    // Takes seats, while get_member takes a list index. Both are plain int32_t, so mixing them up
    // compiles without a warning.
    int32_t (*move_member)(void*, int32_t from_seat, int32_t to_seat);    // 20
    // Holds words 21 and 22. Without these two members set_mods_ready would slide from word 23 to
    // word 21.
    void* word21;
    void* word22;
    void (*set_mods_ready)(void*, int32_t);                               // 23
    // Here 0 is success, so testing the result as a truth value would take a started match for a
    // refused one.
    int32_t (*start_match)(void*, const void* settings);                  // 24: 0 started
    int32_t (*launch_pending)(void*);                                     // 25
    // Neither name returns a value, so the caller cannot learn from this call whether it took
    // effect.
    union {                                                               // 26
        void (*launch_ack)(void*);
        void (*launch_committed)(void*);
    };
    // Only the pointer is passed, so the storage behind it must already be large enough for
    // everything the host writes.
    int32_t (*session_info)(void*, void* record248);                      // 27
    int32_t (*get_local_address)(void*, int32_t index, void* address_record);  // 28
    int32_t (*kick)(void*, int32_t seat);                                 // 29
    // The text is borrowed, so copy it before calling clear_error or another service.
    const char* (*last_error)(void*);                                     // 30
    void (*clear_error)(void*);                                           // 31
    // One word with two meanings for its number. A caller has to know which of them the host
    // implements, as the pointer type is the same for both.
    union {                                                               // 32
        int32_t (*input_delay)(void*);
        int32_t (*session_seats)(void*);
    };
    void (*set_input_delay)(void*, int32_t);                              // 33
    // Holds words 34 and 35, which keeps room_max_players at 36.
    void* word34;
    void* word35;
    int32_t (*room_max_players)(void*);                                   // 36
    // Holds words 37 and 38, which keeps the union below at 39.
    void* word37;
    void* word38;
    union {                                                               // 39
        int32_t (*rollback)(void*);
        int32_t (*session_flag)(void*);
    };
    // Takes an int32_t like the other switches in the table, since bool is not part of these
    // signatures.
    void (*set_rollback)(void*, int32_t);                                 // 40
    int32_t (*prediction_frames)(void*);                                  // 41
    void (*set_prediction_frames)(void*, int32_t);                        // 42
    int32_t (*multitap_analog)(void*);                                    // 43
    void (*set_multitap_analog)(void*, int32_t);                          // 44
    int32_t (*connecting)(void*);                                         // 45
    // Four place holders, words 46 to 49, which keep cancel_mod_download at 50.
    void* word46;
    void* word47;
    void* word48;
    void* word49;
    void (*cancel_mod_download)(void*);                                   // 50
    int32_t (*mod_download_progress)(void*);                              // 51
    // Writes into the caller's buffer instead of returning a borrowed text as last_error does, so
    // the message outlives the next call.
    int32_t (*mod_transfer_error)(void*, char* out, uint64_t size);       // 52
    int32_t (*link_mode_available)(void*);                                // 53
    int32_t (*lobby_type)(void*);                                         // 54
    void (*set_lobby_type)(void*, int32_t);                               // 55
    void (*lobby_mods_changed)(void*);                                    // 56
    int32_t (*lobby_mod_count)(void*);                                    // 57
    int32_t (*get_lobby_mod)(void*, int32_t index, void* lobby_mod_record);  // 58
    int32_t (*missing_mod_count)(void*);                                  // 59
    int32_t (*download_all_mods)(void*);                                  // 60
    int32_t (*can_download_mods)(void*);                                  // 61
    // Takes an index, as get_lobby_mod and mod_download_state do, whereas download_all_mods needs
    // none.
    int32_t (*download_mod)(void*, int32_t index);                        // 62
    int32_t (*mod_download_state)(void*, int32_t index);                  // 63
    int32_t (*request_seat)(void*, int32_t seat);                         // 64
    int32_t (*request_swap)(void*, int32_t seat);                         // 65
    // Gives up to three answers: the result says whether there is a swap, name receives at most
    // size bytes, and seat receives a number. Use the two outputs only after a non-zero result.
    int32_t (*pending_swap)(void*, char* name, uint64_t size, int32_t* seat);  // 66
    void (*answer_swap)(void*, int32_t accept);                           // 67
    int32_t (*swap_status)(void*);                                        // 68
    void (*clear_swap_status)(void*);                                     // 69
    int32_t (*spectators_allowed)(void*);                                 // 70
    void (*set_spectators_allowed)(void*, int32_t);                       // 71
    int32_t (*has_spectator_seats)(void*);                                // 72
    int32_t (*spectator_seat_count)(void*);                               // 73
    // Holds words 74 and 75, which keeps spectator_seat_base at 76.
    void* word74;
    void* word75;
    int32_t (*spectator_seat_base)(void*, int32_t);                       // 76
    // state and bring have the same type, so swapping them compiles silently; keep the order
    // shown.
    void (*offer_memcard)(void*, int32_t state, int32_t bring);           // 77
    int32_t (*guest_memcards_allowed)(void*);                             // 78
    void (*set_guest_memcards_allowed)(void*, int32_t);                   // 79
    // The result runs against the table's general rule: compare with 0 for success. The same goes
    // for server_chat_send, start_sign_in, set_account_name, report_message and join_queue.
    int32_t (*chat_send)(void*, const char* text);                        // 80: non-zero on failure
    int32_t (*chat_count)(void*);                                         // 81
    int32_t (*get_chat)(void*, int32_t index, void* chat_record);         // 82
    int32_t (*host_spectating_ok)(void*);                                 // 83
    int32_t (*online_count)(void*);                                       // 84
    int32_t (*get_online_player)(void*, int32_t index, void* player_record);  // 85
    int32_t (*server_chat_send)(void*, const char* text);                 // 86: non-zero on failure
    int32_t (*server_chat_count)(void*);                                  // 87
    int32_t (*get_server_chat)(void*, int32_t index, void* chat_record);  // 88
    int32_t (*name_rejected)(void*, const char* name);                    // 89
    int32_t (*sign_in_offered)(void*);                                    // 90
    // A 0 result says that the sign-in was started, not that it is complete; completion is state 2
    // of sign_in_state.
    int32_t (*start_sign_in)(void*);                                      // 91: non-zero on failure
    // Compare with the exact state. A plain non-zero test would accept 1, still waiting, and 3,
    // failed, along with 2.
    int32_t (*sign_in_state)(void*);                                      // 92: 0 out, 1 waiting, 2 in, 3 failed
    const char* (*account_name)(void*);                                   // 93
    const char* (*account_handle)(void*);                                 // 94
    const char* (*sign_in_error)(void*);                                  // 95
    void (*sign_out)(void*);                                              // 96
    int32_t (*set_account_name)(void*, const char* name);                 // 97: non-zero on failure
    int32_t (*report_message)(void*, const char* message_id, int32_t kind, const char* reason,
                              const char* note);                          // 98: non-zero on failure
    void (*set_blocked_ids)(void*, const char* ids);                      // 99
    void (*set_list_scope)(void*, int32_t scope);                         // 100
    int32_t (*automatch_offered)(void*);                                  // 101
    int32_t (*queue_count)(void*);                                        // 102
    int32_t (*get_queue)(void*, int32_t index, void* queue_record);       // 103
    // Takes the queue's id as text, not the index used with get_queue, so the choice does not
    // depend on the order of the list.
    int32_t (*join_queue)(void*, const char* queue_id);                   // 104: non-zero on failure
    void (*leave_queue)(void*);                                           // 105
    int32_t (*automatch_state)(void*);                                    // 106
    int32_t (*queue_seconds)(void*);                                      // 107
    int32_t (*queue_waiting)(void*);                                      // 108
    int32_t (*get_match_offer)(void*, void* offer_record);                // 109
    void (*answer_match)(void*, int32_t accept);                          // 110
    const char* (*automatch_error)(void*);                                // 111
    // Bounds the index for get_connection_type, which returns an id of its own for each entry.
    // Index and id are separate numbers, so entry 0 need not have id 0.
    int32_t (*connection_type_count)(void*);                              // 112
    // 113: entry `index` as its id and name; non-zero when filled.
    int32_t (*get_connection_type)(void*, int32_t index, int32_t* id, char* name, uint64_t name_cap);
    int32_t (*connection_type)(void*);                                    // 114
    void (*set_connection_type)(void*, int32_t);                          // 115
    int32_t (*lobby_max_players)(void*, int32_t lan_only, int32_t local_limit);  // 116
    // The signatures agree but the argument differs: a player count under the first name, a lobby
    // limit under the second.
    union {                                                               // 117
        int32_t (*rollback_for_players)(void*, int32_t players);
        int32_t (*lobby_flag)(void*, int32_t lobby_limit);
    };
    // Another call where 0 is the good result. For a refusal, reason is a buffer owned by the
    // caller, with its capacity in reason_size.
    int32_t (*apply_launch_record)(void*, const char* text, char* reason, uint64_t reason_size);  // 118: 0 accepted
    // Keeps activate_list at word 120.
    void* word119;
    void (*activate_list)(void*, int32_t);                                // 120
    int32_t (*match_relay)(void*, char* out, uint64_t size);              // 121
    void (*set_local_ready)(void*, int32_t);                              // 122
    int32_t (*guest_not_connected)(void*, int32_t);                       // 123
    // The last word. A new service goes after it, with the count in the assertion raised to match.
    void (*activate)(void*, int32_t);                                     // 124
};

// Words 0 to 124 make 125, or 1000 bytes with 8-byte pointers. This catches a member lost, added
// or wider than a pointer, but not two members that changed places.
static_assert(sizeof(LauncherNetplayTable) == 125 * sizeof(void*), "one word per service");

} // namespace tolvane
