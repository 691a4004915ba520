// The game panel's box art: the picture fitted into its box.
#include <gtest/gtest.h>

#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/game_panel.hpp"
#include "launcher/ui/main_window.hpp"

using namespace tolvane;

TEST(BoxArt, APictureFitsItsBoxKeepingItsAspect) {
    struct Case {
        int texture_width, texture_height;
        float h, w, width, height;
    } cases[] = {
        {240, 320, 368, 400, 276, 368},   // a tall cover takes the box's height
        {320, 240, 368, 400, 400, 300},   // a wide one takes its width
        {400, 400, 368, 368, 368, 368},   // exactly the box
        {1, 1000, 200, 400, 0.2f, 200},
        {0, 100, 200, 400, 0, 0},         // no picture
        {100, 0, 200, 400, 0, 0},
    };
    for (const Case& c : cases) {
        const ImVec2 size = box_art_size(c.texture_width, c.texture_height, c.h, c.w);
        EXPECT_FLOAT_EQ(size.x, c.width) << c.texture_width << "x" << c.texture_height;
        EXPECT_FLOAT_EQ(size.y, c.height) << c.texture_width << "x" << c.texture_height;
    }
}

namespace game_panel_page {

int attach_sbi(const char*, const char*, char*, uint64_t, char*, uint64_t) { return 1; }

} // namespace game_panel_page

// The browse button names the selected disc of a set and SBI side files,
// the MSU-1 block takes the host's prompt text: a disc console's panel
// against this game's.
TEST(GamePanel, BrowseLabelsAndTheMsu1PromptFollowTheHost) {
    using namespace tolvane;
    launcher_test::WorkingFolder folder("game_panel_labels");
    const LauncherTheme theme = launcher_theme_for("psx");
    static const LauncherDiscSlot kDiscs[2] = {{1, "Disc 1", "/discs/one.cue"}, {2, "Disc 2", "/discs/two.cue"}};
    struct Case {
        const char* name;
        bool psx;
        const char* label;
    } cases[] = {{"gba", false, "Browse For ROM"}, {"psx", true, "Browse For Disc 2 / SBI"}};
    for (const Case& c : cases) {
        LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
        if (c.psx) {
            d.platform_name = "PLAYSTATION";
            d.content_noun = "Disc";
            d.discs = kDiscs;
            d.disc_count = 2;
            d.sbi_attach = game_panel_page::attach_sbi;
        }
        d.offers_msu1 = 1;
        d.msu1_prompt_text = c.psx ? "Patch the disc for CD audio?" : nullptr;
        auto m = launcher_test::hosted_model(nullptr, &d);
        m->msu1_prompt_visible = 1;
        if (c.psx) m->selected_disc = 1;
        g_dashboard_height = 900;
        test_support::HeadlessPage page([&] { draw_game_panel(m.get(), theme, true); }, 440, 900);
        EXPECT_TRUE(page.shows(c.label)) << c.name;
        EXPECT_TRUE(page.shows(c.psx ? "Patch the disc for CD audio?" : "An MSU-1 patch exists for this game.")) << c.name;
    }
    EXPECT_STREQ(launcher_ui_backend_name(), "Dear ImGui");
}
