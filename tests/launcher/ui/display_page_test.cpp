// The DISPLAY panel's row order and its shader preset scan.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drawn_text.hpp"
#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/core/display_settings.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "mods/mod_service_table.hpp"
#include "launcher/ui/display_page.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

// Checks which rows the DISPLAY panel offers and how its helpers treat paths and flags. The small
// tests set a few fields on blank_model() and ask one function. The row test builds host
// descriptors, makes a model from each, and has panel_text() draw the panel headless so that
// shows() can search the text that was really drawn. blank_model() returns one static model and
// zeroes it on every call, so a pointer from an earlier call loses its settings too.
LauncherModel* blank_model() {
    static LauncherModel model;
    std::memset(&model, 0, sizeof model);
    return &model;
}

// The parent folders come first because ofstream does not create them. Each file gets the same
// content, so only names and places can set the presets apart.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "// preset\n";
}

} // namespace

TEST(DisplayPage, OrderFollowsTheOffers) {
    LauncherModel* m = blank_model();
    EXPECT_FALSE(display_uses_full_order(m));
    EXPECT_FALSE(display_panel_has_rows(m));
    // VSync adds a row without changing the order, so the two questions have different answers
    // here.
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
    // Upper-case extension: the match must ignore case for this one to be found.
    touch(dir / "LCD_grid.GLSL");
    std::vector<ShaderPreset> presets = scan_shader_presets(dir.string());
    // Five files, two presets: the underscore folder, the dot file and the .txt file drop out.
    ASSERT_EQ(presets.size(), 2u);
    // The name is built from the path below the scanned folder: crt/royale-fast.glslp loses its
    // extension, the separators become spaces and each word gets a capital first letter. Letters
    // that are already capitals stay, so LCD_grid becomes "LCD Grid".
    EXPECT_EQ(presets[0].name, "Crt Royale Fast");
    EXPECT_EQ(presets[0].path, (dir / "crt" / "royale-fast.glslp").string());
    EXPECT_EQ(presets[1].name, "LCD Grid");
    // A folder that does not exist gives an empty list, not an exception.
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
    // For GAME BOY ADVANCE or no platform the result is relative to /opt/work: one step up to
    // /opt, then down into game. For SUPER NINTENDO it is relative to /opt/game, two levels above
    // the shader folder, so it starts with assets.
    for (const Case& c : cases)
        EXPECT_EQ(shader_stored_path(c.preset, c.platform, "/opt/game/assets/shaders", "/opt/work"), c.expected)
            << c.preset << " " << (c.platform ? c.platform : "(none)");
}

TEST(DisplayPage, FolderNamesAfterTheLastSeparator) {
    EXPECT_STREQ(path_last_component("/packs/Hyrule HD"), "Hyrule HD");
    EXPECT_STREQ(path_last_component("C:\\packs\\Hyrule HD"), "Hyrule HD");
    EXPECT_STREQ(path_last_component("plain"), "plain");
    // A trailing separator leaves an empty name; the component before it is not used instead.
    EXPECT_STREQ(path_last_component("/packs/"), "");
}

TEST(DisplayPage, RenderThreadRowsReadTheRenderThreadFlag) {
    LauncherModel* m = blank_model();
    // Three things must hold together: the flag, the host's offer and a renderer other than 0.
    // They are added one at a time, and only the last step makes the thread available.
    m->settings.render_thread = 1;
    EXPECT_FALSE(launcher_model_render_thread_available(m)) << "not offered";
    m->offers_render_thread = 1;
    EXPECT_FALSE(launcher_model_render_thread_available(m)) << "renderer 0 draws on the game's thread";
    m->settings.renderer = 1;
    EXPECT_TRUE(launcher_model_render_thread_available(m));
    EXPECT_TRUE(launcher_model_get_present_thread(m)) << "Present thread is open while the render thread is on";
    m->settings.render_thread = 0;
    // The opposite mix of the step before: the present flag is set while the render flag is off,
    // so the answer shows which of the two is read.
    m->settings.present_thread = 1;
    EXPECT_FALSE(launcher_model_get_present_thread(m)) << "a stored present flag alone does not open it";
}

namespace display_rows {

// Matched by index with kRendererKeys, so renderer 1 is "OpenGL" with the key "gl".
const char* const kRenderers[] = {"Software", "OpenGL", ""};
const char* const kRendererKeys[] = {"soft", "gl", "none"};
const char* const kResolutions[] = {"Native", "2x (480p)", "Match display"};
// Matched by index with kResolutions. A value is not its index: "Match display" stands at index 2
// and has the value 0.
const int32_t kResolutionValues[] = {1, 2, 0};

// A mod catalogue whose one enabled feature turns VSync off.
int32_t one_feature(void*) { return 1; }
// The index is ignored because one_feature reports a count of 1. Returning 1 tells the caller that
// the record was filled.
int32_t vsync_off_feature(void*, int32_t, ModFeatureInfo* out) {
    std::snprintf(out->name, sizeof out->name, "Uncapped frame rate");
    out->enabled = 1;
    out->vsync_off = 1;
    return 1;
}

// The DISPLAY panel's lines in a headless frame.
std::vector<std::string> panel_text(LauncherModel* m) {
    test_support::ImGuiFrame frame;
    std::vector<std::string> lines;
    // Two passes, because ImGui settles window size and layout over frames; only the lines of the
    // second pass are returned.
    for (int i = 0; i < 2; ++i) {
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoTitleBar);
        // Text outside the window is clipped and would count as missing, so the window is made
        // tall.
        ImGui::SetWindowSize(ImVec2(540, 860));
        draw_display_controls(m, launcher_theme_for("psx"));
        ImGui::End();
        ImGui::Render();
        // Read the text before NewFrame, since ImGui's draw data is valid only until then.
        lines = test_support::drawn_text_lines(ImGui::GetDrawData());
        ImGui::NewFrame();
    }
    return lines;
}

// A match anywhere inside a line is enough, so a label still counts when a value shares its line.
bool shows(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

} // namespace display_rows

// The rows of a console that offers them, against this game's panel.
TEST(DisplayPage, RowsOfAHostThatOffersThem) {
    using namespace display_rows;
    launcher_test::WorkingFolder folder("display_rows");
    LauncherHostDescriptor gba = launcher_test::hosted_descriptor(nullptr);
    gba.offers_screen_model = 1;
    // Starts as a copy of gba, which is why the screen model row is expected on both.
    LauncherHostDescriptor psx = gba;
    psx.platform_name = "PLAYSTATION";
    psx.renderer_names = kRenderers;
    psx.renderer_keys = kRendererKeys;
    psx.renderer_count = 3;
    psx.renderer_help = "OpenGL draws through the GPU.";
    psx.offers_renderer = 1;
    psx.offers_resolution_options = 1;
    psx.internal_resolution_names = kResolutions;
    psx.internal_resolution_values = kResolutionValues;
    psx.internal_resolution_count = 3;
    psx.internal_resolution_help = "Higher costs more.";
    psx.offers_antialiasing = psx.offers_fmv_filter = psx.offers_presentation_target = psx.offers_vsync = 1;
    psx.hide_linear_filter_row = 1;
    psx.aspect_mask = 2;
    psx.aspect_label = "Display aspect";
    auto g = launcher_test::hosted_model(nullptr, &gba);
    auto p = launcher_test::hosted_model(nullptr, &psx);
    // Renderer 1, since the frame interpolation row is hidden on renderer 0.
    p->settings.renderer = 1;
    p->settings.frame_interpolation = 1;
    p->settings.antialiasing = 0;
    const auto gl = panel_text(g.get()), pl = panel_text(p.get());
    struct Row {
        const char* text;
        bool gba, psx;
    } rows[] = {
        {"Linear filtering", true, false},   {"Screen model", true, true},
        {"Renderer", false, true},           {"OpenGL", false, true},
        {"OpenGL draws through the GPU.", false, true},
        {"Internal resolution", false, true}, {"Native", false, true},
        {"Higher costs more.", false, true},  {"Supersampling", false, false},
        {"Frame interpolation", false, true}, {"Presentation target", false, true},
        {"Display aspect", false, true},      {"VSync", false, true},
        {"FMV filtering", false, true},
    };
    for (const Row& r : rows) {
        // Supersampling is expected on neither side: gba does not offer antialiasing, and psx has
        // a resolution list that takes its place.
        EXPECT_EQ(shows(gl, r.text), r.gba) << "gba: " << r.text;
        EXPECT_EQ(shows(pl, r.text), r.psx) << "psx: " << r.text;
    }

    // Supersampling without a resolution list; frame interpolation hidden on renderer 0.
    psx.internal_resolution_names = nullptr;
    // A new model is made from the changed descriptor; p has already been drawn with the list in
    // place.
    auto q = launcher_test::hosted_model(nullptr, &psx);
    q->settings.renderer = 0;
    const auto ql = panel_text(q.get());
    EXPECT_TRUE(shows(ql, "Supersampling"));
    EXPECT_FALSE(shows(ql, "Frame interpolation"));

    // A mod that turns VSync off locks the row and names itself.
    ModServiceTable mods{};
    mods.feature_count = one_feature;
    mods.get_feature = vsync_off_feature;
    q->mod_table = &mods;
    // The name at the end of the line is the one vsync_off_feature wrote, so the text proves that
    // the panel asked the table.
    EXPECT_TRUE(shows(panel_text(q.get()), "Off while this mod is on: Uncapped frame rate"));
}
