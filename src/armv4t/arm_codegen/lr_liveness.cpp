// Whether a callee overwrites LR before it reads it on every path: such a BL
// cannot come back through its return address and is lowered as a jump.
#include "armv4t/arm_codegen/lowering.hpp"

namespace armv4t {
namespace {

// Decides whether LR is dead on entry to a callee by decoding forward until each path meets an
// instruction that settles the matter. lr_dead_at starts the walk, lr_dead_walk follows straight
// code and branches, and judge gives the verdict on each instruction that is not a plain branch.
// The visited set and the budget are shared by all paths, so 256 bounds the instructions decoded
// in total. Whatever cannot be decided yields false, and one false ends the whole walk.
constexpr int32_t kLrWalkBudget = 256;

bool in_walk_window(uint32_t pc) { return (pc >= 0x08000000u && pc <= 0x0DFFFFFFu) || pc <= 0x00003FFFu; }

// With a register shift, `amount` holds a register number, so 14 there is a read of LR too.
bool operand2_reads_lr(const DecodedInstruction& insn) {
    const Operand2& op2 = insn.op2;
    return op2.is_register && (op2.reg.rm == 14 || (op2.reg.by_register && op2.reg.amount == 14));
}

bool offset_reads_lr(const DecodedInstruction& insn) {
    return insn.mem.offset_is_register && insn.mem.offset.rm == 14;
}

// Verdict of one instruction: 1 overwrites LR, 0 reads it or cannot be
// judged, -1 leaves LR alone (go on with the next instruction).
int judge(const DecodedInstruction& insn) {
    // A conditional write may not happen and leaves the old LR alive, so only an unconditional one
    // gives verdict 1.
    const bool al = insn.cond == COND_AL;
    const uint16_t k = insn.kind;
    switch (kind_of(insn)) {
    case InstructionKind::BL: return al ? 1 : 0;
    case InstructionKind::BL_HI: return 1;
    case InstructionKind::BL_LO:
    case InstructionKind::SWI:
    case InstructionKind::MSR: return 0;
    default: break;
    }
    if (insn.is_branch || insn.writes_pc) return 0;
    if (k == 9 || k == 10 || k == 11 || k == 12) return (insn.rn == 14 || operand2_reads_lr(insn)) ? 0 : -1;
    if (k == 14 || k == 16) {
        if (operand2_reads_lr(insn)) return 0;
        return (insn.rd == 14 && al) ? 1 : -1;
    }
    if (k >= 1 && k <= 15) {
        // Reads are tested before the write: `add lr, lr, #4` gives 0 although it also overwrites
        // LR.
        if (insn.rn == 14 || operand2_reads_lr(insn)) return 0;
        return (insn.rd == 14 && al) ? 1 : -1;
    }
    switch (kind_of(insn)) {
    case InstructionKind::LDR: case InstructionKind::LDRB: case InstructionKind::LDRH:
    case InstructionKind::LDRSB: case InstructionKind::LDRSH:
        if (insn.mem.base == 14 || offset_reads_lr(insn)) return 0;
        return (insn.rd == 14 && al) ? 1 : -1;
    case InstructionKind::STR: case InstructionKind::STRB: case InstructionKind::STRH:
        return (insn.rd == 14 || insn.mem.base == 14 || offset_reads_lr(insn)) ? 0 : -1;
    case InstructionKind::LDM:
        if (insn.block.user_bank || insn.block.base == 14) return 0;
        return ((insn.block.register_list & 0x4000) && al) ? 1 : -1;
    case InstructionKind::STM:
        // A prologue such as `push {r4, lr}` reads LR, so a callee that saves it first counts as
        // needing it.
        return (insn.block.user_bank || insn.block.base == 14 || (insn.block.register_list & 0x4000)) ? 0 : -1;
    case InstructionKind::SWP: case InstructionKind::SWPB:
        if (insn.rn == 14 || insn.rm == 14) return 0;
        return (insn.rd == 14 && al) ? 1 : -1;
    case InstructionKind::MRS: return (insn.rd == 14 && al) ? 1 : -1;
    case InstructionKind::MUL: case InstructionKind::MLA: case InstructionKind::UMULL:
    case InstructionKind::UMLAL: case InstructionKind::SMULL: case InstructionKind::SMLAL:
        return (insn.rd == 14 || insn.rn == 14 || insn.rs == 14 || insn.rm == 14) ? 0 : -1;
    default: return 0;
    }
}

}  // namespace

bool lr_dead_walk(const uint8_t* image, uint64_t image_size, uint32_t image_base, uint32_t pc, bool thumb,
                  EmitPcSet& visited, int32_t& budget) {
    for (;;) {
        // A pc met before is a loop or a join whose first visit already covers what follows. True
        // adds no claim of its own, since a false found there fails the walk anyway.
        if (!visited.insert(pc).second) return true;
        if (budget <= 0 || !in_walk_window(pc)) return false;
        --budget;
        DecodedInstruction insn;
        if (!decode_at(image, image_size, image_base, pc, thumb, insn)) return false;
        if (insn.is_undefined || insn.kind == 0) return false;
        if (kind_of(insn) == InstructionKind::B) {
            if (insn.cond == COND_AL) {
                pc = insn.target;
                continue;
            }
            // Both ways must overwrite LR: the taken side is walked by recursion, the fall-through
            // by this loop.
            if (!lr_dead_walk(image, image_size, image_base, insn.target, thumb, visited, budget)) return false;
            pc += thumb ? 2 : 4;
            continue;
        }
        const int verdict = judge(insn);
        if (verdict >= 0) return verdict == 1;
        pc += thumb ? 2 : 4;
    }
}

bool lr_dead_at(const uint8_t* image, uint64_t image_size, uint32_t image_base, uint32_t address, bool thumb) {
    if (!image || !in_walk_window(address)) return false;
    EmitPcSet visited;
    int32_t budget = kLrWalkBudget;
    return lr_dead_walk(image, image_size, image_base, address & ~1u, thumb, visited, budget);
}

}  // namespace armv4t
