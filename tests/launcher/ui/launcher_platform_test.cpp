#include "launcher/ui/launcher_platform.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(LauncherPlatform, PrefitToTheUsableArea) {
    struct Case {
        int width, height, usable_width, usable_height, expected_width, expected_height;
    } cases[] = {
        {1100, 880, 1024, 600, 820, 536},   // scaled 670 raised to 820; 536 kept (no room for 600)
        {1100, 880, 1920, 1080, 1100, 880}, // fits already
        {1100, 880, 800, 600, 670, 536},    // no room for 820: the scaled width
        {2000, 1600, 1920, 1080, 1270, 1016},
        {1100, 880, 64, 600, 1100, 880},    // nothing available
        {1100, 500, 1124, 700, 1060, 600},  // the 600 floor where there is room for it
    };
    for (const Case& c : cases) {
        WindowSize fit = platform_prefit(c.width, c.height, c.usable_width, c.usable_height);
        EXPECT_EQ(fit.width, c.expected_width) << c.width << "x" << c.height << " in " << c.usable_width;
        EXPECT_EQ(fit.height, c.expected_height) << c.width << "x" << c.height << " in " << c.usable_height;
    }
}

TEST(LauncherPlatform, ForcedScale) {
    struct Case {
        const char* text;
        float scale;
    } cases[] = {{"2", 2}, {"4", 4}, {"1.5", 1.5f}, {"5", 0}, {"1", 0}, {"abc", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(parse_force_scale(c.text), c.scale) << (c.text ? c.text : "(null)");
}

TEST(LauncherPlatform, ForcedUsableBounds) {
    struct Case {
        const char* text;
        bool ok;
        int width, height;
    } cases[] = {{"800x600", true, 800, 600}, {"1024x600", true, 1024, 600}, {"800", false, 0, 0},
                 {"0x600", false, 0, 0},      {"800x-1", false, 0, 0},       {"", false, 0, 0},
                 {nullptr, false, 0, 0}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(parse_usable_bounds(c.text, &w, &h), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}
