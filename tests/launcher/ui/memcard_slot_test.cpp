// The memory-card SAVES page: cells per profile, the grid, the picture box,
// the card's name and used blocks, and what the cell's controls change.
#include "launcher/ui/memcard_slot.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "blank_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/ui/saves_page.hpp"

namespace {

using namespace tolvane;

TEST(MemcardPage, CellsFollowTheProfileSlotsAndTheQuickModsOffer) {
    LauncherModel* m = launcher_test::blank_model();
    LauncherPlatformProfile profile{};
    m->profile = &profile;
    struct Case {
        uint32_t slots;
        bool quick;
        int cells;
    } cases[] = {{1, false, 1}, {2, false, 2}, {3, false, 2}, {0, false, 2}, {1, true, 2}, {2, true, 3}};
    for (const Case& c : cases) {
        profile.memcard_slots = c.slots;
        m->quick_mods_offered = c.quick;
        EXPECT_EQ(memcard_cell_count(m), c.cells) << c.slots << " " << c.quick;
    }
    EXPECT_EQ(launcher_platform_profile_by_id("psx")->memcard_slots, 2u);
    EXPECT_EQ(launcher_platform_profile_by_id("psx")->save_page_kind, 2u);
    EXPECT_EQ(launcher_platform_profile_by_id("gba")->save_page_kind, 1u);
}

TEST(MemcardPage, GridColumnsAndCellWidth) {
    struct Case {
        float width, gap;
        int cells, columns;
        float cell;
    } cases[] = {
        {1084, 8, 3, 3, 300},  // room for three
        {700, 8, 3, 2, 300},   // two slots on the first row, Quick Mods alone below
        {607, 8, 3, 1, 300},   // one short of two columns
        {608, 8, 3, 2, 300},
        {1084, 8, 2, 2, 300},  // never more columns than cells
        {250, 8, 3, 1, 250},   // one column narrower than a cell takes the width
        {0, 8, 2, 1, 0},
    };
    for (const Case& c : cases) {
        MemcardGrid g = memcard_grid(c.width, c.gap, c.cells);
        EXPECT_EQ(g.columns, c.columns) << c.width;
        EXPECT_FLOAT_EQ(g.cell_width, c.cell) << c.width;
    }
}

TEST(MemcardPage, PictureBoxInBothLayouts) {
    struct Case {
        bool fill;
        float w, h, box_w, box_h;
    } cases[] = {
        {false, 300, 600, 97.4634f, 108},
        {true, 300, 150, 83.02439f, 92},               // too little room: the small box
        {true, 300, 600, 0.902439f * 166.216215f, 166.216215f},  // by the width
        {true, 300, 250, 0.902439f * 140, 140},         // by the height
        {true, 1000, 1000, 0.902439f * 200, 200},      // at most 200 tall
    };
    for (const Case& c : cases) {
        MemcardBox b = memcard_picture_box(c.fill, c.w, c.h);
        EXPECT_NEAR(b.width, c.box_w, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(b.height, c.box_h, 0.01) << c.w << "x" << c.h;
    }
}

TEST(MemcardPage, NameAndUsedBlocks) {
    LauncherModel* m = launcher_test::blank_model();
    std::snprintf(m->settings.memcard_path[0], 512, "C:\\cards\\epoch.mcd");
    EXPECT_EQ(memcard_slot_name(m, 0), "epoch.mcd");
    std::snprintf(m->settings.memcard_path[0], 512, "/home/ana/cards/");
    EXPECT_EQ(memcard_slot_name(m, 0), "Memory Card 1");
    EXPECT_EQ(memcard_slot_name(m, 1), "Memory Card 2");
    // 38 ASCII bytes and a two-byte character: cut before the character, not inside it.
    std::snprintf(m->settings.memcard_path[1], 512, "/c/%s\xC3\xA9.mcd", std::string(38, 'a').c_str());
    EXPECT_EQ(memcard_slot_name(m, 1), std::string(38, 'a'));
    EXPECT_EQ(memcard_used_blocks(0x7FFF), 15);
    EXPECT_EQ(memcard_used_blocks(0x8000), 0);
    EXPECT_EQ(memcard_used_blocks(0x0005), 2);
}

TEST(MemcardPage, DrawingThePageTogglesNothingAndClearsTheFillFlag) {
    test_support::ImGuiFrame frame;
    LauncherModel* m = launcher_test::blank_model();
    m->profile = launcher_platform_profile_by_id("psx");
    m->quick_mods_offered = 1;
    LauncherTheme theme{};
    ImGui::Begin("page");
    saves_fill_height = true;
    draw_saves_page(m, theme);
    EXPECT_FALSE(saves_fill_height);
    ImGui::End();
    EXPECT_TRUE(launcher_model_memcard_slot_enabled(m, 0));
    EXPECT_TRUE(launcher_model_memcard_slot_enabled(m, 1));
}

} // namespace
