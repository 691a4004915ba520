// Which instructions may run ahead of the device clock, read straight from
// memory, and the decode caches behind the classification.
#include <gtest/gtest.h>

#include "machine/bios_image.hpp"
#include "machine/deferrable.hpp"
#include "runtime/decode_cache.hpp"
#include "support/bus_fixture.hpp"

namespace {

using test_support::BusFixture;

// Stores the opcode low byte first, as the CPU fetches it: 0xE3A00001 becomes 01 00 A0 E3. A Thumb
// opcode uses a size of 2.
void put(uint8_t* at, uint32_t opcode, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) at[i] = uint8_t(opcode >> (8 * i));
}

struct Case {
    const char* what;
    uint32_t pc;
    bool thumb;
    uint32_t opcode;
    uint32_t r1;  // base register of the memory forms
    bool deferrable;
};

// The answer depends on the opcode, on where it is fetched from and, for memory forms, on the
// address worked out from the registers before the instruction runs. Pairs of rows that differ in
// one of these mark each limit.
TEST(Deferrable, ClassifiesTheInstructionAtThePc) {
    // The header limit lies between 0x080000FC and 0x08000100, and the GPIO registers sit below
    // it. The effective address counts: [r1, #-4] from 0x08000100 gives 0x080000FC and is refused,
    // while the post-indexed form accesses 0x08000100 itself and passes. With r2 = 1, lsr #1 adds
    // 0 and would still address IWRAM, so that row is refused for its form and not for its
    // address. The LDMIA rows move four words: from 0x03FFFFF0 the last one is at 0x03FFFFFC, yet
    // an end that touches 0x04000000 is already refused.
    const Case cases[] = {
        {"Thumb BX LR, below 0x4800", 0x08000000, true, 0x4770, 0, true},
        {"Thumb LDR pc-relative inside the header", 0x08000020, true, 0x4800, 0, false},
        {"Thumb LDR pc-relative past the header", 0x08000200, true, 0x4800, 0, true},
        {"Thumb LDR [r1, #0] from IWRAM", 0x08000000, true, 0x6808, 0x03000000, true},
        {"Thumb SWI", 0x08000000, true, 0xDF05, 0, false},
        {"ARM BX LR", 0x08000000, false, 0xE12FFF1E, 0, true},
        {"ARM MOV r0, #1", 0x08000000, false, 0xE3A00001, 0, true},
        {"ARM MUL", 0x08000000, false, 0xE0000291, 0, true},
        {"ARM SWI", 0x08000000, false, 0xEF000005, 0, false},
        {"ARM SWP", 0x08000000, false, 0xE1010092, 0x03000000, false},
        {"ARM undefined", 0x08000000, false, 0xE7F000F0, 0, false},
        {"ARM LDR [r1] in the cartridge header", 0x08000000, false, 0xE5910000, 0x080000FC, false},
        {"ARM LDR [r1] past the header", 0x08000000, false, 0xE5910000, 0x08000100, true},
        {"ARM LDR [r1, #-4] back into the header", 0x08000000, false, 0xE5110004, 0x08000100, false},
        {"ARM LDR [r1], #-4 post-indexed", 0x08000000, false, 0xE4110004, 0x08000100, true},
        {"ARM STR [r1] to the cartridge", 0x08000000, false, 0xE5810000, 0x08000100, false},
        {"ARM STR [r1] to VRAM", 0x08000000, false, 0xE5810000, 0x06000000, true},
        {"ARM STRH [r1] to I/O", 0x08000000, false, 0xE1C100B0, 0x04000000, false},
        {"ARM LDR [r1, r2, lsl #4]", 0x08000000, false, 0xE7910202, 0x03000000, true},
        {"ARM LDR [r1, r2, lsl #5]", 0x08000000, false, 0xE7910282, 0x03000000, false},
        {"ARM LDR [r1, r2, lsr #1]", 0x08000000, false, 0xE79100A2, 0x03000000, false},
        {"ARM LDMIA r1 in IWRAM", 0x08000000, false, 0xE891000F, 0x03007FC0, true},
        {"ARM LDMIA r1 reaching I/O", 0x08000000, false, 0xE891000F, 0x03FFFFF0, false},
        {"ARM LDMIA r1 at 63", 0x08000000, false, 0xE891000F, 63, false},
        {"ARM LDMIA r1 wrapping", 0x08000000, false, 0xE891000F, 0xFFFFFFF0, false},
        {"ARM LDMIA r1 from the cartridge", 0x08000000, false, 0xE891000F, 0x08001000, true},
        {"ARM STMIA r1 to the cartridge", 0x08000000, false, 0xE881000F, 0x08001000, false},
        {"ARM from EWRAM", 0x02000100, false, 0xE3A00001, 0, true},
        {"ARM from IWRAM", 0x03000100, false, 0xE3A00001, 0, true},
        {"ARM at a halfword pc", 0x08000002, false, 0xE3A00001, 0, false},
        {"Thumb at an odd pc", 0x03000101, true, 0x4770, 0, false},
        {"ARM past the end of the ROM", 0x08010000, false, 0xE3A00001, 0, false},
        {"ARM from I/O", 0x04000000, false, 0, 0, false},
        {"ARM from the BIOS without an image", 0x00000100, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bus for each row keeps an opcode stored by an earlier row from being found by a
        // later one.
        BusFixture f;
        const uint32_t size = c.thumb ? 2 : 4;
        const uint32_t region = c.pc >> 24;
        // The bound keeps the row at 0x08010000 from writing outside the 64 KiB image; with the
        // mask alone its opcode would land at offset 0.
        if (region == 0x08 && c.pc + size <= 0x08010000) put(f.rom.data() + (c.pc & 0xFFFF), c.opcode, size);
        if (region == 0x02) put(f.bus->ewram + (c.pc & 0x3FFFF), c.opcode, size);
        // The mask drops bit 0, so the row at 0x03000101 has a valid BX LR at offset 0x100 and is
        // refused for its odd pc, not for a missing opcode.
        if (region == 0x03) put(f.bus->iwram + (c.pc & 0x7FFE), c.opcode, size);
        GbaCpuState cpu{};
        cpu.R[15] = c.pc;
        cpu.R[1] = c.r1;
        // The index register of the [r1, r2, shift] rows; the other rows do not use it.
        cpu.R[2] = 1;
        cpu.cpsr = 0x1F | (c.thumb ? CPSR_T_BIT : 0);
        EXPECT_EQ(runtime_instruction_is_deferrable(*f.bus, cpu), c.deferrable);
    }
}

TEST(Deferrable, BiosCodeIsReadFromTheLoadedImage) {
    BusFixture f;
    gba::GbaBiosImage bios;
    put(bios.data.data() + 0x100, 0xE3A00001, 4);  // mov r0, #1
    // The last word of the 16 KiB image, used to check the upper limit exactly.
    put(bios.data.data() + 0x3FFC, 0xE3A00001, 4);
    // The bus keeps a pointer to the image, so setting loaded further down takes effect without
    // attaching it again.
    f.bus->bios = &bios;
    GbaCpuState cpu{};
    cpu.cpsr = 0x13;
    cpu.R[15] = 0x100;
    EXPECT_FALSE(runtime_instruction_is_deferrable(*f.bus, cpu)) << "an image that is not loaded";
    bios.loaded = true;
    EXPECT_TRUE(runtime_instruction_is_deferrable(*f.bus, cpu));
    cpu.R[15] = 0x3FFC;
    EXPECT_TRUE(runtime_instruction_is_deferrable(*f.bus, cpu));
    // 0x3FFE + 4 = 0x4002, two bytes beyond the 0x4000 bytes of the image.
    cpu.R[15] = 0x3FFE;
    EXPECT_FALSE(runtime_instruction_is_deferrable(*f.bus, cpu)) << "the word would run past the BIOS";
    // The classification never reads through the bus: the open-bus latch stays.
    f.bus->port.bios_latch = 0x12345678;
    cpu.R[15] = 0x100;
    // The answer is dropped on purpose; the call is made only to see whether it disturbs the
    // latch.
    runtime_instruction_is_deferrable(*f.bus, cpu);
    EXPECT_EQ(f.bus->port.bios_latch, 0x12345678u);
}

TEST(DecodeCache, ThumbHalfwordsAreDecodedOnce) {
    const armv4t::DecodedInstruction& first = g_thumb_decode_table.get(0x6808);
    EXPECT_EQ(first.kind, armv4t::kind_value(armv4t::InstructionKind::LDR));
    // Equal addresses, not just equal contents, show that the second lookup returned the stored
    // entry.
    EXPECT_EQ(&g_thumb_decode_table.get(0x6808), &first);
}

TEST(DecodeCache, ArmMapIsEmptiedWhenItGrowsPastItsBound) {
    const uint32_t start = 0xE3A00000;  // mov r0, #imm: 4,096 words per register, all distinct
    // The cache is global and may already hold words decoded by earlier tests, so the fill cannot
    // assume that it starts empty.
    const size_t held = g_arm_decode_cache.size();
    uint32_t word = start;
    // Fill to exactly one above the bound.
    while (g_arm_decode_cache.size() <= tolvane::ArmDecodeCache::kFlushAbove) {
        // The loop stops as soon as the size passes the bound. The map is emptied only by a miss
        // that finds it already above the bound, so nothing is lost while filling.
        g_arm_decode_cache.get(word++);
    }
    ASSERT_EQ(g_arm_decode_cache.size(), tolvane::ArmDecodeCache::kFlushAbove + 1);
    // A word that was already held adds no entry, so the loop may need more lookups than new
    // entries. If 10 entries were held and none of them was in this range, it takes exactly the
    // bound + 1 - 10.
    EXPECT_GE(word - start, tolvane::ArmDecodeCache::kFlushAbove + 1 - held);
    const armv4t::DecodedInstruction& kept = g_arm_decode_cache.get(start);
    EXPECT_EQ(g_arm_decode_cache.size(), tolvane::ArmDecodeCache::kFlushAbove + 1) << "a held word is no miss";
    // This reference has to be used before the next miss, because emptying the map destroys the
    // entry it refers to.
    EXPECT_EQ(kept.kind, armv4t::kind_value(armv4t::InstructionKind::MOV));
    g_arm_decode_cache.get(word);  // the next new word empties the map first
    // The one entry left is the new word, so the map is emptied before the insertion and not after
    // it.
    EXPECT_EQ(g_arm_decode_cache.size(), 1u);
}

} // namespace
