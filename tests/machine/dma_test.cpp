/*
 * Checks how the I/O block's four DMA channels latch their registers, move units, queue behind one
 * another and charge cycles to the CPU. Most tests program a channel through the memory-mapped
 * registers, fire a trigger with run_dma or run_sound_dma, let guest time pass with advance_dma,
 * then read back memory, registers and the per-channel counters. They run on a flat memory with
 * uniform cost, so expected cycle counts can be worked out by hand. The remaining tests use a full
 * bus or a booted guest, where wait states, the save chip and the global cycle clock come into
 * play.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "armv4t/bus.hpp"
#include "machine/io.hpp"
#include "support/bus_fixture.hpp"
#include "support/guest_boot.hpp"
#include "support/machine_run.hpp"
#include "runtime/clock.hpp"

namespace {

using gba::DmaTiming;
using gba::GbaIo;

// Plain memory where every access costs one cycle: 256 KiB per 16 MiB window.
struct FlatBus : armv4t::Bus {
    std::vector<uint8_t> memory = std::vector<uint8_t>(16u << 18);
    // Bits 24 to 27 pick the window and the low 18 bits the byte in it, so addresses repeat every
    // 256 KiB: 0x03040000 lands on the same byte as 0x03000000. Test ranges must stay below that
    // size to be told apart.
    uint8_t* at(uint32_t a) { return &memory[((a >> 24) & 0xF) << 18 | (a & 0x3FFFF)]; }
    uint8_t read8(uint32_t a) override { return *at(a); }
    // Wider accesses are built from byte accesses, low byte first, and accept any alignment.
    // Rounding an odd address down is therefore left to the DMA code under test.
    uint16_t read16(uint32_t a) override { return uint16_t(read8(a) | read8(a + 1) << 8); }
    uint32_t read32(uint32_t a) override { return read16(a) | uint32_t(read16(a + 2)) << 16; }
    void write8(uint32_t a, uint8_t v) override { *at(a) = v; }
    void write16(uint32_t a, uint16_t v) override { write8(a, uint8_t(v)); write8(a + 1, uint8_t(v >> 8)); }
    void write32(uint32_t a, uint32_t v) override { write16(a, uint16_t(v)); write16(a + 2, uint16_t(v >> 16)); }
};

constexpr uint16_t kEnable = 0x8000;
constexpr uint16_t kWord = 0x0400;
constexpr uint16_t kRepeat = 0x0200;
constexpr uint16_t kIrq = 0x4000;
constexpr uint16_t kVBlank = 0x1000;
constexpr uint16_t kHBlank = 0x2000;
constexpr uint16_t kSpecial = 0x3000;
// Both helpers shift a two-bit mode into its field: 0 counts up, 1 counts down, 2 stays fixed.
// Mode 3 depends on the field and the timing, as the tests below show.
uint16_t dest_control(uint16_t c) { return uint16_t(c << 5); }
uint16_t source_control(uint16_t c) { return uint16_t(c << 7); }

struct DmaFixture : ::testing::Test {
    FlatBus bus;
    GbaIo io;
    // The I/O block only points at the bus. Declaring bus before io makes it outlive the block.
    DmaFixture() { io.bus = &bus; }
    // Writes one channel's registers, which lie 12 bytes apart: channel 3 starts at 0x0D4 and has
    // its control at 0x0DE. The control must come last, because its enable edge latches the
    // addresses and count, and an immediate transfer runs inside that very write.
    void program(int n, uint32_t source, uint32_t dest, uint16_t count, uint16_t control) {
        uint32_t base = 0x0B0 + 12u * uint32_t(n);
        io.write32(base, source);
        io.write32(base + 4, dest);
        io.write16(base + 8, count);
        io.write16(base + 10, control);
    }
    uint16_t control(int n) const { return io.reg16(0x0BA + 12u * uint32_t(n)); }
};

TEST_F(DmaFixture, ImmediateCountZeroOnChannel3CopiesFullRange) {
    // Each halfword holds its own index, so the first one copied is 0 and the last of 0x10000 is
    // 0xFFFF.
    for (uint32_t i = 0; i < 0x20000; i += 2) bus.write16(0x02000000 + i, uint16_t(i / 2));
    program(3, 0x02000000, 0x03000000, 0, kEnable);
    EXPECT_EQ(bus.read16(0x03000000), 0);
    EXPECT_EQ(bus.read16(0x0301FFFE), 0xFFFF);
    EXPECT_EQ(bus.read16(0x03020000), 0) << "0x10000 halfwords and no more";
    EXPECT_EQ(control(3) & kEnable, 0);
    // The first unit costs one read, one write and 2 cycles of overhead, which makes 4; each of
    // the other 0xFFFF units costs 2.
    EXPECT_EQ(io.dma_stall_cycles, 4u + 2u * 0xFFFF);
    EXPECT_EQ(io.dma_units[3], 0x10000u);
    EXPECT_EQ(io.dma_runs[3], 1u);
}

TEST_F(DmaFixture, CountZeroOnChannels0To2Is0x4000Units) {
    program(1, 0x02000000, 0x03000000, 0, kEnable | kWord);
    EXPECT_EQ(io.dma_units[1], 0x4000u);
}

TEST_F(DmaFixture, ImmediateWithRepeatStillEndsDisabled) {
    program(0, 0x02000000, 0x03000000, 4, kEnable | kRepeat | kIrq);
    EXPECT_EQ(control(0) & kEnable, 0) << "nothing would ever repeat an immediate transfer";
    // Channel 0 raises bit 8 of the interrupt flags.
    EXPECT_EQ(io.if_flags(), 0x0100);
    program(0, 0x02000000, 0x03000000, 4, kEnable | kRepeat);
    EXPECT_EQ(io.dma_runs[0], 2u) << "a new enable edge starts it again";
}

TEST_F(DmaFixture, SourceAndDestinationControl) {
    for (uint32_t i = 0; i < 8; ++i) bus.write16(0x02000100 + 2 * i, uint16_t(0xA0 + i));
    struct Case { const char* what; uint16_t control; uint32_t source, dest; std::vector<uint16_t> expected; };
    const Case cases[] = {
        {"increment", 0, 0x02000100, 0x03000000, {0xA0, 0xA1, 0xA2}},
        {"source decrement", source_control(1), 0x02000104, 0x03000000, {0xA2, 0xA1, 0xA0}},
        {"source fixed", source_control(2), 0x02000102, 0x03000000, {0xA1, 0xA1, 0xA1}},
        {"source 3 walks up when immediate", source_control(3), 0x02000100, 0x03000000, {0xA0, 0xA1, 0xA2}},
        {"destination decrement", dest_control(1), 0x02000100, 0x03000004, {0xA2, 0xA1, 0xA0}},
        {"unaligned addresses round down", 0, 0x02000101, 0x03000001, {0xA0, 0xA1, 0xA2}},
    };
    for (const auto& c : cases) {
        // Clearing the destination keeps one case from passing on values the previous case left
        // there. For a descending destination the first unit lands at 0x03000004 and the last at
        // 0x03000000, so memory reads A2, A1, A0.
        for (uint32_t i = 0; i < 8; ++i) bus.write16(0x03000000 + 2 * i, 0);
        program(2, c.source, c.dest, 3, kEnable | c.control);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(bus.read16(0x03000000 + 2 * uint32_t(i)), c.expected[i]) << c.what;
    }
    program(2, 0x02000100, 0x03000000, 3, kEnable | dest_control(2));
    EXPECT_EQ(bus.read16(0x03000000), 0xA2) << "fixed destination keeps the last unit";
}

TEST_F(DmaFixture, TimedSourceControl3StaysFixed) {
    for (uint32_t i = 0; i < 4; ++i) bus.write16(0x02000000 + 2 * i, uint16_t(0x10 + i));
    // The same source mode 3 that walks upwards in an immediate transfer holds the address here,
    // so all three units read 0x10.
    program(1, 0x02000000, 0x03000000, 3, kEnable | kVBlank | source_control(3));
    io.run_dma(DmaTiming::vblank);
    EXPECT_EQ(bus.read16(0x03000000), 0x10);
    EXPECT_EQ(bus.read16(0x03000004), 0x10);
    EXPECT_EQ(control(1) & kEnable, 0) << "no repeat: disabled after the run";
    io.run_dma(DmaTiming::vblank);
    EXPECT_EQ(io.dma_runs[1], 1u);
}

TEST_F(DmaFixture, HBlankRepeatReloadsOrContinuesDestination) {
    // Channel 0 uses destination mode 3, which reloads the start address after each run, while
    // channel 1 uses mode 0 and carries on. The source is not reloaded in either case.
    program(0, 0x02000000, 0x06000000, 2, kEnable | kHBlank | kRepeat | kWord | dest_control(3));
    program(1, 0x02000000, 0x06001000, 2, kEnable | kHBlank | kRepeat | kWord | dest_control(0));
    EXPECT_EQ(io.dma_runs[0] + io.dma_runs[1], 0u) << "timed channels wait for their trigger";
    io.run_dma(DmaTiming::vblank);
    EXPECT_EQ(io.dma_runs[0], 0u);
    for (int line = 0; line < 3; ++line) {
        io.run_dma(DmaTiming::hblank);
        // A full line passes between triggers, so the few cycles of each run are over and no
        // trigger is missed.
        io.advance_dma(1232);  // one scanline
    }
    EXPECT_EQ(io.dma_dest[0], 0x06000000u) << "restarts at DAD each line";
    EXPECT_EQ(io.dma_dest[1], 0x06001000u + 3 * 8) << "continues where it stopped";
    EXPECT_EQ(io.dma_source[0], 0x02000000u + 3 * 8);
    EXPECT_EQ(io.dma_runs[0], 3u);
    EXPECT_NE(control(0) & kEnable, 0);
    // Six runs of two words each cost 4 cycles for the first word and 2 for the second.
    EXPECT_EQ(io.dma_stall_cycles, 6u * (2 * 2 + 2));
}

TEST_F(DmaFixture, TriggersWhileTheEngineMovesUnitsQueueOrAreMissed) {
    // Channels 0 and 3 start at one HBlank. The engine moves one transfer at
    // a time: channel 3's units come after channel 0's. A trigger for a
    // channel still moving units starts nothing; one for a channel that is
    // done queues behind the others.
    program(3, 0x02000000, 0x03000000, 0, kEnable | kHBlank | kRepeat | kWord | dest_control(3));
    // Channel 0 is programmed second yet goes first, so the order comes from the channel number
    // and not from the order of enabling.
    program(0, 0x02000000, 0x06000000, 2, kEnable | kHBlank | kRepeat);
    io.run_dma(DmaTiming::hblank);
    // With one cycle per access, first is 4 + 2 = 6 and cost is 4 + 2 * 0xFFFF = 131074.
    const uint32_t first = io.dma_cycles(0x02000000, 0x06000000, false, 2);
    const uint32_t cost = io.dma_cycles(0x02000000, 0x03000000, true, 0x10000);
    EXPECT_EQ(io.dma_busy[0], first);
    // The busy value counts cycles until the channel's own units are done, including the transfers
    // ahead of it: 6 + 131074 = 131080.
    EXPECT_EQ(io.dma_busy[3], first + cost);
    // Stops one cycle before channel 3 finishes, so this trigger still misses it while channel 0
    // can start anew.
    io.advance_dma(first + cost - 1);
    io.run_dma(DmaTiming::hblank);
    EXPECT_EQ(io.dma_runs[3], 1u);
    EXPECT_EQ(io.dma_runs[0], 2u) << "a short transfer is over by the next line";
    EXPECT_EQ(io.dma_busy[0], 1 + first) << "its units follow channel 3's";
    // Now the roles swap: channel 3 is free and runs, while channel 0 still has 6 cycles of its
    // queued run left and misses the trigger.
    io.advance_dma(1);
    io.run_dma(DmaTiming::hblank);
    EXPECT_EQ(io.dma_runs[3], 2u);
    EXPECT_EQ(io.dma_runs[0], 2u);
    EXPECT_EQ(io.dma_stall_cycles, 2 * first + 2 * cost) << "every transfer is charged";
}

TEST_F(DmaFixture, AStateSavedWhileTheEngineMovesUnitsRunsOnTheSame) {
    // The backlog and the cycles not yet charged go with the state: the
    // loaded block misses and queues the same triggers as the unbroken one.
    program(3, 0x02000000, 0x03000000, 0, kEnable | kHBlank | kRepeat | kWord | dest_control(3));
    // 600 halfwords cost 4 + 2 * 599 = 1202 cycles, so this channel is done after the 5000 cycles
    // below while channel 3 is still moving. The state is then saved with one transfer under way
    // and another queued behind it.
    program(0, 0x02000000, 0x06000000, 600, kEnable | kHBlank | kRepeat | dest_control(3));
    io.run_dma(DmaTiming::hblank);
    io.advance_dma(5000);
    io.run_dma(DmaTiming::hblank);
    std::vector<uint8_t> saved;
    io.save_state(saved);
    GbaIo loaded;
    loaded.bus = &bus;
    std::string error;
    ASSERT_TRUE(loaded.check_state({saved.data(), saved.size()}, error)) << error;
    loaded.load_state({saved.data(), saved.size()});
    // Both blocks copy through the same bus, so only their counters are compared, not memory. 800
    // lines are 985600 cycles, enough for channel 3 to finish and start again.
    for (GbaIo* block : {&io, &loaded}) {
        for (int line = 0; line < 800; ++line) {
            block->advance_dma(1232);
            block->run_dma(DmaTiming::hblank);
        }
    }
    for (int n : {0, 3}) {
        EXPECT_EQ(loaded.dma_runs[n], io.dma_runs[n]) << n;
        EXPECT_EQ(loaded.dma_busy[n], io.dma_busy[n]) << n;
    }
    EXPECT_EQ(loaded.dma_stall_cycles, io.dma_stall_cycles);
    EXPECT_GE(io.dma_runs[3], 2u);
}

// A channel waits for its timing however its control was set: a halfword
// write, byte writes, or a state load; a load without it leaves it unarmed.
TEST_F(DmaFixture, TimedChannelsAreArmedByEveryWayTheControlIsSet) {
    const uint16_t control = kEnable | kVBlank | kRepeat | kWord;
    GbaIo halfword, bytes;
    // The loop variable hides the fixture's own io, which this test does not use. The offsets
    // belong to channel 2.
    for (GbaIo* io : {&halfword, &bytes}) {
        io->bus = &bus;
        io->write32(0x0C8, 0x02000000);
        io->write32(0x0CC, 0x03000000);
        io->write16(0x0D0, 4);
    }
    halfword.write16(0x0D2, control);
    // Enable and timing both sit in the high byte, so the channel can only become armed at the
    // second write.
    bytes.write8(0x0D2, uint8_t(control));
    bytes.write8(0x0D3, uint8_t(control >> 8));
    std::vector<uint8_t> armed;
    halfword.save_state(armed);
    GbaIo loaded;
    loaded.bus = &bus;
    // The state was saved before any trigger, so the loaded block starts with zero runs, like the
    // other two.
    loaded.load_state({armed.data(), armed.size()});
    for (GbaIo* io : {&halfword, &bytes, &loaded}) {
        io->run_dma(DmaTiming::hblank);
        EXPECT_EQ(io->dma_runs[2], 0u) << "HBlank is not its timing";
        io->run_dma(DmaTiming::vblank);
        EXPECT_EQ(io->dma_runs[2], 1u);
    }
    // Four words of 4 bytes move the latched source from 0x02000000 to 0x02000010.
    EXPECT_EQ(loaded.dma_source[2], 0x02000010u) << "the loaded latches are used";

    std::vector<uint8_t> unarmed;
    // The state of a freshly built block has no channel enabled, so loading it has to drop the
    // arming left from the previous load.
    GbaIo().save_state(unarmed);
    loaded.load_state({unarmed.data(), unarmed.size()});
    loaded.run_dma(DmaTiming::vblank);
    EXPECT_EQ(loaded.dma_runs[2], 0u);
    bytes.write8(0x0D3, uint8_t((control & ~kEnable) >> 8));
    bytes.run_dma(DmaTiming::vblank);
    EXPECT_EQ(bytes.dma_runs[2], 1u) << "a byte write that clears the enable disarms it";
}

TEST_F(DmaFixture, ATimedTransferThatEndsDisabledIsNotRunAgain) {
    program(1, 0x02000000, 0x03000000, 2, kEnable | kHBlank);
    io.run_dma(DmaTiming::hblank);
    // Lets the first run's cycles pass, so a missing second run can only come from the cleared
    // enable and not from a busy channel.
    io.advance_dma(1232);
    io.run_dma(DmaTiming::hblank);
    EXPECT_EQ(io.dma_runs[1], 1u);
    EXPECT_EQ(control(1) & kEnable, 0);
    program(1, 0x02000000, 0x03000000, 2, kEnable | kHBlank);
    io.run_dma(DmaTiming::hblank);
    EXPECT_EQ(io.dma_runs[1], 2u) << "enabled again, it is armed again";
}

TEST(Dma, RepeatingTransfersLongerThanALineCostTheUnitsTheyMove) {
    // HBlank, repeat, 65,536 words from ROM (longer than a frame), alone and
    // beside a channel of 1,024 halfwords that could run on every line: the
    // host copies what the guest clock allows, and each instruction the CPU
    // gets in between costs at most one round of both transfers.
    for (const char* stem : {"dma_hblank_max", "dma_hblank_pair"}) {
        SCOPED_TRACE(stem);
        test_support::MachineRun run;
        std::string why;
        // A guest that cannot be booted skips the whole test, including any stem still to come.
        if (!test_support::boot_guest(run, stem, why)) GTEST_SKIP() << why;
        const gba::GbaIo& io = run.bus->io;
        const uint64_t long_run = io.dma_cycles(0x08000000, 0x02000000, true, 0x10000);
        const uint64_t short_run = io.dma_cycles(0x02000000, 0x03000000, false, 1024);
        // The clock is global, so elapsed time is measured from here and not from zero.
        const uint64_t start = g_runtime_cycles;
        uint64_t longest = 0;
        // Eight frames of 228 lines with 1232 cycles each.
        while (g_runtime_cycles - start < 8 * 280896) {
            const uint64_t before = g_runtime_cycles;
            run.step();
            longest = std::max(longest, g_runtime_cycles - before);
            // Leaves as soon as the bound is broken, so a failure is reported without running the
            // remaining frames.
            if (longest > long_run + 2 * short_run + 2 * 1232) break;
        }
        EXPECT_LE(longest, long_run + 2 * short_run + 2 * 1232)
            << "an instruction waited for more than one round of transfers";
        EXPECT_GE(io.dma_runs[3], 2u) << "the transfer repeats";
        // The added run allows for a transfer already counted but not yet paid for in full.
        EXPECT_LE(io.dma_runs[3], (g_runtime_cycles - start) / long_run + 1);
        uint64_t units = 0;
        for (uint64_t u : io.dma_units) units += u;
        // Each unit takes at least one cycle to read and one to write, so there cannot be more
        // units than half the elapsed cycles.
        EXPECT_LE(units, (g_runtime_cycles - start) / 2);
    }
}

TEST_F(DmaFixture, EnableWriteWhileEnabledLatchesNothing) {
    program(1, 0x02000000, 0x03000000, 1, kEnable | kVBlank);
    // Changes the source register while the channel is enabled. The latched address must stay,
    // since only an enable edge written as a halfword reloads it.
    io.write32(0x0BC, 0x02001000);
    io.write16(0x0C6, kEnable | kVBlank | kIrq);
    EXPECT_EQ(io.dma_source[1], 0x02000000u);
    EXPECT_EQ(control(1), kEnable | kVBlank | kIrq);
    // Enable goes off and on again, but by byte writes, so even this edge does not pick up
    // 0x02001000.
    io.write8(0x0C7, 0x00);  // byte writes only store
    io.write8(0x0C7, 0x80);
    EXPECT_EQ(io.dma_source[1], 0x02000000u);
}

TEST_F(DmaFixture, SoundFifoRefill) {
    for (uint32_t i = 0; i < 8; ++i) bus.write32(0x02000000 + 4 * i, 0x11111111u * (i + 1));
    // The count of 0 and the incrementing destination are both overridden by FIFO timing: a refill
    // moves four words to one fixed address.
    program(1, 0x02000000, 0x040000A0, 0, kEnable | kSpecial | kRepeat | kWord);
    EXPECT_EQ(io.dma_runs[1], 0u) << "special timing waits for the FIFO";
    io.run_sound_dma(1);
    io.run_sound_dma(1);
    // Two refills send words 1 to 8, and the flat memory keeps the last one, 0x11111111 * 8.
    EXPECT_EQ(bus.read32(0x040000A0), 0x88888888u) << "every word goes to the one FIFO address";
    EXPECT_EQ(io.dma_source[1], 0x02000020u);
    EXPECT_EQ(io.dma_dest[1], 0x040000A0u);
    EXPECT_EQ(io.dma_units[1], 8u);
    EXPECT_NE(control(1) & kEnable, 0);

    // Without the word bit the channel does not answer the FIFO request. Channels 0 and 3 do not
    // answer one either.
    program(2, 0x02000000, 0x040000A4, 0, kEnable | kSpecial | kRepeat);  // halfword units
    io.run_sound_dma(2);
    EXPECT_EQ(io.dma_runs[2], 0u);
    io.run_sound_dma(0);
    io.run_sound_dma(3);
    EXPECT_EQ(io.dma_runs[0] + io.dma_runs[3], 0u);
}

TEST(Dma, NothingWithoutBus) {
    GbaIo io;
    io.write16(0x0DE, 0x8000);
    EXPECT_EQ(io.dma_runs[3], 0u);
    EXPECT_EQ(io.dma_cycles(0x02000000, 0x03000000, true, 4), 0u);
}

TEST(Dma, CostFollowsBusWaitStates) {
    test_support::BusFixture f;
    gba::GbaIo& io = f.bus->io;
    // EWRAM halfword N = S = 3, VRAM N = S = 1.
    EXPECT_EQ(io.dma_cycles(0x02000000, 0x06000000, false, 10), 3u + 1 + 2 + (3 + 1) * 9);
    // ROM words from wait state 0: N = 8, S = 6; IWRAM 1.
    EXPECT_EQ(io.dma_cycles(0x08000000, 0x03000000, true, 2), 8u + 1 + 2 + 6 + 1);
    // Here zero means no units, unlike a count register of 0, so the caller must pass the expanded
    // count.
    EXPECT_EQ(io.dma_cycles(0x08000000, 0x03000000, true, 0), 0u);
}

TEST(Dma, EepromSizeTakenFromChannel3RequestOnce) {
    test_support::BusFixture f;
    f.bus->save_media.configure_eeprom(8192);
    gba::GbaIo& io = f.bus->io;
    // Sends a request as the given number of halfwords, one per bit, to the EEPROM address. The
    // transfer is immediate and ends disabled, so each call makes a new enable edge.
    auto request = [&io](uint16_t units) {
        io.write32(0x0D4, 0x02000000);
        io.write32(0x0D8, 0x0D000000);
        io.write16(0x0DC, units);
        io.write16(0x0DE, kEnable);
    };
    testing::internal::CaptureStderr();
    request(9);
    // The repeated request must add no second line to the log, because the size is already
    // settled.
    request(9);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[tolvane:save] EEPROM part taken from the game's requests: 4 Kbit (9-bit request, 512 bytes)\n");
    EXPECT_EQ(f.bus->save_media.eeprom_size, 512u);
    testing::internal::CaptureStderr();
    // A longer request that fits only the larger part switches the size again and is logged again.
    request(81);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tolvane:save] EEPROM part taken from the game's requests: 64 Kbit (81-bit request, 8192 bytes)\n");
}

} // namespace
