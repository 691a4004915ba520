// The shared drawing helpers: asset paths, text shorteners, picture limits
// and the colour key.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imgui_frame.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/launcher_texture.hpp"

using namespace tolvane;

namespace {

// Exercises the helpers that prepare paths, long strings and pixels for drawing. Path results are
// compared with SDL's program folder from base_folder(), shortened strings go through
// valid_utf8(), and the texture tests pass plain sizes and bytes. The shorteners measure with the
// current ImGui font, so their tests keep an ImGuiFrame alive throughout.
std::string base_folder() {
    char* b = SDL_GetBasePath();
    std::string s = b ? b : "";
    SDL_free(b);
    return s;
}

bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length; a stray continuation byte gives 0 and fails. E2 82
        // without its third byte fails too, as 3 bytes are announced and 2 remain.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

} // namespace

TEST(LauncherDrawing, AssetPathsResolveAgainstTheProgramFolder) {
    std::string base = base_folder();
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(launcher_asset_path("assets\\img\\x.tga"), base + "assets/img/x.tga");
    EXPECT_EQ(launcher_asset_path("C:\\data\\x.tga"), "C:/data/x.tga");
    // A drive letter without a slash after it does not make a path absolute.
    EXPECT_EQ(launcher_asset_path("C:x.tga"), base + "C:x.tga");
    EXPECT_EQ(launcher_asset_path("/srv/x.tga"), "/srv/x.tga");
    EXPECT_EQ(launcher_asset_path(nullptr), base);
}

TEST(LauncherDrawing, ShortenersKeepWholeCharacters) {
    test_support::ImGuiFrame frame;
    // Two-byte and three-byte characters throughout, so every cut lands near one.
    std::string text;
    // Fifteen characters of each length, 75 bytes in all.
    for (int i = 0; i < 30; ++i) text += i % 2 ? "\xC3\xA9" : "\xE2\x82\xAC";
    float full = ImGui::CalcTextSize(text.c_str()).x;
    for (float width = 10; width < full; width += 7) {
        std::string end = ellipsize_to_width(text.c_str(), width);
        EXPECT_TRUE(valid_utf8(end)) << width;
        EXPECT_EQ(end.substr(end.size() - 3), "...");
        char left[400];
        fit_text_left(text.c_str(), width, left, sizeof left);
        EXPECT_TRUE(valid_utf8(left)) << width;
        // This shortener puts the single character U+2026 in front, three bytes long, while
        // ellipsize_to_width ends with three ASCII dots.
        EXPECT_EQ(std::string(left).substr(0, 3), "\xE2\x80\xA6");
    }
    EXPECT_EQ(ellipsize_to_width("short", 1000), "short");
    // The dots are returned even where they are wider than the limit.
    EXPECT_EQ(ellipsize_to_width("short", 1), "...");
    char out[16];
    fit_text_left("short", 1000, out, sizeof out);
    EXPECT_STREQ(out, "short");
}

TEST(LauncherDrawing, LongPathIsCutBeforeACharacterThatWouldNotFit) {
    test_support::ImGuiFrame frame;
    // 420 bytes of three-byte characters after one ASCII byte: the first
    // candidate is longer than the 319-byte buffer, and its cut point falls
    // inside a character unless the cut is moved.
    std::string text = "x";
    for (int i = 0; i < 140; ++i) text += "\xE2\x82\xAC";
    char out[512];
    fit_text_left(text.c_str(), 100000, out, sizeof out);
    EXPECT_EQ(std::string(out), text) << "fits whole";
    // One pixel less than the full width forces a cut of the 421-byte text.
    fit_text_left(text.c_str(), ImGui::CalcTextSize(text.c_str()).x - 1, out, sizeof out);
    EXPECT_TRUE(valid_utf8(out));
    EXPECT_LE(std::string(out).size(), 319u);
}

TEST(LauncherTexture, PictureLimits) {
    struct Case {
        int w, h, max;
        bool ok;
    } cases[] = {{4096, 4096, 4096, true},  {4097, 4096, 8192, false}, {4096, 4096, 2048, false},
                 {1, 1, 16, true},         {0, 5, 16, false},         {5, -1, 16, false},
                 {16777216, 1, 1 << 25, true}, {16777217, 1, 1 << 25, false}};
    // 4096 x 4096 is 16,777,216 pixels and passes; 4097 x 4096 is 16,781,312 and fails although
    // both sides are below 8192. The area is therefore limited apart from the side length.
    for (const Case& c : cases) EXPECT_EQ(texture_size_accepted(c.w, c.h, c.max), c.ok) << c.w << "x" << c.h;
}

TEST(LauncherTexture, ColourKeyClearsPixelsNearTheCorner) {
    // Magenta corner; the second pixel is 24 away in every channel, the third 25 in one.
    std::vector<uint8_t> px = {255, 0, 255, 255, 231, 24, 231, 255, 255, 25, 255, 255, 0, 0, 0, 255};
    // The first pixel is the key. The second differs by 255 - 231 = 24, which is within the
    // tolerance; the third has green 25 and keeps its alpha.
    apply_colour_key(px.data(), 4, 1, 24);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 0);
    EXPECT_EQ(px[11], 255);
    EXPECT_EQ(px[15], 255);
    std::vector<uint8_t> kept = {255, 0, 255, 255};
    // With -1 even the corner pixel, which equals the key, stays opaque.
    apply_colour_key(kept.data(), 1, 1, -1);
    EXPECT_EQ(kept[3], 255) << "no key below tolerance 0";
}
