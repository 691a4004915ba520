// The interpreter bridge's side of guest memory: data accesses through the
// execution core's memory paths, opcode fetches from the current code region,
// and the timing queries from the wait-state table.
#include <cstring>
#include <utility>

#include "runtime/core_state.hpp"
#include "runtime/fast_paths.hpp"
#include "armv4t/bus.hpp"
#include "runtime/interp_bus.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/memory_access_unmapped.hpp"
#include "runtime/wait_states.hpp"

namespace tolvane::interp {

RuntimeCodeRegion g_code_region{};
RuntimeCodeRegion g_rom_data{};

} // namespace tolvane::interp

using tolvane::interp::g_code_region;
using tolvane::interp::g_rom_data;

namespace {

// The region before the current one: code that calls between two regions
// (cartridge ROM and work RAM) takes them in turn. Forgotten with the
// current one when the memory map or the wait states change.
tolvane::RuntimeCodeRegion g_code_region_before{};

bool refill(uint32_t pc) {
    if (g_code_region_before.holds(pc)) {
        std::swap(g_code_region, g_code_region_before);
        return true;
    }
    tolvane::RuntimeCodeRegion& r = g_code_region;
    if (r.first <= r.last) g_code_region_before = r;
    r = tolvane::RuntimeCodeRegion{};
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (!port.code_region || !port.waits) return false;
    port.code_region(pc, r);
    if (r.first > r.last) return false;
    const RuntimeWaits& waits = *port.waits;
    const uint32_t window = (pc >> 24) & 0xF;
    r.n16 = waits.n16[window];
    r.s16 = waits.s16[window];
    r.n32 = waits.n32[window];
    r.s32 = waits.s32[window];
    r.buffered = window >= 8 && window <= 13 && waits.prefetch_enabled != 0;
    return true;
}

} // namespace

const uint8_t* runtime_code_host(uint32_t pc, uint32_t width) {
    const uint8_t* host = g_code_region.at(pc, width);
    if (!host && refill(pc)) host = g_code_region.at(pc, width);
    return host;
}

namespace {

template <typename T> T fetch(uint32_t pc) {
    if (const uint8_t* host = runtime_code_host(pc, sizeof(T))) [[likely]] {
        T value;
        std::memcpy(&value, host, sizeof value);
        return value;
    }
    armv4t::Bus* bus = g_runtime_port->memory;
    if constexpr (sizeof(T) == 2) return bus->read16(pc);
    else return bus->read32(pc);
}

} // namespace

uint32_t runtime_fetch32(uint32_t pc) { return fetch<uint32_t>(pc); }
uint16_t runtime_fetch16(uint32_t pc) { return fetch<uint16_t>(pc); }
void runtime_code_region_invalidate() {
    g_code_region = tolvane::RuntimeCodeRegion{};
    g_code_region_before = tolvane::RuntimeCodeRegion{};
    g_rom_data = tolvane::RuntimeCodeRegion{};
}

const uint8_t* runtime_rom_data_bytes(uint32_t address, uint32_t width) {
    if (const uint8_t* rom = runtime_rom_read_bytes(g_code_region, address, width)) return rom;
    if (const uint8_t* rom = runtime_rom_read_bytes(g_rom_data, address, width)) return rom;
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if ((address >> 24) - 0x08u > 0x04u || !port.code_region) return nullptr;
    port.code_region(address, g_rom_data);
    return runtime_rom_read_bytes(g_rom_data, address, width);
}

namespace tolvane {

template <typename T> [[gnu::noinline]] T ForceInterpBus::read_elsewhere(uint32_t address) {
    uint32_t value;
    if (runtime_hits_nothing(address) && !g_runtime_read_observer && !g_runtime_event_trace &&
        runtime_unmapped_read<sizeof(T)>(address, cpu->r[15], cpu->thumb != 0, value))
        return T(value);
    if (const uint8_t* rom = runtime_rom_data_bytes(address, sizeof(T))) {
        runtime_note_executing_instruction(cpu->r[15], cpu->thumb != 0);
        T data;
        std::memcpy(&data, rom, sizeof data);
        return data;
    }
    go_out();
    if constexpr (sizeof(T) == 1) return T(bus_read_u8(address));
    else if constexpr (sizeof(T) == 2) return T(bus_read_u16(address));
    else return bus_read_u32(address);
}

template <typename T> [[gnu::noinline]] void ForceInterpBus::write_elsewhere(uint32_t address, T value) {
    if (runtime_hits_nothing(address) && runtime_unmapped_write(address, value, sizeof(T), cpu->r[15], cpu->thumb != 0))
        return;
    go_out();
    if constexpr (sizeof(T) == 1) bus_write_u8(address, value);
    else if constexpr (sizeof(T) == 2) bus_write_u16(address, value);
    else bus_write_u32(address, value);
    if (after_write) after_write(context);
}

// The inline accesses of interp_bus.hpp call these.
template uint8_t ForceInterpBus::read_elsewhere<uint8_t>(uint32_t);
template uint16_t ForceInterpBus::read_elsewhere<uint16_t>(uint32_t);
template uint32_t ForceInterpBus::read_elsewhere<uint32_t>(uint32_t);
template void ForceInterpBus::write_elsewhere<uint8_t>(uint32_t, uint8_t);
template void ForceInterpBus::write_elsewhere<uint16_t>(uint32_t, uint16_t);
template void ForceInterpBus::write_elsewhere<uint32_t>(uint32_t, uint32_t);

int32_t ForceInterpBus::wait_states(uint32_t address, bool halfword, bool sequential) {
    // Fetches inside the current code region take its window's costs; a
    // region is held only while the port names a wait-state table.
    if (g_code_region.holds(address)) [[likely]] return g_code_region.waits(halfword, sequential);
    if (const RuntimeWaits* waits = g_runtime_port->waits) return wait_table_waits(*waits, address, halfword, sequential);
    return inner->wait_states(address, halfword, sequential);
}

} // namespace tolvane
