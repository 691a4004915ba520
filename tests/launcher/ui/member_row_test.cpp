// Seat moves, swaps, seat requests and kicks in the lobby room, over a fake
// host table.
#include "launcher/ui/member_row.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

namespace {

// Fixes the two arguments that these tests do not vary at 1 and -1.
NetplayMemberRecord member(int seat, const char* name, int host, int self, int spectator = 0) {
    return launcher_test::member(seat, name, host, self, 1, -1, spectator);
}

// The fake is declared before the model because members are built in that order and the model is
// given the address of the fake's table. Drops and kicks work on the room snapshot, so a test that
// changes the member list has to call refresh() before it acts.
struct Room : ::testing::Test {
    FakeNetplay fake;
    std::unique_ptr<LauncherModel> model = launcher_test::hosted_model(&fake.table);
    RoomSnapshot room;
    void SetUp() override {
        fake.in_room = 1;
        fake.room_max_players = 4;
        fake.spectator_seats = 2;
        fake.spectator_base = 10;
    }
    // Seats: Ana (host) in P1, Bo in P2, Cy watching in S1; P3, P4 and S2 open.
    void seat(bool self_is_host) {
        // The host flag and the self marks of the members change together, so the snapshot has
        // exactly one self: Ana when true, Bo when false.
        fake.is_host = self_is_host;
        fake.members = {member(0, "Ana", 1, self_is_host), member(1, "Bo", 0, !self_is_host),
                        member(10, "Cy", 0, 0, 1)};
        refresh();
    }
    void refresh() { netplay_room_snapshot(model.get(), &fake.table, &room); }
    // Returns the calls made and the status text as one string, such as "move:10>3 | Could not
    // move Cy to P4.". Both are cleared first so that nothing from an earlier drop shows, and
    // "tick" calls are left out of the result.
    std::string drop(int from, int to) {
        fake.calls.clear();
        model->netplay_status[0] = 0;
        netplay_drop_member(model.get(), &fake.table, room, from, to);
        std::string out;
        for (const std::string& c : fake.calls)
            if (c != "tick") out += c + " ";
        return out + "| " + model->netplay_status;
    }
};

} // namespace

TEST_F(Room, SeatNumbersNameAPlayerOrASpectatorRow) {
    seat(true);
    SeatRef s = room_seat(room, 10);
    ASSERT_NE(s.member, nullptr);
    EXPECT_TRUE(s.spectator);
    EXPECT_TRUE(s.occupied);
    // The row counts within its own table: seat 10 less the spectator base of 10 is row 0.
    EXPECT_EQ(s.row, 0);
    EXPECT_FALSE(room_seat(room, 11).occupied);
    // Four player seats are numbered 0 to 3, and two spectator seats from base 10 are 10 and 11,
    // so 4 and 12 are the first numbers past each table.
    EXPECT_EQ(room_seat(room, 4).member, nullptr) << "beyond the player seats";
    EXPECT_EQ(room_seat(room, 12).member, nullptr) << "beyond the spectator seats";
}

TEST_F(Room, TheHostMovesOthersAndASeatedGuestAsksForSeats) {
    seat(true);
    EXPECT_EQ(drop(1, 2), "move:1>2 | ");
    EXPECT_EQ(drop(1, 1), "| ") << "a drop on its own seat does nothing";
    // The fake still records a refused call, so the result shows both the attempt and the message.
    fake.move_result = 0;
    EXPECT_EQ(drop(10, 3), "move:10>3 | Could not move Cy to P4.");
    fake.move_result = 1;
    // The host moving himself asks like any player.
    EXPECT_EQ(drop(0, 2), "seat:2 | ");
    // Seat 1 is Bo's, so the request becomes a swap; the open seat 2 above is asked for directly.
    EXPECT_EQ(drop(0, 1), "swap:1 | ");

    seat(false);  // Bo is this player now
    EXPECT_EQ(drop(10, 2), "| ") << "a guest cannot move somebody else";
    EXPECT_EQ(drop(1, 3), "seat:3 | ");
    fake.seat_result = 0;
    EXPECT_EQ(drop(1, 3), "seat:3 | Could not move to P4 (seat refused by the host).");
    fake.swap_result = 0;
    EXPECT_EQ(drop(1, 10), "swap:10 | Could not ask Cy to swap seats.");
    // Without the swap operation an occupied seat can only be reported as taken, and no call is
    // made.
    fake.table.request_swap = nullptr;
    EXPECT_EQ(drop(1, 10), "| S1 is taken.");
    // A missing seat operation gives the same text as a refusal by the host, but with no call
    // before the bar.
    fake.table.request_seat = nullptr;
    EXPECT_EQ(drop(1, 11), "| Could not move to S2 (seat refused by the host).");
}

TEST_F(Room, TheHostGoesIntoTheSpectatorTableOnlyWhereTheRoomRunsThatWay) {
    seat(true);
    EXPECT_EQ(drop(0, 11), "| This room cannot run the match with the host in the spectator table.");
    // No refresh follows, so the drop has to learn the new answer from the table and not from the
    // snapshot.
    fake.host_spectating = 1;
    EXPECT_EQ(drop(0, 11), "move:0>11 | ");
    // A spectator asking for the host's seat would put the host among the spectators.
    fake.host_spectating = 0;
    // Cy is now this player, watching in S1, and Bo is gone. Seat 0 would therefore need a swap
    // with the host, while seat 1 is open and needs only a seat request.
    fake.members = {member(0, "Ana", 1, 0), member(10, "Cy", 0, 1, 1)};
    fake.is_host = 0;
    refresh();
    EXPECT_EQ(drop(10, 0), "| This room cannot run the match with the host in the spectator table.");
    EXPECT_EQ(drop(10, 1), "seat:1 | ");
}

TEST_F(Room, WhoMayDragARow) {
    seat(true);
    EXPECT_TRUE(member_row_draggable(room, room_seat(room, 1), &fake.table));
    EXPECT_FALSE(member_row_draggable(room, room_seat(room, 2), &fake.table)) << "an open seat";
    seat(false);
    EXPECT_FALSE(member_row_draggable(room, room_seat(room, 0), &fake.table)) << "the host's row, for a guest";
    EXPECT_TRUE(member_row_draggable(room, room_seat(room, 1), &fake.table)) << "the guest's own row";
    // A guest moves by asking for a seat or for a swap; with neither operation even his own row
    // cannot be dragged.
    fake.table.request_seat = nullptr;
    fake.table.request_swap = nullptr;
    EXPECT_FALSE(member_row_draggable(room, room_seat(room, 1), &fake.table));
}

TEST_F(Room, KickIsTheHostsForOccupiedRowsOtherThanHisOwn) {
    seat(true);
    struct Case {
        int seat;
        // Null means that the kick is allowed; the comparison below spells it "(kick)" on both
        // sides.
        const char* refusal;
    } host_view[] = {{0, "Cannot kick the host"}, {1, nullptr}, {10, nullptr}, {2, "Open slot"}, {11, "Open seat"}};
    for (const Case& c : host_view) {
        const char* got = kick_refusal(room, room_seat(room, c.seat), &fake.table);
        EXPECT_STREQ(got ? got : "(kick)", c.refusal ? c.refusal : "(kick)") << c.seat;
    }
    fake.calls.clear();
    netplay_kick_member(model.get(), &fake.table, room, 1);
    EXPECT_TRUE(fake.called("kick:1"));
    fake.kick_result = 0;
    netplay_kick_member(model.get(), &fake.table, room, 10);
    EXPECT_STREQ(model->netplay_status, "Could not kick Cy.");
    // The log is emptied so that the check below sees only whether the host's own row reached the
    // table.
    fake.calls.clear();
    netplay_kick_member(model.get(), &fake.table, room, 0);
    EXPECT_FALSE(fake.called("kick:0")) << "the host's own row";
    fake.table.kick = nullptr;
    EXPECT_STREQ(kick_refusal(room, room_seat(room, 1), &fake.table), "Kick unavailable");
    // The kick operation is still null here, yet the answer is about the host, so that check comes
    // before the one for a missing operation.
    seat(false);
    EXPECT_STREQ(kick_refusal(room, room_seat(room, 10), &fake.table), "Only the host can kick");
}
