// The sprite_blend guest on the whole machine: sprites merged into one OBJ
// layer and taking BLDCNT's effects, each scene's pixels against the
// console's formulas. Its frames match the peer emulator's picture for
// picture; these values pin them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/guest_boot.hpp"
#include "support/machine_run.hpp"

namespace {

using test_support::boot_guest;
using test_support::MachineRun;

// The console's colour arithmetic on 5-bit channels, green doubled to six
// bits, each step rounded.
struct Colour {
    uint32_t r, g, b;
};
constexpr Colour kBg{4, 12, 20}, kFront{28, 8, 4}, kRear{4, 28, 8};

Colour alpha(Colour a, Colour b, uint32_t eva, uint32_t evb) {
    auto mix = [&](uint32_t x, uint32_t y, uint32_t max) { return std::min((x * eva + y * evb + 8) >> 4, max); };
    return {mix(a.r, b.r, 31), mix(a.g * 2, b.g * 2, 63) >> 1, mix(a.b, b.b, 31)};
}
Colour brighten(Colour a, uint32_t y) {
    auto up = [&](uint32_t x, uint32_t max) { return x + (((max - x) * y + 8) >> 4); };
    return {up(a.r, 31), up(a.g * 2, 63) >> 1, up(a.b, 31)};
}
Colour darken(Colour a, uint32_t y) {
    auto down = [&](uint32_t x) { return x - ((x * y + 7) >> 4); };
    return {down(a.r), down(a.g * 2) >> 1, down(a.b)};
}
// As MachineRun::pixel reports it: each 5-bit channel expanded to 8 bits.
uint32_t rgb24(Colour c) {
    auto expand = [](uint32_t x) { return (x << 3) | (x >> 2); };
    return expand(c.r) << 16 | expand(c.g) << 8 | expand(c.b);
}

TEST(SpriteBlendGuest, EachSceneShowsTheConsolesMixes) {
    MachineRun run;
    std::string why;
    if (!boot_guest(run, "sprite_blend", why)) GTEST_SKIP() << why;
    // Points: the front semi-transparent sprite alone, where it covers the
    // one behind it, the rear one alone, the opaque sprite, the lone
    // semi-transparent one, and BG0 beside them.
    struct Point {
        const char* name;
        uint32_t x, y;
    } const points[] = {{"front", 45, 45}, {"overlap", 60, 60}, {"rear", 80, 80},
                        {"opaque", 160, 50}, {"semi", 160, 110}, {"bg", 120, 20}};
    struct Scene {
        const char* name;
        Colour expected[6];
    } const scenes[] = {
        {"EVA 0 / EVB 16: BG0 under the semi-transparent sprites", {kBg, kBg, kBg, kFront, kBg, kBg}},
        {"OBJ first target, darken 8",
         {darken(kFront, 8), darken(kFront, 8), darken(kRear, 8), darken(kFront, 8), darken(kRear, 8), kBg}},
        {"OBJ first target, alpha 8/8 over BG0",
         {alpha(kFront, kBg, 8, 8), alpha(kFront, kBg, 8, 8), alpha(kRear, kBg, 8, 8), alpha(kFront, kBg, 8, 8),
          alpha(kRear, kBg, 8, 8), kBg}},
        {"OBJ first target, brighten 8; semi-transparent ones blend 12/4 instead",
         {alpha(kFront, kBg, 12, 4), alpha(kFront, kBg, 12, 4), alpha(kRear, kBg, 12, 4), brighten(kFront, 8),
          alpha(kRear, kBg, 12, 4), kBg}},
    };
    run.run_frames(30); // the middle of the first scene's 60 frames
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        for (size_t i = 0; i < std::size(points); ++i)
            EXPECT_EQ(run.pixel(points[i].x, points[i].y), rgb24(scene.expected[i])) << points[i].name;
        run.run_frames(60);
    }
}

} // namespace
