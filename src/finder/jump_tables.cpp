// Jump-table recognition: ARM word tables reached through BX or MOV pc, Thumb
// byte/halfword offset tables added to pc, and call tables of records.
#include <cstdio>
#include <cstdlib>

#include "finder/operand_forms.hpp"
#include "finder/walk_state.hpp"
#include "common/switches.hpp"

namespace armv4t {

namespace {

// Both switches count as on whenever they are set, also empty or "0"; each is
// read once, at its first use.
bool no_jump_tables() {
    return tolvane::switches().no_jt();
}

bool jump_table_report() {
    return tolvane::switches().jt_report();
}

// An amount of 0 passes too, so a plain register counts as a shift by zero. Shifts by register are
// refused because their amount is not in the instruction.
bool lsl_by_immediate(const ShiftedRegister& reg) { return !reg.by_register && reg.shift == 0; }

// Checks that the largest byte value times the multiplier still fits 32 bits: 0x01010101 passes,
// 0x01010102 does not. Callers shift by at most 23, which keeps this 64-bit product itself from
// overflowing.
bool fits_times_255(uint64_t multiplier) { return multiplier * 255u <= 0xFFFFFFFFu; }

} // namespace

// Uses up the candidate armed by table_candidates once its loaded register reaches a branch: a BX,
// a MOV to pc, or a BL whose target is a BX through that register. The candidate is cleared after
// the site, so one load yields at most one recognition.
void FunctionFinder::table_sites(WalkState& walk, const DecodedInstruction& insn) {
    ArmTableCandidate& cand = walk.arm_table;
    if (!cand.active) return;
    const InstructionKind kind = kind_of(insn);
    // Zero stands for "no bound" in recognize_jump_table, so a count that wrapped to 0 is handled
    // as unbounded too.
    const uint32_t bound = cand.bounded ? cand.count : 0;
    auto bx_site = [&](uint32_t site) {
        // Record tables are only probed for call targets, as their stride is not that of a word
        // table. A window-mode candidate gets both the probe and the normal recognition.
        if (cand.record_mode || cand.window_mode) call_table_probe(walk, cand.base, cand.stride, cand.signed_index,
                                                                   cand.window_mode);
        if (!cand.record_mode) recognize_jump_table(cand.base, 4, site, 1, bound);
        cand = {};
    };
    if (kind == InstructionKind::BX && insn.rm == cand.reg) {
        bx_site(insn.pc);
    } else if (kind == InstructionKind::MOV && insn.rd == 15 && unshifted_register(insn.op2) &&
               insn.op2.reg.rm == cand.reg) {
        // Kind 0 tells the recognizer that the entries stay in the function's own mode, since MOV
        // to pc does not switch state here.
        if (!cand.record_mode) recognize_jump_table(cand.base, 4, insn.pc, 0, bound);
        cand = {};
    } else if (kind == InstructionKind::BL || kind == InstructionKind::BL_HI) {
        uint32_t target = insn.target;
        bool ok = kind == InstructionKind::BL;
        // A Thumb BL is two halfwords. The first holds only the upper part of the target, so the
        // second is decoded here and its immediate added.
        if (!ok && walk_range_ok(walk, insn.pc + 2, 2)) {
            const DecodedInstruction low = decode_thumb(walk_read_u16(walk, insn.pc + 2), insn.pc + 2);
            if (kind_of(low) == InstructionKind::BL_LO) {
                target = (insn.target + low.imm) & ~1u;
                ok = true;
            }
        }
        // A call to a lone "bx rN" is an indirect call through rN. The recorded site is the BL,
        // not the BX it lands on.
        if (ok && image_has_u16(target)) {
            const DecodedInstruction veneer = decode_thumb(read_u16(target), target);
            if (kind_of(veneer) == InstructionKind::BX && veneer.rm == cand.reg) bx_site(insn.pc);
        }
    }
}

// Builds the facts that table_candidates and thumb_table_pattern consume: scaled indexes,
// multiples of a loaded byte, table addresses and record addresses. Sources are read from the
// `before` snapshot because an instruction may overwrite its own operand, as lsl r0, r0, #2 does.
void FunctionFinder::table_facts(WalkState& walk, const DecodedInstruction& insn, const FactSnapshot& before) {
    const InstructionKind kind = kind_of(insn);
    const unsigned rd = insn.rd;
    const ShiftedRegister& op = insn.op2.reg;
    if (kind == InstructionKind::MOV && insn.op2.is_register && lsl_by_immediate(op)) {
        const unsigned rm = op.rm;
        if (op.amount >= 1) {
            ScaledIndex s;
            s.valid = 1;
            s.shift = op.amount;
            // The index bound is copied together with its epoch, so that a consumer can tell
            // whether it still belongs to the current one.
            s.bound_known = before.bound[rm].known;
            s.bound = before.bound[rm].bound;
            s.epoch = before.bound[rm].epoch;
            s.index_reg = static_cast<uint8_t>(rm);
            // When the shift leaves the index register intact, a compare that comes after the
            // shift can still supply the bound.
            s.tied = rd != rm;
            walk.scaled[rd] = s;
        }
        if (rm <= 14 && op.amount <= 23 && before.bytes[rm].valid &&
            fits_times_255(static_cast<uint64_t>(before.bytes[rm].multiplier) << op.amount)) {
            walk.bytes[rd] = before.bytes[rm];
            walk.bytes[rd].multiplier <<= op.amount;
        }
        // A plain register move carries the scaled and table facts over to the new register.
        if (op.amount == 0 && rm != rd) {
            walk.scaled[rd] = before.scaled[rm];
            walk.table[rd] = before.table[rm];
        }
    } else if (kind == InstructionKind::ADD && insn.op2.is_register && lsl_by_immediate(op) && insn.rn < 16) {
        const unsigned rn = insn.rn, rm = op.rm;
        const uint32_t k = op.amount;
        // A known base plus a shifted index: add r1, r1, r0, lsl #2 gives a table at the old r1
        // with scale 4.
        if (k >= 1 && before.regs[rn].known && image_has_u32(before.regs[rn].value)) {
            walk.table[rd] = {1, before.regs[rn].value, 1u << k, before.bound[rm].known, before.bound[rm].bound};
        } else if (k == 0 && rn <= 15 && rm <= 15) {
            // An unshifted sum does not show which operand is the base, so both orders are tried
            // and the first that fits wins.
            for (auto [c, s] : {std::pair{rn, rm}, std::pair{rm, rn}}) {
                if (before.regs[c].known && image_has_u32(before.regs[c].value) && before.scaled[s].valid) {
                    const ScaledIndex& idx = before.scaled[s];
                    uint8_t known = idx.bound_known;
                    uint32_t bound = idx.bound;
                    if (!known && before.bound[idx.index_reg].known) {
                        known = 1;
                        bound = before.bound[idx.index_reg].bound;
                    }
                    walk.table[rd] = {1, before.regs[c].value, 1u << idx.shift, known, bound};
                    break;
                }
            }
        }
        if (k <= 23 && rn <= 14 && rm <= 14) {
            const ByteMultiple& a = before.bytes[rn];
            const ByteMultiple& b = before.bytes[rm];
            // Adding two multiples of the same loaded byte adds their multipliers. With x loaded
            // by LDRB, x + (x << 1) gives 3, and a later shift by 2 gives 12. The origin, the
            // address of the load, must match, or the sum would mix two different bytes.
            if (a.valid && b.valid && a.origin == b.origin && a.is_signed == b.is_signed) {
                const uint64_t m = a.multiplier + (static_cast<uint64_t>(b.multiplier) << k);
                if (fits_times_255(m)) walk.bytes[rd] = {1, a.origin, static_cast<uint32_t>(m), a.is_signed};
            } else if (b.valid && before.regs[rn].known && image_has_u32(before.regs[rn].value)) {
                walk.records[rd] = {1, before.regs[rn].value, b.multiplier << k, b.is_signed};
            } else if (k == 0 && a.valid && before.regs[rm].known && image_has_u32(before.regs[rm].value)) {
                walk.records[rd] = {1, before.regs[rm].value, a.multiplier, a.is_signed};
            }
        }
    } else if (kind == InstructionKind::LDRB && rd <= 14) {
        // Starts a multiplier chain at 1, identified by the address of this load.
        walk.bytes[rd] = {1, insn.pc, 1, 0};
    } else if (kind == InstructionKind::LDRSB && rd <= 14 && !scan_window_empty()) {
        walk.bytes[rd] = {1, insn.pc, 1, 1};
    }
}

// Arms the single candidate when an LDR reads a table entry, and drops it when its register is
// overwritten. table_sites must see an instruction before this does: calls count as writing every
// register, so a BL to a BX veneer would otherwise lose the candidate first.
void FunctionFinder::table_candidates(WalkState& walk, const DecodedInstruction& insn,
                                      const FactSnapshot& before) {
    ArmTableCandidate& cand = walk.arm_table;
    const InstructionKind kind = kind_of(insn);
    const unsigned rd = insn.rd;
    const MemoryOperand& mem = insn.mem;
    bool made = false;
    if (!no_jump_tables() && kind == InstructionKind::LDR && rd < 16) {
        if (mem.offset_is_register && lsl_by_immediate(mem.offset) &&
            (mem.offset.amount == 0 || mem.offset.amount == 2) && mem.base < 16 && mem.offset.rm < 16 &&
            before.regs[mem.base].known && image_has_u32(before.regs[mem.base].value)) {
            cand = {1, before.regs[mem.base].value, 4, static_cast<uint8_t>(rd), 0, 0, 0, 0, 0};
            uint32_t bound = 0;
            const RegisterBound& index_bound = before.bound[mem.offset.rm];
            // A bound counts entries only if this load does the scaling. With amount 0 the
            // register already holds a byte offset, so its bound is ignored. A bound of 5 gives 6
            // entries.
            if (mem.offset.amount == 2 && index_bound.known && index_bound.epoch == walk.epoch) {
                bound = index_bound.bound;
                cand.bounded = 1;
                cand.count = bound + 1;
            }
            made = true;
        } else if (mem.offset_is_register && lsl_by_immediate(mem.offset) && mem.offset.amount == 0 &&
                   mem.base < 15 && mem.offset.rm < 15 && before.regs[mem.offset.rm].known &&
                   image_has_u32(before.regs[mem.offset.rm].value) && before.scaled[mem.base].valid &&
                   before.scaled[mem.base].shift == 2) {
            // Thumb's ldr rd,[index*4, base]: the table's base in the offset register.
            cand = {1, before.regs[mem.offset.rm].value, 4, static_cast<uint8_t>(rd), 0, 0, 0, 0, 0};
            const ScaledIndex& index = before.scaled[mem.base];
            uint32_t bound = 0;
            // Prefers the bound copied at the shift, if it is from the current epoch, and
            // otherwise asks for the present bound of an index register the shift left intact.
            if ((index.bound_known && index.epoch == walk.epoch) ||
                (index.tied && walk.current_bound(index.index_reg, bound))) {
                cand.bounded = 1;
                cand.count = (index.bound_known && index.epoch == walk.epoch ? index.bound : bound) + 1;
            }
            made = true;
        } else if (!mem.offset_is_register && mem.base < 16) {
            const TableAddress& t = before.table[mem.base];
            const RecordAddress& rec = before.records[mem.base];
            // A post-indexed load reads at the unmodified base, so its offset must not move the
            // table.
            const uint32_t offset = mem.pre_index ? mem.offset_imm : 0;
            if (t.valid && t.scale == 4) {
                cand = {1, mem.up ? t.base + offset : t.base - offset, 4, static_cast<uint8_t>(rd), 0, 0, 0, 0, 0};
                if (t.bound_known) {
                    cand.bounded = 1;
                    cand.count = t.bound + 1;
                }
                made = true;
            } else if (rec.valid && !mem.writeback && rd <= 14 && mem.base <= 14) {
                // Folding the field offset into the base makes every probe read the same field:
                // base 0x1000, offset 8 and stride 12 give 0x1008, 0x1014 and so on.
                const uint32_t base = mem.up ? rec.base + offset : rec.base - offset;
                if (base % 4 == 0 && rec.stride % 4 == 0 && rec.stride > 4) {
                    cand = {1, base, rec.stride, static_cast<uint8_t>(rd), 0, 0, 1, 0, rec.is_signed};
                    // A stride of 4 is an ordinary word table, so this only marks an unbounded
                    // candidate already armed at the same base.
                    made = true;
                } else if (rec.stride == 4 && !scan_window_empty() && cand.active && !cand.bounded &&
                           cand.base == base) {
                    cand.window_mode = 1;
                    cand.signed_index = rec.is_signed;
                    made = true;
                }
            }
        }
    }
    // `made` protects a new candidate from its own LDR, which writes the very register being
    // watched.
    if (!made && cand.active && writes_register(insn, cand.reg)) cand = {};
}

// Matches three adjacent Thumb instructions: a byte or halfword load from a bounded table, a
// doubling of the loaded register, then an ADD of it to pc. Stage 0 waits for the doubling and
// stage 1 for the ADD; expected_pc enforces that nothing comes between.
void FunctionFinder::thumb_table_pattern(WalkState& walk, const DecodedInstruction& insn) {
    if (!walk.thumb) return;
    ThumbTableCandidate& cand = walk.thumb_table;
    const InstructionKind kind = kind_of(insn);
    const bool add_pc = kind == InstructionKind::ADD && insn.rd == 15 && insn.rn == 15 && unshifted_register(insn.op2);

    // Declared tables take precedence over the automatic pattern.
    if (add_pc) {
        bool matched = false;
        for (const FinderThumbRelativeTable& t : thumb_relative_tables_) {
            // The anchor is the value pc reads as in this ADD, so it identifies the instruction.
            // Several tables may share one anchor, and each is applied.
            if (t.anchor != insn.pc + 4) continue;
            recognize_thumb_relative_table(walk, t.base, t.entry_size, t.count, insn.pc, true);
            matched = true;
        }
        if (matched) {
            cand = {};
            return;
        }
    }

    if (cand.active) {
        // After this reset the code goes on to the load test below, because the instruction that
        // broke the pattern may itself start a new one.
        if (insn.pc != cand.expected_pc || insn.is_call || kind == InstructionKind::SWI ||
            (kind == InstructionKind::ADD && insn.rd != 15)) {
            cand = {};
        } else if (cand.stage == 0) {
            if (kind == InstructionKind::MOV && insn.rd == cand.reg && insn.op2.is_register &&
                insn.op2.reg.rm == cand.reg && insn.op2.reg.shift == 0 && insn.op2.reg.amount == 1 &&
                !insn.op2.reg.by_register) {
                cand.stage = 1;
                cand.expected_pc = insn.pc + 2;
            } else {
                cand = {};
            }
            return;
        } else {
            if (!no_jump_tables() && add_pc && insn.op2.reg.rm == cand.reg)
                recognize_thumb_relative_table(walk, cand.base, cand.entry_size, cand.count, insn.pc, false);
            cand = {};
            return;
        }
    }

    const MemoryOperand& mem = insn.mem;
    if (no_jump_tables() || (kind != InstructionKind::LDRB && kind != InstructionKind::LDRH)) return;
    if (!mem.offset_is_register || !mem.pre_index || !mem.up || mem.writeback || mem.offset.amount != 0 ||
        insn.rd > 14 || mem.base > 14 || mem.offset.rm > 14)
        return;
    const unsigned rb = mem.base, ri = mem.offset.rm;
    // The base must be a known value whose literal_epoch is the current epoch; one recorded in an
    // earlier epoch is not used.
    if (!walk.regs[rb].known || walk.literal_epoch[rb] != walk.epoch) return;
    uint32_t bound = 0;
    bool have = false;
    if (kind == InstructionKind::LDRB) {
        have = walk.current_bound(ri, bound);
    } else {
        // Halfword entries need an index already doubled, so the bound comes from the scaled-index
        // fact and counts entries, not bytes.
        const ScaledIndex& s = walk.scaled[ri];
        if (s.valid && s.shift == 1) {
            if (s.bound_known && s.epoch == walk.epoch) {
                bound = s.bound;
                have = true;
            } else if (s.tied) {
                have = walk.current_bound(s.index_reg, bound);
            }
        }
    }
    // The largest bound is refused because bound + 1 would wrap to a count of 0.
    if (!have || bound == 0xFFFFFFFFu) return;
    cand = {1, 0, insn.rd, walk.regs[rb].value, kind == InstructionKind::LDRB ? 1u : 2u, bound + 1, insn.pc + 2};
}

// Accepts the table as a whole or not at all: every target is checked before anything is recorded.
// A target is site + 4 + 2 * entry, so site 0x100 with entry 3 gives 0x10A. Targets join the
// current walk as pending code and resume points instead of becoming seeds, since they belong to
// the same function.
void FunctionFinder::recognize_thumb_relative_table(WalkState& walk, uint32_t base, uint32_t entry_size,
                                                    uint32_t count, uint32_t site, bool declared) {
    if ((entry_size != 1 && entry_size != 2) || count == 0 || (entry_size == 2 && (base & 1u))) return;
    // Dividing instead of multiplying limits the count to the image size without any overflow.
    if (count > size_ / entry_size) return;
    const uint64_t span = static_cast<uint64_t>(entry_size) * count;
    if (base + span > 0xFFFFFFFFull || !image_range_ok(base, static_cast<uint32_t>(span))) return;
    const uint32_t table_end = base + static_cast<uint32_t>(span);
    std::vector<uint32_t> targets;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = base + i * entry_size;
        if (!image_range_ok(at, entry_size)) return;
        const uint32_t e = entry_size == 1 ? *read_u8(at) : read_u16(at);
        const uint64_t target = static_cast<uint64_t>(site) + 4 + 2ull * e;
        if (target > 0xFFFFFFFFull) return;
        const uint32_t t = static_cast<uint32_t>(target);
        uint32_t mapped = 0;
        // The table is not yet a data range at this point, so targets inside it need their own
        // test.
        if ((t >= base && t < table_end) || (t & 1u) || !image_has_u16(t) || in_data_range(t) ||
            !map_address(t, mapped) || decode_thumb(read_u16(t), t).is_undefined)
            return;
        targets.push_back(t);
    }
    // The data range and the table record are made once per base, but the targets below are still
    // queued for every walk that reaches the table.
    if (!declared && tried_table_bases_.insert(base).second) {
        add_data_range(base, table_end, "auto Thumb relative jump_table");
        jump_tables_.push_back({base, entry_size, count, site, 1, 0, 1});
    }
    for (uint32_t t : targets) {
        // Repeated entries and targets the walk already knows are skipped, so neither list
        // receives them twice.
        if (!walk.pending_set.insert(t).second) continue;
        walk.pending.push_back(t);
        walk.fn.resume_points.push_back(t);
    }
}

// Reads a word table and turns its entries into branch seeds. Each base gets one attempt, even
// when it ends in rejection, so the first site to arrive decides mode and bound. The stride test
// comes first so that an unsuitable call does not use up the base.
void FunctionFinder::recognize_jump_table(uint32_t base, uint32_t stride, uint32_t site, uint8_t kind,
                                          uint32_t bound) {
    if (stride != 4) return;
    if (!tried_table_bases_.insert(base).second) return;
    // The function whose walk met the site; recognition runs inside analyze_function.
    const WalkState* walk = current_walk_;
    const bool function_thumb = walk ? walk->thumb : false;
    const uint32_t entry = walk ? walk->fn.entry : 0;

    // Without a bound the length is a guess: the scan stops at the first word that fails the
    // strict code test, or after 1024. A known bound fixes the length, and the looser test is
    // enough.
    uint32_t limit = 1024;
    bool strict = true;
    bool window = false;
    if (bound != 0) {
        limit = bound;
        strict = false;
    } else if (walk && !function_thumb && base < entry && (entry - base) % 4 == 0 && entry - base <= 4096 &&
               arm_push_lr_near(entry)) {
        const uint32_t n = (entry - base) / 4;
        uint32_t non_zero = 0;
        bool ok = true;
        for (uint32_t i = 0; i < n && ok; ++i) {
            const uint32_t at = base + 4 * i;
            if (!image_has_u32(at) || in_data_range(at)) {
                ok = false;
                break;
            }
            const uint32_t w = read_u32(at);
            if (w == 0) continue;
            ++non_zero;
            const bool thumb = kind == 1 ? (w & 1u) : function_thumb;
            const uint32_t target = kind == 1 ? (w & ~1u) : (w & (function_thumb ? ~1u : ~3u));
            ok = target != 0 && plausible_mapped_code(target, thumb, true);
        }
        if (ok && non_zero >= 2) {
            window = true;
            limit = n;
        }
    }

    std::vector<std::pair<uint32_t, FinderSeed>> accepted;
    bool overlap = false;
    for (uint32_t i = 0; i < limit; ++i) {
        const uint32_t at = base + 4 * i;
        if (!image_has_u32(at)) break;
        if (in_data_range(at)) {
            overlap = i == 0;
            break;
        }
        const uint32_t w = read_u32(at);
        if (window && w == 0) continue;
        // At a BX site bit 0 of the entry selects the mode. At a MOV pc site the function's mode
        // applies, and the low bits are only alignment to mask off.
        const bool thumb = kind == 1 ? (w & 1u) : function_thumb;
        const uint32_t target = kind == 1 ? (w & ~1u) : (w & (function_thumb ? ~1u : ~3u));
        if (target == 0 || !plausible_mapped_code(target, thumb, strict)) break;
        // The slot number is kept with the seed because skipped zero words make it differ from the
        // position in `accepted`.
        accepted.push_back({i, {target, static_cast<uint8_t>(thumb), {}, 0, 0, 0}});
    }
    const char* verdict = "reject";
    // A bounded table must be accepted in full, so 5 good entries for a bound of 6 are rejected.
    // Without a bound at least two are required, as one plausible word proves little.
    if ((bound != 0 && accepted.size() == bound) || (bound == 0 && accepted.size() >= 2)) verdict = "EMIT";
    else if (overlap) verdict = "overlap";
    if (jump_table_report()) {
        std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", base, site,
                     kind == 1 ? "BX" : "MOVpc", bound != 0 ? "yes" : "no", bound, accepted.size(), verdict);
    }
    // The report text doubles as the decision: "EMIT" is the one verdict that starts with a
    // capital E, so renaming a verdict can change behaviour.
    if (verdict[0] != 'E') return;
    // A window table covers its zero holes as well: 8 slots with 2 zeros give 6 seeds but a data
    // range of 8 words.
    const uint32_t count = window ? limit : static_cast<uint32_t>(accepted.size());
    add_data_range(base, base + 4 * count, "auto jump_table");
    for (auto& [index, seed] : accepted) {
        char name[40];
        std::snprintf(name, sizeof name, "autojt_%08X_%02u", base, index);
        seed.name = name;
        branch_seeds_.push_back(std::move(seed));
    }
    jump_tables_.push_back({base, 4, count, site, static_cast<uint8_t>(function_thumb), kind,
                            static_cast<uint8_t>(bound != 0 || window)});
}

// Tries all 256 values a byte index can take. The true length is unknown, so a bad slot is skipped
// instead of ending the scan, and neither a data range nor a jump-table record is made.
void FunctionFinder::call_table_probe(const WalkState&, uint32_t base, uint32_t stride, bool signed_index,
                                      bool window_mode) {
    for (int32_t i = 0; i < 256; ++i) {
        // For a signed byte, 128 to 255 stand for -128 to -1, so i = 255 probes the record just
        // before the base.
        const int64_t index = (signed_index && i > 127) ? i - 256 : i;
        const int64_t at = static_cast<int64_t>(base) + index * static_cast<int64_t>(stride);
        // The 64-bit sum lets slots outside the address space be skipped instead of wrapping
        // round.
        if (at < 0 || at > 0xFFFFFFFFll) continue;
        const uint32_t address = static_cast<uint32_t>(at);
        if (!image_has_u32(address)) continue;
        const uint32_t w = read_u32(address);
        const uint32_t t = w & ~1u;
        const bool thumb = w & 1u;
        if (window_mode && !(scan_start_ <= t && static_cast<uint64_t>(t) + 12 <= scan_end_)) continue;
        // Slots past the real end hold unrelated data, so a target must show a function prologue
        // as well as pass the strict code test.
        if (thumb ? !thumb_push_at(t) : !arm_push_lr_near(t)) continue;
        if (!plausible_mapped_code(t, thumb, true)) continue;
        // Keys persist across probes, so tables sharing a target yield one seed. ARM and Thumb at
        // the same address remain distinct.
        if (!candidate_keys_.insert(finder_key(t, thumb)).second) continue;
        // The seed is marked tentative, so it is dropped if its body turns out to refer into a
        // data range.
        candidate_seeds_.push_back({t, static_cast<uint8_t>(thumb), {}, 0, 1, 0});
    }
}

} // namespace armv4t
