#pragma once
// A machine bus installed as the runtime's bus, for tests of code that reads
// guest memory straight from the machine, with little-endian writers for
// work RAM and video RAM.
#include <cstdint>
#include <memory>

#include "machine/bus.hpp"
#include "runtime/machine_port.hpp"

namespace test_support {

struct GuestRam {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    GuestRam() {
        bus->io.bus = bus.get();
        tolvane::runtime_attach_machine(&bus->port);
    }
    ~GuestRam() { tolvane::runtime_attach_machine(nullptr); }
    uint8_t* at(uint32_t address) {
        if (address >= 0x06000000) return bus->vram + (address - 0x06000000);
        if (address >= 0x03000000) return bus->iwram + (address - 0x03000000);
        return bus->ewram + (address - 0x02000000);
    }
    void put(uint32_t address, uint32_t value, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i) at(address + i)[0] = uint8_t(value >> (8 * i));
    }
    void u8(uint32_t address, uint32_t value) { put(address, value, 1); }
    void u16(uint32_t address, uint32_t value) { put(address, value, 2); }
    void u32(uint32_t address, uint32_t value) { put(address, value, 4); }
    void vram16(uint32_t offset, uint16_t value) {
        bus->vram[offset] = uint8_t(value);
        bus->vram[offset + 1] = uint8_t(value >> 8);
    }
    void reg16(uint32_t offset, uint16_t value) { bus->io.write16(offset, value, false); }
};

} // namespace test_support
