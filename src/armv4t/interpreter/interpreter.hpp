#pragma once
#include <cstdint>

#include "armv4t/bus.hpp"
#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/cpu_state.hpp"

namespace armv4t {

enum class ExecStatus : uint8_t {
    Next = 0,           // executed or skipped; R15 advanced by 4 or 2
    Branch = 1,         // R15 was written and holds the next address
    ModeRestored = 2,   // CPSR restored from SPSR (exception return)
    Swi = 3,            // SWI whose condition passed; nothing changed
    Undefined = 4,      // record marked undefined; nothing changed
    NotImplemented = 5, // kind without an implementation; nothing changed
};

// Executes one decoded instruction. When `cycles` is not null it receives the
// instruction's cycle count; when it is null no timing query of the bus is made.
ExecStatus execute_instruction(CpuState& state, Bus& bus, const DecodedInstruction& insn,
                               int32_t* cycles);
// The same, with the opcode-fetch wait states inside `fetch` taken from it
// instead of from the bus (which must answer them the same way).
ExecStatus execute_instruction(CpuState& state, Bus& bus, const DecodedInstruction& insn,
                               int32_t* cycles, const FetchWaits& fetch);

// An instruction handler: what execute_instruction does for one kind of
// record, over the bus type `B` (`fetch` may be null). select_handler picks
// it from the record once, so a caller that keeps decoded records can keep
// the handler beside them; calling it is execute_instruction on that record.
// The handlers are defined in interpreter/handlers.hpp and instantiated
// there for armv4t::Bus.
template <typename B>
using Handler = ExecStatus (*)(CpuState& state, B& bus, const DecodedInstruction& insn, int32_t* cycles,
                               const FetchWaits* fetch);
template <typename B> Handler<B> select_handler(const DecodedInstruction& insn);
extern template Handler<Bus> select_handler<Bus>(const DecodedInstruction& insn);

namespace condition_tables {
// For each N Z C V combination (flags bits 0-3), bit c set when condition c passes.
constexpr uint16_t make_pass_mask(unsigned nzcv) {
    const bool n = nzcv & 1, z = nzcv & 2, c = nzcv & 4, v = nzcv & 8;
    const bool pass[15] = {z, !z, c, !c, n, !n, v, !v, c && !z, !c || z,
                           n == v, n != v, !z && n == v, z || n != v, true};
    uint16_t mask = 0;
    for (unsigned i = 0; i < 15; ++i)
        if (pass[i]) mask = static_cast<uint16_t>(mask | (1u << i));
    return mask; // NV (15) never passes
}
constexpr uint16_t pass_masks[16] = {
    make_pass_mask(0), make_pass_mask(1), make_pass_mask(2), make_pass_mask(3),
    make_pass_mask(4), make_pass_mask(5), make_pass_mask(6), make_pass_mask(7),
    make_pass_mask(8), make_pass_mask(9), make_pass_mask(10), make_pass_mask(11),
    make_pass_mask(12), make_pass_mask(13), make_pass_mask(14), make_pass_mask(15),
};
} // namespace condition_tables

// EQ Z, NE !Z, CS C, CC !C, MI N, PL !N, VS V, VC !V, HI C&!Z, LS !C|Z,
// GE N=V, LT N!=V, GT !Z&N=V, LE Z|N!=V, AL; NV and larger values never pass.
inline bool condition_passed(uint8_t cond, const uint8_t& flags) {
    return cond < 16 && ((condition_tables::pass_masks[flags & 0xF] >> cond) & 1u) != 0;
}

// Value and carry-out of the instruction's `op2`.
ShifterResult shifter_operand(const CpuState& state, const DecodedInstruction& insn);

// Exception return: in User or System mode only R15 = target; otherwise the
// CPSR is restored from the current SPSR with R8-R14 rebanked, then R15 = target.
void exception_return(CpuState& state, uint32_t target);

// The restore without touching R15.
void restore_cpsr_from_spsr(CpuState& state);

// Exception entries: IRQ (R14 = next + 4, R15 = 0x18) and SWI (R14 =
// return_address, R15 = 0x08).
void enter_irq(CpuState& state, uint32_t next);
void enter_swi(CpuState& state, uint32_t return_address);

// R[reg]; for 15 the instruction's pc + 8 (ARM) or + 4 (Thumb).
uint32_t read_register(const CpuState& state, uint8_t reg, const DecodedInstruction& insn);

// The value an STM stores for r15.
uint32_t stored_pc_value(const DecodedInstruction& insn);

} // namespace armv4t
