/*
 * Sorts instructions by kind into those that rule out an idle loop and those that leave it
 * possible.
 */
#include "armv4t/idle_loop.hpp"

namespace armv4t {

bool loop_effect(const DecodedInstruction& insn) {
    switch (kind_of(insn)) {
    case InstructionKind::STR: case InstructionKind::STRB: case InstructionKind::STRH: case InstructionKind::STM:
    case InstructionKind::LDM: case InstructionKind::SWP: case InstructionKind::SWPB: case InstructionKind::SWI:
    case InstructionKind::MSR: case InstructionKind::B: case InstructionKind::BL: case InstructionKind::BL_HI:
    case InstructionKind::BL_LO: case InstructionKind::BX: return true;
    // Single loads, ALU operations, multiplies and MRS pass unless they write the pc.
    default: return insn.is_undefined || insn.writes_pc;
    }
}

} // namespace armv4t
