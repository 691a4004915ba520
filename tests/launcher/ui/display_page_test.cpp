// The DISPLAY panel's row order and its shader preset scan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "launcher/core/display_settings.hpp"
#include "launcher/ui/display_page.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

LauncherModel* blank_model() {
    static LauncherModel model;
    std::memset(&model, 0, sizeof model);
    return &model;
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "// preset\n";
}

} // namespace

TEST(DisplayPage, OrderFollowsTheOffers) {
    LauncherModel* m = blank_model();
    EXPECT_FALSE(display_uses_full_order(m));
    EXPECT_FALSE(display_panel_has_rows(m));
    m->offers_vsync = 1;
    EXPECT_FALSE(display_uses_full_order(m)) << "VSync alone keeps the compact order";
    EXPECT_TRUE(display_panel_has_rows(m));
    m->offers_screen_model = 1;
    EXPECT_TRUE(display_uses_full_order(m)) << "a screen model switches to the full order";
}

TEST(DisplayPage, ShaderScanSkipsHiddenFoldersAndFiles) {
    fs::path dir = test_support::fresh_test_folder("shader_scan");
    touch(dir / "_drafts" / "soft.glsl");
    touch(dir / "crt" / ".hidden.glslp");
    touch(dir / "crt" / "royale-fast.glslp");
    touch(dir / "notes.txt");
    touch(dir / "LCD_grid.GLSL");
    std::vector<ShaderPreset> presets = scan_shader_presets(dir.string());
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].name, "Crt Royale Fast");
    EXPECT_EQ(presets[0].path, (dir / "crt" / "royale-fast.glslp").string());
    EXPECT_EQ(presets[1].name, "LCD Grid");
    EXPECT_TRUE(scan_shader_presets((dir / "missing").string()).empty());
}

TEST(DisplayPage, ChosenPresetsAreStoredRelativeToTheirBase) {
    struct Case {
        const char* preset;
        const char* platform;
        const char* expected;
    } cases[] = {
        {"/opt/game/assets/shaders/crt/royale.glslp", "GAME BOY ADVANCE", "../game/assets/shaders/crt/royale.glslp"},
        {"/opt/game/assets/shaders/crt/royale.glslp", nullptr, "../game/assets/shaders/crt/royale.glslp"},
        {"/opt/game/assets/shaders/crt/royale.glslp", "SUPER NINTENDO", "assets/shaders/crt/royale.glslp"},
        {"/opt/work/lcd.glsl", "GAME BOY ADVANCE", "lcd.glsl"},
        // No relative form between a relative and an absolute path: the full path.
        {"presets/lcd.glsl", "GAME BOY ADVANCE", "presets/lcd.glsl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shader_stored_path(c.preset, c.platform, "/opt/game/assets/shaders", "/opt/work"), c.expected)
            << c.preset << " " << (c.platform ? c.platform : "(none)");
}

TEST(DisplayPage, FolderNamesAfterTheLastSeparator) {
    EXPECT_STREQ(path_last_component("/packs/Hyrule HD"), "Hyrule HD");
    EXPECT_STREQ(path_last_component("C:\\packs\\Hyrule HD"), "Hyrule HD");
    EXPECT_STREQ(path_last_component("plain"), "plain");
    EXPECT_STREQ(path_last_component("/packs/"), "");
}

TEST(DisplayPage, RenderThreadRowsReadTheRenderThreadFlag) {
    LauncherModel* m = blank_model();
    m->settings.render_thread = 1;
    EXPECT_FALSE(launcher_model_render_thread_available(m)) << "not offered";
    m->offers_render_thread = 1;
    EXPECT_FALSE(launcher_model_render_thread_available(m)) << "renderer 0 draws on the game's thread";
    m->settings.renderer = 1;
    EXPECT_TRUE(launcher_model_render_thread_available(m));
    EXPECT_TRUE(launcher_model_get_present_thread(m)) << "Present thread is open while the render thread is on";
    m->settings.render_thread = 0;
    m->settings.present_thread = 1;
    EXPECT_FALSE(launcher_model_get_present_thread(m)) << "a stored present flag alone does not open it";
}
