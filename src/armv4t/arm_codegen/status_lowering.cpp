// MRS, MSR, SWI, the three exception-return blocks and the two gap forms.
#include <cstdio>

#include "armv4t/arm_codegen/lowering.hpp"
#include "armv4t/disassembler.hpp"

namespace armv4t {

// True in every mode but User and System, the two without an SPSR.
const char* const kPrivilegedModeTest = "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

void lower_mrs(std::string& out, const DecodedInstruction& insn, const std::string& indent) {
    put(out, indent, reg_name(insn.rd) + " = " +
                         (insn.use_spsr ? "runtime_mrs_spsr();" : "runtime_mrs_cpsr();"));
}

// The operand goes through a local whose name carries the pc, so that several MSRs in one emitted
// function do not clash. The field mask is passed on as decoded, and the runtime call applies it.
void lower_msr(std::string& out, const DecodedInstruction& insn, const std::string& indent) {
    const std::string v = local_name("_msrv", insn.pc);
    put(out, indent, "uint32_t " + v + ";");
    if (insn.op2.is_register)
        put(out, indent, v + " = g_cpu.R[" + std::to_string(insn.op2.reg.rm) + "];");
    else
        put(out, indent, v + " = " + hex_literal(insn.op2.imm) + ";");
    put(out, indent, std::string(insn.use_spsr ? "runtime_msr_spsr(" : "runtime_msr_cpsr(") + v + ", " +
                         std::to_string(insn.psr_fields) + "u);");
}

void lower_swi(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
               const std::string& indent) {
    // R15 must hold the address after the SWI before control leaves through the tail macro: a
    // Thumb SWI at 0x08000100 sets 0x08000102, an ARM one 0x08000104.
    put(out, indent, "g_cpu.R[15] = " + pc_expr(insn.pc + (insn.thumb ? 2 : 4), context) + ";");
    put(out, indent, "TOLVANE_TAIL_SWI(" + hex_literal(insn.imm) + ");");
}

// Relies on the cycle variable and the `_r` local of this pc being declared by lines emitted
// earlier. The refill joins the count before the tick, and the tick comes before the mode change.
// In User and System mode the block is skipped and the lines after it run.
void exception_return_form_a(std::string& out, uint32_t pc, const std::string& indent) {
    const std::string cyc = cycle_var_name(pc), r = local_name("_r", pc);
    put(out, indent, std::string("if (") + kPrivilegedModeTest + ") {");
    put(out, indent, "    " + cyc + " += runtime_exception_return_refill(" + r + ");");
    put(out, indent, "    runtime_tick(" + cyc + ");");
    put(out, indent, "    runtime_exception_return(" + r + ");");
    put(out, indent, "    return;");
    put(out, indent, "}");
}

// The same order as form a, but the target is the word a block load put in `_pc`, with bit 0
// cleared. lower_block_transfer emits it ahead of its own write of R15, which then serves the
// modes without an SPSR.
void exception_return_form_b(std::string& out, uint32_t pc, const std::string& indent) {
    const std::string cyc = cycle_var_name(pc), target = local_name("_pc", pc);
    put(out, indent, std::string("if (") + kPrivilegedModeTest + ") { " + cyc + " += runtime_exception_return_refill(" +
                         target + " & ~1u); runtime_tick(" + cyc + "); runtime_exception_return(" + target +
                         " & ~1u); return; }");
}

// Restores the CPSR only: it neither ticks nor returns, so the statements emitted after it run in
// either case.
void exception_return_form_c(std::string& out, const std::string& indent) {
    put(out, indent, std::string("if (") + kPrivilegedModeTest + ") {");
    put(out, indent, "    runtime_restore_cpsr_from_spsr();");
    put(out, indent, "}");
}

void undefined_form(std::string& out, uint32_t pc, const EmitContext& context, const std::string& indent) {
    char comment[64];
    // The text takes at most 41 characters with eight hex digits, so it fits the buffer with its
    // terminator.
    std::snprintf(comment, sizeof comment, "/* undefined instruction at 0x%x */", pc);
    put(out, indent, comment);
    put(out, indent, "runtime_unimplemented_op(\"undefined\", " + pc_expr(pc, context) + ");");
    put(out, indent, "return;");
}

void unimplemented_form(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                        const std::string& indent) {
    put(out, indent, std::string("runtime_unimplemented_op(\"") + mnemonic(insn.kind) + "\", " +
                         pc_expr(insn.pc, context) + ");");
    // The return ends the emitted function here, so no statement after the gap runs on a state
    // this instruction failed to update.
    put(out, indent, "return;");
}

}  // namespace armv4t
