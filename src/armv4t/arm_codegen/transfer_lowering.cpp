// Single transfers, block transfers and swaps: the emitted code aligns,
// rotates and sign-extends as the ARM7TDMI does, counts the data cycles and
// traces every store.
#include <cstdio>

#include "armv4t/arm_codegen/lowering.hpp"

namespace armv4t {
namespace {

// Turns decoded loads, stores, block transfers and swaps into C++ statements appended to `out`.
// The emitted code first copies the base into locals named after the pc and works out the
// addresses from them, so later register writes cannot disturb them. In batch mode it then tries
// direct memory and leaves before it has changed a register; otherwise it goes through the bus,
// where loads count their data cycles before the last read and stores after writing. Base
// writeback, the loaded pc and the dispatch follow in an order that matters when registers
// coincide.
uint32_t access_size(InstructionKind kind) {
    switch (kind) {
    case InstructionKind::LDR: case InstructionKind::STR: return 4;
    case InstructionKind::LDRH: case InstructionKind::STRH: case InstructionKind::LDRSH: return 2;
    default: return 1;
    }
}

bool is_load(InstructionKind kind) {
    return kind == InstructionKind::LDR || kind == InstructionKind::LDRB || kind == InstructionKind::LDRH ||
           kind == InstructionKind::LDRSB || kind == InstructionKind::LDRSH;
}

// The value must already be cut to `width`, as traced_store does, because the event records it as
// given.
std::string trace_store(const EmitContext& context, uint32_t pc, const std::string& address, const std::string& value,
                        uint32_t width) {
    return "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + pc_expr(pc, context) + ", " +
           address + ", " + value + ", " + decimal(width) + "u);";
}

// A store through the bus with its trace event: one call (runtime_traced_store_*),
// or in a native region the two statements its rewrite renames. The value is
// cut to the width (a byte or halfword of `value`).
void traced_store(std::string& out, const EmitContext& context, uint32_t pc, const std::string& address,
                  const std::string& value, uint32_t width, const std::string& indent) {
    const char* suffix = width == 4 ? "u32" : width == 2 ? "u16" : "u8";
    if (!context.region_mode) {
        put(out, indent, std::string("runtime_traced_store_") + suffix + "(" + pc_expr(pc, context) + ", " + address +
                             ", " + value + ");");
        return;
    }
    // `cut` is the 32-bit value for the trace and `narrow` the typed one for the bus: a halfword
    // store of 0x12345678 traces and writes 0x5678. Both statements evaluate the address and value
    // expressions, so these must be free of side effects.
    const std::string mask = width == 4 ? "" : width == 2 ? " & 0xFFFFu" : " & 0xFFu";
    const std::string cut = width == 4 ? value : "(uint32_t)(" + value + mask + ")";
    const std::string narrow = width == 4 ? value : std::string(width == 2 ? "(uint16_t)(" : "(uint8_t)(") + value + mask + ")";
    put(out, indent, trace_store(context, pc, address, cut, width));
    put(out, indent, std::string("bus_write_") + suffix + "(" + address + ", " + narrow + ");");
}

// The load of `v` from `ea` through the bus: aligned, rotated and
// sign-extended as the ARM7TDMI does.
void bus_load(std::string& out, InstructionKind kind, const std::string& ea, const std::string& v,
              const std::string& indent) {
    switch (kind) {
    case InstructionKind::LDR:
        // With the bytes 11 22 33 44 in memory, a load from offset 1 reads 0x44332211 and rotates
        // it by 8 to 0x11443322. Rotation 0 is a case of its own because a shift by 32 is
        // undefined in C++.
        put(out, indent, "{ uint32_t _w = bus_read_u32(" + ea + " & ~3u); uint32_t _rot = (" + ea + " & 3u) * 8u; " +
                             v + " = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }");
        break;
    case InstructionKind::LDRB: put(out, indent, v + " = bus_read_u8(" + ea + ");"); break;
    case InstructionKind::LDRH:
        // An odd address rotates the halfword by 8 within 32 bits: 0x2211 becomes 0x11000022.
        put(out, indent, "{ uint32_t _h = bus_read_u16(" + ea + " & ~1u); if (" + ea + " & 1u) " + v +
                             " = ((_h >> 8) | (_h << 24)); else " + v + " = _h; }");
        break;
    case InstructionKind::LDRSB: put(out, indent, v + " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" + ea + ");"); break;
    default:  // LDRSH
        // At an odd address the load turns into a signed byte load: from the halfword 0x80FF it
        // takes the upper byte, giving 0xFFFFFF80.
        put(out, indent, "if (" + ea + " & 1u) " + v + " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" + ea + ");");
        put(out, indent, "else " + v + " = (uint32_t)(int32_t)(int16_t)bus_read_u16(" + ea + ");");
        break;
    }
}

// A word loaded or stored through the stack pointer, which lies in IWRAM
// nearly always: the access takes it inline before the general helper.
bool stack_word(const DecodedInstruction& insn) {
    const InstructionKind kind = kind_of(insn);
    return (kind == InstructionKind::LDR || kind == InstructionKind::STR) && insn.mem.base == 13;
}

// A single transfer inside a batched run takes work RAM directly, a load
// cartridge ROM as well and a store video memory; any other address leaves
// the run, charging what it ran, for the instruction's ordinary form. One
// out-of-line call makes the access, its cycles and the prefetch correction
// (after the access, so leaving never moves the prefetch buffer twice).
void batched_transfer(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                      const std::string& indent, const std::string& ea, const std::string& post) {
    const InstructionKind kind = kind_of(insn);
    const uint32_t pc = insn.pc;
    const MemoryOperand& mem = insn.mem;
    const std::string leave = batch_leave_statement(pc, context);
    const std::string where = ", " + pc_expr(pc, context) + ", " + (insn.thumb ? "1u" : "0u");
    // The base receives the offset address either way; with post-indexing that differs from the
    // address accessed.
    const std::string written_base = mem.pre_index ? ea : post;
    // The test comes before the cycles are added and before any register is written, because
    // leaving runs the whole instruction again in its ordinary form. `_x` lives in a brace block
    // of its own, so the name can repeat from one transfer to the next.
    const std::string taken =
        "if (!runtime_batch_taken(_x)) " + leave + " " + cycle_var_name(pc) + " += runtime_batch_cycles(_x);";
    if (is_load(kind)) {
        const char* name = kind == InstructionKind::LDR    ? "ldr"
                           : kind == InstructionKind::LDRH  ? "ldrh"
                           : kind == InstructionKind::LDRB  ? "ldrb"
                           : kind == InstructionKind::LDRSB ? "ldrsb"
                                                            : "ldrsh";
        // A literal of the pool: cartridge ROM at a fixed address, whose
        // value the image gives where it holds it.
        uint32_t literal = 0;
        std::string call = std::string("runtime_batch_") + name;
        // The most specific call wins: a literal whose value is known, then a pool load from ROM,
        // then a word through the stack pointer, then the general helper.
        if (rom_literal_value(insn, context, literal)) call += "_literal(" + ea + ", " + hex_literal(literal) + where + ")";
        else if (rom_literal_load(insn)) call += "_pool(" + ea + where + ")";
        else call += (stack_word(insn) ? "_stack(" : "(") + ea + where + ")";
        const std::string v = local_name("_v", pc);
        put(out, indent, "uint32_t " + v + ";");
        put(out, indent, "{ const RuntimeBatchAccess _x = " + call + "; " + taken + " " + v + " = (uint32_t)_x; }");
        // When base and destination are the same register, the loaded value wins and the writeback
        // is dropped. Both numbers are constants, so the condition is settled at compile time.
        if (mem.writeback)
            put(out, indent, "if (" + decimal(mem.base) + "u != " + decimal(insn.rd) + "u) " + reg_name(mem.base) + " = " +
                                 written_base + ";");
        put(out, indent, reg_name(insn.rd) + " = " + v + ";");
        return;
    }
    // A stored r15 reads as the instruction's address plus 12: an STR at 0x08000100 stores
    // 0x0800010C.
    const std::string value = insn.rd == 15 ? pc_expr(pc + 12, context) : reg_name(insn.rd);
    std::string call;
    switch (kind) {
    case InstructionKind::STR:
        call = std::string(stack_word(insn) ? "runtime_batch_str_stack(" : "runtime_batch_str(") + ea + " & ~3u, " + value;
        break;
    case InstructionKind::STRB: call = "runtime_batch_strb(" + ea + ", " + value + " & 0xFFu"; break;
    default: call = "runtime_batch_strh(" + ea + " & ~1u, " + value + " & 0xFFFFu"; break;  // STRH
    }
    put(out, indent, "{ const RuntimeBatchAccess _x = " + call + where + "); " + taken + " }");
    // Writeback waits until the access is taken; a base moved before leaving would be moved a
    // second time by the ordinary form.
    if (mem.writeback || !mem.pre_index) put(out, indent, reg_name(mem.base) + " = " + written_base + ";");
    // The test covers the whole aligned word even for narrower stores: a halfword at 0x03000102
    // tests 0x03000100 to 0x03000103. It comes last because it may leave for the next instruction,
    // so this one must be complete.
    out += batch_code_write_test(insn, "(" + ea + " & ~3u)", 4, context, indent);
}

}  // namespace

bool lower_single_transfer(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                           const std::string& indent) {
    const uint16_t k = insn.kind;
    // Other kinds return false before anything is appended, so the caller can try another lowering
    // on the same `out`.
    if (k < 23 || k > 30) return false;
    const InstructionKind kind = kind_of(insn);
    const uint32_t pc = insn.pc;
    const bool thumb = insn.thumb != 0;
    const MemoryOperand& mem = insn.mem;
    const std::string base = local_name("_base", pc), off = local_name("_off", pc), morm = local_name("_morm", pc),
                      ea = local_name("_ea", pc), post = local_name("_post", pc), mc = local_name("_mc", pc),
                      v = local_name("_v", pc);

    std::string base_value = reg_read_expr(mem.base, pc, thumb, context);
    // Thumb loads relative to the pc use a word-aligned base: a pc value of 0x08000106 gives
    // 0x08000104.
    if (mem.base == 15 && thumb) base_value += " & ~3u";
    put(out, indent, "uint32_t " + base + " = " + base_value + ";");
    put(out, indent, "uint32_t " + off + ";");
    if (!mem.offset_is_register) {
        put(out, indent, off + " = " + hex_literal(mem.offset_imm) + ";");
    } else {
        put(out, indent, "uint32_t " + morm + " = " + reg_read_expr(mem.offset.rm, pc, thumb, context) + ";");
        const uint32_t n = mem.offset.amount;
        ShiftType type = static_cast<ShiftType>(mem.offset.shift);
        // An immediate ROR by 0 encodes RRX, the one-bit rotation through carry. Taking it out
        // here also keeps the ROR case at 1 to 31, so its left shift by 32 - n stays in range.
        if (type == ShiftType::ROR && n == 0) type = ShiftType::RRX;
        switch (type) {
        case ShiftType::LSL: put(out, indent, off + " = " + morm + (n ? " << " + decimal(n) : std::string()) + ";"); break;
        // An amount of 0 stands for a shift by 32, which C++ cannot express: LSR then gives 0, and
        // ASR below gives 32 copies of the sign bit.
        case ShiftType::LSR: put(out, indent, n ? off + " = " + morm + " >> " + decimal(n) + ";" : off + " = 0u;"); break;
        case ShiftType::ASR:
            put(out, indent, n ? off + " = (uint32_t)((int32_t)" + morm + " >> " + decimal(n) + ");"
                               : off + " = (" + morm + " & 0x80000000u) ? 0xFFFFFFFFu : 0u;");
            break;
        case ShiftType::ROR:
            put(out, indent, off + " = (" + morm + " >> " + decimal(n) + ") | (" + morm + " << " + decimal(32 - n) + ");");
            break;
        case ShiftType::RRX: put(out, indent, off + " = (" + morm + " >> 1) | (cpsr_c() << 31);"); break;
        }
    }
    const std::string sign = mem.up ? " + " : " - ";
    // For base 0x03000010 and offset +4, pre-indexing accesses 0x03000014, while post-indexing
    // accesses 0x03000010 and leaves 0x03000014 for the base.
    put(out, indent, "uint32_t " + ea + " = " + (mem.pre_index ? base + sign + off : base) + ";");
    put(out, indent, "uint32_t " + post + " = " + base + sign + off + ";");
    if (context.batch_mode) {
        batched_transfer(out, insn, context, indent, ea, post);
        return true;
    }
    const bool load = is_load(kind);
    const uint32_t size = access_size(kind);
    // The range is checked before any cycle, access or register write, so the code at the NR_REF
    // label can run the instruction from its beginning after the commit.
    if (context.region_mode)
        put(out, indent, "if (!_region.memory_range(" + ea + ", " + decimal(size) + "u, " + (load ? "false" : "true") +
                             ")) { _region.commit(); goto NR_REF_" + lower_hex(pc) + "; }");
    // The cycle variable receives only the data cycles. The extra 1 of a load, its internal cycle,
    // goes just into the prefetch correction.
    const auto charge = [&] {
        put(out, indent, "uint32_t " + mc + " = runtime_mem_cycles(" + ea + ", " + decimal(size) + "u, 0u);");
        put(out, indent, cycle_var_name(pc) + " += " + mc + ";");
        out += prefetch_adjust_line(insn, load ? mc + " + 1u" : mc, ea, indent, context);
    };
    const std::string written_base = mem.pre_index ? ea : post;

    if (load) {
        charge();
        put(out, indent, "uint32_t " + v + ";");
        bus_load(out, kind, ea, v, indent);
        if (mem.writeback)
            put(out, indent, "if (" + decimal(mem.base) + "u != " + decimal(insn.rd) + "u) " + reg_name(mem.base) + " = " +
                                 written_base + ";");
        if (insn.rd != 15) {
            put(out, indent, reg_name(insn.rd) + " = " + v + ";");
        } else {
            // Bit 0 is dropped and the state stays as it is, since a load into the pc does not
            // switch between ARM and Thumb on ARMv4T. The refill must join the count before the
            // tick, and the dispatch ends the path.
            put(out, indent, "g_cpu.R[15] = " + v + " & ~1u;");
            out += refill_line(pc, v + " & ~1u", thumb ? "1u" : "0u", indent);
            put(out, indent, "runtime_tick(" + cycle_var_name(pc) + ");");
            put(out, indent, "TOLVANE_TAIL_DISPATCH(" + v + " & ~1u);");
        }
        return true;
    }

    const std::string value = insn.rd == 15 ? pc_expr(pc + 12, context) : reg_name(insn.rd);
    switch (kind) {
    case InstructionKind::STR:
        // A misaligned word store drops the low address bits without rotating the value: a store
        // to 0x02000003 writes the word at 0x02000000.
        traced_store(out, context, pc, ea + " & ~3u", value, 4, indent);
        break;
    case InstructionKind::STRB:
        traced_store(out, context, pc, ea, value, 1, indent);
        break;
    default:  // STRH
        traced_store(out, context, pc, ea + " & ~1u", value, 2, indent);
        break;
    }
    charge();  // from the wait table the store left (it may be WAITCNT's)
    // Written after the store, so when the stored register is also the base, memory gets its old
    // value.
    if (mem.writeback || !mem.pre_index) put(out, indent, reg_name(mem.base) + " = " + written_base + ";");
    return true;
}

bool lower_block_transfer(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                          const std::string& indent) {
    if (insn.kind != 31 && insn.kind != 32) return false;
    const uint32_t pc = insn.pc;
    const bool thumb = insn.thumb != 0;
    const BlockTransfer& block = insn.block;
    const bool load = block.load != 0;
    const std::string b = local_name("_b", pc), a = local_name("_a", pc), fb = local_name("_fb", pc),
                      lo = local_name("_lo", pc), ba = local_name("_ba", pc), target = local_name("_pc", pc),
                      mc = local_name("_mc", pc), cyc = cycle_var_name(pc);
    const std::string state = thumb ? "1u" : "0u";
    put(out, indent, "uint32_t " + b + " = " + reg_name(block.base) + ";");

    // An empty list transfers only r15, yet moves the base by 0x40 as if all sixteen registers
    // took part. Decrementing after from 0x03000100 accesses 0x030000C4 and leaves 0x030000C0.
    if (block.register_list == 0) {
        if (block.up) {
            put(out, indent, "uint32_t " + a + " = " + b + (block.pre_index ? " + 4u;" : ";"));
            put(out, indent, "uint32_t " + fb + " = " + b + " + 0x40u;");
        } else {
            put(out, indent, "uint32_t " + a + " = " + b + (block.pre_index ? " - 0x40u;" : " - 0x3Cu;"));
            put(out, indent, "uint32_t " + fb + " = " + b + " - 0x40u;");
        }
        const auto charge = [&] {
            put(out, indent, "uint32_t " + mc + " = runtime_mem_cycles(" + a + " & ~3u, 4u, 0u);");
            put(out, indent, cyc + " += " + mc + ";");
            out += prefetch_adjust_line(insn, load ? mc + " + 1u" : mc, a, indent, context);
        };
        if (load) {
            charge();
            put(out, indent, "uint32_t " + target + " = bus_read_u32(" + a + " & ~3u);");
            // The base must be written before the exception return block, which can return from
            // the emitted function and changes the register bank.
            if (block.writeback) put(out, indent, reg_name(block.base) + " = " + fb + ";");
            if (block.user_bank) exception_return_form_b(out, pc, indent);
            put(out, indent, "g_cpu.R[15] = " + target + " & ~1u;");
            out += refill_line(pc, "g_cpu.R[15]", state, indent);
            put(out, indent, "runtime_tick(" + cyc + ");");
            put(out, indent, "TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);");
        } else {
            const std::string value = stored_pc_expr(pc, thumb, context);
            traced_store(out, context, pc, a + " & ~3u", value, 4, indent);
            charge();
            if (block.writeback) put(out, indent, reg_name(block.base) + " = " + fb + ";");
        }
        return true;
    }

    uint32_t count = 0;
    int lowest = -1, highest = -1;
    for (int i = 0; i < 16; ++i) {
        if (!(block.register_list & (1u << i))) continue;
        ++count;
        if (lowest < 0) lowest = i;
        highest = i;
    }
    // Registers go to ascending addresses in both directions, so a descending block starts at its
    // lowest word. With three registers and base 0x03007F00, decrement before starts at 0x03007EF4
    // and decrement after at 0x03007EF8; the final base is 0x03007EF4 for both.
    if (block.up) {
        put(out, indent, "uint32_t " + a + " = " + b + (block.pre_index ? " + 4u;" : ";"));
        put(out, indent, "uint32_t " + fb + " = " + b + " + " + decimal(4 * count) + "u;");
    } else {
        put(out, indent, "uint32_t " + a + " = " + b + " - " + decimal(block.pre_index ? 4 * count : 4 * (count - 1)) + "u;");
        put(out, indent, "uint32_t " + fb + " = " + b + " - " + decimal(4 * count) + "u;");
    }
    // `_a` advances with each word, so the start is kept apart for the block lookups and the
    // prefetch correction.
    put(out, indent, "uint32_t " + lo + " = " + a + ";");
    put(out, indent, "uint32_t " + ba + " = 0u;");
    const bool has_pc = (block.register_list & 0x8000) != 0;
    const bool base_in_list = (block.register_list >> block.base) & 1u;
    if (context.batch_mode) {
        // Inside a batched run (no pc, no user bank): the whole block in work
        // RAM, or loaded from cartridge ROM, or stored to one area of video
        // memory, or the run leaves before any access.
        const std::string bp = local_name("_bp", pc);
        put(out, indent, std::string(load ? "const uint8_t* " : "uint8_t* ") + bp + " = runtime_batch_block(" + lo +
                             " & ~3u, " + decimal(count) + "u, &" + ba + ");");
        put(out, indent, "if (!" + bp + ") " + bp + " = runtime_batch_" + (load ? "rom" : "video") + "_block(" + lo +
                             " & ~3u, " + decimal(count) + "u, " + pc_expr(pc, context) + ", " + state + ", &" + ba +
                             ");");
        // Both lookups cover the complete block, so the run leaves with no word transferred rather
        // than in the middle of the list.
        put(out, indent, "if (!" + bp + ") " + batch_leave_statement(pc, context));
        uint32_t word = 0;
        for (int i = 0; i < 16; ++i) {
            if (!(block.register_list & (1u << i))) continue;
            // `word` counts listed registers, not register numbers: for {r4, r7}, r4 lies at +0
            // and r7 at +4.
            const std::string at = bp + " + " + decimal(4 * word++) + "u";
            if (load) {
                put(out, indent, reg_name(i) + " = runtime_batch_block_get(" + at + ");");
            } else {
                // A base in its own store list is stored unchanged if it is the lowest register,
                // otherwise as written back: `stmia r1!, {r0, r1}` stores r1 + 8, but `stmia r1!,
                // {r1, r2}` the old r1.
                const bool written_base = block.writeback && i == block.base && i != lowest;
                put(out, indent, "runtime_batch_block_put(" + at + ", " + (written_base ? fb : reg_name(i)) + ");");
            }
        }
        put(out, indent, cyc + " += " + ba + ";");
        out += prefetch_adjust_line(insn, load ? ba + " + 1u" : ba, lo, indent, context);
        // A load that has the base in its list keeps the loaded value; writeback here would
        // overwrite it.
        if (block.writeback && !(load && base_in_list)) put(out, indent, reg_name(block.base) + " = " + fb + ";");
        if (!load) out += batch_code_write_test(insn, "(" + lo + " & ~3u)", 4 * count, context, indent);
        return true;
    }
    bool written_back = false;
    bool first = true;
    for (int i = 0; i < 16; ++i) {
        if (!(block.register_list & (1u << i))) continue;
        // This `count` is the emitted statement and hides the register count outside the loop. The
        // first word passes 0 as the last argument and the following ones 1, for sequential
        // accesses.
        const std::string count = ba + " += runtime_mem_cycles(" + a + " & ~3u, 4u, " + (first ? "0u" : "1u") + ");";
        first = false;
        const auto charge = [&] {
            put(out, indent, cyc + " += " + ba + ";");
            out += prefetch_adjust_line(insn, load ? ba + " + 1u" : ba, lo, indent, context);
        };
        if (load) {
            put(out, indent, count);
            // The charge is emitted once, at the highest register, when `_ba` holds the cycles of
            // every word.
            if (i == highest) charge();
            if (i < 15) {
                // With the user bank flag but no pc in the list, the words go to the User
                // registers. With the pc they go to the current bank, and the flag means an
                // exception return instead.
                if (block.user_bank && !has_pc)
                    put(out, indent, "runtime_write_user_reg(" + decimal(i) + "u, bus_read_u32(" + a + " & ~3u));");
                else
                    put(out, indent, reg_name(i) + " = bus_read_u32(" + a + " & ~3u);");
            } else {
                put(out, indent, "uint32_t " + target + " = bus_read_u32(" + a + " & ~3u);");
                if (block.user_bank) {
                    // The exception return block may return, so the base is written ahead of it;
                    // `written_back` keeps the common writeback below from emitting it twice.
                    if (block.writeback && !base_in_list) {
                        put(out, indent, reg_name(block.base) + " = " + fb + ";");
                        written_back = true;
                    }
                    exception_return_form_b(out, pc, indent);
                }
                put(out, indent, "g_cpu.R[15] = " + target + " & ~1u;");
            }
        } else {
            std::string value;
            if (i == 15) value = stored_pc_expr(pc, thumb, context);
            else if (block.writeback && i == block.base && i != lowest) value = fb;
            else if (block.user_bank) value = "runtime_read_user_reg(" + decimal(i) + "u)";
            else value = reg_name(i);
            traced_store(out, context, pc, a + " & ~3u", value, 4, indent);
            // Counted after the write, because a store can change the wait settings its own cycles
            // are taken from.
            put(out, indent, count);
            if (i == highest) charge();
        }
        put(out, indent, a + " += 4u;");
    }
    if (block.writeback && !(load && base_in_list) && !written_back)
        put(out, indent, reg_name(block.base) + " = " + fb + ";");
    if (load && has_pc) {
        out += refill_line(pc, "g_cpu.R[15]", state, indent);
        // A block load of the pc ends like a return, so the tick goes through transfer_tick once
        // the refill has joined the count.
        put(out, indent, transfer_tick(cyc, pc, context));
        // Only a pop through r13 is tested as a return to an emitted caller; when the runtime
        // confirms it, the C++ function returns instead of dispatching.
        if (block.base == 13) put(out, indent, "if (runtime_call_should_return(g_cpu.R[15])) return;");
        put(out, indent, "TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);");
    }
    return true;
}

void lower_swap(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                const std::string& indent) {
    const uint32_t pc = insn.pc;
    const bool word = kind_of(insn) == InstructionKind::SWP;
    const std::string a = local_name("_a", pc), o = local_name("_o", pc);
    // The address is copied first and rd written last, so the swap holds when registers coincide:
    // `swp r0, r0, [r1]` stores the old r0 before loading the new one.
    put(out, indent, "uint32_t " + a + " = " + reg_name(insn.rn) + ";");
    if (word) {
        put(out, indent, "uint32_t " + o + " = bus_read_u32(" + a + " & ~3u);");
        // Only the loaded word is rotated by the low address bits; the stored one goes unrotated
        // to the aligned address.
        put(out, indent, "{ uint32_t _rot = (" + a + " & 3u) * 8u; if (_rot) " + o + " = (" + o + " >> _rot) | (" + o +
                             " << (32u - _rot)); }");
        traced_store(out, context, pc, a + " & ~3u", reg_name(insn.rm), 4, indent);
    } else {
        put(out, indent, "uint8_t " + o + " = bus_read_u8(" + a + ");");
        traced_store(out, context, pc, a, reg_name(insn.rm), 1, indent);
    }
    out += swap_access_cycles(insn, a, word ? 4 : 1, indent, context);
    put(out, indent, reg_name(insn.rd) + " = " + o + ";");
}

}  // namespace armv4t
