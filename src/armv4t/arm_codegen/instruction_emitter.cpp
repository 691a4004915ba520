// The instruction frame, dispatch by kind, and the native-region rewrite.
#include "armv4t/arm_codegen/instruction_emitter.hpp"

#include <cctype>
#include <stdexcept>
#include <unordered_map>

#include "armv4t/arm_codegen/lowering.hpp"

namespace armv4t {

// Turns one decoded instruction into generated text. The checks run first and throw; then cost,
// condition and the body of the kind are joined into a frame chosen by the batch fields of the
// context. Unbatched frames set R15 and tick by themselves, while batched ones write a count
// statement or leave counting to the stretch. Region mode takes the same text and edits it by
// string matching, so the exact spelling and spacing of emitted lines matter to the later steps.
// Nothing outlives a call but a constant rename table.
const char* const kLiveImmediateRefusal = "live ARM immediate requires a guarded AL non-S MOV/ADD without PC operands";
const char* const kPcBaseRefusal = "runtime PC base requires canonical RAM/cartridge IR";
const char* const kRegionShapeRefusal = "Unsupported bounded native-region instruction";
const char* const kRegionLoweringRefusal = "Native-region instruction shape has no lowering";

namespace {

const std::string kFour = "    ";
const std::string kEight = "        ";

// Takes the top byte of an address: 0x02 and 0x03 are work RAM, 0x08 to 0x0D the cartridge
// windows. For example, 0x08001234 >> 24 gives 0x08 and passes.
bool canonical_region(uint32_t region) { return region == 0x02 || region == 0x03 || (region >= 0x08 && region <= 0x0D); }

void check_live_immediate(const DecodedInstruction& insn, const EmitContext& context) {
    if (!context.live_immediate) return;
    const InstructionKind kind = kind_of(insn);
    // The immediate form also needs a runtime pc base. rn is tested for ADD alone, as MOV has no
    // first operand.
    const bool ok = !context.pc_base.empty() && !insn.thumb && !insn.is_undefined && insn.cond == COND_AL &&
                    !insn.set_flags && insn.rd <= 14 && !insn.op2.is_register &&
                    (kind == InstructionKind::MOV || (kind == InstructionKind::ADD && insn.rn <= 14));
    if (!ok) throw std::invalid_argument(kLiveImmediateRefusal);
}

void check_pc_base(const DecodedInstruction& insn, const EmitContext& context) {
    if (context.pc_base.empty()) return;
    const uint32_t region = insn.pc >> 24;
    // The instruction must lie in the same region as the start of its range, not merely in some
    // canonical one.
    if (!canonical_region(region) || region != (context.range_start >> 24)) throw std::invalid_argument(kPcBaseRefusal);
}

// The body of the instruction's kind; false for a kind without a lowering.
bool lower_body(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                const std::string& indent) {
    // The numbers are values of InstructionKind and must move with that enum. Kinds outside the
    // listed ranges, such as 0 and 20, reach the final false, and the caller then writes the
    // unimplemented form.
    const uint16_t k = insn.kind;
    if (k >= 1 && k <= 16) return lower_data_processing(out, insn, context, indent);
    if ((k >= 17 && k <= 19) || k == 21 || k == 22) return lower_branch(out, insn, context, indent);
    if (k >= 23 && k <= 30) return lower_single_transfer(out, insn, context, indent);
    if (k == 31 || k == 32) return lower_block_transfer(out, insn, context, indent);
    if (k == 33 || k == 34) {
        lower_swap(out, insn, context, indent);
        return true;
    }
    if (k >= 35 && k <= 40) return lower_multiply(out, insn, context, indent);
    if (k == 41) {
        lower_swi(out, insn, context, indent);
        return true;
    }
    if (k == 42) {
        lower_mrs(out, insn, indent);
        return true;
    }
    if (k == 43) {
        lower_msr(out, insn, indent);
        return true;
    }
    return false;
}

// The test of a constant condition as the flags it reads (N bit 31, Z 30,
// C 29, V 28), folded here: a call of arm_cond_passes that the inliner
// declines in a large function costs a call per conditional instruction. A
// native region keeps the call, which its rewrite renames.
std::string condition_test(uint32_t cond, const EmitContext& context) {
    // The folded tests name g_cpu, which the rename table does not hold, so in a region they would
    // read the global flags instead of those of _region.cpu.
    if (context.region_mode) return "arm_cond_passes(0x" + lower_hex(cond) + "u)";
    const std::string flags = "g_cpu.cpsr";
    // Both flags are shifted to bit 0 and compared there. With cpsr 0x90000000, 1 ^ 9 is 8, whose
    // low bit is 0, so N equals V. The outer parentheses let cases 11 and 13 put a plain ! in
    // front.
    const std::string n_is_v = "((((" + flags + " >> 31) ^ (" + flags + " >> 28)) & 1u) == 0u)";
    const std::string z_clear = "((" + flags + " & 0x40000000u) == 0u)";
    const auto bit = [&](const char* mask, bool set) {
        return "((" + flags + " & " + mask + ") " + (set ? "!=" : "==") + " 0u)";
    };
    switch (cond & 15) {
    case 0: return bit("0x40000000u", true);
    case 1: return bit("0x40000000u", false);
    case 2: return bit("0x20000000u", true);
    case 3: return bit("0x20000000u", false);
    case 4: return bit("0x80000000u", true);
    case 5: return bit("0x80000000u", false);
    case 6: return bit("0x10000000u", true);
    case 7: return bit("0x10000000u", false);
    // The mask keeps Z and C together, so equality with 0x20000000 means C set and Z clear in one
    // comparison; case 9 is the exact complement.
    case 8: return "((" + flags + " & 0x60000000u) == 0x20000000u)";
    case 9: return "((" + flags + " & 0x60000000u) != 0x20000000u)";
    case 10: return n_is_v;
    case 11: return "!" + n_is_v;
    case 12: return "(" + z_clear + " && " + n_is_v + ")";
    case 13: return "!(" + z_clear + " && " + n_is_v + ")";
    case 14: return "true";
    default: return "false";
    }
}

const std::unordered_map<std::string, std::string>& region_renames() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t;
        t["g_runtime_waits"] = "_region.waits";
        t["g_runtime_insn_trace"] = "_region.insn_trace";
        for (const char* name : {"arm_cond_passes", "arm_shift_lsl", "arm_shift_lsr", "arm_shift_asr", "arm_shift_ror",
                                 "arm_set_nz", "arm_set_nzc_logic", "arm_set_nzcv_add", "arm_set_nzcv_adc",
                                 "arm_set_nzcv_sub", "arm_set_nzcv_sbc", "cpsr_n", "cpsr_z", "cpsr_c", "cpsr_v"})
            t[name] = std::string("_region.cpu.") + name;
        for (const char* name : {"bus_read_u8", "bus_read_u16", "bus_read_u32", "bus_write_u8", "bus_write_u16",
                                 "bus_write_u32", "runtime_should_yield", "runtime_tick", "runtime_trace_enabled",
                                 "runtime_insn_fp", "runtime_mem_cycles", "runtime_prefetch_adjust"})
            t[name] = std::string("_region.") + name;
        return t;
    }();
    return table;
}

// The search resumes at the erase position, because the following text has moved there; adjacent
// copies are therefore found too.
void erase_all(std::string& text, const std::string& what) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// The cast is needed because isalnum is undefined for negative char values other than EOF.
bool token_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Looks up whole identifiers, so a name that merely contains a table entry stays as it is. Run it
// once per text: a second pass would find bus_read_u8 within _region.bus_read_u8 and prefix it
// again.
std::string rename_tokens(const std::string& text) {
    const auto& table = region_renames();
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t i = 0;
    while (i < text.size()) {
        if (!token_char(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && token_char(text[end])) ++end;
        const std::string token = text.substr(i, end - i);
        auto it = table.find(token);
        out += it == table.end() ? token : it->second;
        i = end;
    }
    return out;
}

// Whether the last statement of `text` never falls through: a tail call or
// dispatch, a return or a goto.
bool ends_in_transfer(const std::string& text) {
    // Only the last non-blank line counts, stripped of its indent. "        return;\n" gives true,
    // while a closing brace or "if (x) return;" gives false, since control may pass those.
    const size_t end = text.find_last_not_of(" \n");
    if (end == std::string::npos) return false;
    const size_t line = text.rfind('\n', end);
    const size_t first = text.find_first_not_of(' ', line == std::string::npos ? 0 : line + 1);
    const std::string statement = text.substr(first, end + 1 - first);
    return statement.rfind("TOLVANE_TAIL_", 0) == 0 || statement == "return;" || statement.rfind("goto ", 0) == 0;
}

}  // namespace

std::string lower_instruction(const DecodedInstruction& insn, const EmitContext& context, bool* unlowered) {
    check_live_immediate(insn, context);
    check_pc_base(insn, context);
    if (unlowered) *unlowered = false;
    const uint32_t pc = insn.pc;
    const uint32_t next = pc + (insn.thumb ? 2 : 4);
    std::string out;
    // An undefined word is reported only when its condition passes, as the
    // processor (and the interpreter) skip a failed one.
    if (insn.is_undefined && insn.cond == COND_AL) {
        undefined_form(out, pc, context, kFour);
        return out;
    }
    const std::string cyc = cycle_var_name(pc);
    const std::string failed = failed_condition_cost_expr(insn, context);
    const bool batch = context.batch_mode != 0;
    if (insn.cond == COND_NV && batch) {
        out += "    /* cond NV: never executes */\n";
        out += "    " + batch_count_statement(failed, next, context) + "\n";
        return out;
    }
    // R15 holds this instruction's own address while the trace hook runs and moves on before the
    // tick. The frame entry check is not written here.
    if (insn.cond == COND_NV) {
        out += "    /* cond NV: never executes */\n";
        out += "    g_cpu.R[15] = " + pc_expr(pc, context) + ";\n";
        out += "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
        out += "    g_cpu.R[15] = " + pc_expr(next, context) + ";\n";
        out += "    runtime_tick(" + failed + ");\n";
        return out;
    }
    if (batch && context.batch_counted) {
        // A member of a stretch of constant cycles: the stretch counts them.
        const bool al = insn.cond == COND_AL;
        if (!al) out += "    if (" + condition_test(insn.cond, context) + ") {\n";
        if (!lower_body(out, insn, context, al ? kFour : kEight)) {
            unimplemented_form(out, insn, context, al ? kFour : kEight);
            if (unlowered) *unlowered = true;
        }
        if (!al) out += "    }\n";
        return out;
    }
    const bool swi = kind_of(insn) == InstructionKind::SWI;
    // When this wait is not empty, the full cost is just the constant cycle count, and the wait is
    // added after the body, so it is evaluated with the state the body leaves.
    const std::string late_wait = late_fetch_wait_expr(insn, context);
    const std::string full =
        late_wait.empty() ? full_cost_expr(insn, context) : std::to_string(instruction_cycle_count(insn)) + "u";
    if (!batch) {
        // R15 is stored before the entry check because that check may return at once, leaving the
        // guest at this instruction, not yet run.
        out += "    g_cpu.R[15] = " + pc_expr(pc, context) + ";\n";
        out += "    if (runtime_frame_enter()) return;\n";
    }
    const bool al = insn.cond == COND_AL;
    // The variable starts at the failed cost unless the instruction is unconditional, and is
    // raised inside the condition. With costs 1 and 3, a failed test charges 1 and a passed one 3.
    // SWI starts at the failed cost even when unconditional and is not raised in this frame.
    out += "    uint32_t " + cyc + " = " + (al && !swi ? full : failed) + ";\n";
    if (!al) {
        out += "    if (" + condition_test(insn.cond, context) + ") {\n";
        if (!swi && !insn.is_undefined) out += kEight + cyc + " = " + full + ";\n";
    }
    const std::string& indent = al ? kFour : kEight;
    if (insn.is_undefined) {
        undefined_form(out, pc, context, indent);
    } else if (!lower_body(out, insn, context, indent)) {
        unimplemented_form(out, insn, context, indent);
        if (unlowered) *unlowered = true;
    }
    if (!late_wait.empty()) out += indent + cyc + " += " + late_wait + ";\n";
    // This brace also makes ends_in_transfer answer false for a conditional transfer, so the path
    // where the condition fails still gets its count or tick.
    if (!al) out += "    }\n";
    // A call or return in a batched run charges the run itself and leaves it.
    if (batch && batch_transfer(insn) && ends_in_transfer(out)) return out;
    if (batch) {
        out += "    " + batch_count_statement(cyc, next, context) + "\n";
        return out;
    }
    // An unconditional transfer leaves the frame: nothing after it runs. A
    // call that came back has ticked its cycles and left R15 at the next
    // instruction.
    if (al && ends_in_transfer(out)) return out;
    // Recognises a returning call by the exact text with which its lowering zeroes the cycle
    // variable. The declaration cannot match, as its type stands before the name. Conditional
    // forms go on, and on the zeroed path tick 0.
    if (al && out.find(kFour + cyc + " = 0u;\n") != std::string::npos) return out;
    // R15 must already name the next instruction when the tick runs.
    out += "    g_cpu.R[15] = " + pc_expr(next, context) + ";\n";
    out += "    runtime_tick(" + cyc + ");\n";
    return out;
}

std::string emit_instruction(const DecodedInstruction& insn, const EmitContext& context, bool* unlowered) {
    if (!context.region_mode) return lower_instruction(insn, context, unlowered);
    const uint16_t k = insn.kind;
    // Kinds 9 to 12 are the compare and test operations, which write no destination, so their rd
    // field is not held to the rule against R15.
    const bool test = k >= 9 && k <= 12;
    bool ok = !insn.is_undefined && !insn.is_branch && !insn.writes_pc;
    ok = ok && ((k >= 1 && k <= 16) || (k >= 23 && k <= 30)) && (test || insn.rd != 15);
    ok = ok && context.pc_base.empty() && !context.live_immediate;
    ok = ok && !(context.no_region_pcs && context.no_region_pcs->count(insn.pc));
    if (!ok) throw std::invalid_argument(kRegionShapeRefusal);
    bool gap = false;
    // The lowering reports a missing body through the flag and still returns text, so the flag
    // must be turned into a refusal here.
    std::string text = lower_instruction(insn, context, &gap);
    if (gap) throw std::invalid_argument(kRegionLoweringRefusal);
    if (unlowered) *unlowered = false;
    // Must match the line written by lower_instruction character for character, or the early
    // return stays in the region.
    erase_all(text, "    if (runtime_frame_enter()) return;\n");
    // Trace statements have to go before the renaming, which would change runtime_trace_enabled
    // and hide them from this search.
    const std::string trace = "if (runtime_trace_enabled()) runtime_trace_event(";
    for (size_t at = text.find(trace); at != std::string::npos; at = text.find(trace, at)) {
        const size_t newline = text.find('\n', at);
        // Cuts through the newline, or to the end of the text if there is none, so each trace
        // statement must fit on one line. Its indent remains as harmless blanks.
        text.erase(at, newline == std::string::npos ? std::string::npos : newline - at + 1);
    }
    return rename_tokens(text);
}

// One unlowered instruction marks the whole list incomplete, yet it still has text and is counted.
// A refusal thrown midway discards everything gathered so far.
EmittedInstructions emit_instructions(const std::vector<DecodedInstruction>& list, const EmitContext& context) {
    EmittedInstructions result;
    for (const DecodedInstruction& insn : list) {
        bool unlowered = false;
        result.text += emit_instruction(insn, context, &unlowered);
        if (unlowered) result.incomplete = 1;
    }
    result.count = list.size();
    return result;
}

}  // namespace armv4t
