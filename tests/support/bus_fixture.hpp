/*
 * Wires a bus to a ROM whose bytes follow from their offsets, so a test can work out what a read
 * should return.
 */
#pragma once
// A heap-allocated machine bus with a patterned cartridge ROM, for the
// machine tests.
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/bus.hpp"

namespace test_support {

// The shifted term tells neighbouring 256-byte pages apart: offset 0 gives 1, offset 256 gives 2.
inline uint8_t rom_pattern_byte(uint64_t offset) { return uint8_t(offset * 7 + (offset >> 8) + 1); }

struct BusFixture {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    // The bus holds a raw pointer into this vector, so it must not be resized.
    std::vector<uint8_t> rom;

    explicit BusFixture(size_t rom_size = 0x10000) : rom(rom_size) {
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = rom_pattern_byte(i);
        bus->rom_data = rom.data();
        bus->rom_size = rom.size();
        gba::matrix_mapper_reset(bus->matrix, rom.data(), rom.size());
        bus->io.bus = bus.get();
    }

    uint16_t rom16(uint64_t offset) const { return uint16_t(rom[offset] | rom[offset + 1] << 8); }
    uint32_t rom32(uint64_t offset) const { return rom16(offset) | uint32_t(rom16(offset + 2)) << 16; }
};

} // namespace test_support
