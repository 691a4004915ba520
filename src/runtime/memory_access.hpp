#pragma once
// Guest memory access of translated code.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "armv4t/cycle_model.hpp"
#include "runtime/clock.hpp"
#include "runtime/core_state.hpp"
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
// The same from either of two regions (the code region, then the ROM region
// last read as data).
inline const uint8_t* runtime_rom_read_bytes(const tolvane::RuntimeCodeRegion& region,
                                             const tolvane::RuntimeCodeRegion& data, uint32_t address, uint32_t width) {
    const uint32_t offset = address & 0x1FFFFFFu;
    if ((address >> 24) - 0x08u > 0x04u || offset - 0xC0u <= 0x0Bu || g_runtime_read_observer) return nullptr;
    const uint8_t* bytes = region.at(address, width);
    return bytes ? bytes : data.at(address, width);
}

// A halfword or word store to palette RAM, VRAM or OAM as the bus takes it:
// into the memory with its page mark (none past VRAM's 96 KiB in its 128 KiB
// window), counted as a side effect. False where the bus must take it: a
// byte or an unaligned store, another area, an access observer installed, or
// no video memory attached. The caller records the executing instruction.
template <typename T>
[[gnu::always_inline]] inline bool runtime_video_store(uint32_t address, T value) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    using Port = tolvane::RuntimeMachinePort;
    const Port& port = *g_runtime_port;
    const uint32_t top = address >> 24;
    if (top - 0x05u > 2u || (address & (sizeof(T) - 1)) != 0 || !port.video_pages ||
        (port.access_observer && *port.access_observer))
        return false;
    if (top == 0x06) {
        const uint32_t offset = address & 0x1FFFFu;
        if (offset < Port::kVramSize) {
            std::memcpy(port.vram + offset, &value, sizeof value);  // little-endian host
            port.video_pages[offset >> Port::kVideoPageShift] = 1;
        }
    } else {
        uint8_t* memory = top == 0x05 ? port.palette : port.oam;
        std::memcpy(memory + (address & 0x3FFu), &value, sizeof value);
        port.video_pages[top == 0x05 ? Port::kPalettePage : Port::kOamPage] = 1;
    }
    g_runtime_side_effects += 1;
    return true;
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
