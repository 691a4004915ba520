#pragma once
// Instruction handlers over a bus type, and the choice of a record's
// handler. Include this header to instantiate select_handler for a bus type
// of your own (a final class, so that its accesses are direct calls):
//   template armv4t::Handler<MyBus> armv4t::select_handler<MyBus>(const armv4t::DecodedInstruction&);
#include <cstdint>
#include <utility>

#include "armv4t/interpreter/alu_handlers.hpp"
#include "armv4t/interpreter/step_frame.hpp"
#include "armv4t/interpreter/transfer_handlers.hpp"

namespace armv4t::exec {

template <typename B, bool Thumb, uint16_t Kind>
[[gnu::always_inline]] inline ExecStatus branch(const Step<B, Thumb>& step) {
    CpuState& s = step.s;
    const DecodedInstruction& insn = step.insn;
    constexpr auto kind = static_cast<InstructionKind>(Kind);
    if constexpr (kind == InstructionKind::B) {
        s.r[15] = insn.target;
        return ExecStatus::Branch;
    } else if constexpr (kind == InstructionKind::BL) {
        s.r[14] = insn.pc + (Thumb ? 2 : 4);
        s.r[15] = insn.target;
        return ExecStatus::Branch;
    } else if constexpr (kind == InstructionKind::BX) {
        const uint32_t target = insn.rm == 15 ? insn.pc + (Thumb ? 4 : 8) : s.r[insn.rm];
        s.r[15] = target & ~1u;
        s.thumb = target & 1u;
        set_flag(s, FLAG_T, s.thumb != 0);
        return ExecStatus::Branch;
    } else if constexpr (kind == InstructionKind::BL_HI) {
        s.r[14] = insn.target;
        return ExecStatus::Next;
    } else {
        const uint32_t target = (s.r[14] + insn.imm) & ~1u;
        s.r[14] = (insn.pc + 2) | 1u;
        s.r[15] = target;
        return ExecStatus::Branch;
    }
}

// The handlers proper: one function per (bus, state, condition, operation).
// `Always` drops the condition test of an AL instruction. The operations are
// inlined into them, so each handler is one call.
#define HF_OPERATION [](const Step<B, Thumb>& step) __attribute__((always_inline))

// `Form` holds the operand form, in bit 3 the S bit and in bit 4 pc_free.
template <typename B, bool Thumb, bool Always, uint16_t Kind, unsigned Form>
ExecStatus data_processing_handler(CpuState& state, B& bus, const DecodedInstruction& insn, int32_t* cycles,
                                   const FetchWaits* fetch) {
    constexpr auto form = static_cast<Operand2Form>(Form & 7u);
    constexpr bool set_flags = (Form & 8u) != 0;
    constexpr bool pc_free = (Form & 16u) != 0;
    return run_step<B, Thumb, Always, Kind, form == Operand2Form::ShiftRegister>(
        state, bus, insn, cycles, fetch,
        HF_OPERATION { return data_processing<B, Thumb, Kind, form, set_flags, pc_free>(step); });
}

// `Form` holds the offset form, plus offset_form_count for plain addressing
// or twice that for plain addressing that names no r15.
template <typename B, bool Thumb, bool Always, uint16_t Kind, unsigned Form>
[[gnu::always_inline]] inline ExecStatus single_transfer_step(CpuState& state, B& bus, const DecodedInstruction& insn,
                                                              int32_t* cycles, const FetchWaits* fetch) {
    return run_step<B, Thumb, Always, Kind>(state, bus, insn, cycles, fetch, HF_OPERATION {
        return single_transfer<B, Thumb, Kind, static_cast<OffsetForm>(Form % offset_form_count),
                               (Form >= offset_form_count), (Form >= 2 * offset_form_count)>(step);
    });
}

template <typename B, bool Thumb, bool Always, uint16_t Kind, unsigned Form>
[[gnu::noinline]] ExecStatus single_transfer_through_bus(CpuState& state, B& bus, const DecodedInstruction& insn,
                                                         int32_t* cycles, const FetchWaits* fetch) {
    return single_transfer_step<B, Thumb, Always, Kind, Form>(state, bus, insn, cycles, fetch);
}

// A literal load: an unconditional plain load at r15 plus an immediate into
// another register (literal_load_kind), over a bus that answers cartridge ROM
// in place (B::kPlainRomLoads). Below the cartridge windows, from work RAM as
// bus.plain_bytes gives it, timed as a plain transfer, or through the bus.
template <typename B, bool Thumb, uint16_t Kind>
[[gnu::noinline]] ExecStatus literal_load_below_rom(CpuState& state, B& bus, const DecodedInstruction& insn,
                                                    int32_t* cycles, const FetchWaits* fetch) {
    constexpr uint8_t width = transfer_width(Kind);
    constexpr auto form = OffsetForm::Immediate;
    const uint32_t address = (Thumb ? ((insn.pc + 4) & ~3u) : insn.pc + 8) + insn.mem.offset_imm;
    if (uint8_t* ram = bus.template plain_bytes<width, false>(address & ~uint32_t(width - 1)))
        return run_step<B, Thumb, true, Kind>(
            state, bus, insn, cycles, fetch, [ram](const Step<B, Thumb>& step) __attribute__((always_inline)) {
                return single_transfer<B, Thumb, Kind, form, true, false>(step, ram);
            });
    return single_transfer_through_bus<B, Thumb, true, Kind, offset_form_count + unsigned(form)>(state, bus, insn,
                                                                                                 cycles, fetch);
}

// The same from the ROM bytes bus.rom_bytes gives, where the address lies in
// the cartridge windows (where work RAM answers nothing, as the ROM answers
// nothing below them).
template <typename B, bool Thumb, uint16_t Kind>
ExecStatus literal_load_handler(CpuState& state, B& bus, const DecodedInstruction& insn, int32_t* cycles,
                                const FetchWaits* fetch) {
    constexpr uint8_t width = transfer_width(Kind);
    const uint32_t address = (Thumb ? ((insn.pc + 4) & ~3u) : insn.pc + 8) + insn.mem.offset_imm;
    if (address >= 0x08000000u) [[likely]] {
        if (const uint8_t* rom = bus.template rom_bytes<width>(address)) [[likely]] {
            return run_step<B, Thumb, true, Kind>(
                state, bus, insn, cycles, fetch,
                [rom, address](const Step<B, Thumb>& step) __attribute__((always_inline)) {
                    // rom_load's steps with the address known and a destination other than r15.
                    step.bus.rom_read_noted();
                    step.s.r[step.insn.rd] =
                        in_place_access<B, Kind, false>(step.bus, step.s, step.insn, address, const_cast<uint8_t*>(rom));
                    if (step.timing) step.extra.data = step.access(address, width, false);
                    return ExecStatus::Next;
                });
        }
    }
    return literal_load_below_rom<B, Thumb, Kind>(state, bus, insn, cycles, fetch);
}

// Whether literal_load_handler takes the record: an unconditional load with
// plain immediate addressing from r15 into another register.
constexpr bool literal_load_kind(const DecodedInstruction& insn) {
    return insn.cond == COND_AL && is_load_kind(insn.kind) && plain_offset(insn) &&
           offset_form(insn) == OffsetForm::Immediate && insn.mem.base == 15 && insn.rd != 15;
}

// Over a bus that answers some transfers in host memory, the handler takes
// those in place and calls nothing (so it saves fewer registers); any other
// goes to the copy that asks the bus, condition and all. A plain transfer
// that names r15 and is no literal load (literal_load_handler) goes there
// at once.
template <typename B, bool Thumb, bool Always, uint16_t Kind, unsigned Form>
ExecStatus single_transfer_handler(CpuState& state, B& bus, const DecodedInstruction& insn, int32_t* cycles,
                                   const FetchWaits* fetch) {
    constexpr bool plain = Form >= offset_form_count, pc_free = Form >= 2 * offset_form_count;
    if constexpr (B::kPlainTransfers && (pc_free || !plain)) {
        constexpr auto form = static_cast<OffsetForm>(Form % offset_form_count);
        constexpr uint8_t width = transfer_width(Kind);
        const uint32_t address = transfer_address<Thumb, form, plain, pc_free>(state, insn).address;
        uint8_t* bytes = bus.template plain_bytes<width, !is_load_kind(Kind)>(address & ~uint32_t(width - 1));
        if (!bytes) [[unlikely]] {
            // A load of a table in the cartridge, in place too.
            if constexpr (B::kPlainRomLoads && is_load_kind(Kind)) {
                if (const uint8_t* rom = bus.template rom_bytes<width>(address))
                    return run_step<B, Thumb, Always, Kind>(
                        state, bus, insn, cycles, fetch,
                        [rom](const Step<B, Thumb>& step) __attribute__((always_inline)) {
                            return rom_load<B, Thumb, Kind, form, plain, pc_free>(step, rom);
                        });
            }
            return single_transfer_through_bus<B, Thumb, Always, Kind, Form>(state, bus, insn, cycles, fetch);
        }
        return run_step<B, Thumb, Always, Kind>(
            state, bus, insn, cycles, fetch, [bytes](const Step<B, Thumb>& step) __attribute__((always_inline)) {
                return single_transfer<B, Thumb, Kind, form, plain, pc_free>(step, bytes);
            });
    } else if constexpr (B::kPlainTransfers) {
        return single_transfer_through_bus<B, Thumb, Always, Kind, Form>(state, bus, insn, cycles, fetch);
    } else {
        return single_transfer_step<B, Thumb, Always, Kind, Form>(state, bus, insn, cycles, fetch);
    }
}

template <typename B, bool Thumb, bool Always, uint16_t Kind>
ExecStatus other_handler(CpuState& state, B& bus, const DecodedInstruction& insn, int32_t* cycles,
                         const FetchWaits* fetch) {
    constexpr auto kind = static_cast<InstructionKind>(Kind);
    return run_step<B, Thumb, Always, Kind>(state, bus, insn, cycles, fetch, HF_OPERATION {
        if constexpr (kind >= InstructionKind::B && kind <= InstructionKind::BL_LO)
            return branch<B, Thumb, Kind>(step);
        else if constexpr (kind == InstructionKind::LDM || kind == InstructionKind::STM)
            return block_transfer<B, Thumb, kind == InstructionKind::LDM>(step);
        else if constexpr (kind == InstructionKind::SWP || kind == InstructionKind::SWPB)
            return swap<B, Thumb, Kind>(step);
        else if constexpr (kind == InstructionKind::MRS || kind == InstructionKind::MSR)
            return psr_transfer<B, Thumb, Kind>(step);
        else
            return multiply<B, Thumb, Kind>(step);
    });
}

#undef HF_OPERATION

// A record the interpreter does not run as an operation: undefined, SWI, or
// a kind without an implementation. Nothing changes but a failed
// condition's pc advance.
template <typename B, bool Thumb, ExecStatus Status>
ExecStatus refused_handler(CpuState& state, B& bus, const DecodedInstruction& insn, int32_t* cycles,
                           const FetchWaits* fetch) {
    if (!condition_passed(insn.cond, state.flags)) {
        state.r[15] += Thumb ? 2 : 4;
        if (cycles) *cycles = 1 + fetch_waits(bus, fetch, insn.pc, Thumb, true);
        return ExecStatus::Next;
    }
    if (cycles) *cycles = Status == ExecStatus::Swi ? 3 + fetch_waits(bus, fetch, insn.pc, Thumb, true) : 1;
    return Status;
}

// Tables of handlers, indexed by the decoded kind and the operand form.

template <typename B, bool Thumb, bool Always, uint16_t Kind, unsigned... Forms>
constexpr Handler<B> data_processing_row(std::integer_sequence<unsigned, Forms...>, unsigned form) {
    constexpr Handler<B> row[] = {&data_processing_handler<B, Thumb, Always, Kind, Forms>...};
    return row[form];
}

template <typename B, bool Thumb, bool Always, uint16_t Kind, unsigned... Forms>
constexpr Handler<B> single_transfer_row(std::integer_sequence<unsigned, Forms...>, unsigned form) {
    constexpr Handler<B> row[] = {&single_transfer_handler<B, Thumb, Always, Kind, Forms>...};
    return row[form];
}

template <typename B, bool Thumb, bool Always>
Handler<B> handler_in_state(const DecodedInstruction& insn) {
    using K = InstructionKind;
    // Handlers without the pc's cases where the bus type asks for them.
    constexpr unsigned dp_form_count = (B::kPcFreeHandlers ? 4 : 2) * operand2_form_count;
    constexpr auto dp_forms = std::make_integer_sequence<unsigned, dp_form_count>{};
    constexpr auto offset_forms = std::make_integer_sequence<unsigned, 3 * offset_form_count>{};
    const unsigned dp = static_cast<unsigned>(operand2_form(insn)) | (insn.set_flags ? 8u : 0u) |
                        (B::kPcFreeHandlers && pc_free(insn) ? 16u : 0u);
    const unsigned offset =
        static_cast<unsigned>(offset_form(insn)) +
        (plain_offset(insn) ? (transfer_pc_free(insn) ? 2 : 1) * offset_form_count : 0);
#define HF_DP(k) \
    case K::k: return data_processing_row<B, Thumb, Always, kind_value(K::k)>(dp_forms, dp);
#define HF_SINGLE(k) \
    case K::k: return single_transfer_row<B, Thumb, Always, kind_value(K::k)>(offset_forms, offset);
#define HF_OTHER(k) \
    case K::k: return &other_handler<B, Thumb, Always, kind_value(K::k)>;
#define HF_LITERAL(k) \
    case K::k: return &literal_load_handler<B, Thumb, kind_value(K::k)>;
    if constexpr (B::kPlainRomLoads && Always) {
        if (literal_load_kind(insn)) {
            switch (kind_of(insn)) {
                HF_LITERAL(LDR) HF_LITERAL(LDRB) HF_LITERAL(LDRH) HF_LITERAL(LDRSB) HF_LITERAL(LDRSH)
            default: break;
            }
        }
    }
    switch (kind_of(insn)) {
        HF_DP(AND) HF_DP(EOR) HF_DP(SUB) HF_DP(RSB) HF_DP(ADD) HF_DP(ADC) HF_DP(SBC) HF_DP(RSC)
        HF_DP(TST) HF_DP(TEQ) HF_DP(CMP) HF_DP(CMN) HF_DP(ORR) HF_DP(MOV) HF_DP(BIC) HF_DP(MVN)
        HF_SINGLE(LDR) HF_SINGLE(STR) HF_SINGLE(LDRB) HF_SINGLE(STRB)
        HF_SINGLE(LDRH) HF_SINGLE(STRH) HF_SINGLE(LDRSB) HF_SINGLE(LDRSH)
        HF_OTHER(B) HF_OTHER(BL) HF_OTHER(BX) HF_OTHER(BL_HI) HF_OTHER(BL_LO)
        HF_OTHER(LDM) HF_OTHER(STM) HF_OTHER(SWP) HF_OTHER(SWPB)
        HF_OTHER(MUL) HF_OTHER(MLA) HF_OTHER(UMULL) HF_OTHER(UMLAL) HF_OTHER(SMULL) HF_OTHER(SMLAL)
        HF_OTHER(MRS) HF_OTHER(MSR)
    default: break;
    }
#undef HF_DP
#undef HF_SINGLE
#undef HF_OTHER
#undef HF_LITERAL
    return &refused_handler<B, Thumb, ExecStatus::NotImplemented>;
}

template <typename B, bool Thumb> Handler<B> handler_for_state(const DecodedInstruction& insn) {
    if (insn.is_undefined) return &refused_handler<B, Thumb, ExecStatus::Undefined>;
    if (insn.kind == kind_value(InstructionKind::SWI)) return &refused_handler<B, Thumb, ExecStatus::Swi>;
    if (insn.cond == COND_AL) return handler_in_state<B, Thumb, true>(insn);
    return handler_in_state<B, Thumb, false>(insn);
}

} // namespace armv4t::exec

namespace armv4t {

template <typename B> Handler<B> select_handler(const DecodedInstruction& insn) {
    return insn.thumb ? exec::handler_for_state<B, true>(insn) : exec::handler_for_state<B, false>(insn);
}

} // namespace armv4t
