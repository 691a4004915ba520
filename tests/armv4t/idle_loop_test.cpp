// Which backward branches close a loop that may be idle: a body of reads,
// tests and arithmetic only, short enough, and readable.
#include <gtest/gtest.h>

#include <vector>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/idle_loop.hpp"

namespace {

using namespace armv4t;

struct Loop {
    const char* name;
    bool thumb;
    std::vector<uint32_t> words;  // from the loop's head at 0x08000100; the last is the branch
    uint32_t max_body;
    bool idle;
};

DecodedInstruction decode(const Loop& loop, uint32_t index) {
    const uint32_t pc = 0x08000100 + index * (loop.thumb ? 2 : 4);
    const uint32_t word = loop.words[index];
    return loop.thumb ? decode_thumb(uint16_t(word), pc) : decode_arm(word, pc);
}

TEST(IdleLoop, ABackwardBranchOverReadsAndTestsAlone) {
    const Loop loops[] = {
        // ldrh r0, [r5, #6]; cmp r0, #160; bne head
        {"arm poll", false, {0xE1D500B6, 0xE35000A0, 0x1AFFFFFC}, 16, true},
        {"arm poll past the limit", false, {0xE1D500B6, 0xE35000A0, 0x1AFFFFFC}, 1, false},
        // ldrh; strh r0, [r5, #8]; bne head
        {"arm store", false, {0xE1D500B6, 0xE1C500B8, 0x1AFFFFFC}, 16, false},
        // ldrh; bl +0; bne head
        {"arm call", false, {0xE1D500B6, 0xEBFFFFFF, 0x1AFFFFFC}, 16, false},
        // ldrh; mov pc, lr; bne head
        {"arm pc write", false, {0xE1D500B6, 0xE1A0F00E, 0x1AFFFFFC}, 16, false},
        // ldrh; swi 5; bne head
        {"arm swi", false, {0xE1D500B6, 0xEF000005, 0x1AFFFFFC}, 16, false},
        // ldrh; bne +0 (forward, not the loop's)
        {"arm forward", false, {0xE1D500B6, 0x1AFFFFFF}, 16, false},
        // ldrh r0, [r5, #6]; cmp r0, #160; bne head
        {"thumb poll", true, {0x88E8, 0x28A0, 0xD1FC}, 16, true},
        // ldrh; ldr r1, [r2]; tst r0, r1; b head (unconditional)
        {"thumb read pair", true, {0x88E8, 0x6811, 0x4208, 0xE7FB}, 16, true},
        // ldrh; push {r0}; bne head
        {"thumb push", true, {0x88E8, 0xB401, 0xD1FC}, 16, false},
    };
    for (const Loop& loop : loops) {
        SCOPED_TRACE(loop.name);
        const uint32_t last = uint32_t(loop.words.size() - 1);
        const auto at = [&](uint32_t pc, DecodedInstruction& out) {
            const uint32_t index = (pc - 0x08000100) / (loop.thumb ? 2 : 4);
            if (index >= last) return false;
            out = decode(loop, index);
            return true;
        };
        EXPECT_EQ(closes_idle_loop(decode(loop, last), loop.max_body, at), loop.idle);
    }
}

TEST(IdleLoop, ABodyThatCannotBeReadIsNoIdleLoop) {
    const Loop poll{"arm poll", false, {0xE1D500B6, 0xE35000A0, 0x1AFFFFFC}, 16, true};
    int reads = 0;
    EXPECT_FALSE(closes_idle_loop(decode(poll, 2), 16, [&](uint32_t, DecodedInstruction&) { return ++reads, false; }));
    EXPECT_EQ(reads, 1);
}

}  // namespace
