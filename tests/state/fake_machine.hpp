/*
 * Gives snapshot tests a machine whose whole state can be filled from a seed, saved, loaded and
 * compared as one hash. The FakeMachine constructor wires its fields into SnapshotSection
 * callbacks that reach back into the object, and context() offers that list to the snapshot code.
 * Loads leave their names in a shared log, which shows the order they ran in. For damaged input,
 * split_sections takes a container apart, find_raw picks a section to change and join_sections
 * builds it up again.
 */
#pragma once
// A small stand-in machine for the snapshot tests: five parts with fixed-size
// payloads and one range-checked field each, a register file, a shadow return
// stack, an SWI ledger, run counters and a clock, all registered as snapshot
// sections the way the session registers the real ones.
#include <cstdint>
#include <string>
#include <vector>

#include "state/snapshot.hpp"
#include "state/snapshot_sections.hpp"

namespace tolvane::test {

// A machine part following the save_state / check_state / load_state contract.
struct FakePart {
    std::string name;
    std::vector<uint8_t> memory;
    uint8_t mode = 0;                  // valid values 0 to 3
    // Not owned; FakeMachine points it at its own log. A part used alone leaves it null and
    // records nothing.
    std::vector<std::string>* log = nullptr;

    FakePart(std::string part_name, size_t size) : name(std::move(part_name)), memory(size) {}

    void save_state(std::vector<uint8_t>& out) const {
        SectionWriter writer(out);
        writer.u8(mode);
        writer.bytes(memory.data(), memory.size());
    }
    // Changes nothing in the part, and works on its own copy of the reader, so the caller's
    // position does not move.
    bool check_state(SectionReader in, std::string& error) const {
        // Checked before the first read, so the mode byte is there. BUS0 needs 1 + 64 = 65 bytes.
        // A wrong size returns false without setting error; a bad mode sets it.
        if (in.remaining() != 1 + memory.size()) return false;
        if (in.u8() > 3) {
            error = "mode out of range";
            return false;
        }
        return true;
    }
    // Checks nothing itself: it relies on check_state having accepted the same payload.
    void load_state(SectionReader in) {
        mode = in.u8();
        in.bytes(memory.data(), memory.size());
        if (log) log->push_back(name);
    }
};

struct FakeMachine {
    GbaCpuState cpu{};
    std::vector<uint32_t> call_stack;
    std::vector<uint64_t> ledger;
    FakePart bus{"BUS0", 64}, io{"IO_0", 16}, audio{"AUD0", 8}, save{"SAV0", 12}, ppu{"PPU0", 32};
    uint64_t steps = 0, cycles = 0, frame = 0;
    ClockRecord clock{};
    uint32_t wait_state_refreshes = 0;   // the bus re-derives its wait states after IO_0
    std::vector<std::string> log;        // section loads in the order they happened
    std::vector<SnapshotSection> sections;

    FakeMachine() {
        for (FakePart* part : {&bus, &io, &audio, &save, &ppu}) part->log = &log;
        CpuContinuation core;
        core.cpu = &cpu;
        core.call_stack = [this] { return std::span<const uint32_t>(call_stack); };
        core.restore_call_stack = [this](const uint32_t* entries, uint32_t count) {
            call_stack.assign(entries, entries + count);
        };
        core.save_swi_ledger = [this](std::vector<uint64_t>& out) { out = ledger; };
        // The CPU section is logged from its ledger callback, as the registers and the call stack
        // are restored without a log entry.
        core.restore_swi_ledger = [this](const std::vector<uint64_t>& in) {
            ledger = in;
            log.push_back("CPU0");
        };
        SnapshotSection io_section = snapshot_section("IO_0", io);
        // Replaces the load that snapshot_section supplied, so each IO_0 load is counted as one
        // refresh.
        io_section.load = [this](SectionReader in) {
            io.load_state(in);
            ++wait_state_refreshes;
        };
        SnapshotSection meta = meta_section(&steps, &cycles, &frame);
        // The capture copies the original load before the assignment overwrites it, so the wrapper
        // calls that one and then logs.
        meta.load = [this, load = meta.load](SectionReader in) {
            load(in);
            log.push_back("META");
        };
        SnapshotClock time;
        time.save = [this] { return clock; };
        time.restore = [this](const ClockRecord& record) {
            clock = record;
            log.push_back("TIME");
        };
        sections = {cpu_section(core),         snapshot_section("BUS0", bus), io_section,
                    snapshot_section("AUD0", audio), snapshot_section("SAV0", save),
                    snapshot_section("PPU0", ppu),   meta, time_section(time)};
    }
    // The callbacks hold this object's address, so a copy's sections would save and load the
    // original. Deleting the copy also rules out moves.
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    // Although the method is const, loading through the context changes this machine, because the
    // callbacks captured it as non-const.
    SnapshotContext context(const char* rom_sha1 = nullptr, ModStateRegistry* mods = nullptr) const {
        return SnapshotContext{sections, rom_sha1, mods};
    }

    // Deterministic, distinct contents for every field.
    void fill(uint32_t seed, size_t stack_depth = 3, size_t ledger_size = 2) {
        // Seed 0 gives x = 1. The generator below must not start at 0, since shifts and XORs would
        // keep it there.
        uint32_t x = seed * 2654435761u + 1;
        auto next = [&x] { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; };
        auto* words = reinterpret_cast<uint32_t*>(&cpu);
        for (size_t i = 0; i < sizeof cpu / 4; ++i) words[i] = next();
        // The status registers name real modes (System, and IRQ for every SPSR).
        cpu.cpsr = (cpu.cpsr & ~0x1Fu) | 0x1F;
        // The low five bits are cleared and then set to 0x12, so a low byte of 0x37 becomes 0x32.
        for (uint32_t& spsr : cpu.spsr_bank) spsr = (spsr & ~0x1Fu) | 0x12;
        call_stack.clear();
        for (size_t i = 0; i < stack_depth; ++i) call_stack.push_back(next() & ~1u);
        ledger.clear();
        for (size_t i = 0; i < ledger_size; ++i) ledger.push_back(next() | (uint64_t(next()) << 32));
        for (FakePart* part : {&bus, &io, &audio, &save, &ppu}) {
            // Masked to 0 to 3, the range that check_state accepts.
            part->mode = uint8_t(next() & 3);
            for (uint8_t& byte : part->memory) byte = uint8_t(next());
        }
        steps = next();
        // The 64-bit factor lets the product pass 32 bits, so a save that cut the counter short
        // would show.
        cycles = next() * 7ull;
        frame = next() % 100000;
        for (int i = 0; i < 3; ++i) clock[i] = next();
        // The + 1 makes kClockLimit itself a possible value.
        clock[3] = next() % (kClockLimit + 1);
        clock[4] = next() % (kClockLimit + 1);
    }

    // FNV-1a over the whole machine state.
    uint64_t hash() const {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](const void* data, size_t size) {
            const auto* p = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
            // Mixing in the size keeps neighbouring blocks apart, so the same bytes split
            // differently between stack and ledger hash differently.
            h = (h ^ size) * 1099511628211ull;
        };
        mix(&cpu, sizeof cpu);
        mix(call_stack.data(), call_stack.size() * 4);
        mix(ledger.data(), ledger.size() * 8);
        for (const FakePart* part : {&bus, &io, &audio, &save, &ppu}) {
            mix(&part->mode, 1);
            mix(part->memory.data(), part->memory.size());
        }
        for (uint64_t counter : {steps, cycles, frame}) mix(&counter, 8);
        mix(clock.data(), sizeof clock);
        // An IO_0 load raises this counter, so it changes the hash even when all restored fields
        // are equal.
        mix(&wait_state_refreshes, 4);
        return h;
    }
};

// One section of a container, for building and taking apart test buffers.
struct RawSection {
    uint32_t tag;
    std::vector<uint8_t> payload;
};

inline std::vector<RawSection> split_sections(const std::vector<uint8_t>& snapshot) {
    std::vector<RawSection> sections;
    SectionReader in(snapshot.data(), snapshot.size());
    // The section count is the last four bytes of the header. The lengths after it are used as
    // they stand, so the input must be a well-formed container.
    in.skip(kSnapshotHeaderSize - 4);
    uint32_t count = in.u32();
    for (uint32_t i = 0; i < count; ++i) {
        RawSection section{in.u32(), {}};
        uint32_t length = in.u32();
        section.payload.assign(in.pos, in.pos + length);
        in.skip(length);
        sections.push_back(std::move(section));
    }
    return sections;
}

// A container with the given header fields around `sections`.
inline std::vector<uint8_t> join_sections(const std::vector<RawSection>& sections,
                                          const char* rom_sha1 = nullptr,
                                          uint32_t magic = snapshot_tag("GBAS"),
                                          uint32_t version = kSnapshotVersion) {
    std::vector<uint8_t> out;
    SectionWriter writer(out);
    writer.u32(magic);
    writer.u32(version);
    uint8_t digest[kSnapshotDigestSize] = {};
    // A null pointer leaves the digest all zero, a short text is padded with zeros, and a long one
    // is cut at the digest size.
    for (size_t i = 0; rom_sha1 && rom_sha1[i] && i < sizeof digest; ++i) digest[i] = uint8_t(rom_sha1[i]);
    writer.bytes(digest, sizeof digest);
    writer.u32(uint32_t(sections.size()));
    for (const RawSection& section : sections) {
        writer.u32(section.tag);
        writer.u32(uint32_t(section.payload.size()));
        writer.bytes(section.payload.data(), section.payload.size());
    }
    return out;
}

// Returns the first match, or null when there is none. The pointer goes into the vector, so adding
// or removing sections can invalidate it.
inline RawSection* find_raw(std::vector<RawSection>& sections, uint32_t tag) {
    for (RawSection& section : sections)
        if (section.tag == tag) return &section;
    return nullptr;
}

} // namespace tolvane::test
