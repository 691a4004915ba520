// The big button and the choice card, driven by a simulated mouse in a
// headless ImGui frame.
#include <gtest/gtest.h>

#include <functional>

#include "imgui_frame.hpp"
#include "launcher/ui/themed_buttons.hpp"

using namespace tolvane;

namespace {

// Draws `widget` inside one window per frame while the mouse hovers
// `at`, presses and releases; returns whether any frame reported a click.
bool click_through(test_support::ImGuiFrame& frame, ImVec2 at, const std::function<bool()>& widget) {
    bool clicked = false;
    ImGuiIO& io = ImGui::GetIO();
    for (int step = 0; step < 4; ++step) {
        io.MousePos = at;
        io.MouseDown[0] = step == 1 || step == 2;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 600));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        clicked |= widget();
        ImGui::End();
        frame.next();
    }
    return clicked;
}

} // namespace

TEST(ThemedButtons, BigButtonClicksOnlyWhileEnabled) {
    test_support::ImGuiFrame frame;
    const ImVec2 inside(100, 60), outside(400, 400);
    for (bool play_icon : {false, true}) {
        EXPECT_TRUE(click_through(frame, inside, [&] {
            return draw_big_button("##play", "PLAY", ImVec2(210, 46), true, play_icon);
        })) << play_icon;
        EXPECT_FALSE(click_through(frame, inside, [&] {
            return draw_big_button("##play", "PLAY", ImVec2(210, 46), false, play_icon);
        })) << "a disabled button never reports a click";
        EXPECT_FALSE(click_through(frame, outside, [&] {
            return draw_big_button("##play", "PLAY", ImVec2(210, 46), true, play_icon);
        })) << "a click beside the button";
    }
}

TEST(ThemedButtons, CardsStandFourteenUnitsApartAndClickWhereDrawn) {
    test_support::ImGuiFrame frame;
    float first_top = 0, second_top = 0, after = 0;
    auto two_cards = [&](int* which) {
        return [&, which] {
            first_top = ImGui::GetCursorScreenPos().y;
            if (draw_choice_card("lan", "LAN", "Near", 300, false)) *which = 1;
            second_top = ImGui::GetCursorScreenPos().y;
            if (draw_choice_card("online", "Online", "Far", 300, true)) *which = 2;
            after = ImGui::GetCursorScreenPos().y;
            return *which != 0;
        };
    };
    int which = 0;
    EXPECT_TRUE(click_through(frame, ImVec2(100, 40 + 164 + 75), two_cards(&which)));
    EXPECT_EQ(which, 2) << "the second card sits one card and one gap down";
    EXPECT_FLOAT_EQ(second_top - first_top, kChoiceCardHeight + kChoiceCardGap);
    EXPECT_FLOAT_EQ(after - second_top, 164);
    which = 0;
    EXPECT_FALSE(click_through(frame, ImVec2(100, 40 + 150 + 7), two_cards(&which))) << "the gap is not a card";
    EXPECT_EQ(which, 0);
}
