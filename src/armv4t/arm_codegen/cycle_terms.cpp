// Cycle texts of the translation scheme: fetch waits read from the live wait
// table, constant folding, refills and the prefetch and swap terms.
#include <cctype>
#include <cstdio>

#include "armv4t/arm_codegen/lowering.hpp"
#include "armv4t/cycle_model.hpp"

namespace armv4t {
namespace {

// A region is the top byte of an address, and these are the ones whose waits are looked up in the
// live table. Regions 5 and 6 stay out because fetch_wait_expr gives them a constant.
bool waited_region(uint32_t region) { return region == 2 || (region >= 8 && region <= 14); }

std::string wait_entry(bool sequential, bool thumb, const std::string& index) {
    std::string out = "(uint32_t)g_runtime_waits.";
    out += sequential ? "s" : "n";
    out += thumb ? "16[" : "32[";
    out += index;
    out += ']';
    return out;
}

// The digits of a plain constant "123u", or -1.
long plain_constant(const std::string& text) {
    // A table read ends in ']' and so gives -1, which tells the callers that the wait can't be
    // folded. A lone "u" fails on its length.
    if (text.size() < 2 || text.back() != 'u') return -1;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    return std::stol(text.substr(0, text.size() - 1));
}

bool is_alu_writing_rd(uint16_t kind) { return (kind >= 1 && kind <= 8) || (kind >= 13 && kind <= 16); }

}  // namespace

std::string fetch_wait_expr(uint32_t address, bool thumb, bool sequential) {
    if (address > 0x0FFFFFFFu) return "0u";
    const uint32_t region = address >> 24;
    if (waited_region(region)) return wait_entry(sequential, thumb, std::to_string(region));
    // A 32-bit fetch from these 16-bit wide regions takes two bus accesses, hence one extra cycle.
    // A Thumb fetch needs one and falls through to zero.
    if (!thumb && (region == 5 || region == 6)) return "1u";
    return "0u";
}

namespace {

// STR, STRB, STRH, STM, SWP, SWPB.
bool store_changes_waits(const DecodedInstruction& insn) {
    const uint16_t k = insn.kind;
    return k == 24 || k == 26 || k == 28 || k == 32 || k == 33 || k == 34;
}

std::string own_fetch_wait(uint32_t pc, bool thumb, bool sequential, const EmitContext& context) {
    // Without a base the address is final, so its region is resolved here. With one, the region is
    // taken from the base at run time, and the mask keeps the index within 0 to 15. The offset of
    // pc from the base is ignored, so it must not carry into the top byte.
    if (context.pc_base.empty()) return fetch_wait_expr(pc, thumb, sequential);
    return wait_entry(sequential, thumb, "(" + context.pc_base + " >> 24) & 15u");
}

}  // namespace

// Folds a constant wait into the count: n = 3 with wait "1u" gives "4u", while a cartridge fetch
// stays a sum such as "3u + (uint32_t)g_runtime_waits.s16[8]". The sum has no parentheses, so it
// fits as an argument or after +=, but not beside a tighter operator.
std::string cycles_expr(uint32_t n, uint32_t pc, bool thumb, bool sequential, const EmitContext& context) {
    const std::string wait = own_fetch_wait(pc, thumb, sequential, context);
    if (wait == "0u") return std::to_string(n) + "u";
    const long constant = plain_constant(wait);
    if (constant >= 0) return std::to_string(n + static_cast<uint32_t>(constant)) + "u";
    return std::to_string(n) + "u + " + wait;
}

uint32_t instruction_cycle_count(const DecodedInstruction& insn) {
    const uint16_t k = insn.kind;
    uint32_t n = static_cast<uint32_t>(base_cycles(k));
    // Taking the shift amount from a register costs one internal cycle. A write to R15 adds two
    // for the refill, so an ADD to R15 with such a shift ends at the base count plus 3.
    if (k >= 1 && k <= 16 && insn.op2.is_register && insn.op2.reg.by_register) n += 1;
    if ((is_alu_writing_rd(k) || (k == 23 || k == 25 || k == 27 || k == 29 || k == 30)) && insn.rd == 15) n += 2;
    // An empty list counts as a load of R15, which is how this CPU treats it.
    if (k == 31 && (insn.block.register_list == 0 || (insn.block.register_list & 0x8000))) n += 2;
    return n;
}

std::string full_cost_expr(const DecodedInstruction& insn, const EmitContext& context) {
    // Operand cycles come between this fetch and the next and break the sequence, so those kinds
    // are priced with the nonsequential wait.
    return cycles_expr(instruction_cycle_count(insn), insn.pc, insn.thumb, !has_operand_cycles(insn.kind), context);
}

std::string late_fetch_wait_expr(const DecodedInstruction& insn, const EmitContext& context) {
    // Empty text means there is no wait to read again. The wait is built with the same arguments
    // as in full_cost_expr, so both name the same table entry.
    if (context.batch_mode || !store_changes_waits(insn)) return "";
    const std::string wait = own_fetch_wait(insn.pc, insn.thumb, !has_operand_cycles(insn.kind), context);
    return plain_constant(wait) >= 0 ? "" : wait;
}

std::string failed_condition_cost_expr(const DecodedInstruction& insn, const EmitContext& context) {
    return cycles_expr(1, insn.pc, insn.thumb, true, context);
}

// Gives the waits of the refill's two fetches, one nonsequential and one sequential; an empty text
// means none are added. For an ARM target in region 5 or 6 that is 1 + 1 = "2u". With a base the
// region is unknown here, so the runtime works it out.
std::string refill_text(uint32_t target, bool thumb, const EmitContext& context) {
    if (!context.pc_base.empty())
        return "runtime_refill_cycles(" + pc_expr(target, context) + ", " + (thumb ? "1u)" : "0u)");
    if (target > 0x0FFFFFFFu) return "";
    const uint32_t region = target >> 24;
    if (waited_region(region))
        return fetch_wait_expr(target, thumb, false) + " + " + fetch_wait_expr(target, thumb, true);
    if (!thumb && (region == 5 || region == 6)) return "2u";
    return "";
}

// Serves targets that the generated code computes. It adds to the cycle variable, so it has to
// come before the tick that spends that variable.
std::string refill_line(uint32_t pc, const std::string& target, const std::string& thumb,
                        const std::string& indent) {
    return indent + cycle_var_name(pc) + " += runtime_refill_cycles(" + target + ", " + thumb + ");\n";
}

std::string prefetch_adjust_line(const DecodedInstruction& insn, const std::string& cycles,
                                 const std::string& address, const std::string& indent,
                                 const EmitContext& context) {
    const uint32_t region = insn.pc >> 24;
    if (region < 8 || region > 13) return "";
    if (context.batch_mode)
        return indent + cycle_var_name(insn.pc) + " += runtime_batch_prefetch_adjust(" + cycles + ", " +
               address + ", " + pc_expr(insn.pc, context) + ", " + (insn.thumb ? "1u" : "0u") + ");\n";
    return indent + cycle_var_name(insn.pc) + " += runtime_prefetch_adjust(" + cycles + ", " + address + ", " +
           pc_expr(insn.pc, context) + ", " + (insn.thumb ? "1u" : "0u") + ");\n";
}

std::string transfer_tick(const std::string& cycles, uint32_t pc, const EmitContext& context) {
    if (context.batch_mode) return "_batch += " + cycles + "; runtime_batch_leave_across(_batch, " + cycles + ", _room);";
    if (context.region_mode || !context.pc_base.empty()) return tick_statement(cycles, context);
    return "runtime_tick_carry(" + cycles + ", " + hex_literal(pc) + ");";
}

bool carries_batch(const DecodedInstruction& insn) {
    switch (kind_of(insn)) {
    case InstructionKind::BL: case InstructionKind::BL_LO: case InstructionKind::BX: return true;
    case InstructionKind::LDM: return insn.block.load && (insn.block.register_list & 0x8000) && !insn.block.user_bank;
    default: return false;
    }
}

std::string tick_statement(const std::string& cycles, const EmitContext& context) {
    // Two statements in one text, so a caller placing it under an if has to add braces.
    if (context.batch_mode)
        return "_batch += " + cycles + "; runtime_batch_leave(_batch, " + cycles + ", _room);";
    return "runtime_tick(" + cycles + ");";
}

namespace {

// The deferred flags a way out of a batched run sets first, or nothing.
std::string fixup(const EmitContext& context) {
    return context.batch_flag_fixup.empty() ? "" : context.batch_flag_fixup + " ";
}

}  // namespace

std::string batch_leave_statement(uint32_t pc, const EmitContext& context) {
    // The braces make this one statement. The deferred flags are set before the goto takes control
    // out of the run.
    return "{ " + fixup(context) + "runtime_batch_break_off(_batch); goto " + context.batch_leave_to + pc_suffix(pc) +
           "; }";
}

bool batch_store(const DecodedInstruction& insn) {
    const uint16_t k = insn.kind;
    return k == 24 || k == 26 || k == 28 || k == 32;
}

std::string batch_code_write_test(const DecodedInstruction& insn, const std::string& address, uint32_t bytes,
                                  const EmitContext& context, const std::string& indent) {
    const uint32_t next = insn.pc + (insn.thumb ? 2u : 4u);
    if (!context.batch_mode || next >= context.batch_code_end) return "";
    // Tests whether the written bytes overlap the run's code: for a run from 0x03000000 to
    // 0x03000040, a 4-byte store at 0x0300003C hits and one at 0x03000040 doesn't. On a hit the
    // flags and cycles are settled first, then control goes to the next instruction's own label.
    return indent + "if ((" + address + " < " + hex_literal(context.batch_code_end) + ") & (" + address + " + " +
           std::to_string(bytes) + "u > " + hex_literal(context.batch_start) + ")) { " + fixup(context) + "_batch += " +
           cycle_var_name(insn.pc) +
           "; runtime_batch_leave_at(_batch, " + cycle_var_name(insn.pc) + ", _room, " + hex_literal(next) +
           "); goto B" + pc_suffix(next) + "; }\n";
}

const uint32_t* next_batch_run(uint32_t target, const EmitContext& context) {
    if (!context.batch_mode || !context.batch_runs || (target >> 24) != (context.batch_start >> 24)) return nullptr;
    const auto run = context.batch_runs->find(target);
    return run == context.batch_runs->end() ? nullptr : &run->second;
}

std::string batch_chain_test(uint32_t target, uint32_t bytes, const EmitContext& context) {
    return "if (runtime_batch_goes_on(_batch, _room, " + pc_expr(target, context) + ", " + decimal(bytes) +
           "u)) goto F" + pc_suffix(target) + ";";
}

std::string batch_count_statement(const std::string& cycles, uint32_t next, const EmitContext& context) {
    // The cycles are added before the room is tested. While there is room, control falls through
    // with the deferred flags still pending.
    return "_batch += " + cycles + "; if (runtime_batch_full(_batch, _room)) { " + fixup(context) +
           "runtime_batch_tick_at(_batch, " + cycles +
           ", " + pc_expr(next, context) + "); goto " + context.batch_next + "; }";
}

std::string swap_access_cycles(const DecodedInstruction& insn, const std::string& address, uint32_t width,
                               const std::string& indent, const EmitContext& context) {
    const std::string name = local_name("_sa", insn.pc);
    std::string out;
    // Read and write are taken to cost the same, so the access is priced once and doubled. In C++
    // & binds looser than +, so an address text such as "a + b" is aligned as a whole.
    put(out, indent, "uint32_t " + name + " = runtime_mem_cycles(" + address + (width == 4 ? " & ~3u" : "") +
                         ", " + std::to_string(width) + "u, 0u);");
    put(out, indent, cycle_var_name(insn.pc) + " += 2u * " + name + ";");
    out += prefetch_adjust_line(insn, name + " + 1u", address, indent, context);
    out += prefetch_adjust_line(insn, name, address, indent, context);
    return out;
}

}  // namespace armv4t
