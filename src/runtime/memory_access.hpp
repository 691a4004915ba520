#pragma once
// Guest memory access of translated code.
#include <cstddef>
#include <cstdint>

#include "armv4t/cycle_model.hpp"
#include "runtime/machine_port.hpp"

namespace tolvane {

// Last I/O read: pc, width and address (VCOUNT-spin elision), with the
// side-effect counter before its device catch-up and after the read.
struct RuntimeLastIo {
    uint32_t pc;
    uint32_t width;
    uint32_t address;
    uint64_t side_effects_before;
    uint64_t side_effects_after;
};

} // namespace tolvane

using RuntimeReadObserver = bool (*)(uint32_t pc, uint32_t address, uint32_t width,
                                     uint32_t value, uint32_t* override_value);
extern RuntimeReadObserver g_runtime_read_observer;

// Host bytes of a cartridge ROM read answered from the code region, which
// holds ROM only while nothing but its bytes answers there (no mapper, no
// readable GPIO port, no ROM hook): aligned, no read observer, and not at the
// GPIO port's registers, whose reads count as side effects. Null otherwise.
inline const uint8_t* runtime_rom_read_bytes(const tolvane::RuntimeCodeRegion& region, uint32_t address,
                                             uint32_t width) {
    const uint32_t offset = address & 0x1FFFFFFu;
    if ((address >> 24) - 0x08u > 0x04u || offset - 0xC0u <= 0x0Bu || g_runtime_read_observer) return nullptr;
    return region.at(address, width);
}

// The same for any plain cartridge ROM the machine names, also outside the
// code region (kept in a region of its own, emptied with the code region).
const uint8_t* runtime_rom_data_bytes(uint32_t address, uint32_t width);

uint32_t bus_read_u8(uint32_t address);
uint32_t bus_read_u16(uint32_t address);
uint32_t bus_read_u32(uint32_t address);
void bus_write_u8(uint32_t address, uint32_t value);
void bus_write_u16(uint32_t address, uint32_t value);
void bus_write_u32(uint32_t address, uint32_t value);

uint8_t* runtime_memory_view(uint32_t address, uint32_t length);
uint32_t runtime_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential);
uint32_t runtime_prefetch_adjust(uint32_t cycles, uint32_t pc, uint32_t thumb);
// Multiplier cycles of translated code, inline.
inline uint32_t runtime_mul_cycles(uint32_t value, uint32_t is_signed, uint32_t extra) {
    return uint32_t(armv4t::multiply_cycles(value, is_signed != 0, int32_t(extra)));
}

extern tolvane::RuntimeLastIo g_runtime_last_io;
