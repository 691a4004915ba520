// The span a heal compiles for a missed pc: the function's entry found
// before it, every branch inside followed, literal pools between taken in.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "selfheal/heal_body.hpp"

namespace {

constexpr uint32_t kBase = 0x08000000;

std::vector<uint8_t> thumb_bytes(const std::vector<uint16_t>& halves) {
    std::vector<uint8_t> out;
    for (uint16_t h : halves) out.insert(out.end(), {uint8_t(h), uint8_t(h >> 8)});
    return out;
}

std::vector<uint8_t> arm_bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// A: push; a call of C; a counted loop; a branch over a literal pool; pop.
// B: a leaf without a push. C: a leaf whose loop starts after its entry.
const std::vector<uint16_t> kThumb = {
    0xB510,          // 00 A: push {r4, lr}
    0xF000, 0xF80A,  // 02    bl C (0x1A)
    0x210A,          // 06    movs r1, #10
    0x1840,          // 08 L: adds r0, r0, r1
    0x3901,          // 0A    subs r1, #1
    0xD1FC,          // 0C    bne L
    0xE001,          // 0E    b 0x14
    0x5678, 0x1234,  // 10    .word 0x12345678
    0xBD10,          // 14    pop {r4, pc}
    0x2001,          // 16 B: movs r0, #1
    0x4770,          // 18    bx lr
    0x2000,          // 1A C: movs r0, #0
    0x3001,          // 1C M: adds r0, #1
    0x2805,          // 1E    cmp r0, #5
    0xD1FC,          // 20    bne M
    0x4770,          // 22    bx lr
};

// stmfd sp!, {r4, lr}; mov r0, #0; L: add r0, r0, #3; cmp r0, #9; bne L; ldmfd sp!, {r4, pc}
const std::vector<uint32_t> kArm = {0xE92D4010, 0xE3A00000, 0xE2800003, 0xE3500009, 0x1AFFFFFC, 0xE8BD8010};

TEST(HealBody, AMissedPcIsServedByTheSpanOfItsFunction) {
    const std::vector<uint8_t> thumb = thumb_bytes(kThumb), arm = arm_bytes(kArm);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* image;
        bool thumb;
        uint32_t pc, entry, end;
        std::vector<uint32_t> callees;
        bool ram = false;
    };
    const Case cases[] = {
        {"the entry itself", &thumb, true, 0x00, 0x00, 0x16, {0x1A}},
        {"inside the loop: from the push before it", &thumb, true, 0x0C, 0x00, 0x16, {0x1A}},
        {"after the pool: the branch over it takes it in", &thumb, true, 0x14, 0x00, 0x16, {0x1A}},
        {"a leaf past the function before it", &thumb, true, 0x16, 0x16, 0x1A, {}},
        {"inside a leaf's loop: from the loop's head", &thumb, true, 0x20, 0x1C, 0x24, {}},
        {"ARM: from the store of the link register", &arm, false, 0x10, 0x00, 0x18, {}},
        {"RAM code: no pool taken in", &thumb, true, 0x0C, 0x00, 0x10, {0x14, 0x1A}, true},
        {"RAM code: past the pool, its own span", &thumb, true, 0x14, 0x14, 0x16, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HealBody body;
        ASSERT_TRUE(heal_body_for(kBase + c.pc, c.thumb, c.image->data(), c.image->size(), kBase, c.ram, body));
        EXPECT_EQ(body.entry, kBase + c.entry);
        EXPECT_EQ(body.end, kBase + c.end);
        std::vector<uint32_t> callees;
        for (uint32_t callee : c.callees) callees.push_back(kBase + callee);
        EXPECT_EQ(body.callees, callees);
    }
}

TEST(HealBody, TheSpanStopsAtItsLimitAndTakesNoFarBranch) {
    // A branch far past the end is a callee; a loop longer than the limit is cut.
    std::vector<uint16_t> far = {0xD000 | 0x7F, 0x4770};  // beq +0x102; bx lr
    far.resize(0x200, 0x46C0);                            // nops
    const std::vector<uint8_t> image = thumb_bytes(far);
    HealBody body;
    ASSERT_TRUE(heal_body_from(kBase, true, image.data(), image.size(), kBase, false, body));
    EXPECT_EQ(body.end, kBase + 4);
    EXPECT_EQ(body.callees, std::vector<uint32_t>{kBase + 0x102});

    std::vector<uint16_t> straight(kHealBodyMaxBytes, 0x46C0);  // twice the limit of nops
    const std::vector<uint8_t> long_image = thumb_bytes(straight);
    ASSERT_TRUE(heal_body_from(kBase, true, long_image.data(), long_image.size(), kBase, false, body));
    EXPECT_EQ(body.end, kBase + kHealBodyMaxBytes);

    // Nothing at a pc outside the image or between instructions.
    EXPECT_FALSE(heal_body_for(kBase + 1, true, image.data(), image.size(), kBase, false, body));
    EXPECT_FALSE(heal_body_for(kBase + uint32_t(image.size()), true, image.data(), image.size(), kBase, false, body));
}

} // namespace
