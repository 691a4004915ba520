#pragma once
#include <cstdint>

namespace armv4t {

// Base cycles of an executed instruction of the given kind: 3 for branches and
// SWI, 2 for loads, LDM and swaps, 1 for everything else.
int32_t base_cycles(uint16_t kind);

// True for single loads and stores, LDM, STM and the multiplies: their data or
// multiplier cycles are counted and the following opcode fetch is
// non-sequential.
bool has_operand_cycles(uint16_t kind);

// base plus the number of significant bytes (1-4) of the multiplier value, the
// ARM7TDMI's early termination of the multiplier array.
int32_t multiply_cycles(uint32_t value, bool is_signed, int32_t base);

} // namespace armv4t
