// The image view, the plausible-code tests and the instruction predicates.
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

namespace armv4t {
namespace {

// Each word goes out lowest byte first, so 0xE1A00000 becomes 00 00 A0 E1, the order in which
// little-endian ARM code lies in memory. Two words give eight bytes.
std::vector<uint8_t> words(std::initializer_list<uint32_t> list) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : list)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
}

TEST(CodeImage, PlausibleCode) {
    // Six ARM NOPs at 0x100, then zero words (valid in both states) up to
    // the last halfword of the image.
    std::vector<uint8_t> image = words({0xE1A00000, 0xE1A00000, 0xE1A00000, 0xE1A00000, 0xE1A00000, 0xE1A00000,
                                        0, 0});
    // Eight words loaded at 0x100 end at 0x120, which makes 0x11E the last address that still
    // holds a whole halfword.
    FunctionFinder f(image.data(), image.size(), 0x100);
    // The range covers just the fifth NOP, so the rejection of 0x110 can come from the range
    // alone: the word itself is valid code.
    f.add_data_range(0x110, 0x114, "data");
    struct Case {
        uint32_t address;
        bool thumb;
        bool expected;
        const char* what;
    };
    // The last two rows belong together: a start inside the range is refused, while a start one
    // word below it is accepted although decoding runs on into the range. The range is thus tested
    // against the start address, not against every word looked at.
    const Case cases[] = {
        {0x100, false, true, "six valid ARM words"},
        {0x102, false, false, "ARM address not a multiple of 4"},
        {0x119, true, false, "odd Thumb address"},
        {0x11E, true, true, "last Thumb halfword of the image"},
        {0x120, true, false, "past the image"},
        {0x110, false, false, "inside a data range"},
        {0x10C, false, true, "just below a data range, decoding into it"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.plausible_code(c.address, c.thumb), c.expected) << c.what;
}

TEST(CodeImage, UndefinedWordMakesCodeImplausible) {
    // The undefined word comes second, so the word at 0x100 decodes by itself. plausible_code
    // still refuses the address because it looks beyond the first instruction, while
    // plausible_code_n with false as its last argument accepts it.
    std::vector<uint8_t> image = words({0xE1A00000, 0xE7F000F0, 0xE1A00000});
    FunctionFinder f(image.data(), image.size(), 0x100);
    EXPECT_FALSE(f.plausible_code(0x100, false));
    EXPECT_TRUE(f.plausible_code_n(0x100, false, false));
}

TEST(CodeImage, RemapTranslatesAndBoundsChecksWithoutFallback) {
    std::vector<uint8_t> image = words({0x11111111, 0x22222222, 0x33333333, 0x44444444});
    FunctionFinder f(image.data(), image.size(), 0x100);
    // The words lie at 0x100, 0x104, 0x108 and 0x10C. This remap sends 0x03000004 to 0x108, hence
    // the 0x33333333 read through it below.
    f.add_remap(0x03000000, 0x104, 0x8, "copy");
    // This source range overlaps the image's own addresses, which shows that a remap takes
    // precedence: 0x100 reads the word at 0x108, and 0x106 reads the upper half of the word at
    // 0x10C. Only the first 8 of its 0x10 bytes translate into the image, which ends at 0x110.
    f.add_remap(0x100, 0x108, 0x10, "overlapping copy");
    uint32_t mapped = 0;
    EXPECT_TRUE(f.map_address(0x03000000, mapped));
    EXPECT_EQ(mapped, 0x104u);
    EXPECT_EQ(f.read_u32(0x03000004), 0x33333333u);
    EXPECT_EQ(f.read_u32(0x100), 0x33333333u);
    EXPECT_EQ(f.read_u16(0x106), 0x4444u);
    EXPECT_EQ(f.read_u32(0x110), 0u) << "outside the image and every remap";
    // Inside a remap whose translation falls past the image: no answer, and
    // never the bytes at the untranslated address (0x33333333 here).
    EXPECT_FALSE(f.map_address(0x108, mapped));
    EXPECT_EQ(f.read_u32(0x108), 0u);
    // 0x106 translates to 0x10E, where two bytes remain. That is enough for the halfword read
    // above but not for a word, which reads as 0.
    EXPECT_FALSE(f.image_range_ok(0x106, 4)) << "a word straddling the image end";
    EXPECT_EQ(f.read_u32(0x106), 0u);
    EXPECT_FALSE(f.plausible_code(0x108, false));
}

TEST(InstructionPredicates, WritesRegister) {
    struct Case {
        uint32_t word;
        const char* what;
        bool r0, r1;
    };
    // Writeback counts as a write, so the post-indexed LDR changes r1 as well as r0, while the STR
    // with a plain offset changes neither. UMULL has two destinations. BL counts as writing r0 and
    // r1 because the called function may change them.
    const Case cases[] = {
        {0xE4910004, "LDR r0, [r1], #4", true, true},
        {0xE5810004, "STR r0, [r1, #4]", false, false},
        {0xE3500001, "CMP r0, #1", false, false},
        {0xE8B10003, "LDMIA r1!, {r0, r1}", true, true},
        {0xE0810190, "UMULL r0, r1, r0, r1", true, true},
        {0xEB000000, "BL", true, true},
    };
    for (const Case& c : cases) {
        const DecodedInstruction insn = decode_arm(c.word, 0x100);
        EXPECT_EQ(writes_register(insn, 0), c.r0) << c.what;
        EXPECT_EQ(writes_register(insn, 1), c.r1) << c.what;
    }
}

TEST(InstructionPredicates, BlockSlotOffset) {
    // Two registers take 8 bytes, the lower-numbered one at the lower address: r4 at sp-8 and lr
    // at sp-4. With true as last argument the offsets count from the base after writeback, which
    // is 8 lower, giving 0 and 4. A register outside the list has no slot.
    const DecodedInstruction push = decode_arm(0xE92D4010, 0x100); // STMDB sp!, {r4, lr}
    EXPECT_EQ(block_slot_offset(push, 4, false), -8);
    EXPECT_EQ(block_slot_offset(push, 14, false), -4);
    EXPECT_EQ(block_slot_offset(push, 4, true), 0);
    EXPECT_EQ(block_slot_offset(push, 14, true), 4);
    EXPECT_EQ(block_slot_offset(push, 5, false), std::nullopt);

    struct Empty {
        uint32_t word;
        const char* what;
        int32_t offset, from_new;
    };
    // With an empty list the ARM7TDMI transfers r15 and moves the base by 64 bytes. For STMIB the
    // slot is at old base + 4 and the new base is old + 64, so from_new is 4 - 64 = -60. The
    // descending forms subtract 64 instead, so STMDA gives -60 and -60 + 64 = 4.
    const Empty empties[] = {
        {0xE8A00000, "STMIA r0!, {}", 0, -64},
        {0xE9A00000, "STMIB r0!, {}", 4, -60},
        {0xE8200000, "STMDA r0!, {}", -60, 4},
        {0xE9200000, "STMDB r0!, {}", -64, 0},
    };
    for (const Empty& e : empties) {
        const DecodedInstruction insn = decode_arm(e.word, 0x100);
        EXPECT_EQ(block_slot_offset(insn, 15, false), e.offset) << e.what;
        EXPECT_EQ(block_slot_offset(insn, 15, true), e.from_new) << e.what;
        // r0 is the base here, and being the base does not give it a slot.
        EXPECT_EQ(block_slot_offset(insn, 0, false), std::nullopt) << e.what;
    }
}

TEST(InstructionPredicates, MemoPutReplacesThenFillsThenOverwritesSlotZero) {
    StackSlotMemo memo[8] = {};
    // Fills all eight slots with offsets 0 to 28 for register 13, so no free slot is left for a
    // new key.
    for (int i = 0; i < 8; ++i) memo_put(memo, 13, 4 * i, 100 + i);
    // Offset 8 is already held in slot 2, so its value is replaced in place.
    memo_put(memo, 13, 8, 7);
    EXPECT_EQ(memo[2].value, 7u);
    // Offset 64 matches no slot and none is free, so slot 0 is overwritten. Slot 1 keeps its
    // offset 4, which shows that the entries are not shifted.
    memo_put(memo, 13, 64, 9);
    EXPECT_EQ(memo[0].offset, 64);
    EXPECT_EQ(memo[0].value, 9u);
    EXPECT_EQ(memo[1].offset, 4);
}

} // namespace
} // namespace armv4t
