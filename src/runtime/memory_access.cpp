// Guest memory access of translated code: direct work-RAM paths, device
// catch-up before I/O, virtual bus for the rest; access timing queries.
#include <cstring>

#include "armv4t/cycle_model.hpp"
#include "runtime/core_state.hpp"
#include "armv4t/bus.hpp"
#include "runtime/clock.hpp"
#include "common/switches.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/fast_paths.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"

RuntimeReadObserver g_runtime_read_observer = nullptr;
tolvane::RuntimeLastIo g_runtime_last_io{};

namespace {

// The bus's record of the instruction performing the access.
inline void note_executing_instruction() {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    uint32_t pc = g_cpu.R[15];
    port.exec_pc = pc;
    port.bios_readable = pc <= 0x3FFF;
    port.exec_thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
}

inline void catch_up_devices() {
    if (!g_runtime_shadow_tick) runtime_give_pending_to_devices();
}

uint32_t virtual_read(uint32_t address, uint32_t width) {
    armv4t::Bus* bus = g_runtime_port->memory;
    if (!bus) return 0;
    note_executing_instruction();
    switch (width) {
    case 1: return bus->read8(address);
    case 2: return bus->read16(address);
    default: return bus->read32(address);
    }
}

void virtual_write(uint32_t address, uint32_t value, uint32_t width) {
    armv4t::Bus* bus = g_runtime_port->memory;
    if (!bus) return;
    note_executing_instruction();
    switch (width) {
    case 1: bus->write8(address, uint8_t(value)); break;
    case 2: bus->write16(address, uint16_t(value)); break;
    default: bus->write32(address, value); break;
    }
}

// Addresses nothing answers: the BIOS window past the BIOS, the 0x01 window
// and everything above the save window.
inline bool hits_nothing(uint32_t address) { return address - 0x4000u < 0x01FFC000u || (address >> 24) >= 0x10; }

// The open-bus value of the instruction at R[15] as the current code region
// gives it; false leaves the read to the bus.
inline bool open_bus_from_code_region(uint32_t& value) {
    using OpenBus = tolvane::RuntimeCodeRegion::OpenBus;
    const tolvane::RuntimeCodeRegion& region = runtime_code_region();
    const uint32_t pc = g_cpu.R[15];
    if (region.open_bus == OpenBus::Zero) {
        value = 0;
        return region.holds(pc);
    }
    if (region.open_bus != OpenBus::Prefetched) return false;
    if ((g_cpu.cpsr & CPSR_T_BIT) != 0) {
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

// The bus's count and report of an access that hit nothing.
inline void note_unmapped(uint32_t address, uint32_t value, bool is_write, uint32_t width) {
    ++*g_runtime_port->unmapped_count;
    if (tolvane::switches().log_unmapped()) [[unlikely]]
        g_runtime_port->log_unmapped(address, value, is_write, uint8_t(width));
}

// A read of unmapped memory answered without the bus, as the bus answers
// it; false when the bus must.
inline bool read_unmapped(uint32_t address, uint32_t width, uint32_t& value) {
    if (!g_runtime_port->unmapped_count || !open_bus_from_code_region(value)) return false;
    note_executing_instruction();
    g_runtime_side_effects += 1;
    note_unmapped(address, value, false, width);
    // Bytes see the lane of address bits 0-1, halfwords that of bit 1.
    if (width == 1) value = (value >> (8 * (address & 3))) & 0xFF;
    else if (width == 2) value = (value >> (8 * (address & 2))) & 0xFFFF;
    return true;
}

// Everything but the work-RAM fast path.
__attribute__((noinline)) uint32_t slow_read(uint32_t address, uint32_t width) {
    uint32_t top = address >> 24;
    uint32_t value;
    if (hits_nothing(address)) {
        if (!read_unmapped(address, width, value)) {
            g_runtime_side_effects += 1;
            value = virtual_read(address, width);
        }
    } else if (top == 0x04) {
        uint64_t effects_before = g_runtime_side_effects;
        catch_up_devices();
        g_runtime_side_effects += 1;
        value = virtual_read(address, width);
        g_runtime_last_io = {g_cpu.R[15], width, address, effects_before, g_runtime_side_effects};
    } else if (top == 0x02 || top == 0x03 || address <= 0x3FFF) {
        value = virtual_read(address, width);
    } else if (top >= 0x08 && top <= 0x0D) {
        uint32_t offset = address & 0x1FFFFFF;
        if (offset >= 0xC0 && offset <= 0xCB) g_runtime_side_effects += 1;  // GPIO port
        value = virtual_read(address, width);
    } else {
        g_runtime_side_effects += 1;
        value = virtual_read(address, width);
    }
    if (g_runtime_read_observer) {
        uint32_t replacement = value;
        if (g_runtime_read_observer(g_cpu.R[15], address, width, value, &replacement)) {
            value = width == 1 ? (replacement & 0xFF) : width == 2 ? (replacement & 0xFFFF) : replacement;
        }
    }
    if (g_runtime_event_trace && address >= 0x0E000000u)
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], address, value, width);
    return value;
}

inline bool ram_stores_allowed() {
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    return !port.access_observer || *port.access_observer == nullptr;
}

__attribute__((noinline)) void slow_write(uint32_t address, uint32_t value, uint32_t width) {
    g_runtime_side_effects += 1;
    if (hits_nothing(address) && g_runtime_port->unmapped_count && ram_stores_allowed()) {
        // Nothing takes it: the bus would only count and report it.
        note_executing_instruction();
        note_unmapped(address, value, true, width);
        return;
    }
    if ((address >> 24) == 0x04) {
        if (g_runtime_shadow_tick) {
            virtual_write(address, value, width);
            return;
        }
        catch_up_devices();
        virtual_write(address, value, width);
        runtime_resync_events();
        return;
    }
    virtual_write(address, value, width);
}

template <typename T>
inline uint32_t read_ram(uint32_t address) {
    uint32_t plain;
    if (__builtin_expect(runtime_ram_load<T>(address, plain), 1)) return plain;
    if (uint8_t* p = runtime_work_ram(address, sizeof(T))) {
        T v;
        std::memcpy(&v, p, sizeof v);
        uint32_t value = v, replacement = v;
        if (g_runtime_read_observer(g_cpu.R[15], address, sizeof(T), value, &replacement))
            value = sizeof(T) == 4 ? replacement : replacement & ((1u << (8 * sizeof(T))) - 1);
        return value;
    }
    return slow_read(address, sizeof(T));
}

template <typename T>
inline void write_ram(uint32_t address, uint32_t value) {
    if (__builtin_expect(runtime_ram_store<T>(address, value), 1)) return;
    slow_write(address, value, sizeof(T));
}

} // namespace

uint32_t bus_read_u8(uint32_t address) { return read_ram<uint8_t>(address); }
uint32_t bus_read_u16(uint32_t address) { return read_ram<uint16_t>(address); }
uint32_t bus_read_u32(uint32_t address) { return read_ram<uint32_t>(address); }
void bus_write_u8(uint32_t address, uint32_t value) { write_ram<uint8_t>(address, value & 0xFF); }
void bus_write_u16(uint32_t address, uint32_t value) { write_ram<uint16_t>(address, value & 0xFFFF); }
void bus_write_u32(uint32_t address, uint32_t value) { write_ram<uint32_t>(address, value); }

uint8_t* runtime_memory_view(uint32_t address, uint32_t length) {
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (!port.memory_view) return nullptr;
    return port.memory_view(address, length);
}

uint32_t runtime_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential) {
    armv4t::Bus* bus = g_runtime_port->memory;
    if (!bus) return 1;
    return uint32_t(bus->access_cycles(address, uint8_t(width), sequential != 0));
}

uint32_t runtime_prefetch_adjust(uint32_t cycles, uint32_t pc, uint32_t thumb) {
    // The bus's prefetch model expressed as a correction of the free cycles;
    // a shadow run leaves the buffer where it was.
    RuntimeWaits& waits = g_runtime_waits;
    uint32_t head = waits.prefetch_head;
    int32_t replacement = wait_table_fetch_cycles(waits, int32_t(cycles), pc, thumb != 0);
    if (g_runtime_shadow_tick) waits.prefetch_head = head;
    return uint32_t(replacement - int32_t(cycles));
}
