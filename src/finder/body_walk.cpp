// The function body walk: a linear sweep from the entry with a small forward
// value tracker, producing one FoundFunction.
#include <cstdio>

#include "finder/operand_forms.hpp"
#include "finder/walk_state.hpp"

namespace armv4t {

namespace {

// Walks one function's instructions from its entry, tracks register values as it goes and collects
// the code addresses it refers to. analyze_function sets up the walk state and loops over runs,
// and walk_step handles one instruction, looking for targets with the values held before it and
// updating them afterwards. When a run ends, next_run takes the next pending address not yet
// covered, so a function is its first run plus separate chunks. Targets go to the function's
// callee list or to the finder's seed lists, and the result is appended only if the walk was not
// discarded.
constexpr uint32_t max_run_instructions = 4096;
constexpr uint32_t irq_handler_slot = 0x03007FFC;


// Relies on the enum listing the data-processing kinds without a gap from AND to MVN.
bool is_data_processing(const DecodedInstruction& insn) {
    return insn.kind >= kind_value(InstructionKind::AND) && insn.kind <= kind_value(InstructionKind::MVN);
}

} // namespace

// Code may run at another address than it is stored at, so the guest address is moved by the
// distance between entry and load_address. With entry 0x03000000 and load_address 0x08001000,
// guest 0x03000010 is checked as 0x08001010. The 64-bit sum keeps a large offset from wrapping
// past the size test.
bool FunctionFinder::walk_range_ok(const WalkState& walk, uint32_t guest, uint32_t length) const {
    const uint32_t image_address = guest + walk.fn.load_address - walk.fn.entry;
    return image_address >= base_ && static_cast<uint64_t>(image_address - base_) + length <= size_;
}

// Gives 0 outside the image. As 0 also decodes as an ordinary instruction, callers test
// walk_range_ok before they decode.
uint32_t FunctionFinder::walk_read_u32(const WalkState& walk, uint32_t guest) const {
    if (!walk_range_ok(walk, guest, 4)) return 0;
    return load_le32(image_ + (guest + walk.fn.load_address - walk.fn.entry - base_));
}

uint16_t FunctionFinder::walk_read_u16(const WalkState& walk, uint32_t guest) const {
    if (!walk_range_ok(walk, guest, 2)) return 0;
    return load_le16(image_ + (guest + walk.fn.load_address - walk.fn.entry - base_));
}

// Sorts a possible code address: zero and addresses outside the image are dropped, and one inside
// a data range is only reported as a reference. A target in the walk's own instruction set becomes
// a callee; one in the other set needs a branch seed, because the callee list carries no mode.
void FunctionFinder::note_target(WalkState& walk, uint32_t target, bool target_thumb) {
    target &= ~1u;
    if (target == 0) return;
    if (!image_range_ok(target, target_thumb ? 2 : 4)) return;
    if (in_data_range(target)) {
        record_reference(target, walk.fn.entry, walk.fn.name, "branch");
        return;
    }
    if (target_thumb == walk.thumb) {
        walk.fn.callees.push_back(target);
    } else {
        branch_seeds_.push_back({target, static_cast<uint8_t>(target_thumb), {}, 0,
                                 static_cast<uint8_t>(walk.tentative), 0});
    }
}

// Closes the run that just ended and picks the next one; false ends the walk. The first run gets
// no chunk, since entry to end describes it. Register facts are cleared because the new run is
// reached from elsewhere, not from the instruction walked last.
bool FunctionFinder::next_run(WalkState& walk) {
    if (walk.resumed && walk.run_start < walk.pc) walk.fn.chunks.push_back({walk.run_start, walk.pc});
    if (walk.walk_over) return false;
    while (walk.pending_cursor < walk.pending.size()) {
        const uint32_t address = walk.pending[walk.pending_cursor++];
        bool covered = address >= walk.fn.entry && address < walk.fn.end;
        for (const auto& [start, end] : walk.fn.chunks) covered |= address >= start && address < end;
        if (covered) continue;
        walk.run_start = walk.pc = walk.after_control = address;
        walk.resumed = true;
        walk.steps = 0;
        ++walk.epoch;
        walk.small_constant = false;
        walk.clear_facts();
        return true;
    }
    return false;
}

// Analyses a function once per address and instruction set. A load hint other than 0 gives the
// image address directly and must lie in the image; otherwise map_address has to find one, or
// nothing is recorded.
void FunctionFinder::analyze_function(uint32_t address, bool thumb, const std::string& name,
                                      uint32_t load_hint, bool tentative) {
    uint32_t image_address = 0;
    if (load_hint != 0) {
        if (load_hint < base_ || load_hint - base_ >= size_) return;
        image_address = load_hint;
    } else if (!map_address(address, image_address)) {
        return;
    }
    const uint64_t key = finder_key(address, thumb);
    if (analysed_.count(key)) return;
    tentative_hit_ = 0;
    tentative_mode_ = tentative;

    WalkState walk;
    walk.thumb = thumb;
    walk.size = thumb ? 2 : 4;
    walk.tentative = tentative;
    walk.fn.entry = address;
    walk.fn.load_address = image_address;
    walk.fn.mode = thumb;
    walk.fn.end = address;
    if (!name.empty()) {
        walk.fn.name = name;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%s_%08X", thumb ? "tfunc" : "afunc", address);
        walk.fn.name = text;
    }
    // Records the index the result will get, so nothing else may be appended to results_ until
    // this walk has pushed its own or erased the key.
    analysed_[key] = results_.size();
    if (auto it = branch_bounds_.find(address); it != branch_bounds_.end() && it->second.reg < 16)
        walk.bound[it->second.reg] = {1, it->second.bound, 1};
    walk.pc = walk.run_start = walk.after_control = address;
    current_walk_ = &walk;

    for (;;) {
        bool run_over = false;
        // The limit counts one run, as next_run resets steps: 4,096 instructions are 8 KB of Thumb
        // or 16 KB of ARM code.
        if (walk.steps >= max_run_instructions || !walk_range_ok(walk, walk.pc, walk.size)) {
            run_over = true;
        } else if (in_data_range(walk.pc)) {
            record_reference(walk.pc, walk.fn.entry, walk.fn.name, "branch");
            // Running into data ends the whole walk, not just this run, so pending addresses are
            // given up.
            walk.walk_over = true;
            break;
        } else {
            const DecodedInstruction insn = thumb ? decode_thumb(walk_read_u16(walk, walk.pc), walk.pc)
                                                  : decode_arm(walk_read_u32(walk, walk.pc), walk.pc);
            if (insn.is_undefined) {
                run_over = true;
            } else {
                ++walk.steps;
                walk_step(walk, insn);
                walk.pc += walk.size;
                if (!walk.resumed) walk.fn.end = walk.pc;
                if (insn.is_return || insn.is_indirect) {
                    // A conditional return or indirect branch may fall through, yet the run stops
                    // here, so the next address, to which walk.pc has already moved, is kept as a
                    // target.
                    if (insn.cond != COND_AL) note_target(walk, walk.pc, thumb);
                    if (insn.is_indirect) walk.fn.has_indirect_branch = 1;
                    run_over = true;
                } else if (insn.is_branch && insn.cond == COND_AL && !insn.is_call) {
                    run_over = true;
                }
            }
        }
        if (run_over && !next_run(walk)) break;
    }
    // Leaving by the data-range break skips next_run, so the open chunk is added here. The
    // last-chunk test stops it being added twice when next_run has already closed it.
    if (walk.walk_over && walk.resumed && walk.run_start < walk.pc &&
        (walk.fn.chunks.empty() || walk.fn.chunks.back().first != walk.run_start))
        walk.fn.chunks.push_back({walk.run_start, walk.pc});

    current_walk_ = nullptr;
    // A hit during the walk discards its result, and the key is erased so that the function can be
    // analysed again later. The seed lists are emptied whole, so seeds queued before such a walk
    // go with them.
    if (tentative_hit_) {
        analysed_.erase(key);
        branch_seeds_.clear();
        literal_seeds_.clear();
        candidate_seeds_.clear();
        tentative_hit_ = 0;
        tentative_mode_ = 0;
        return;
    }
    tentative_mode_ = 0;
    walk.fn.walked_end = walk.fn.end;
    callback_candidates_.insert(walk.local_candidates.begin(), walk.local_candidates.end());
    results_.push_back(std::move(walk.fn));
}

// Handles one instruction in a fixed order. The target searches and code_pointer_patterns read the
// registers as they were before the instruction; track_values then applies its effect. Run
// earlier, it would make a load that overwrites its own base register resolve from the wrong base.
void FunctionFinder::walk_step(WalkState& walk, const DecodedInstruction& insn) {
    const uint32_t pc = insn.pc;
    const bool thumb = walk.thumb;
    const uint32_t next = pc + walk.size;
    const InstructionKind kind = kind_of(insn);

    HistoryEntry history_entry;
    history_entry.pc = pc;
    for (int r = 0; r < 16; ++r) history_entry.registers[r] = walk.regs[r];

    table_sites(walk, insn);
    thumb_table_pattern(walk, insn);

    // Direct targets.
    if (insn.is_branch && !insn.is_indirect && insn.target != 0 &&
        (kind == InstructionKind::B || kind == InstructionKind::BL)) {
        if (in_data_range(insn.target))
            record_reference(insn.target, walk.fn.entry, walk.fn.name, "branch");
        else
            walk.fn.callees.push_back(insn.target);
    }

    // Targets learned from data flow at indirect transfers.
    if (kind == InstructionKind::BX) {
        if (insn.rm == 15) {
            // R15 reads 4 bytes ahead in Thumb, rounded down to a word, and 8 bytes ahead in ARM.
            // A Thumb BX at 0x08000102 goes to 0x08000104. Bit 0 of that address is clear, so the
            // target is ARM code.
            note_target(walk, thumb ? ((pc + 4) & ~3u) : pc + 8, false);
        } else if (walk.regs[insn.rm].known) {
            note_target(walk, walk.regs[insn.rm].value, walk.regs[insn.rm].value & 1u);
        }
        // A known link register at a BX through another register is where the callee returns to,
        // so it is a target too.
        if (insn.rm != 14 && walk.regs[14].known) note_target(walk, walk.regs[14].value, walk.regs[14].value & 1u);
    } else if (insn.writes_pc && is_data_processing(insn) && insn.rd == 15) {
        const bool reg_operand = insn.op2.is_register;
        // The jump is resolved only when this operand is an immediate or an unshifted register
        // with a known value. The first operand must be known as well, except for MOV and MVN,
        // which have none.
        std::optional<uint32_t> operand;
        if (!reg_operand) {
            operand = insn.op2.imm;
        } else if (unshifted_register(insn.op2) && insn.op2.reg.rm < 15 && walk.regs[insn.op2.reg.rm].known) {
            operand = walk.regs[insn.op2.reg.rm].value;
        }
        std::optional<uint32_t> first;
        if (insn.rn == 15) first = thumb ? pc + 4 : pc + 8;
        else if (walk.regs[insn.rn].known) first = walk.regs[insn.rn].value;
        const bool unary = kind == InstructionKind::MOV || kind == InstructionKind::MVN;
        if (operand && (unary || first)) {
            std::optional<uint32_t> result;
            const uint32_t a = first.value_or(0), b = *operand;
            switch (kind) {
            case InstructionKind::MOV: result = b; break;
            case InstructionKind::MVN: result = ~b; break;
            case InstructionKind::AND: result = a & b; break;
            case InstructionKind::EOR: result = a ^ b; break;
            case InstructionKind::SUB: result = a - b; break;
            case InstructionKind::RSB: result = b - a; break;
            case InstructionKind::ADD: result = a + b; break;
            case InstructionKind::ORR: result = a | b; break;
            case InstructionKind::BIC: result = a & ~b; break;
            // ADC, SBC and RSC would also need the carry flag, which is not available here.
            default: break;
            }
            if (result) {
                const bool to_thumb = reg_operand ? thumb : (((*result & 1u) && insn.rn != 15) || thumb);
                note_target(walk, *result, to_thumb);
            }
        }
    } else if (kind == InstructionKind::LDR && insn.rd == 15 && !insn.mem.offset_is_register) {
        const std::optional<uint32_t> address = eval_address(thumb, insn, walk.regs);
        std::optional<uint32_t> value;
        if (address && image_has_u32(*address & ~3u)) {
            // A word load from an unaligned address rotates the aligned word, so the value goes
            // through the same rotation.
            value = rotate_loaded_word(read_u32(*address & ~3u), *address);
        } else if (auto slot = base_plus_offset(walk.alias, insn)) {
            if (const StackSlotMemo* memo = walk.find_slot(slot->reg, slot->offset)) value = memo->value;
        }
        if (value) note_target(walk, *value, (*value & 1u) ? true : thumb);
    } else if (kind == InstructionKind::LDM && (insn.block.register_list & 0x8000u) && insn.block.base <= 14) {
        if (auto offset = block_slot_offset(insn, 15, false)) {
            uint8_t reg = insn.block.base;
            int32_t delta = *offset;
            // The slot is looked up under the register it was recorded with. If this base is R13 +
            // 8 and the slot of R15 lies at offset 4 from it, the search is for R13 + 12.
            if (walk.alias[reg].valid) {
                delta += walk.alias[reg].delta;
                reg = walk.alias[reg].base_reg;
            }
            if (const StackSlotMemo* memo = walk.find_slot(reg, delta)) note_target(walk, memo->value, thumb);
        }
    }

    // Calls, SWIs and the after-control address.
    if (insn.is_branch || kind == InstructionKind::SWI) {
        walk.after_control = next;
        walk.small_constant = false;
    }
    if (kind == InstructionKind::SWI) note_target(walk, next, thumb);
    // A Thumb BL is two halfwords, so both are read here: the first holds the upper part of the
    // target and the second adds the lower. A first half without its partner is not taken as a
    // call.
    if (kind == InstructionKind::BL_HI && walk_range_ok(walk, pc + 2, 2)) {
        const DecodedInstruction low = decode_thumb(walk_read_u16(walk, pc + 2), pc + 2);
        if (kind_of(low) == InstructionKind::BL_LO) {
            const uint32_t target = (insn.target + low.imm) & ~1u;
            if (target != 0 && image_has_u16(target)) {
                if (in_data_range(target))
                    record_reference(target, walk.fn.entry, walk.fn.name, "branch");
                else
                    walk.fn.callees.push_back(target);
            }
            if (walk_range_ok(walk, pc + 4, 2)) note_target(walk, pc + 4, true);
            // A call through a register stub (a lone BX rN, the form compilers
            // give a call of a pointer or a long call): the register's known
            // value is the callee.
            if (target != 0 && image_has_u16(target)) {
                const DecodedInstruction stub = decode_thumb(read_u16(target), target);
                if (kind_of(stub) == InstructionKind::BX && stub.rm <= 12 && walk.regs[stub.rm].known)
                    note_target(walk, walk.regs[stub.rm].value, walk.regs[stub.rm].value & 1u);
            }
            // The known values among R0 to R3 at the call; mask marks which they are, and the
            // others stay 0.
            uint32_t values[4] = {0, 0, 0, 0};
            uint8_t mask = 0;
            for (int i = 0; i < 4; ++i) {
                if (walk.regs[i].known) {
                    mask |= static_cast<uint8_t>(1u << i);
                    values[i] = walk.regs[i].value;
                }
            }
            analyze_callback_contexts(target, mask, values, 0, false, CallbackContextKind::call_site);
            if (!scan_window_empty()) {
                for (int i = 0; i < 4; ++i) {
                    if (walk.regs[i].known || !walk.byte_load[i].loaded) continue;
                    uint32_t domain[4] = {values[0], values[1], values[2], values[3]};
                    // A register loaded as a byte has only 256 possible values, so each is tried.
                    // A signed load maps 128 to 255 onto negative numbers: 200 becomes 0xFFFFFFC8.
                    // Registers are varied one at a time, the others keeping their known values.
                    for (uint32_t v = 0; v < 256; ++v) {
                        domain[i] = (walk.byte_load[i].is_signed && v > 127) ? v - 256 : v;
                        analyze_callback_contexts(target, static_cast<uint8_t>(mask | (1u << i)), domain, 0,
                                                  false, CallbackContextKind::byte_domain_call_site);
                    }
                }
            }
        }
    }

    code_pointer_patterns(walk, insn);
    track_values(walk, insn);

    if (insn.is_call || kind == InstructionKind::SWI) {
        ++walk.epoch;
        walk.thumb_table = {};
        for (ScaledIndex& s : walk.scaled) s.tied = 0;
    }

    // History for the copy-loop analysis.
    if (thumb && walk.fn.load_address == walk.fn.entry) {
        // A return or indirect branch empties the history, since what follows is not reached by
        // falling through. Otherwise it holds the latest 32 instructions.
        if (insn.is_return || insn.is_indirect) {
            walk.history.clear();
        } else {
            walk.history.push_back(history_entry);
            if (walk.history.size() > 32) walk.history.pop_front();
        }
    }
}

void FunctionFinder::code_pointer_patterns(WalkState& walk, const DecodedInstruction& insn) {
    const InstructionKind kind = kind_of(insn);
    const uint32_t pc = insn.pc;

    // Interrupt handler stored at the IRQ vector slot of IWRAM: in the image,
    // or in work RAM where a copy of the image maps it.
    if (kind == InstructionKind::STR && insn.cond == COND_AL && !insn.mem.offset_is_register &&
        !insn.mem.writeback) {
        const std::optional<uint32_t> address = eval_address(walk.thumb, insn, walk.regs);
        std::optional<uint32_t> value;
        if (insn.rd == 15) value = walk.pc_stored(pc);
        else if (walk.regs[insn.rd].known) value = walk.regs[insn.rd].value;
        if (address && *address == irq_handler_slot && value) {
            const uint32_t target = *value & ~1u;
            const bool to_thumb = *value & 1u;
            uint32_t mapped = 0;
            // The key is inserted last, after the other tests, so a rejected target does not use
            // up its one entry.
            if (target >= 0x02000000 && map_address(target, mapped) &&
                plausible_mapped_code(target, to_thumb, true) &&
                candidate_keys_.insert(finder_key(target, to_thumb)).second)
                candidate_seeds_.push_back({target, static_cast<uint8_t>(to_thumb), {}, 0, 0, 0});
        }
    }

    // A RAM instruction patch: LDR rd,[rn,rm,LSL #2]; CMP rd,rx; STREQ ry,[rn,rm,LSL #2].
    if (!walk.thumb && kind == InstructionKind::LDR && insn.cond == COND_AL && insn.mem.offset_is_register &&
        insn.mem.pre_index && insn.mem.up && !insn.mem.writeback && insn.mem.offset.shift == 0 &&
        insn.mem.offset.amount == 2 && insn.rd <= 14 && insn.mem.base <= 14 && insn.mem.offset.rm <= 14 &&
        insn.rd != insn.mem.base && insn.mem.offset.rm != insn.rd && walk.regs[insn.mem.base].known) {
        const uint32_t table = walk.regs[insn.mem.base].value;
        const uint32_t top = table >> 24;
        // The table has to lie in EWRAM or IWRAM (top byte 2 or 3) and be covered by the image.
        // The range test makes sure that the compare and the store can be read.
        if ((top == 2 || top == 3) && image_has_u32(table) && walk_range_ok(walk, pc + 8, 4)) {
            const DecodedInstruction cmp = decode_arm(walk_read_u32(walk, pc + 4), pc + 4);
            const DecodedInstruction store = decode_arm(walk_read_u32(walk, pc + 8), pc + 8);
            const bool cmp_ok = kind_of(cmp) == InstructionKind::CMP && cmp.cond == COND_AL &&
                                cmp.rn == insn.rd && unshifted_register(cmp.op2) && cmp.op2.reg.rm <= 14 &&
                                cmp.op2.reg.rm != insn.rd && walk.regs[cmp.op2.reg.rm].known;
            // The store reuses the load's base and index, which is why the loaded register may be
            // neither: the slot's address would be lost.
            const bool store_ok = kind_of(store) == InstructionKind::STR && store.cond == COND_EQ &&
                                  store.mem.offset_is_register && store.mem.base == insn.mem.base &&
                                  store.mem.offset.rm == insn.mem.offset.rm && store.mem.offset.shift == 0 &&
                                  store.mem.offset.amount == 2 && store.mem.pre_index && store.mem.up &&
                                  !store.mem.writeback && store.rd <= 14 && store.rd != insn.rd &&
                                  walk.regs[store.rd].known;
            if (cmp_ok && store_ok) {
                const uint32_t replacement = walk.regs[store.rd].value;
                // The replacement word is decoded as the instruction it becomes in the table. Only
                // an unconditional STR with an immediate offset is recorded, along with the table
                // and the word it replaces.
                const DecodedInstruction patched = decode_arm(replacement, table);
                if (kind_of(patched) == InstructionKind::STR && patched.cond == COND_AL &&
                    !patched.mem.offset_is_register && patched.rd <= 14 && patched.mem.base <= 14)
                    ram_patch_sites_.push_back({table, walk.regs[cmp.op2.reg.rm].value, replacement});
            }
        }
    }

    // Thumb callback candidates: MOV rd,#imm then a forward B shortly after a transfer.
    if (walk.thumb && walk.fn.load_address == walk.fn.entry && image_has_u16(pc)) {
        if (kind == InstructionKind::MOV && !insn.op2.is_register && insn.rd <= 12) {
            walk.small_constant = true;
        } else if (kind == InstructionKind::B && insn.cond == COND_AL && insn.target > pc &&
                   walk.small_constant && pc - walk.after_control <= 64) {
            walk.local_candidates.insert(walk.after_control);
        }
    }

    if (scan_window_empty() || !walk.thumb) return;
    // Scan-window patterns: a Thumb word store of a known constant, a copy
    // loop of function pointers, and a call through a table offset.
    if (kind == InstructionKind::STR && !insn.mem.writeback && insn.rd < 15 && walk.regs[insn.rd].known)
        add_callback_candidate(walk.regs[insn.rd].value);
    // A backward conditional branch closes a loop. The history supplies the registers as they were
    // when the sweep reached the loop's head; a head more than 32 instructions back is no longer
    // there.
    if (kind == InstructionKind::B && insn.cond != COND_AL && insn.target < pc &&
        walk.fn.load_address == walk.fn.entry) {
        for (const HistoryEntry& entry : walk.history) {
            if (entry.pc != insn.target) continue;
            copy_loop_pointers(insn.target, pc, entry.registers);
            break;
        }
    }
    table_offset_pattern(walk, insn);
}

// Recognises LDR rd,[rb,#n]; ADD rx,rd,rb; BL to a lone BX rx: a call to an address formed from a
// table's base and the word at offset n. The offset must be a multiple of 4 and at most 256.
void FunctionFinder::table_offset_pattern(const WalkState& walk, const DecodedInstruction& insn) {
    const MemoryOperand& m = insn.mem;
    if (kind_of(insn) != InstructionKind::LDR || m.offset_is_register || !m.pre_index || !m.up || m.writeback ||
        insn.rd > 14 || m.base > 14 || insn.rd == m.base || m.offset_imm % 4 != 0 || m.offset_imm > 256)
        return;
    const uint32_t pc = insn.pc;
    // Six bytes cover the ADD and both halves of the BL.
    if (!walk_range_ok(walk, pc + 2, 6)) return;
    const DecodedInstruction add = decode_thumb(walk_read_u16(walk, pc + 2), pc + 2);
    const bool add_ok = kind_of(add) == InstructionKind::ADD && add.op2.is_register && add.op2.reg.shift == 0 &&
                        add.op2.reg.amount == 0 && !add.op2.reg.by_register && add.rd <= 14 &&
                        ((add.rn == m.base && add.op2.reg.rm == insn.rd) ||
                         (add.rn == insn.rd && add.op2.reg.rm == m.base));
    if (!add_ok) return;
    const DecodedInstruction high = decode_thumb(walk_read_u16(walk, pc + 4), pc + 4);
    const DecodedInstruction low = decode_thumb(walk_read_u16(walk, pc + 6), pc + 6);
    if (kind_of(high) != InstructionKind::BL_HI || kind_of(low) != InstructionKind::BL_LO) return;
    const uint32_t target = (high.target + low.imm) & ~1u;
    if (!image_has_u16(target)) return;
    const DecodedInstruction veneer = decode_thumb(read_u16(target), target);
    // The stub must branch through the register the ADD wrote. scan_changed_ is raised only for an
    // offset not seen before, so finding one again does not count as a change.
    if (kind_of(veneer) == InstructionKind::BX && veneer.rm == add.rd &&
        table_offsets_.insert(m.offset_imm).second)
        scan_changed_ = 1;
}

} // namespace armv4t
