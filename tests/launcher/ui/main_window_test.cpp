// The main window's header, navigation and netplay room tracking, drawn in
// headless frames and read back as text.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drawn_text.hpp"
#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/main_window.hpp"
#include "mods/mod_service_table.hpp"

using namespace tolvane;
using launcher_test::FakeNetplay;

namespace {

// The lines the main window drew in one frame.
std::vector<std::string> main_window_text(LauncherModel* m) {
    // Each call draws in a frame object of its own, and the model is the only thing passed in, so
    // a test can change the model between calls and compare the lines it gets.
    test_support::ImGuiFrame frame;
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) {  // auto-sized pieces settle on the second frame
        draw_main_window(m, launcher_theme_for("gba"), 1100);
        ImGui::Render();
        // Overwritten on each pass, so the caller gets the text of the second frame only. The text
        // has to be copied out before NewFrame, because ImGui's draw data is valid only until
        // then.
        lines = test_support::drawn_text_lines(ImGui::GetDrawData());
        // Render has ended the frame, and the next pass can draw only inside a new one.
        ImGui::NewFrame();
    }
    return lines;
}

// Matches a part of a line, so "Europe" is found inside a longer line, but a text that is spread
// over two lines is not.
bool shows(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A small feature table behind plain function pointers. The callbacks ignore their context
// argument, so the list is static and a test sets it before it asks for a label. The count is one
// higher than the list, which makes the label code check the enabled flag instead of trusting the
// count.
struct Features {
    static inline std::vector<std::string> enabled;
    static int32_t count(void*) { return int32_t(enabled.size()) + 1; }
    static int32_t get(void*, int32_t i, ModFeatureInfo* out) {
        // An index equal to the list size is valid and names the extra feature: with three enabled
        // names, 0 to 3 are answered and 4 is refused.
        if (i < 0 || i > int32_t(enabled.size())) return 0;
        const bool off = i == int32_t(enabled.size());  // one more, switched off
        std::snprintf(out->name, sizeof out->name, "%s", off ? "Unused" : enabled[size_t(i)].c_str());
        out->enabled = !off;
        return 1;
    }
};

} // namespace

// Joining or hosting a room opens the lobby view on the next frame; leaving
// it returns to the lobby list and forgets the room.
TEST(MainWindow, TheRoomViewFollowsTheHostTable) {
    launcher_test::WorkingFolder folder("main_window_room");
    FakeNetplay fake;
    auto m = launcher_test::hosted_model(&fake.table);
    launcher_model_set_view(m.get(), kViewNetplay);
    // With no room the call must leave the view alone; this is the baseline for the changes below.
    track_netplay_room(m.get());
    EXPECT_EQ(m->view, kViewNetplay);
    fake.in_room = 1;
    track_netplay_room(m.get());
    EXPECT_EQ(m->view, kViewLobby);
    // Both flags are raised by hand so that leaving the room has something to reset.
    m->netplay_pages.lobby_list_started = 1;
    m->netplay_pages.room_settings_open = 1;
    fake.in_room = 0;
    track_netplay_room(m.get());
    EXPECT_EQ(m->view, kViewNetplay);
    EXPECT_FALSE(m->netplay_pages.room_settings_open);
    EXPECT_FALSE(m->netplay_pages.lobby_list_started);

    // Without the in-room word a LAN room counts.
    fake.table.in_room = nullptr;
    // The null in_room entry stays for the rest of the test, so entering and leaving are now
    // decided by this flag alone.
    m->netplay_pages.lan_room = 1;
    track_netplay_room(m.get());
    EXPECT_EQ(m->view, kViewLobby);
    m->netplay_pages.lan_room = 0;
    track_netplay_room(m.get());
    EXPECT_EQ(m->view, kViewNetplay);
}

TEST(MainWindow, TheLobbyViewNamesTheMatchsMods) {
    launcher_test::WorkingFolder folder("main_window_lobby_label");
    FakeNetplay fake;
    fake.in_room = 1;
    auto m = launcher_test::hosted_model(&fake.table);
    // No mod table is attached yet, which gives the plain word instead of a "Mods:" label.
    EXPECT_EQ(lobby_header_label(m.get()), "LOBBY");
    ModServiceTable table{};
    m->mod_table = &table;
    EXPECT_EQ(lobby_header_label(m.get()), "Mods: vanilla match") << "a table without the feature count";
    table.feature_count = Features::count;
    table.get_feature = Features::get;
    // One enabled feature is named alone; with more, the first is named and the rest are counted,
    // so three give "Wide rooms +2 more". The switched-off extra is never counted: an empty list
    // still reads as vanilla.
    struct Case {
        std::vector<std::string> enabled;
        const char* label;
    } cases[] = {{{}, "Mods: vanilla match"}, {{"Wide rooms"}, "Mods: Wide rooms"},
                 {{"Wide rooms", "Voices", "Tint"}, "Mods: Wide rooms +2 more"}};
    for (const Case& c : cases) {
        Features::enabled = c.enabled;
        EXPECT_EQ(lobby_header_label(m.get()), c.label);
    }
    // Features::enabled still holds the three names of the last case, so the drawn header must
    // show that case's label.
    launcher_model_set_view(m.get(), kViewLobby);
    const auto lines = main_window_text(m.get());
    EXPECT_TRUE(shows(lines, "Mods: Wide rooms +2 more")) << "in the header, in place of < Back";
    EXPECT_FALSE(shows(lines, "< Back"));
}

// The header shows the title and the region beneath it; the dashboard of a
// profile that lists the identity page shows its nickname field.
TEST(MainWindow, HeaderSubtitleAndTheIdentitySection) {
    launcher_test::WorkingFolder folder("main_window_identity");
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.region = "Europe";
    auto gba = launcher_test::hosted_model(nullptr, &d);
    auto lines = main_window_text(gba.get());
    EXPECT_TRUE(shows(lines, "Europe"));
    EXPECT_FALSE(shows(lines, "ONLINE")) << "not offered";
    EXPECT_FALSE(shows(lines, "IDENTITY")) << "no placeholder frame";

    // The same descriptor is changed and used for a second model. The first model has already been
    // drawn and is not used again.
    d.platform_name = "NINTENDO DS";
    d.offers_identity_page = 1;
    d.identity_name = "Shown to the other players in a match.";
    auto nds = launcher_test::hosted_model(nullptr, &d);
    lines = main_window_text(nds.get());
    EXPECT_TRUE(shows(lines, "ONLINE"));
    EXPECT_TRUE(shows(lines, "Player name"));
    EXPECT_TRUE(shows(lines, "console default"));
    EXPECT_TRUE(shows(lines, "Shown to the other players in a match."));
}

TEST(MainWindow, YourDisplayComboOnTheNetplayPagesWithTwoOrMoreSizes) {
    launcher_test::WorkingFolder folder("main_window_netplay_view");
    static const char* const kViews[] = {"Full frame", "Cropped"};
    FakeNetplay fake;
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(&fake.table);
    d.netplay_view_names = kViews;
    d.netplay_view_count = 2;
    // The netplay table reaches the model through the descriptor here, so the first argument stays
    // null.
    auto m = launcher_test::hosted_model(nullptr, &d);
    // An index into kViews, so 1 selects "Cropped".
    m->settings.netplay_view = 1;
    launcher_model_set_view(m.get(), kViewNetplayMode);
    auto lines = main_window_text(m.get());
    EXPECT_TRUE(shows(lines, "Cropped Your display")) << "the combo shows the chosen size";
    // A single size leaves nothing to choose, so the combo must disappear even though the view
    // names are still supplied.
    d.netplay_view_count = 1;
    auto one = launcher_test::hosted_model(nullptr, &d);
    launcher_model_set_view(one.get(), kViewNetplayMode);
    EXPECT_FALSE(shows(main_window_text(one.get()), "Your display"));
}
