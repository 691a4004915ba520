#pragma once
// Loops that may be idle: a backward branch whose body, from its target up
// to the branch, holds nothing that reaches past the registers (no store, no
// call or other branch, no mode change). Such a loop can only wait for
// something outside to change what it reads; whether it did is for run time.
#include <cstdint>

#include "armv4t/decoded_instruction.hpp"

namespace armv4t {

// Whether the instruction has an effect that keeps a loop holding it from
// being idle: a store, a block transfer, a swap, a SWI, an MSR, a branch, any
// other write of the pc, or an undefined one.
bool loop_effect(const DecodedInstruction& insn);

// Whether `branch` (a plain B, maybe conditional) goes back to the head of
// such a loop of at most `max_body` instructions; `decode(pc)` gives the
// instruction at pc, false when it cannot.
template <typename Decode>
bool closes_idle_loop(const DecodedInstruction& branch, uint32_t max_body, Decode&& decode) {
    if (kind_of(branch) != InstructionKind::B || branch.target >= branch.pc) return false;
    const uint32_t size = branch.thumb ? 2u : 4u;
    if ((branch.pc - branch.target) / size > max_body) return false;
    for (uint32_t pc = branch.target; pc != branch.pc; pc += size) {
        DecodedInstruction insn;
        if (!decode(pc, insn) || loop_effect(insn)) return false;
    }
    return true;
}

} // namespace armv4t
