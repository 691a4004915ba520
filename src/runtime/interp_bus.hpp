#pragma once
// The forced interpreter's bus accesses and timing queries, inline for the
// handlers instantiated over it: work RAM, cartridge ROM in the code region,
// halfword and word stores to video memory and the wait-state table are
// answered in place, everything else out of line (interp_bus.cpp).
#include <cstring>

#include "runtime/fast_paths.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/memory_access_unmapped.hpp"
#include "runtime/wait_states.hpp"

namespace tolvane {

// Cartridge ROM (literal pools, tables) from the code region, or from the
// ROM region last read as data (tables that code in work RAM reads).
template <uint8_t Width> [[gnu::always_inline]] inline const uint8_t* ForceInterpBus::rom_bytes(uint32_t address) {
    return runtime_rom_read_bytes(runtime_code_region(), runtime_rom_data_region(), address, Width);
}
[[gnu::always_inline]] inline void ForceInterpBus::rom_read_noted() {
    runtime_note_executing_instruction(cpu->r[15], cpu->thumb != 0);
}

template <typename T> [[gnu::always_inline]] inline T ForceInterpBus::read(uint32_t address) {
    uint32_t value;
    if (runtime_ram_load<T>(address, value)) [[likely]] return T(value);
    if (const uint8_t* rom = rom_bytes<sizeof(T)>(address)) {
        rom_read_noted();
        T data;
        std::memcpy(&data, rom, sizeof data);
        return data;
    }
    return read_elsewhere<T>(address);
}

template <typename T> [[gnu::always_inline]] inline void ForceInterpBus::write(uint32_t address, T value) {
    if (runtime_ram_store<T>(address, value)) [[likely]] return;
    if constexpr (sizeof(T) > 1) {
        if (runtime_video_store<T>(address, value)) {
            runtime_note_executing_instruction(cpu->r[15], cpu->thumb != 0);
            return;
        }
    }
    write_elsewhere<T>(address, value);
}

// Inlined into every handler, as the accesses they wrap.
[[gnu::always_inline]] inline uint8_t ForceInterpBus::read8(uint32_t address) { return read<uint8_t>(address); }
[[gnu::always_inline]] inline uint16_t ForceInterpBus::read16(uint32_t address) { return read<uint16_t>(address); }
[[gnu::always_inline]] inline uint32_t ForceInterpBus::read32(uint32_t address) { return read<uint32_t>(address); }
[[gnu::always_inline]] inline void ForceInterpBus::write8(uint32_t address, uint8_t value) {
    write<uint8_t>(address, value);
}
[[gnu::always_inline]] inline void ForceInterpBus::write16(uint32_t address, uint16_t value) {
    write<uint16_t>(address, value);
}
[[gnu::always_inline]] inline void ForceInterpBus::write32(uint32_t address, uint32_t value) {
    write<uint32_t>(address, value);
}

inline int32_t ForceInterpBus::access_cycles(uint32_t address, uint8_t width, bool sequential) {
    if (const RuntimeWaits* waits = g_runtime_port->waits) [[likely]]
        return wait_table_lookup(*waits, address, width, sequential);
    return inner->access_cycles(address, width, sequential);
}

inline int32_t ForceInterpBus::fetch_cycles(int32_t cycles, uint32_t address, bool thumb) {
    if (RuntimeWaits* waits = g_runtime_port->waits) [[likely]]
        return wait_table_fetch_cycles(*waits, cycles, address, thumb);
    return inner->fetch_cycles(cycles, address, thumb);
}

// The checks of runtime_ram_load and runtime_ram_store, with the wait-state
// table there for the access's timing.
template <uint8_t Width, bool Store> [[gnu::always_inline]] inline uint8_t* ForceInterpBus::plain_bytes(uint32_t address) {
    const RuntimeMachinePort& port = *g_runtime_port;
    uint8_t* bytes = runtime_work_ram(address, Width);
    if (!port.waits) return nullptr;
    if constexpr (Store) {
        if (port.access_observer && *port.access_observer) return nullptr;
    } else if (g_runtime_read_observer) {
        return nullptr;
    }
    return bytes;
}

[[gnu::always_inline]] inline void ForceInterpBus::plain_stored() { g_runtime_side_effects += 1; }

[[gnu::always_inline]] inline int32_t ForceInterpBus::plain_access_cycles(uint32_t address, uint8_t width) {
    return wait_table_lookup(*g_runtime_port->waits, address, width, false);
}

[[gnu::always_inline]] inline int32_t ForceInterpBus::plain_fetch_cycles(int32_t cycles, uint32_t address, bool thumb) {
    return wait_table_fetch_cycles(*g_runtime_port->waits, cycles, address, thumb);
}

// The checks of runtime_ram_load and runtime_ram_store for the whole span,
// and a store's side effects for each of its words.
inline uint8_t* ForceInterpBus::block_bytes(uint32_t address, uint32_t length, bool store) {
    const RuntimeMachinePort& port = *g_runtime_port;
    if (!port.waits) return nullptr;
    uint8_t* bytes = runtime_work_ram(address, length);
    if (!bytes) return nullptr;
    if (store) {
        if (port.access_observer && *port.access_observer) return nullptr;
        g_runtime_side_effects += length / 4;
    } else if (g_runtime_read_observer) {
        return nullptr;
    }
    return bytes;
}

} // namespace tolvane
