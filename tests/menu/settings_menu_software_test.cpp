// The software drawing: its scale, the dimming, the toast count, the 5x7
// text, the status panel, and a picture of the menu kept as PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/image_writers.hpp"
#include "menu/runtime_settings_schema.hpp"
#include "menu/settings_menu_drawing.hpp"

namespace {

using namespace tolvane;

// Carries full alpha, so it can be compared with whole pixels.
constexpr uint32_t kAccent = 0xFF766CF0;

// A picture without padding between rows, so the pitch is width x 4 bytes. canvas() points into
// the vector and is valid only while the Buffer lives and its vector is not resized.
struct Buffer {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    Buffer(int32_t w, int32_t h, uint32_t fill = 0xFFFFFFFF) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
    SoftwareCanvas canvas() { return {pixels.data(), width, height, width * 4}; }
    void save(const std::string& name) const {
        std::vector<uint8_t> rgb;
        for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        const std::filesystem::path path = std::filesystem::path(HARROWFEN_TEST_OUTPUT_DIR) / name;
        ASSERT_TRUE(write_png_rgb(path.string(), rgb.data(), width, height));
    }
};

// get() picks a value by the length of the key modulo 8, so it knows every key: "audio.volume" has
// 12 characters, which gives index 4 and the value 80. Keys with the same remainder share a value.
int values[8] = {1, 3, 0, 1, 80, 1, 2, 0};
int get(void*, const SettingsItem* item, int32_t* out) {
    *out = values[std::string(item->key).size() % 8];
    return 1;
}
// Reports success but stores nothing, so a change made through the menu is not seen by get().
int set(void*, const SettingsItem*, int32_t) { return 1; }

SettingsMenuModel* sample_menu() {
    RuntimeSettingsSchema schema{};
    schema.desc.title = "Quelmarch";
    schema.desc.subtitle = "Game Boy Advance runtime settings";
    schema.desc.get = get;
    schema.desc.set = set;
    schema.features = kFeatureFullscreen | kFeatureWindowScale | kFeatureLinearFilter | kFeatureAudioEnabled |
                      kFeatureVolume | kFeatureResume | kFeatureSaveState | kFeatureLoadState;
    return settings_menu_build(&schema);
}

// The expected scales fit height / 224 with a minimum of 1: 447 still gives 1, 448 gives 2 and 672
// gives 3.
TEST(SoftwareDrawing, ScaleFollowsTheHeightAndTheGameIsDimmed) {
    struct Case {
        int32_t width, height, scale;
    } cases[] = {{320, 200, 1}, {320, 447, 1}, {640, 448, 2}, {960, 672, 3}};
    for (const Case& c : cases) {
        SettingsMenuModel* m = sample_menu();
        settings_menu_open(m);
        Buffer b(c.width, c.height);
        settings_menu_draw_software(m, b.pixels.data(), c.width, c.height, c.width * 4);
        const int32_t e = c.scale;
        // The panel is 244 units wide unless the margins of 6 units on each side leave less. At
        // 640 x 448 that is min(488, 616) = 488, so px is 76.
        const int32_t pw = std::min(244 * e, c.width - 12 * e);
        const int32_t px = (c.width - pw) / 2;
        // White behind the panel darkened by black at alpha 130: 255 * 125 / 255.
        EXPECT_EQ(b.at(0, 0), 0xFF7D7D7Du) << c.height;
        // The outline is e thick, from y 6e.
        EXPECT_EQ(b.at(px + 20 * e, 6 * e), kAccent) << c.height;
        // Rows 6e to 7e - 1 carry the outline. The checks take the first and last of them and the
        // rows just outside, so a wrong thickness or position fails.
        EXPECT_EQ(b.at(px + 20 * e, 7 * e - 1), kAccent) << c.height;
        EXPECT_NE(b.at(px + 20 * e, 7 * e), kAccent) << c.height;
        EXPECT_NE(b.at(px + 20 * e, 6 * e - 1), kAccent) << c.height;
        if (c.height == 448) b.save("settings_software_sections.png");
        settings_menu_free(m);
    }
}

TEST(SoftwareDrawing, ToastOfNinetyFramesLastsNinetyDrawings) {
    SettingsMenuModel* m = sample_menu();
    settings_menu_open(m);
    // The fields are written directly to fix the count at 90. This drawing takes one off per call,
    // whatever time has passed.
    std::snprintf(m->toast, sizeof m->toast, "SAVED");
    m->toast_frames = 90;
    Buffer b(320, 200);
    int shown = 0;
    for (int call = 0; call < 100; ++call) {
        // Accent pixels left from the previous call would be counted again, so the picture is
        // wiped before each drawing.
        std::fill(b.pixels.begin(), b.pixels.end(), 0xFFFFFFFF);
        settings_menu_draw_software(m, b.pixels.data(), b.width, b.height, b.width * 4);
        // The toast's baseline row: accent pixels only while it runs.
        bool accent = false;
        // Rows 182 to 188 are one glyph high at scale 1. The panel covers columns 38 to 281 and
        // its outline is also in the accent colour, so the scan stays within columns 40 to 279.
        for (int32_t y = 200 - 18; y < 200 - 11; ++y)
            for (int32_t x = 40; x < b.width - 40; ++x) accent |= b.at(x, y) == kAccent;
        shown += accent;
    }
    // The ten further calls show that the count rests at 0 instead of wrapping round.
    EXPECT_EQ(shown, 90);
    EXPECT_EQ(m->toast_frames, 0u);
    settings_menu_free(m);
}

TEST(SoftwareDrawing, TextDrawsLowerCaseAsCapitalsAndMissingGlyphsAsQuestionMarks) {
    // Each call draws into a fresh buffer and returns all its pixels, so two texts are equal only
    // if their pictures are.
    auto pixels_of = [](const char* text, int32_t scale) {
        Buffer b(64, 32, 0xFF000000);
        draw_text_5x7(b.canvas(), 2, 2, text, scale, 0xFFFFFF, b.width);
        return b.pixels;
    };
    struct Case {
        const char* text;
        const char* same_as;
        bool same;
    } cases[] = {
        {"a", "A", true}, {"quit", "QUIT", true}, {"@", "?", true}, {"\"$&*;\\^", "???????", true},
        {"B", "A", false}, {"0", "O", false}, {"!", "?", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixels_of(c.text, 2) == pixels_of(c.same_as, 2), c.same) << c.text << " vs " << c.same_as;
    // Codes of 128 and above take no room; the text stops before a glyph
    // that would pass the right limit.
    Buffer b(64, 16, 0xFF000000);
    // The literal is split because the hex escape would otherwise take the B as another digit. Two
    // glyphs at 6 pixels each give 12.
    EXPECT_EQ(draw_text_5x7(b.canvas(), 0, 0, "A\xC3\xA9" "B", 1, 0xFFFFFF, 64), 12);
    EXPECT_EQ(text_width_5x7("A\xC3\xA9" "B", 2), 24);
    // The third glyph would cover columns 12 to 16 and end at 17, past the limit of 16, so the
    // result stays at 12.
    EXPECT_EQ(draw_text_5x7(b.canvas(), 0, 0, "ABCDE", 1, 0xFFFFFF, 16), 12);
}

TEST(SoftwareDrawing, BlendsAndClipsRectangles) {
    Buffer b(8, 8, 0xFF0000FF);
    // From -4 with a size of 6 the rectangle ends before 2, so only rows and columns 0 and 1 are
    // painted.
    fill_rect_blend(b.canvas(), -4, -4, 6, 6, 0xFF0000, 255);
    EXPECT_EQ(b.at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(b.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(b.at(2, 2), 0xFF0000FFu);
    fill_rect_blend(b.canvas(), 4, 4, 10, 10, 0xFF0000, 51);
    // (255 x 51 + 0 x 204) / 255 = 51 red; (0 x 51 + 255 x 204) / 255 = 204 blue.
    EXPECT_EQ(b.at(7, 7), 0xFF3300CCu);
    Buffer s(10, 10, 0xFF000000);
    // The stroke grows inwards: columns 1 and 2 are green, 3 is already inside, and 8 is the last
    // one covered.
    stroke_rect(s.canvas(), 1, 1, 8, 8, 2, 0x00FF00);
    EXPECT_EQ(s.at(1, 1), 0xFF00FF00u);
    EXPECT_EQ(s.at(2, 5), 0xFF00FF00u);
    EXPECT_EQ(s.at(3, 5), 0xFF000000u);
    EXPECT_EQ(s.at(8, 8), 0xFF00FF00u);
}

TEST(SoftwareDrawing, ClosedMenuDrawsOnlyTheStatusPanel) {
    SettingsMenuModel* m = sample_menu();
    Buffer b(320, 200);
    // With no status set, a closed menu must leave every pixel as it was.
    settings_menu_draw_software(m, b.pixels.data(), b.width, b.height, b.width * 4);
    EXPECT_EQ(std::count(b.pixels.begin(), b.pixels.end(), 0xFFFFFFFFu), 320 * 200);
    settings_menu_set_status(m, "Recording", "frame 12\nslot 3");
    settings_menu_draw_software(m, b.pixels.data(), b.width, b.height, b.width * 4);
    // Three lines: width 9 x 6 + 8, height 3 x 9 + 6, centred at y 4.
    const int32_t w = 9 * 6 + 8, x = (320 - w) / 2;
    // The longest line, "Recording", has 9 characters, so w is 62 and x is 129. The height of 33
    // covers rows 4 to 36.
    EXPECT_EQ(b.at(x, 4), kAccent);
    EXPECT_EQ(b.at(x + w - 1, 4 + 33 - 1), kAccent);
    EXPECT_EQ(b.at(x - 1, 4), 0xFFFFFFFFu);
    EXPECT_EQ(b.at(x, 4 + 33), 0xFFFFFFFFu);
    b.save("settings_software_status.png");
    // Refused buffers are left alone.
    Buffer untouched(4, 4);
    // The menu is opened first so that there is something to draw and only the buffer check can
    // stop it.
    settings_menu_open(m);
    // A row of four pixels needs 16 bytes, so a pitch of 12 is refused; the next call is refused
    // for its null pointer.
    settings_menu_draw_software(m, untouched.pixels.data(), 4, 4, 12);
    settings_menu_draw_software(m, nullptr, 4, 4, 16);
    EXPECT_EQ(untouched.at(0, 0), 0xFFFFFFFFu);
    settings_menu_free(m);
}

TEST(SoftwareDrawing, InsideASectionTheSelectedRowIsLitAndKeptAsPicture) {
    SettingsMenuModel* m = sample_menu();
    settings_menu_open_section(m, "System");
    // Moves the selection from row 0 to row 1, so the highlight must have left the first row.
    settings_menu_input(m, kSettingsInputDown, 1, 0);
    Buffer b(480, 448, 0xFF204060);
    settings_menu_draw_software(m, b.pixels.data(), b.width, b.height, b.width * 4);
    b.save("settings_software_system.png");
    // The title and subtitle do not fit one line, so the list starts 10e
    // lower; the highlight band of row 1 starts at 38e + 10e + 15e - 3e.
    const int32_t e = 2, px = (480 - std::min(244 * e, 480 - 12 * e)) / 2;
    // With e = 2 the panel is 456 wide and px is 12, so the band of row 1 starts at y 120. The
    // line above it and the start of row 0 at y 90 must be unlit.
    EXPECT_EQ(b.at(px + 6 * e, (38 + 10 + 15 - 3) * e), 0xFF292545u);
    EXPECT_NE(b.at(px + 6 * e, (38 + 10 + 15 - 3) * e - 1), 0xFF292545u);
    EXPECT_NE(b.at(px + 6 * e, (38 + 10 - 3) * e), 0xFF292545u);
    settings_menu_free(m);
}

} // namespace
