#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "machine/bus.hpp"
#include "state/mod_state.hpp"
#include "state/runtime_sections.hpp"
#include "state/snapshot.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

// The console's own parts registered the way the session registers them.
struct Console {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    uint64_t steps = 0, cycles = 0, frame = 0;
    std::vector<SnapshotSection> sections;

    Console() {
        // The cartridge clock is saved with its current time: keep it still.
        bus->rtc.fixed_epoch = true;
        bus->rtc.epoch_seconds = 1700000000;
        SnapshotSection io = snapshot_section("IO_0", bus->io);
        io.load = [this](SectionReader in) {
            bus->io.load_state(in);
            bus->refresh_wait_states();
        };
        sections = {cpu_section(runtime_cpu_continuation()), snapshot_section("BUS0", *bus), io,
                    snapshot_section("AUD0", bus->apu),       snapshot_section("SAV0", bus->save_media),
                    snapshot_section("PPU0", *ppu),           meta_section(&steps, &cycles, &frame),
                    time_section(runtime_snapshot_clock())};
    }
    SnapshotContext context() const { return SnapshotContext{sections, "abc", &mod_state_registry()}; }
    std::vector<uint8_t> save() const {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(snapshot_write(&out, context(), &error)) << error;
        return out;
    }
};

// Drops the last byte of the section `tag`; `length` is its new payload length.
bool shorten_section(std::vector<uint8_t>& bytes, const char* tag, size_t& length) {
    for (size_t at = kSnapshotHeaderSize; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, tag, 4) == 0) {
            length = size - 1;
            const uint32_t shorter = size - 1;
            std::memcpy(bytes.data() + at + 4, &shorter, 4);
            bytes.erase(bytes.begin() + long(at + 8 + shorter));
            return true;
        }
        at += 8 + size;
    }
    return false;
}

TEST(MachineSnapshot, ConsoleRoundTripAndPartRefusal) {
    Console source;
    for (size_t i = 0; i < sizeof source.bus->ewram; ++i) source.bus->ewram[i] = uint8_t(i * 7);
    source.bus->iwram[100] = 0x5A;
    source.bus->vram[5] = 0x33;
    source.frame = 42;
    std::vector<uint8_t> first = source.save();

    Console target;
    std::string error;
    ASSERT_TRUE(snapshot_read(first.data(), first.size(), target.context(), &error)) << error;
    EXPECT_EQ(0, std::memcmp(source.bus->ewram, target.bus->ewram, sizeof target.bus->ewram));
    EXPECT_EQ(42u, target.frame);
    // A loaded console saves what it loaded; the first save of a fresh one
    // may differ where a part's reset values differ from its cleared ones.
    std::vector<uint8_t> second = target.save();
    Console again;
    ASSERT_TRUE(snapshot_read(second.data(), second.size(), again.context(), &error)) << error;
    EXPECT_EQ(second, again.save());

    // A payload one byte short is refused by its own part, named once in the text; nothing moves.
    const std::string bus_expected = std::to_string(gba::GbaBus::kStateSize) + " (or " +
                                     std::to_string(gba::GbaBus::kLegacyStateSize) + ")";
    const struct {
        const char* tag;
        std::string expected;
    } parts[] = {{"BUS0", bus_expected}, {"AUD0", std::to_string(gba::GbaApu::kStateSize)}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.tag);
        std::vector<uint8_t> cut = first;
        size_t length = 0;
        ASSERT_TRUE(shorten_section(cut, part.tag, length));
        Console untouched;
        untouched.bus->ewram[0] = 0xEE;
        std::vector<uint8_t> before = untouched.save();
        EXPECT_FALSE(snapshot_read(cut.data(), cut.size(), untouched.context(), &error));
        EXPECT_EQ(error, std::string("snapshot: invalid ") + part.tag + " section: payload is " +
                             std::to_string(length) + " bytes, expected " + part.expected);
        EXPECT_EQ(before, untouched.save());
    }
}

} // namespace
} // namespace tolvane
