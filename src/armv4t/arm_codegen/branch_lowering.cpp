// B, BL, BX and the Thumb BL pair: local gotos, tail calls and dispatches,
// calls framed by the runtime's shadow return stack.
#include <cstdio>

#include "armv4t/arm_codegen/lowering.hpp"

namespace armv4t {
namespace {

bool in_range(uint32_t target, const EmitContext& context) {
    return context.range_start <= target && target < context.range_end;
}

bool is_label(uint32_t target, const EmitContext& context) {
    return context.labels && context.labels->count(target) != 0;
}

const std::string* host_name(uint32_t target, const EmitContext& context) {
    if (!context.pc_base.empty() || !context.names) return nullptr;
    auto it = context.names->find((uint64_t(target) << 1) | context.thumb);
    return it == context.names->end() ? nullptr : &it->second;
}

std::string label_name(uint32_t pc) {
    char text[16];
    std::snprintf(text, sizeof text, "L_%08X", pc);
    return text;
}

}  // namespace

std::string emit_branch(uint32_t target, uint32_t pc, bool call, uint32_t return_address, bool thumb,
                        const EmitContext& context, const std::string& indent) {
    const std::string cyc = cycle_var_name(pc);
    const std::string ret = pc_expr(return_address & ~1u, context);
    const std::string target_text = pc_expr(target, context);
    std::string out;
    if (call) put(out, indent, "g_cpu.R[14] = " + pc_expr(return_address | (thumb ? 1u : 0u), context) + ";");
    put(out, indent, "g_cpu.R[15] = " + target_text + ";");
    const std::string refill = refill_text(target, thumb, context);
    if (!refill.empty()) put(out, indent, cyc + " += " + refill + ";");

    if (!call && in_range(target, context) && (target < pc || is_label(target, context))) {
        const bool idle = context.idle_sites && context.idle_sites->count(pc);
        const std::string idle_call = "runtime_idle_backedge(" + target_text + ");";
        // A batched loop goes round again without the run's entry test, its
        // cycles still gathering, until they reach the room: nothing else
        // that test reads can change inside the batched form. At an idle site
        // the clock is brought up to date for the look at the loop, which may
        // move it on.
        if (context.batch_mode && target == context.batch_start) {
            put(out, indent, "_batch += " + cyc + ";");
            put(out, indent, "if (runtime_batch_full(_batch, _room)) { runtime_batch_tick(_batch, " + cyc + "); " +
                                 (idle ? idle_call + " " : std::string()) + "goto " + label_name(target) + "; }");
            if (idle) {
                put(out, indent, "runtime_batch_charge(_batch); _batch = 0u;");
                put(out, indent, idle_call);
                put(out, indent, "_room = runtime_batch_room();");
            }
            // Work-RAM code: the run's bytes were tested where it was
            // entered, and it leaves after any store that reaches them.
            put(out, indent, std::string(context.batch_code_end && !idle ? "goto G" : "goto F") + pc_suffix(target) + ";");
            return out;
        }
        // Into another batched run of the window: its entry test would read
        // the same state but for its break range, so the cycles go on
        // gathering there while they stay short of the room.
        if (const uint32_t* bytes = next_batch_run(target, context); bytes && !idle) {
            put(out, indent, "_batch += " + cyc + ";");
            put(out, indent, batch_chain_test(target, *bytes, context));
            put(out, indent, "runtime_batch_leave(_batch, " + cyc + ", _room);");
            put(out, indent, "goto " + label_name(target) + ";");
            return out;
        }
        if (!context.batch_mode)
            put(out, indent, "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, " +
                                 pc_expr(pc, context) + ", " + target_text + ", 0u, 0u);");
        put(out, indent, tick_statement(cyc, context));
        if (idle) put(out, indent, idle_call);
        put(out, indent, "goto " + label_name(target) + ";");
        return out;
    }
    if (call) {
        if (target == return_address) return out;
        put(out, indent, "runtime_call_push_return(" + ret + ");");
    }
    put(out, indent, call ? transfer_tick(cyc, pc, context) : tick_statement(cyc, context));
    if (call) put(out, indent, cyc + " = 0u;");

    const std::string* name = host_name(target, context);
    if (call) {
        put(out, indent, name ? *name + "();" : "runtime_dispatch(" + target_text + ");");
        put(out, indent, "if (g_cpu.R[15] != " + ret + ") { runtime_call_cancel_return(" + ret + "); return; }");
        // A batched run's call, which ends it: on after the run.
        if (context.batch_mode) put(out, indent, "goto " + context.batch_next + ";");
    } else if (target == context.range_start) {
        put(out, indent, "return;");
    } else if (name) {
        put(out, indent, "TOLVANE_TAIL_CALL(" + *name + ");");
    } else {
        put(out, indent, "TOLVANE_TAIL_DISPATCH(" + target_text + ");");
    }
    return out;
}

bool lower_branch(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                  const std::string& indent) {
    const uint32_t pc = insn.pc;
    const bool thumb = insn.thumb != 0;
    const uint32_t size = thumb ? 2 : 4;
    const std::string cyc = cycle_var_name(pc);
    switch (kind_of(insn)) {
    case InstructionKind::B:
        out += emit_branch(insn.target, pc, false, 0, thumb, context, indent);
        return true;
    case InstructionKind::BL: {
        const uint32_t ret = pc + size;
        if (const uint32_t* target = find_noreturn_target(context.noreturn_calls, pc)) {
            put(out, indent, "g_cpu.R[14] = " + pc_expr(thumb ? ret | 1u : ret, context) + ";");
            out += emit_branch(*target, pc, false, 0, thumb, context, indent);
        } else {
            out += emit_branch(insn.target, pc, true, ret, thumb, context, indent);
        }
        return true;
    }
    case InstructionKind::BL_HI:
        put(out, indent, "g_cpu.R[14] = " + pc_expr(insn.target, context) + ";");
        return true;
    case InstructionKind::BL_LO: {
        const uint32_t ret = pc + 2;
        if (const uint32_t* target = find_noreturn_target(context.noreturn_calls, pc)) {
            put(out, indent, "g_cpu.R[14] = " + pc_expr(ret | 1u, context) + ";");
            out += emit_branch(*target, pc, false, 0, thumb, context, indent);
            return true;
        }
        const std::string t = local_name("_blt", pc);
        const std::string r = pc_expr(ret & ~1u, context);
        put(out, indent, "uint32_t " + t + " = (g_cpu.R[14] + " + hex_literal(insn.imm) + ") & ~1u;");
        put(out, indent, "g_cpu.R[14] = " + pc_expr(ret | 1u, context) + ";");
        put(out, indent, "g_cpu.R[15] = " + t + ";");
        put(out, indent, "runtime_call_push_return(" + r + ");");
        out += refill_line(pc, t, "1u", indent);
        put(out, indent, transfer_tick(cyc, pc, context));
        put(out, indent, cyc + " = 0u;");
        // The pair's target is known here; LR can differ from what the first
        // half set only where the piece is entered between the halves.
        const uint32_t* known = find_noreturn_target(context.pair_calls, pc);
        const std::string* name = known ? host_name(*known, context) : nullptr;
        if (name)
            put(out, indent, "if (" + t + " == " + hex_literal(*known) + ") " + *name + "(); else runtime_dispatch(" + t + ");");
        else
            put(out, indent, "runtime_dispatch(" + t + ");");
        put(out, indent, "if (g_cpu.R[15] != " + r + ") { runtime_call_cancel_return(" + r + "); return; }");
        if (context.batch_mode) put(out, indent, "goto " + context.batch_next + ";");
        return true;
    }
    case InstructionKind::BX: {
        const std::string x = local_name("_bxt", pc);
        put(out, indent, "uint32_t " + x + " = " + reg_read_expr(insn.rm, pc, thumb, context) + ";");
        put(out, indent, "g_cpu.R[15] = " + x + " & ~1u;");
        put(out, indent, "if (" + x + " & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;");
        out += refill_line(pc, x + " & ~1u", x + " & 1u", indent);
        put(out, indent, transfer_tick(cyc, pc, context));
        if (insn.rm == 14 || context.return_bx)
            put(out, indent, "if (runtime_call_should_return(g_cpu.R[15])) return;");
        put(out, indent, "TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(" + x + ");");
        return true;
    }
    default:
        return false;
    }
}

}  // namespace armv4t
