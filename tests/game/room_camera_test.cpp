/*
 * Checks the room camera solver by writing game variables, layer pointers, scroll registers and
 * maps into simulated guest memory, running a frame, and reading the results from g_room_camera.
 * That state is global and outlives a test, so the Room fixture resets it on construction and loop
 * cases build a new Room. Inputs must be in place before frame(), which forces one recalculation.
 * The cases cover when the solver recalculates, how it finds the room maps, how the camera tracks
 * scroll, when a bias is adopted, and the environment switches for camera mode and tracing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "game/room_camera.hpp"
#include "support/guest_ram.hpp"
#include "support/test_folder.hpp"

namespace {

using quelmarch::g_room_camera;
using quelmarch::solve_room_camera;

// kPrimary and kSecondary are the addresses of two pointer words; kBlock lists the values that tie
// a pointer to a layer, the index being the BG number and the map slot.
constexpr uint32_t kPrimary = 0x02025EB0, kSecondary = 0x0200B650;
constexpr uint32_t kBlock[4] = {0x03000F58, 0x03000F64, 0x03000F70, 0x03000F7C};

struct Room : test_support::GuestRam {
    Room() {
        quelmarch::room_camera_reset();
        // A tracker left valid by the previous case would carry its position into this Room's
        // first frame.
        g_room_camera.tracker_valid = false;
        // A room of 512 by 512 pixels, which is 64 by 64 cells of 8 pixels, the area
        // lay_out_scores fills.
        u16(0x03000C0E, 512);
        u16(0x03000C10, 512);
    }
    void camera_variables(int scroll_x, int scroll_y, int origin_x = 0, int origin_y = 0) {
        u16(0x03000BFA, uint32_t(scroll_x));
        u16(0x03000BFC, uint32_t(scroll_y));
        u16(0x03000BF6, uint32_t(origin_x));
        u16(0x03000BF8, uint32_t(origin_y));
    }
    // A new frame: the solver recalculates on a lower line than the last.
    void frame() {
        g_room_camera.cached_line = 1000;
        solve_room_camera(*bus, 0);
    }
};

TEST(RoomCamera, OneCalculationPerFrame) {
    Room r;
    solve_room_camera(*r.bus, 10);
    const uint32_t epoch = g_room_camera.epoch;
    solve_room_camera(*r.bus, 10);
    EXPECT_EQ(g_room_camera.epoch, epoch);
    // A higher line keeps the result but still moves cached_line up to 50. Without that, the 20
    // below would be compared with 10 and not start a new frame.
    solve_room_camera(*r.bus, 50);
    EXPECT_EQ(g_room_camera.epoch, epoch);
    EXPECT_EQ(g_room_camera.cached_line, 50);
    solve_room_camera(*r.bus, 20);
    EXPECT_EQ(g_room_camera.epoch, epoch + 1);
}

// The primary pointer selects the map at 0x02019EE0 and the secondary the one at 0x02002F00. The
// match is on the exact address: 0x03000F59, one past BG0's block, fills no slot.
TEST(RoomCamera, MapSlotsFromTheLayerPointers) {
    struct Case {
        const char* name;
        uint32_t primary, secondary;
        uint32_t slots[4];
    };
    const Case cases[] = {
        {"primary BG1, secondary BG0", kBlock[1], kBlock[0], {0x02002F00, 0x02019EE0, 0, 0}},
        {"both the same block: the secondary map", kBlock[2], kBlock[2], {0, 0, 0x02002F00, 0}},
        {"primary only", kBlock[3], 0x03000F59, {0, 0, 0, 0x02019EE0}},
        {"neither", 0, 0x12345678, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Room r;
        r.u32(kPrimary, c.primary);
        r.u32(kSecondary, c.secondary);
        r.frame();
        for (int n = 0; n < 4; ++n) EXPECT_EQ(g_room_camera.map_slots[n], c.slots[n]) << c.name << " slot " << n;
    }
}

TEST(RoomCamera, WithoutRoomMapTheCameraIsTheGameVariables) {
    Room r;
    for (int f = 0; f < 3; ++f) {
        r.camera_variables(100 + f * 40, 60, 30, 10);
        // The two bytes are signed offsets added to the scroll, so 0xFD counts as -3. In the first
        // frame x is 100 - 3 - 30 = 67 and y is 60 + 2 - 10 = 52.
        r.u8(0x03000C14, uint32_t(-3));
        r.u8(0x03000C15, 2);
        r.frame();
        EXPECT_TRUE(g_room_camera.camera_mode);
        EXPECT_EQ(g_room_camera.camera_x, 100 + f * 40 - 3 - 30) << f;
        EXPECT_EQ(g_room_camera.camera_y, 60 + 2 - 10) << f;
    }
}

TEST(RoomCamera, ScrollStepsAreTakenModuloSixteen) {
    struct Case {
        int from, to, step;
    };
    // Steps fall in -7 to 8, with the tie at 8 going up. From 510 to 2 the difference is -508, and
    // adding 512 gives 4; from 0 to 9 it is 9 - 16 = -7. A move of 16 cannot be told from none.
    const Case cases[] = {{510, 2, 4}, {2, 510, -4}, {0, 9, -7}, {0, 8, 8}, {5, 5, 0}, {0, 16, 0}};
    for (const Case& c : cases) EXPECT_EQ(quelmarch::scroll_step(c.to - c.from), c.step) << c.from << "->" << c.to;
}

TEST(RoomCamera, TrackerFollowsTheTrackedLayerAndSnapsBackPastSixteen) {
    // BG1 holds the primary map, so BG1's scroll is tracked.
    struct Case {
        const char* name;
        int hofs_change;      // BG1HOFS change between the frames
        int variable_change;  // scroll x variable change
        int expected_x;
    };
    const Case cases[] = {
        {"register and variable agree", 4, 4, 104},
        {"register moves 8, variable stays", 8, 0, 108},
        {"register wraps 510 -> 2 (+4), variable stays", 4, 0, 104},
        {"17 away snaps back", 8, -9, 91},
    };
    for (const Case& c : cases) {
        Room r;
        r.u32(kPrimary, kBlock[1]);
        r.camera_variables(100, 50);
        r.reg16(0x14, 510);
        r.frame();
        ASSERT_FALSE(g_room_camera.camera_mode) << c.name;
        // The first frame has no earlier register value to step from, so x comes from the
        // variables, whatever BG1HOFS holds.
        EXPECT_EQ(g_room_camera.camera_x, 100) << c.name;
        // Scroll values wrap at 512: 510 + 8 becomes 6, whose step is still 8. In the last case
        // the tracker would reach 108 against 91 in the variables, 17 apart, so x becomes 91.
        r.reg16(0x14, uint16_t((510 + c.hofs_change) & 0x1FF));
        r.camera_variables(100 + c.variable_change, 50);
        r.frame();
        EXPECT_EQ(g_room_camera.camera_x, c.expected_x) << c.name;
    }
    // Sixteen away stays; further away snaps back to the variables.
    Room r;
    r.u32(kPrimary, kBlock[1]);
    r.camera_variables(100, 50);
    r.reg16(0x14, 0);
    r.frame();
    // The 16 pixels are covered in two frames of 8, as a single change of 16 would read as a step
    // of 0.
    r.reg16(0x14, 8);
    r.frame();
    r.reg16(0x14, 16);
    r.frame();
    EXPECT_EQ(g_room_camera.camera_x, 116);
    r.reg16(0x14, 24);
    // The register step would give 124, which is 23 from the new variable. Using 101 instead of
    // 100 shows that the snap takes the current value.
    r.u16(0x03000BFA, 101);
    r.frame();
    EXPECT_EQ(g_room_camera.camera_x, 101);
}

// Room entries unique per cell; the screen maps of BG0 and BG1 copy the
// room at the sample points, shifted by (16, 0) for the first `shifted`
// points, unshifted for the next `plain`, and unmatched for the rest.
void lay_out_scores(Room& r, int plain, int shifted) {
    r.u32(kPrimary, kBlock[0]);
    r.u32(kSecondary, kBlock[1]);
    r.camera_variables(32, 24);
    const uint32_t maps[2] = {0x02019EE0, 0x02002F00};
    for (uint32_t m = 0; m < 2; ++m)
        for (uint32_t cy = 0; cy < 64; ++cy)
            for (uint32_t cx = 0; cx < 64; ++cx) r.u16(maps[m] + 2 * (cx + cy * 128), 1 + m * 0x4000 + cx + cy * 128);
    r.reg16(0x08, 8 << 8);
    r.reg16(0x0A, 10 << 8);
    const int rows[6] = {0, 31, 63, 95, 127, 159}, columns[6] = {0, 47, 95, 143, 191, 239};
    int point = 0;
    for (uint32_t n = 0; n < 2; ++n)
        for (int sy : rows)
            for (int sx : columns) {
                // Above the highest room entry, 1 + 0x4000 + 63 + 63 * 128 = 24512, so this point
                // matches no cell.
                uint16_t entry = 0xFFFF;
                const int shift = point < shifted ? 16 : point < shifted + plain ? 0 : -1;
                if (shift >= 0) {
                    // The first shifted point of BG0 has x = 48 and y = 24, cell (6, 3), so its
                    // entry is 1 + 6 + 3 * 128 = 391. Unshifted it would be cell 4, so one entry
                    // cannot score for both offsets.
                    const int x = 32 + sx + shift, y = 24 + sy;
                    entry = uint16_t(1 + n * 0x4000 + x / 8 + (y / 8) * 128);
                }
                // Screen maps are 32 entries wide with two bytes each, starting at the 2048-byte
                // blocks 8 and 10 set in the BG control registers above. Screen cells index them
                // directly because the scroll registers stay at zero.
                r.vram16((n == 0 ? 8 : 10) * 2048 + 2 * ((sy / 8) * 32 + sx / 8), entry);
                ++point;
            }
}

TEST(RoomCamera, BiasOnlyWhenTheBestBeatsZeroByMoreThanSeven) {
    struct Case {
        int plain, shifted;
        int bias_x;
    };
    // With 20 plain points, 27 shifted ones lead by 7 and leave the bias at 0, while 28 lead by 8
    // and give 16. bias_best reports the top score even when its offset is not adopted.
    const Case cases[] = {{20, 27, 0}, {20, 28, 16}, {30, 20, 0}, {0, 8, 16}, {0, 7, 0}};
    for (const Case& c : cases) {
        Room r;
        lay_out_scores(r, c.plain, c.shifted);
        r.frame();
        EXPECT_EQ(g_room_camera.bias_zero, c.plain) << c.plain << "/" << c.shifted;
        EXPECT_EQ(g_room_camera.bias_best, std::max(c.plain, c.shifted)) << c.plain << "/" << c.shifted;
        EXPECT_EQ(g_room_camera.bias_x, c.bias_x) << c.plain << "/" << c.shifted;
        EXPECT_EQ(g_room_camera.bias_y, 0);
    }
}

TEST(RoomCamera, SwitchTakesTheCameraFromTheVariables) {
    // Read once per process: this test sets it before the first calculation.
    setenv("TOLVANE_WS_CAM_EWRAM", "1", 1);
    Room r;
    // With a primary map the tracker would normally run, so camera_mode can be true here only
    // because of the switch.
    r.u32(kPrimary, kBlock[1]);
    r.camera_variables(100, 50);
    r.frame();
    EXPECT_TRUE(g_room_camera.camera_mode);
    unsetenv("TOLVANE_WS_CAM_EWRAM");
}

TEST(RoomCamera, SwitchBeginningWithZeroKeepsTheTracker) {
    // As a number "05" is not zero, so this value tells a check of the first character from a
    // numeric one.
    setenv("TOLVANE_WS_CAM_EWRAM", "05", 1);
    Room r;
    r.u32(kPrimary, kBlock[1]);
    r.camera_variables(100, 50);
    r.frame();
    EXPECT_FALSE(g_room_camera.camera_mode);
    unsetenv("TOLVANE_WS_CAM_EWRAM");
}

TEST(RoomCamera, TraceWritesTheHeaderAndOneLinePerCalculation) {
    const auto dir = test_support::fresh_test_folder("room_camera");
    const std::string path = (dir / "cam.csv").string();
    setenv("TOLVANE_WS_CAMTRACE", path.c_str(), 1);
    {
        Room r;
        r.u32(kPrimary, kBlock[1]);
        r.camera_variables(100, 50);
        r.frame();
        r.frame();
    }
    unsetenv("TOLVANE_WS_CAMTRACE");
    std::ifstream in(path);
    std::string header, first, second;
    std::getline(in, header);
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(header, "n,vcount,cam_x,cam_y,scroll_x,scroll_y,origin_x,origin_y,shake_x,shake_y,hofs0,vofs0,hofs1,"
                      "vofs1,hofs2,vofs2,hofs3,vofs3,bias_x,bias_y,bias_best,bias_zero,room_w,room_h,maps,cammode");
    // Empty maps on both sides: every one of the 36 sample points matches.
    EXPECT_EQ(first, "0,0,100,50,100,50,0,0,0,0,0,0,0,0,0,0,0,0,0,0,36,36,512,512,2,0");
    EXPECT_EQ(second.substr(0, 2), "1,");
}

} // namespace
