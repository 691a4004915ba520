/*
 * Instantiates handler selection for Bus and moves CpuState between processor modes. Both
 * exception entries share enter_exception, which banks R13 and R14 and fills the new mode's SPSR;
 * exception_return goes back through restore_cpsr_from_spsr. execute_instruction selects a handler
 * on each call and runs it at once.
 */
#include "armv4t/interpreter/interpreter.hpp"

#include "armv4t/interpreter/handlers.hpp"

namespace armv4t {

template Handler<Bus> select_handler<Bus>(const DecodedInstruction& insn);

namespace {

// Enters an exception mode: SPSR = CPSR, ARM state, I set, F kept.
void enter_exception(CpuState& state, uint8_t mode, uint32_t r14, uint32_t vector) {
    const uint32_t old_cpsr = packed_cpsr(state);
    const int old_bank = bank_of_mode(state.mode);
    const int new_bank = bank_of_mode(mode);
    state.spsr_bank[new_bank] = old_cpsr;
    // Saved before the new bank is read, so an entry within the same bank keeps its R13.
    state.r13_bank[old_bank] = state.r[13];
    state.r14_bank[old_bank] = state.r[14];
    state.r[13] = state.r13_bank[new_bank];
    state.r[14] = r14;
    state.flags = static_cast<uint8_t>((state.flags & ~FLAG_T) | FLAG_I);
    state.thumb = 0;
    state.mode = mode;
    state.r[15] = vector;
}

} // namespace

ShifterResult shifter_operand(const CpuState& state, const DecodedInstruction& insn) {
    return insn.thumb ? exec::any_operand2<true>(state, insn) : exec::any_operand2<false>(state, insn);
}

void restore_cpsr_from_spsr(CpuState& state) {
    if (is_user_or_system(state.mode)) return;
    // unpack_cpsr overwrites state.mode, but rebank still needs the mode being left.
    const uint8_t old_mode = state.mode;
    unpack_cpsr(state, state.spsr_bank[bank_of_mode(old_mode)]);
    // R8-R12 are exchanged even when the banks are equal.
    rebank(state, state.r, old_mode, state.mode);
}

void exception_return(CpuState& state, uint32_t target) {
    restore_cpsr_from_spsr(state);
    state.r[15] = target;
}

// For next = 0x1000, R14 is 0x1004, so a handler ending in SUBS PC, LR, #4 resumes at 0x1000.
void enter_irq(CpuState& state, uint32_t next) {
    enter_exception(state, MODE_IRQ, next + 4, 0x18);
}

void enter_swi(CpuState& state, uint32_t return_address) {
    enter_exception(state, MODE_SUPERVISOR, return_address, 0x08);
}

uint32_t read_register(const CpuState& state, uint8_t reg, const DecodedInstruction& insn) {
    if (reg != 15) return state.r[reg];
    return insn.pc + (insn.thumb ? 4 : 8);
}

// Thumb at 0x102: 0x106 aligns down to 0x104, giving 0x108. ARM at 0x100 gives 0x10C.
uint32_t stored_pc_value(const DecodedInstruction& insn) {
    return insn.thumb ? ((insn.pc + 4) & ~3u) + 4 : insn.pc + 12;
}

// Without a fetch record, fetch_waits takes opcode-fetch waits from the bus.
ExecStatus execute_instruction(CpuState& state, Bus& bus, const DecodedInstruction& insn, int32_t* cycles) {
    return select_handler<Bus>(insn)(state, bus, insn, cycles, nullptr);
}

ExecStatus execute_instruction(CpuState& state, Bus& bus, const DecodedInstruction& insn, int32_t* cycles,
                               const FetchWaits& fetch) {
    return select_handler<Bus>(insn)(state, bus, insn, cycles, &fetch);
}

} // namespace armv4t
