#pragma once
// The record every lowering of the code emitter reads, and the text helpers
// that write guest addresses, registers and locals the one way emitted code
// spells them.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "armv4t/decoded_instruction.hpp"

namespace armv4t {

using EmitNames = std::unordered_map<uint64_t, std::string>;  // (pc << 1) | thumb -> host function
using EmitPcSet = std::unordered_set<uint32_t>;
using EmitKeySet = std::unordered_set<uint64_t>;
using EmitCallMap = std::unordered_map<uint32_t, uint32_t>;   // call pc -> callee

struct EmitContext {
    const EmitNames* names = nullptr;
    uint32_t range_start = 0;
    uint32_t range_end = 0;
    uint8_t thumb = 0;
    uint8_t return_bx = 0;
    std::string pc_base;          // empty: static form; else the range's run-time base
    uint8_t live_immediate = 0;
    const EmitPcSet* idle_sites = nullptr;
    const EmitPcSet* no_region_pcs = nullptr;
    const EmitCallMap* noreturn_calls = nullptr;
    const EmitCallMap* pair_calls = nullptr;  // second half of a Thumb BL pair -> the pair's target
    const EmitPcSet* labels = nullptr;
    const EmitKeySet* hooked_keys = nullptr;  // functions a mod hooks at their entry
    uint8_t region_mode = 0;
    // 1 inside a batched straight run: no per-instruction yield test or clock
    // advance; cycles gather in `_batch`, an instruction whose cycles reach
    // `_room` ticks and leaves the run to `batch_next`, and a memory access
    // outside work RAM leaves the run at its own instruction's ordinary form
    // (label B_<pc>).
    uint8_t batch_mode = 0;
    uint32_t batch_start = 0;  // the run's first pc (label F_<pc> after its test)
    std::string batch_next;    // where the run goes on after an instruction that ticked
    // The label prefix an instruction leaves the run to before it runs: its
    // ordinary form (B_<pc>), or the call of an inlined callee from there.
    std::string batch_leave_to = "B";
    // In a batched run of work-RAM code: the pc after the run, whose bytes it
    // tested where it was entered; a store that reaches them leaves for the
    // next instruction's ordinary form. 0 elsewhere.
    uint32_t batch_code_end = 0;
    // The range's batched runs, start pc -> bytes: a local branch to the start
    // of another run in the same window goes on batched there.
    const std::unordered_map<uint32_t, uint32_t>* batch_runs = nullptr;
    // 1 inside a stretch of a batched run whose cycles are constant: the
    // stretch counts them once, so its instructions count none.
    uint8_t batch_counted = 0;
    // The flags (kFlagN..kFlagV) that something after the instruction reads
    // before another instruction sets them: an S instruction that sets none
    // of them writes no flags.
    uint8_t flags_live = 0xF;
    // Inside a batched run, an S instruction whose flags the run overwrites
    // before anything reads them, but which a way out of the run before that
    // overwrite may need (the ordinary form can take an interrupt there):
    // with flags_defer 1 it keeps its flag setter's operands in `_df0`..`_df3`
    // and sets `_dfp`, and every way out until the overwrite makes
    // `batch_flag_fixup` (deferred_flags_statement) first.
    uint8_t flags_defer = 0;
    std::string batch_flag_fixup;
    // The bytes fixed-address code was read from (null elsewhere): a batched
    // literal-pool load takes its value from them.
    const uint8_t* image = nullptr;
    uint64_t image_size = 0;
    uint32_t image_base = 0;
};

constexpr uint8_t kFlagN = 8, kFlagZ = 4, kFlagC = 2, kFlagV = 1;
// The flags a data-processing instruction sets whenever it executes (a logic
// operation whose shifter carry is the C flag itself leaves C as it was),
// and those it reads: its condition, a carry-in, an RRX operand or the carry
// of a register-specified shift, which is C itself for a zero amount.
uint8_t flags_written(const DecodedInstruction& insn);
uint8_t flags_read(const DecodedInstruction& insn);

// printf-style append; a formatting error throws std::runtime_error rather
// than dropping the statement.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

std::string hex_literal(uint32_t value);   // "0x%08Xu"
std::string lower_hex(uint32_t value);     // "%x", in label names
inline std::string decimal(uint32_t value) { return std::to_string(value); }
inline std::string reg_name(uint32_t n) { return "g_cpu.R[" + decimal(n) + "]"; }
std::string pc_suffix(uint32_t pc);        // "_%08X"
std::string cycle_var_name(uint32_t pc);   // "_cyc_%08X"
std::string pc_expr(uint32_t pc, const EmitContext& context);
// R0-R14 as "g_cpu.R[n]"; R15 as the pipeline value (pc + 8 ARM, pc + 4 Thumb).
std::string reg_read_expr(uint32_t reg, uint32_t pc, bool thumb, const EmitContext& context);
// The value a block store writes for R15.
std::string stored_pc_expr(uint32_t pc, bool thumb, const EmitContext& context);
const uint32_t* find_noreturn_target(const EmitCallMap* map, uint32_t pc);
// Straight-line ALU, compare and single-transfer shapes a native region may hold.
bool region_eligible(const DecodedInstruction& insn);
// Shapes a batched straight run may hold: ALU work, multiplies, single and
// block transfers that leave the pc alone (no user bank), the first half of
// a Thumb BL (which sets only LR), and B (which ends the run).
bool batch_eligible(const DecodedInstruction& insn);
// A call or a return that ends a batched run: an unconditional BL (either
// half's second in Thumb) or BX.
bool batch_transfer(const DecodedInstruction& insn);
// A load from a fixed cartridge address: pc-relative with an immediate
// offset, no writeback, in the ROM windows and clear of the GPIO port's
// registers (whose reads count as side effects). A batched run reads it
// through the bus as its ordinary form would, without leaving.
bool rom_literal_load(const DecodedInstruction& insn);
// The value such a load gives (aligned, sign-extended as the load makes it)
// from the context's image; false where the image does not hold it or the
// literal is not aligned to its width.
bool rom_literal_value(const DecodedInstruction& insn, const EmitContext& context, uint32_t& value);

// Decodes the instruction at guest address pc of an image whose byte 0 lies at
// image_base; false when the bytes are not all inside the image.
bool decode_at(const uint8_t* image, uint64_t image_size, uint32_t image_base, uint32_t pc, bool thumb,
               DecodedInstruction& out);

}  // namespace armv4t
