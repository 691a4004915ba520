// Where the picture goes: the layout rules, the sharp pre-scale, the upload
// size under texture limits and the forced drawable size.
#include "host/frame_presentation.hpp"

#include <gtest/gtest.h>

namespace {

using tolvane::LayoutRequest;
using tolvane::PresentLayout;

// Checks the arithmetic that places the picture, using plain numbers and no window. A layout
// request goes in and a rectangle with a factor comes out; that layout then feeds the choice of
// the sharp pre-scale, while the upload size and the forced drawable are worked out on their own.
// In the tables an expected layout reads drawable width and height, x, y, width, height, factor.
TEST(PresentLayout, EachRuleGivesItsRectangle) {
    struct Case {
        const char* name;
        LayoutRequest request;
        PresentLayout expected;
    };
    // The factor is set only when a whole multiple fills the drawable: 1320 / 264 = 800 / 160 = 5.
    // In the second case 264 x 160 reduces to 33 x 20, and 30 of those give 990 x 600; 31 would be
    // 1,023 wide. The rest is split evenly, so x is 5 and y is 100.
    const Case cases[] = {
        {"whole multiple", {1320, 800, 264, 160}, {1320, 800, 0, 0, 1320, 800, 5}},
        {"integer steps", {1000, 800, 264, 160}, {1000, 800, 5, 100, 990, 600, 0}},
        {"adaptive, wide window", {1000, 500, 240, 160, true}, {1000, 500, 125, 0, 750, 500, 0}},
        {"adaptive, exact", {720, 480, 240, 160, true}, {720, 480, 0, 0, 720, 480, 3}},
        {"portrait, top aligned", {600, 1000, 240, 160, true, true, 40}, {600, 1000, 0, 40, 600, 400, 0}},
        {"portrait, not aligned", {600, 1000, 240, 160, true, false, 40}, {600, 1000, 0, 300, 600, 400, 0}},
        {"native, letterboxed", {1000, 500, 240, 160}, {1000, 500, 125, 0, 750, 500, 0}},
        {"native, top flag ignored", {600, 1000, 240, 160, false, true, 40}, {600, 1000, 0, 300, 600, 400, 0}},
        {"no drawable", {0, 500, 240, 160}, {0, 500, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PresentLayout l = tolvane::present_layout(c.request);
        EXPECT_EQ(l, c.expected) << c.name << ": " << l.x << "," << l.y << " " << l.w << "x" << l.h << " factor "
                                 << l.factor;
    }
}

TEST(PresentLayout, SharpPreScaleIsTheLargestWholeEnlargement) {
    const PresentLayout steps = tolvane::present_layout({1000, 800, 264, 160});
    // 990 / 264 is 3.75, so 3 is the largest whole factor that fits.
    EXPECT_EQ(tolvane::sharp_prescale_factor(steps, 264, 160), 3);  // 792x480
    const PresentLayout whole = tolvane::present_layout({1320, 800, 264, 160});
    EXPECT_EQ(tolvane::sharp_prescale_factor(whole, 264, 160), 0) << "a whole multiple needs no sharp scaler";
    const PresentLayout small = tolvane::present_layout({300, 200, 240, 160, true});
    EXPECT_EQ(tolvane::sharp_prescale_factor(small, 240, 160), 0) << "below 2x the plain copy draws";
}

TEST(PresentLayout, UploadSizeHalvesUnderTheTextureLimit) {
    struct Case {
        int32_t fw, fh, max_w, max_h, w, h;
    };
    // Both sides halve together until each limit is met, rounding down, and a limit of 0 means
    // none. 5000 x 100 under a width of 1000 takes three halvings: 2500 x 50, 1250 x 25, 625 x 12.
    for (const Case c : {Case{3840, 2560, 2048, 2048, 1920, 1280}, Case{240, 160, 2048, 2048, 240, 160},
                         Case{3840, 2560, 0, 0, 3840, 2560}, Case{5000, 100, 1000, 0, 625, 12}}) {
        int32_t w = 0, h = 0;
        tolvane::upload_size_for(c.fw, c.fh, c.max_w, c.max_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.fw << "x" << c.fh;
        EXPECT_EQ(h, c.h) << c.fw << "x" << c.fh;
    }
}

TEST(PresentLayout, ForcedDrawableNeedsTwoPositiveNumbers) {
    // The 7 is a marker: still finding it after the refusals shows that a failed parse leaves the
    // width alone.
    int32_t w = 7, h = 7;
    EXPECT_FALSE(tolvane::parse_forced_drawable("0x100", &w, &h));
    EXPECT_FALSE(tolvane::parse_forced_drawable("800", &w, &h));
    EXPECT_FALSE(tolvane::parse_forced_drawable(nullptr, &w, &h));
    EXPECT_EQ(w, 7);
    EXPECT_TRUE(tolvane::parse_forced_drawable("800x600", &w, &h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

} // namespace
