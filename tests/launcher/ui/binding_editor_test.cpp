// The binding editor's table shape and the sections it draws.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/input/binding_codes.hpp"
#include "launcher/ui/binding_capture.hpp"
#include "launcher/ui/binding_editor.hpp"
#include "launcher/ui/binding_editor_psx.hpp"
#include "launcher/core/player_input.hpp"

using namespace tolvane;

// Checks the binding editor in three ways: by calling its shape and label helpers on a zeroed
// model, by drawing the page in headless ImGui and looking for window names or text, and by
// feeding a made-up Escape key to a running capture. Zeroed models serve the helper tests, while
// the drawing tests build a hosted model, in some cases from a descriptor they fill in first. In
// these tests player source 1 selects the keyboard and 2 a controller. Auto Map keeps its progress
// in the global g_auto_map, which moves on as frames are drawn.
TEST(BindingEditor, GameBoyAdvanceTableShowsTheSourceColumn) {
    static LauncherModel m;
    // A static object keeps its contents if the test is repeated in one process, so it is cleared
    // on entry.
    std::memset(&m, 0, sizeof m);
    m.profile = launcher_platform_profile_by_id("gba");
    m.max_players = 1;
    m.settings.player_source[0] = 1;
    BindingTableShape keyboard = binding_table_shape(&m, 0);
    EXPECT_TRUE(keyboard.input_title);
    EXPECT_FALSE(keyboard.controller_column);
    EXPECT_EQ(keyboard.key_columns, 1);
    EXPECT_EQ(keyboard.rows, 10);
    // The same model now reads a controller, and the column appears: the shape follows the
    // player's source and has to be asked for again after a change.
    m.settings.player_source[0] = 2;
    EXPECT_TRUE(binding_table_shape(&m, 0).controller_column);
}

TEST(BindingEditor, ColumnsAndDeadzoneRange) {
    struct Case {
        float width;
        int columns;
    } cases[] = {{100, 1}, {250, 1}, {500, 2}, {1000, 4}, {3000, 4}};
    // The results agree with whole columns of 246 clamped to 1 through 4: width 100 holds none yet
    // gives 1, 500 holds 2, and 3000 would hold 12 but stays at 4.
    for (const Case& c : cases) EXPECT_EQ(binding_table_columns(c.width, 246), c.columns) << c.width;
    EXPECT_EQ(deadzone_slider_max(60), 100);
    // 50 still gets the short range while 60 gets the one up to 100, so a value above the short
    // range's end stays on the slider.
    EXPECT_EQ(deadzone_slider_max(50), 50);
    EXPECT_EQ(deadzone_slider_max(0), 50);
}

TEST(BindingEditor, CellsShowTheLabelsOfTheirOwnPlayer) {
    static LauncherModel m;
    std::memset(&m, 0, sizeof m);
    m.profile = launcher_platform_profile_by_id("gba");
    m.max_players = 2;
    // Storage order is player, key column, row, but binding_key_label takes player, row, key
    // column. Pad labels have no column, just player and row.
    std::strcpy(m.key_labels[0][0][4], "Q");
    std::strcpy(m.key_labels[1][0][4], "X");
    std::strcpy(m.pad_labels[1][4], "Button A");
    char buffer[32];
    EXPECT_STREQ(binding_key_label(&m, 0, 4, 0), "Q");
    EXPECT_STREQ(binding_key_label(&m, 1, 4, 0), "X");
    EXPECT_STREQ(binding_pad_label(&m, 1, 4, buffer, sizeof buffer), "Button A");
    // Nothing was stored for this player's pad, nor for key row 5 below; the zeroed text must come
    // out as the placeholder and not as an empty cell.
    EXPECT_STREQ(binding_pad_label(&m, 0, 4, buffer, sizeof buffer), "(unbound)");
    EXPECT_STREQ(binding_key_label(&m, 0, 5, 0), "(unbound)");
}

namespace {

// The editor's sections drawn in one headless frame, by child window name.
std::vector<std::string> drawn_sections(const LauncherHostDescriptor& d) {
    // hosted_model takes a mutable pointer, hence the cast. It is sound here because the caller's
    // descriptor is not itself a const object.
    auto model = launcher_test::hosted_model(nullptr, const_cast<LauncherHostDescriptor*>(&d));
    const LauncherTheme theme = launcher_theme_for("gba");
    std::vector<std::string> names;
    // ImGui calls need a current context with a frame begun, so this object comes before Begin and
    // stays alive through the window loop.
    test_support::ImGuiFrame frame;
    ImGui::Begin("page");
    draw_binding_editor(model.get(), theme);
    ImGui::End();
    // ImGui builds a child window's full name from its parent's name and its own id, so the id is
    // searched for as a substring. Names come out in window list order, which lets the caller
    // check order as well as presence.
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
    // offers_zapper is still 1, yet its section goes too: hiding the list cuts off what follows
    // it, not just the table.
    d.hide_binding_list = 1;
    EXPECT_EQ(drawn_sections(d), (Names{"cfg_src", "cfg_mouse"}));
}

namespace {

// Hands the key to the capture handler directly, without SDL's event queue, so the Escape lands
// exactly between two drawn frames.
void escape_key(LauncherModel* m) {
    SDL_Event e{};
    e.key.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.key.keysym.sym = SDLK_ESCAPE;
    binding_capture_handle_event(m, &e);
}

// Calls next() once the window is closed, so the page can be drawn again in the same ImGui context
// and the editor can react to what happened in between.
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
    // Row 3 differs from row 0, where Auto Map begins, so the later capture_row check tells a new
    // capture from a leftover one.
    launcher_model_capture_key(m.get(), 3);
    escape_key(m.get());
    ASSERT_FALSE(m->capture_active);

    // Drawing the next frame starts the capture for row 0 and moves step from 0 to 1: step is
    // already one ahead of the row that waits for a key.
    g_auto_map = {0, 0};  // "Auto Map All"
    draw_editor_frame(m.get(), frame);
    EXPECT_EQ(g_auto_map.step, 1) << "Auto Map goes on past the earlier Escape";
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_row, 0);

    escape_key(m.get());
    // Another frame is drawn before step is read, so the editor can act on the ended capture; -1
    // is the stopped state.
    draw_editor_frame(m.get(), frame);
    EXPECT_EQ(g_auto_map.step, -1) << "its own capture's Escape stops it";
    EXPECT_FALSE(m->capture_active);
}

// Model-held controller bindings read as the binding files' own labels.
TEST(BindingEditor, ControllerCellsUseTheOneBindingFormatter) {
    static LauncherModel m;
    std::memset(&m, 0, sizeof m);
    m.profile = launcher_platform_profile_by_id("snes");
    // pad_labels stays empty in this model, so with this flag set the cell text has to come from
    // settings.pad_bindings.
    m.per_player_bindings = 1;
    struct Case {
        // 0 is unbound and a single button is its SDL number plus one, since A is number 0. A
        // chord is 1000 plus a bit mask: Back is 4 and Start 6, so both give 1000 + 16 + 64 =
        // 1080.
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


namespace {

std::unique_ptr<LauncherModel> editor_model(const char* platform, int source, const char* guid = "") {
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    // The platform name has to be in the descriptor before hosted_model is called, because it
    // decides which profile the tests get.
    d.platform_name = platform;
    d.max_players = 2;
    auto m = launcher_test::hosted_model(nullptr, &d);
    m->settings.player_source[0] = source;
    std::snprintf(m->settings.player_guid[0], 40, "%s", guid);
    return m;
}

} // namespace

// The binding section and the source section's profile buttons of each
// profile: this game's generic table, the PlayStation tables, the Super
// Nintendo and Nintendo 64 controller profiles.
TEST(BindingEditor, TablesAndProfileButtonsByProfile) {
    launcher_test::WorkingFolder folder("editor_profiles");
    const LauncherTheme theme = launcher_theme_for("gba");
    const char* kGuid = "03000000aa0000000100000000000000";
    struct Case {
        const char* platform;
        int source;
        const char* guid;
        std::vector<const char*> shown, hidden;
    } cases[] = {
        {"GAME BOY ADVANCE", 1, "", {"INPUT BINDINGS - PLAYER 1", "Select", "Auto Map All"},
         {"Save Profile", "Rename", "GAMEPAD BINDINGS"}},
        {"PLAYSTATION", 1, "",
         {"KEYBOARD BINDINGS - PLAYER 1", "(click to rebind, right-click to clear; yellow = bound more than once)",
          "Map All Bindings", "Rename Gamepad", "Delete Gamepad", "R-Stick Right"},
         {"Auto Map All", "INPUT BINDINGS"}},
        {"PLAYSTATION", 2, kGuid, {"GAMEPAD BINDINGS - PLAYER 1", "Map All Bindings", "Save Profile"}, {"KEYBOARD"}},
        {"SUPER NINTENDO", 2, kGuid, {"INPUT BINDINGS - PLAYER 1", "Save Profile", "Rename", "Delete Profile"}, {}},
        {"NINTENDO 64", 2, kGuid, {"Save Profile", "Rename Gamepad", "Delete Gamepad"}, {"Delete Profile"}},
    };
    for (const Case& c : cases) {
        auto m = editor_model(c.platform, c.source, c.guid);
        test_support::HeadlessPage page([&] { draw_binding_editor(m.get(), theme); }, 1100, 1400);
        const auto lines = page.text();
        // Matches substrings, so a hidden "Rename" also rules out "Rename Gamepad", and a hidden
        // "KEYBOARD" rules out any heading that contains it.
        auto has = [&](const char* t) {
            for (const auto& l : lines)
                if (l.find(t) != std::string::npos) return true;
            return false;
        };
        for (const char* t : c.shown) EXPECT_TRUE(has(t)) << c.platform << " shows " << t;
        for (const char* t : c.hidden) EXPECT_FALSE(has(t)) << c.platform << " has no " << t;
    }
}

// A PlayStation key bound twice is flagged in both cells and each names the other row.
TEST(BindingEditor, PlayStationKeysBoundTwiceNameEachOther) {
    launcher_test::WorkingFolder folder("editor_psx_twice");
    auto m = editor_model("PLAYSTATION", 1);
    // Clears both key columns of the 24 rows first, so a label from the hosted model cannot add
    // another Q or W.
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 2; ++c) std::snprintf(m->key_labels[0][c][r], 32, "(unbound)");
    std::snprintf(m->key_labels[0][0][4], 32, "Q");   // Triangle
    std::snprintf(m->key_labels[0][1][6], 32, "Q");   // Cross, alternate
    std::snprintf(m->key_labels[0][0][5], 32, "W");
    EXPECT_TRUE(psx_key_bound_twice(m.get(), 0, "Q"));
    EXPECT_FALSE(psx_key_bound_twice(m.get(), 0, "W"));
    // Arguments are player, row, key column. Column 0 reads as primary and 1 as alternate, and the
    // "Also bound to" line leaves out the cell's own row.
    EXPECT_EQ(psx_key_cell_tooltip(m.get(), 0, 4, 0),
              "Primary bind: Q\nAlso bound to: Cross\nClick to rebind (key or mouse button), right-click to clear");
    EXPECT_EQ(psx_key_cell_tooltip(m.get(), 0, 5, 0),
              "Primary bind: W\nClick to rebind (key or mouse button), right-click to clear");
    EXPECT_EQ(psx_key_cell_tooltip(m.get(), 0, 6, 1),
              "Alternate bind: Q\nAlso bound to: Triangle\nClick to rebind (key or mouse button), right-click to clear");
    // The grid, column by column: directions and left stick, face buttons, shoulders.
    EXPECT_EQ(psx_grid_row(0, 4), 16);
    // Arguments are the display column and the place in it; the result is the row index used for
    // labels, so 6 is Cross as above.
    EXPECT_EQ(psx_grid_row(1, 0), 6);
    EXPECT_EQ(psx_grid_row(2, 7), 13);
}

TEST(BindingEditor, ALayoutGridThatFitsTheRowsOrdersTheCells) {
    static const int32_t kGrid[6] = {0, 2, 4, 1, 3, 5};  // two columns of three, listed column by column
    LauncherPlatformProfile profile{};
    profile.layout_columns = 2;
    profile.layout_rows = 3;
    profile.layout_grid = kGrid;
    const BindingGrid grid = binding_grid(&profile, 6);
    std::vector<int> order;
    for (int cell = 0; cell < 6; ++cell) order.push_back(binding_grid_row(grid, cell));
    // Cells run across and then down. Cell 1 is the top of the second column, at index 1 * 3 + 0 =
    // 3 of the list, which holds row 1.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Two columns of three make 6 cells, which does not match 5 rows. Columns then come back as 0
    // and a cell number is used as the row itself.
    EXPECT_EQ(binding_grid(&profile, 5).columns, 0) << "a grid that does not fit is not used";
    EXPECT_EQ(binding_grid_row(binding_grid(&profile, 5), 4), 4);
}

// A profile without a controller column keeps the keyboard table for a controller player.
TEST(BindingEditor, TheControllerColumnComesFromTheProfile) {
    launcher_test::WorkingFolder folder("editor_controller_column");
    for (const char* platform : {"GAME BOY ADVANCE", "GAME BOY"}) {
        auto m = editor_model(platform, 2, "03000000aa0000000100000000000000");
        EXPECT_EQ(binding_table_shape(m.get(), 0).controller_column, std::string(platform) == "GAME BOY ADVANCE")
            << platform;
    }
    auto gb = editor_model("GAME BOY", 1);
    EXPECT_FALSE(binding_table_shape(gb.get(), 0).input_title) << "KEYBOARD BINDINGS on the Game Boy";
    EXPECT_EQ(binding_table_shape(gb.get(), 0).key_columns, 2);
}
