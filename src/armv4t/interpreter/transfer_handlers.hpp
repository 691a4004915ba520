#pragma once
// Single and block transfers and swaps (internal to the interpreter). The
// single-transfer handler is instantiated per width and offset form.
#include <bit>
#include <cstdint>
#include <cstring>

#include "armv4t/interpreter/step_frame.hpp"

namespace armv4t::exec {

enum class OffsetForm : uint8_t {
    Immediate, // already scaled
    Register,  // Rm, LSL #0
    Shifted,   // Rm shifted by an immediate amount
};
constexpr unsigned offset_form_count = 3;

// The addressing of a single transfer, fixed when the handler is chosen:
// plain (pre-indexed, offset added, no write-back: every Thumb form and the
// common ARM one) or any other, read from the record.
constexpr bool plain_offset(const DecodedInstruction& insn) {
    return insn.mem.pre_index && insn.mem.up && !insn.mem.writeback;
}
// Whether neither the base nor the transferred register is r15.
constexpr bool transfer_pc_free(const DecodedInstruction& insn) { return insn.mem.base != 15 && insn.rd != 15; }

constexpr OffsetForm offset_form(const DecodedInstruction& insn) {
    const MemoryOperand& mem = insn.mem;
    if (!mem.offset_is_register) return OffsetForm::Immediate;
    if (mem.offset.shift == static_cast<uint8_t>(ShiftType::LSL) && mem.offset.amount == 0) return OffsetForm::Register;
    return OffsetForm::Shifted;
}

// The width a single transfer's access counts with, and the one it takes
// on the bus (an odd LDRSH reads its byte inside the aligned halfword).
constexpr uint8_t transfer_width(uint16_t kind) {
    if (kind == kind_value(InstructionKind::LDRB) || kind == kind_value(InstructionKind::LDRSB) ||
        kind == kind_value(InstructionKind::STRB))
        return 1;
    if (kind == kind_value(InstructionKind::LDRH) || kind == kind_value(InstructionKind::LDRSH) ||
        kind == kind_value(InstructionKind::STRH))
        return 2;
    return 4;
}

// A single transfer's address, and its base moved by the offset.
struct TransferAddress {
    uint32_t address;
    uint32_t moved;
};

template <bool Thumb, OffsetForm Form, bool Plain, bool PcFree>
[[gnu::always_inline]] inline TransferAddress transfer_address(const CpuState& s, const DecodedInstruction& insn) {
    const MemoryOperand& mem = insn.mem;
    uint32_t base = s.r[mem.base];
    if (!PcFree && mem.base == 15) [[unlikely]] base = Thumb ? ((insn.pc + 4) & ~3u) : insn.pc + 8;
    uint32_t offset = mem.offset_imm;
    // A register offset reads r15 as the instruction's own address.
    if constexpr (Form == OffsetForm::Register) offset = s.r[mem.offset.rm];
    if constexpr (Form == OffsetForm::Shifted)
        offset = shift_value(s.r[mem.offset.rm], mem.offset.shift, mem.offset.amount, false, carry_bit(s)).value;
    const uint32_t moved = Plain || mem.up ? base + offset : base - offset;
    return {Plain || mem.pre_index ? moved : base, moved};
}

// The access of a single transfer at `address` through the bus: the value
// a load reads, 0 for a store.
template <typename B, uint16_t Kind, bool PcFree>
[[gnu::always_inline]] inline uint32_t bus_access(B& bus, const CpuState& s, const DecodedInstruction& insn,
                                                  uint32_t address) {
    constexpr auto kind = static_cast<InstructionKind>(Kind);
    if constexpr (kind == InstructionKind::LDR) {
        return ror32(bus.read32(address & ~3u), 8 * (address & 3));
    } else if constexpr (kind == InstructionKind::LDRB) {
        return bus.read8(address);
    } else if constexpr (kind == InstructionKind::LDRSB) {
        return sign_extend8(bus.read8(address));
    } else if constexpr (kind == InstructionKind::LDRH) {
        // An odd address reads the halfword below, rotated by a byte.
        return (address & 1) ? ror32(bus.read16(address & ~1u), 8) : bus.read16(address);
    } else if constexpr (kind == InstructionKind::LDRSH) {
        // An odd address sign-extends the addressed byte alone.
        return (address & 1) ? sign_extend8(bus.read8(address)) : sign_extend16(bus.read16(address));
    } else {
        const uint32_t data = !PcFree && insn.rd == 15 ? insn.pc + 12 : s.r[insn.rd];
        if constexpr (kind == InstructionKind::STR)
            bus.write32(address & ~3u, data);
        else if constexpr (kind == InstructionKind::STRB)
            bus.write8(address, static_cast<uint8_t>(data));
        else
            bus.write16(address & ~1u, static_cast<uint16_t>(data));
        return 0;
    }
}

// The same access in `bytes`, the host bytes the bus answers it in (at the
// address aligned to the transfer's width: bus.plain_bytes).
template <typename B, uint16_t Kind, bool PcFree>
[[gnu::always_inline]] inline uint32_t in_place_access(B& bus, const CpuState& s, const DecodedInstruction& insn,
                                                       uint32_t address, uint8_t* bytes) {
    constexpr auto kind = static_cast<InstructionKind>(Kind);
    // little-endian host
    if constexpr (kind == InstructionKind::LDR) {
        uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        return ror32(word, 8 * (address & 3));
    } else if constexpr (kind == InstructionKind::LDRB) {
        return bytes[0];
    } else if constexpr (kind == InstructionKind::LDRSB) {
        return sign_extend8(bytes[0]);
    } else if constexpr (kind == InstructionKind::LDRH || kind == InstructionKind::LDRSH) {
        uint16_t half;
        std::memcpy(&half, bytes, sizeof half);
        if constexpr (kind == InstructionKind::LDRH) return (address & 1) ? ror32(half, 8) : half;
        else return (address & 1) ? sign_extend8(bytes[1]) : sign_extend16(half);
    } else {
        const uint32_t data = !PcFree && insn.rd == 15 ? insn.pc + 12 : s.r[insn.rd];
        if constexpr (kind == InstructionKind::STR) {
            std::memcpy(bytes, &data, sizeof data);
        } else if constexpr (kind == InstructionKind::STRB) {
            bytes[0] = static_cast<uint8_t>(data);
        } else {
            const uint16_t half = static_cast<uint16_t>(data);
            std::memcpy(bytes, &half, sizeof half);
        }
        bus.plain_stored();
        return 0;
    }
}

// A single transfer's register writes after its access: a load's
// destination, and the base written back.
template <bool Thumb, uint16_t Kind, bool Plain, bool PcFree, typename B>
[[gnu::always_inline]] inline ExecStatus transfer_writes(const Step<B, Thumb>& step, uint32_t value, uint32_t moved) {
    CpuState& s = step.s;
    const DecodedInstruction& insn = step.insn;
    const MemoryOperand& mem = insn.mem;
    constexpr bool load = is_load_kind(Kind);
    ExecStatus status = ExecStatus::Next;
    if constexpr (load && PcFree) s.r[insn.rd] = value;
    else if constexpr (load) status = step.write_register(insn.rd, value);
    if (!Plain && mem.writeback && !(load && insn.rd == mem.base)) step.write_back(mem.base, moved, status);
    return status;
}

// `bytes`, when given, are the host bytes the bus answers the access in.
template <typename B, bool Thumb, uint16_t Kind, OffsetForm Form, bool Plain = false, bool PcFree = false>
[[gnu::always_inline]] inline ExecStatus single_transfer(const Step<B, Thumb>& step, uint8_t* bytes = nullptr) {
    CpuState& s = step.s;
    const DecodedInstruction& insn = step.insn;
    const auto [address, moved] = transfer_address<Thumb, Form, Plain, PcFree>(s, insn);
    constexpr bool load = is_load_kind(Kind);
    uint32_t value;
    if constexpr (B::kPlainTransfers) {
        if (bytes) [[likely]] {
            // Timed from the bus's wait table, which it has where it answers in place.
            value = in_place_access<B, Kind, PcFree>(step.bus, s, insn, address, bytes);
            if (step.timing) {
                step.extra.data = step.bus.plain_access_cycles(address, transfer_width(Kind));
                step.extra.prefetch = step.plain_prefetch(step.extra.data + (load ? 1 : 0));
            }
            return transfer_writes<Thumb, Kind, Plain, PcFree>(step, value, moved);
        }
    }
    value = bus_access<B, Kind, PcFree>(step.bus, s, insn, address);
    if (step.timing) {
        step.extra.data = step.access(address, transfer_width(Kind), false);
        if (address < 0x08000000u) step.extra.prefetch = step.prefetch(step.extra.data + (load ? 1 : 0));
    }
    return transfer_writes<Thumb, Kind, Plain, PcFree>(step, value, moved);
}
// The same load from the cartridge ROM bytes `rom` (B::kPlainRomLoads),
// timed as the bus path times a cartridge read: no prefetch term.
template <typename B, bool Thumb, uint16_t Kind, OffsetForm Form, bool Plain, bool PcFree>
[[gnu::always_inline]] inline ExecStatus rom_load(const Step<B, Thumb>& step, const uint8_t* rom) {
    const auto [address, moved] = transfer_address<Thumb, Form, Plain, PcFree>(step.s, step.insn);
    step.bus.rom_read_noted();
    const uint32_t value =
        in_place_access<B, Kind, PcFree>(step.bus, step.s, step.insn, address, const_cast<uint8_t*>(rom));
    if (step.timing) step.extra.data = step.access(address, transfer_width(Kind), false);
    return transfer_writes<Thumb, Kind, Plain, PcFree>(step, value, moved);
}

// The registers in a block transfer's list, counted a byte at a time from a
// table (std::popcount is a library call where the target has no
// population-count instruction, and a count in place takes a dozen).
struct BitsInByte {
    uint8_t count[256];
};
inline constexpr BitsInByte bits_in_byte = [] {
    BitsInByte table{};
    for (unsigned i = 1; i < 256; ++i) table.count[i] = uint8_t((i & 1u) + table.count[i >> 1]);
    return table;
}();
constexpr uint32_t registers_in_list(uint16_t list) {
    return uint32_t(bits_in_byte.count[list & 0xFFu]) + bits_in_byte.count[list >> 8];
}
static_assert(registers_in_list(0) == 0 && registers_in_list(0x8001) == 2 && registers_in_list(0xFFFF) == 16 &&
              registers_in_list(0x7FF0) == 11);

// r15 loaded by LDM. Bits 1-0 are cleared in ARM state, as for every other
// load into the pc, so the next fetch is word aligned.
template <typename B, bool Thumb> ExecStatus load_pc(const Step<B, Thumb>& step, uint32_t word) {
    CpuState& s = step.s;
    if (!step.insn.block.user_bank || is_user_or_system(s.mode)) return step.write_pc(word);
    exception_return(s, word & ~1u);
    if (!s.thumb) s.r[15] &= ~3u;
    return ExecStatus::ModeRestored;
}

// Inline in its handler, which then builds no step record for it.
template <typename B, bool Thumb, bool Load>
[[gnu::always_inline]] inline ExecStatus block_transfer(const Step<B, Thumb>& step) {
    CpuState& s = step.s;
    B& bus = step.bus;
    const BlockTransfer& block = step.insn.block;
    const uint16_t list = block.register_list;
    const uint32_t base = s.r[block.base];
    // An empty list transfers r15 alone and moves the base by 16 words.
    const uint32_t span = list ? 4u * registers_in_list(list) : 0x40u;
    const uint32_t final_base = block.up ? base + span : base - span;
    uint32_t address;
    if (block.up)
        address = block.pre_index ? base + 4 : base;
    else
        address = block.pre_index ? base - span : base - span + 4;
    const uint32_t first_address = address;
    const bool user_registers = block.user_bank && !(Load && (list & 0x8000));
    const bool fiq = s.mode == MODE_FIQ;
    const bool banked_r13_r14 = !is_user_or_system(s.mode);

    auto slot = [&](unsigned i) -> uint32_t* {
        if (user_registers) [[unlikely]] {
            if (i >= 8 && i <= 12 && fiq) return &s.r8_r12_usr[i - 8];
            if (i == 13 && banked_r13_r14) return &s.r13_bank[0];
            if (i == 14 && banked_r13_r14) return &s.r14_bank[0];
        }
        return &s.r[i];
    };

    int32_t data = 0;
    bool sequential = false;
    auto count_access = [&](uint32_t at) {
        if (step.timing) data += step.access(at & ~3u, 4, sequential);
        sequential = true;
    };
    // A list's words moved in place where the bus lets them, counted as
    // the accesses would count them one by one.
    uint8_t* const bytes = list ? bus.block_bytes(first_address & ~3u, span, !Load) : nullptr;
    if (bytes && step.timing)
        data = step.access(first_address & ~3u, 4, false) +
               int32_t(span / 4 - 1) * step.access(first_address & ~3u, 4, true);

    ExecStatus status = ExecStatus::Next;
    if (bytes && !block.user_bank && (list & (1u << block.base)) == 0 && (Load || (list & 0x8000) == 0)) [[likely]] {
        // The common list in place: the current registers, the base not
        // among them and, in a store, no r15.
        uint8_t* at = bytes;
        for (uint32_t left = list & 0x7FFFu; left; left &= left - 1) {
            const unsigned i = static_cast<unsigned>(std::countr_zero(left));
            // little-endian host
            if constexpr (Load) std::memcpy(&s.r[i], at, sizeof s.r[i]);
            else std::memcpy(at, &s.r[i], sizeof s.r[i]);
            at += 4;
        }
        if (block.writeback) step.write_back(block.base, final_base, status);
        if (Load && (list & 0x8000)) {
            uint32_t pc_word;
            std::memcpy(&pc_word, at, sizeof pc_word);
            status = step.write_pc(pc_word);
        }
    } else if constexpr (!Load) {
        const bool lower_in_list = (list & ((1u << block.base) - 1u)) != 0;
        const uint32_t transferred = list ? list : 0x8000;
        for (uint32_t left = transferred; left; left &= left - 1) {
            const unsigned i = static_cast<unsigned>(std::countr_zero(left));
            uint32_t value;
            if (i == 15)
                value = stored_pc_value(step.insn);
            else if (block.writeback && i == block.base && lower_in_list)
                value = final_base;
            else
                value = *slot(i);
            if (bytes) {
                std::memcpy(bytes + (address - first_address), &value, sizeof value);  // little-endian host
            } else {
                bus.write32(address & ~3u, value);
                count_access(address);
            }
            address += 4;
        }
        if (block.writeback) step.write_back(block.base, final_base, status);
    } else {
        if (list == 0) {
            const uint32_t word = bus.read32(address & ~3u);
            count_access(address);
            if (block.writeback) step.write_back(block.base, final_base, status);
            status = load_pc(step, word);
        } else {
            uint32_t pc_word = 0;
            for (uint32_t left = list; left; left &= left - 1) {
                const unsigned i = static_cast<unsigned>(std::countr_zero(left));
                uint32_t word;
                if (bytes) {
                    std::memcpy(&word, bytes + (address - first_address), sizeof word);
                } else {
                    word = bus.read32(address & ~3u);
                    count_access(address);
                }
                address += 4;
                if (i == 15)
                    pc_word = word;
                else
                    *slot(i) = word;
            }
            // The base is written back in the mode that executed the
            // instruction, before an exception return switches the bank
            // (LDMFD sp!,{...,pc}^).
            if (block.writeback && !(list & (1u << block.base))) step.write_back(block.base, final_base, status);
            if (list & 0x8000) status = load_pc(step, pc_word);
        }
    }
    if (step.timing) {
        step.extra.data = data;
        if (first_address < 0x08000000u) step.extra.prefetch = step.prefetch(data + (Load ? 1 : 0));
    }
    return status;
}

template <typename B, bool Thumb, uint16_t Kind> ExecStatus swap(const Step<B, Thumb>& step) {
    CpuState& s = step.s;
    B& bus = step.bus;
    const DecodedInstruction& insn = step.insn;
    const uint32_t address = s.r[insn.rn];
    const uint32_t source = s.r[insn.rm];
    uint32_t value;
    int32_t single = 0;
    if constexpr (Kind == kind_value(InstructionKind::SWP)) {
        const uint32_t word = bus.read32(address & ~3u);
        bus.write32(address & ~3u, source);
        value = ror32(word, 8 * (address & 3));
        if (step.timing) single = step.access(address & ~3u, 4, false);
    } else {
        value = bus.read8(address);
        bus.write8(address, static_cast<uint8_t>(source));
        if (step.timing) single = step.access(address, 1, false);
    }
    if (step.timing) {
        step.extra.data = 2 * single;
        if (address < 0x08000000u) step.extra.prefetch = step.prefetch(single + 1) + step.prefetch(single);
    }
    // Rd is written last, so it may name Rm or Rn.
    return step.write_register(insn.rd, value);
}

} // namespace armv4t::exec
