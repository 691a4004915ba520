// Callback and call-site context analysis: symbolic evaluation of called
// Thumb functions under the argument constants of a call site, harvesting
// code pointers that travel as data. Gated by the scan window.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <unordered_set>

#include "finder/function_finder.hpp"
#include "finder/operand_forms.hpp"

namespace armv4t {

namespace {

// Byte length of the region one analysis may walk. Paths must stay between the start address and
// start + 0x800, so the last halfword that can be decoded is at start + 0x7FE.
constexpr uint32_t context_window = 0x800;
// Instruction budget of one analyze_callback_contexts call, shared by all its forked paths. A
// nested call starts with its own full budget.
constexpr uint32_t context_steps = 0x2000;
// A branch queues its target while at most this many states are waiting, so branches alone can
// bring the work list to 16 entries.
constexpr size_t max_pending_forks = 15;
// Depth 15 still runs and depth 16 returns at once, which bounds the recursion through BL targets.
constexpr uint32_t max_context_depth = 15;
// The three call-site budgets cap how many distinct contexts are remembered, one set per kind.
// They hold across calls because the sets are members of the finder.
constexpr size_t call_site_budget = 262144;
constexpr size_t byte_domain_budget = 262144;
constexpr size_t branch_call_site_budget = 65536;
// Counts distinct start addresses rather than contexts, because branch analysis is keyed by
// address alone.
constexpr size_t branch_address_budget = 4096;

// A register is either one exact constant or unknown; there are no ranges. A default-constructed
// value means unknown, which is why the walker writes {} to forget a register.
struct SymbolicRegister {
    uint8_t known = 0;
    uint32_t value = 0;
    uint32_t origin = 0; // literal address the value was loaded from
};

// One path waiting to be walked. It is copied by value at every fork, so a change on one path
// cannot leak into another. Slot 15 of regs is never filled; reads of the program counter are
// computed from pc instead.
struct CallbackState {
    uint32_t pc = 0;
    SymbolicRegister regs[16];
    struct {
        // One known bit covers all four flags: they are set together by a CMP of two constants and
        // dropped together.
        uint8_t known = 0, n = 0, z = 0, c = 0, v = 0;
    } flags;
};

// Supplies the word for the budget message. The default label covers the plain call-site kind.
const char* kind_word(CallbackContextKind kind) {
    switch (kind) {
    case CallbackContextKind::byte_domain_call_site: return "byte-domain call-site";
    case CallbackContextKind::branch_call_site: return "branch call-site";
    default: return "call-site";
    }
}

// GE, LT, GT and LE compare n and v as bytes, so each flag must be exactly 0 or 1. C means "no
// borrow" after a compare: 3 against 5 leaves c = 0, so CC and LS hold. Any other condition code
// counts as true, so the walker tests the code range before it asks.
bool condition_holds(uint8_t cond, uint8_t n, uint8_t z, uint8_t c, uint8_t v) {
    switch (cond) {
    case COND_EQ: return z;
    case COND_NE: return !z;
    case COND_CS: return c;
    case COND_CC: return !c;
    case COND_MI: return n;
    case COND_PL: return !n;
    case COND_VS: return v;
    case COND_VC: return !v;
    case COND_HI: return c && !z;
    case COND_LS: return !c || z;
    case COND_GE: return n == v;
    case COND_LT: return n != v;
    case COND_GT: return !z && n == v;
    case COND_LE: return z || n != v;
    default: return true;
    }
}

// Operand 2 of a data-processing instruction, or nothing when unknown.
std::optional<uint32_t> operand_value(const DecodedInstruction& insn, const CallbackState& s) {
    if (!insn.op2.is_register) return insn.op2.imm;
    const ShiftedRegister& r = insn.op2.reg;
    // The program counter, an unknown register and a shift by a register amount all give no value.
    // Callers must then treat the result as unknown, not as zero.
    if (r.rm > 14 || !s.regs[r.rm].known || r.by_register) return std::nullopt;
    const uint32_t v = s.regs[r.rm].value;
    const uint32_t amount = r.amount;
    switch (static_cast<ShiftType>(r.shift)) {
    case ShiftType::LSL:
        // Shifting a 32-bit value by 32 is undefined in C++, so this amount needs its own answer.
        if (amount == 32) return 0u;
        if (amount > 32) return std::nullopt;
        return amount ? v << amount : v;
    case ShiftType::LSR:
        // In the ARM immediate-shift encoding, LSR and ASR with amount 0 mean a shift by 32. LSR
        // therefore yields 0, and ASR yields 32 copies of the sign bit: 0x80000000 becomes
        // 0xFFFFFFFF.
        if (amount == 0 || amount == 32) return 0u;
        return v >> amount;
    case ShiftType::ASR:
        if (amount == 0 || amount == 32) return (v & 0x80000000u) ? 0xFFFFFFFFu : 0u;
        return static_cast<uint32_t>(static_cast<int32_t>(v) >> amount);
    default: return std::nullopt;
    }
}

} // namespace

// Walks the Thumb code at address with the known ones of r0 to r3 preset, depth first over a stack
// of states. Constants are folded through arithmetic and through loads from the image. Results
// leave in two ways: registers called through a BX stub become seeds directly, and stored words go
// through add_callback_candidate. Direct BL targets are analyzed recursively with the arguments
// known at that point. With branch set, the walk is allowed even when no argument is known.
void FunctionFinder::analyze_callback_contexts(uint32_t address, uint8_t known_mask, const uint32_t values[4],
                                               uint32_t depth, bool branch, CallbackContextKind kind) {
    if (depth > max_context_depth || scan_window_empty() || (known_mask == 0 && !branch) || (address & 1u) ||
        !image_has_u16(address) || in_data_range(address))
        return;
    CallbackContext context;
    context.address = address;
    context.known_mask = known_mask & 0xFu;
    // Unknown slots are stored as 0, so leftover values from the caller cannot make two equal
    // contexts look different.
    for (int i = 0; i < 4; ++i) context.values[i] = (context.known_mask >> i & 1u) ? values[i] : 0;

    if (branch) {
        if (branch_context_addresses_.size() >= branch_address_budget) {
            if (!branch_address_budget_reported_)
                std::fprintf(stderr, "[finder] callback branch analysis budget exhausted; additional branch "
                                     "contexts remain unexamined\n");
            branch_address_budget_reported_ = 1;
            return;
        }
        // Only the first visit to an address is walked in branch mode, whatever arguments a later
        // visit brings.
        if (!branch_context_addresses_.insert(address).second) return;
        // Overwriting kind makes the calls found below this branch count against the branch
        // call-site set and its budget.
        kind = CallbackContextKind::branch_call_site;
    } else {
        std::set<CallbackContext>* set = &call_site_contexts_;
        size_t budget = call_site_budget;
        uint8_t* reported = &call_site_budget_reported_;
        if (kind == CallbackContextKind::branch_call_site) {
            set = &branch_call_site_contexts_;
            budget = branch_call_site_budget;
            reported = &branch_call_site_budget_reported_;
        } else if (kind == CallbackContextKind::byte_domain_call_site) {
            set = &byte_domain_contexts_;
            budget = byte_domain_budget;
            reported = &byte_domain_budget_reported_;
        }
        // The size is tested before the insert, so once a set is full even a context already in it
        // takes this exit. The reported flag keeps the message to one print per kind.
        if (set->size() >= budget) {
            if (!*reported)
                std::fprintf(stderr,
                             "[finder] callback %s analysis budget exhausted; additional contexts remain "
                             "unexamined\n",
                             kind_word(kind));
            *reported = 1;
            return;
        }
        // The context is recorded before the walk starts. A recursive routine that calls itself
        // with the same constants therefore returns here instead of descending again.
        if (!set->insert(context).second) return;
    }

    std::vector<CallbackState> work;
    {
        // Everything except the known arguments starts unknown, including the flags, so a
        // conditional branch before any compare of constants explores both sides.
        CallbackState initial;
        initial.pc = address;
        for (int i = 0; i < 4; ++i)
            if (context.known_mask >> i & 1u) initial.regs[i] = {1, context.values[i], 0};
        work.push_back(initial);
    }
    uint32_t steps = context_steps;
    while (!work.empty() && steps > 0) {
        CallbackState s = work.back();
        work.pop_back();
        for (;;) {
            --steps;
            const uint32_t pc = s.pc;
            // Ends the path when it leaves the window in either direction, so a branch to code
            // before the start address is not followed. The sum is done in 64 bits so that it
            // cannot wrap near the top of the address space.
            if (pc < address || static_cast<uint64_t>(pc) + 2 > static_cast<uint64_t>(address) + context_window ||
                !image_has_u16(pc) || in_data_range(pc))
                break;
            const DecodedInstruction insn = decode_thumb(read_u16(pc), pc);
            const InstructionKind k = kind_of(insn);
            if (insn.is_undefined || k == InstructionKind::SWI) break;
            bool path_over = false;
            if (k == InstructionKind::B) {
                bool taken = insn.cond == COND_AL;
                bool fork = false;
                if (!taken) {
                    // With known flags only the side that really runs is followed. Otherwise the
                    // target is queued and this path goes on with the fall-through.
                    if (s.flags.known && insn.cond <= 13)
                        taken = condition_holds(insn.cond, s.flags.n, s.flags.z, s.flags.c, s.flags.v);
                    else
                        fork = true;
                }
                if (fork || taken) {
                    if (work.size() <= max_pending_forks) {
                        CallbackState copy = s;
                        copy.pc = insn.target;
                        work.push_back(copy);
                    }
                }
                // A taken branch ends this path even though its code continues: the queued copy at
                // the target is popped later and carries the same registers.
                if (taken) path_over = true;
                else s.pc = pc + 2;
            } else if (k == InstructionKind::BL_HI) {
                // Assume the path ends at the call. Each break below relies on this, and it is
                // reset only after the callee's effect on the registers has been applied.
                path_over = true;
                if (!image_has_u16(pc + 2)) break;
                const DecodedInstruction low = decode_thumb(read_u16(pc + 2), pc + 2);
                if (kind_of(low) != InstructionKind::BL_LO) break;
                // A Thumb BL is two halfwords, and the destination is the sum of the parts from
                // both. Bit 0 is cleared to get an instruction address.
                const uint32_t target = (insn.target + low.imm) & ~1u;
                if (!image_has_u16(target) || in_data_range(target)) break;
                const DecodedInstruction first = decode_thumb(read_u16(target), target);
                // A callee that begins with BX on a register is a call-through-register stub, so
                // the real destination is the constant in that register. Bit 0 of that constant
                // selects Thumb (1) or ARM (0).
                if (kind_of(first) == InstructionKind::BX && first.rm <= 13 && s.regs[first.rm].known) {
                    const SymbolicRegister& r = s.regs[first.rm];
                    const uint32_t callee = r.value & ~1u;
                    const bool mode = r.value & 1u;
                    if (callee >= scan_start_ && callee < scan_end_ && image_has_u16(callee) &&
                        plausible_code_n(callee, mode, false)) {
                        // The key combines address and mode, so the same pair is seeded once
                        // however many call sites reach it.
                        if (candidate_keys_.insert(finder_key(callee, mode)).second)
                            candidate_seeds_.push_back({callee, static_cast<uint8_t>(mode), {}, 0, 1, 0});
                        // The literal word just before the one that held the callee is tried as a
                        // code pointer too. For a callee loaded from 0x08000204, the word at
                        // 0x08000200 is tested. An origin of 0, meaning the value was not read
                        // directly from a literal, fails the range test.
                        if (r.origin >= base_ + 4 && image_has_u32(r.origin - 4))
                            add_callback_candidate(read_u32(r.origin - 4));
                    }
                    // The path stops after a resolved stub call; the code behind the call is not
                    // walked with these registers.
                    break;
                }
                uint32_t args[4] = {0, 0, 0, 0};
                uint8_t mask = 0;
                for (int i = 0; i < 4; ++i) {
                    if (!s.regs[i].known) continue;
                    mask |= static_cast<uint8_t>(1u << i);
                    args[i] = s.regs[i].value;
                }
                // If no argument is known the mask is 0 and the nested call returns at once.
                // Passing kind on keeps the whole call chain in one context set.
                analyze_callback_contexts(target, mask, args, depth + 1, false, kind);
                const CalleeSummary summary = track_value(target, true, 0);
                // Without a valid summary nothing is known about which registers survive the call,
                // so going on could fold stale constants.
                if (!summary.valid) break;
                // Only registers the callee is known to preserve keep their constants. The link
                // register and flags are always forgotten, and the walk resumes after both halves
                // of the BL.
                for (unsigned r = 0; r <= 13; ++r)
                    if (!(summary.preserved >> r & 1u)) s.regs[r] = {};
                s.regs[14] = {};
                s.flags = {};
                s.pc = pc + 4;
                path_over = false;
            } else {
                // Returns, register branches and conditionally executed instructions end the path.
                if (insn.is_branch || insn.is_call || insn.cond != COND_AL) break;
                // Flags are dropped before the instruction is evaluated. Only the CMP case sets
                // them again, so a branch after any other flag-setting instruction forks.
                if (insn.set_flags) s.flags = {};
                const unsigned rd = insn.rd;
                // Takes the new value, or {} to forget the old one. Each case that overwrites rd
                // must call it even when the result is unknown, or a stale constant would survive.
                auto write = [&](SymbolicRegister value) {
                    if (rd <= 14) s.regs[rd] = value;
                };
                switch (k) {
                case InstructionKind::AND:
                case InstructionKind::EOR:
                case InstructionKind::SUB:
                case InstructionKind::ADD:
                case InstructionKind::ORR:
                case InstructionKind::BIC: {
                    std::optional<uint32_t> left;
                    if (insn.rn == 15) {
                        // The program counter reads as the instruction address plus 4, rounded
                        // down to a word: at 0x08000102 it gives 0x08000104. With a register
                        // operand the sum is left unknown.
                        if (!insn.op2.is_register) left = (pc + 4) & ~3u;
                    } else if (insn.rn <= 14 && s.regs[insn.rn].known) {
                        left = s.regs[insn.rn].value;
                    }
                    const std::optional<uint32_t> right = operand_value(insn, s);
                    if (left && right) {
                        uint32_t v = 0;
                        switch (k) {
                        case InstructionKind::AND: v = *left & *right; break;
                        case InstructionKind::EOR: v = *left ^ *right; break;
                        case InstructionKind::SUB: v = *left - *right; break;
                        case InstructionKind::ADD: v = *left + *right; break;
                        case InstructionKind::ORR: v = *left | *right; break;
                        default: v = *left & ~*right; break;
                        }
                        write({1, v, 0});
                    } else if (k == InstructionKind::AND && (left || right)) {
                        // One known side: enumerate the sub-masks of a small mask.
                        const uint32_t mask = left ? *left : *right;
                        // The limits keep one AND to at most 15 queued states plus the current
                        // path. For mask 5 the loop queues 5, 4 and 1, and the current path takes
                        // 0. This lets a masked selector reach every table entry it could index.
                        if (mask <= 0xFF && std::popcount(mask) <= 4) {
                            for (uint32_t sub = mask; sub != 0; sub = (sub - 1) & mask) {
                                CallbackState copy = s;
                                copy.pc = pc + 2;
                                if (rd <= 14) copy.regs[rd] = {1, sub, 0};
                                copy.flags = {};
                                work.push_back(copy);
                            }
                            write({1, 0, 0});
                            s.flags = {};
                        } else {
                            write({});
                        }
                    } else {
                        write({});
                    }
                    break;
                }
                case InstructionKind::CMP: {
                    const std::optional<uint32_t> right = operand_value(insn, s);
                    if (insn.rn <= 14 && s.regs[insn.rn].known && right) {
                        const uint32_t a = s.regs[insn.rn].value, b = *right, r = a - b;
                        // N, Z, C and V as a subtraction sets them. For a = 0x80000000 and b = 1,
                        // r is 0x7FFFFFFF, giving n = 0, c = 1 and v = 1. LT then holds, as it
                        // should for the signed values.
                        s.flags = {1, static_cast<uint8_t>(r >> 31), static_cast<uint8_t>(a == b),
                                   static_cast<uint8_t>(a >= b), static_cast<uint8_t>(((a ^ b) & (a ^ r)) >> 31)};
                    }
                    break;
                }
                case InstructionKind::TST:
                case InstructionKind::TEQ:
                case InstructionKind::CMN: break;
                case InstructionKind::MOV: {
                    if (!insn.op2.is_register) {
                        write({1, insn.op2.imm, 0});
                    } else if (const std::optional<uint32_t> v = operand_value(insn, s)) {
                        // The literal address survives only an unshifted register copy, since any
                        // other operation yields a value that is no longer the word stored there.
                        const bool plain = insn.op2.reg.shift == 0 && insn.op2.reg.amount == 0;
                        write({1, *v, plain ? s.regs[insn.op2.reg.rm].origin : 0u});
                    } else {
                        write({});
                    }
                    break;
                }
                case InstructionKind::MUL: {
                    // Thumb MUL: destination in rm, source in rs.
                    const unsigned a = insn.rm, b = insn.rs;
                    SymbolicRegister v{};
                    if (a <= 14 && b <= 14 && s.regs[a].known && s.regs[b].known)
                        v = {1, s.regs[a].value * s.regs[b].value, 0};
                    if (insn.rd <= 14) s.regs[insn.rd] = v;
                    break;
                }
                case InstructionKind::LDR:
                case InstructionKind::LDRB:
                case InstructionKind::LDRH:
                case InstructionKind::LDRSB:
                case InstructionKind::LDRSH: {
                    const MemoryOperand& m = insn.mem;
                    std::optional<uint32_t> address_value;
                    // Only plain pre-indexed addressing is evaluated. For other forms
                    // address_value stays empty and the loaded register becomes unknown.
                    if (!m.writeback && m.pre_index) {
                        std::optional<uint32_t> base;
                        if (m.base == 15) base = (pc + 4) & ~3u;
                        else if (m.base <= 14 && s.regs[m.base].known) base = s.regs[m.base].value;
                        std::optional<uint32_t> offset;
                        if (!m.offset_is_register) offset = m.offset_imm;
                        else if (m.offset.rm <= 14 && s.regs[m.offset.rm].known && m.offset.shift == 0 &&
                                 m.offset.amount < 32)
                            offset = s.regs[m.offset.rm].value << m.offset.amount;
                        if (base && offset) address_value = m.up ? *base + *offset : *base - *offset;
                    }
                    SymbolicRegister v{};
                    if (address_value) {
                        const uint32_t a = *address_value;
                        if (k == InstructionKind::LDR) {
                            // Loads succeed only from aligned words inside the image, whose
                            // contents are treated as constants. This is the one place that sets
                            // origin, which the stub-call case later uses to find the neighboring
                            // literal.
                            if (a % 4 == 0 && image_has_u32(a)) v = {1, read_u32(a), a};
                        } else if (k == InstructionKind::LDRH || k == InstructionKind::LDRSH) {
                            if (a % 2 == 0 && image_has_u16(a)) {
                                const uint16_t h = read_u16(a);
                                v = {1, k == InstructionKind::LDRSH ? static_cast<uint32_t>(static_cast<int16_t>(h))
                                                                    : h,
                                     0};
                            }
                        } else if (const std::optional<uint8_t> b = read_u8(a)) {
                            v = {1, k == InstructionKind::LDRSB ? static_cast<uint32_t>(static_cast<int8_t>(*b))
                                                                : *b,
                                 0};
                        }
                    }
                    write(v);
                    break;
                }
                case InstructionKind::STR:
                    // A constant written to memory may be a handler being installed. The
                    // destination does not matter, and add_callback_candidate decides whether the
                    // value looks like code.
                    if (!insn.mem.writeback && rd <= 14 && s.regs[rd].known) add_callback_candidate(s.regs[rd].value);
                    break;
                case InstructionKind::STRB:
                case InstructionKind::STRH: break;
                case InstructionKind::LDM:
                case InstructionKind::STM:
                    // The loaded values are not evaluated, so every listed register from r0 to r14
                    // is forgotten. A written-back base has moved and is forgotten as well.
                    if (k == InstructionKind::LDM)
                        for (unsigned r = 0; r < 15; ++r)
                            if (insn.block.register_list >> r & 1u) s.regs[r] = {};
                    if (insn.block.writeback && insn.block.base <= 14) s.regs[insn.block.base] = {};
                    break;
                default: write({}); break;
                }
                s.pc = pc + 2;
            }
            if (path_over || steps == 0) break;
        }
    }
}

// Turns a data word into a Thumb seed if it passes every filter. Bit 0 must be set, as in a Thumb
// code pointer, and the address must lie in the scan window, be mapped, be outside known data and
// not be a candidate already.
void FunctionFinder::add_callback_candidate(uint32_t value) {
    if (scan_window_empty() || !(value & 1u)) return;
    const uint32_t a = value & ~1u;
    uint32_t mapped = 0;
    if (a < scan_start_ || a >= scan_end_ || !map_address(a, mapped) || in_data_range(a) ||
        candidate_keys_.count(finder_key(a, 1)))
        return;
    // A regular function must open with a halfword of the form 0xB5xx, which in Thumb is a PUSH
    // that includes the link register, and have at least 12 bytes left in the window. Routines
    // without that prologue get a second chance as short leaves.
    const bool function = static_cast<uint64_t>(a) + 12 <= scan_end_ && image_has_u16(a) &&
                          (read_u16(a) >> 8) == 0xB5 && plausible_code_n(a, true, true);
    if (!function && !is_short_leaf_routine(a)) return;
    // The key is stored only on acceptance, so a rejected word is tested again the next time it
    // turns up.
    candidate_keys_.insert(finder_key(a, 1));
    candidate_seeds_.push_back({a, 1, {}, 0, 1, 0});
}

// Accepts code only if every path from address reaches BX lr within 64 bytes, using forward
// branches and no calls. One unsuitable instruction on any path rejects the whole routine, which
// keeps ordinary data from passing as code.
bool FunctionFinder::is_short_leaf_routine(uint32_t address) const {
    if ((address & 1u) || address < scan_start_ || static_cast<uint64_t>(address) + 2 > scan_end_) return false;
    // Registers a routine may change without saving under the ARM calling convention. Writing any
    // other one would need a stack frame, which a leaf of this kind does not have.
    auto scratch = [](unsigned r) { return r <= 3 || r == 12; };
    std::vector<uint32_t> stack{address};
    std::unordered_set<uint32_t> visited;
    bool returned = false;
    while (!stack.empty()) {
        const uint32_t p = stack.back();
        stack.pop_back();
        if (!visited.insert(p).second) continue;
        if (static_cast<uint64_t>(p) + 2 > static_cast<uint64_t>(address) + 64 ||
            static_cast<uint64_t>(p) + 2 > scan_end_ || !image_has_u16(p) || in_data_range(p))
            return false;
        const DecodedInstruction insn = decode_thumb(read_u16(p), p);
        const InstructionKind k = kind_of(insn);
        if (insn.is_undefined || insn.is_call || k == InstructionKind::SWI) return false;
        if (k == InstructionKind::BX) {
            if (insn.rm != 14) return false;
            returned = true;
            continue;
        }
        if (k == InstructionKind::B) {
            // Refusing backward branches and branches to self rules out loops. The visited set
            // then handles only paths that join again.
            if (insn.target <= p) return false;
            stack.push_back(insn.target);
            if (insn.cond != COND_AL) stack.push_back(p + 2);
            continue;
        }
        // This test and the ranges below depend on the order of the InstructionKind enumerators.
        // Reordering or inserting entries there changes what counts as a leaf.
        if (insn.is_branch || insn.kind > kind_value(InstructionKind::MUL)) return false;
        const bool compare = is_compare(k);
        if ((insn.kind >= kind_value(InstructionKind::AND) && insn.kind <= kind_value(InstructionKind::SBC)) ||
            (insn.kind >= kind_value(InstructionKind::TST) && insn.kind <= kind_value(InstructionKind::MVN)) ||
            k == InstructionKind::MUL) {
            // Compares write no register, so their rd field is not checked.
            if (!compare && !scratch(insn.rd)) return false;
        } else if (is_single_load(k)) {
            // Access through r13 is refused because it means the routine uses the stack.
            if (!scratch(insn.rd) || insn.mem.writeback || insn.mem.base == 13) return false;
        } else if (is_single_store(k)) {
            if (insn.mem.writeback || insn.mem.base == 13) return false;
        } else {
            return false;
        }
        stack.push_back(p + 2);
    }
    return returned;
}

// Follows straight-line code from address for up to 64 bytes and returns the RAM addresses, taken
// from literals, through which it stores. The list is sorted and free of duplicates. When the scan
// stops early, the bases found so far are still returned.
std::vector<uint32_t> FunctionFinder::ram_store_bases(uint32_t address) const {
    std::vector<uint32_t> bases;
    if ((address & 1u) || address < scan_start_ || address >= scan_end_) return bases;
    struct Tracked {
        uint8_t known = 0;
        uint32_t value = 0;
        // The RAM literal this value was derived from, or 0 if there is none. It stays fixed while
        // value moves with added offsets.
        uint32_t base = 0;
    } regs[15];
    auto ram = [](uint32_t v) { return v >= 0x02000000 && v < 0x04000000; };
    for (uint32_t p = address; static_cast<uint64_t>(p) + 2 <= scan_end_ &&
                               static_cast<uint64_t>(p) + 2 <= static_cast<uint64_t>(address) + 64 &&
                               image_has_u16(p) && !in_data_range(p);
         p += 2) {
        const DecodedInstruction insn = decode_thumb(read_u16(p), p);
        const InstructionKind k = kind_of(insn);
        if (insn.is_undefined || insn.is_branch || insn.is_call || k == InstructionKind::SWI ||
            k == InstructionKind::LDM)
            break;
        const unsigned rd = insn.rd;
        if (k == InstructionKind::STM) {
            const BlockTransfer& b = insn.block;
            // Only a push onto the stack is stepped over, so a normal prologue does not end the
            // scan. The stack pointer is unknown afterwards.
            if (!(b.base == 13 && b.pre_index && !b.up && b.writeback)) break;
            regs[13] = {};
            continue;
        }
        if (is_compare(k)) continue;
        if (k == InstructionKind::MOV && !insn.op2.is_register) {
            if (rd <= 14) regs[rd] = {1, insn.op2.imm, 0};
        } else if (k == InstructionKind::MOV && unshifted_register(insn.op2)) {
            if (rd <= 14) regs[rd] = insn.op2.reg.rm <= 14 ? regs[insn.op2.reg.rm] : Tracked{};
        } else if (k == InstructionKind::ADD || k == InstructionKind::SUB) {
            Tracked out{};
            std::optional<uint32_t> operand;
            if (!insn.op2.is_register) operand = insn.op2.imm;
            else if (unshifted_register(insn.op2) && insn.op2.reg.rm <= 14 && regs[insn.op2.reg.rm].known &&
                     regs[insn.op2.reg.rm].base == 0)
                operand = regs[insn.op2.reg.rm].value;
            if (operand && insn.rn <= 14 && regs[insn.rn].known) {
                const uint32_t v = k == InstructionKind::ADD ? regs[insn.rn].value + *operand
                                                             : regs[insn.rn].value - *operand;
                // The base is kept only while the result stays in the RAM range. Loading
                // 0x03001000, adding 8 and storing a byte at offset 4 writes 0x0300100C but
                // reports 0x03001000.
                out = {1, v, ram(v) ? regs[insn.rn].base : 0u};
            }
            if (rd <= 14) regs[rd] = out;
        } else if (k == InstructionKind::LDR && insn.mem.base == 15 && !insn.mem.offset_is_register &&
                   !insn.mem.writeback) {
            const uint32_t at = ((p + 4) & ~3u) + insn.mem.offset_imm;
            Tracked out{};
            if (image_has_u32(at)) {
                const uint32_t w = read_u32(at);
                out = {1, w, ram(w) ? w : 0u};
            }
            if (rd <= 14) regs[rd] = out;
        } else if (is_single_store(k)) {
            const MemoryOperand& m = insn.mem;
            // A store form that is not modeled ends the scan.
            if (m.writeback || !m.pre_index || m.base > 14) break;
            std::optional<uint32_t> offset;
            if (!m.offset_is_register) offset = m.offset_imm;
            else if (m.offset.rm <= 14 && regs[m.offset.rm].known && m.offset.amount == 0)
                offset = regs[m.offset.rm].value;
            const uint32_t width = k == InstructionKind::STR ? 4 : k == InstructionKind::STRH ? 2 : 1;
            if (offset && regs[m.base].known && regs[m.base].base != 0) {
                const uint32_t a = m.up ? regs[m.base].value + *offset : regs[m.base].value - *offset;
                // The whole access must fit in the range and be aligned to its width: a word store
                // at 0x03FFFFFE is ignored. What gets recorded is the literal base, not the
                // address written.
                if (a >= 0x02000000 && static_cast<uint64_t>(a) + width <= 0x04000000 && a % width == 0)
                    bases.push_back(regs[m.base].base);
            }
        } else if (rd <= 14 && writes_register(insn, rd)) {
            // Any other instruction that writes rd makes it unknown, so a later store cannot be
            // credited to an outdated base.
            regs[rd] = {};
        }
    }
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    return bases;
}

} // namespace armv4t
