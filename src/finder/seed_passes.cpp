// Heuristic seed passes: prologues in remapped code, constants that point at
// a Thumb PUSH, and the scan-window pointer-table, relative-table and
// copy-loop heuristics.
#include <set>
#include <unordered_set>

#include "finder/function_finder.hpp"

namespace armv4t {

namespace {

// Collects function seeds from indirect evidence: PUSH instructions in remapped code, constants,
// pointer tables and loops that install callbacks. A constant given to `note_pointer_constant` is
// tried as code, then as a table address; `scan_pointer_table` cuts the table into runs and
// `judge_pointer_run` decides how a run's entries are decoded. With a scan window set, a new table
// address also raises `scan_changed_`, so that `scan_changed_pass` tries the collected addresses
// as tables of relative offsets. These steps and `copy_loop_pointers` queue finds in
// `candidate_seeds_`, sharing `candidate_keys_` against duplicates, while `remap_prologue_seeds`
// returns its own list.
bool is_arm_push(const DecodedInstruction& insn) {
    return kind_of(insn) == InstructionKind::STM && !insn.block.load && insn.block.writeback &&
           insn.block.base == 13 && insn.block.pre_index && !insn.block.up && insn.block.register_list != 0;
}

constexpr uint32_t mov_r12_sp = 0xE1A0C00D;

FinderSeed tentative_seed(uint32_t address, bool thumb, uint32_t load_hint = 0) {
    return {address, static_cast<uint8_t>(thumb), {}, load_hint, 1, 0};
}

} // namespace

// A region is searched in a mode only if an existing seed of that mode lies in it, because data or
// code of the other mode can happen to look like a PUSH.
std::vector<FinderSeed> FunctionFinder::remap_prologue_seeds() const {
    std::vector<FinderSeed> found;
    if (remaps_.empty()) return found;
    std::unordered_set<uint64_t> known;
    for (const FinderSeed& seed : seeds_) known.insert(finder_key(seed.address, seed.thumb));
    for (const FinderRemap& remap : remaps_) {
        const uint64_t end = static_cast<uint64_t>(remap.guest_start) + remap.size;
        auto holds_seed = [&](bool thumb) {
            for (const FinderSeed& seed : seeds_)
                if (seed.thumb == thumb && seed.address >= remap.guest_start && seed.address < end) return true;
            return false;
        };
        // Added to a guest address, this gives its place in the image. With guest_start 0x03000000
        // and image_start 0x08001000 it is 0x05001000, so 0x03000020 maps to 0x08001020. Unsigned
        // wraparound keeps the sum right when the image address is the lower one.
        const uint32_t displacement = remap.image_start - remap.guest_start;
        if (holds_seed(false)) {
            for (uint64_t i = (remap.guest_start + 3ull) & ~3ull; i + 4 <= end; i += 4) {
                const uint32_t pc = static_cast<uint32_t>(i);
                if (!image_has_u32(pc)) break;
                if (!is_arm_push(decode_arm(read_u32(pc), pc))) continue;
                uint32_t candidate = pc;
                // A prologue may copy sp to r12 before the PUSH, so the function starts one word
                // earlier: a PUSH at 0x03000024 with that word at 0x03000020 gives 0x03000020. The
                // bound keeps the candidate inside the region.
                if (pc >= remap.guest_start + 4 && read_u32(pc - 4) == mov_r12_sp) candidate = pc - 4;
                if (plausible_code(candidate, false) && known.insert(finder_key(candidate, 0)).second)
                    found.push_back(tentative_seed(candidate, false, candidate + displacement));
            }
        }
        if (holds_seed(true)) {
            for (uint64_t i = (remap.guest_start + 1ull) & ~1ull; i + 2 <= end; i += 2) {
                const uint32_t pc = static_cast<uint32_t>(i);
                if (!image_has_u16(pc)) break;
                const uint16_t h = read_u16(pc);
                // High byte 0xB5 is PUSH with LR, where the list of low registers may be empty;
                // 0xB4 is PUSH without LR, which needs at least one register.
                const bool push = (h >> 8) == 0xB5 || ((h >> 8) == 0xB4 && (h & 0xFF) != 0);
                if (push && plausible_thumb_code(pc, true) && known.insert(finder_key(pc, 1)).second)
                    found.push_back(tentative_seed(pc, true, pc + displacement));
            }
        }
    }
    return found;
}

void FunctionFinder::note_pointer_constant(uint32_t value) {
    const uint32_t a = value & ~1u;
    const bool in_window = scan_start_ <= a && static_cast<uint64_t>(a) + 12 <= scan_end_;
    if ((scan_window_empty() || in_window) && thumb_push_at(a) && plausible_thumb_code(a, true) &&
        candidate_keys_.insert(finder_key(a, 1)).second)
        candidate_seeds_.push_back(tentative_seed(a, true));
    // From here the value is treated as data, unmasked, so a Thumb pointer with bit 0 set goes no
    // further.
    if (value % 4 != 0 || !image_has_u32(value)) return;
    if (!scan_window_empty() && data_pointers_.insert(value).second) scan_changed_ = 1;
    if (pointer_tables_scanned_.insert(value).second) scan_pointer_table(value);
}

namespace {

// Words a table of handlers holds between its code pointers: none (zero) or
// a routine or data in work RAM.
bool table_gap_word(uint32_t w) {
    return w == 0 || (w >= 0x02000000u && w < 0x02040000u) || (w >= 0x03000000u && w < 0x03008000u);
}

constexpr uint32_t max_table_gap = 3;

} // namespace

// Whether `address` holds text: at least two printable bytes, then a zero.
bool FunctionFinder::names_text(uint32_t address) const {
    // The terminating zero must come within 64 bytes. Two letters and a zero pass with length 2, a
    // single letter and a zero fail, and 64 printable bytes in a row fail too.
    uint32_t length = 0;
    for (; length < 64; ++length) {
        const std::optional<uint8_t> c = read_u8(address + length);
        if (!c) return false;
        if (*c == 0) return length >= 2;
        if (*c < 0x20 || *c > 0x7E) return false;
    }
    return false;
}

// A table of code pointers in the image, read from `address`: a row of
// records may hold zeros and work-RAM pointers between its entries, so up to
// `max_table_gap` such words in a row are passed over and split the table
// into runs, each judged on its own; a record's name is passed over within a
// run; anything else ends it. Before the first
// entry only zeros (empty slots) are passed over: a RAM pointer there is a
// literal or a variable, not a record. The entries must point into the scan
// window or, with none set, into the image.
void FunctionFinder::scan_pointer_table(uint32_t address) {
    const uint32_t low = scan_window_empty() ? base_ : scan_start_;
    const uint64_t high = scan_window_empty() ? base_ + size_ : scan_end_;
    std::vector<uint32_t> run;
    uint32_t gap = 0;
    bool entered = false;
    for (uint32_t i = 0; i < 1024; ++i) {
        const uint32_t at = address + 4 * i;
        if (!image_has_u32(at)) break;
        const uint32_t w = read_u32(at);
        if (table_gap_word(w)) {
            // The fourth filler word in a row ends the table, and `gap` restarts at a code
            // pointer, not at a name. For words f, 0, 0, g the run {f} is judged at the first zero
            // and g starts a new one.
            if (++gap > max_table_gap || (!entered && w != 0)) break;
            if (!run.empty()) judge_pointer_run(run);
            run.clear();
            continue;
        }
        const uint32_t t = w & ~1u;
        // A record's name (a halfword-aligned even word into the image, or
        // any word at text in it) is passed over.
        if ((w & 3u) == 2u ? image_has_u16(w) : names_text(w)) continue;
        // Entries are odd or a multiple of 4; a word that is 2 modulo 4 is neither an aligned ARM
        // address nor a Thumb pointer with its state bit set.
        if ((w & 1u) == 0 && (w & 3u) != 0) break;
        if (t < low || t >= high) break;
        gap = 0;
        entered = true;
        run.push_back(w);
    }
    judge_pointer_run(run);
}

void FunctionFinder::judge_pointer_run(const std::vector<uint32_t>& entries) {
    if (entries.size() < 2) return;
    size_t odd_plausible = 0, thumb_functions = 0, arm_functions = 0;
    for (uint32_t w : entries) {
        const uint32_t t = w & ~1u;
        if ((w & 1u) && plausible_thumb_code(t, true)) ++odd_plausible;
        if (thumb_push_at(t) && plausible_thumb_code(t, true)) ++thumb_functions;
        if (arm_push_lr_near(t) && plausible_code(t, false)) ++arm_functions;
    }
    auto propose = [&](uint32_t t, bool thumb) {
        if (candidate_keys_.insert(finder_key(t, thumb)).second) candidate_seeds_.push_back(tentative_seed(t, thumb));
    };
    // Rounded up, so 5 entries need 3 votes. The separate minimum of 2 matters for a run of 2,
    // where half is 1.
    const size_t half = (entries.size() + 1) / 2;
    if (odd_plausible >= 2 && odd_plausible >= half) {
        for (uint32_t w : entries) {
            const uint32_t t = w & ~1u;
            if (w & 1u) {
                if (plausible_thumb_code(t, true)) propose(t, true);
            } else if (plausible_code(t, false) && arm_push_lr_near(t)) {
                propose(t, false);
            }
        }
    } else if (thumb_functions >= 2 && thumb_functions >= half && arm_functions == 0) {
        // Too few odd entries passed, but at least half the targets start like Thumb functions and
        // none like ARM, so bit 0 is ignored and plausible targets without a PUSH are taken as
        // well.
        for (uint32_t w : entries)
            if (plausible_thumb_code(w & ~1u, true)) propose(w & ~1u, true);
    } else if (thumb_functions == 0 && arm_functions >= 2 && arm_functions >= half) {
        for (uint32_t w : entries)
            if (plausible_code(w & ~1u, false) && arm_push_lr_near(w & ~1u)) propose(w & ~1u, false);
    }
}

void FunctionFinder::scan_changed_pass() {
    if (!scan_changed_) return;
    scan_changed_ = 0;
    auto window_function = [&](uint32_t t) {
        return scan_start_ <= t && static_cast<uint64_t>(t) + 12 <= scan_end_ && thumb_push_at(t) &&
               plausible_thumb_code(t, true);
    };
    for (uint32_t p : data_pointers_) {
        // Table entries are offsets from the table's own address. With p = 0x08010000 and a first
        // word of 0x00000101, the sum is 0x08010101, Thumb code at 0x08010100. The sum wraps, so a
        // large word acts as a negative offset. The first entry decides whether the rest is read.
        const uint32_t first = p + read_u32(p);
        if (!(first & 1u) || !window_function(first & ~1u)) continue;
        std::set<uint32_t> collected;
        for (uint32_t o : table_offsets_) {
            if (!image_has_u32(p + o)) continue;
            const uint32_t t = p + read_u32(p + o);
            const uint32_t a = t & ~1u;
            if (!(t & 1u) || a < scan_start_ || a >= scan_end_) continue;
            // 0x4770 is BX LR, a handler that does nothing, accepted here though it has no PUSH;
            // the first entry gets no such allowance.
            if (window_function(a) || (image_has_u16(a) && read_u16(a) == 0x4770)) collected.insert(a);
        }
        if (collected.size() < 2) continue;
        for (uint32_t a : collected)
            if (candidate_keys_.insert(finder_key(a, 1)).second) candidate_seeds_.push_back(tentative_seed(a, true));
    }
}

// A Thumb loop that stores words into consecutive RAM words, evaluated on a
// small register machine; odd stored values that point at Thumb functions
// are a table of callbacks being installed.
void FunctionFinder::copy_loop_pointers(uint32_t loop_start, uint32_t branch_address,
                                        const TrackedRegister* registers) {
    // The order test comes before the unsigned difference, which would otherwise wrap. A span of
    // 64 bytes allows 33 halfwords, the branch included.
    if (scan_window_empty() || branch_address < loop_start || branch_address - loop_start > 64) return;
    std::vector<DecodedInstruction> body;
    for (uint32_t pc = loop_start; pc <= branch_address; pc += 2) {
        if (!image_has_u16(pc)) return;
        body.push_back(decode_thumb(read_u16(pc), pc));
        if (body.back().is_undefined) return;
    }
    const DecodedInstruction& branch = body.back();
    // Flags aren't modelled for other instructions, so the CMP that decides the branch must stand
    // directly before it.
    if (body.size() < 2 || kind_of(branch) != InstructionKind::B || branch.target != loop_start ||
        kind_of(body[body.size() - 2]) != InstructionKind::CMP)
        return;
    const uint8_t cond = branch.cond;
    // A condition added here also needs a case in the switch below, whose default evaluates LE.
    if (cond != COND_NE && cond != COND_CC && cond != COND_LS && cond != COND_LT && cond != COND_LE) return;

    TrackedRegister regs[16];
    for (int r = 0; r < 16; ++r) regs[r] = registers[r];
    auto operand = [&](const DecodedInstruction& insn) -> std::optional<uint32_t> {
        if (!insn.op2.is_register) return insn.op2.imm;
        const ShiftedRegister& s = insn.op2.reg;
        if (s.by_register || s.rm > 14 || !regs[s.rm].known || s.amount > 31) return std::nullopt;
        const uint32_t v = regs[s.rm].value;
        switch (static_cast<ShiftType>(s.shift)) {
        case ShiftType::LSL: return v << s.amount;
        // In ARM shift encodings LSR #0 and ASR #0 stand for a shift by 32, so an amount of 0
        // isn't taken as a plain copy and the value is given up.
        case ShiftType::LSR: return s.amount ? std::optional<uint32_t>(v >> s.amount) : std::nullopt;
        case ShiftType::ASR:
            return s.amount ? std::optional<uint32_t>(static_cast<uint32_t>(static_cast<int32_t>(v) >> s.amount))
                            : std::nullopt;
        default: return std::nullopt;
        }
    };
    auto address_of = [&](const DecodedInstruction& insn) -> std::optional<uint32_t> {
        const MemoryOperand& m = insn.mem;
        if (!m.pre_index || m.writeback) return std::nullopt;
        std::optional<uint32_t> base;
        // Thumb reads pc as the instruction's address plus 4, rounded down to a word: at
        // 0x08000102 that is 0x08000104.
        if (m.base == 15) base = (insn.pc + 4) & ~3u;
        else if (m.base <= 14 && regs[m.base].known) base = regs[m.base].value;
        std::optional<uint32_t> offset;
        if (!m.offset_is_register) offset = m.offset_imm;
        else if (m.offset.rm <= 14 && regs[m.offset.rm].known && m.offset.shift == 0 && m.offset.amount <= 31)
            offset = regs[m.offset.rm].value << m.offset.amount;
        if (!base || !offset) return std::nullopt;
        const uint32_t a = m.up ? *base + *offset : *base - *offset;
        if (a % 4 != 0) return std::nullopt;
        return a;
    };

    std::vector<uint32_t> stored;
    std::optional<uint32_t> last_store;
    // The cap bounds loops that don't end under this evaluation; what they stored up to then is
    // still judged.
    for (int iteration = 0; iteration < 256; ++iteration) {
        bool taken = false;
        for (const DecodedInstruction& insn : body) {
            const InstructionKind kind = kind_of(insn);
            const unsigned rd = insn.rd;
            if (kind == InstructionKind::B) continue; // decided by the compare before it
            if (kind == InstructionKind::CMP) {
                const std::optional<uint32_t> b = operand(insn);
                // An unknown value ends the whole evaluation. Seeds are queued after the loop, so
                // returning here leaves nothing half done.
                if (insn.rn > 14 || !regs[insn.rn].known || !b) return;
                const uint32_t a = regs[insn.rn].value, r = a - *b;
                // c means no borrow; v is set when the operands differ in sign and the result's
                // sign differs from that of a. For a = 0x80000000 and b = 1, r is 0x7FFFFFFF, so n
                // = 0, v = 1 and LT is taken, as signed order demands.
                const bool n = r >> 31, z = a == *b, c = a >= *b, v = ((a ^ *b) & (a ^ r)) >> 31;
                switch (cond) {
                case COND_NE: taken = !z; break;
                case COND_CC: taken = !c; break;
                case COND_LS: taken = !c || z; break;
                case COND_LT: taken = n != v; break;
                default: taken = z || n != v; break;
                }
                continue;
            }
            if (rd > 14) return;
            if (kind == InstructionKind::MOV) {
                const std::optional<uint32_t> v = operand(insn);
                if (!v) return;
                regs[rd] = {1, *v};
            } else if (kind == InstructionKind::ADD || kind == InstructionKind::SUB) {
                const std::optional<uint32_t> b = operand(insn);
                std::optional<uint32_t> a;
                if (insn.rn == 15) a = (insn.pc + 4) & ~3u;
                else if (insn.rn <= 14 && regs[insn.rn].known) a = regs[insn.rn].value;
                if (!a || !b) return;
                regs[rd] = {1, kind == InstructionKind::ADD ? *a + *b : *a - *b};
            } else if (kind == InstructionKind::LDR) {
                const std::optional<uint32_t> a = address_of(insn);
                if (!a || !image_has_u32(*a)) return;
                regs[rd] = {1, read_u32(*a)};
            } else if (kind == InstructionKind::STR) {
                const std::optional<uint32_t> a = address_of(insn);
                if (!a || !regs[rd].known) return;
                // Unsigned subtraction checks both bounds at once, as an address below the base
                // wraps to a huge value. The last words accepted are 0x0203FFFC and 0x03007FF8.
                const bool ram = *a - 0x02000000u <= 262140u || *a - 0x03000000u <= 32760u;
                if (!ram || (last_store && *a != *last_store + 4)) return;
                last_store = *a;
                stored.push_back(regs[rd].value);
            } else {
                return;
            }
        }
        if (!taken) break;
    }

    auto window_function = [&](uint32_t t) {
        return t >= scan_start_ && static_cast<uint64_t>(t) + 12 <= scan_end_ && thumb_push_at(t) &&
               plausible_thumb_code(t, true);
    };
    std::set<uint32_t> functions;
    for (uint32_t v : stored)
        if ((v & 1u) && window_function(v & ~1u)) functions.insert(v & ~1u);
    // Two different window functions establish that callbacks are being installed; after that an
    // odd stored value at plausible Thumb code is queued even without a PUSH.
    if (functions.size() < 2) return;
    for (uint32_t v : stored) {
        const uint32_t t = v & ~1u;
        if ((v & 1u) && plausible_thumb_code(t, true) && candidate_keys_.insert(finder_key(t, 1)).second)
            candidate_seeds_.push_back(tentative_seed(t, true));
    }
}

// Accepts a routine that loads a RAM address from a literal into one of r0 to r3, stores at least
// once and returns through BX LR, working within those four registers. `ram_address` is written on
// success alone.
bool FunctionFinder::ram_setter_stub(uint32_t address, uint32_t& ram_address) const {
    if (!plausible_thumb_code(address, true)) return false;
    const DecodedInstruction first = decode_thumb(read_u16(address), address);
    if (kind_of(first) != InstructionKind::LDR || first.mem.base != 15 || first.rd > 3) return false;
    const uint32_t literal = ((address + 4) & ~3u) + first.mem.offset_imm;
    if (!image_has_u32(literal)) return false;
    const uint32_t value = read_u32(literal);
    if (value < 0x02000000 || value > 0x03FFFFFF) return false;
    bool stored = false;
    for (uint32_t pc = address + 2; pc <= address + 62 && pc + 2 <= scan_end_ && image_has_u16(pc); pc += 2) {
        const DecodedInstruction insn = decode_thumb(read_u16(pc), pc);
        const InstructionKind kind = kind_of(insn);
        // BX is tested before the general branch test so that a return through r14 can be
        // accepted; a return before any store is refused.
        if (kind == InstructionKind::BX) {
            if (insn.rm != 14 || !stored) return false;
            ram_address = value;
            return true;
        }
        if (insn.is_undefined || insn.is_branch) return false;
        // Both range tests rely on the order of the enumerators in `InstructionKind`; the second
        // range must also contain the stores, or `stored` would never be set.
        if (kind >= InstructionKind::AND && kind <= InstructionKind::MVN) {
            if (insn.rd > 3 || insn.rn > 3 || (insn.op2.is_register && insn.op2.reg.rm > 3)) return false;
        } else if (kind >= InstructionKind::LDR && kind <= InstructionKind::LDRSH) {
            if (insn.rd > 3 || insn.mem.base > 3 || insn.mem.writeback ||
                (insn.mem.offset_is_register && insn.mem.offset.rm > 3))
                return false;
            if (kind == InstructionKind::STR || kind == InstructionKind::STRB || kind == InstructionKind::STRH)
                stored = true;
        } else {
            return false;
        }
    }
    return false;
}

} // namespace armv4t
