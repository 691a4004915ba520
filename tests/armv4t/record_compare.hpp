/*
 * Reports how two decoded records differ as text, one line per unequal field, so an empty string
 * means that all compared fields match and a failing test can print the full list.
 */
#pragma once
// Field-by-field comparison of decoded records, so a test states the whole
// expected record and every field it leaves out must be zero.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "armv4t/decoded_instruction.hpp"

namespace armv4t_test {

// Checking continues after a mismatch; rd 3 against an expected 5 adds "rd: got 3 want 5".
inline std::string record_differences(const armv4t::DecodedInstruction& got,
                                      const armv4t::DecodedInstruction& want) {
    // The macro uses its argument both as member path and as label, and the uint64_t cast makes
    // byte-sized fields print as numbers, not characters.
    std::ostringstream out;
#define HF_FIELD(path)                                                                     \
    if (uint64_t(got.path) != uint64_t(want.path))                                         \
        out << #path << ": got " << uint64_t(got.path) << " want " << uint64_t(want.path) << "\n";
    // A field missing from this list is never compared, so new record members need an entry.
    // Operand groups are compared whatever the kind.
    HF_FIELD(pc) HF_FIELD(thumb) HF_FIELD(raw) HF_FIELD(cond) HF_FIELD(kind) HF_FIELD(set_flags)
    HF_FIELD(rd) HF_FIELD(rn) HF_FIELD(rs) HF_FIELD(rm)
    HF_FIELD(op2.is_register) HF_FIELD(op2.imm) HF_FIELD(op2.imm_carry)
    HF_FIELD(op2.reg.rm) HF_FIELD(op2.reg.shift) HF_FIELD(op2.reg.by_register) HF_FIELD(op2.reg.amount)
    HF_FIELD(mem.base) HF_FIELD(mem.pre_index) HF_FIELD(mem.up) HF_FIELD(mem.writeback)
    HF_FIELD(mem.byte) HF_FIELD(mem.offset_is_register) HF_FIELD(mem.offset_imm)
    HF_FIELD(mem.offset.rm) HF_FIELD(mem.offset.shift) HF_FIELD(mem.offset.by_register)
    HF_FIELD(mem.offset.amount)
    HF_FIELD(block.base) HF_FIELD(block.pre_index) HF_FIELD(block.up) HF_FIELD(block.user_bank)
    HF_FIELD(block.writeback) HF_FIELD(block.load) HF_FIELD(block.register_list)
    HF_FIELD(target) HF_FIELD(writes_lr) HF_FIELD(exchange) HF_FIELD(imm) HF_FIELD(psr_fields)
    HF_FIELD(use_spsr) HF_FIELD(is_branch) HF_FIELD(is_call) HF_FIELD(is_return)
    HF_FIELD(is_indirect) HF_FIELD(writes_pc) HF_FIELD(is_undefined)
#undef HF_FIELD
    return out.str();
}

}  // namespace armv4t_test
