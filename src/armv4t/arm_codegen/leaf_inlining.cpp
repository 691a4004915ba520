// Small leaf callees inside a batched run: a call that ends the run runs the
// callee's instructions in place, counted as the call would count them, and
// comes back to the caller's next run without the call protocol.
#include <vector>

#include "armv4t/arm_codegen/instruction_emitter.hpp"
#include "armv4t/arm_codegen/lowering.hpp"

namespace armv4t {
namespace {

constexpr size_t kLeafLimit = 12;

// Whether the instruction can write R14 (the return address the inlined
// return reads from its constant).
bool writes_lr(const DecodedInstruction& insn) {
    const uint16_t k = insn.kind;
    const auto in = [k](InstructionKind first, InstructionKind last) { return kind_in(k, first, last); };
    // Data processing but the tests (TST to CMN), and the short multiplies.
    if (in(InstructionKind::AND, InstructionKind::RSC) || in(InstructionKind::ORR, InstructionKind::MVN) ||
        in(InstructionKind::MUL, InstructionKind::MLA))
        return insn.rd == 14;
    if (in(InstructionKind::UMULL, InstructionKind::SMLAL)) return insn.rd == 14 || insn.rn == 14;
    if (in(InstructionKind::LDR, InstructionKind::LDRSH)) {
        const bool base_written = insn.mem.writeback || !insn.mem.pre_index;
        return (is_load_kind(k) && insn.rd == 14) || (base_written && insn.mem.base == 14);
    }
    if (in(InstructionKind::LDM, InstructionKind::STM))
        return (insn.block.load && (insn.block.register_list & (1u << 14))) ||
               (insn.block.writeback && insn.block.base == 14);
    return false;
}

// A member of a leaf: what a batched run holds, but no branch, call or
// return, and nothing that writes LR.
bool leaf_member(const DecodedInstruction& insn, const EmitContext& context) {
    const InstructionKind kind = kind_of(insn);
    if (!batch_eligible(insn) || kind == InstructionKind::B || kind == InstructionKind::BL_HI || batch_transfer(insn))
        return false;
    if (context.no_region_pcs && context.no_region_pcs->count(insn.pc)) return false;
    return !writes_lr(insn);
}

}  // namespace

bool leaf_callee(const EmitContext& context, uint32_t caller_pc, uint32_t target, bool thumb,
                 std::vector<DecodedInstruction>& body) {
    body.clear();
    const uint32_t region = target >> 24;
    if (!context.image || !context.pc_base.empty() || context.batch_code_end || region < 0x08u || region > 0x0Du ||
        (caller_pc >> 24) != region)
        return false;
    const uint64_t key = (uint64_t(target) << 1) | (thumb ? 1u : 0u);
    if (!context.names || !context.names->count(key) || (context.hooked_keys && context.hooked_keys->count(key)))
        return false;
    const uint32_t size = thumb ? 2u : 4u;
    for (uint32_t pc = target; body.size() < kLeafLimit; pc += size) {
        DecodedInstruction insn{};
        if ((pc >> 24) != region || !decode_at(context.image, context.image_size, context.image_base, pc, thumb, insn))
            return false;
        if (kind_of(insn) == InstructionKind::BX) {
            if (insn.is_undefined || insn.cond != COND_AL || insn.rm != 14) return false;
            body.push_back(insn);
            return true;
        }
        if (!leaf_member(insn, context)) return false;
        body.push_back(insn);
    }
    return false;
}

std::string inline_leaf_call(const DecodedInstruction& call, uint32_t target,
                             const std::vector<DecodedInstruction>& body, const EmitContext& batch,
                             uint32_t run_start) {
    const bool thumb = call.thumb != 0;
    const uint32_t size = thumb ? 2u : 4u;
    const uint32_t ret = call.pc + size;
    const uint32_t bytes = uint32_t(body.size()) * size;
    const std::string stub = "IB" + pc_suffix(call.pc);
    const std::string cyc = "_icyc" + pc_suffix(call.pc);
    const std::string after = "E" + pc_suffix(run_start);
    std::string cost = full_cost_expr(call, batch);
    const std::string refill = refill_text(target, thumb, batch);
    if (!refill.empty()) cost += " + " + refill;

    // The callee runs in place while its cycles cannot reach the room before
    // the return is counted, no entry hook is installed and no break address
    // lies in it; else the call as it stands below.
    std::string out = "        {\n";
    put(out, "    ", "uint32_t " + cyc + " = " + cost + ";");
    put(out, "    ",
        "if (!runtime_batch_full(_batch + " + cyc + ", _room) & !g_runtime_fn_entry_hook & (g_runtime_break_pc - " +
            hex_literal(target) + " >= " + decimal(bytes) + "u)) {");
    put(out, "    ", "g_cpu.R[14] = " + hex_literal(ret | (thumb ? 1u : 0u)) + ";");
    put(out, "    ", "_batch += " + cyc + ";");
    // Where the callee leaves the run (an access the run cannot make, cycles
    // that reached the room), the call is made from there: the callee's
    // ordinary form or whatever dispatch finds at that pc runs it to its
    // return.
    EmitContext inl = batch;
    inl.batch_leave_to = stub;
    inl.return_bx = 0;
    inl.flags_live = 0xF;
    inl.flags_defer = 0;
    inl.batch_flag_fixup.clear();
    inl.batch_counted = 0;
    std::string inner;
    for (size_t k = 0; k + 1 < body.size(); ++k) {
        inl.batch_next = stub + pc_suffix(body[k + 1].pc);
        inner += "        {\n" + lower_instruction(body[k], inl, nullptr) + "        }\n";
    }
    const DecodedInstruction& bx = body.back();
    const std::string bcyc = cycle_var_name(bx.pc);
    std::string back = full_cost_expr(bx, batch);
    const std::string back_refill = refill_text(ret, thumb, batch);
    if (!back_refill.empty()) back += " + " + back_refill;
    inner += "        {\n";
    put(inner, "    ", "uint32_t " + bcyc + " = " + back + ";");
    put(inner, "    ", "g_cpu.R[15] = " + hex_literal(ret) + ";");
    put(inner, "    ", "_batch += " + bcyc + ";");
    put(inner, "    ", "if (runtime_batch_full(_batch, _room)) { runtime_batch_tick(_batch, " + bcyc + "); goto " + after + "; }");
    if (const uint32_t* next = next_batch_run(ret, batch)) put(inner, "    ", batch_chain_test(ret, *next, batch));
    put(inner, "    ", "runtime_batch_charge(_batch);");
    put(inner, "    ", "runtime_batch_hand_over(" + hex_literal(ret) + ");");
    put(inner, "    ", "goto " + after + ";");
    inner += "        }\n";
    out += inner;
    for (const DecodedInstruction& insn : body) {
        const std::string label = stub + pc_suffix(insn.pc);
        if (inner.find("goto " + label + ";") == std::string::npos) continue;
        out += label + ":\n";
        put(out, "    ", "g_cpu.R[15] = " + hex_literal(insn.pc) + ";");
        put(out, "    ", "runtime_call_push_return(" + hex_literal(ret) + ");");
        put(out, "    ", "runtime_dispatch(" + hex_literal(insn.pc) + ");");
        put(out, "    ",
            "if (g_cpu.R[15] != " + hex_literal(ret) + ") { runtime_call_cancel_return(" + hex_literal(ret) +
                "); return; }");
        put(out, "    ", "goto " + after + ";");
    }
    out += "    }\n        }\n";
    return out;
}

}  // namespace armv4t
