// Lobby error keys from the host table, turned into page texts.
#include <gtest/gtest.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/lobby_errors.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

// A known key has a fixed sentence, while an unknown one is shown as it stands after "Lobby error:
// ", so a key the launcher has no text for still reaches the player.
TEST(LobbyErrors, KeysBecomeStatusTextsAndAreCleared) {
    struct Case {
        const char* key;
        const char* status;
    } cases[] = {
        {"need_players", "Need two players before starting."},
        {"not_host", "Only the host can start the match."},
        {"game_mismatch", "This lobby is for a different game."},
        {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
        {"something_new", "Lobby error: something_new"},
    };
    for (const Case& c : cases) {
        // A new fake and model for each case keep a status or a recorded call of one key from
        // satisfying the checks of the next. The fake is declared first because the model is given
        // a pointer to its table, and locals are destroyed in reverse order.
        FakeNetplay fake;
        auto model = launcher_test::hosted_model(&fake.table);
        fake.last_error = c.key;
        netplay_handle_lobby_error(model.get(), &fake.table);
        EXPECT_STREQ(model->netplay_status, c.status) << c.key;
        EXPECT_TRUE(fake.called("clear_error")) << c.key;
    }
}

TEST(LobbyErrors, NoKeyChangesNothingAndClearsNothing) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    // The marker text shows that the handler leaves the status alone, which an empty status could
    // not tell apart from one that was wiped.
    std::strcpy(model->netplay_status, "kept");
    netplay_handle_lobby_error(model.get(), &fake.table);
    EXPECT_STREQ(model->netplay_status, "kept");
    EXPECT_FALSE(fake.called("clear_error"));
}

TEST(LobbyErrors, RejectedNamesReopenTheirDialogs) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    std::strcpy(model->settings.player_name, "Rude");
    fake.last_error = "name_rejected";
    netplay_handle_lobby_error(model.get(), &fake.table);
    EXPECT_STREQ(model->netplay_pages.player_name_error, "That name can't be used. Please pick another one.");
    // The refused name is emptied as well as reported, so it is not kept in the settings while the
    // dialog is open again.
    EXPECT_STREQ(model->settings.player_name, "");
    EXPECT_TRUE(model->netplay_pages.player_name_open);
    EXPECT_TRUE(model->netplay_pages.player_name_prompted);

    // The same model goes on to the second key, whose message has its own field and whose dialog
    // is the host dialog, not the player name one.
    fake.last_error = "lobby_name_rejected";
    netplay_handle_lobby_error(model.get(), &fake.table);
    EXPECT_STREQ(model->netplay_pages.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(model->netplay_pages.host_dialog_open);
}

TEST(LobbyErrors, CooldownNamesTheMatchmakersReason) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    fake.last_error = "cooldown";
    netplay_handle_lobby_error(model.get(), &fake.table);
    EXPECT_STREQ(model->netplay_status, "Matchmaking: Cooldown For Declining");
    // The key is set again so that the second call has one to handle, whatever the first did with
    // it. With a reason from the matchmaker, that text replaces the stock cooldown words after
    // "Matchmaking: ".
    fake.last_error = "cooldown";
    fake.automatch_error = "wait 30 s";
    netplay_handle_lobby_error(model.get(), &fake.table);
    EXPECT_STREQ(model->netplay_status, "Matchmaking: wait 30 s");
}

TEST(LobbyErrors, StartErrorsAskWhetherTheGuestConnected) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    fake.last_error = "relay_unavailable";
    netplay_handle_lobby_error(model.get(), &fake.table);
    // This has to be a copy, because the next call writes its text into the same status buffer.
    std::string guest_off = model->netplay_status;
    fake.last_error = "relay_unavailable";
    fake.guest_not_connected = 1;
    netplay_handle_lobby_error(model.get(), &fake.table);
    EXPECT_FALSE(guest_off.empty());
    EXPECT_NE(guest_off, model->netplay_status);
    // The expected words come from the shared text function with the guest flag at 1, so rewording
    // the message needs no change here, but passing the wrong flag fails.
    EXPECT_EQ(std::string(model->netplay_status), launcher_netplay_start_error_text("relay_unavailable", 1));
}
