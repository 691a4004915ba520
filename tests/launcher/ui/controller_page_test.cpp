// The controller page's player card and source list, drawn headless over
// fake connected controllers.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_netplay.hpp"
#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/input/pad_binds.hpp"
#include "launcher/input/psx_keybinds.hpp"
#include "launcher/ui/controller_page.hpp"

using namespace tolvane;

namespace {

// One connected controller as the fake service reports it. The strings are borrowed, so they must
// outlive the entry; the tests use literals.
struct Pad {
    int32_t instance;
    const char* name;
    const char* guid;
};
// Global because pad_list has no context argument through which a test could pass its own list.
std::vector<Pad> g_pads;

// Answers for one position in the list: 1 with the outputs filled in, or 0 with them untouched
// when the index is negative or past the end.
int pad_list(int32_t i, int32_t* instance, char* name, size_t name_size, char* guid, size_t guid_size) {
    if (i < 0 || size_t(i) >= g_pads.size()) return 0;
    *instance = g_pads[size_t(i)].instance;
    // Cuts the name to the caller's buffer and still terminates it.
    std::snprintf(name, name_size, "%s", g_pads[size_t(i)].name);
    std::snprintf(guid, guid_size, "%s", g_pads[size_t(i)].guid);
    return 1;
}

// Has static lifetime, since the launcher is given a pointer to it. The services not set here stay
// zero.
const LauncherInputServices kServices = [] {
    LauncherInputServices s{};
    s.gamepad_list = pad_list;
    return s;
}();

constexpr const char* kOne = "03000000aa0000000100000000000000";
constexpr const char* kTwo = "03000000bb0000000200000000000000";
// Not among the connected pads, so a remembered device with this GUID counts as disconnected.
constexpr const char* kOld = "03000000cc0000000300000000000000";

struct ControllerPage : ::testing::Test {
    launcher_test::WorkingFolder folder{"controller_page"};
    void SetUp() override {
        // The instance numbers differ from the list positions 0 and 1, so mixing up the two would
        // show. The second pad's name, "Gamepad", is listed as "Controller".
        g_pads = {{7, "Pad One", kOne}, {9, "Gamepad", kTwo}};
        launcher_set_input_services(&kServices);
    }
    // Takes the fake controllers away again, so later tests do not see them.
    void TearDown() override { launcher_set_input_services(nullptr); }
    // The items of player p's source combo, opened.
    std::vector<std::string> source_items(LauncherModel* m, int p) {
        test_support::HeadlessPage page(
            [&] {
                // The items are drawn inside a popup, which has to be opened before BeginPopup can
                // succeed. EndPopup may be called just when BeginPopup returned true.
                ImGui::OpenPopup("sources");
                if (ImGui::BeginPopup("sources")) {
                    draw_player_source_items(m, p);
                    ImGui::EndPopup();
                }
            },
            1100, 880);
        return page.text();
    }
};

} // namespace

TEST_F(ControllerPage, SourceListsByProfile) {
    struct Case {
        const char* platform;
        std::vector<std::string> items;
    } cases[] = {
        {"GAME BOY ADVANCE", {"None", "Keyboard", "Pad One", "Controller"}},
        // The PlayStation list starts with the controllers its input.ini
        // remembers; one that is not plugged in says so.
        {"PLAYSTATION", {"None", "Keyboard", "Arcade stick (disconnected)", "Pad One", "Controller"}},
    };
    // Remembered before the lists are drawn and for the PlayStation alone, so the stick must be
    // missing from the Game Boy Advance list.
    pad_binds_remember_device(&psx_pad_spec, "input.ini", kOld, "Arcade stick", 10);
    for (const Case& c : cases) {
        LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
        d.platform_name = c.platform;
        d.max_players = 2;
        auto m = launcher_test::hosted_model(nullptr, &d);
        EXPECT_EQ(source_items(m.get(), 0), c.items) << c.platform;
    }
    // With no controller the list ends in a note, so the player sees why there is nothing more to
    // pick.
    g_pads.clear();
    auto gba = launcher_test::hosted_model(nullptr);
    EXPECT_EQ(source_items(gba.get(), 0), (std::vector<std::string>{"None", "Keyboard", "(no gamepad connected)"}));
}

// On the NES a controller is the player's by the slot it was plugged into.
TEST_F(ControllerPage, NesControllersAreMatchedBySlot) {
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.platform_name = "NINTENDO ENTERTAINMENT SYSTEM";
    auto m = launcher_test::hosted_model(nullptr, &d);
    // Name and GUID are equal, so the instance number is what tells these two apart.
    g_pads = {{7, "Pad One", kOne}, {9, "Pad One", kOne}};  // two of a kind, one GUID
    m->settings.player_source[0] = 2;
    std::snprintf(m->settings.player_guid[0], 40, "%s", kOne);
    // The device is written as the instance number plus one: the second pad, instance 9, is stored
    // as 10. The GUID above would fit both pads.
    m->settings.player_device[0] = 9 + 1;
    test_support::HeadlessPage page([&] {
        ImGui::OpenPopup("sources");
        if (ImGui::BeginPopup("sources")) {
            draw_player_source_items(m.get(), 0);
            ImGui::EndPopup();
        }
    });
    EXPECT_EQ(page.text(), (std::vector<std::string>{"None", "Keyboard", "Pad One", "Pad One"}))
        << "both are listed on the NES";
}

TEST_F(ControllerPage, TheNetplayCardTitleAndAHiddenPage) {
    launcher_test::FakeNetplay fake;
    fake.members = {launcher_test::member(0, "Bo", 0, 1, 1, 40), launcher_test::member(1, "Ana", 1, 0, 1, -1)};
    auto m = launcher_test::hosted_model(&fake.table);
    // The player's name is matched against the members to find the seat; Ana is the second member,
    // hence PLAYER 2.
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ana");
    const LauncherTheme theme = launcher_theme_for("gba");
    {
        test_support::HeadlessPage page([&] { draw_controller_page(m.get(), theme); });
        EXPECT_TRUE(page.shows("PLAYER 2 / NETPLAY")) << "Ana sits in the second seat";
    }
    // Without a netplay table the title falls back to the plain PLAYER 1. The block above has
    // ended, so the first page is gone before this one is made.
    auto plain = launcher_test::hosted_model(nullptr);
    test_support::HeadlessPage plain_page([&] { draw_controller_page(plain.get(), theme); });
    EXPECT_TRUE(plain_page.shows("PLAYER 1"));
    EXPECT_FALSE(plain_page.shows("NETPLAY"));
    // The drawing lambda reads the model again when the page is drawn, so a flag set after the
    // page was made still takes effect. "PLAYER" would match the title in either form.
    plain->controller_page_hidden = 1;
    EXPECT_FALSE(plain_page.shows("PLAYER"));
}
