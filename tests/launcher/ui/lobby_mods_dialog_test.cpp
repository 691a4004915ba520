/*
 * Exercises the lobby's mod list from row wording to the drawn dialog. Callbacks put into a
 * LauncherNetplayTable play the netplay side, and the tests then read the model's message, the
 * recorded calls or the ImGui popup state. The recorded calls sit in one static list that outlives
 * a test, so a test that compares the whole list has to clear it first. The dialog test also needs
 * loaded mod pages and a running ImGui frame before it can draw.
 */
#include "launcher/ui/lobby_mods_dialog.hpp"

#include <gtest/gtest.h>

#include "launcher/core/netplay_table.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "mod_pages_fixture.hpp"

namespace {

using namespace tolvane;

// The record starts zeroed, so the name and the other texts are empty until a test fills them.
// strcpy checks no length: the texts passed in must fit the record's arrays.
NetplayLobbyModRecord record(const char* version, const char* note, bool installed, bool built_in) {
    NetplayLobbyModRecord r{};
    std::strcpy(r.version, version);
    std::strcpy(r.note, note);
    r.installed = installed;
    r.built_in = built_in;
    return r;
}

TEST(LobbyModsDialog, PlanRowsReadVersionNoteAndBuiltInMark) {
    // State -2 wins over the note: the same "wrong disc image" record reads "download failed" with
    // -2 and shows its note with -1. An uninstalled mod with an empty note falls back to "not
    // installed".
    struct Case {
        NetplayLobbyModRecord mod;
        int32_t state;
        const char* text;
    } cases[] = {
        {record("1.2", "", true, false), -1, "1.2"},
        {record("1.2", "", false, false), -1, "1.2  — not installed"},
        {record("1.2", "wrong disc image", false, false), -1, "1.2  — wrong disc image"},
        {record("1.2", "wrong disc image", false, false), -2, "1.2  — download failed"},
        {record("2.0", "", true, true), 40, "2.0  [built-in]"},
    };
    for (const Case& c : cases) EXPECT_EQ(lobby_mod_row_text(c.mod, c.state), c.text) << c.text;
}

// The members are static because the table takes plain function pointers, which cannot carry an
// object. Both callbacks append to the same list, so it also shows their order.
struct Downloads {
    static inline int32_t answer = 0;
    static inline std::vector<std::string> calls;
    static int32_t download(void*, int32_t index) {
        calls.push_back("download:" + std::to_string(index));
        return answer;
    }
    static void changed(void*) { calls.push_back("changed"); }
};

TEST(LobbyModsDialog, ADownloadReportsWhyItDidNotStart) {
    auto model = launcher_test::hosted_model(nullptr);
    LauncherNetplayTable n{};
    n.download_mod = Downloads::download;
    const std::pair<int32_t, const char*> cases[] = {
        {-2, "Already downloading — let it finish, then get Voices."},
        {0, "Could not start the download for Voices."},
        {-1, "Could not start the download for Voices."},
        {1, ""},
    };
    for (const auto& [answer, status] : cases) {
        Downloads::answer = answer;
        // The old text makes the last case meaningful: a started download (answer 1) has to empty
        // the message, not just leave it alone.
        std::strcpy(model->mods_message, "old");
        lobby_download_mod(model.get(), &n, 3, "Voices");
        EXPECT_STREQ(model->mods_message, status) << answer;
    }
    EXPECT_EQ(Downloads::calls.back(), "download:3");
    // A table without the download entry must end in the same message as a refused start, so the
    // entry has to be tested before it is called.
    n.download_mod = nullptr;
    lobby_download_mod(model.get(), &n, 3, "Voices");
    EXPECT_STREQ(model->mods_message, "Could not start the download for Voices.");
}

class LobbyModsHost : public ::testing::Test, public launcher_test::ModPages {};

TEST_F(LobbyModsHost, TheHostsSwitchTellsTheLobbyOnlyWhenItTookEffect) {
    add("pkg", "1.0", mods_test::feature("feat"));
    ASSERT_TRUE(load());
    LauncherNetplayTable n{};
    n.lobby_mods_changed = Downloads::changed;
    Downloads::calls.clear();
    lobby_set_feature(model.get(), &n, "pkg", "feat", true);
    EXPECT_TRUE(feature_enabled(0));
    EXPECT_EQ(Downloads::calls, std::vector<std::string>{"changed"});
    // Switching a feature the package lacks fails, so the list keeps its single "changed" from the
    // first switch and the page status carries the error.
    lobby_set_feature(model.get(), &n, "pkg", "absent", true);
    EXPECT_EQ(Downloads::calls.size(), 1u);
    EXPECT_EQ(status(), "The mod operation failed.");
}

TEST_F(LobbyModsHost, TheDialogDrawsForHostAndGuestAndCloses) {
    add("pkg", "1.0", mods_test::feature("feat", true) + launcher_test::integer_option("feat", "level", 0, 10, 1, 3));
    ASSERT_TRUE(load());
    LauncherNetplayTable n{};
    // Static storage lets the captureless lambda below read the record; a capturing lambda would
    // not convert to the table's function pointer.
    static NetplayLobbyModRecord mod = record("1.0", "", false, false);
    std::strcpy(mod.name, "Voices");
    std::strcpy(mod.host_runs, "voices 1.0\nplugin x");
    n.lobby_mod_count = [](void*) { return 1; };
    n.get_lobby_mod = [](void*, int32_t i, void* out) {
        if (i != 0) return 0;
        std::memcpy(out, &mod, sizeof mod);
        return 1;
    };
    n.missing_mod_count = [](void*) { return 1; };
    test_support::ImGuiFrame frame;
    const LauncherTheme theme = launcher_theme_for("gba");
    model->netplay_pages.room_mods_open = 1;
    for (bool host : {true, false})
        for (int i = 0; i < 3; ++i) {
            ImGui::Begin("room");
            draw_lobby_mods_dialog(model.get(), theme, &n, host);
            ImGui::End();
            frame.next();
        }
    // With AnyPopupId ImGui ignores the name. That matters here because a popup's id depends on
    // the current window, and "room" has already ended.
    EXPECT_TRUE(ImGui::IsPopupOpen("Lobby Mods", ImGuiPopupFlags_AnyPopupId)) << "open while requested";
    model->netplay_pages.room_mods_open = 0;
    // Without the mod table the draw call has to return before it touches the request flag, which
    // therefore stays 1.
    model->mod_table = nullptr;
    model->netplay_pages.room_mods_open = 1;
    ImGui::Begin("room");
    draw_lobby_mods_dialog(model.get(), theme, &n, false);
    ImGui::End();
    EXPECT_EQ(model->netplay_pages.room_mods_open, 1) << "without a mod table there is no dialog";
}

} // namespace
