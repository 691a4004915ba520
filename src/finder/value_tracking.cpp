// Forward value tracking of the body walk: constants, aliases, the slot
// cache, compare bounds and literal pointers.
#include "finder/operand_forms.hpp"
#include "finder/walk_state.hpp"

namespace armv4t {

namespace {

// Follows a body walk one instruction at a time and keeps what is known about the sixteen
// registers: constants, aliases, upper bounds and words stored at base-plus-offset slots.
// track_values copies the old facts, lets stores update the slot cache, works out rd, then clears
// the other registers that loads, writeback and long multiplies change. Jump-table candidates and
// compare bounds come last, so the order of steps matters. PC-relative words go on to
// literal_pointer_check, which may queue them as function seeds.
void drop_register(WalkState& walk, unsigned r) {
    walk.regs[r] = {};
    walk.alias[r] = {};
    walk.bound[r] = {};
    walk.literal_epoch[r] = 0;
    walk.scaled[r] = {};
    walk.table[r] = {};
    walk.bytes[r] = {};
    walk.records[r] = {};
    walk.byte_load[r] = {};
    walk.erase_slots_based_on(static_cast<uint8_t>(r));
    for (RegisterAlias& a : walk.alias)
        if (a.valid && a.base_reg == r) a = {};
}

} // namespace

void FunctionFinder::track_values(WalkState& walk, const DecodedInstruction& insn) {
    const InstructionKind kind = kind_of(insn);
    const uint32_t pc = insn.pc;
    const bool thumb = walk.thumb;
    const bool writes_all = insn.is_call || kind == InstructionKind::SWI || insn.is_undefined;
    // The table steps run after walk.regs has changed, and ADD r0, r0, #4 must read r0 as it was,
    // so both work from this copy.
    const FactSnapshot facts_before = walk.snapshot();
    const TrackedRegister* before = facts_before.regs;

    for (unsigned r = 0; r < 16; ++r) {
        if (writes_all || writes_register(insn, r)) {
            walk.bytes[r] = {};
            walk.records[r] = {};
            walk.byte_load[r] = {};
        }
    }

    // Stores first: they write no register but feed the slot cache.
    if (kind == InstructionKind::STR) {
        std::optional<uint32_t> value;
        if (insn.rd == 15) value = walk.pc_stored(pc);
        else if (walk.regs[insn.rd].known) value = walk.regs[insn.rd].value;
        // Only a known word at a fixed offset from a base, without writeback, can be cached. Any
        // other STR might overwrite a cached slot, so the whole cache goes.
        std::optional<RegisterOffset> slot;
        if (value && !insn.mem.writeback) slot = base_plus_offset(walk.alias, insn);
        if (slot) memo_put(walk.slots, slot->reg, slot->offset, *value);
        else walk.clear_slots();
    } else if (kind == InstructionKind::STRB || kind == InstructionKind::STRH) {
        // Slots hold whole words, and a narrower store could change part of one.
        walk.clear_slots();
    } else if (kind == InstructionKind::STM) {
        const uint8_t base = insn.block.base;
        if (base > 14 || insn.block.register_list == 0 || walk.alias[base].valid) {
            walk.clear_slots();
        } else {
            // Old slots on a moving base go before the loop adds new ones; later, this would erase
            // the new ones too.
            if (insn.block.writeback) walk.erase_slots_based_on(base);
            for (unsigned r = 0; r < 16; ++r) {
                if (!(insn.block.register_list >> r & 1u)) continue;
                const std::optional<int32_t> offset = block_slot_offset(insn, r, true);
                if (!offset) continue;
                std::optional<uint32_t> value;
                if (r == 15) value = walk.pc_stored(pc);
                else if (before[r].known) value = before[r].value;
                // The address is known even when the value is not, so just this slot is forgotten.
                if (value) memo_put(walk.slots, base, *offset, *value);
                else walk.erase_slot(base, *offset);
            }
        }
    }

    const unsigned rd = insn.rd;
    const bool rd_written = rd < 16 && writes_register(insn, rd);
    if (rd_written && kind != InstructionKind::LDM && kind != InstructionKind::STM) {
        walk.scaled[rd] = {};
        walk.table[rd] = {};
        if (!insn.is_branch) {
            // After r1 = r0 << 2, a write to r0 leaves r1 intact, so the scaled fact stays and
            // only its tie to the index is cut.
            for (ScaledIndex& s : walk.scaled)
                if (s.valid && s.index_reg == rd) s.tied = 0;
        }
        walk.erase_slots_based_on(static_cast<uint8_t>(rd));
        for (RegisterAlias& a : walk.alias)
            if (a.valid && a.base_reg == rd) a = {};
        walk.alias[rd] = {};
        walk.literal_epoch[rd] = 0;
        if (!insn.is_branch) walk.bound[rd] = {};

        TrackedRegister result{};
        if (kind == InstructionKind::MOV && !insn.op2.is_register) {
            result = {1, insn.op2.imm};
        } else if (kind == InstructionKind::MOV && unshifted_register(insn.op2)) {
            const unsigned rm = insn.op2.reg.rm;
            if (rm == 15) {
                result = {1, walk.pc_operand(pc)};
            } else {
                result = before[rm];
                if (rm != rd) {
                    // Aliases name the root register, not a chain: with r7 standing for r13, MOV
                    // r0, r7 ties r0 to r13. An alias of rm on rd was cleared above, so rd cannot
                    // become an alias of its own old value.
                    walk.alias[rd] = walk.alias[rm].valid ? walk.alias[rm]
                                                          : RegisterAlias{1, static_cast<uint8_t>(rm), 0};
                }
            }
        } else if ((kind == InstructionKind::ADD || kind == InstructionKind::SUB) && !insn.op2.is_register) {
            const bool add = kind == InstructionKind::ADD;
            if (insn.rn == 15 && (add || insn.cond == COND_AL)) {
                // In ARM state, ADD r0, pc, #0x10 at 0x08000100 gives 0x08000100 + 8 + 0x10 =
                // 0x08000118.
                const uint32_t value = add ? walk.pc_operand(pc) + insn.op2.imm : walk.pc_operand(pc) - insn.op2.imm;
                result = {1, value};
                note_pointer_constant(value);
                walk.regs[rd] = result;
                if (add) walk.literal_epoch[rd] = walk.epoch;
            } else if (insn.rn < 15 && before[insn.rn].known) {
                result = {1, add ? before[insn.rn].value + insn.op2.imm : before[insn.rn].value - insn.op2.imm};
            }
        } else if (kind == InstructionKind::LDR && !insn.mem.offset_is_register && !insn.mem.writeback) {
            if (const std::optional<uint32_t> address = eval_address(thumb, insn, before)) {
                const bool pc_relative = insn.mem.base == 15;
                const uint32_t aligned = *address & ~3u;
                const bool readable = pc_relative ? walk_range_ok(walk, aligned, 4) : image_has_u32(aligned);
                if (readable) {
                    const uint32_t word = pc_relative ? walk_read_u32(walk, aligned) : read_u32(aligned);
                    // A misaligned LDR on ARMv4T reads the aligned word and rotates it: 0x44332211
                    // read at offset 1 arrives as 0x11443322.
                    result = {1, rotate_loaded_word(word, *address)};
                    if (pc_relative) {
                        walk.regs[rd] = result;
                        walk.literal_epoch[rd] = walk.epoch;
                        note_pointer_constant(result.value);
                        literal_pointer_check(result.value);
                    }
                }
            }
        } else if ((kind == InstructionKind::LDRB || kind == InstructionKind::LDRSB) && rd <= 14) {
            walk.byte_load[rd] = {1, static_cast<uint8_t>(kind == InstructionKind::LDRSB)};
        }
        walk.regs[rd] = result;
        table_facts(walk, insn, facts_before);
    }

    // Registers written besides rd lose every fact.
    if (kind == InstructionKind::LDM) {
        // An empty LDM list loads r15 on this architecture, so it counts as bit 15.
        const uint16_t list = insn.block.register_list ? insn.block.register_list : 0x8000u;
        for (unsigned r = 0; r < 16; ++r)
            if (list >> r & 1u) drop_register(walk, r);
        if (insn.block.writeback) drop_register(walk, insn.block.base);
    } else if (kind == InstructionKind::STM) {
        if (insn.block.writeback) {
            // drop_register would also erase the slots just recorded on this base, so these facts
            // are cleared singly.
            walk.regs[insn.block.base] = {};
            walk.literal_epoch[insn.block.base] = 0;
            walk.bound[insn.block.base] = {};
            walk.scaled[insn.block.base] = {};
            walk.table[insn.block.base] = {};
        }
    } else {
        // A load into its own base has already set that register's facts above. The range test
        // needs the kinds from LDR to LDRSH to stay adjacent in the enum.
        if (insn.mem.writeback && insn.mem.base != rd &&
            kind >= InstructionKind::LDR && kind <= InstructionKind::LDRSH)
            drop_register(walk, insn.mem.base);
        if ((kind == InstructionKind::UMULL || kind == InstructionKind::UMLAL || kind == InstructionKind::SMULL ||
             kind == InstructionKind::SMLAL) && insn.rn != rd)
            drop_register(walk, insn.rn);
    }

    table_candidates(walk, insn, facts_before);

    // Compare bounds: CMP rn,#imm, then a conditional branch right after it.
    const CompareRecord compare = walk.compare;
    // A compare lasts for one instruction: whatever follows it takes it out here, and only a new
    // CMP puts one back.
    walk.compare = {};
    if (kind == InstructionKind::CMP && !insn.op2.is_register) {
        walk.compare = {1, insn.rn, insn.op2.imm, pc};
    } else if (kind == InstructionKind::B && insn.cond != COND_AL && compare.valid && compare.pc + walk.size == pc) {
        std::optional<uint32_t> bound;
        // After CMP r0, #5, LS means r0 <= 5, so the bound is 5; after CMP r0, #6, CC means r0 <
        // 6, again 5. With CS or CC, an immediate of 0 is skipped because 0 - 1 would wrap to
        // 0xFFFFFFFF.
        if (insn.cond == COND_HI || insn.cond == COND_LS) bound = compare.imm;
        else if ((insn.cond == COND_CS || insn.cond == COND_CC) && compare.imm != 0) bound = compare.imm - 1;
        if (bound && compare.reg < 16) {
            // HI and CS jump away when the value is too large, so the bound holds on the
            // fall-through path; LS and CC jump when it fits, so it belongs to the target.
            if (insn.cond == COND_HI || insn.cond == COND_CS)
                walk.bound[compare.reg] = {1, *bound, walk.epoch};
            else
                branch_bounds_[insn.target] = {compare.reg, *bound};
        }
    }
}

void FunctionFinder::literal_pointer_check(uint32_t word) {
    if (!literal_pointer_seeds_) return;
    // Bit 0 marks a Thumb address: 0x08001235 is tried as Thumb code at 0x08001234. A word-aligned
    // value is tried as ARM code and must also pass arm_push_lr_near; one ending in binary 10 is
    // ignored.
    if (word & 1u) {
        if (plausible_mapped_code(word - 1, true, true))
            literal_seeds_.push_back({word - 1, 1, {}, 0, 1, 0});
    } else if ((word & 3u) == 0) {
        if (plausible_mapped_code(word, false, true) && arm_push_lr_near(word))
            literal_seeds_.push_back({word, 0, {}, 0, 1, 0});
    }
}

} // namespace armv4t
