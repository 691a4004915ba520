#pragma once
// The lowerings behind emit_instruction: each appends the statements of one
// instruction class, every line prefixed by `indent` (four blanks for an
// unconditional instruction, eight inside its condition block).
#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/arm_codegen/emit_context.hpp"

namespace armv4t {

// ---- cycle terms -------------------------------------------------------------

// Wait term of an opcode fetch at a fixed address.
std::string fetch_wait_expr(uint32_t address, bool thumb, bool sequential);
// n plus the fetch wait of the instruction at pc, folded where constant.
std::string cycles_expr(uint32_t n, uint32_t pc, bool thumb, bool sequential, const EmitContext& context);
// Count of an executed instruction before its fetch wait.
uint32_t instruction_cycle_count(const DecodedInstruction& insn);
std::string full_cost_expr(const DecodedInstruction& insn, const EmitContext& context);
// A store may write WAITCNT or the memory control: the interpreter counts its
// fetch wait, data cycles and prefetch correction from the table as the store
// left it. The fetch wait the executed store adds after its accesses, or
// empty where full_cost_expr holds it (a constant wait, or a batched run,
// which leaves before any store outside work RAM).
std::string late_fetch_wait_expr(const DecodedInstruction& insn, const EmitContext& context);
std::string failed_condition_cost_expr(const DecodedInstruction& insn, const EmitContext& context);
// Refill of a branch to a known target; empty when no line is needed.
std::string refill_text(uint32_t target, bool thumb, const EmitContext& context);
std::string refill_line(uint32_t pc, const std::string& target, const std::string& thumb,
                        const std::string& indent);
std::string prefetch_adjust_line(const DecodedInstruction& insn, const std::string& cycles,
                                 const std::string& address, const std::string& indent,
                                 const EmitContext& context);
// The clock advance of an exit: runtime_tick, or inside a batched run the
// charge of the run so far plus `cycles`.
std::string tick_statement(const std::string& cycles, const EmitContext& context);
// The tick of a call or a return at `pc` (BL, BX, a pop of the pc): in the
// ordinary form of fixed-address code runtime_tick_carry, which carries what
// a batched run ending before it handed over; in a batched run the run's
// charge, handing its checks over to where it lands; else tick_statement.
std::string transfer_tick(const std::string& cycles, uint32_t pc, const EmitContext& context);
// Whether the instruction's ordinary form ticks with transfer_tick, so that
// a batched run ending before it hands its checks over.
bool carries_batch(const DecodedInstruction& insn);
// Inside a batched run: `cycles` join the run's, and when they reach its room
// the instruction ticks them itself and the run goes on at `next`.
std::string batch_count_statement(const std::string& cycles, uint32_t next, const EmitContext& context);
// Inside a batched run: the statement that leaves for the ordinary form of
// the instruction at `pc` before it runs, charging what the run ran.
std::string batch_leave_statement(uint32_t pc, const EmitContext& context);
// A store a batched run may hold (STR, STRB, STRH, STM); and, in a run of
// work-RAM code, the test after one of `bytes` from the aligned `address`
// that leaves for the next instruction's ordinary form where it reached the
// run's instructions (else "", also after the last).
bool batch_store(const DecodedInstruction& insn);
std::string batch_code_write_test(const DecodedInstruction& insn, const std::string& address, uint32_t bytes,
                                  const EmitContext& context, const std::string& indent);
// Inside a batched run: the bytes of the range's batched run that starts at
// `target` in the run's window, or null; and the test that goes on batched
// there (its break range clear, the gathered cycles short of the room).
const uint32_t* next_batch_run(uint32_t target, const EmitContext& context);
std::string batch_chain_test(uint32_t target, uint32_t bytes, const EmitContext& context);
std::string swap_access_cycles(const DecodedInstruction& insn, const std::string& address, uint32_t width,
                               const std::string& indent, const EmitContext& context);

// ---- control flow --------------------------------------------------------------

// A callee a batched run's call may run in place: straight cartridge code of
// at most a few instructions a batched run holds, none of them a branch, a
// call or a write of LR, up to a BX LR; a translated function no mod hooks.
// `body` receives its instructions, the BX last.
bool leaf_callee(const EmitContext& context, uint32_t caller_pc, uint32_t target, bool thumb,
                 std::vector<DecodedInstruction>& body);
// The in-place form of the call `call` to such a callee, ahead of the call's
// own lowering, which it falls back to; it goes on at E_<run_start>.
std::string inline_leaf_call(const DecodedInstruction& call, uint32_t target,
                             const std::vector<DecodedInstruction>& body, const EmitContext& batch,
                             uint32_t run_start);

std::string emit_branch(uint32_t target, uint32_t pc, bool call, uint32_t return_address, bool thumb,
                        const EmitContext& context, const std::string& indent);
bool lower_branch(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                  const std::string& indent);

// True when every path from the callee at `address` overwrites LR before reading it.
bool lr_dead_at(const uint8_t* image, uint64_t image_size, uint32_t image_base, uint32_t address, bool thumb);
bool lr_dead_walk(const uint8_t* image, uint64_t image_size, uint32_t image_base, uint32_t pc, bool thumb,
                  EmitPcSet& visited, int32_t& budget);

// ---- data processing and multiplies ----------------------------------------------

struct Operand2Code {
    std::string setup;  // whole indented lines, possibly empty
    std::string value;
    std::string carry;
};

Operand2Code lower_operand2(const DecodedInstruction& insn, const EmitContext& context, const std::string& indent);
bool lower_data_processing(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                           const std::string& indent);
// The statement that sets the flags an S data-processing instruction lowered
// with flags_defer kept in the deferred slots, while `_dfp` says they wait.
std::string deferred_flags_statement(const DecodedInstruction& insn, const EmitContext& context);
bool lower_multiply(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                    const std::string& indent);

// ---- memory ------------------------------------------------------------------------

bool lower_single_transfer(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                           const std::string& indent);
bool lower_block_transfer(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                          const std::string& indent);
void lower_swap(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                const std::string& indent);

// ---- status registers, SWI, exception returns, gaps --------------------------------

extern const char* const kPrivilegedModeTest;
void lower_mrs(std::string& out, const DecodedInstruction& insn, const std::string& indent);
void lower_msr(std::string& out, const DecodedInstruction& insn, const std::string& indent);
void lower_swi(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
               const std::string& indent);
void exception_return_form_a(std::string& out, uint32_t pc, const std::string& indent);
void exception_return_form_b(std::string& out, uint32_t pc, const std::string& indent);
void exception_return_form_c(std::string& out, const std::string& indent);
void undefined_form(std::string& out, uint32_t pc, const EmitContext& context, const std::string& indent);
void unimplemented_form(std::string& out, const DecodedInstruction& insn, const EmitContext& context,
                        const std::string& indent);

// "prefix_%08X" of pc: the name of an emitted local.
inline std::string local_name(const char* prefix, uint32_t pc) { return prefix + pc_suffix(pc); }
// Appends indent + text + "\n".
inline void put(std::string& out, const std::string& indent, const std::string& text) {
    out += indent;
    out += text;
    out += '\n';
}

}  // namespace armv4t
