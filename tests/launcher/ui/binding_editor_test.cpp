// The binding editor's table shape and the sections it draws.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/input/binding_codes.hpp"
#include "launcher/ui/binding_capture.hpp"
#include "launcher/ui/binding_editor.hpp"
#include "launcher/core/player_input.hpp"

using namespace tolvane;

TEST(BindingEditor, GameBoyAdvanceTableShowsTheSourceColumn) {
    static LauncherModel m;
    std::memset(&m, 0, sizeof m);
    m.profile = launcher_platform_profile_by_id("gba");
    m.max_players = 1;
    m.settings.player_source[0] = 1;
    BindingTableShape keyboard = binding_table_shape(&m, 0);
    EXPECT_TRUE(keyboard.input_title);
    EXPECT_FALSE(keyboard.controller_column);
    EXPECT_EQ(keyboard.key_columns, 1);
    EXPECT_EQ(keyboard.rows, 10);
    m.settings.player_source[0] = 2;
    EXPECT_TRUE(binding_table_shape(&m, 0).controller_column);
}

TEST(BindingEditor, ColumnsAndDeadzoneRange) {
    struct Case {
        float width;
        int columns;
    } cases[] = {{100, 1}, {250, 1}, {500, 2}, {1000, 4}, {3000, 4}};
    for (const Case& c : cases) EXPECT_EQ(binding_table_columns(c.width, 246), c.columns) << c.width;
    EXPECT_EQ(deadzone_slider_max(60), 100);
    EXPECT_EQ(deadzone_slider_max(50), 50);
    EXPECT_EQ(deadzone_slider_max(0), 50);
}

TEST(BindingEditor, CellsShowTheLabelsOfTheirOwnPlayer) {
    static LauncherModel m;
    std::memset(&m, 0, sizeof m);
    m.profile = launcher_platform_profile_by_id("gba");
    m.max_players = 2;
    std::strcpy(m.key_labels[0][0][4], "Q");
    std::strcpy(m.key_labels[1][0][4], "X");
    std::strcpy(m.pad_labels[1][4], "Button A");
    char buffer[32];
    EXPECT_STREQ(binding_key_label(&m, 0, 4, 0), "Q");
    EXPECT_STREQ(binding_key_label(&m, 1, 4, 0), "X");
    EXPECT_STREQ(binding_pad_label(&m, 1, 4, buffer, sizeof buffer), "Button A");
    EXPECT_STREQ(binding_pad_label(&m, 0, 4, buffer, sizeof buffer), "(unbound)");
    EXPECT_STREQ(binding_key_label(&m, 0, 5, 0), "(unbound)");
}

namespace {

// The editor's sections drawn in one headless frame, by child window name.
std::vector<std::string> drawn_sections(const LauncherHostDescriptor& d) {
    auto model = launcher_test::hosted_model(nullptr, const_cast<LauncherHostDescriptor*>(&d));
    const LauncherTheme theme = launcher_theme_for("gba");
    std::vector<std::string> names;
    test_support::ImGuiFrame frame;
    ImGui::Begin("page");
    draw_binding_editor(model.get(), theme);
    ImGui::End();
    for (const ImGuiWindow* w : GImGui->Windows)
        for (const char* section : {"cfg_src", "cfg_mouse", "cfg_binds", "cfg_zapper"})
            if (std::strstr(w->Name, section)) names.push_back(section);
    return names;
}

} // namespace

TEST(BindingEditor, AHostThatHidesTheBindingListEndsThePageBeforeIt) {
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    d.offers_mouse = 1;   // a section above the table
    d.offers_zapper = 1;  // a section below it
    using Names = std::vector<std::string>;
    EXPECT_EQ(drawn_sections(d), (Names{"cfg_src", "cfg_mouse", "cfg_binds", "cfg_zapper"}));
    d.hide_binding_list = 1;
    EXPECT_EQ(drawn_sections(d), (Names{"cfg_src", "cfg_mouse"}));
}

namespace {

void escape_key(LauncherModel* m) {
    SDL_Event e{};
    e.key.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.key.keysym.sym = SDLK_ESCAPE;
    binding_capture_handle_event(m, &e);
}

void draw_editor_frame(LauncherModel* m, test_support::ImGuiFrame& frame) {
    ImGui::Begin("page");
    draw_binding_editor(m, launcher_theme_for("gba"));
    ImGui::End();
    frame.next();
}

} // namespace

// The Escape that ends a capture stops Auto Map only when it ended one of
// Auto Map's own captures; one that ended an earlier capture is forgotten.
TEST(BindingEditor, AutoMapRunsAfterAnEscapedCaptureAndStopsOnItsOwn) {
    launcher_test::WorkingFolder folder("auto_map_escape");
    auto m = launcher_test::hosted_model(nullptr);
    m->settings.player_source[0] = 1;
    test_support::ImGuiFrame frame;
    launcher_model_capture_key(m.get(), 3);
    escape_key(m.get());
    ASSERT_FALSE(m->capture_active);

    g_auto_map = {0, 0};  // "Auto Map All"
    draw_editor_frame(m.get(), frame);
    EXPECT_EQ(g_auto_map.step, 1) << "Auto Map goes on past the earlier Escape";
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_row, 0);

    escape_key(m.get());
    draw_editor_frame(m.get(), frame);
    EXPECT_EQ(g_auto_map.step, -1) << "its own capture's Escape stops it";
    EXPECT_FALSE(m->capture_active);
}

// Model-held controller bindings read as the binding files' own labels.
TEST(BindingEditor, ControllerCellsUseTheOneBindingFormatter) {
    static LauncherModel m;
    std::memset(&m, 0, sizeof m);
    m.profile = launcher_platform_profile_by_id("snes");
    m.per_player_bindings = 1;
    struct Case {
        int32_t code;
        const char* shown;
    } cases[] = {{0, "(unbound)"},
                 {SDL_CONTROLLER_BUTTON_BACK + 1, "select"},
                 {SDL_CONTROLLER_BUTTON_A + 1, "a"},
                 {1000 + (1 << SDL_CONTROLLER_BUTTON_BACK | 1 << SDL_CONTROLLER_BUTTON_START), "select + start"}};
    for (const Case& c : cases) {
        m.settings.pad_bindings[0][2] = c.code;
        char buffer[96], expected[96];
        format_pad_binding(c.code, expected, sizeof expected);
        EXPECT_STREQ(binding_pad_label(&m, 0, 2, buffer, sizeof buffer), c.shown) << c.code;
        EXPECT_STREQ(c.shown, expected) << c.code;
    }
}

