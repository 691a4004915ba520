// Callee register summary: path-sensitive origin tracking of one guest
// function, telling which registers survive a call to it.
#include <bit>
#include <map>
#include <set>

#include "finder/function_finder.hpp"
#include "finder/operand_forms.hpp"

namespace armv4t {

namespace {

constexpr uint32_t unknown_origin = 0xFFFFFFFFu;
// Stands for SP at entry. Nearby values mean that SP plus a distance, so after SUB SP, #0x18 the
// origin of r13 is 0xFFE8.
constexpr uint32_t stack_origin = 0x10000;
constexpr uint32_t max_summary_steps = 0x800;
constexpr uint32_t max_summary_range = 0x1000;
constexpr size_t max_stack_slots = 128;
constexpr uint32_t max_summary_depth = 11;

// Accepts entry SP plus or minus 0x1000 bytes. Register codes 0 to 15 and unknown_origin lie
// outside that window, so one integer can hold any of the three kinds.
bool is_stack(uint32_t origin) { return origin >= 0xF000 && origin <= 0x11000; }

// One point on one path. An origin below 16 means the value that register had at entry, so
// origins[4] == 4 says r4 still holds its entry value. The stack map is keyed by byte offset from
// entry SP, with negative offsets for this function's own frame.
struct SummaryState {
    uint32_t pc = 0;
    uint8_t thumb = 0;
    uint32_t origins[16];
    std::map<int32_t, uint32_t> stack;

    // Flattens the whole state so that the visited set can compare it. The map iterates in offset
    // order, so equal states give equal keys whatever order their slots were stored in.
    std::vector<uint32_t> key() const {
        std::vector<uint32_t> k;
        k.reserve(18 + 2 * stack.size());
        k.push_back(pc);
        k.push_back(thumb ? 2 : 4);
        k.insert(k.end(), origins, origins + 16);
        for (const auto& [offset, origin] : stack) {
            k.push_back(static_cast<uint32_t>(offset));
            k.push_back(origin);
        }
        return k;
    }
};

} // namespace

// Runs the function symbolically, path by path, and reports a register as preserved only if each
// return reached still holds its entry value. Calls recurse through this method, and finished
// results, failures included, are cached by entry and mode. One path that cannot be followed fails
// the whole summary.
CalleeSummary FunctionFinder::track_value(uint32_t entry, bool thumb, uint32_t depth) {
    const uint64_t key = finder_key(entry, thumb);
    if (auto it = callee_summaries_.find(key); it != callee_summaries_.end()) return it->second;
    // An ARM entry must be 4-byte aligned and a Thumb entry 2-byte aligned. A function already in
    // progress means recursion, which ends here instead of looping. None of these early exits is
    // cached.
    if (depth > max_summary_depth || (entry & (thumb ? 1u : 3u)) || !image_has_u16(entry) ||
        in_data_range(entry) || summaries_in_progress_.count(key))
        return {};
    summaries_in_progress_.insert(key);

    // Starts with every register preserved; each return then clears bits, so the result is the
    // intersection over the returns.
    CalleeSummary summary{1, 0xFFFF, 0};
    bool failed = false;
    bool returns_seen = false;
    uint32_t steps = max_summary_steps;
    std::set<std::vector<uint32_t>> visited;
    std::vector<SummaryState> work;
    {
        SummaryState initial;
        initial.pc = entry;
        initial.thumb = thumb;
        for (uint32_t i = 0; i < 16; ++i) initial.origins[i] = i;
        initial.origins[13] = stack_origin;
        work.push_back(std::move(initial));
    }

    // A write of r15: a return when the value is the entry LR and SP is back.
    auto write_pc = [&](SummaryState& s, uint32_t origin) {
        // Origin 14 alone is not enough: with SP still moved the frame has not been released, so
        // the callers of this lambda fail the summary.
        if (origin != 14 || s.origins[13] != stack_origin) return false;
        uint16_t mask = 0;
        for (uint32_t i = 0; i <= 12; ++i)
            if (s.origins[i] == i) mask |= static_cast<uint16_t>(1u << i);
        if (s.origins[13] == stack_origin) mask |= 1u << 13;
        if (s.origins[14] == 14) mask |= 1u << 14;
        summary.preserved &= mask;
        returns_seen = true;
        return true;
    };

    while (!work.empty() && !failed) {
        SummaryState s = std::move(work.back());
        work.pop_back();
        for (;;) {
            const uint32_t size = s.thumb ? 2 : 4;
            // Leaving the window on either side fails the summary, as a branch to code before the
            // entry does. The sum is taken in 64 bits so that an entry near the top of the address
            // space does not wrap.
            if (s.pc < entry || static_cast<uint64_t>(s.pc) + size > static_cast<uint64_t>(entry) + max_summary_range ||
                !image_range_ok(s.pc, size) || in_data_range(s.pc) || s.stack.size() > max_stack_slots) {
                failed = true;
                break;
            }
            // The budget is shared by every path: the step that uses up the
            // last one fails the summary, whether or not it ends its path.
            if (--steps == 0) {
                failed = true;
                break;
            }
            // A state seen before would only repeat the same results, so its path ends without
            // failing. Loops finish this way once an iteration changes no origin.
            if (!visited.insert(s.key()).second) break;
            const DecodedInstruction insn = s.thumb ? decode_thumb(read_u16(s.pc), s.pc) : decode_arm(read_u32(s.pc), s.pc);
            const InstructionKind kind = kind_of(insn);
            if (insn.is_undefined || kind == InstructionKind::SWI) {
                failed = true;
                break;
            }
            uint32_t advance = size;
            if (kind == InstructionKind::B) {
                // Both outcomes are explored: the taken path is queued and, unless the branch is
                // unconditional, this loop goes on with the fall-through.
                SummaryState taken = s;
                taken.pc = insn.target;
                work.push_back(std::move(taken));
                if (insn.cond == COND_AL) break;
            } else {
                // A conditional ARM instruction may also do nothing, so a copy of the state that
                // steps over it is queued before its effects are applied.
                if (!s.thumb && insn.cond != COND_AL) {
                    SummaryState skipped = s;
                    skipped.pc += size;
                    work.push_back(std::move(skipped));
                }
                const uint32_t* o = s.origins;
                auto set_reg = [&](unsigned r, uint32_t origin) {
                    if (r < 16) s.origins[r] = origin;
                };
                // Only plain register moves, and adding or subtracting an immediate on a stack
                // address, keep an origin; any other form makes the result unknown.
                if (kind == InstructionKind::MOV || kind == InstructionKind::ADD || kind == InstructionKind::SUB) {
                    uint32_t origin = unknown_origin;
                    if (kind == InstructionKind::MOV) {
                        if (unshifted_register(insn.op2)) origin = o[insn.op2.reg.rm];
                    } else if (!insn.op2.is_register && insn.rn < 16 && is_stack(o[insn.rn])) {
                        const int64_t v = static_cast<int64_t>(o[insn.rn]) +
                                          (kind == InstructionKind::ADD ? 1 : -1) * static_cast<int64_t>(insn.op2.imm);
                        if (v >= 0xF000 && v <= 0x11000) origin = static_cast<uint32_t>(v);
                    }
                    if (insn.rd == 15) {
                        if (!write_pc(s, origin)) failed = true;
                        break;
                    }
                    set_reg(insn.rd, origin);
                } else if (is_compare(kind)) {
                } else if (kind == InstructionKind::BX) {
                    // In Thumb, BX PC continues in ARM state at the aligned address four bytes on,
                    // so at 0x8000 it goes to 0x8004. The walk follows it there and does not take
                    // it as a return.
                    if (s.thumb && insn.rm == 15) {
                        s.thumb = 0;
                        s.pc = (s.pc + 4) & ~3u;
                        continue;
                    }
                    if (!write_pc(s, o[insn.rm])) failed = true;
                    break;
                } else if (kind == InstructionKind::BL || kind == InstructionKind::BL_HI) {
                    uint32_t target = insn.target;
                    // A Thumb BL is two halfwords: the high half carries a partial target and the
                    // low half must follow directly to complete it, so the pair is consumed as 4
                    // bytes.
                    if (kind == InstructionKind::BL_HI) {
                        if (!image_has_u16(s.pc + 2)) {
                            failed = true;
                            break;
                        }
                        const DecodedInstruction low = decode_thumb(read_u16(s.pc + 2), s.pc + 2);
                        if (kind_of(low) != InstructionKind::BL_LO) {
                            failed = true;
                            break;
                        }
                        target = (insn.target + low.imm) & ~1u;
                        advance = 4;
                    }
                    const CalleeSummary callee = track_value(target, s.thumb, depth + 1);
                    if (!callee.valid) {
                        failed = true;
                        break;
                    }
                    for (unsigned r = 0; r <= 13; ++r)
                        if (!(callee.preserved >> r & 1u)) s.origins[r] = unknown_origin;
                    s.origins[14] = unknown_origin;
                    if (callee.writes_caller_frame) {
                        // The callee's caller frame starts at the SP of this call, so with sp at
                        // -0x10 slots from -0x10 upward are forgotten and lower ones kept. An
                        // unknown SP gives a value below every slot, which drops them all.
                        const int32_t sp = static_cast<int32_t>(s.origins[13]) - static_cast<int32_t>(stack_origin);
                        for (auto& [offset, origin] : s.stack)
                            if (offset >= sp) origin = unknown_origin;
                        summary.writes_caller_frame = 1;
                    }
                } else if (kind >= InstructionKind::LDR && kind <= InstructionKind::LDRSH) {
                    const MemoryOperand& m = insn.mem;
                    const bool load = is_single_load(kind);
                    if (is_stack(o[m.base])) {
                        if (m.offset_is_register || !m.pre_index || m.writeback) {
                            failed = true;
                            break;
                        }
                        const int32_t imm = static_cast<int32_t>(m.offset_imm);
                        const int32_t offset = static_cast<int32_t>(o[m.base]) - static_cast<int32_t>(stack_origin) +
                                               (m.up ? imm : -imm);
                        const int32_t width = (kind == InstructionKind::LDR || kind == InstructionKind::STR) ? 4
                                              : (kind == InstructionKind::LDRB || kind == InstructionKind::STRB ||
                                                 kind == InstructionKind::LDRSB)
                                                  ? 1
                                                  : 2;
                        if (!load) {
                            // Tracked slots are four bytes wide, so a narrower store can spoil
                            // one: a byte stored at -6 falls in the slot at -8, which covers -8 to
                            // -5.
                            for (auto& [slot, origin] : s.stack)
                                if (slot < offset + width && offset <= slot + 3) origin = unknown_origin;
                            if (width == 4 && offset % 4 == 0) s.stack[offset] = insn.rd < 16 ? o[insn.rd] : unknown_origin;
                            // Offset 0 is SP at entry, so anything from there up belongs to the
                            // caller.
                            if (offset >= 0) summary.writes_caller_frame = 1;
                        } else {
                            uint32_t origin = unknown_origin;
                            if (width == 4 && offset % 4 == 0)
                                if (auto it = s.stack.find(offset); it != s.stack.end()) origin = it->second;
                            if (insn.rd == 15) {
                                if (!write_pc(s, origin)) failed = true;
                                break;
                            }
                            set_reg(insn.rd, origin);
                        }
                    } else {
                        if (load) {
                            if (insn.rd == 15) {
                                failed = true;
                                break;
                            }
                            set_reg(insn.rd, unknown_origin);
                        }
                        if (m.writeback) set_reg(m.base, unknown_origin);
                    }
                } else if (kind == InstructionKind::LDM || kind == InstructionKind::STM) {
                    const BlockTransfer& b = insn.block;
                    if (b.base > 14 || b.register_list == 0 || (b.writeback && (b.register_list >> b.base & 1u))) {
                        failed = true;
                        break;
                    }
                    const bool load = kind == InstructionKind::LDM;
                    const uint32_t base_origin = o[b.base];
                    if (is_stack(base_origin)) {
                        const int32_t n = std::popcount(b.register_list);
                        // Finds the lowest address touched, since registers go to memory in
                        // ascending order in all four addressing modes. A push of r4 and LR from
                        // entry SP has n = 2 and starts at -8: r4 lands at -8 and LR at -4.
                        int32_t offset = static_cast<int32_t>(base_origin) - static_cast<int32_t>(stack_origin);
                        if (b.up) offset += b.pre_index ? 4 : 0;
                        else offset += b.pre_index ? -4 * n : -4 * n + 4;
                        uint32_t new_pc = unknown_origin;
                        for (unsigned r = 0; r < 16; ++r) {
                            if (!(b.register_list >> r & 1u)) continue;
                            if (load) {
                                auto it = s.stack.find(offset);
                                const uint32_t origin = it != s.stack.end() ? it->second : unknown_origin;
                                if (r == 15) new_pc = origin;
                                else s.origins[r] = origin;
                            } else {
                                s.stack[offset] = s.origins[r];
                                if (offset >= 0) summary.writes_caller_frame = 1;
                            }
                            offset += 4;
                        }
                        // The base must move before write_pc compares SP: popping r4 and r15 from
                        // 0xFFF8 brings it back to 0x10000, and the word at -4 has origin 14, so
                        // this counts as a return.
                        if (b.writeback) {
                            const int64_t moved = static_cast<int64_t>(base_origin) + (b.up ? 4 * n : -4 * n);
                            s.origins[b.base] = (moved >= 0xF000 && moved <= 0x11000) ? static_cast<uint32_t>(moved)
                                                                                       : unknown_origin;
                        }
                        if (load && (b.register_list & 0x8000u)) {
                            if (!write_pc(s, new_pc)) failed = true;
                            break;
                        }
                    } else {
                        if (load && (b.register_list & 0x8000u)) {
                            failed = true;
                            break;
                        }
                        if (load)
                            for (unsigned r = 0; r < 16; ++r)
                                if (b.register_list >> r & 1u) s.origins[r] = unknown_origin;
                        if (b.writeback) s.origins[b.base] = unknown_origin;
                    }
                } else {
                    if (insn.is_branch || insn.is_call) {
                        failed = true;
                        break;
                    }
                    // Takes the remaining kinds. Compares have their own empty branch above
                    // because they write no register and would lose rd here.
                    set_reg(insn.rd, unknown_origin);
                    if (kind == InstructionKind::UMULL || kind == InstructionKind::UMLAL ||
                        kind == InstructionKind::SMULL || kind == InstructionKind::SMLAL)
                        set_reg(insn.rn, unknown_origin);
                }
            }
            s.pc += advance;
        }
    }

    // A function with no reachable return, such as an endless loop, gets the empty summary too,
    // since preserved would still hold its untouched starting value.
    if (failed || !returns_seen) summary = {};
    summaries_in_progress_.erase(key);
    callee_summaries_[key] = summary;
    return summary;
}

} // namespace armv4t
