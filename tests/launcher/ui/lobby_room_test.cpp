// The room's host PLAY rules and the launch of a reported match.
#include <gtest/gtest.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "launcher/core/content_identity.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/lobby_room.hpp"
#include "launcher/ui/member_row.hpp"
#include "mods/mod_service_table.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

namespace {

// The mod service's files per "package/feature": required and optional ones,
// some already selected.
struct FeatureFiles {
    // The label doubles as the id, so the same label in two features is also the same file by id.
    // An empty label gives a file without a name, as "tunes/unnamed" needs.
    static SarvikLauncherCModResource file(const char* label, int required, int satisfied = 0) {
        SarvikLauncherCModResource r{};
        std::snprintf(r.id, sizeof r.id, "%s", label);
        std::snprintf(r.label, sizeof r.label, "%s", label);
        r.required = required;
        r.satisfied = satisfied;
        return r;
    }
    // Features that are not listed here, such as "tunes/gone", have no files at all.
    // "voices/speech" and "tunes/score" share "Other game ROM" on purpose, so that the tests can
    // see duplicates dropped.
    static std::vector<SarvikLauncherCModResource> of(const std::string& id) {
        if (id == "voices/speech") return {file("Other game ROM", 1), file("Subtitles", 0)};
        if (id == "tunes/score") return {file("Other game ROM", 1), file("Sound BIOS", 1)};
        if (id == "tunes/done") return {file("Sound BIOS", 1, 1)};
        if (id == "tunes/unnamed") return {file("", 1)};
        return {};
    }
    // Count and get both rebuild the list from the same ids, so the indexes 0 to count - 1 are the
    // ones get accepts.
    static int32_t count(void*, const char* package, const char* feature) {
        return int32_t(of(std::string(package) + "/" + feature).size());
    }
    static int32_t get(void*, const char* package, const char* feature, int32_t i, SarvikLauncherCModResource* out) {
        const auto list = of(std::string(package) + "/" + feature);
        // The sign is checked before the cast, since a negative index turned into size_t would
        // become a huge number. On 0 the output record is left untouched.
        if (i < 0 || size_t(i) >= list.size()) return 0;
        *out = list[size_t(i)];
        return 1;
    }
    // The table is zeroed first, so the service words other than these two are null and code under
    // test has to cope with their absence.
    static ModServiceTable table() {
        ModServiceTable t{};
        t.resource_count = count;
        t.get_resource = get;
        return t;
    }
};

// Here the feature ids are bare names separated by commas, as in "done,score", because the package
// has its own field. A member's missing_features instead holds "package/feature" entries separated
// by semicolons.
NetplayLobbyModRecord lobby_mod(const char* package, const char* name, const char* features) {
    NetplayLobbyModRecord r{};
    std::snprintf(r.package_id, sizeof r.package_id, "%s", package);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.feature_ids, sizeof r.feature_ids, "%s", features);
    r.installed = 1;
    return r;
}

// A global, because the table's callbacks cannot capture. Its contents last beyond a test, so a
// test that offers lobby mods sets the list before it takes a snapshot.
std::vector<NetplayLobbyModRecord> g_lobby_mods;

void offer_lobby_mods(LauncherNetplayTable& t) {
    t.lobby_mod_count = [](void*) { return int32_t(g_lobby_mods.size()); };
    t.get_lobby_mod = [](void*, int32_t i, void* out) {
        if (i < 0 || size_t(i) >= g_lobby_mods.size()) return 0;
        // The output arrives as void*, so the caller must pass room for a whole
        // NetplayLobbyModRecord; the copy takes exactly that size.
        std::memcpy(out, &g_lobby_mods[size_t(i)], sizeof g_lobby_mods[0]);
        return 1;
    };
}

NetplayMemberRecord needs_files(int seat, const char* name, const char* features) {
    NetplayMemberRecord r = launcher_test::member(seat, name, 0, 0, 1, 40);
    // mod_info has to be set along with missing_files: without mod information a member's missing
    // files are not counted, as the PLAY cases below show.
    r.mod_info = r.missing_files = 1;
    std::snprintf(r.missing_features, sizeof r.missing_features, "%s", features);
    return r;
}

} // namespace

TEST(LobbyRoom, InputDelayFollowsTheWorstLatency) {
    // Without rollback the expected values fit the latency divided by a 16.67 ms frame, rounded
    // up, plus 3, and held between 4 and 20. So 266 ms gives 16 + 3 = 19, 267 ms gives 17 + 3 =
    // 20, and 284 ms would give 21 but stays at 20. With rollback the delay climbs in steps at 50,
    // 80, 120, 160 and 200 ms and ends at 10. A negative latency gives the minimum of 4 in both
    // modes.
    struct Case {
        int latency;
        int with_rollback, without_rollback;
    } cases[] = {
        {0, 4, 4},     {1, 4, 4},     {49, 4, 6},     {50, 5, 6},     {79, 5, 8},   {80, 7, 8},
        {119, 7, 11},  {120, 8, 11},  {159, 8, 13},   {160, 9, 13},   {199, 9, 15}, {200, 10, 15},
        {300, 10, 20}, {266, 10, 19}, {267, 10, 20}, {284, 10, 20},  {-5, 4, 4},     {100000, 10, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netplay_auto_input_delay(c.latency, true), c.with_rollback) << c.latency << " ms with rollback";
        EXPECT_EQ(netplay_auto_input_delay(c.latency, false), c.without_rollback) << c.latency << " ms delay-sync";
    }
}

TEST(LobbyRoom, PredictionIsFourPastTheDelayAndAtMostSixteen) {
    EXPECT_EQ(netplay_auto_prediction(2), 6);
    // There is a lower bound as well: 1 + 4 would be 5, but the result is 6. At the other end 14 +
    // 4 = 18 is cut to 16.
    EXPECT_EQ(netplay_auto_prediction(1), 6);
    EXPECT_EQ(netplay_auto_prediction(10), 14);
    EXPECT_EQ(netplay_auto_prediction(12), 16);
    EXPECT_EQ(netplay_auto_prediction(14), 16);
}

TEST(LobbyRoom, LaunchWithoutContentIsRefusedAndReleased) {
    FakeNetplay fake;
    // Gives the fake a match to report. The later test that leaves this word alone sees no launch
    // attempt and no message.
    fake.session_first_word = 7;
    auto model = launcher_test::hosted_model(&fake.table);
    netplay_try_launch(model.get());
    EXPECT_STREQ(model->netplay_status, "Cannot start: select your ROM first.");
    // The acknowledgement is expected even though nothing starts: a refusal must still answer the
    // session, besides telling the player why.
    EXPECT_TRUE(fake.called("launch_ack"));
    EXPECT_EQ(model->launcher_action, kActionNone);
    EXPECT_EQ(model->settings.netplay_session[247], 0);
}

namespace clearing {

int32_t g_result = 1;
const char* g_error = "";
std::string g_content;
// Keeps the content path it was given, so the test can tell which file the mods were cleared for,
// and returns whatever result the current case has set.
int32_t clear(void*, const char* content) {
    g_content = content;
    return g_result;
}
const char* last_error(void*) { return g_error; }

} // namespace clearing

// Before the launch the mod service applies the lobby's mods for the chosen
// content; a refusal says why and launches nothing.
TEST(LobbyRoom, TheLobbysModsAreClearedForTheContentBeforeTheLaunch) {
    launcher_test::WorkingFolder folder("room_clear_for_match");
    const std::string rom = folder.file("game.gba");
    // The content has to be a real file that passes the readiness check; otherwise the launch
    // would stop at the ROM message and not reach the mod step.
    launcher_test::write_bytes(rom, launcher_test::pattern_bytes(4096));
    // A service without clear_for_match does not hold the launch back, even with result 0. With
    // it, 0 refuses: the service's own error follows "Cannot start: ", and an empty error is
    // replaced by a general sentence.
    struct Case {
        bool offered;
        int32_t result;
        const char* error;
        const char* status;  // null: launched
    } cases[] = {
        {false, 0, "", nullptr},
        {true, 1, "", nullptr},
        {true, 0, "Voices needs version 1.2", "Cannot start: Voices needs version 1.2"},
        {true, 0, "", "Cannot start: this lobby's mods could not be applied on this machine."},
    };
    for (const Case& c : cases) {
        FakeNetplay fake;
        fake.session_first_word = 7;
        ModServiceTable mods{};
        mods.clear_for_match = c.offered ? clearing::clear : nullptr;
        mods.last_error = clearing::last_error;
        clearing::g_result = c.result;
        clearing::g_error = c.error;
        // Emptied for each case, so a path left from the case before cannot satisfy the check
        // after the launch.
        clearing::g_content.clear();
        LauncherHostDescriptor d = launcher_test::hosted_descriptor(&fake.table);
        d.mod_table = &mods;
        auto model = launcher_test::hosted_model(&fake.table, &d);
        launcher_model_set_content(model.get(), rom.c_str());
        ASSERT_TRUE(launcher_model_content_ready(model.get()));
        netplay_try_launch(model.get());
        if (c.offered) {
            EXPECT_EQ(clearing::g_content, rom);
        }
        if (!c.status) {
            EXPECT_EQ(model->launcher_action, kActionPlay) << c.offered;
            // The session's first word reaches the settings only on a launch; after a refusal it
            // is still 0, so no half-prepared session is left there.
            EXPECT_EQ(model->settings.netplay_session[0], 7);
        } else {
            EXPECT_STREQ(model->netplay_status, c.status);
            EXPECT_EQ(model->launcher_action, kActionNone);
            EXPECT_EQ(model->settings.netplay_session[0], 0);
        }
    }
}

TEST(LobbyRoom, NoMatchRecordMeansNoLaunch) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    netplay_try_launch(model.get());
    // Having no match is not a refusal: nothing is acknowledged and the status stays empty, unlike
    // the launch without content above.
    EXPECT_FALSE(fake.called("launch_ack"));
    EXPECT_STREQ(model->netplay_status, "");
}

TEST(LobbyRoom, SnapshotPlacesMembersAndCountsWhoIsNotReady) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    fake.room_max_players = 4;
    // None of the three records sets its ready flag, yet only Bo is counted as not ready. The host
    // and the spectator do not hold the match back through that flag.
    NetplayMemberRecord host{}, guest{}, watcher{};
    std::strcpy(host.name, "Ana");
    host.is_host = host.is_self = 1;
    guest.seat = 2;
    std::strcpy(guest.name, "Bo");
    watcher.seat = 10;
    watcher.spectator = 1;
    std::strcpy(watcher.name, "Cy");
    fake.members = {host, guest, watcher};
    RoomSnapshot room;
    netplay_room_snapshot(model.get(), &fake.table, &room);
    EXPECT_EQ(room.seats, 4);
    EXPECT_EQ(model->netplay_pages.room_seats, 4);
    EXPECT_EQ(room.seated, 2);
    EXPECT_EQ(room.not_ready, 1);
    EXPECT_STREQ(room.not_ready_names, "Bo");
    EXPECT_EQ(room.spectator_seats, 0) << "no spectator seats reported";
    // Bo is not ready either, but the viewer's own missing content is reported first.
    EXPECT_STREQ(room_play_blocked_reason(room), "Select your copy of the game first");

    // A spectator base of 0 gives no spectator table, whatever the count says.
    fake.spectator_seats = 3;
    netplay_room_snapshot(model.get(), &fake.table, &room);
    EXPECT_EQ(room.spectator_seats, 0);
    // A spectator's place is the seat minus the base: Cy in seat 10 with base 10 lands at index 0.
    // The same RoomSnapshot is filled again, so each snapshot must replace the earlier values.
    fake.spectator_base = 10;
    netplay_room_snapshot(model.get(), &fake.table, &room);
    EXPECT_EQ(room.spectator_seats, 3);
    EXPECT_TRUE(room.spectator_taken[0]);
    EXPECT_STREQ(room.spectator[0].name, "Cy");
}

TEST(LobbyRoom, HostPlayCommitsTheDelayFromTheWorstOtherLatency) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    NetplayMemberRecord self{}, far{};
    self.is_self = 1;
    // If it counted, the rollback half of this test would get a delay of 10 from 900 ms and not 4.
    self.latency_ms = 900;  // this player's own latency does not count
    far.seat = 1;
    far.latency_ms = 300;
    fake.members = {self, far};
    model->rollback_on = 0;
    netplay_host_play(model.get());
    EXPECT_EQ(model->input_delay, 20);
    EXPECT_TRUE(fake.called("delay:20"));
    EXPECT_FALSE(fake.called("prediction:16")) << "no prediction without rollback";
    EXPECT_TRUE(fake.called("start_match"));
    EXPECT_STREQ(model->netplay_status, "Starting match…");

    fake.calls.clear();
    model->rollback_on = 1;
    // With the other player at 0 ms the delay drops to its minimum of 4, and the prediction
    // follows from it as 4 + 4 = 8.
    fake.members[1].latency_ms = 0;
    netplay_host_play(model.get());
    EXPECT_TRUE(fake.called("delay:4"));
    EXPECT_TRUE(fake.called("prediction:8"));
    model->netplay_pages.manual_delay = 1;
    // A manual delay is kept and the latency is not consulted, but the prediction is still worked
    // out from it: 14 + 4 = 18, cut to 16.
    model->input_delay = 14;
    fake.calls.clear();
    netplay_host_play(model.get());
    EXPECT_FALSE(fake.called("delay:4"));
    EXPECT_TRUE(fake.called("prediction:16"));
}

// Who holds the host's PLAY back: a guest's missing mods count as not ready,
// missing files only as needing files, and without mod information only the
// ready flag counts. The reasons come in the room bar's order.
TEST(LobbyRoom, PlayWaitsForModsBeforeFilesAndNamesTheFirstReason) {
    // A guest lacking both mods and files counts once, as not ready, and not under need_files. A
    // guest who is not ready but has the mods counts in both, and the ready reason is shown. In
    // the last row this machine's own missing files come ahead of the guest's.
    struct Case {
        int mod_info, ready, missing_mods, missing_files, local_missing;
        int not_ready, need_files;
        const char* reason;
    } cases[] = {
        {1, 1, 0, 0, 0, 0, 0, ""},
        {1, 1, 0, 1, 0, 0, 1, "Waiting for every player to select the files this lobby's mods need"},
        {1, 0, 0, 1, 0, 1, 1, "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
        {1, 1, 1, 1, 0, 1, 0, "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
        {0, 1, 1, 1, 0, 0, 0, ""},
        {1, 1, 0, 1, 2, 0, 1, "Select the files this lobby's mods need first"},
    };
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    // The flag and the size text are enough to make the content count as ready without a file.
    // Without them, the reason about the viewer's own copy would hide the others.
    model->has_content = 1;
    std::snprintf(model->content_size_text, sizeof model->content_size_text, "16 MB");
    ASSERT_TRUE(launcher_model_content_ready(model.get()));
    for (const Case& c : cases) {
        NetplayMemberRecord host{}, guest{};
        std::strcpy(host.name, "Ana");
        host.is_host = host.is_self = host.ready = 1;
        guest.seat = 1;
        std::strcpy(guest.name, "Bo");
        guest.mod_info = c.mod_info;
        guest.ready = c.ready;
        guest.missing_mods = c.missing_mods;
        guest.missing_files = c.missing_files;
        fake.members = {host, guest};
        RoomSnapshot room;
        netplay_room_snapshot(model.get(), &fake.table, &room);
        // Set after the snapshot, because taking a snapshot works out this number itself and would
        // overwrite it.
        room.local_missing_files = c.local_missing;
        const int index = int(&c - cases);
        EXPECT_EQ(room.not_ready, c.not_ready) << index;
        EXPECT_EQ(room.need_files, c.need_files) << index;
        EXPECT_STREQ(room_play_blocked_reason(room), c.reason) << index;
    }
}

// Only required files with a label count, each label once; an id without a
// package is skipped and a feature with no such file names itself.
TEST(LobbyRoom, RequiredFilesAreTheLabelsOfTheFeaturesRequiredFiles) {
    // For "voices/speech;tunes/score" the first feature gives "Other game ROM" and its optional
    // "Subtitles" is skipped; the second repeats that label, which is dropped, and adds "Sound
    // BIOS". Without a table no labels can be looked up, so the feature names are listed, again
    // without repeats.
    struct Case {
        const char* list;
        const char* with_table;
        const char* without_table;
    } cases[] = {
        {"voices/speech", "Other game ROM", "speech"},
        {"voices/speech;tunes/score", "Other game ROM, Sound BIOS", "speech, score"},
        {";;voices/speech;;", "Other game ROM", "speech"},
        {"speech;tunes/score", "Other game ROM, Sound BIOS", "score"},
        {"tunes/unnamed", "unnamed", "unnamed"},
        {"tunes/gone", "gone", "gone"},
        {"voices/speech;voices/speech", "Other game ROM", "speech"},
        {"", "", ""},
    };
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    const ModServiceTable files = FeatureFiles::table();
    for (const Case& c : cases) {
        model->mod_table = &files;
        EXPECT_EQ(describe_required_files(model.get(), c.list), c.with_table) << c.list;
        // A model without a mod service must still give a usable text, so the same list is
        // described a second time with the table gone.
        model->mod_table = nullptr;
        EXPECT_EQ(describe_required_files(model.get(), c.list), c.without_table) << c.list;
    }
}

// The snapshot says who holds the match back for files and which, and which
// of the lobby's mods miss a file on this machine.
TEST(LobbyRoom, SnapshotNamesWhoNeedsWhichFilesAndWhichModsMissFilesHere) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    const ModServiceTable files = FeatureFiles::table();
    model->mod_table = &files;
    fake.room_max_players = 4;
    NetplayMemberRecord waiting = needs_files(3, "Di", "tunes/score");
    // Di lacks files and is also not ready, so the name has to show up in both lists; Bo and Cy
    // only need files.
    waiting.ready = 0;
    fake.members = {launcher_test::member(0, "Ana", 1, 1), needs_files(1, "Bo", "voices/speech;tunes/score"),
                    needs_files(2, "Cy", "tunes/gone"), waiting};
    // "tunes/done" has its file already, so "Score" is listed because of "score" and its "Sound
    // BIOS". "Score again" belongs to package "tunes2", for which FeatureFiles knows no files, so
    // it is not named although its feature is also called "score".
    g_lobby_mods = {lobby_mod("voices", "Voice pack", "speech"), lobby_mod("tunes", "Score", "done,score"),
                    lobby_mod("tunes2", "Score again", "score")};
    offer_lobby_mods(fake.table);
    RoomSnapshot room;
    netplay_room_snapshot(model.get(), &fake.table, &room);
    EXPECT_EQ(room.need_files, 3);
    EXPECT_STREQ(room.need_files_text, "Bo (Other game ROM, Sound BIOS), Cy (gone), Di (Other game ROM, Sound BIOS)");
    EXPECT_EQ(room.not_ready, 1);
    EXPECT_STREQ(room.not_ready_names, "Di");
    // "Other game ROM" is listed once, under the first mod that needs it.
    EXPECT_EQ(room.local_missing_files, 2);
    EXPECT_STREQ(room.local_missing_names, "Voice pack, Score");
    EXPECT_TRUE(room.local_content_not_ready);
    EXPECT_STREQ(room_play_blocked_reason(room), "Select your copy of the game first");

    model->has_content = 1;
    std::snprintf(model->content_size_text, sizeof model->content_size_text, "16 MB");
    // With the list empty the next snapshot has to bring the local count and names back to
    // nothing. Bo, Cy and Di still need files, but Di's missing ready flag decides the reason
    // shown.
    g_lobby_mods.clear();
    netplay_room_snapshot(model.get(), &fake.table, &room);
    EXPECT_FALSE(room.local_content_not_ready);
    EXPECT_EQ(room.local_missing_files, 0);
    EXPECT_STREQ(room.local_missing_names, "");
    EXPECT_STREQ(room_play_blocked_reason(room),
                 "Waiting for every player to be ready (their copy of the game, or this lobby's mods)");
}

// Two linked consoles need four seats and a lobby of the link type; a table
// that does not name the type decides by whether it runs link play at all.
TEST(LobbyRoom, LinkLayoutNeedsFourSeatsAndALinkLobby) {
    // A named lobby type settles the question: type 0 gives no link layout even where link play is
    // available, and type 2 gives none either. Only when the type is missing does link_available
    // decide, and with both missing the answer is no. Four seats are a minimum, as the row with 8
    // shows.
    struct Case {
        int seats;
        int lobby_type;      // -1: the table lacks the word
        int link_available;  // -1: the table lacks the word
        bool link;
    } cases[] = {
        {4, 1, -1, true},  {4, 0, 1, false}, {4, -1, 1, true},  {4, -1, 0, false}, {4, -1, -1, false},
        {3, 1, 1, false},  {2, 1, 1, false}, {8, 1, -1, true},  {4, 2, -1, false},
    };
    // Static, so the captureless lambdas below can read the values of the current case through the
    // table's function pointers.
    static int lobby_type = 0, link_available = 0;
    for (const Case& c : cases) {
        FakeNetplay fake;
        auto model = launcher_test::hosted_model(&fake.table);
        fake.room_max_players = c.seats;
        lobby_type = c.lobby_type;
        link_available = c.link_available;
        // Both words are cleared first, whatever the fake offers by default, so that -1 really
        // means the table lacks the word.
        fake.table.lobby_type = nullptr;
        fake.table.link_mode_available = nullptr;
        if (c.lobby_type >= 0) fake.table.lobby_type = [](void*) { return int32_t(lobby_type); };
        if (c.link_available >= 0) fake.table.link_mode_available = [](void*) { return int32_t(link_available); };
        RoomSnapshot room;
        netplay_room_snapshot(model.get(), &fake.table, &room);
        EXPECT_EQ(room.link_layout, c.link) << c.seats << " seats, type " << c.lobby_type << ", link " << c.link_available;
    }
}

// Console B counts as empty with fewer than three seats, or when seat 2 and,
// where the room has it, seat 3 are free.
TEST(LobbyRoom, ConsoleBIsEmptyOnlyWhenItsSeatsAreFree) {
    // Seats count from 0, so console B holds seats 2 and 3. In the {3, false, true, true} row seat
    // 3 is marked taken, but a room of three has no such seat and the mark is ignored.
    struct Case {
        int seats;
        bool seat2, seat3;
        bool empty;
    } cases[] = {
        {2, true, true, true},   {3, false, true, true},  {3, true, false, false}, {4, false, false, true},
        {4, true, false, false}, {4, false, true, false}, {4, true, true, false},
    };
    for (const Case& c : cases) {
        RoomSnapshot room;
        room.seats = c.seats;
        room.seat_taken[2] = c.seat2;
        room.seat_taken[3] = c.seat3;
        EXPECT_EQ(room_console_b_empty(room), c.empty) << c.seats << " " << c.seat2 << c.seat3;
    }
}

TEST(LobbyRoom, AHostInTheSpectatorTableIsNamed) {
    RoomSnapshot room;
    room.spectator_seats = 2;
    room.spectator_base = 10;
    EXPECT_EQ(room_spectating_host_line(room), nullptr);
    // Index 1 matches seat 11 with base 10. The record alone is not enough: spectator_taken
    // decides whether the place is occupied.
    room.spectator[1] = launcher_test::member(11, "Ana", 1, 1, 1, -1, 1);
    room.spectator_taken[1] = false;
    EXPECT_EQ(room_spectating_host_line(room), nullptr) << "an empty seat holds nobody";
    room.spectator_taken[1] = true;
    // The host flag of the room, not of the member, picks the wording: it tells whether the viewer
    // is the host who sits in the spectator table.
    room.is_host = true;
    EXPECT_STREQ(room_spectating_host_line(room), "You are hosting from the spectator table: you keep save states and "
                                                  "the host controls; your controller is not in the game.");
    room.is_host = false;
    EXPECT_STREQ(room_spectating_host_line(room), "The host is spectating and still runs the match.");
    room.spectator[1].is_host = 0;
    EXPECT_EQ(room_spectating_host_line(room), nullptr);
}

TEST(MemberRow, StatusTooltipSaysWhatTheMemberLacks) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    const ModServiceTable files = FeatureFiles::table();
    model->mod_table = &files;
    NetplayMemberRecord unready = launcher_test::member(1, "Bo", 0, 0, 0);
    NetplayMemberRecord files_only = needs_files(1, "Bo", "voices/speech");
    NetplayMemberRecord mods_too = files_only;
    // With mods missing as well, the tooltip no longer lists the files, just as the PLAY count
    // then treats the member as not ready and not as needing files.
    mods_too.missing_mods = 1;
    NetplayMemberRecord openbios = launcher_test::member(1, "Bo", 0, 0, 1);
    // The next two records are copies of this one, so bios_reported stays set in them; they differ
    // in the BIOS choice and in whether the dump is there.
    openbios.bios_reported = openbios.uses_openbios = 1;
    NetplayMemberRecord scph = openbios;
    scph.uses_openbios = 0;
    scph.has_scph1001 = 1;
    NetplayMemberRecord no_dump = scph;
    no_dump.has_scph1001 = 0;
    NetplayMemberRecord host_unready = launcher_test::member(0, "Ana", 1, 1, 0);
    struct Case {
        NetplayMemberRecord member;
        bool spectator;
        const char* tip;
    } cases[] = {
        {unready, false, "Has not selected their copy of the game yet."},
        {files_only, false, "Has to select: Other game ROM"},
        {mods_too, false, ""},
        {launcher_test::member(11, "Cy", 0, 0, 1, 40, 1), true,
         "Runs the match in sync. Its controllers do not reach the game."},
        {openbios, false, "BIOS: OpenBIOS (no SCPH dump)"},
        {scph, false, "BIOS: SCPH-1001"},
        {no_dump, false, "BIOS: SCPH-1001 (no SCPH dump)"},
        {host_unready, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(member_status_tooltip(model.get(), c.member, c.spectator), c.tip) << int(&c - cases);
}

namespace psx_room {

std::unique_ptr<LauncherModel> model(FakeNetplay& fake, bool psx) {
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(&fake.table);
    if (psx) {
        d.platform_name = "PLAYSTATION";
        d.platform_short_id = "psx";
    }
    auto m = launcher_test::hosted_model(&fake.table, &d);
    // The state number 1 returns in the button test as the first value of "offer:1,0".
    m->settings.memcard_enabled[0] = 1;  // slot 1 on, no image yet: state 1
    return m;
}

// The host gets seat 0 and anyone else seat 1, which players see as P2. The three card flags are
// separate steps: can the launcher bring a card, is one there, and is it offered.
NetplayMemberRecord card(const char* name, int host, int self, int can, int has, int brings) {
    NetplayMemberRecord r = launcher_test::member(host ? 0 : 1, name, host, self);
    r.can_bring_memcard = can;
    r.has_memcard = has;
    r.brings_memcard = brings;
    return r;
}

int g_allowed = 1;
std::vector<std::string> g_calls;

// Both words record their arguments as text, so a test can compare a click with "offer:1,0" or
// "allow:0". Without guest_word the query for the host's switch stays null.
void offer_words(LauncherNetplayTable& t, bool guest_word) {
    t.offer_memcard = [](void*, int32_t state, int32_t bring) {
        g_calls.push_back("offer:" + std::to_string(state) + "," + std::to_string(bring));
    };
    t.guest_memcards_allowed = nullptr;
    if (guest_word) t.guest_memcards_allowed = [](void*) { return int32_t(g_allowed); };
    t.set_guest_memcards_allowed = [](void*, int32_t on) { g_calls.push_back("allow:" + std::to_string(on)); };
}

} // namespace psx_room

// Seat 2's memory-card button: lit, clickable and its tooltip by who looks,
// what the member can bring and whether the host allows guest cards; a
// click goes to the member's own offer or to the host's switch.
TEST(MemberRow, TheSeatTwoMemoryCardButtonByViewerCardAndHostSwitch) {
    FakeNetplay fake;
    psx_room::offer_words(fake.table, true);
    auto model = psx_room::model(fake, true);
    // The button is lit when the card is offered and the host allows guest cards. A click asks for
    // the opposite of the present state: the owner of an offered card sends bring 0, and the host
    // sends allow 0 or 1. The host cannot offer a card for Bo, so "host, not offered" is not
    // clickable.
    struct Case {
        const char* name;
        NetplayMemberRecord member;
        bool viewer_hosts;
        int allowed;
        bool lit, clickable;
        const char* tooltip_start;
        const char* click;  // the word the click calls; null: none
    } cases[] = {
        {"own card in", psx_room::card("Bo", 0, 1, 1, 1, 1), false, 1, true, true, "P2's memory card is in: Bo brings",
         "offer:1,0"},
        {"own card offered", psx_room::card("Bo", 0, 1, 1, 1, 0), false, 1, false, true, "Bring your slot-1 memory card",
         "offer:1,1"},
        {"own, no card", psx_room::card("Bo", 0, 1, 1, 0, 0), false, 1, false, false,
         "No memory card enabled in your slot 1.", nullptr},
        {"host sees it in", psx_room::card("Bo", 0, 0, 1, 1, 1), true, 1, true, true, "P2's memory card is in", "allow:0"},
        {"host, not offered", psx_room::card("Bo", 0, 0, 1, 1, 0), true, 1, false, false,
         "Bo has a memory card but has not offered it. Only Bo can turn", nullptr},
        {"guest, none", psx_room::card("Bo", 0, 0, 1, 0, 0), false, 1, false, false,
         "Bo has no slot-1 memory card to bring.", nullptr},
        {"older build", psx_room::card("Bo", 0, 0, 0, 0, 0), false, 1, false, false,
         "Bo's launcher cannot bring a memory card (older build).", nullptr},
        {"host refused", psx_room::card("Bo", 0, 0, 1, 1, 1), true, 0, false, true,
         "Guest memory cards are turned off by the host", "allow:1"},
        {"guest sees refusal", psx_room::card("Bo", 0, 0, 1, 1, 1), false, 0, false, false,
         "Guest memory cards are turned off by the host", nullptr},
    };
    for (const Case& c : cases) {
        psx_room::g_allowed = c.allowed;
        psx_room::g_calls.clear();
        RoomSnapshot room;
        room.is_host = c.viewer_hosts;
        const MemcardButton b = member_memcard_button(&fake.table, room, c.member);
        EXPECT_EQ(b.lit, c.lit) << c.name;
        EXPECT_EQ(b.clickable, c.clickable) << c.name;
        // rfind with position 0 can match only at the start, so this is a prefix test; the tooltip
        // may go on after the given text.
        EXPECT_EQ(b.tooltip.rfind(c.tooltip_start, 0), 0u) << c.name << ": " << b.tooltip;
        // The hint to turn the card off needs both flags. An own card not yet offered is clickable
        // but unlit, so it must not carry that hint.
        EXPECT_EQ(b.tooltip.ends_with("\nClick to turn it off."), c.lit && c.clickable) << c.name;
        EXPECT_EQ(b.tooltip.ends_with("\nClick to allow P2's card."), !c.allowed && c.viewer_hosts) << c.name;
        // The click is sent even for buttons that are not clickable, so the handler has to refuse
        // by itself and call neither word.
        member_memcard_click(model.get(), &fake.table, room, c.member);
        EXPECT_EQ(psx_room::g_calls.empty() ? "" : psx_room::g_calls[0], c.click ? c.click : "") << c.name;
    }
}

// The room's PlayStation lines: seat 2's card and the BIOS the session
// agrees on; another console's room shows neither.
TEST(LobbyRoom, PlayStationRoomsSayWhoseCardAndWhichBiosTheMatchUses) {
    FakeNetplay fake;
    psx_room::offer_words(fake.table, true);
    psx_room::g_allowed = 1;
    auto psx = psx_room::model(fake, true);
    // Both models share one fake session and differ in the platform, so an empty line for this one
    // comes from the console alone.
    auto gba = psx_room::model(fake, false);
    RoomSnapshot room;
    room.seats = 2;
    room.seat[0] = psx_room::card("Ana", 1, 1, 1, 1, 0);
    room.seat[1] = psx_room::card("Bo", 0, 0, 1, 1, 1);
    room.seat_taken[0] = room.seat_taken[1] = true;
    EXPECT_EQ(room_guest_card_line(psx.get(), &fake.table, room),
              "P2 (Bo) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.");
    EXPECT_EQ(room_guest_card_line(gba.get(), &fake.table, room), "");
    psx_room::g_allowed = 0;
    EXPECT_EQ(room_guest_card_line(psx.get(), &fake.table, room), "") << "the host turned guest cards off";

    // A host that reports nothing is treated as using OpenBIOS, while a guest that reports nothing
    // counts as lacking the dump. The guest's dump matters only when the host uses the proprietary
    // BIOS, and only that shortage is a warning.
    struct Case {
        const char* name;
        int host_reported, host_openbios, host_dump, guest_reported, guest_dump;
        bool host_seated;
        const char* start;  // null: no line
        bool warning;
    } cases[] = {
        {"host on OpenBIOS", 1, 1, 1, 1, 1, true, "Host has selected OpenBIOS for this session.", false},
        {"host reports nothing", 0, 0, 0, 1, 1, true, "Host has selected OpenBIOS", false},
        {"everyone has the dump", 1, 0, 1, 1, 1, true, "All users agree on proprietary BIOS SCPH1001.bin", false},
        {"guest lacks it", 1, 0, 1, 1, 0, true, "1 or more users lacks proprietary BIOS", true},
        {"guest reports nothing", 1, 0, 1, 0, 0, true, "1 or more users lacks proprietary BIOS", true},
        {"host not in a player seat", 1, 0, 1, 1, 1, false, nullptr, false},
    };
    for (const Case& c : cases) {
        room.seat[0].bios_reported = c.host_reported;
        room.seat[0].uses_openbios = c.host_openbios;
        room.seat[0].has_scph1001 = c.host_dump;
        // Clearing the host mark leaves no host among the player seats, so there is no BIOS choice
        // to report and the line's text is null.
        room.seat[0].is_host = c.host_seated;
        room.seat[1].bios_reported = c.guest_reported;
        room.seat[1].has_scph1001 = c.guest_dump;
        const RoomBiosLine line = room_bios_line(psx.get(), room);
        if (!c.start) {
            EXPECT_EQ(line.text, nullptr) << c.name;
            // The checks below build a std::string from the text, which must not be null, so a
            // case without a line ends here.
            continue;
        }
        ASSERT_NE(line.text, nullptr) << c.name;
        EXPECT_EQ(std::string(line.text).rfind(c.start, 0), 0u) << c.name << ": " << line.text;
        EXPECT_NE(std::string(line.text).find("\nNote: Save states are not cross compatible"), std::string::npos);
        EXPECT_EQ(line.warning, c.warning) << c.name;
        // The same room seen from the other console's model gives no line, so the platform is
        // tested apart from the BIOS flags.
        EXPECT_EQ(room_bios_line(gba.get(), room).text, nullptr) << c.name;
    }
}
