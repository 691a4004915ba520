#pragma once
// Accesses to addresses nothing answers, answered by the execution core as
// the bus answers them: the open-bus value of the executing instruction in
// its lane, the bus's count and report, one side effect, and the bus's record
// of the instruction. Inline: a guest that runs through unmapped memory
// takes one per access, from the memory paths and the interpreter's bus.
#include <cstdint>
#include <cstring>

#include "common/switches.hpp"
#include "runtime/clock.hpp"
#include "runtime/core_state.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"

// Addresses nothing answers: the BIOS window past the BIOS, the 0x01 window
// and everything above the save window.
[[gnu::always_inline]] inline bool runtime_hits_nothing(uint32_t address) {
    return address - 0x4000u < 0x01FFC000u || (address >> 24) >= 0x10;
}

// The bus's record of the instruction at `pc` performing the current access.
[[gnu::always_inline]] inline void runtime_note_executing_instruction(uint32_t pc, bool thumb) {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    port.exec_pc = pc;
    port.bios_readable = pc <= 0x3FFF;
    port.exec_thumb = thumb;
}

// The open-bus value of the instruction at `pc` as the current code region
// gives it; false leaves the read to the bus.
[[gnu::always_inline]] inline bool runtime_open_bus_from_code_region(uint32_t pc, bool thumb, uint32_t& value) {
    using OpenBus = tolvane::RuntimeCodeRegion::OpenBus;
    const tolvane::RuntimeCodeRegion& region = runtime_code_region();
    if (region.open_bus == OpenBus::Zero) {
        value = 0;
        return region.holds(pc);
    }
    if (region.open_bus != OpenBus::Prefetched) return false;
    if (thumb) {
        const uint8_t* host = region.at(pc + 4, 2);
        if (!host) return false;
        uint16_t half;
        std::memcpy(&half, host, sizeof half);
        value = half * 0x10001u;
        return true;
    }
    const uint8_t* host = region.at(pc + 8, 4);
    if (!host) return false;
    std::memcpy(&value, host, sizeof value);
    return true;
}

// The bus's count and report of an access that hit nothing; the report
// follows TOLVANE_LOG_UNMAPPED as it is set at each access.
[[gnu::always_inline]] inline void runtime_note_unmapped(uint64_t& count, uint32_t address, uint32_t value,
                                                         bool is_write, uint32_t width) {
    ++count;
    if (tolvane::switches().log_unmapped()) [[unlikely]]
        g_runtime_port->log_unmapped(address, value, is_write, uint8_t(width));
}

// A read of `Width` bytes at an address nothing answers, made by the
// instruction at `pc` in the given state; false when the bus must answer it
// (no machine attached, or an open-bus value only the bus knows).
template <uint32_t Width>
[[gnu::always_inline]] inline bool runtime_unmapped_read(uint32_t address, uint32_t pc, bool thumb, uint32_t& value) {
    uint64_t* count = g_runtime_port->unmapped_count;
    if (!count || !runtime_open_bus_from_code_region(pc, thumb, value)) return false;
    runtime_note_executing_instruction(pc, thumb);
    g_runtime_side_effects += 1;
    runtime_note_unmapped(*count, address, value, false, Width);
    // Bytes see the lane of address bits 0-1, halfwords that of bit 1.
    if constexpr (Width == 1) value = (value >> (8 * (address & 3))) & 0xFF;
    else if constexpr (Width == 2) value = (value >> (8 * (address & 2))) & 0xFFFF;
    return true;
}

// A write to an address nothing answers: the bus would only count and report
// it. False when the bus must take it (no machine attached, or an access
// observer to see it).
[[gnu::always_inline]] inline bool runtime_unmapped_write(uint32_t address, uint32_t value, uint32_t width, uint32_t pc,
                                                          bool thumb) {
    uint64_t* count = g_runtime_port->unmapped_count;
    if (!count || (g_runtime_port->access_observer && *g_runtime_port->access_observer)) return false;
    g_runtime_side_effects += 1;
    runtime_note_executing_instruction(pc, thumb);
    runtime_note_unmapped(*count, address, value, true, width);
    return true;
}
