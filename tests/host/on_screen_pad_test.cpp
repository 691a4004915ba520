// The on-screen pad's layout, hit test and drawing, rastered by SDL's
// software renderer; the picture is kept as a PNG beside the test folder.
#include "host/on_screen_pad.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/image_writers.hpp"
#include "host/host_overlay.hpp"
#include "host/host_window_state.hpp"
#include "host/touch_state.hpp"
#include "menu/settings_menu_model.hpp"
#include "support/test_folder.hpp"

namespace {

using namespace tolvane;

// Checks the pad's geometry in pixels, then the keys a point presses, then the pixels and
// rectangles drawn. landscape() supplies a state with a fixed picture rectangle and density, and
// pad_layout() turns it into positions, so the drawing tests sample wherever the layout puts a
// control. PadDrawing reads colours back from a memory surface, while RecordingOverlay notes
// rectangles and texts for the frame-rate badge. Touches pass through the shared touch_state(),
// which PadDrawing resets before a test. The constant is the pixels in one millimetre.
constexpr float kMm = 3.7795277f;

// The 960 by 720 picture starts at x = 160 in a 1280 by 720 window, which leaves margins of 160
// pixels on both sides.
std::unique_ptr<HostWindowState> landscape() {
    auto st = std::make_unique<HostWindowState>();
    st->layout_cache = {1280, 720, 160, 0, 960, 720, 0};
    st->touch_px_per_mm = kMm;
    return st;
}

TEST(PadLayout, LandscapeCentresTheControlsInTheSideMargins) {
    const auto st = landscape();
    const PadLayout l = pad_layout(*st);
    // The side margins are wide enough for full size: 11.5 mm gives 43.46 pixels for half the
    // d-pad and 6.5 mm gives 24.57 for A's radius.
    EXPECT_NEAR(l.dpad_half, 43.46f, 0.01f);
    EXPECT_NEAR(l.a_radius, 24.57f, 0.01f);
    EXPECT_FLOAT_EQ(l.dpad_x, 80.0f);
    // A and B lie diagonally about their midpoint, so that point is checked: 1120 + 160 / 2 =
    // 1200. It shares the d-pad's height, 720 - 21.5 mm = 638.74.
    EXPECT_NEAR((l.a_x + l.b_x) / 2, 1200.0f, 0.01f);
    EXPECT_NEAR(l.dpad_y, 720 - 21.5f * kMm, 0.01f);
    EXPECT_NEAR((l.a_y + l.b_y) / 2, 638.74f, 0.01f);
    EXPECT_GT(l.a_x, l.b_x);
    EXPECT_LT(l.a_y, l.b_y) << "A up and right of B";
    EXPECT_NEAR(l.l_rect.x, 4 * kMm, 0.01f);
    EXPECT_NEAR(l.r_rect.x + l.r_rect.w, 1280 - 4 * kMm, 0.01f);
    EXPECT_NEAR(l.start_rect.x, 640 + 3 * kMm, 0.01f);
    EXPECT_NEAR(l.select_rect.x + l.select_rect.w, 640 - 3 * kMm, 0.01f);
    // The default toggle sits 3 mm from the bottom right corner.
    EXPECT_NEAR(l.toggle_rect.x + l.toggle_rect.w, 1280 - 3 * kMm, 0.01f);
    EXPECT_NEAR(l.toggle_rect.y + l.toggle_rect.h, 720 - 3 * kMm, 0.01f);

    // No room at the sides: the controls keep their margin from the edges.
    st->layout_cache = {1280, 720, 0, 0, 1280, 720, 0};
    const PadLayout tight = pad_layout(*st);
    // With a margin of 0 its centre would be the window's edge and cut the d-pad in half. The edge
    // distance takes over: 4 mm plus half the d-pad, 15.12 + 43.46 = 58.58.
    EXPECT_NEAR(tight.dpad_x, 4 * kMm + tight.dpad_half, 0.01f);
    EXPECT_NEAR((tight.a_x + tight.b_x) / 2, 1280 - 4 * kMm - 13.975f * kMm, 0.01f);
}

// One scale s sizes the pad. Its top is the picture's bottom edge when there is room; otherwise
// the pad keeps its height, measured from the bottom of the window, and covers part of the
// picture.
TEST(PadLayout, PortraitScalesToTheRoomBelowThePicture) {
    auto st = landscape();
    st->layout_cache = {720, 1280, 0, 0, 720, 480, 3};
    PadLayout l = pad_layout(*st);
    EXPECT_NEAR(l.dpad_half, 11.5f * kMm, 0.01f) << "plenty of room: s = 1";
    EXPECT_FLOAT_EQ(l.l_rect.y, 480.0f) << "the pad starts under the picture";
    EXPECT_NEAR(l.dpad_x, 4 * kMm + l.dpad_half, 0.01f);

    // 20 mm below the picture of a 55 mm wide screen: s = 55 / 63.95.
    const float width = 55 * kMm;
    st->layout_cache = {int32_t(width), 1280, 0, 0, int32_t(width), int32_t(1280 - 20 * kMm), 3};
    l = pad_layout(*st);
    // The width is cut to whole pixels, 207 instead of 207.87, so s comes from the cut value:
    // 54.77 / 63.95 = 0.856. Taking 55 mm here would move the expected top by about 0.7 pixels,
    // far beyond the tolerance.
    const float s = (float(int32_t(width)) / kMm) / 63.95f;
    EXPECT_NEAR(l.dpad_half, 11.5f * s * kMm, 0.01f);
    // 50 mm * 0.856 is about 162 pixels, so the top lies near 1118 while the picture ends at 1204.
    EXPECT_NEAR(l.l_rect.y, 1280 - 50 * s * kMm, 0.01f) << "over the picture";
}

// The saved position is the toggle's centre as a fraction of the window, so 0.5 gives 640 and 360.
// The limits then apply to the toggle's edges, not to its centre.
TEST(PadLayout, ASavedTogglePositionStaysOnScreen) {
    auto st = landscape();
    st->prefs.toggle_saved = true;
    st->prefs.toggle_x = 0.5f;
    st->prefs.toggle_y = 0.5f;
    PadLayout l = pad_layout(*st);
    EXPECT_NEAR(l.toggle_rect.x + l.toggle_rect.w / 2, 640, 0.01f);
    EXPECT_NEAR(l.toggle_rect.y + l.toggle_rect.h / 2, 360, 0.01f);
    st->prefs.toggle_x = 1.0f;
    st->prefs.toggle_y = 0.0f;
    // Index 1 is the top inset. A centre at (1, 0) would leave half the toggle outside, so its
    // right edge is pulled back to 1280 and its top edge down to 30 rather than 0.
    st->safe_insets[1] = 30;
    l = pad_layout(*st);
    EXPECT_NEAR(l.toggle_rect.x + l.toggle_rect.w, 1280, 0.01f);
    EXPECT_NEAR(l.toggle_rect.y, 30, 0.01f);
}

// Hit areas reach beyond the given shapes: 1.3 radii for A, 1.35 halves (54 pixels) for the
// d-pad's square and two slops around the rectangles. A point on the d-pad gives a single
// direction, but A and B can be pressed together.
TEST(PadHitTest, KeysUnderAPoint) {
    // Round numbers, so that points on the boundaries are exact.
    PadLayout l;
    l.dpad_x = 100;
    l.dpad_y = 100;
    l.dpad_half = 40;
    l.a_x = 0;
    l.a_y = 300;
    l.a_radius = 20;
    // B's centre is 30 below A's, and both reach 1.3 * 20 = 26, so the areas overlap: the point at
    // y = 315 is 15 from either centre.
    l.b_x = 0;
    l.b_y = 330;
    l.b_radius = 20;
    l.l_rect = {400, 10, 60, 20};
    l.r_rect = {500, 10, 60, 20};
    l.select_rect = {400, 300, 40, 16};
    l.start_rect = {460, 300, 40, 16};
    // The dead-zone case lies 0.17 * 40 = 6.8 pixels from the centre. Two slops are 8 pixels, so L
    // reaches from x = 400 out to 392 and SELECT's bottom from 316 to 324.
    const float h = 40, slop = 4;
    struct Case {
        const char* what;
        float x, y;
        uint16_t keys;
    };
    // The larger offset picks the d-pad's axis: (140, 112) is 40 across and 12 down, hence Right.
    // Equal offsets go to the vertical axis.
    const Case cases[] = {
        {"d-pad centre: dead zone", 100, 100, 0},
        {"inside the dead zone", 100 + 0.17f * h, 100, 0},
        {"right", 140, 112, kPadRight},
        {"left", 60, 100, kPadLeft},
        {"up", 100, 60, kPadUp},
        {"down", 95, 130, kPadDown},
        {"diagonal up-right gives Up", 120, 80, kPadUp},
        {"diagonal down-left gives Down", 80, 120, kPadDown},
        {"edge of the d-pad square", 154, 100, kPadRight},
        {"beyond the d-pad square", 155, 100, 0},
        {"A at 1.3 radii", 1.3f * 20, 300, kPadA},
        {"A at 1.31 radii", 1.31f * 20, 300, 0},
        {"A and B both", 0, 315, kPadA | kPadB},
        {"L, two slop outside", 392, 2, kPadL},
        {"L, further out", 391.9f, 20, 0},
        {"R", 568, 38, kPadR},
        {"START", 461, 301, kPadStart},
        {"SELECT", 440, 324, kPadSelect},
        {"nothing", 300, 200, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pad_hit_test(l, c.x, c.y, slop), c.keys) << c.what;

    // The real layout: each control's centre presses it alone.
    const auto st = landscape();
    const PadLayout real = pad_layout(*st);
    EXPECT_EQ(pad_hit_test(real, real.a_x, real.a_y, kMm), kPadA);
    EXPECT_EQ(pad_hit_test(real, real.b_x, real.b_y, kMm), kPadB);
    // The d-pad's own centre is in its dead zone, so the end of the lower arm is pressed instead.
    EXPECT_EQ(pad_hit_test(real, real.dpad_x, real.dpad_y + real.dpad_half, kMm), kPadDown);
    EXPECT_EQ(pad_hit_test(real, real.r_rect.x + 1, real.r_rect.y + 1, kMm), kPadR);
    EXPECT_EQ(pad_hit_test(real, 640, 300, kMm), 0);
}

// Draws into memory, so no window is needed and pixels can be read after draw(). Keys, visibility
// and policies have to be set before that call.
class PadDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // RGBA32 fixes the byte order in memory as R, G, B, A; rgb() relies on it when it takes
        // red from the low byte of a little-endian word.
        surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGBA32);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_TRUE(renderer) << SDL_GetError();
        state->touch_controls = true;
        state->pad_visible = true;
        // The touch state outlives a single test, so a finger still held from an earlier one would
        // otherwise carry over.
        touch_reset(touch_state());
    }
    void TearDown() override {
        // The renderer draws into the surface, so it has to go first.
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    void draw() {
        // A grey picture in the middle, the dark clear colour around it.
        SDL_SetRenderDrawColor(renderer, 7, 11, 20, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, 100, 100, 100, 255);
        // The same rectangle as in layout_cache: START blends with this grey, the controls at the
        // sides with the clear colour.
        const SDL_Rect picture{160, 0, 960, 720};
        SDL_RenderFillRect(renderer, &picture);
        SdlOverlay overlay(*state, renderer, 0);
        draw_touch_overlay(*state, overlay);
    }
    // Coordinates are cut to whole pixels. pitch counts bytes and may exceed the visible row, so
    // the row step is pitch / 4 and not 1280.
    std::array<int, 3> rgb(float x, float y) const {
        const uint32_t p =
            static_cast<const uint32_t*>(surface->pixels)[size_t(y) * (surface->pitch / 4) + size_t(x)];
        return {int(p & 0xFF), int(p >> 8 & 0xFF), int(p >> 16 & 0xFF)};
    }
    // c blended with alpha a over the background b.
    static std::array<int, 3> over(uint32_t c, std::array<int, 3> b) {
        // Colours are 0xAABBGGRR. B's 0xBEC87828 has alpha 190 and RGB (40, 120, 200); over (7,
        // 11, 20) that gives (31, 92, 154), fractions cut.
        const int a = int(c >> 24);
        std::array<int, 3> out{};
        for (int k = 0; k < 3; ++k) out[k] = (int(c >> (8 * k) & 0xFF) * a + b[k] * (255 - a)) / 255;
        return out;
    }
    void expect_near(std::array<int, 3> got, std::array<int, 3> want, const char* what) const {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 3) << what << " channel " << k;
    }
    bool write_png(const std::string& name) const {
        std::vector<uint8_t> out(size_t(1280) * 720 * 3);
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x) {
                const auto c = rgb(float(x), float(y));
                for (int k = 0; k < 3; ++k) out[(size_t(y) * 1280 + x) * 3 + k] = uint8_t(c[k]);
            }
        return write_png_rgb((test_support::fresh_test_folder("pad_drawing") / name).string(), out.data(), 1280, 720);
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<HostWindowState> state = landscape();
    // Has to equal the clear colour in draw(), or the expected blends start from the wrong base.
    const std::array<int, 3> background{7, 11, 20};
};

TEST_F(PadDrawing, ButtonsAreBlendedOverTheBackgroundAndPressedOnesLight) {
    // The slot is filled by hand, without events; drawing takes the pressed keys from it.
    state->pad_pointers[0].active = true;
    state->pad_pointers[0].on_pad = true;
    state->pad_pointers[0].keys = kPadA | kPadLeft;
    draw();
    ASSERT_TRUE(write_png("pad.png"));
    const PadLayout l = pad_layout(*state);
    // The light colour replaces A's usual fill, so it is blended once over the bare background.
    expect_near(rgb(l.a_x, l.a_y), over(0xE64AD6FF, background), "pressed A");
    expect_near(rgb(l.b_x, l.b_y), over(0xBEC87828, background), "B");
    expect_near(rgb(l.dpad_x, l.dpad_y), over(0x961C100C, over(0x961C100C, background)),
                "d-pad centre, where both bars overlap");
    // At 0.8 halves from the centre just one bar is left. The pressed arm is laid on top of it,
    // hence two nested blends.
    expect_near(rgb(l.dpad_x - 0.8f * l.dpad_half, l.dpad_y), over(0xE64AD6FF, over(0x961C100C, background)),
                "pressed Left arm over the bar");
    expect_near(rgb(l.dpad_x + 0.8f * l.dpad_half, l.dpad_y), over(0x961C100C, background), "Right arm");
    expect_near(rgb(l.l_rect.x + l.l_rect.w / 2, l.l_rect.y + l.l_rect.h / 2), over(0x961C100C, background), "L");
    expect_near(rgb(l.start_rect.x + l.start_rect.w / 2, l.start_rect.y + l.start_rect.h / 2),
                over(0x961C100C, {100, 100, 100}), "START over the picture");
    expect_near(rgb(l.a_x + l.a_radius, l.a_y), over(0xD2FCF4F0, background), "A's outline");
    expect_near(rgb(l.toggle_rect.x + 2, l.toggle_rect.y + 2), background, "no toggle without the game's touch policy");
}

TEST_F(PadDrawing, AHiddenPadLeavesTheToggleAndTheRings) {
    state->pad_visible = false;
    state->policies.game_touch = true;
    std::vector<SettingsItem> items{{"k", "List", "Row", nullptr, kSettingsToggle, 0, 1, 1, nullptr, 0, nullptr}};
    SettingsMenuDesc desc{};
    desc.items = items.data();
    desc.item_count = items.size();
    state->settings_menu = settings_menu_create(&desc);
    // A finger held still for 400 of the 650 ms of a long press.
    TouchEvent down;
    down.pointer = 4;
    down.dx = 640;
    down.dy = 300;
    // The down is dated back instead of waiting. 400 / 650 is about 0.62, between the quarter turn
    // and the three-quarter turn sampled below; the latter would take 487 ms, which leaves some
    // time for drawing.
    down.t_ms = touch_clock_ms() - 400;
    touch_set_timing(touch_state(), 350, 650);
    touch_pointer_event(touch_state(), down);
    draw();
    ASSERT_TRUE(write_png("toggle.png"));
    const PadLayout l = pad_layout(*state);
    expect_near(rgb(l.a_x, l.a_y), background, "no pad");
    expect_near(rgb(l.toggle_rect.x + 1, l.toggle_rect.y + l.toggle_rect.h - 2),
                over(0x6E261A14, background), "the hidden-pad toggle colour");
    const float p = kMm;
    const std::array<int, 3> ring = over(0xC8FFD250, {100, 100, 100});
    expect_near(rgb(640, 300 - 7 * p), ring, "the ring starts at 12 o'clock");
    // 7 mm is 26.46 pixels. Half a pixel inwards keeps the cut coordinate on the stroke: 665.96
    // reads column 665.
    expect_near(rgb(640 + 7 * p - 0.5f, 300), ring, "and has passed 3 o'clock");
    expect_near(rgb(640 - 7 * p + 0.5f, 300), {100, 100, 100}, "but not 9 o'clock");

    // The same finger is still held, so the ring can vanish only through the claim.
    state->policies.touch_claims = kTouchClaimLongPress;
    draw();
    expect_near(rgb(640, 300 - 7 * p), {100, 100, 100}, "the game takes long presses: no ring");
    settings_menu_free(state->settings_menu);
}

// Records the rectangles and texts drawn; text is 2 pixels wide per size unit and character.
class RecordingOverlay final : public OverlayBase {
public:
    // The flag becomes the answer of overlay_supports_text(), which lets a test play a back end
    // that cannot draw text.
    explicit RecordingOverlay(const HostWindowState& state, bool text) : OverlayBase(state, 0), text_(text) {}
    struct Rect {
        float x, y, w, h, rounding;
        uint32_t colour;
    };
    struct Text {
        float x, y, size;
        uint32_t colour;
        std::string text;
        int32_t align;
    };
    std::vector<Rect> rects;
    std::vector<Text> texts;

    // Shapes other than filled rectangles leave no record, so tests that count rects and texts do
    // not see them.
    void overlay_line(float, float, float, float, float, uint32_t, bool) override {}
    void overlay_polyline(const float*, size_t, float, uint32_t, bool) override {}
    void overlay_fill_rect(float x, float y, float w, float h, float rounding, uint32_t colour, bool) override {
        rects.push_back({x, y, w, h, rounding, colour});
    }
    void overlay_stroke_rect(float, float, float, float, float, float, uint32_t, bool) override {}
    void overlay_fill_circle(float, float, float, uint32_t, bool) override {}
    void overlay_stroke_circle(float, float, float, float, uint32_t, bool) override {}
    void overlay_stroke_arc(float, float, float, float, float, float, uint32_t, bool) override {}
    bool overlay_supports_text() const override { return text_; }
    void overlay_draw_text(float x, float y, float size, uint32_t colour, const char* text, int32_t align,
                           bool) override {
        texts.push_back({x, y, size, colour, text, align});
    }
    float overlay_measure_text(const char* text, float size, bool) override {
        // The width depends on length and size alone, so the badge's box can be computed without a
        // font.
        return 2 * size * float(std::string(text).size());
    }

private:
    bool text_;
};

// The badge needs the readout switched on, a measured rate and a back end with text. With one of
// them missing, neither box nor text is drawn.
TEST(FrameRateBadge, ShowsTheMeasuredRateInTheSafeCorner) {
    auto st = landscape();
    st->safe_insets[0] = 30;
    st->safe_insets[1] = 12;
    const float p = kMm;
    struct Case {
        const char* what;
        bool readout;
        double rate;
        bool text;
        bool shown;
    } cases[] = {
        {"on with a rate", true, 59.73, true, true},
        {"readout off", false, 59.73, true, false},
        {"no rate measured yet", true, 0.0, true, false},
        {"a back end without text", true, 59.73, false, false},
    };
    for (const Case& c : cases) {
        st->fps_readout = c.readout;
        st->last_fps = c.rate;
        RecordingOverlay o(*st, c.text);
        draw_touch_overlay(*st, o);
        if (!c.shown) {
            EXPECT_TRUE(o.rects.empty() && o.texts.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(o.rects.size(), 1u) << c.what;
        ASSERT_EQ(o.texts.size(), 1u) << c.what;
        // 59.73 is shown with one decimal, which makes 8 characters. f is 11.34, so tw is 181.42,
        // and 1 mm of padding on both sides makes the box 188.98 wide.
        const float f = 3 * p, tw = 2 * f * 8;  // "59.7 fps"
        const RecordingOverlay::Rect& r = o.rects[0];
        // Index 0 is the left inset, 30. The box starts 2 mm inside the insets and the text 1 mm
        // further in, hence the 3 * p below.
        EXPECT_FLOAT_EQ(r.x, 30 + 2 * p);
        EXPECT_FLOAT_EQ(r.y, 12 + 2 * p);
        EXPECT_FLOAT_EQ(r.w, tw + 2 * p);
        EXPECT_FLOAT_EQ(r.h, f + 2 * p);
        EXPECT_FLOAT_EQ(r.rounding, p);
        EXPECT_EQ(r.colour, 0xAA000000u);
        const RecordingOverlay::Text& t = o.texts[0];
        EXPECT_EQ(t.text, "59.7 fps");
        EXPECT_FLOAT_EQ(t.x, 30 + 3 * p);
        EXPECT_FLOAT_EQ(t.y, 12 + 3 * p);
        EXPECT_FLOAT_EQ(t.size, f);
        EXPECT_EQ(t.colour, 0xEBFFFFFFu);
        EXPECT_EQ(t.align, kOverlayAlignLeft);
    }
}

} // namespace
