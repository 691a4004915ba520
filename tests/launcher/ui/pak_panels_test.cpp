// The accessory-pak pages: when the "tpak" page shows, the panel grid, and
// the Transfer Pak body's texts, sizes and its Remove.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imgui_frame.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/controller_page.hpp"
#include "launcher/ui/pak_panels.hpp"
#include "launcher/ui/transfer_pak.hpp"

using namespace tolvane;

namespace {

// A four-player host with a Transfer Pak slot per player.
LauncherModel* pak_model() {
    // There is one static model, wiped on each call. A test starts from zeroes whatever ran before
    // it, but a second call would also clear the model that an earlier pointer refers to.
    static LauncherModel model;
    std::memset(&model, 0, sizeof model);
    model.max_players = 4;
    model.pak_players = 4;
    return &model;
}

// Fills player p's record as the host's report would, by copying the struct's bytes. The strcpy
// calls do not check lengths, so each text must fit its field with the terminator.
void report(LauncherModel* m, int p, const char* label, const char* title, const char* id, int32_t colour) {
    LauncherPakInfo info{};
    std::strcpy(info.label, label);
    std::strcpy(info.save_title, title);
    std::strcpy(info.save_id, id);
    info.colour = colour;
    std::memcpy(m->pak_info_records[p], &info, sizeof info);
    // The record is only read while this flag is set, which the lines test checks by clearing it
    // again.
    m->pak_info_valid[p] = 1;
}

} // namespace

TEST(PakPanels, PageShowsOnceSomePlayerHoldsATransferPak) {
    LauncherModel* m = pak_model();
    EXPECT_FALSE(tpak_page_available(nullptr));
    EXPECT_FALSE(tpak_page_available(m)) << "automatic slots without cartridges read None";
    // Index 2 is the third player: the page has to look at all offered slots, not just the first.
    std::strcpy(m->settings.pak_rom_path[2], "carts/red.gb");
    EXPECT_TRUE(tpak_page_available(m)) << "a cartridge makes an automatic slot a Transfer Pak";
    m->settings.pak_rom_path[2][0] = 0;
    // The cartridge was removed just above, so only the forced kind, 1, can keep the page showing.
    m->settings.pak_kind[1] = 1;
    EXPECT_TRUE(tpak_page_available(m)) << "forced to Transfer Pak";
    // Player 2's forced kind stays set here and below, which shows that the slot count outranks
    // the kind.
    m->max_players = 1;
    EXPECT_FALSE(tpak_page_available(m)) << "player 2 has no slot with one player";
    m->max_players = 4;
    m->pak_players = 0;
    EXPECT_FALSE(tpak_page_available(m)) << "paks not offered";
}

TEST(PakPanels, GridColumnsAndWidths) {
    struct Case {
        float available, gap;
        int panels, columns;
        float width;
    } cases[] = {
        {1000, 16, 4, 3, (1000 - 32) / 3.0f}, {615, 16, 4, 1, 615}, {616, 16, 4, 2, 300},
        {2000, 16, 2, 2, 992},                {200, 16, 3, 1, 200}, {1000, 16, 0, 1, 1000},
    };
    for (const Case& c : cases) {
        // A column needs 300 units: two take 2 * 300 + 16 = 616, so 615 falls back to one. At
        // 1000, three fit and share (1000 - 32) / 3 each, while four would need 1248. There are
        // never more columns than panels, yet no panels still gives one column, which keeps the
        // width's divisor above zero.
        int columns = pak_panel_columns(c.available, c.gap, c.panels);
        EXPECT_EQ(columns, c.columns) << c.available << " " << c.panels;
        EXPECT_FLOAT_EQ(pak_panel_width(c.available, c.gap, columns), c.width) << c.available;
    }
    // Two columns would leave (10 - 16) / 2 = -3 units each, so the gap is ignored and the whole
    // width is returned.
    EXPECT_FLOAT_EQ(pak_panel_width(10, 16, 2), 10) << "a panel narrower than a unit takes the full width";
    // The card and the pak sit side by side from the same 616 units at which the grid takes two
    // columns.
    EXPECT_FALSE(controller_card_beside_pak(615, 16));
    EXPECT_TRUE(controller_card_beside_pak(616, 16));
}

TEST(TransferPak, LinesFollowTheCartridgeAndTheHostReport) {
    LauncherModel* m = pak_model();
    TransferPakLines l = transfer_pak_lines(m, 0);
    EXPECT_STREQ(l.first, "Empty");
    EXPECT_STREQ(l.second, "No cartridge");
    EXPECT_TRUE(l.first_muted);
    EXPECT_EQ(l.cart_icon, 0);

    // Both kinds of separator are mixed on purpose: stopping at the last backslash would give
    // "carts/Pocket Red.gb".
    std::strcpy(m->settings.pak_rom_path[0], "C:\\games\\carts/Pocket Red.gb");
    l = transfer_pak_lines(m, 0);
    EXPECT_STREQ(l.first, "Pocket Red.gb") << "the name after the last separator of either kind";
    EXPECT_STREQ(l.second, "No save data");
    EXPECT_EQ(l.cart_icon, 0);

    struct Case {
        const char *label, *title, *id;
        int32_t colour;
        const char *first, *second;
        int icon;
    } cases[] = {
        {"POCKET RED", "Ash", "12345", 1, "POCKET RED", "Ash  \xc2\xb7  ID 12345", 1},
        {"", "Ash", "", 4, "Pocket Red.gb", "Ash", 4},
        {"BLUE", "", "777", 5, "BLUE", "No save data", 0},
        {"BLUE", "", "", 0, "BLUE", "No save data", 0},
    };
    for (const Case& c : cases) {
        // The cartridge path from above stays set, so an empty label falls back to its file name.
        // A title without an ID stands alone, and an ID without a title counts as no save data.
        // Colours 1 and 4 select an icon of the same number, while 0 and 5 give none.
        report(m, 0, c.label, c.title, c.id, c.colour);
        l = transfer_pak_lines(m, 0);
        EXPECT_STREQ(l.first, c.first) << c.label;
        EXPECT_STREQ(l.second, c.second) << c.label;
        EXPECT_EQ(l.cart_icon, c.icon) << c.colour;
        EXPECT_FALSE(l.first_muted);
    }
    // A report whose texts fill their fields is read only up to each field's end.
    LauncherPakInfo full;
    // No text field has a terminator now, so an unbounded read would run on into the next field.
    // The colour is set afterwards because the fill would overwrite it too.
    std::memset(&full, 'x', sizeof full);
    full.colour = 2;
    std::memcpy(m->pak_info_records[0], &full, sizeof full);
    l = transfer_pak_lines(m, 0);
    EXPECT_EQ(std::strlen(l.first), sizeof full.label - 1);
    EXPECT_EQ(l.cart_icon, 2);
    // The record's bytes stay in place and only the flag goes, so any text from them would show
    // that the flag was not checked.
    m->pak_info_valid[0] = 0;
    EXPECT_STREQ(transfer_pak_lines(m, 0).second, "No save data") << "a report not marked valid is ignored";
}

TEST(TransferPak, ButtonWidthsAndTheEmptyBodyHeight) {
    // The expected widths fit a button 100 units narrower than the text column but not under 80:
    // 300 gives 200, 160 would give 60 and is raised to 80, and 900 is first held to 420, giving
    // 320.
    EXPECT_FLOAT_EQ(transfer_pak_button_width(300), 200);
    EXPECT_FLOAT_EQ(transfer_pak_button_width(160), 80);
    EXPECT_FLOAT_EQ(transfer_pak_button_width(900), 320) << "the text column stops at 420";
    EXPECT_FLOAT_EQ(transfer_pak_column_width(900), 420);

    LauncherModel* m = pak_model();
    // ImGui calls need a running frame and an open window, and both cursor readings must be taken
    // in that window for their difference to be the body's height.
    test_support::ImGuiFrame frame;
    ImGui::Begin("pak");
    float top = ImGui::GetCursorPosY();
    pak_body_transfer(m, launcher_theme_for("n64"), 0);
    EXPECT_FLOAT_EQ(ImGui::GetCursorPosY() - top, kTransferPakBodyHeight);
    ImGui::End();
}

TEST(TransferPak, RemoveKeepsAnAutomaticSlotATransferPak) {
    LauncherModel* m = pak_model();
    launcher_model_set_pak_cartridge(m, 1, "carts/blue.gb");
    // Written after the cartridge call so that the slot starts as automatic whatever that call
    // stores.
    m->settings.pak_kind[1] = 0;  // automatic: a Transfer Pak because a cartridge is set
    ASSERT_EQ(launcher_model_get_pak_kind(m, 1), 1);
    transfer_pak_remove(m, 1);
    EXPECT_STREQ(m->settings.pak_rom_path[1], "");
    // An automatic slot without a cartridge reads as None, so Remove cannot just clear the path:
    // the slot would lose its body and the player the place to insert another cartridge.
    EXPECT_EQ(launcher_model_get_pak_kind(m, 1), 1);
    EXPECT_TRUE(pak_has_body(m, 1)) << "the slot shows the empty Transfer Pak body";
}
