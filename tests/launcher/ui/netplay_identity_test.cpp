// The player's name in netplay: the "Player Name" dialog's Save and Cancel.
#include <gtest/gtest.h>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "launcher/ui/netplay_identity.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

// Runs player_name_save and player_name_cancel on a hosted model whose netplay calls land in a
// FakeNetplay table. The tests fill the model's text buffers directly, call one of the two, then
// read the model and the calls the fake recorded. The fake is declared before the model so that it
// outlives the model holding a pointer to its table.
TEST(NetplayIdentity, RenamingKeepsACustomLobbyNameAndFollowsTheDefaultOne) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    std::strcpy(model->settings.player_name, "Ana");
    std::strcpy(model->lobby_name, "Ana's Lobby");
    ASSERT_TRUE(player_name_save(model.get(), "Bo"));
    EXPECT_STREQ(model->settings.player_name, "Bo");
    EXPECT_STREQ(model->lobby_name, "Bo's Lobby");
    EXPECT_TRUE(fake.called("name:Bo"));
    // This no longer matches "Bo's Lobby", the default for the current name, so the next rename
    // must leave it alone.
    std::strcpy(model->lobby_name, "Friday race");
    ASSERT_TRUE(player_name_save(model.get(), "Cy"));
    EXPECT_STREQ(model->lobby_name, "Friday race");
}

TEST(NetplayIdentity, ARejectedNameKeepsTheDialogOpen) {
    FakeNetplay fake;
    fake.rejected_name = "Rude";
    auto model = launcher_test::hosted_model(&fake.table);
    model->netplay_pages.player_name_open = 1;
    EXPECT_FALSE(player_name_save(model.get(), "Rude"));
    EXPECT_STREQ(model->netplay_pages.player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_TRUE(model->netplay_pages.player_name_open);
    // A refused name must not reach the stored settings, even though the dialog keeps its error.
    EXPECT_STREQ(model->settings.player_name, "");
}

TEST(NetplayIdentity, SignedInRenameGoesToTheAccount) {
    FakeNetplay fake;
    fake.sign_in_offered = 1;
    // With sign-in offered and this state, the display name comes from the account and the stored
    // "Local" is passed over.
    fake.sign_in_state = 2;
    fake.account_name = "ana#1";
    auto model = launcher_test::hosted_model(&fake.table);
    std::strcpy(model->settings.player_name, "Local");
    EXPECT_EQ(netplay_display_name(model.get()), "ana#1");
    ASSERT_TRUE(player_name_save(model.get(), "Ana"));
    EXPECT_TRUE(fake.called("account:Ana"));
    EXPECT_TRUE(fake.called("name:Ana"));
    EXPECT_STREQ(model->settings.player_name, "Local");
    // A nonzero result from the account call counts as a refusal and gives the same message as a
    // rejected local name.
    fake.account_name_result = 1;
    EXPECT_FALSE(player_name_save(model.get(), "Taken"));
    EXPECT_STREQ(model->netplay_pages.player_name_error, "That name can't be used. Please pick another one.");
}

TEST(NetplayIdentity, CancelWithNoNameAnywhereReturnsToTheDashboard) {
    FakeNetplay fake;
    auto model = launcher_test::hosted_model(&fake.table);
    launcher_model_set_view(model.get(), kViewNetplay);
    model->netplay_pages.player_name_open = model->netplay_pages.player_name_prompted = 1;
    player_name_cancel(model.get());
    EXPECT_EQ(model->view, kViewDashboard);
    EXPECT_FALSE(model->netplay_pages.player_name_open);
    EXPECT_FALSE(model->netplay_pages.player_name_prompted);

    // With a stored name, Cancel has something to fall back on: the view stays and the edit buffer
    // is filled from the settings.
    std::strcpy(model->settings.player_name, "Ana");
    launcher_model_set_view(model.get(), kViewNetplay);
    model->netplay_pages.player_name_open = 1;
    player_name_cancel(model.get());
    EXPECT_EQ(model->view, kViewNetplay);
    EXPECT_STREQ(model->player_name_edit, "Ana");
}
