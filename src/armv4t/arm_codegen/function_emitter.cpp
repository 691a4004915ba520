// Function layout: code ranges, the flow scan, the RAM prologue, the resume
// switch, entry hooks, per-range frames, fall-through and native regions.
#include "armv4t/arm_codegen/function_emitter.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "armv4t/arm_codegen/instruction_emitter.hpp"
#include "armv4t/arm_codegen/lowering.hpp"
#include "armv4t/disassembler.hpp"
#include "armv4t/idle_loop.hpp"

namespace armv4t {
namespace {

constexpr const char* kRegionGuard = "#if defined(TOLVANE_NATIVE_REGIONS) && defined(__cplusplus) && !defined(GBA_COSIM)\n";

struct CodeRange {
    uint32_t start;
    uint32_t end;
};

// Guest pcs of the function mapped to image bytes (a relocated function runs
// at another address than where its bytes lie).
struct FunctionImage {
    const uint8_t* image;
    uint64_t size;
    uint32_t base;
    uint32_t entry;
    uint32_t load;
    bool thumb;

    uint32_t insn_size() const { return thumb ? 2 : 4; }
    bool readable(uint32_t pc) const {
        if (!image) return false;
        const int64_t position = int64_t(pc) - entry + load - base;
        return position >= 0 && uint64_t(position) + insn_size() <= size;
    }
    uint32_t raw(uint32_t pc) const {
        const uint8_t* p = image + (int64_t(pc) - entry + load - base);
        if (thumb) return uint32_t(p[0]) | uint32_t(p[1]) << 8;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    DecodedInstruction decode(uint32_t pc) const {
        const uint32_t word = raw(pc);
        return thumb ? decode_thumb(static_cast<uint16_t>(word), pc) : decode_arm(word, pc);
    }
};

struct FlowScan {
    EmitPcSet branch_targets;
    EmitPcSet idle_sites;
    EmitPcSet return_sites;
    EmitCallMap noreturn_calls;
    EmitCallMap pair_calls;
    std::vector<uint32_t> forward_targets;  // in-range targets above their branch
};

std::vector<CodeRange> merged_ranges(const FoundFunction& found) {
    std::vector<CodeRange> ranges;
    for (const auto& chunk : found.chunks) ranges.push_back({chunk.first, chunk.second});
    ranges.push_back({found.entry, found.end});
    std::stable_sort(ranges.begin(), ranges.end(), [](const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
    std::vector<CodeRange> merged;
    for (const CodeRange& r : ranges) {
        if (!merged.empty() && r.start <= merged.back().end) merged.back().end = std::max(merged.back().end, r.end);
        else merged.push_back(r);
    }
    return merged;
}

// Clears the entry-LR flag of every register the instruction writes.
void clear_written(const DecodedInstruction& insn, bool* entry_lr) {
    const uint16_t k = insn.kind;
    if ((k >= 1 && k <= 8) || k == 13 || k == 15 || k == 16) entry_lr[insn.rd] = false;
    else if (k == 23 || k == 25 || k == 27 || k == 29 || k == 30) entry_lr[insn.rd] = false;
    else if (k == 42 || k == 35 || k == 36 || k == 33 || k == 34) entry_lr[insn.rd] = false;
    else if (k >= 37 && k <= 40) entry_lr[insn.rd] = entry_lr[insn.rn] = false;
    else if (k == 31 && insn.block.load)
        for (int i = 0; i < 16; ++i)
            if (insn.block.register_list & (1u << i)) entry_lr[i] = false;
}

void note_noreturn_call(FlowScan& scan, const FunctionImage& fn, uint32_t pc, uint32_t target, const CodeRange& range) {
    if (!lr_dead_at(fn.image, fn.size, fn.base, target, fn.thumb)) return;
    scan.noreturn_calls[pc] = target;
    if (range.start <= target && target < range.end && target < pc) scan.branch_targets.insert(target);
    if (range.start <= target && target < range.end && target > pc) scan.forward_targets.push_back(target);
}

FlowScan flow_scan(const FunctionImage& fn, const std::vector<CodeRange>& ranges, bool ram_form, bool relocated) {
    FlowScan scan;
    const uint32_t size = fn.insn_size();
    const bool calls_checked = !ram_form && !relocated;
    for (const CodeRange& range : ranges) {
        bool entry_lr[16] = {};
        entry_lr[14] = true;
        int64_t last_effect = int64_t(range.start) - 1;
        DecodedInstruction previous{};
        bool previous_valid = false;
        if (range.start == fn.entry && !ram_form && fn.readable(fn.entry - size)) {
            previous = fn.decode(fn.entry - size);
            previous_valid = true;
        }
        for (uint32_t pc = range.start; pc < range.end && fn.readable(pc); pc += size) {
            const DecodedInstruction insn = fn.decode(pc);
            const InstructionKind kind = kind_of(insn);
            if (kind == InstructionKind::B) {
                const uint32_t t = insn.target;
                if (range.start <= t && t < range.end && t < pc) {
                    scan.branch_targets.insert(t);
                    if (last_effect < int64_t(t)) scan.idle_sites.insert(pc);
                }
                if (range.start <= t && t < range.end && t > pc) scan.forward_targets.push_back(t);
            } else if (kind == InstructionKind::BL && calls_checked) {
                if (insn.target != pc + size) note_noreturn_call(scan, fn, pc, insn.target, range);
            } else if (kind == InstructionKind::BL_LO && calls_checked) {
                DecodedInstruction first{};
                if (decode_at(fn.image, fn.size, fn.base, pc - 2, true, first) &&
                    kind_of(first) == InstructionKind::BL_HI) {
                    const uint32_t t = (first.target + insn.imm) & ~1u;
                    scan.pair_calls[pc] = t;
                    if (t != pc + 2) note_noreturn_call(scan, fn, pc, t, range);
                }
            }
            if (kind == InstructionKind::BL || kind == InstructionKind::BL_HI || kind == InstructionKind::BL_LO)
                entry_lr[14] = false;
            if (kind == InstructionKind::BX) {
                const bool after_pop = previous_valid && kind_of(previous) == InstructionKind::LDM &&
                                       previous.block.load && previous.block.writeback && previous.block.base == 13 &&
                                       (previous.block.register_list & (1u << insn.rm));
                if (after_pop || entry_lr[insn.rm]) scan.return_sites.insert(pc);
            }
            if (kind == InstructionKind::MOV) {
                const ShiftedRegister& reg = insn.op2.reg;
                const bool plain = insn.op2.is_register && !reg.by_register && reg.shift == 0 && reg.amount == 0;
                entry_lr[insn.rd] = plain && insn.cond == COND_AL ? entry_lr[reg.rm] : false;
            } else {
                clear_written(insn, entry_lr);
            }
            if (loop_effect(insn)) last_effect = pc;
            previous = insn;
            previous_valid = true;
        }
    }
    return scan;
}

// Disassembly in a comment: never lets a "*/" close it early.
std::string comment_text(const DecodedInstruction& insn) {
    std::string text = disassemble(insn);
    for (size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at)) text.replace(at, 2, "* /");
    return text;
}

struct NativeRegions {
    std::map<uint32_t, std::vector<DecodedInstruction>> regions;  // start pc -> instructions
    std::map<uint32_t, uint32_t> ends;                            // pc after the last -> start pc
    EmitPcSet fallbacks;                                          // memory instructions inside regions
};

// Straight runs of the range: from `min` to `limit` instructions that `holds`
// accepts, none but the first at a join; a run also ends after one that
// `ends` names. `take(start pc, run)` receives each.
template <typename Holds, typename Ends, typename Take>
void straight_runs(const FunctionImage& fn, const CodeRange& range, const EmitPcSet& joins, size_t min, size_t limit,
                   Holds holds, Ends ends, Take take) {
    const uint32_t size = fn.insn_size();
    uint32_t pc = range.start;
    while (pc < range.end) {
        std::vector<DecodedInstruction> run;
        uint32_t at = pc;
        while (at < range.end && run.size() < limit && fn.readable(at)) {
            if (!run.empty() && joins.count(at)) break;
            const DecodedInstruction insn = fn.decode(at);
            if (!holds(insn)) break;
            run.push_back(insn);
            at += size;
            if (ends(insn)) break;
        }
        if (run.size() >= min) take(pc, std::move(run));
        pc = at == pc ? pc + size : at;
    }
}

void select_regions(NativeRegions& out, const FunctionImage& fn, const CodeRange& range, const EmitPcSet& targets,
                    const EmitPcSet* no_region_pcs) {
    const auto holds = [&](const DecodedInstruction& insn) {
        return region_eligible(insn) && !(no_region_pcs && no_region_pcs->count(insn.pc));
    };
    const auto never = [](const DecodedInstruction&) { return false; };
    straight_runs(fn, range, targets, 4, 8, holds, never, [&](uint32_t start, std::vector<DecodedInstruction> run) {
        out.ends[run.back().pc + fn.insn_size()] = start;
        for (const DecodedInstruction& insn : run)
            if (insn.kind >= 23 && insn.kind <= 30) out.fallbacks.insert(insn.pc);
        out.regions[start] = std::move(run);
    });
}

void append_region_block(std::string& out, uint32_t start, const std::vector<DecodedInstruction>& run,
                         const EmitContext& context) {
    out += kRegionGuard;
    appendf(out,
            "    {\n    g_cpu.R[15]=0x%08Xu;\n    RuntimeNativeRegion _region;\n"
            "    if(g_runtime_native_region_context && !g_runtime_shadow_tick && !g_force_interp &&\n"
            "       runtime_native_region_begin(&_region,%uu,0x%08Xu,%uu)) {\n        auto& g_cpu=_region.cpu;\n",
            start, unsigned(run.size()), start, unsigned{context.thumb});
    EmitContext region = context;
    region.region_mode = 1;
    for (const DecodedInstruction& insn : run) {
        out += "        {\n";
        out += emit_instruction(insn, region, nullptr);
        out += "        }\n";
    }
    appendf(out, "        _region.commit(); goto NR_END_%x;\n    }\n    }\n#endif\n", start);
}

// Batched straight runs: stretches of cartridge or work-RAM code that run,
// while runtime_batch_ready allows it, without the per-instruction yield test
// and clock advance, gathering their cycles in `_batch` against the room left
// before the next event. Each also keeps its ordinary form, which takes the
// resume entries inside it, an instruction whose cycles reach the room (it
// ticks itself and the ordinary form goes on after it), an access the run
// cannot make and work-RAM code whose bytes changed. The ordinary form comes
// back to the batched one at every group of kBatchGroup instructions when it
// can.
struct Batches {
    std::map<uint32_t, std::vector<DecodedInstruction>> runs;  // start pc -> instructions
    std::map<uint32_t, uint32_t> ends;                         // pc after the last -> start pc
    EmitPcSet exits;                                           // pcs the batched form may leave to
    std::map<uint32_t, std::string> reentries;                 // pc -> the test that takes over there
};

constexpr size_t kBatchLimit = 64;
constexpr size_t kBatchGroup = 4;

// Runs start at local branch targets and after what they cannot hold, and end
// at a B, a call or a return.
void select_batches(Batches& out, const FunctionImage& fn, const CodeRange& range, const EmitPcSet& joins,
                    const EmitPcSet* no_region_pcs) {
    const auto holds = [&](const DecodedInstruction& insn) {
        return batch_eligible(insn) && !(no_region_pcs && no_region_pcs->count(insn.pc));
    };
    const auto branch = [](const DecodedInstruction& insn) {
        return kind_of(insn) == InstructionKind::B || batch_transfer(insn);
    };
    straight_runs(fn, range, joins, 2, kBatchLimit, holds, branch, [&](uint32_t start, std::vector<DecodedInstruction> run) {
        out.exits.insert(start);
        for (const DecodedInstruction& insn : run)
            if (insn.kind >= 23 && insn.kind <= 32) out.exits.insert(insn.pc);
        out.ends[run.back().pc + fn.insn_size()] = start;
        out.runs[start] = std::move(run);
    });
}

// The flags a batch member reads (all under a condition; an RRX offset reads
// C) and those it sets whenever it executes. A multiply that sets flags
// counts as reading them all, so that no waiting setter reaches past it.
uint8_t member_flags_read(const DecodedInstruction& insn) {
    uint8_t read = flags_read(insn);
    const uint16_t k = insn.kind;
    const MemoryOperand& mem = insn.mem;
    if (kind_in(k, InstructionKind::LDR, InstructionKind::LDRSH) && mem.offset_is_register && mem.offset.shift == uint8_t(ShiftType::ROR) &&
        mem.offset.amount == 0)
        read |= kFlagC;
    if (kind_in(k, InstructionKind::MUL, InstructionKind::SMLAL) && insn.set_flags) read = kFlagN | kFlagZ | kFlagC | kFlagV;
    return read;
}
uint8_t member_flags_written(const DecodedInstruction& insn) {
    return insn.cond == COND_AL ? flags_written(insn) : 0;
}

// Whether run[i] sets flags that the next member touching flags sets again
// without reading them: they may wait for a way out of the run in between.
bool flags_may_wait(const std::vector<DecodedInstruction>& run, size_t i) {
    const uint8_t written = member_flags_written(run[i]);
    if (!written || run[i].rd == 15) return false;
    for (size_t k = i + 1; k < run.size(); ++k) {
        const uint8_t read = member_flags_read(run[k]), rewritten = member_flags_written(run[k]);
        if (read | rewritten) return !(read & written) && (rewritten & written) == written;
    }
    return false;
}

// A batch member whose cycles do not depend on its operands or its
// condition, and which calls nothing: data processing.
bool constant_cycles(const DecodedInstruction& insn, const EmitContext& batch) {
    const uint16_t k = insn.kind;
    if (k < 1 || k > 16 || insn.rd == 15 || insn.writes_pc || insn.is_undefined || insn.cond == COND_NV) return false;
    if (batch.no_region_pcs && batch.no_region_pcs->count(insn.pc)) return false;
    if (insn.op2.is_register && insn.op2.reg.by_register && insn.op2.reg.shift == uint8_t(ShiftType::RRX)) return false;
    return insn.cond == COND_AL || full_cost_expr(insn, batch) == failed_condition_cost_expr(insn, batch);
}

// A sum of cycle texts ("5u", "1u + <wait>") as one constant plus each wait
// term times its count.
struct CycleSum {
    uint32_t constant = 0;
    std::map<std::string, uint32_t> terms;

    void add(const std::string& text) {
        const size_t plus = text.find("u + ");
        const std::string digits = text.substr(0, plus == std::string::npos ? text.size() - 1 : plus);
        const bool plain = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos &&
                           text[digits.size()] == 'u';
        if (!plain) {
            terms["(" + text + ")"] += 1;
            return;
        }
        constant += uint32_t(std::stoul(digits));
        if (plus != std::string::npos) terms[text.substr(plus + 4)] += 1;
    }
    std::string text() const {
        std::string out = "(" + std::to_string(constant) + "u";
        for (const auto& [term, count] : terms)
            out += count == 1 ? " + " + term : " + " + std::to_string(count) + "u * " + term;
        return out + ")";
    }
};

// Code in work RAM can be replaced while its translation lives on: each
// instruction of the ordinary form tests its bytes before it runs.
std::string code_guard(const FunctionImage& fn, uint32_t pc) {
    return std::string(fn.thumb ? "runtime_code_is_u16(" : "runtime_code_is_u32(") + hex_literal(pc) + ", " +
           hex_literal(fn.raw(pc)) + ")";
}

// A batched run of work-RAM code tests the bytes of [pc, end) at once where
// it is entered (its own loop goes round without the test), and leaves after
// a store that reaches the run: between the two nothing else writes work RAM.
// Where they differ, the ordinary form, which tests them one by one, takes
// over.
std::string run_guard(const FunctionImage& fn, uint32_t pc, uint32_t end) {
    std::string bytes;
    for (uint32_t at = pc; at < end; at += fn.insn_size()) {
        const uint32_t word = fn.raw(at);
        for (uint32_t i = 0; i < fn.insn_size(); ++i) appendf(bytes, "\\x%02X", (word >> (8 * i)) & 0xFFu);
    }
    return "runtime_code_run_is(" + hex_literal(pc) + ", \"" + bytes + "\", " + std::to_string(end - pc) + "u, " +
           std::to_string(fn.insn_size()) + "u)";
}
// The known target of the call that ends a run at run[i]: an ARM or Thumb BL
// (not one the flow scan found never returns), or the second half of a Thumb
// pair whose first half is the run's instruction before it.
const uint32_t* call_target(const std::vector<DecodedInstruction>& run, size_t i, const EmitContext& context) {
    const DecodedInstruction& insn = run[i];
    if (!batch_transfer(insn) || find_noreturn_target(context.noreturn_calls, insn.pc)) return nullptr;
    if (kind_of(insn) == InstructionKind::BL) return &insn.target;
    if (kind_of(insn) != InstructionKind::BL_LO || i == 0 || kind_of(run[i - 1]) != InstructionKind::BL_HI ||
        run[i - 1].pc + 2 != insn.pc)
        return nullptr;
    return find_noreturn_target(context.pair_calls, insn.pc);
}

void append_batch(std::string& out, Batches& batches, uint32_t start, const std::vector<DecodedInstruction>& run,
                  const EmitContext& context, const FunctionImage& fn, const EmitPcSet& return_sites) {
    const uint32_t region = start >> 24;
    const bool ram = region == 2 || region == 3;
    EmitContext batch = context;
    batch.batch_mode = 1;
    batch.batch_start = start;
    batch.return_bx = 0;
    batch.live_immediate = 0;
    const uint32_t size = context.thumb ? 2u : 4u;
    const uint32_t end = start + uint32_t(run.size()) * size;
    batch.batch_code_end = ram ? end : 0;
    appendf(out, "    if (runtime_batch_ready(0x%08Xu, %uu, &_room)) {\n        _batch = 0u;\nF_%08X:\n",
            start, end - start, start);
    // Work-RAM code: its bytes where the run is entered (a fall-through into
    // a group's entry has them tested already).
    const auto entry_guard = [&](uint32_t pc) {
        if (!ram) return;
        batches.exits.insert(pc);
        out += "        if (!" + run_guard(fn, pc, end) + ") " + batch_leave_statement(pc, batch) + "\n";
    };
    entry_guard(start);
    if (ram) appendf(out, "G_%08X:\n", start);
    // The entry of the group of kBatchGroup that starts at `pc`, and the
    // ordinary form's test that takes the run back there.
    const auto group_entry = [&](uint32_t pc) {
        if (ram) appendf(out, "        goto G_%08X;\n", pc);
        appendf(out, "F_%08X:\n", pc);
        entry_guard(pc);
        if (ram) appendf(out, "G_%08X:\n", pc);
        batches.reentries[pc] = "R" + pc_suffix(pc) + ":\n    if (runtime_batch_ready(" + hex_literal(pc) + ", " +
                                std::to_string(end - pc) + "u, &_room)) { _batch = 0u; _dfp = 0u; goto F" + pc_suffix(pc) +
                                "; }\n";
    };
    // Flags that may wait (see flags_defer), and the statement that sets the
    // waiting ones at a way out of the run from here on (empty: none wait).
    std::vector<bool> deferrable(run.size());
    for (size_t i = 0; i < run.size(); ++i) deferrable[i] = flags_may_wait(run, i);
    std::string pending;
    const auto note_flags = [&](size_t i, const EmitContext& lowering) {
        if (deferrable[i] && lowering.flags_defer) pending = deferred_flags_statement(run[i], lowering);
        else if (member_flags_read(run[i]) | member_flags_written(run[i])) pending.clear();
    };
    // One instruction in the counted form.
    const auto counted = [&](size_t i) {
        const DecodedInstruction& insn = run[i];
        batch.flags_defer = deferrable[i] ? 1 : 0;
        note_flags(i, batch);
        batch.batch_flag_fixup = pending;
        batch.return_bx = return_sites.count(insn.pc) ? 1 : 0;  // a BX that ends the run may return
        if (i % kBatchGroup == 0 && i != 0) group_entry(insn.pc);
        // After an instruction that ticked: the next group's entry test, or
        // the next instruction's ordinary form, or the code after the run.
        const uint32_t next = insn.pc + size;
        if (i + 1 == run.size()) {
            batch.batch_next = "E" + pc_suffix(start);
        } else if ((i + 1) % kBatchGroup == 0) {
            batch.batch_next = "R" + pc_suffix(next);
        } else {
            batch.batch_next = "B" + pc_suffix(next);
            batches.exits.insert(next);
        }
        // A call that ends the run may run a small leaf in place.
        if (i + 1 == run.size() && !ram) {
            const uint32_t* target = call_target(run, i, batch);
            std::vector<DecodedInstruction> leaf;
            if (target && leaf_callee(batch, insn.pc, *target, fn.thumb, leaf))
                out += inline_leaf_call(insn, *target, leaf, batch, start);
        }
        out += "        {\n";
        out += lower_instruction(insn, batch, nullptr);
        if (ram && i + 1 < run.size() && batch_store(insn)) batches.exits.insert(next);
        out += "        }\n";
        batch.flags_defer = 0;
    };
    std::vector<bool> constant(run.size());
    for (size_t i = 0; i < run.size(); ++i) constant[i] = constant_cycles(run[i], batch);
    for (size_t i = 0; i < run.size();) {
        size_t j = i;
        while (j < run.size() && constant[j]) ++j;
        if (j - i < 2) {
            counted(i);
            ++i;
            continue;
        }
        // A stretch of constant cycles that stays short of the room runs with
        // no test of its own and sets only the flags read inside it or left
        // at its end; otherwise the ordinary form runs it, each instruction
        // ticking itself, and takes the run back at its next group.
        const uint32_t first = run[i].pc;
        if (i % kBatchGroup == 0 && i != 0) group_entry(first);
        batches.exits.insert(first);
        CycleSum total;
        for (size_t k = i; k < j; ++k) total.add(full_cost_expr(run[k], batch));
        const std::string cycles = total.text();
        std::vector<uint8_t> live(j - i);
        uint8_t flags = kFlagN | kFlagZ | kFlagC | kFlagV;
        for (size_t k = j; k-- > i;) {
            live[k - i] = flags;
            const uint8_t written = run[k].cond == COND_AL ? flags_written(run[k]) : 0;
            flags = uint8_t((flags & ~written) | flags_read(run[k]));
        }
        out += "        if (!runtime_batch_full(_batch + " + cycles + ", _room)) {\n";
        batch.batch_flag_fixup = pending;  // the stretch's way out comes before its members
        EmitContext quick = batch;
        quick.batch_counted = 1;
        for (size_t k = i; k < j; ++k) {
            quick.flags_live = live[k - i];
            // Flags a member leaves for after the stretch may wait there.
            quick.flags_defer = deferrable[k] && (live[k - i] & flags_written(run[k])) != 0 ? 1 : 0;
            note_flags(k, quick);
            out += "        {\n";
            out += lower_instruction(run[k], quick, nullptr);
            out += "        }\n";
        }
        out += "        _batch += " + cycles + ";\n        } else {\n";
        out += "        " + batch_leave_statement(first, batch) + "\n        }\n";
        i = j;
    }
    const DecodedInstruction& last = run.back();
    if ((kind_of(last) != InstructionKind::B || last.cond != COND_AL) && !batch_transfer(last)) {
        appendf(out, "        g_cpu.R[15] = 0x%08Xu;\n", end);
        if (const uint32_t* bytes = next_batch_run(end, batch)) out += "        " + batch_chain_test(end, *bytes, batch) + "\n";
        out += "        runtime_batch_charge(_batch);\n";
        // Into a call or a return: its tick carries the run's checks on.
        if (end < context.range_end && fn.readable(end) && carries_batch(fn.decode(end)))
            appendf(out, "        runtime_batch_hand_over(0x%08Xu);\n", end);
        appendf(out, "        goto E_%08X;\n", start);
    }
    out += "    }\n";
}

// On a mismatch a fragment is dispatched afresh, to whatever matches now; a
// fixed-address piece hands the pc to code that matches its bytes, never to
// the static tables that hold the piece itself.
void append_guard(std::string& out, const std::string& test, const std::string& address, const char* tail) {
    out += "    if (!" + test + ") {\n";
    out += "        g_cpu.R[15] = " + address + ";\n";
    out += std::string("        ") + tail + "(" + address + ");\n";
    out += "    }\n";
}

}  // namespace

bool live_immediate_shape(const DecodedInstruction& insn) {
    const InstructionKind kind = kind_of(insn);
    return !insn.thumb && !insn.is_undefined && insn.cond == COND_AL && !insn.set_flags && insn.rd <= 14 &&
           !insn.op2.is_register && (kind == InstructionKind::MOV || (kind == InstructionKind::ADD && insn.rn <= 14));
}

std::string emit_function(const FoundFunction& found, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                          const EmitNames* names, const EmitPcSet* no_region_pcs, const EmitKeySet* hooked_keys,
                          bool ram_form, bool native_regions, bool batched) {
    const bool thumb = found.mode == 1;
    const FunctionImage fn{image, image_size, image_base, found.entry,
                           found.load_address ? found.load_address : found.entry, thumb};
    const bool relocated = fn.load != found.entry;
    const uint32_t size = fn.insn_size();
    const std::vector<CodeRange> ranges = merged_ranges(found);
    const FlowScan scan = flow_scan(fn, ranges, ram_form, relocated);

    EmitPcSet labels = scan.branch_targets;
    labels.insert(found.resume_points.begin(), found.resume_points.end());

    EmitContext context;
    context.names = names;
    context.thumb = thumb ? 1 : 0;
    context.idle_sites = ram_form ? nullptr : &scan.idle_sites;
    context.no_region_pcs = no_region_pcs;
    context.noreturn_calls = &scan.noreturn_calls;
    context.pair_calls = &scan.pair_calls;
    context.labels = &labels;
    context.hooked_keys = hooked_keys;
    if (!relocated && !ram_form) {
        context.image = image;
        context.image_size = image_size;
        context.image_base = image_base;
    }

    std::string out;
    if (ram_form) {
        out += "    const uint32_t _ram_base = g_runtime_native_ram_base;\n";
        out += "#if defined(TOLVANE_NATIVE_RAM_CODE_VIEWS) && defined(__cplusplus) && !defined(GBA_COSIM)\n"
               "    const RuntimeNativeRamCodeView _ram_code;\n"
               "    [[maybe_unused]] const auto runtime_native_ram_instruction_matches = [&_ram_code](uint32_t pc, "
               "uint32_t opcode, uint32_t size) {\n"
               "        return _ram_code.matches(pc, opcode, size);\n"
               "    };\n"
               "    [[maybe_unused]] const auto runtime_native_ram_instruction_matches_masked = [&_ram_code](uint32_t "
               "pc, uint32_t opcode, uint32_t size, uint32_t mask) {\n"
               "        return _ram_code.matches(pc, opcode, size, mask);\n"
               "    };\n"
               "    [[maybe_unused]] const auto runtime_native_arm_immediate = [&_ram_code](uint32_t pc) {\n"
               "        return _ram_code.arm_immediate(pc);\n"
               "    };\n"
               "#endif\n";
        if (hooked_keys && !hooked_keys->empty()) {
            const uint32_t entry_region = found.entry >> 24;
            const bool ram_entry = entry_region == 2 || entry_region == 3;
            std::vector<uint32_t> pcs;
            for (uint64_t key : *hooked_keys) {
                if ((key & 1u) != context.thumb) continue;
                const uint32_t pc = uint32_t(key >> 1);
                const uint32_t region = pc >> 24;
                if (ram_entry ? (region == 2 || region == 3)
                              : (region >= 8 && region <= 13 && (pc & 0x01FFE000u) == 0))
                    pcs.push_back(pc);
            }
            std::sort(pcs.begin(), pcs.end());
            if (!pcs.empty()) {
                appendf(out,
                        "    const uint32_t _native_entry = _ram_base + (g_runtime_resume_pc ? g_runtime_resume_pc - "
                        "0x%08Xu : 0u);\n    switch (_native_entry) {\n",
                        found.entry);
                for (uint32_t pc : pcs) appendf(out, "    case 0x%08Xu:\n", pc);
                appendf(out,
                        "        if (gba_mod_function_entry(_native_entry, %du, &g_cpu)) {\n"
                        "            g_runtime_resume_pc = 0u; return;\n        }\n        break;\n"
                        "    default: break;\n    }\n",
                        int{context.thumb});
            }
        }
    }

    // Batched runs of every range, chosen up front: a function without any
    // declares none of their locals.
    const bool batching = batched && !ram_form && !native_regions;
    std::vector<Batches> range_batches(ranges.size());
    bool any_batch = false;
    for (size_t i = 0; batching && i < ranges.size(); ++i) {
        const CodeRange& range = ranges[i];
        const uint32_t region = range.start >> 24;
        const bool cartridge = !relocated && range.start > 0x07FFFFFFu && range.end <= 0x0DFFFFFFu;
        const bool work_ram = (region == 2 || region == 3) && ((range.end - 1) >> 24) == region;
        if (!cartridge && !work_ram) continue;
        EmitPcSet joins = scan.branch_targets;
        joins.insert(scan.forward_targets.begin(), scan.forward_targets.end());
        select_batches(range_batches[i], fn, range, joins, no_region_pcs);
        any_batch = any_batch || !range_batches[i].runs.empty();
    }
    if (any_batch)
        out += "    __attribute__((unused)) uint32_t _batch;\n    __attribute__((unused)) int64_t _room;\n"
               "    __attribute__((unused)) uint32_t _df0, _df1, _df2, _df3, _dfp = 0u;\n";
    if (!found.resume_points.empty()) {
        out += "    if (g_runtime_resume_pc) {\n";
        out += "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n";
        out += "        switch (_resume) {\n";
        for (uint32_t pc : found.resume_points) appendf(out, "        case 0x%08Xu: goto L_%08X;\n", pc, pc);
        out += "        default: break;\n";
        out += "        }\n    }\n";
    }

    if (ram_form) {
        out += "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);\n";
    } else {
        if (hooked_keys && hooked_keys->count((uint64_t(found.entry) << 1) | context.thumb))
            appendf(out, "    if (gba_mod_function_entry(0x%08Xu, %du, &g_cpu)) return;\n", found.entry,
                    int{context.thumb});
        appendf(out, "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x%08Xu);\n", found.entry);
    }

    // Each frame gets its own block whenever a goto may jump forward over
    // other frames' declarations (which C++ refuses): resume cases, and
    // forward branches to a label.
    bool wrap = !found.resume_points.empty() || native_regions || any_batch;
    for (uint32_t target : scan.forward_targets) wrap = wrap || labels.count(target) != 0;
    for (size_t range_index = 0; range_index < ranges.size(); ++range_index) {
        const CodeRange& range = ranges[range_index];
        context.range_start = range.start;
        context.range_end = range.end;
        NativeRegions regions;
        Batches& batches = range_batches[range_index];
        std::unordered_map<uint32_t, uint32_t> run_bytes;
        for (const auto& [start, run] : batches.runs) run_bytes[start] = uint32_t(run.size()) * size;
        context.batch_runs = &run_bytes;
        if (ram_form) {
            context.pc_base = "(_ram_base + " + std::to_string(range.start - found.entry) + "u)";
        } else if (native_regions && !relocated && range.start > 0x07FFFFFFu && range.end <= 0x0DFFFFFFu) {
            select_regions(regions, fn, range, scan.branch_targets, no_region_pcs);
        }
        for (uint32_t pc = range.start; pc < range.end && fn.readable(pc);) {
            const DecodedInstruction insn = fn.decode(pc);
            if (labels.count(pc)) appendf(out, "L_%08X:\n", pc);
            auto batch = batches.runs.find(pc);
            if (batch != batches.runs.end()) append_batch(out, batches, pc, batch->second, context, fn, scan.return_sites);
            if (batches.exits.count(pc)) appendf(out, "B_%08X:\n", pc);
            if (native_regions) {
                auto region = regions.regions.find(pc);
                if (region != regions.regions.end()) append_region_block(out, pc, region->second, context);
                if (regions.fallbacks.count(pc)) out += std::string(kRegionGuard) + "NR_REF_" + lower_hex(pc) + ":\n#endif\n";
            }
            appendf(out, "    /* %08X  %s */\n", pc, comment_text(insn).c_str());

            std::string text;
            const uint32_t region = pc >> 24;
            if (ram_form) {
                context.return_bx = 1;
                context.live_immediate = live_immediate_shape(insn) ? 1 : 0;
                const std::string body = emit_instruction(insn, context, nullptr);
                const std::string at = "_ram_base + " + std::to_string(pc - found.entry) + "u";
                const std::string word = hex_literal(fn.raw(pc)) + ", " + decimal(size) + "u";
                if (context.live_immediate)
                    append_guard(text,
                                 "runtime_native_ram_instruction_matches_masked(" + at + ", " + word + ", 0xFFFFF000u)",
                                 at, "TOLVANE_TAIL_DISPATCH");
                else
                    append_guard(text, "runtime_native_ram_instruction_matches(" + at + ", " + word + ")", at,
                                 "TOLVANE_TAIL_DISPATCH");
                text += body;
            } else {
                context.return_bx = scan.return_sites.count(pc) ? 1 : 0;
                context.live_immediate = 0;
                const std::string body = emit_instruction(insn, context, nullptr);
                // Code in work RAM can be replaced while a translation of it
                // lives on: every instruction checks its bytes first.
                if (region == 2 || region == 3)
                    append_guard(text, code_guard(fn, pc), hex_literal(pc), "TOLVANE_TAIL_UNMATCHED");
                text += body;
            }
            if (wrap) out += "    {\n" + text + "    }\n";
            else out += text;
            pc += size;
            auto reentry = batches.reentries.find(pc);
            if (reentry != batches.reentries.end()) out += reentry->second;
            auto batch_end = batches.ends.find(pc);
            if (batch_end != batches.ends.end()) appendf(out, "E_%08X:;\n", batch_end->second);
            if (native_regions) {
                auto end = regions.ends.find(pc);
                if (end != regions.ends.end()) out += std::string(kRegionGuard) + "NR_END_" + lower_hex(end->second) + ":;\n#endif\n";
            }
        }
        if (ram_form) {
            const uint32_t offset = range.end - found.entry;
            appendf(out, "    g_cpu.R[15] = _ram_base + %uu;\n    TOLVANE_TAIL_DISPATCH(_ram_base + %uu);\n", offset, offset);
        } else {
            // Into the entry of a known piece: a direct tail call, as a branch there.
            const auto next = names ? names->find((uint64_t(range.end) << 1) | context.thumb) : EmitNames::const_iterator();
            appendf(out, "    /* fall-through to 0x%08X */\n    g_cpu.R[15] = 0x%08Xu;\n", range.end, range.end);
            if (names && next != names->end()) appendf(out, "    TOLVANE_TAIL_CALL(%s);\n", next->second.c_str());
            else appendf(out, "    TOLVANE_TAIL_DISPATCH(0x%08Xu);\n", range.end);
        }
    }
    return out;
}

bool emit_function_to_file(std::FILE* file, const FoundFunction& found, const uint8_t* image, uint64_t image_size,
                           uint32_t image_base, const EmitNames* names, const EmitPcSet* no_region_pcs,
                           const EmitKeySet* hooked_keys, bool native_regions) {
    const std::string text =
        emit_function(found, image, image_size, image_base, names, no_region_pcs, hooked_keys, false, native_regions);
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace armv4t
