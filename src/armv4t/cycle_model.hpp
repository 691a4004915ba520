#pragma once
#include <cstdint>

namespace armv4t {

namespace cycle_tables {
// Per kind 0-43: base cycles in bits 0-1, operand cycles flag in bit 2.
constexpr uint8_t kind_cycles[44] = {
    1,                              // UND
    1, 1, 1, 1, 1, 1, 1, 1,         // and .. rsc
    1, 1, 1, 1, 1, 1, 1, 1,         // tst .. mvn
    3, 3, 3, 3, 1, 3,               // b bl bx blx bl.hi bl.lo
    2 | 4, 1 | 4, 2 | 4, 1 | 4,     // ldr str ldrb strb
    2 | 4, 1 | 4, 2 | 4, 2 | 4,     // ldrh strh ldrsb ldrsh
    2 | 4, 1 | 4,                   // ldm stm
    2, 2,                           // swp swpb
    1 | 4, 1 | 4, 1 | 4, 1 | 4, 1 | 4, 1 | 4, // multiplies
    3, 1, 1,                        // swi mrs msr
};
} // namespace cycle_tables

// Base cycles of an executed instruction of the given kind: 3 for branches and
// SWI, 2 for loads, LDM and swaps, 1 for everything else.
constexpr int32_t base_cycles(uint16_t kind) {
    return kind < 44 ? cycle_tables::kind_cycles[kind] & 3 : 1;
}

// True for single loads and stores, LDM, STM and the multiplies: their data or
// multiplier cycles are counted and the following opcode fetch is
// non-sequential.
constexpr bool has_operand_cycles(uint16_t kind) {
    return kind < 44 && (cycle_tables::kind_cycles[kind] & 4) != 0;
}

// base plus the number of significant bytes (1-4) of the multiplier value, the
// ARM7TDMI's early termination of the multiplier array: a byte group is
// insignificant when it is all zero (or, signed, all one). Branchless and
// inline: translated code counts it at every multiply.
constexpr int32_t multiply_cycles(uint32_t value, bool is_signed, int32_t base) {
    // Signed, the all-one groups above the sign become all-zero ones.
    const uint32_t magnitude = is_signed ? value ^ uint32_t(int32_t(value) >> 31) : value;
    return base + ((39 - __builtin_clz(magnitude | 1u)) >> 3);
}

} // namespace armv4t
