#pragma once
// A plain armv4t::Bus for CPU tests and benchmarks: one byte array per
// address region (address bits 27-24), each mirrored by its power-of-two
// size. Unmapped reads return 0 and unmapped writes are dropped. Timing is
// optional: without it the bus keeps the interface's defaults.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "armv4t/bus.hpp"
#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "armv4t/interpreter/interpreter.hpp"

namespace test_support {

class FlatBus : public armv4t::Bus {
public:
    // Maps region `address >> 24` with `size` bytes (a power of two), zeroed.
    void map(uint32_t address, uint32_t size) {
        Region& r = regions_[(address >> 24) & 0xF];
        r.bytes.assign(size, 0);
        r.mask = size - 1;
    }

    // Copies bytes to guest memory (the region must be mapped).
    void load(uint32_t address, const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) write8(address + static_cast<uint32_t>(i), p[i]);
    }
    void load(uint32_t address, const std::vector<uint8_t>& bytes) { load(address, bytes.data(), bytes.size()); }
    void load_words(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) { write32(address, w); address += 4; }
    }
    void load_halfwords(uint32_t address, std::initializer_list<uint16_t> halfwords) {
        for (uint16_t h : halfwords) { write16(address, h); address += 2; }
    }

    uint8_t read8(uint32_t address) override {
        const uint8_t* p = at(address, 1);
        return p ? *p : 0;
    }
    uint16_t read16(uint32_t address) override {
        const uint8_t* p = at(address, 2);
        if (!p) return 0;
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t read32(uint32_t address) override {
        const uint8_t* p = at(address, 4);
        if (!p) return 0;
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    void write8(uint32_t address, uint8_t value) override {
        if (uint8_t* p = at(address, 1)) *p = value;
    }
    void write16(uint32_t address, uint16_t value) override {
        if (uint8_t* p = at(address, 2)) std::memcpy(p, &value, 2);
    }
    void write32(uint32_t address, uint32_t value) override {
        if (uint8_t* p = at(address, 4)) std::memcpy(p, &value, 4);
    }

protected:
    struct Region {
        std::vector<uint8_t> bytes;
        uint32_t mask = 0;
    };

    // An access that would run past the end of its array is unmapped.
    uint8_t* at(uint32_t address, uint32_t width) {
        Region& r = regions_[(address >> 24) & 0xF];
        const uint32_t offset = address & r.mask;
        if (offset + width > r.bytes.size()) return nullptr;
        return r.bytes.data() + offset;
    }

    Region regions_[16];
};

// FlatBus with a wait-state table per region and a fixed prefetch effect,
// enough to observe every term of the interpreter's cycle formula.
class TimedFlatBus : public FlatBus {
public:
    struct RegionWaits {
        int32_t data_n = 0, data_s = 0;             // data access wait states
        int32_t fetch_n16 = 0, fetch_s16 = 0;       // opcode fetch wait states
        int32_t fetch_n32 = 0, fetch_s32 = 0;
    };
    RegionWaits waits[16];
    int32_t prefetch_delta = 0; // added by fetch_cycles to every query

    int32_t access_cycles(uint32_t address, uint8_t, bool sequential) override {
        const RegionWaits& w = waits[(address >> 24) & 0xF];
        return 1 + (sequential ? w.data_s : w.data_n);
    }
    int32_t wait_states(uint32_t address, bool halfword, bool sequential) override {
        const RegionWaits& w = waits[(address >> 24) & 0xF];
        if (halfword) return sequential ? w.fetch_s16 : w.fetch_n16;
        return sequential ? w.fetch_s32 : w.fetch_n32;
    }
    int32_t fetch_cycles(int32_t cycles, uint32_t, bool) override { return cycles + prefetch_delta; }
};

// Fetches, decodes and executes the instruction at R15.
inline armv4t::ExecStatus step(armv4t::CpuState& state, armv4t::Bus& bus, int32_t* cycles = nullptr) {
    const uint32_t pc = state.r[15];
    const armv4t::DecodedInstruction insn =
        state.thumb ? armv4t::decode_thumb(bus.read16(pc), pc) : armv4t::decode_arm(bus.read32(pc), pc);
    return armv4t::execute_instruction(state, bus, insn, cycles);
}

// A register file in System mode, ARM state, everything else zero.
inline armv4t::CpuState system_mode_state() {
    armv4t::CpuState state{};
    state.mode = armv4t::MODE_SYSTEM;
    return state;
}

}  // namespace test_support
