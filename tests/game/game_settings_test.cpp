// The settings menu this game's descriptor gets: its sections and rows, in
// order, with and without the sound driver's enhanced mix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_descriptor.hpp"
#include "menu/settings_menu_model.hpp"
#include "session/settings_bridge.hpp"
#include "session/settings_schema.hpp"

namespace {

using namespace tolvane;

// Builds the settings menu from the game's own run options once per case, flattens it into
// "Section: Label" strings and compares the list with the expected one. The cases differ by a
// single row, "Audio: Enhanced audio" after the volume. That flag is passed in by the test, so one
// descriptor serves both.
TEST(GameSettings, DescriptorGivesExactlyTheseRows) {
    struct Case {
        bool enhanced_audio;
        std::vector<std::string> rows;
    } cases[] = {
        {false,
         {"Display: Fullscreen", "Display: Window scale", "Display: Show FPS", "Graphics: Linear filter",
          "Audio: Audio", "Audio: Volume", "System: Resume game", "System: Save state", "System: Load state",
          "System: State slot"}},
        {true,
         {"Display: Fullscreen", "Display: Window scale", "Display: Show FPS", "Graphics: Linear filter",
          "Audio: Audio", "Audio: Volume", "Audio: Enhanced audio", "System: Resume game", "System: Save state",
          "System: Load state", "System: State slot"}},
    };
    const RunOptions descriptor = quelmarch::game_descriptor();
    for (const Case& c : cases) {
        SettingsBridgeState bridge;
        SettingsMenuModel* m = build_session_settings_menu(descriptor, bridge, c.enhanced_audio);
        ASSERT_NE(m, nullptr);
        std::vector<std::string> rows;
        for (uint64_t s = 0; s < m->section_count; ++s) {
            // Entering section s selects the level that the row count and row info calls below
            // read, so it has to come first.
            settings_menu_enter_section(m, s);
            for (uint64_t i = 0; i < settings_menu_level_row_count(m); ++i) {
                SettingsRowInfo info;
                ASSERT_TRUE(settings_menu_row_info(m, i, &info));
                rows.push_back(std::string(m->sections[s]) + ": " + info.label);
                // The item pointer is tested before its key is read; a row without an item is
                // still listed by its label.
                if (info.item && std::string(info.item->key) == "system.state_slot") {
                    EXPECT_EQ(info.item->min, 1);
                    EXPECT_EQ(info.item->max, 9);
                }
            }
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(m->desc.layout_flags, 0u);
        // The menu keeps the address of this iteration's bridge, so it is freed before the bridge
        // goes out of scope.
        EXPECT_EQ(m->desc.context, &bridge);
        settings_menu_free(m);
    }
}

} // namespace
