#pragma once
// What every instruction handler shares (internal to the interpreter): the
// condition test, the pc advance and the cycle count around the operation,
// and the register and flag helpers. `B` is the bus type: armv4t::Bus for
// the reference interface, or a final class whose calls are then direct.
#include <cstdint>

#include "armv4t/arm_rules.hpp"
#include "armv4t/bus.hpp"
#include "armv4t/cycle_model.hpp"
#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "armv4t/interpreter/interpreter.hpp"

namespace armv4t::exec {

constexpr uint32_t ror32(uint32_t value, uint32_t amount) {
    amount &= 31;
    return amount == 0 ? value : (value >> amount) | (value << (32 - amount));
}
constexpr uint32_t sign_extend8(uint32_t value) { return static_cast<uint32_t>(static_cast<int8_t>(value)); }
constexpr uint32_t sign_extend16(uint32_t value) { return static_cast<uint32_t>(static_cast<int16_t>(value)); }

constexpr uint32_t carry_bit(const CpuState& state) { return (state.flags >> 2) & 1u; }

inline void set_nz(CpuState& state, uint32_t result) {
    state.flags = static_cast<uint8_t>((state.flags & ~(FLAG_N | FLAG_Z)) | (result >> 31) |
                                       (result == 0 ? FLAG_Z : 0));
}

// N Z C of a logical result, N Z C V of an arithmetic one.
inline void set_nzc(CpuState& state, uint32_t result, uint32_t carry) {
    state.flags = static_cast<uint8_t>((state.flags & ~(FLAG_N | FLAG_Z | FLAG_C)) | (result >> 31) |
                                       (result == 0 ? FLAG_Z : 0) | (carry << 2));
}
inline void set_nzcv(CpuState& state, uint32_t result, bool carry, bool overflow) {
    state.flags = static_cast<uint8_t>((state.flags & ~(FLAG_N | FLAG_Z | FLAG_C | FLAG_V)) | (result >> 31) |
                                       (result == 0 ? FLAG_Z : 0) | (carry ? FLAG_C : 0) |
                                       (overflow ? FLAG_V : 0));
}

inline void set_flag(CpuState& state, uint8_t flag, bool on) {
    state.flags = on ? (state.flags | flag) : (state.flags & static_cast<uint8_t>(~flag));
}

// Shift of a register value by an encoded ShiftType; `by_register`
// distinguishes an amount of 0 read from a register (no shift) from the
// immediate encodings of LSR/ASR #32.
[[gnu::always_inline]] inline ShifterResult shift_value(uint32_t v, uint8_t shift, uint32_t n, bool by_register,
                                                        uint32_t carry) {
    switch (static_cast<ShiftType>(shift)) {
    case ShiftType::LSL: return shift_lsl(v, n, carry);
    case ShiftType::LSR: return shift_lsr(v, n == 0 && !by_register ? 32 : n, carry);
    case ShiftType::ASR: return shift_asr(v, n == 0 && !by_register ? 32 : n, carry);
    case ShiftType::ROR: return shift_ror(v, n, carry);
    case ShiftType::RRX: return shift_rrx(v, carry);
    }
    return {v, carry};
}

// Opcode-fetch wait states: from `fetch` inside it, from the bus elsewhere.
template <typename B>
[[gnu::always_inline]] inline int32_t fetch_waits(B& bus, const FetchWaits* fetch, uint32_t address, bool halfword,
                                                  bool sequential) {
    if (fetch && fetch->holds(address)) [[likely]] return fetch->waits(halfword, sequential);
    return bus.wait_states(address, halfword, sequential);
}

// Data or multiplier cycles (X) and the prefetch adjustment (Q) of one step.
struct StepCycles {
    int32_t data = 0;
    int32_t prefetch = 0;
};

// The operation of one instruction: state, bus and record, with the cycle
// terms it adds; `timing` is false when no cycle count is wanted, and then
// no timing query of the bus is made.
template <typename B, bool Thumb> struct Step {
    CpuState& s;
    B& bus;
    const DecodedInstruction& insn;
    bool timing;
    StepCycles& extra;

    static constexpr uint32_t pc_mask = Thumb ? ~1u : ~3u;
    uint32_t pc() const { return insn.pc; }

    // Fetch-independent cycles of the instruction kept busy: prefetch model.
    [[gnu::always_inline]] int32_t prefetch(int32_t cycles) const {
        return bus.fetch_cycles(cycles, insn.pc, Thumb) - cycles;
    }
    [[gnu::always_inline]] int32_t access(uint32_t address, uint8_t width, bool sequential) const {
        return bus.access_cycles(address, width, sequential);
    }

    ExecStatus write_pc(uint32_t value) const {
        s.r[15] = value & pc_mask;
        return ExecStatus::Branch;
    }

    // Destination write of a load, swap, multiply or MRS; r15 is a branch.
    ExecStatus write_register(uint8_t reg, uint32_t value) const {
        if (reg == 15) [[unlikely]] return write_pc(value);
        s.r[reg] = value;
        return ExecStatus::Next;
    }

    // Base write-back; a base of r15 (unpredictable on the core) is taken as
    // a pc write so the step never both writes and advances the pc.
    void write_back(uint8_t base, uint32_t value, ExecStatus& status) const {
        if (base == 15) [[unlikely]]
            status = write_pc(value);
        else
            s.r[base] = value;
    }
};

// The fetch wait-state terms of the cycle count of an executed instruction
// at `pc`, whatever the fetch record holds (see run_step).
template <typename B, bool Thumb, uint16_t Kind>
[[gnu::noinline]] int32_t fetch_terms(B& bus, const FetchWaits* fetch, uint32_t pc, bool pc_written,
                                      const CpuState& state) {
    constexpr bool branch_kind = Kind >= kind_value(InstructionKind::B) && Kind <= kind_value(InstructionKind::BL_LO);
    int32_t total = fetch_waits(bus, fetch, pc, Thumb, !has_operand_cycles(Kind));
    if (pc_written) {
        // Pipeline refill at the new pc.
        if (!branch_kind) total += 2;
        const bool now_thumb = state.thumb != 0;
        total += fetch_waits(bus, fetch, state.r[15], now_thumb, false) +
                 fetch_waits(bus, fetch, state.r[15], now_thumb, true);
    }
    return total;
}

// Runs `op` (a Step<B, Thumb> -> ExecStatus) as an instruction of kind
// `Kind`: the condition first unless `Always`, then the operation, then the
// pc advance and the cycle count:
//   base + X + Q [+ 1 for a register shift amount] + fetch wait states
//   [+ 2 for a refill by a non-branch, + the refill's two fetches].
// Fetches inside the fetch record are counted in place; any other asks the
// bus, in fetch_terms.
template <typename B, bool Thumb, bool Always, uint16_t Kind, bool RegisterShift = false, typename Op>
[[gnu::always_inline]] inline ExecStatus run_step(CpuState& state, B& bus, const DecodedInstruction& insn,
                                                  int32_t* cycles, const FetchWaits* fetch, Op op) {
    constexpr uint32_t size = Thumb ? 2 : 4;
    constexpr bool branch_kind = Kind >= kind_value(InstructionKind::B) && Kind <= kind_value(InstructionKind::BL_LO);
    constexpr bool sure = B::kTimedInFetchRecord;
    const uint32_t pc = insn.pc;
    if (!Always && !condition_passed(insn.cond, state.flags)) {
        state.r[15] += size;
        if (sure) *cycles = 1 + fetch->waits(Thumb, true);
        else if (cycles) *cycles = 1 + fetch_waits(bus, fetch, pc, Thumb, true);
        return ExecStatus::Next;
    }
    StepCycles extra;
    const ExecStatus status = op(Step<B, Thumb>{state, bus, insn, sure || cycles != nullptr, extra});
    const bool pc_written = status == ExecStatus::Branch || status == ExecStatus::ModeRestored;
    if (!pc_written) [[likely]] state.r[15] += size;
    if (!sure && !cycles) return status;

    int32_t total = base_cycles(Kind) + extra.data + extra.prefetch + (RegisterShift ? 1 : 0);
    if ((sure || (fetch && fetch->holds(pc))) && (!pc_written || fetch->holds(state.r[15]))) [[likely]] {
        total += fetch->waits(Thumb, !has_operand_cycles(Kind));
        if (pc_written) {
            if (!branch_kind) total += 2;
            const bool now_thumb = state.thumb != 0;
            total += fetch->waits(now_thumb, false) + fetch->waits(now_thumb, true);
        }
    } else {
        total += fetch_terms<B, Thumb, Kind>(bus, fetch, pc, pc_written, state);
    }
    *cycles = total;
    return status;
}

} // namespace armv4t::exec
