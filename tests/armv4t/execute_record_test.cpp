// Random instructions on random register files through a bus that logs every
// call in order: the outcome of each (registers, banks, flags, status, cycle
// count and the bus calls with their arguments) folds into one digest,
// recorded from the interpreter as it stood. Any change of behaviour, of the
// order of the bus calls or of a cycle count changes the digest. The handlers
// instantiated over the (final) bus class itself give the same digest.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/handlers.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "support/flat_bus.hpp"
#include "support/random_cpu_state.hpp"

namespace {

using namespace armv4t;

constexpr uint32_t EWRAM = 0x02000000;
constexpr uint32_t ROM = 0x08000000;

struct Digest {
    uint64_t value = 0xCBF29CE484222325ull;
    void add(uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            value ^= (word >> (8 * i)) & 0xFF;
            value *= 0x100000001B3ull;
        }
    }
};

void add_state(Digest& d, const CpuState& s) {
    for (uint32_t r : s.r) d.add(r);
    d.add(s.flags | uint32_t(s.mode) << 8 | uint32_t(s.thumb) << 16);
    for (int b = 0; b < 6; ++b) d.add(uint64_t(s.r13_bank[b]) << 32 | s.r14_bank[b]), d.add(s.spsr_bank[b]);
    for (int i = 0; i < 5; ++i) d.add(uint64_t(s.r8_r12_usr[i]) << 32 | s.r8_r12_fiq[i]);
}

// Every call goes into the digest; the prefetch answer depends on how many
// queries came before, so a query moved or dropped shows.
class LoggingBus final : public test_support::TimedFlatBus {
public:
    Digest* log = nullptr;
    uint32_t prefetch_queries = 0;

    uint8_t read8(uint32_t a) override { return uint8_t(note(1, a, TimedFlatBus::read8(a))); }
    uint16_t read16(uint32_t a) override { return uint16_t(note(2, a, TimedFlatBus::read16(a))); }
    uint32_t read32(uint32_t a) override { return note(3, a, TimedFlatBus::read32(a)); }
    void write8(uint32_t a, uint8_t v) override { note(4, a, v), TimedFlatBus::write8(a, v); }
    void write16(uint32_t a, uint16_t v) override { note(5, a, v), TimedFlatBus::write16(a, v); }
    void write32(uint32_t a, uint32_t v) override { note(6, a, v), TimedFlatBus::write32(a, v); }
    int32_t access_cycles(uint32_t a, uint8_t width, bool seq) override {
        return int32_t(note(7, a, uint32_t(TimedFlatBus::access_cycles(a, width, seq)) | width << 8 | seq << 16));
    }
    int32_t wait_states(uint32_t a, bool halfword, bool seq) override {
        note(8, a, halfword | seq << 1);
        return TimedFlatBus::wait_states(a, halfword, seq);
    }
    int32_t fetch_cycles(int32_t cycles, uint32_t a, bool thumb) override {
        note(9, a, uint32_t(cycles) | uint32_t(thumb) << 31);
        return cycles - int32_t(prefetch_queries++ % 3);
    }

private:
    uint32_t note(uint32_t what, uint32_t address, uint32_t value) {
        if (log) log->add((uint64_t(what) << 56 | uint64_t(address) << 24) ^ value);
        return value;
    }
};

void setup(LoggingBus& bus) {
    bus.map(EWRAM, 0x40000);
    bus.map(ROM, 0x10000);
    for (uint32_t r = 0; r < 16; ++r) {
        auto& w = bus.waits[r];
        w.data_n = int32_t(r % 5);
        w.data_s = int32_t(r % 3);
        w.fetch_n16 = int32_t((r + 1) % 4);
        w.fetch_s16 = int32_t(r % 2);
        w.fetch_n32 = int32_t((r + 2) % 6);
        w.fetch_s32 = int32_t((r + 1) % 3);
    }
}

// One instruction through the reference interface, or through its handler
// over LoggingBus.
ExecStatus execute(bool direct, CpuState& state, LoggingBus& bus, const DecodedInstruction& insn, int32_t* cycles,
                   const FetchWaits* fetch) {
    if (direct) return select_handler<LoggingBus>(insn)(state, bus, insn, cycles, fetch);
    if (fetch) return execute_instruction(state, bus, insn, cycles, *fetch);
    return execute_instruction(state, bus, insn, cycles);
}

// Digest of `count` instructions, half of them with the condition AL so
// that most execute. With `fetch` the opcode-fetch wait states of ROM come
// from a record that agrees with the bus.
uint64_t run(bool thumb, uint32_t seed, int count, bool with_fetch_record, bool direct = false) {
    LoggingBus bus;
    setup(bus);
    Digest digest;
    bus.log = &digest;
    FetchWaits fetch;
    fetch.first = ROM;
    fetch.last = ROM + 0xFFFF;
    fetch.n16 = uint8_t(bus.waits[8].fetch_n16);
    fetch.s16 = uint8_t(bus.waits[8].fetch_s16);
    fetch.n32 = uint8_t(bus.waits[8].fetch_n32);
    fetch.s32 = uint8_t(bus.waits[8].fetch_s32);
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        const uint32_t pc = ROM + (random() & 0xFFFC) + (thumb ? (random() & 2) : 0);
        CpuState state = test_support::random_cpu_state(random, thumb, pc);
        uint32_t word = random();
        if (!thumb && (i & 1)) word = (word & 0x0FFFFFFFu) | 0xE0000000u;
        const DecodedInstruction insn = thumb ? decode_thumb(uint16_t(word), pc) : decode_arm(word, pc);
        int32_t cycles = -100;
        const ExecStatus status = execute(direct, state, bus, insn, &cycles, with_fetch_record ? &fetch : nullptr);
        digest.add(uint64_t(status) << 32 | uint32_t(cycles));
        add_state(digest, state);
        // Without a cycle count the bus sees the accesses alone.
        CpuState again = test_support::random_cpu_state(random, thumb, pc);
        digest.add(uint64_t(execute(direct, again, bus, insn, nullptr, nullptr)));
        add_state(digest, again);
    }
    return digest.value;
}

constexpr struct {
    bool thumb;
    uint32_t seed;
    int count;
    bool with_fetch_record;
    uint64_t digest;
} kRecorded[] = {
    {false, 0x1111, 200000, false, 0x4A09343E8567975Dull},
    {true, 0x2222, 200000, false, 0x02497AFF0C50D948ull},
    {false, 0x3333, 100000, true, 0xA52F7C851983D496ull},
    {true, 0x4444, 100000, true, 0xD0C8142AA8991082ull},
};

TEST(InterpreterRecord, RandomInstructionsGiveTheRecordedOutcomes) {
    for (const auto& c : kRecorded)
        EXPECT_EQ(run(c.thumb, c.seed, c.count, c.with_fetch_record), c.digest) << c.seed;
}

TEST(InterpreterRecord, HandlersOverAFinalBusGiveTheSameOutcomes) {
    for (const auto& c : kRecorded)
        EXPECT_EQ(run(c.thumb, c.seed, c.count, c.with_fetch_record, true), c.digest) << c.seed;
}

}  // namespace
