// The launcher's font atlas at the display's density.
#include "launcher/ui/launcher_fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

using namespace tolvane;

namespace {

// Plain copies of the numbers, because the fonts they come from are destroyed with the ImGui
// context before the caller compares them.
struct Measured {
    float font_size, scale, text_width;
    int atlas_height;
};

// Each call uses its own context, so atlases of different densities never mix. The fonts must be
// added before the texture data is fetched, which builds the atlas, and NewFrame needs that atlas
// before text can be measured.
Measured build_at(float density, const char* main_font) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    LauncherTheme theme = launcher_theme_for("gba");
    build_font_atlas(theme, density, main_font, nullptr, nullptr, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    Measured m{io.Fonts->Fonts[0]->FontSize, io.Fonts->Fonts[0]->Scale, ImGui::CalcTextSize("Harrowfen").x, h};
    ImGui::EndFrame();
    ImGui::DestroyContext();
    return m;
}

} // namespace

// Font size times scale must stay constant: with a theme size of 16, density 2 would give 32 times
// 0.5, again 16. Text width gets a 5 percent tolerance.
TEST(LauncherFonts, ADenseDisplayGetsLargerGlyphsAtTheSameLogicalSize) {
    const char* lato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
    for (const char* font : {lato, static_cast<const char*>(nullptr)}) {
        // The null entry selects the built-in font, so that case runs even where the font file is
        // not installed.
        if (font && !std::filesystem::exists(font)) continue;
        const float size = launcher_theme_for("gba").font_size;
        Measured one = build_at(1, font), two = build_at(2, font), none = build_at(0, font);
        EXPECT_FLOAT_EQ(one.font_size, size) << (font ? font : "built-in");
        EXPECT_FLOAT_EQ(one.scale, 1);
        EXPECT_FLOAT_EQ(two.font_size, 2 * size) << "glyphs rasterised at twice the size";
        EXPECT_FLOAT_EQ(two.scale, 0.5f);
        EXPECT_NEAR(two.text_width, one.text_width, 0.05f * one.text_width) << "the same width on screen";
        EXPECT_GT(two.atlas_height, one.atlas_height);
        EXPECT_FLOAT_EQ(none.font_size, size) << "a density of 0 counts as 1";
    }
}
