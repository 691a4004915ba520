#pragma once
// Data processing, multiplies and status register transfers (internal to the
// interpreter). The data-processing handler is instantiated per operation and
// operand form, so neither is looked at again at run time.
#include <cstdint>

#include "armv4t/interpreter/step_frame.hpp"

namespace armv4t::exec {

// The second operand's form, fixed when the handler is chosen.
enum class Operand2Form : uint8_t {
    Immediate,     // rotated immediate
    Register,      // Rm, LSL #0: value and carry as they are
    ShiftLsl,      // Rm shifted by an immediate amount 1-31
    ShiftLsr,      // ... 1-32
    ShiftAsr,      // ... 1-32
    ShiftRor,      // ... 1-31
    ShiftRrx,      // ROR #0
    ShiftRegister, // Rm shifted by Rs
};
constexpr unsigned operand2_form_count = 8;

constexpr Operand2Form operand2_form(const DecodedInstruction& insn) {
    const Operand2& op2 = insn.op2;
    if (!op2.is_register) return Operand2Form::Immediate;
    if (op2.reg.by_register) return Operand2Form::ShiftRegister;
    switch (static_cast<ShiftType>(op2.reg.shift)) {
    case ShiftType::LSL: return op2.reg.amount == 0 ? Operand2Form::Register : Operand2Form::ShiftLsl;
    case ShiftType::LSR: return Operand2Form::ShiftLsr;
    case ShiftType::ASR: return Operand2Form::ShiftAsr;
    case ShiftType::ROR: return Operand2Form::ShiftRor;
    case ShiftType::RRX: return Operand2Form::ShiftRrx;
    }
    return Operand2Form::ShiftRegister;
}

// Rm of the shifter: r15 reads ahead of the instruction by the pipeline depth,
// one word more when the amount comes from a register.
template <bool Thumb, bool PcFree = false>
inline uint32_t shifter_rm(const CpuState& state, const DecodedInstruction& insn) {
    const ShiftedRegister& reg = insn.op2.reg;
    if (PcFree || reg.rm != 15) [[likely]] return state.r[reg.rm];
    if (Thumb) return insn.pc + 4;
    return insn.pc + (reg.by_register ? 12 : 8);
}

template <bool Thumb, Operand2Form Form, bool PcFree = false>
[[gnu::always_inline]] inline ShifterResult operand2(const CpuState& state, const DecodedInstruction& insn) {
    const Operand2& op2 = insn.op2;
    const uint32_t carry = carry_bit(state);
    if constexpr (Form == Operand2Form::Immediate) {
        return {op2.imm, op2.imm_carry == imm_carry_unchanged ? carry : op2.imm_carry};
    } else {
        const uint32_t rm = shifter_rm<Thumb, PcFree>(state, insn);
        const uint32_t n = op2.reg.amount;
        if constexpr (Form == Operand2Form::Register) return {rm, carry};
        if constexpr (Form == Operand2Form::ShiftLsl) return shift_lsl(rm, n, carry);
        if constexpr (Form == Operand2Form::ShiftLsr) return shift_lsr(rm, n == 0 ? 32 : n, carry);
        if constexpr (Form == Operand2Form::ShiftAsr) return shift_asr(rm, n == 0 ? 32 : n, carry);
        if constexpr (Form == Operand2Form::ShiftRor) return shift_ror(rm, n, carry);
        if constexpr (Form == Operand2Form::ShiftRrx) return shift_rrx(rm, carry);
        if constexpr (Form == Operand2Form::ShiftRegister) {
            const uint32_t rs = !PcFree && n == 15 ? insn.pc + (Thumb ? 8 : 12) : state.r[n];
            return shift_value(rm, op2.reg.shift, rs & 0xFF, true, carry);
        }
    }
}

// Value and carry-out of the instruction's `op2`, any form.
template <bool Thumb> inline ShifterResult any_operand2(const CpuState& state, const DecodedInstruction& insn) {
    switch (operand2_form(insn)) {
    case Operand2Form::Immediate: return operand2<Thumb, Operand2Form::Immediate>(state, insn);
    case Operand2Form::Register: return operand2<Thumb, Operand2Form::Register>(state, insn);
    case Operand2Form::ShiftLsl: return operand2<Thumb, Operand2Form::ShiftLsl>(state, insn);
    case Operand2Form::ShiftLsr: return operand2<Thumb, Operand2Form::ShiftLsr>(state, insn);
    case Operand2Form::ShiftAsr: return operand2<Thumb, Operand2Form::ShiftAsr>(state, insn);
    case Operand2Form::ShiftRor: return operand2<Thumb, Operand2Form::ShiftRor>(state, insn);
    case Operand2Form::ShiftRrx: return operand2<Thumb, Operand2Form::ShiftRrx>(state, insn);
    case Operand2Form::ShiftRegister: break;
    }
    return operand2<Thumb, Operand2Form::ShiftRegister>(state, insn);
}

constexpr bool is_test_kind(uint16_t k) {
    return k == kind_value(InstructionKind::TST) || k == kind_value(InstructionKind::TEQ) ||
           k == kind_value(InstructionKind::CMP) || k == kind_value(InstructionKind::CMN);
}
constexpr bool is_logical_kind(uint16_t k) {
    return k == kind_value(InstructionKind::AND) || k == kind_value(InstructionKind::EOR) ||
           k == kind_value(InstructionKind::TST) || k == kind_value(InstructionKind::TEQ) ||
           k == kind_value(InstructionKind::ORR) || k == kind_value(InstructionKind::MOV) ||
           k == kind_value(InstructionKind::BIC) || k == kind_value(InstructionKind::MVN);
}

// Whether no register operand of a data-processing instruction, nor its
// destination, is r15: its handler then reads and writes the registers
// without the pc's cases.
constexpr bool pc_free(const DecodedInstruction& insn) {
    const uint16_t k = insn.kind;
    const bool reads_rn = k != kind_value(InstructionKind::MOV) && k != kind_value(InstructionKind::MVN);
    const Operand2& op2 = insn.op2;
    return insn.rd != 15 && (!reads_rn || insn.rn != 15) &&
           (!op2.is_register || (op2.reg.rm != 15 && (!op2.reg.by_register || op2.reg.amount != 15)));
}

// Rn of a data-processing operation when it is r15.
template <bool Thumb, uint16_t Kind> uint32_t pc_first_operand(const DecodedInstruction& insn) {
    const Operand2& op2 = insn.op2;
    if (!Thumb) return insn.pc + ((op2.is_register && op2.reg.by_register) ? 12 : 8);
    // Thumb: the load-address form (ADD Rd, PC, #imm) reads the word-aligned pc.
    constexpr bool arithmetic = !is_logical_kind(Kind);
    if (arithmetic && !op2.is_register) return (insn.pc + 4) & ~3u;
    return insn.pc + 4;
}

// `SetFlags`: the record's S bit (set_flags), fixed with the handler, as
// `PcFree` (pc_free) is.
template <typename B, bool Thumb, uint16_t Kind, Operand2Form Form, bool SetFlags, bool PcFree = false>
[[gnu::always_inline]] inline ExecStatus data_processing(const Step<B, Thumb>& step) {
    CpuState& s = step.s;
    const DecodedInstruction& insn = step.insn;
    constexpr auto kind = static_cast<InstructionKind>(Kind);
    constexpr bool test = is_test_kind(Kind);
    constexpr bool logical = is_logical_kind(Kind);
    const ShifterResult b = operand2<Thumb, Form, PcFree>(s, insn);
    uint32_t a = 0;
    if constexpr (kind != InstructionKind::MOV && kind != InstructionKind::MVN) {
        a = PcFree || insn.rn != 15 ? s.r[insn.rn] : pc_first_operand<Thumb, Kind>(insn);
    }
    uint32_t result = 0;
    AddResult sum{};
    if constexpr (kind == InstructionKind::AND || kind == InstructionKind::TST) result = a & b.value;
    if constexpr (kind == InstructionKind::EOR || kind == InstructionKind::TEQ) result = a ^ b.value;
    if constexpr (kind == InstructionKind::ORR) result = a | b.value;
    if constexpr (kind == InstructionKind::BIC) result = a & ~b.value;
    if constexpr (kind == InstructionKind::MOV) result = b.value;
    if constexpr (kind == InstructionKind::MVN) result = ~b.value;
    if constexpr (kind == InstructionKind::SUB || kind == InstructionKind::CMP) sum = subtract_flags(a, b.value);
    if constexpr (kind == InstructionKind::RSB) sum = subtract_flags(b.value, a);
    if constexpr (kind == InstructionKind::ADD || kind == InstructionKind::CMN) sum = add_flags(a, b.value);
    if constexpr (kind == InstructionKind::ADC) sum = add_with_carry(a, b.value, carry_bit(s));
    if constexpr (kind == InstructionKind::SBC) sum = add_with_carry(a, ~b.value, carry_bit(s));
    if constexpr (kind == InstructionKind::RSC) sum = add_with_carry(b.value, ~a, carry_bit(s));
    if constexpr (!logical) result = sum.value;

    auto set_flags = [&] {
        if constexpr (logical)
            set_nzc(s, result, b.carry);
        else
            set_nzcv(s, result, sum.carry, sum.overflow);
    };

    const uint8_t rd = insn.rd;
    // The r15-destination forms below are those of ARM state; the Thumb
    // hi-register CMP names r15 as its first operand only and always sets flags.
    if (PcFree || rd != 15 || (test && Thumb)) [[likely]] {
        if constexpr (!test) s.r[rd] = result;
        if constexpr (SetFlags) set_flags();
        return ExecStatus::Next;
    }
    if constexpr (test) {
        // TSTP/TEQP/CMPP/CMNP: in a privileged mode the SPSR then replaces
        // the CPSR (with rebanking); r15 is not written, so the pipeline is
        // not flushed and the next instruction follows.
        if constexpr (!SetFlags) return ExecStatus::Next;
        set_flags();
        if (!is_user_or_system(s.mode)) restore_cpsr_from_spsr(s);
        return ExecStatus::Next;
    } else {
        if constexpr (!SetFlags) return step.write_pc(result);
        if (is_user_or_system(s.mode)) {
            set_flags();
            return step.write_pc(result);
        }
        exception_return(s, result);
        return ExecStatus::ModeRestored;
    }
}

template <typename B, bool Thumb, uint16_t Kind>
[[gnu::always_inline]] inline ExecStatus multiply(const Step<B, Thumb>& step) {
    CpuState& s = step.s;
    const DecodedInstruction& insn = step.insn;
    constexpr auto kind = static_cast<InstructionKind>(Kind);
    const uint32_t rm = s.r[insn.rm];
    const uint32_t rs = s.r[insn.rs];
    // Thumb MUL keeps its destination in rm; the multiplier is the other operand.
    const uint32_t multiplier = Thumb ? rm : rs;
    ExecStatus status = ExecStatus::Next;
    int32_t cycles = 0;
    if constexpr (kind == InstructionKind::MUL || kind == InstructionKind::MLA) {
        uint32_t result = rm * rs;
        if constexpr (kind == InstructionKind::MLA) result += s.r[insn.rn];
        if (step.timing) cycles = multiply_cycles(multiplier, true, kind == InstructionKind::MLA ? 1 : 0);
        status = step.write_register(insn.rd, result);
        if (insn.set_flags) set_nz(s, result);
    } else {
        constexpr bool is_signed = kind == InstructionKind::SMULL || kind == InstructionKind::SMLAL;
        constexpr bool accumulate = kind == InstructionKind::UMLAL || kind == InstructionKind::SMLAL;
        uint64_t result = is_signed ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(rm)} *
                                                            int64_t{static_cast<int32_t>(rs)})
                                    : uint64_t{rm} * uint64_t{rs};
        if constexpr (accumulate) result += (uint64_t{s.r[insn.rd]} << 32) | s.r[insn.rn];
        if (step.timing) cycles = multiply_cycles(multiplier, is_signed, accumulate ? 2 : 1);
        const ExecStatus low = step.write_register(insn.rn, static_cast<uint32_t>(result));
        status = step.write_register(insn.rd, static_cast<uint32_t>(result >> 32));
        if (low == ExecStatus::Branch) status = low;
        if (insn.set_flags) {
            set_flag(s, FLAG_N, (result >> 63) != 0);
            set_flag(s, FLAG_Z, result == 0);
        }
    }
    if (step.timing) {
        step.extra.data = cycles;
        step.extra.prefetch = step.prefetch(cycles);
    }
    return status;
}

// Mode change by MSR: rebank only when the banks differ.
inline void switch_mode_by_msr(CpuState& state, uint8_t old_mode, uint8_t new_mode) {
    if (bank_of_mode(old_mode) != bank_of_mode(new_mode)) rebank(state, state.r, old_mode, new_mode);
}

template <typename B, bool Thumb, uint16_t Kind>
inline ExecStatus psr_transfer(const Step<B, Thumb>& step) {
    CpuState& s = step.s;
    const DecodedInstruction& insn = step.insn;
    const int bank = bank_of_mode(s.mode);
    if constexpr (Kind == kind_value(InstructionKind::MRS)) {
        return step.write_register(insn.rd, insn.use_spsr ? s.spsr_bank[bank] : packed_cpsr(s));
    } else {
        const uint32_t value = insn.op2.is_register ? s.r[insn.op2.reg.rm] : insn.op2.imm;
        uint32_t mask = 0;
        for (int i = 0; i < 4; ++i)
            if (insn.psr_fields & (1u << i)) mask |= 0xFFu << (8 * i);
        if (insn.use_spsr) {
            s.spsr_bank[bank] = (value & mask) | (s.spsr_bank[bank] & ~mask);
            return ExecStatus::Next;
        }
        // User mode may change the condition flags only.
        if (s.mode == MODE_USER) mask &= 0xFF000000u;
        const uint8_t old_mode = s.mode;
        unpack_cpsr(s, (value & mask) | (packed_cpsr(s) & ~mask));
        if (s.mode != old_mode) switch_mode_by_msr(s, old_mode, s.mode);
        return ExecStatus::Next;
    }
}

} // namespace armv4t::exec
