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
    const FetchWaits* fetch;

    static constexpr uint32_t pc_mask = Thumb ? ~1u : ~3u;
    uint32_t pc() const { return insn.pc; }

    // Fetch-independent cycles of the instruction kept busy: prefetch model.
    [[gnu::always_inline]] int32_t prefetch(int32_t cycles) const {
        if constexpr (B::kTimedInFetchRecord) {
            if (!fetch->buffered) return 0;
        }
        return bus.fetch_cycles(cycles, insn.pc, Thumb) - cycles;
    }
    // The same for an access the bus answered in place (B::kPlainTransfers),
    // which lies below the cartridge windows.
    [[gnu::always_inline]] int32_t plain_prefetch(int32_t cycles) const {
        if constexpr (B::kTimedInFetchRecord) {
            if (!fetch->buffered) return 0;
        }
        return bus.plain_fetch_cycles(cycles, insn.pc, Thumb) - cycles;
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

// The fetch terms of the cycle count of an executed instruction at `pc`
// whose step left the pc at state.r[15]: the wait states of its own fetch
// (`sequential` unless it has operand cycles) and, after a pc write, the
// pipeline refill: 2 cycles unless the instruction is a branch, and the two
// fetches at the new pc. Fetches inside the fetch record are counted in
// place; any other asks the bus.
template <typename B, bool Thumb>
[[gnu::noinline]] int32_t fetch_terms_elsewhere(B& bus, const FetchWaits* fetch, uint32_t pc, bool sequential,
                                                bool pc_written, bool branch_kind, const CpuState& state) {
    int32_t total = fetch_waits(bus, fetch, pc, Thumb, sequential);
    if (pc_written) {
        if (!branch_kind) total += 2;
        const bool now_thumb = state.thumb != 0;
        total += fetch_waits(bus, fetch, state.r[15], now_thumb, false) +
                 fetch_waits(bus, fetch, state.r[15], now_thumb, true);
    }
    return total;
}

template <typename B, bool Thumb>
[[gnu::always_inline]] inline int32_t fetch_terms(B& bus, const FetchWaits* fetch, uint32_t pc, bool sequential,
                                                  bool pc_written, bool branch_kind, const CpuState& state) {
    if (fetch && fetch->holds(pc) && (!pc_written || fetch->holds(state.r[15]))) [[likely]] {
        int32_t total = fetch->waits(Thumb, sequential);
        if (pc_written) {
            if (!branch_kind) total += 2;
            const bool now_thumb = state.thumb != 0;
            total += fetch->waits(now_thumb, false) + fetch->waits(now_thumb, true);
        }
        return total;
    }
    return fetch_terms_elsewhere<B, Thumb>(bus, fetch, pc, sequential, pc_written, branch_kind, state);
}

constexpr bool is_branch_kind(uint16_t kind) {
    return kind >= kind_value(InstructionKind::B) && kind <= kind_value(InstructionKind::BL_LO);
}

// For a caller that runs a handler without a cycle count (cycles null) and
// counts the step itself: how the count follows from the step's status
// alone, where it does. That is so for the instructions without operand
// cycles (data processing and branches) whose failed condition costs what an
// executed step that leaves the pc costs: 1 cycle, or 2 with a register
// shift amount, which only an unconditional instruction may then have.
struct StatusCycles {
    bool applies = false;
    uint8_t kept = 0;     // base cycles of a step that left the pc
    uint8_t written = 0;  // of one that wrote it (fetch_terms adds the refill)
    bool branch = false;
};

constexpr StatusCycles status_cycles(const DecodedInstruction& insn) {
    const uint16_t kind = insn.kind;
    const bool data_processing = kind >= kind_value(InstructionKind::AND) && kind <= kind_value(InstructionKind::MVN);
    const bool branch = is_branch_kind(kind) && kind != kind_value(InstructionKind::BLX);
    if (insn.is_undefined || !(data_processing || branch)) return {};
    const bool register_shift = data_processing && insn.op2.is_register && insn.op2.reg.by_register;
    if (register_shift && insn.cond != COND_AL) return {};
    const uint8_t shift = register_shift ? 1 : 0;
    return {true, uint8_t(1 + shift), uint8_t(base_cycles(kind) + shift), branch};
}

// The cycle count of such a step of the instruction at `pc`.
template <typename B, bool Thumb>
[[gnu::always_inline]] inline int32_t status_step_cycles(B& bus, const FetchWaits* fetch, uint32_t pc,
                                                         const StatusCycles& rule, ExecStatus status,
                                                         const CpuState& state) {
    const bool pc_written = status == ExecStatus::Branch || status == ExecStatus::ModeRestored;
    return (pc_written ? rule.written : rule.kept) + fetch_terms<B, Thumb>(bus, fetch, pc, true, pc_written,
                                                                           rule.branch, state);
}

// The cycle count of run_step out of line; `packed` holds the step's X + Q
// above its status byte.
template <typename B, bool Thumb, uint16_t Kind, bool RegisterShift>
[[gnu::noinline]] ExecStatus counted(CpuState& state, B& bus, const DecodedInstruction& insn, int32_t* cycles,
                                     const FetchWaits* fetch, int64_t packed) {
    const auto status = static_cast<ExecStatus>(packed & 0xFF);
    const bool pc_written = status == ExecStatus::Branch || status == ExecStatus::ModeRestored;
    *cycles = base_cycles(Kind) + int32_t(packed >> 8) + (RegisterShift ? 1 : 0) +
              fetch_terms<B, Thumb>(bus, fetch, insn.pc, !has_operand_cycles(Kind), pc_written, is_branch_kind(Kind),
                                    state);
    return status;
}

// Runs `op` (a Step<B, Thumb> -> ExecStatus) as an instruction of kind
// `Kind`: the condition first unless `Always`, then the operation, then the
// pc advance and the cycle count:
//   base + X + Q [+ 1 for a register shift amount] + fetch_terms
// A failed condition costs 1 cycle and the sequential fetch.
template <typename B, bool Thumb, bool Always, uint16_t Kind, bool RegisterShift = false, typename Op>
[[gnu::always_inline]] inline ExecStatus run_step(CpuState& state, B& bus, const DecodedInstruction& insn,
                                                  int32_t* cycles, const FetchWaits* fetch, Op op) {
    constexpr uint32_t size = Thumb ? 2 : 4;
    constexpr bool sure = B::kTimedInFetchRecord;
    const uint32_t pc = insn.pc;
    if (!Always && !condition_passed(insn.cond, state.flags)) {
        state.r[15] += size;
        if (sure) *cycles = 1 + fetch->waits(Thumb, true);
        else if (cycles) *cycles = 1 + fetch_waits(bus, fetch, pc, Thumb, true);
        return ExecStatus::Next;
    }
    StepCycles extra;
    const ExecStatus status = op(Step<B, Thumb>{state, bus, insn, sure || cycles != nullptr, extra, fetch});
    const bool pc_written = status == ExecStatus::Branch || status == ExecStatus::ModeRestored;
    if (!pc_written) [[likely]] state.r[15] += size;
    if (!sure && !cycles) return status;
    if (sure && !fetch->holds(pc)) __builtin_unreachable();
    // The instructions a caller may count from their status (StatusCycles)
    // count out of line, so that asked for no count they need no frame.
    if constexpr (!has_operand_cycles(Kind))
        return counted<B, Thumb, Kind, RegisterShift>(state, bus, insn, cycles, fetch,
                                                      (int64_t(extra.data + extra.prefetch) << 8) | uint8_t(status));
    *cycles = base_cycles(Kind) + extra.data + extra.prefetch + (RegisterShift ? 1 : 0) +
              fetch_terms<B, Thumb>(bus, fetch, pc, !has_operand_cycles(Kind), pc_written, is_branch_kind(Kind), state);
    return status;
}

} // namespace armv4t::exec
