// The sixteen data-processing kinds with their operand-2 shifter, and the six
// multiplies.
#include <algorithm>
#include <vector>

#include "armv4t/arm_codegen/lowering.hpp"

namespace armv4t {
namespace {


bool is_test(uint16_t kind) { return kind >= 9 && kind <= 12; }

// The catch-all arm of the register-shift chains.
const char* const kElse = "else                                { ";

// Emits a chain that picks the shifter result and carry at run time, when the count is first
// known. It uses locals that lower_operand2 must have declared before. Count 0 keeps both the
// value and C. For LSL and LSR, 32 gets its own arm because shifting a 32-bit value by 32 is
// undefined in C++.
void register_shift_chain(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                          const std::string& indent) {
    const uint32_t pc = insn.pc;
    const std::string cnt = local_name("_cnt", pc), op2 = local_name("_op2", pc), rm = local_name("_rm", pc),
                      co = local_name("_co", pc);
    const auto first = [&] {
        put(out, indent, "if (" + cnt + " == 0)      { " + op2 + " = " + rm + "; " + co + " = cpsr_c(); }");
    };
    switch (static_cast<ShiftType>(insn.op2.reg.shift)) {
    case ShiftType::LSL:
        first();
        // The carry is the last bit shifted out: for a count of 4 that is bit 28, from 32 - 4.
        put(out, indent, "else if (" + cnt + " < 32) { " + op2 + " = " + rm + " << " + cnt + "; " + co + " = (" + rm +
                             " >> (32u - " + cnt + ")) & 1u; }");
        put(out, indent, "else if (" + cnt + " == 32){ " + op2 + " = 0u; " + co + " = " + rm + " & 1u; }");
        put(out, indent, kElse + op2 + " = 0u; " + co + " = 0u; }");
        break;
    case ShiftType::LSR:
        first();
        put(out, indent, "else if (" + cnt + " < 32) { " + op2 + " = " + rm + " >> " + cnt + "; " + co + " = (" + rm +
                             " >> (" + cnt + " - 1u)) & 1u; }");
        put(out, indent, "else if (" + cnt + " == 32){ " + op2 + " = 0u; " + co + " = (" + rm + " >> 31) & 1u; }");
        put(out, indent, kElse + op2 + " = 0u; " + co + " = 0u; }");
        break;
    case ShiftType::ASR:
        first();
        put(out, indent, "else if (" + cnt + " < 32) { " + op2 + " = (uint32_t)((int32_t)" + rm + " >> " + cnt + "); " +
                             co + " = (" + rm + " >> (" + cnt + " - 1u)) & 1u; }");
        // From 32 upwards the result no longer changes: 32 copies of the sign, with bit 31 as the
        // carry. One arm therefore covers 32 and beyond.
        put(out, indent, kElse + op2 + " = (" + rm + " & 0x80000000u) ? 0xFFFFFFFFu : 0u; " + co + " = (" + rm +
                             " >> 31) & 1u; }");
        break;
    case ShiftType::ROR:
        first();
        // A count of 36 rotates by 4. A nonzero multiple of 32 leaves the value alone but still
        // takes bit 31 as the carry; it is split off because the left shift would otherwise be by
        // 32.
        put(out, indent, "else { uint32_t _n = " + cnt + " & 31u; if (_n == 0) { " + op2 + " = " + rm + "; " + co +
                             " = (" + rm + " >> 31) & 1u; } else { " + op2 + " = (" + rm + " >> _n) | (" + rm +
                             " << (32u - _n)); " + co + " = (" + op2 + " >> 31) & 1u; } }");
        break;
    case ShiftType::RRX:
        put(out, indent, "runtime_unimplemented_op(\"reg-shift RRX\", " + pc_expr(pc, context) + ");");
        put(out, indent, op2 + " = 0u; " + co + " = 0u;");
        break;
    }
}

// The count is fixed in the instruction, so the case is chosen here and one pair of assignments
// comes out. An amount of 0 is a special encoding: LSL leaves the value and C alone, LSR and ASR
// mean 32, and ROR means RRX.
void immediate_shift(std::string& out, const DecodedInstruction& insn, const std::string& indent) {
    const uint32_t pc = insn.pc;
    const std::string op2 = local_name("_op2", pc), rm = local_name("_rm", pc), co = local_name("_co", pc);
    const uint32_t n = insn.op2.reg.amount;
    ShiftType type = static_cast<ShiftType>(insn.op2.reg.shift);
    // This also keeps the ROR case below from emitting a shift by 32.
    if (type == ShiftType::ROR && n == 0) type = ShiftType::RRX;
    switch (type) {
    case ShiftType::LSL:
        if (n > 0) {
            put(out, indent, op2 + " = " + rm + " << " + decimal(n) + ";");
            put(out, indent, co + " = (" + rm + " >> " + decimal(32 - n) + ") & 1u;");
        } else {
            put(out, indent, op2 + " = " + rm + ";");
            put(out, indent, co + " = cpsr_c();");
        }
        break;
    case ShiftType::LSR:
        if (n > 0) {
            put(out, indent, op2 + " = " + rm + " >> " + decimal(n) + ";");
            put(out, indent, co + " = (" + rm + " >> " + decimal(n - 1) + ") & 1u;");
        } else {
            put(out, indent, op2 + " = 0u;");
            put(out, indent, co + " = (" + rm + " >> 31) & 1u;");
        }
        break;
    case ShiftType::ASR:
        if (n > 0) {
            put(out, indent, op2 + " = (uint32_t)((int32_t)" + rm + " >> " + decimal(n) + ");");
            put(out, indent, co + " = (" + rm + " >> " + decimal(n - 1) + ") & 1u;");
        } else {
            put(out, indent, op2 + " = (" + rm + " & 0x80000000u) ? 0xFFFFFFFFu : 0u;");
            put(out, indent, co + " = (" + rm + " >> 31) & 1u;");
        }
        break;
    case ShiftType::ROR:
        put(out, indent, op2 + " = (" + rm + " >> " + decimal(n) + ") | (" + rm + " << " + decimal(32 - n) + ");");
        put(out, indent, co + " = (" + op2 + " >> 31) & 1u;");
        break;
    case ShiftType::RRX:
        // The old C enters at bit 31 and bit 0 becomes the new carry, so this has to run before
        // the flags are set.
        put(out, indent, op2 + " = (" + rm + " >> 1) | (cpsr_c() << 31);");
        put(out, indent, co + " = " + rm + " & 1u;");
        break;
    }
}

// A register operand: R15 reads pc + 12 in ARM while the shift amount comes
// from a register.
std::string operand_register(uint32_t reg, const DecodedInstruction& insn, const EmitContext& context) {
    // Reading the shift amount takes an extra cycle, during which the pc moves one word beyond the
    // usual pc + 8.
    if (reg == 15 && !insn.thumb && insn.op2.is_register && insn.op2.reg.by_register)
        return pc_expr(insn.pc + 12, context);
    return reg_read_expr(reg, insn.pc, insn.thumb, context);
}

// The flag setter of an S data-processing instruction and its arguments.
struct FlagSetter {
    const char* name;
    std::vector<std::string> args;

    std::string call(const std::vector<std::string>& with) const {
        std::string text = std::string(name) + "(";
        for (size_t i = 0; i < with.size(); ++i) text += (i ? ", " : "") + with[i];
        return text + ")";
    }
};

// RSB and RSC reuse the subtract setters with the operands swapped. The carry forms pass cpsr_c()
// as an argument, so the old C is read before the setter replaces it. The default serves the logic
// and move kinds, whose C comes from the shifter.
FlagSetter flag_setter(const DecodedInstruction& insn, const std::string& rn, const std::string& v,
                       const std::string& r, const std::string& carry) {
    switch (kind_of(insn)) {
    case InstructionKind::SUB: case InstructionKind::CMP: return {"arm_set_nzcv_sub", {rn, v, r}};
    case InstructionKind::RSB: return {"arm_set_nzcv_sub", {v, rn, r}};
    case InstructionKind::ADD: case InstructionKind::CMN: return {"arm_set_nzcv_add", {rn, v, r}};
    case InstructionKind::ADC: return {"arm_set_nzcv_adc", {rn, v, "cpsr_c()", r}};
    case InstructionKind::SBC: return {"arm_set_nzcv_sbc", {rn, v, "cpsr_c()", r}};
    case InstructionKind::RSC: return {"arm_set_nzcv_sbc", {v, rn, "cpsr_c()", r}};
    default: return {"arm_set_nzc_logic", {r, carry}};
    }
}

// An argument a deferred setter takes as it stands: a constant, or the C
// flag, which nothing changes before the setter runs.
bool kept_as_is(const std::string& arg) {
    // The test goes by the text: an immediate such as "0x00000010u" stays, while a local or a
    // runtime call doesn't match and gets a slot.
    return arg == "cpsr_c()" || arg == "0u" || arg == "1u" || arg.rfind("0x", 0) == 0;
}

// The number is the argument's position, not a running count: with a constant in the middle, _df0
// and _df2 are used and _df1 is skipped. The code that fills the slots and the code that reads
// them both rely on this.
std::string deferred_slot(size_t i) { return "_df" + std::to_string(i); }

bool in_work_ram(uint32_t pc) { return pc >= 0x02000000u && pc <= 0x03FFFFFFu; }
bool in_cartridge(uint32_t pc) { return (pc >> 24) >= 0x08 && (pc >> 24) <= 0x0D; }

}  // namespace

// The setup holds statements that have to be emitted first; value and carry are expressions for
// use after them. A register operand yields the locals _op2 and _co, while an immediate yields a
// literal, a runtime call or a local.
Operand2Code lower_operand2(const DecodedInstruction& insn, const EmitContext& context, const std::string& indent) {
    Operand2Code code;
    const uint32_t pc = insn.pc;
    if (insn.op2.is_register) {
        const ShiftedRegister& reg = insn.op2.reg;
        put(code.setup, indent, "uint32_t " + local_name("_rm", pc) + " = " + operand_register(reg.rm, insn, context) + ";");
        put(code.setup, indent, "uint32_t " + local_name("_op2", pc) + ";");
        put(code.setup, indent, "uint32_t " + local_name("_co", pc) + ";");
        if (reg.by_register) {
            // With a shift by register, amount holds a register number. The low byte of that
            // register is the count, so 0x104 shifts by 4.
            const std::string amount = reg.amount == 15 ? pc_expr(pc + (insn.thumb ? 8 : 12), context)
                                                        : reg_name(reg.amount);
            put(code.setup, indent, "uint32_t " + local_name("_cnt", pc) + " = (" + amount + ") & 0xFFu;");
            register_shift_chain(code.setup, insn, context, indent);
        } else {
            immediate_shift(code.setup, insn, indent);
        }
        code.value = local_name("_op2", pc);
        code.carry = local_name("_co", pc);
        return code;
    }

    const std::string base =
        context.live_immediate ? "runtime_native_arm_immediate(" + pc_expr(pc, context) + ")" : hex_literal(insn.op2.imm);
    code.value = base;
    // For the listed addresses the immediate passes through a runtime call. With a fixed address
    // that choice is made here; with a base it depends on where the code runs, so the generated
    // code compares its pc with the candidates.
    if (context.no_region_pcs) {
        const std::string imm = local_name("_imm", pc);
        if (context.pc_base.empty()) {
            if (context.no_region_pcs->count(pc)) {
                put(code.setup, indent, "uint32_t " + imm + " = runtime_thumb_alu_immediate(" + pc_expr(pc, context) +
                                            ", " + base + ");");
                code.value = imm;
            }
        } else {
            std::vector<uint32_t> same_area;
            for (uint32_t member : *context.no_region_pcs) {
                const bool same = in_work_ram(pc) ? in_work_ram(member) : in_cartridge(member);
                if (same) same_area.push_back(member);
            }
            // Sorting keeps the emitted text independent of the order in which the container
            // yields its members.
            std::sort(same_area.begin(), same_area.end());
            if (!same_area.empty()) {
                std::string test;
                for (uint32_t member : same_area) {
                    if (!test.empty()) test += " || ";
                    test += pc_expr(pc, context) + " == " + hex_literal(member);
                }
                put(code.setup, indent, "uint32_t " + imm + " = (" + test + ") ? runtime_thumb_alu_immediate(" +
                                            pc_expr(pc, context) + ", " + base + ") : " + base + ";");
                code.value = imm;
            }
        }
    }
    // A value of 2 keeps the current C, as for an unrotated immediate. Otherwise the carry is
    // already known and becomes a constant.
    code.carry = insn.op2.imm_carry == 2 ? "cpsr_c()" : insn.op2.imm_carry == 1 ? "1u" : "0u";
    return code;
}

std::string deferred_flags_statement(const DecodedInstruction& insn, const EmitContext& context) {
    const uint32_t pc = insn.pc;
    // The operand is lowered again for its value and carry texts alone; the setup is dropped, as
    // the slots already hold the results. The operand settings in the context have to match those
    // given to lower_data_processing, or a constant here could be a slot there.
    const Operand2Code op2 = lower_operand2(insn, context, "");
    const FlagSetter setter = flag_setter(insn, local_name("_rn", pc), op2.value, local_name("_r", pc), op2.carry);
    std::vector<std::string> slots = setter.args;
    // SUBS with the immediate 1 gives "if (_dfp) arm_set_nzcv_sub(_df0, 0x00000001u, _df2);".
    for (size_t i = 0; i < slots.size(); ++i)
        if (!kept_as_is(slots[i])) slots[i] = deferred_slot(i);
    return "if (_dfp) " + setter.call(slots) + ";";
}

// Writes the operand setup, the first operand, the result, the flags and then rd. Operands and
// result sit in locals, so rd may be one of the source registers. Kinds outside 1 to 16 return
// false before any text is added.
bool lower_data_processing(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                           const std::string& indent) {
    const uint16_t k = insn.kind;
    if (k < 1 || k > 16) return false;
    const uint32_t pc = insn.pc;
    const Operand2Code op2 = lower_operand2(insn, context, indent);
    out += op2.setup;
    const std::string rn = local_name("_rn", pc), r = local_name("_r", pc), v = op2.value;
    const InstructionKind kind = kind_of(insn);
    if (kind != InstructionKind::MOV && kind != InstructionKind::MVN) {
        std::string value = operand_register(insn.rn, insn, context);
        // Thumb's pc-relative add uses the word-aligned pc: at 0x08000002, R15 reads 0x08000006,
        // which becomes 0x08000004.
        if (insn.thumb && insn.rn == 15 && !insn.op2.is_register) value += " & ~3u";
        put(out, indent, "uint32_t " + rn + " = " + value + ";");
    }
    put(out, indent, "uint32_t " + r + ";");
    std::string result;
    switch (kind) {
    case InstructionKind::AND: case InstructionKind::TST: result = rn + " & " + v; break;
    case InstructionKind::EOR: case InstructionKind::TEQ: result = rn + " ^ " + v; break;
    case InstructionKind::SUB: case InstructionKind::CMP: result = rn + " - " + v; break;
    case InstructionKind::RSB: result = v + " - " + rn; break;
    case InstructionKind::ADD: case InstructionKind::CMN: result = rn + " + " + v; break;
    case InstructionKind::ADC: result = rn + " + " + v + " + cpsr_c()"; break;
    // C set means no borrow: 5 - 3 gives 2 with C = 1 and 1 with C = 0. The result has to be
    // computed before the setter below replaces C.
    case InstructionKind::SBC: result = rn + " - " + v + " - (1u - cpsr_c())"; break;
    case InstructionKind::RSC: result = v + " - " + rn + " - (1u - cpsr_c())"; break;
    case InstructionKind::ORR: result = rn + " | " + v; break;
    case InstructionKind::MOV: result = v; break;
    case InstructionKind::BIC: result = rn + " & ~(" + v + ")"; break;
    case InstructionKind::MVN: result = "~(" + v + ")"; break;
    default: return false;
    }
    put(out, indent, r + " = " + result + ";");

    if (insn.set_flags && (context.flags_live & flags_written(insn)) != 0) {
        // On this CPU an S form that writes R15 is an exception return, so its text comes ahead of
        // the flag setter. The test kinds with rd 15 get theirs after it.
        if (!is_test(k) && insn.rd == 15) exception_return_form_a(out, pc, indent);
        const FlagSetter setter = flag_setter(insn, rn, v, r, op2.carry);
        if (context.flags_defer) {
            // Saves the setter's arguments instead of calling it and marks them as pending. The
            // matching call comes from deferred_flags_statement, which must choose the same slots.
            for (size_t i = 0; i < setter.args.size(); ++i)
                if (!kept_as_is(setter.args[i])) put(out, indent, deferred_slot(i) + " = " + setter.args[i] + ";");
            put(out, indent, "_dfp = 1u;");
        } else {
            put(out, indent, setter.call(setter.args) + ";");
        }
        if (is_test(k) && insn.rd == 15) exception_return_form_c(out, indent);
    }
    if (is_test(k)) return true;
    if (insn.rd != 15) {
        put(out, indent, reg_name(insn.rd) + " = " + r + ";");
        return true;
    }
    const std::string target = local_name("_pc", pc);
    // This write doesn't switch the instruction set, so the target is just aligned for the current
    // one: 0x08000103 becomes 0x08000102 in Thumb and 0x08000100 in ARM.
    put(out, indent, "uint32_t " + target + " = " + r + (insn.thumb ? " & ~1u;" : " & ~3u;"));
    put(out, indent, "g_cpu.R[15] = " + target + ";");
    // The refill is added before the tick so that runtime_tick charges it too. By then R[15]
    // already holds the new target.
    out += refill_line(pc, target, insn.thumb ? "1u" : "0u", indent);
    put(out, indent, "runtime_tick(" + cycle_var_name(pc) + ");");
    const ShiftedRegister& reg = insn.op2.reg;
    // An unshifted MOV from R14 to R15 is the usual subroutine return, so the generated function
    // first asks the runtime whether to return to its own caller. Otherwise it goes on to the
    // dispatch.
    if (kind == InstructionKind::MOV && insn.op2.is_register && reg.rm == 14 && !reg.by_register &&
        reg.shift == 0 && reg.amount == 0)
        put(out, indent, "if (runtime_call_should_return(" + target + ")) return;");
    put(out, indent, "TOLVANE_TAIL_DISPATCH(" + target + ");");
    return true;
}

bool lower_multiply(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                    const std::string& indent) {
    const uint16_t k = insn.kind;
    if (k < 35 || k > 40) return false;
    const uint32_t pc = insn.pc;
    const InstructionKind kind = kind_of(insn);
    struct Timing { const char* is_signed; const char* extra; };
    // Rows follow kinds 35 to 40, so their order is fixed. The second value is the extra cycles: 1
    // for accumulating, 1 for a 64-bit result, 2 for both. The first says whether leading ones in
    // the multiplier can shorten the multiplication as leading zeros do.
    static const Timing timings[6] = {{"1u", "0u"}, {"1u", "1u"}, {"0u", "1u"},
                                      {"0u", "2u"}, {"1u", "1u"}, {"1u", "2u"}};
    const Timing& t = timings[k - 35];
    const uint32_t multiplier = (kind == InstructionKind::MUL && insn.thumb) ? insn.rm : insn.rs;
    const std::string mw = local_name("_mw", pc), r = local_name("_r", pc), p = local_name("_p", pc),
                      acc = local_name("_acc", pc), sum = local_name("_sum", pc);
    // The cycle count is emitted ahead of the product because it reads the multiplier register,
    // which the result may overwrite.
    put(out, indent, "uint32_t " + mw + " = runtime_mul_cycles(" + reg_name(multiplier) + ", " + t.is_signed + ", " +
                         t.extra + ");");
    put(out, indent, cycle_var_name(pc) + " += " + mw + ";");
    out += prefetch_adjust_line(insn, mw, "0u", indent, context);

    // The long forms have their low word in rn and their high word in rd.
    const uint32_t lo = insn.rn, hi = insn.rd;
    const auto store_pair = [&](const std::string& value) {
        put(out, indent, reg_name(lo) + " = (uint32_t)(" + value + " & 0xFFFFFFFFu);");
        put(out, indent, reg_name(hi) + " = (uint32_t)(" + value + " >> 32);");
    };
    const std::string unsigned_product =
        "uint64_t " + p + " = (uint64_t)" + reg_name(insn.rm) + " * (uint64_t)" + reg_name(insn.rs) + ";";
    // Casting through int32_t extends the sign: 0xFFFFFFFF times 2 is -2 here, where the unsigned
    // product is 0x1FFFFFFFE.
    const std::string signed_product =
        "int64_t " + p + " = (int64_t)(int32_t)" + reg_name(insn.rm) + " * (int64_t)(int32_t)" + reg_name(insn.rs) + ";";
    const std::string accumulator = "uint64_t " + acc + " = ((uint64_t)" + reg_name(hi) + " << 32) | " + reg_name(lo) + ";";
    std::string wide;  // the 64-bit value the flags are taken from
    switch (kind) {
    case InstructionKind::MUL:
        put(out, indent, "uint32_t " + r + " = " + reg_name(insn.rm) + " * " + reg_name(insn.rs) + ";");
        put(out, indent, reg_name(insn.rd) + " = " + r + ";");
        break;
    case InstructionKind::MLA:
        put(out, indent, "uint32_t " + r + " = " + reg_name(insn.rm) + " * " + reg_name(insn.rs) + " + " + reg_name(insn.rn) + ";");
        put(out, indent, reg_name(insn.rd) + " = " + r + ";");
        break;
    case InstructionKind::UMULL:
        put(out, indent, unsigned_product);
        store_pair(p);
        wide = p;
        break;
    case InstructionKind::UMLAL:
        put(out, indent, unsigned_product);
        put(out, indent, accumulator);
        put(out, indent, "uint64_t " + sum + " = " + acc + " + " + p + ";");
        store_pair(sum);
        wide = sum;
        break;
    case InstructionKind::SMULL:
        put(out, indent, signed_product);
        put(out, indent, reg_name(lo) + " = (uint32_t)((uint64_t)" + p + " & 0xFFFFFFFFu);");
        put(out, indent, reg_name(hi) + " = (uint32_t)((uint64_t)" + p + " >> 32);");
        break;
    case InstructionKind::SMLAL:
        put(out, indent, signed_product);
        put(out, indent, accumulator);
        // Adding as unsigned lets the sum wrap modulo 2^64, where signed overflow would be
        // undefined.
        put(out, indent, "uint64_t " + sum + " = " + acc + " + (uint64_t)" + p + ";");
        store_pair(sum);
        wide = sum;
        break;
    default: return false;
    }
    if (!insn.set_flags) return true;
    if (kind == InstructionKind::MUL || kind == InstructionKind::MLA) {
        put(out, indent, "arm_set_nz(" + r + ");");
        return true;
    }
    // SMULL leaves wide empty and tests its signed product directly, cast so that the shift yields
    // bit 63 alone.
    const std::string n_test = kind == InstructionKind::SMULL ? "(uint64_t)" + p + " >> 63" : wide + " >> 63";
    const std::string z_test = kind == InstructionKind::SMULL ? p + " == 0" : wide + " == 0";
    // Replaces N and Z and leaves C and V as they were.
    put(out, indent, "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (" + n_test +
                         ") _c |= CPSR_N_BIT; if (" + z_test + ") _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }");
    return true;
}

}  // namespace armv4t
