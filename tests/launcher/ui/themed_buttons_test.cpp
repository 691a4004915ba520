// The big button and the choice card, driven by a simulated mouse or
// controller in a headless ImGui frame.
#include <gtest/gtest.h>

#include <functional>

#include "imgui_frame.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/drawing.hpp"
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
        // The button is up, down, down and up over the four steps. It ends released, so the next
        // call on the same context does not begin with a press still held.
        io.MouseDown[0] = step == 1 || step == 2;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 600));
        // NoMove keeps a press on an empty part of the window from dragging it, and with no title
        // bar nothing but the widget takes the click.
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        // The |= does not short-circuit, so the widget is drawn in every step, even after it has
        // reported a click, and the caller need not know which frame reports it.
        clicked |= widget();
        ImGui::End();
        frame.next();
    }
    return clicked;
}

} // namespace

TEST(ThemedButtons, BigButtonClicksOnlyWhileEnabled) {
    test_support::ImGuiFrame frame;
    // The button starts at (40, 40) and measures 210 by 46, so it covers x 40 to 250 and y 40 to
    // 86. The second point is still inside the 600 by 600 window.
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
    // Builds a widget that draws both cards and notes the cursor before, between and after them;
    // the positions left over are those of the last frame. The result stays true once a card has
    // set *which, so that must be 0 before each run.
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
    // A card is 150 high and the gap 14, so the second card begins at 40 + 164 = 204, and 75 more
    // is its middle, y = 279.
    EXPECT_TRUE(click_through(frame, ImVec2(100, 40 + 164 + 75), two_cards(&which)));
    EXPECT_EQ(which, 2) << "the second card sits one card and one gap down";
    EXPECT_FLOAT_EQ(second_top - first_top, kChoiceCardHeight + kChoiceCardGap);
    EXPECT_FLOAT_EQ(after - second_top, 164);
    which = 0;
    // The first card ends at y = 190 and the second starts at 204; 197 is the middle of the gap.
    EXPECT_FALSE(click_through(frame, ImVec2(100, 40 + 150 + 7), two_cards(&which))) << "the gap is not a card";
    EXPECT_EQ(which, 0);
}

namespace {

// Vertices drawn in `colour` in the frame's window draw lists.
int vertices_in(ImU32 colour) {
    int n = 0;
    ImDrawData* data = ImGui::GetDrawData();
    // GetDrawData gives null until a frame has been rendered, which counts as no vertices.
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& vert : data->CmdLists[l]->VtxBuffer) n += vert.col == colour;
    return n;
}

} // namespace

// A controller's d-pad moves the navigation focus onto the button, which then
// draws its ring with no mouse near it, and its A button presses it.
TEST(ThemedButtons, ControllerFocusDrawsTheRingAndActivatePresses) {
    test_support::ImGuiFrame frame;
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    // ImGui takes controller navigation only when both the config flag and this back-end flag are
    // set.
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    io.MousePos = ImVec2(-1000, -1000);
    const LauncherTheme theme = launcher_theme_for("gba");
    // The global points at a local, so it must be cleared before the test returns.
    g_launcher_theme = &theme;
    const ImU32 ring = ImGui::GetColorU32(theme_color(theme.focus));
    struct Step {
        ImGuiNavInput input;  // held for this frame; ImGuiNavInput_COUNT for none
        // Down brings the ring, the empty step after it shows that the ring stays with nothing
        // held, Activate clicks, and the last step shows that the click is not repeated.
        bool ring, clicked;
    } steps[] = {{ImGuiNavInput_COUNT, false, false}, {ImGuiNavInput_DpadDown, true, false},
                 {ImGuiNavInput_COUNT, true, false},  {ImGuiNavInput_Activate, true, true},
                 {ImGuiNavInput_COUNT, true, false}};
    int i = 0;
    for (const Step& s : steps) {
        // Clearing every input first leaves only this step's one set. This has to come before
        // next(), which starts the frame that reads it.
        for (float& in : io.NavInputs) in = 0;
        if (s.input != ImGuiNavInput_COUNT) io.NavInputs[s.input] = 1;
        frame.next();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 600));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        const bool clicked = draw_big_button("##play", "PLAY", ImVec2(210, 46), true, true);
        ImGui::End();
        // Render fills the draw data that vertices_in reads; without it the count would not be of
        // this step's frame.
        ImGui::Render();
        EXPECT_EQ(vertices_in(ring) > 0, s.ring) << "step " << i;
        EXPECT_EQ(clicked, s.clicked) << "step " << i;
        ++i;
    }
    g_launcher_theme = nullptr;
}
