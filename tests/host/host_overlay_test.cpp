// The overlay back ends: the SDL one rastered by SDL's software renderer
// into a surface, the ImGui one read back from its draw list.
#include "host/host_overlay.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <memory>

#include "host/host_window_state.hpp"

namespace {

using namespace tolvane;

// The tests draw through the two overlay back ends and check what comes out: pixels of a memory
// surface for SDL, vertices of a draw list for ImGui. Both fixtures use the same layout, a 240x160
// view shown at 480x320 with its corner at (10, 20), so a view point is doubled and then shifted.
// The last flag of a drawing call is true for screen coordinates and false for view ones. Several
// shapes are drawn in one test, so the SDL tests clear the surface between them and the ImGui
// tests remember where the vertex buffer ended.
constexpr uint32_t kRed = 0xFF0000FF;  // R in the low byte
constexpr int kSize = 320;

class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        // RGBA32 puts the bytes in the order R, G, B, A, which on a little-endian host reads as a
        // 32-bit value with R lowest, the same order as the overlay's colours.
        surface = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_TRUE(surface);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_TRUE(renderer) << SDL_GetError();
        clear();
        state->layout_cache = {640, 480, 10, 20, 480, 320, 2};
        state->base_width = 240;
        state->base_height = 160;
    }
    void TearDown() override {
        // The renderer draws into the surface, so it is destroyed first.
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    void clear() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    // R, G, B, A of a pixel.
    uint32_t pixel(int x, int y) const {
        // The pitch is in bytes and may include padding, so a row's start comes from it and not
        // from the width.
        return static_cast<const uint32_t*>(surface->pixels)[size_t(y) * (surface->pitch / 4) + x];
    }
    // Alpha is masked out because clear() leaves opaque black, which would otherwise count as
    // paint.
    bool painted(int x, int y) const { return (pixel(x, y) & 0x00FFFFFF) != 0; }
    int painted_count() const {
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) n += painted(x, y);
        return n;
    }
    std::vector<int> painted_rows() const {
        std::vector<int> rows;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (painted(x, y)) {
                    // Leaving the row at its first painted pixel lists each row once, in rising
                    // order.
                    rows.push_back(y);
                    break;
                }
        return rows;
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<HostWindowState> state = std::make_unique<HostWindowState>();
};

TEST_F(Overlay, ViewPointsAndLengthsMapOntoThePicture) {
    SdlOverlay o(*state, renderer, 77);
    float x = 0, y = 0;
    // 120 * 2 + 10 = 250 and 80 * 2 + 20 = 180.
    o.overlay_map_point(120, 80, false, &x, &y);
    EXPECT_FLOAT_EQ(x, 250.0f);
    EXPECT_FLOAT_EQ(y, 180.0f);
    // Either space may be asked for one coordinate only: y may be null.
    o.overlay_map_point(3, 4, true, &x, nullptr);
    EXPECT_FLOAT_EQ(x, 3.0f);
    EXPECT_EQ(o.overlay_time_ms(), 77u);
    EXPECT_EQ(o.overlay_layout().w, 480);
    EXPECT_EQ(o.overlay_view_height(), 160);

    // A radius of 5 view pixels is 10 drawable ones.
    o.overlay_fill_circle(120, 80, 5, kRed, false);
    // The probes lie 8 and 9 pixels from the centre inside and 12 outside, which leaves room for
    // the straight edges of the polygon that stands for the circle.
    EXPECT_TRUE(painted(250, 180));
    EXPECT_TRUE(painted(250, 188));
    EXPECT_TRUE(painted(241, 180));
    EXPECT_FALSE(painted(250, 192));
    EXPECT_FALSE(painted(238, 180));
    EXPECT_EQ(pixel(250, 180), kRed) << "R in the low byte";

    // An empty layout has no picture to map onto, so view points give zero and do not keep the
    // values left from above.
    state->layout_cache = {};
    o.overlay_map_point(120, 80, false, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    o.overlay_map_point(120, 80, true, &x, &y);
    EXPECT_FLOAT_EQ(x, 120.0f) << "screen space needs no layout";
    clear();
    o.overlay_line(1, 1, 100, 100, 4, kRed, false);
    EXPECT_EQ(painted_count(), 0) << "view space without a layout draws nothing";
}

TEST_F(Overlay, LinesHaveAtLeastOnePixelAndNoneWithoutLength) {
    SdlOverlay o(*state, renderer, 0);
    // A segment without length has no direction to widen it across, so it draws nothing, whatever
    // its width.
    o.overlay_line(50, 50, 50, 50, 8, kRed, true);
    EXPECT_EQ(painted_count(), 0);
    // A width of 0.2 is raised to one pixel. Centred on 100.5 it covers 100 to 101, which is row
    // 100 alone; on a whole coordinate it would straddle two rows.
    o.overlay_line(10, 100.5f, 60, 100.5f, 0.2f, kRed, true);
    EXPECT_EQ(painted_rows(), std::vector<int>{100});
    EXPECT_GE(painted_count(), 48);
    clear();
    o.overlay_line(10, 100, 60, 100, 6, kRed, true);
    EXPECT_EQ(painted_rows(), (std::vector<int>{97, 98, 99, 100, 101, 102})) << "centred on the segment";
    clear();
    const float one[2] = {40, 40};
    o.overlay_polyline(one, 1, 5, kRed, true);
    EXPECT_EQ(painted_count(), 0);
    const float path[6] = {20, 20, 120, 20, 120, 120};
    o.overlay_polyline(path, 3, 6, kRed, true);
    EXPECT_TRUE(painted(70, 20));
    EXPECT_TRUE(painted(120, 70));
    // The first segment ends at x = 120 and the second begins at y = 20, so neither covers this
    // pixel. It lies well within the half width of 3 around the corner.
    EXPECT_TRUE(painted(121, 19)) << "the round join fills the corner";
    EXPECT_FALSE(painted(20, 70));
}

TEST_F(Overlay, RoundShapesUseTheirSegmentCounts) {
    EXPECT_EQ(overlay_fill_circle_segments(5), 12);
    EXPECT_EQ(overlay_fill_circle_segments(40), 32);
    EXPECT_EQ(overlay_fill_circle_segments(200), 64);
    EXPECT_EQ(overlay_stroke_circle_segments(5), 8);
    EXPECT_EQ(overlay_stroke_circle_segments(50), 50);
    EXPECT_EQ(overlay_stroke_circle_segments(300), 96);
    EXPECT_EQ(overlay_arc_segments(40, 0, 0.25f), 10);
    EXPECT_EQ(overlay_arc_segments(40, 0, 0.1f), 8);
}

// Angles are fractions of a turn, with 0 at the top. Half way through the quarter the offset is 40
// * 0.707 = 28.3 both ways, hence the probe at (188, 132).
TEST_F(Overlay, AQuarterArcRunsClockwiseFromTwelveToThree) {
    SdlOverlay o(*state, renderer, 0);
    o.overlay_stroke_arc(160, 160, 40, 3, 0, 0.25f, kRed, true);
    EXPECT_TRUE(painted(160, 120)) << "12 o'clock";
    EXPECT_TRUE(painted(199, 158)) << "3 o'clock";
    EXPECT_TRUE(painted(188, 132)) << "half way";
    EXPECT_FALSE(painted(120, 160)) << "9 o'clock";
    EXPECT_FALSE(painted(160, 199)) << "6 o'clock";
    EXPECT_FALSE(painted(160, 160));
    clear();
    o.overlay_stroke_circle(160, 160, 40, 3, kRed, true);
    // Segments meet at the four points: look beside them.
    const int ring[4][2] = {{162, 120}, {199, 162}, {120, 158}, {158, 199}};
    for (const auto& p : ring) {
        EXPECT_TRUE(painted(p[0], p[1])) << p[0] << "," << p[1];
    }
    EXPECT_FALSE(painted(160, 160));
}

TEST_F(Overlay, RectanglesFillAndStrokeWithoutRounding) {
    SdlOverlay o(*state, renderer, 0);
    o.overlay_fill_rect(20, 30, 40, 10, 8, 0x800000FF, true);
    const uint32_t blended = pixel(20, 30);
    // The colour's top byte is alpha: 0x80 is 128 of 255, so full red over black gives about 128.
    // The margin allows for rounding in the blend.
    EXPECT_NEAR(int(blended & 0xFF), 128, 2) << "half-transparent red over black";
    EXPECT_TRUE(painted(59, 39)) << "the rounding is not used";
    EXPECT_FALSE(painted(60, 30));
    clear();
    o.overlay_stroke_rect(100, 100, 50, 30, 6, 2, kRed, true);
    EXPECT_TRUE(painted(125, 100));
    // The stroke is centred on the outline: 2 wide around x = 150 it covers columns 149 and 150,
    // so the probe lies just outside the rectangle's own area.
    EXPECT_TRUE(painted(150, 115));
    EXPECT_TRUE(painted(125, 129));
    EXPECT_TRUE(painted(100, 115));
    EXPECT_FALSE(painted(125, 115));
}

// Without text support a measured width is 0 and drawing is a no-op, so a caller may issue text
// calls without asking first.
TEST_F(Overlay, TheSdlBackEndHasNoText) {
    SdlOverlay o(*state, renderer, 0);
    EXPECT_FALSE(o.overlay_supports_text());
    EXPECT_EQ(o.overlay_measure_text("START", 20, true), 0.0f);
    o.overlay_draw_text(10, 10, 20, kRed, "START", kOverlayAlignLeft, true);
    EXPECT_EQ(painted_count(), 0);
}

class ImGuiList : public ::testing::Test {
protected:
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640, 480);
        // Without a file name ImGui neither reads nor writes saved settings, which could carry
        // over between runs.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas. No rendering back end does it here, and
        // NewFrame needs it built.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        // The list is fetched after NewFrame, which resets it for the frame.
        list = ImGui::GetBackgroundDrawList();
        state->layout_cache = {640, 480, 10, 20, 480, 320, 2};
        state->base_width = 240;
        state->base_height = 160;
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext(context);
    }
    // The bounds of the vertices added since mark.
    ImVec4 bounds(int mark) const {
        // The box starts inside out, so the first vertex sets all four sides. If nothing was added
        // it stays so.
        ImVec4 b(1e9f, 1e9f, -1e9f, -1e9f);
        for (int i = mark; i < list->VtxBuffer.Size; ++i) {
            const ImVec2 p = list->VtxBuffer[i].pos;
            b = ImVec4(std::min(b.x, p.x), std::min(b.y, p.y), std::max(b.z, p.x), std::max(b.w, p.y));
        }
        return b;
    }

    ImGuiContext* context = nullptr;
    ImDrawList* list = nullptr;
    std::unique_ptr<HostWindowState> state = std::make_unique<HostWindowState>();
};

TEST_F(ImGuiList, ShapesLandWhereTheyAreMapped) {
    ImGuiOverlay o(*state, list, 0);
    int mark = list->VtxBuffer.Size;
    o.overlay_fill_circle(120, 80, 5, kRed, false);
    ImVec4 b = bounds(mark);
    // The circle spans 250 - 10 to 250 + 10. The tolerance covers the antialiasing fringe outside
    // the edge.
    EXPECT_NEAR(b.x, 240, 0.6);
    EXPECT_NEAR(b.z, 260, 0.6);
    EXPECT_NEAR(b.y, 170, 0.6);

    mark = list->VtxBuffer.Size;
    const float one[2] = {1, 1};
    o.overlay_polyline(one, 1, 3, kRed, true);
    EXPECT_EQ(list->VtxBuffer.Size, mark) << "one point draws nothing";

    o.overlay_stroke_arc(300, 300, 40, 2, 0, 0.25f, kRed, true);
    b = bounds(mark);
    // Half the thickness of 2 lies outside the radius, so the outer edge is at 300 - 41 = 259
    // above and 300 + 41 = 341 to the right.
    EXPECT_NEAR(b.y, 299 - 40, 1.5) << "starts at the top";
    EXPECT_NEAR(b.z, 301 + 40, 1.5) << "ends at the right";
    EXPECT_GT(b.x, 298);
    EXPECT_LT(b.w, 302);
    // ImGui collects path points in the list itself. Any left behind would become part of the next
    // shape.
    EXPECT_TRUE(list->_Path.empty());

    mark = list->VtxBuffer.Size;
    o.overlay_fill_rect(10, 10, 20, 30, 0, kRed, true);
    b = bounds(mark);
    // An unrounded filled rectangle has no fringe, so its corners can be compared exactly.
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.w, 40);
    EXPECT_EQ(list->VtxBuffer[mark].col, kRed);
}

TEST_F(ImGuiList, TextIsMeasuredAndAlignedInTheCallersUnits) {
    ImGuiOverlay o(*state, list, 0);
    EXPECT_TRUE(o.overlay_supports_text());
    EXPECT_EQ(o.overlay_measure_text("", 20, true), 0.0f);
    EXPECT_EQ(o.overlay_measure_text(nullptr, 20, true), 0.0f);
    const float screen = o.overlay_measure_text("START", 20, true);
    EXPECT_GT(screen, 20);
    // One view unit is two pixels, so size 10 is laid out at 20 and the width is divided by two
    // again to come back in view units.
    EXPECT_NEAR(o.overlay_measure_text("START", 10, false), screen / 2, 0.5) << "view units, size doubled";
    int mark = list->VtxBuffer.Size;
    o.overlay_draw_text(200, 100, 20, kRed, "START", kOverlayAlignCentre, true);
    ImVec4 b = bounds(mark);
    // The slack allows for the blank space at the sides of the glyphs and for moving the text to a
    // whole pixel.
    EXPECT_NEAR((b.x + b.z) / 2, 200, 3);
    EXPECT_GE(b.y, 100);
    mark = list->VtxBuffer.Size;
    o.overlay_draw_text(200, 100, 20, kRed, "START", kOverlayAlignRight, true);
    EXPECT_NEAR(bounds(mark).z, 200, 3);
    mark = list->VtxBuffer.Size;
    o.overlay_draw_text(200, 100, 20, kRed, "", kOverlayAlignLeft, true);
    EXPECT_EQ(list->VtxBuffer.Size, mark);
}

// The bitmap font keeps every glyph pixel only at whole multiples of its own
// size and on whole pixels: the frame-rate badge asks for 3 mm of text.
TEST_F(ImGuiList, TextIsDrawnAtWholeMultiplesOfTheFontOnWholePixels) {
    ImGuiOverlay o(*state, list, 0);
    const float base = ImGui::GetFont()->FontSize;
    const struct {
        float size;
        // The size is rounded down to a multiple of the font's but never below one: 3 mm is about
        // 11.3 pixels and is raised to one, while just under two falls back to one.
        float drawn;
    } cases[] = {{3 * 3.7795277f, base}, {base, base}, {2 * base - 0.1f, base}, {2 * base, 2 * base},
                 {3 * base + 1, 3 * base}};
    for (const auto& c : cases) {
        const int mark = list->VtxBuffer.Size;
        o.overlay_draw_text(3.4f, 3.7f, c.size, kRed, "58.5 fps", kOverlayAlignLeft, true);
        const int drawn = list->VtxBuffer.Size;
        // The reference is the same text drawn by ImGui directly at the expected size and at the
        // position rounded down, (3.4, 3.7) to (3, 3), so its vertices can be matched one to one.
        list->AddText(ImGui::GetFont(), c.drawn, ImVec2(3, 3), kRed, "58.5 fps");
        ASSERT_EQ(list->VtxBuffer.Size - drawn, drawn - mark) << c.size;
        for (int i = 0; i < drawn - mark; ++i) {
            const ImVec2 got = list->VtxBuffer[mark + i].pos, want = list->VtxBuffer[drawn + i].pos;
            EXPECT_EQ(got.x, want.x) << c.size << " vertex " << i;
            EXPECT_EQ(got.y, want.y) << c.size << " vertex " << i;
            EXPECT_EQ(got.x, std::floor(got.x)) << c.size;
        }
        // The text has 8 characters that advance 7 pixels each at the font's own size, so 56
        // pixels at one multiple and 168 at three.
        EXPECT_NEAR(o.overlay_measure_text("58.5 fps", c.size, true), 8 * 7 * c.drawn / base, 0.01) << c.size;
    }
}

} // namespace
