/*
 * Checks the emulated GBA memory bus: address decoding, mirrors, open-bus reads, wait states, host
 * pointers into its memories, snapshots and the region opcodes are fetched from directly. A
 * typical test builds a BusFixture, which owns a bus and a ROM buffer, drives it through the read
 * and write calls, then compares the results with the bus's arrays, counters and wait table.
 * Expected values are written out by hand, or taken from a second bus that got the same stores by
 * another route. A few tests touch process-wide state (the runtime port, the current bus, the ROM
 * word hook, an environment variable) and put it back before they end, since later tests run in
 * the same process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/bios_image.hpp"
#include "machine/bus.hpp"
#include "runtime/core_state.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/interp_bus.hpp"
#include "runtime/memory_access.hpp"
#include "support/bus_fixture.hpp"

namespace {

using gba::GbaBus;
using gba::MemoryRegion;
using test_support::BusFixture;

TEST(MemoryMap, RegionDecoding) {
    // Offsets are folded only where the memory repeats: 0x02040004 becomes 4 in the 256 KiB work
    // RAM. I/O and save offsets stay unfolded, so 0x04010800 gives 0x10800 and 0x0F000002 gives
    // 0x1000002. The three ROM windows share one 32 MiB offset space, which is why 0x0A000100
    // gives 0x100.
    struct Case { uint32_t address; MemoryRegion region; uint32_t offset; } cases[] = {
        {0x00000000, MemoryRegion::BIOS, 0},         {0x00003FFF, MemoryRegion::BIOS, 0x3FFF},
        {0x00004000, MemoryRegion::OPENBUS, 0},      {0x01FFFFFF, MemoryRegion::OPENBUS, 0},
        {0x02040004, MemoryRegion::EWRAM, 4},        {0x03008010, MemoryRegion::IWRAM, 0x10},
        {0x04010800, MemoryRegion::IO, 0x10800},     {0x05000402, MemoryRegion::PAL, 2},
        {0x06020010, MemoryRegion::VRAM, 0x10},      {0x070007FE, MemoryRegion::OAM, 0x3FE},
        {0x0A000100, MemoryRegion::ROM, 0x100},      {0x0DFFFF00, MemoryRegion::ROM, 0x1FFFF00},
        {0x0E000002, MemoryRegion::SAVE, 2},         {0x0F000002, MemoryRegion::SAVE, 0x1000002},
        {0x10000000, MemoryRegion::OPENBUS, 0},      {0xFFFFFFFF, MemoryRegion::OPENBUS, 0},
    };
    for (const auto& c : cases) {
        MemoryRegion region = gba::memory_region_of(c.address);
        EXPECT_EQ(region, c.region) << std::hex << c.address;
        EXPECT_EQ(gba::region_offset(c.address, region), c.offset) << std::hex << c.address;
    }
    EXPECT_STREQ(gba::region_name(MemoryRegion::OPENBUS), "OPENBUS");
    // A value outside the enumeration must still yield a printable name, not a null pointer or a
    // read past a name table.
    EXPECT_STREQ(gba::region_name(MemoryRegion(42)), "??");
}

TEST(MemoryMap, MirrorsRepeatEachMemory) {
    BusFixture f;
    // Pairs cover the nearest mirror and, for the work RAMs, the last one in the 16 MiB window.
    // Video RAM repeats every 128 KiB although it holds 96 KiB, so 0x06000000 pairs with
    // 0x06020000.
    struct Case { uint32_t base, mirror; } cases[] = {
        {0x02000000, 0x02040000}, {0x02000000, 0x02FC0000}, {0x03000000, 0x03008000}, {0x03000000, 0x03FF8000},
        {0x05000000, 0x05000400}, {0x06000000, 0x06020000}, {0x06010000, 0x06030000}, {0x07000000, 0x07000400},
    };
    uint32_t value = 0x11223344;
    for (const auto& c : cases) {
        // The value changes for each pair, so a word left by an earlier pair at the same base
        // cannot satisfy the read. The word goes in at the base and the halfword at the mirror,
        // which tests both directions.
        f.bus->write32(c.base, ++value);
        EXPECT_EQ(f.bus->read32(c.mirror), value) << std::hex << c.mirror;
        f.bus->write16(c.mirror + 2, 0xBEEF);
        EXPECT_EQ(f.bus->read16(c.base + 2), 0xBEEF) << std::hex << c.mirror;
    }
}

TEST(MemoryMap, VideoRamHoleReadsZeroAndDropsWrites) {
    BusFixture f;
    // Offsets 0x18000 to 0x1FFFF of each 128 KiB window have no memory behind them. 0x06038000 is
    // the same hole one window up: 0x38000 less 0x20000 is 0x18000.
    for (uint32_t address : {0x06018000u, 0x0601FFFCu, 0x06038000u}) {
        f.bus->write32(address, 0xFFFFFFFF);
        f.bus->write8(address, 0xFF);
        EXPECT_EQ(f.bus->read32(address), 0u);
        EXPECT_EQ(f.bus->read8(address), 0u);
    }
    // Scanning the whole array shows that a dropped store was not folded onto some other part of
    // video RAM.
    for (uint8_t byte : f.bus->vram) ASSERT_EQ(byte, 0);
    // The hole belongs to the video region, so accesses to it must not be counted as unmapped
    // ones.
    EXPECT_EQ(f.bus->unmapped_count, 0u);
    // The last halfword below the hole is memory; a word straddling it is not.
    f.bus->write16(0x06017FFE, 0x1234);
    EXPECT_EQ(f.bus->read16(0x06017FFE), 0x1234);
    // The word covers offsets 0x17FFE to 0x18001. It reads as zero in full, even though its lower
    // half was just stored as 0x1234.
    EXPECT_EQ(f.bus->read32(0x06017FFE), 0u);
}

TEST(MemoryMap, ByteStoresToVideoMemoryStoreOneByte) {
    BusFixture f;
    for (uint32_t address : {0x05000001u, 0x06000001u, 0x07000001u}) {
        // The halfword is seeded first so that the untouched byte is visible: 0x1111 with 0xAB
        // stored at the odd address reads back as 0xAB11, and the next halfword stays 0.
        f.bus->write16(address - 1, 0x1111);
        f.bus->write8(address, 0xAB);
        EXPECT_EQ(f.bus->read16(address - 1), 0xAB11) << std::hex << address;
        EXPECT_EQ(f.bus->read16(address + 1), 0x0000) << std::hex << address;
    }
}

TEST(MemoryMap, UnalignedAccessAtArrayEndWrapsInsideArray) {
    BusFixture f;
    // Bytes go out lowest first, and the index wraps at the array's size: D4 and C3 fill the last
    // two bytes, B2 and A1 the first two.
    f.bus->write32(0x0203FFFE, 0xA1B2C3D4);
    EXPECT_EQ(f.bus->ewram[0x3FFFE], 0xD4);
    EXPECT_EQ(f.bus->ewram[0x3FFFF], 0xC3);
    EXPECT_EQ(f.bus->ewram[0], 0xB2);
    EXPECT_EQ(f.bus->ewram[1], 0xA1);
    EXPECT_EQ(f.bus->iwram[0], 0) << "the write stays inside external work RAM";
    EXPECT_EQ(f.bus->read32(0x0203FFFE), 0xA1B2C3D4u);
    f.bus->write32(0x070003FE, 0x55667788);
    EXPECT_EQ(f.bus->oam[0], 0x66);
    // Object memory now ends with 88 77 and starts with 66 55. A halfword read at the last byte
    // takes 77 as its low half and wraps to 66 for the high half.
    EXPECT_EQ(f.bus->read16(0x070003FF), 0x6677) << "halfword across the end of object memory";
}

TEST(MemoryMap, BiosReadProtection) {
    BusFixture f;
    gba::GbaBiosImage image;
    std::vector<uint8_t> bytes(gba::kBiosSize);
    // The low byte of the index is mixed in, so neighbouring bytes differ and a read from the
    // wrong lane gives a wrong value.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i ^ 0x5A);
    ASSERT_TRUE(image.load(bytes.data(), bytes.size(), "", nullptr));
    f.bus->bios = &image;

    f.bus->port.bios_readable = true;
    EXPECT_EQ(f.bus->read32(0x100), uint32_t(bytes[0x100] | bytes[0x101] << 8 | bytes[0x102] << 16 | bytes[0x103] << 24));
    // A permitted read leaves its word in last_bios_word. The second read here returns the same
    // word, so the order in which the two arguments are evaluated does not matter.
    EXPECT_EQ(f.bus->port.last_bios_word, f.bus->read32(0x100));
    EXPECT_EQ(f.bus->read8(0x3FFF), bytes[0x3FFF]);

    f.bus->port.bios_readable = false;
    // With the BIOS locked, reads return the latch, and the low two address bits pick the lane.
    // The latch's bytes are 04 20 A0 E3, so byte 1 is 0x20 and the halfword at 2 is 0xE3A0.
    // Address 0x3FFE picks the same upper half.
    f.bus->port.bios_latch = 0xE3A02004;
    EXPECT_EQ(f.bus->read32(0), 0xE3A02004u);
    EXPECT_EQ(f.bus->read8(1), 0x20u);
    EXPECT_EQ(f.bus->read16(2), 0xE3A0u);
    EXPECT_EQ(f.bus->read16(0x3FFE), 0xE3A0u);

    // The store is made while the BIOS is locked. Reading has to be allowed again before the image
    // byte can be checked, because a locked read would return the latch instead.
    f.bus->write32(0x1000, 0);
    f.bus->port.bios_readable = true;
    EXPECT_EQ(f.bus->read8(0x1000), bytes[0x1000]);
    EXPECT_EQ(f.bus->unmapped_count, 0u) << "BIOS writes are dropped silently";
}

TEST(OpenBus, ReadsReturnPrefetchedOpcodeByFetchRegion) {
    BusFixture f;
    gba::GbaBiosImage image;
    std::vector<uint8_t> bytes(gba::kBiosSize, 0);
    // The bytes at 0x108 form the word 0x12345678, two ARM instructions past pc 0x100. Those at
    // 0x104 form 0xABCD, two Thumb instructions past it.
    bytes[0x108] = 0x78; bytes[0x109] = 0x56; bytes[0x10A] = 0x34; bytes[0x10B] = 0x12;
    bytes[0x104] = 0xCD; bytes[0x105] = 0xAB;
    ASSERT_TRUE(image.load(bytes.data(), bytes.size(), "", nullptr));
    f.bus->bios = &image;

    // An ARM fetch yields the word at pc + 8, a Thumb fetch the halfword at pc + 4 repeated in
    // both halves, which is what multiplying by 0x10001 does. Fetching from work RAM or video RAM
    // yields 0. For pc 0x0800FFFC the prefetch address is 0x08010004.
    struct Case { uint32_t pc; bool thumb; uint32_t expected; } cases[] = {
        {0x08000100, false, f.rom32(0x108)},
        {0x08000100, true, f.rom16(0x104) * 0x10001u},
        {0x0A000100, false, f.rom32(0x108)},
        {0x00000100, false, 0x12345678},
        {0x00000100, true, 0xABCDABCD},
        {0x03000000, false, 0},
        {0x02000000, true, 0},
        {0x06000000, false, 0},
        {0x0800FFFC, false, 0} /* past the ROM's end */,
    };
    uint64_t count = 0;
    for (const auto& c : cases) {
        f.bus->port.exec_pc = c.pc;
        f.bus->port.exec_thumb = c.thumb;
        EXPECT_EQ(f.bus->read32(0x00004000), c.expected) << std::hex << c.pc << ' ' << c.thumb;
        // Narrow reads take the lane their address selects: address bit 1 picks the upper
        // halfword, and byte address 1 picks bits 8 to 15. With 0x12345678 that gives 0x1234 and
        // 0x56.
        EXPECT_EQ(f.bus->read16(0x10000002), uint16_t(c.expected >> 16));
        EXPECT_EQ(f.bus->read8(0x01000001), uint8_t(c.expected >> 8));
        count += 3;
        EXPECT_EQ(f.bus->unmapped_count, count);
    }
    f.bus->write32(0x10000000, 1);
    EXPECT_EQ(f.bus->unmapped_count, count + 1) << "open-bus writes are counted";
}

TEST(OpenBus, UnmappedAccessLogLineWhenSwitchPresent) {
    BusFixture f;
    // A pc in internal work RAM makes the open-bus value 0, which is the value the read's log line
    // must show.
    f.bus->port.exec_pc = 0x03000000;
    setenv("TOLVANE_LOG_UNMAPPED", "0", 1);  // present counts, whatever the value
    testing::internal::CaptureStderr();
    f.bus->write16(0x10000000, 0xBEEF);
    f.bus->read8(0x00004001);
    std::string log = testing::internal::GetCapturedStderr();
    unsetenv("TOLVANE_LOG_UNMAPPED");
    EXPECT_EQ(log, "[gba:bus] UNMAPPED W2 @ 0x10000000 = 0xbeef\n"
                   "[gba:bus] UNMAPPED R1 @ 0x00004001 = 0x0\n");
    testing::internal::CaptureStderr();
    // With the variable gone the same bus logs nothing, so the switch is looked up as accesses are
    // reported and not remembered from the first one. Counting goes on regardless: two logged
    // accesses and this one make 3.
    f.bus->read8(0x00004001);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(f.bus->unmapped_count, 3u);
}

// Counts and swallows what the bus reports: a derived bus replaces the default.
struct QuietBus : GbaBus {
    int reports = 0;
    void on_unmapped(uint32_t, uint32_t, bool, uint8_t) override { ++reports; }
};

TEST(OpenBus, DerivedBusReplacesUnmappedReport) {
    auto bus = std::make_unique<QuietBus>();
    bus->read32(0x10000000);
    EXPECT_EQ(bus->reports, 1);
    // The count stays 0 because the default on_unmapped does the counting. An override that still
    // needs the counter has to update it itself or call the base version.
    EXPECT_EQ(bus->unmapped_count, 0u);
}

// Keeps a copy of each report in the order received, so a test can check both the values and the
// sequence. Area numbers are the bus's own: in these tests 0 is external work RAM, 1 internal work
// RAM, 2 the palette, 3 video RAM and 5 I/O.
struct RecordingObserver : gba::BusAccessObserver {
    struct Write { uint32_t area, offset, address, width, old_value, new_value; };
    std::vector<Write> writes;
    std::vector<uint32_t> io_reads;
    bool on_write(uint32_t area, uint32_t offset, uint32_t address, uint32_t width, uint32_t old_value,
                  uint32_t new_value) override {
        writes.push_back({area, offset, address, width, old_value, new_value});
        // Returning true tells the bus to drop the store, and false lets it go ahead.
        return area == 1;  // swallows IWRAM writes
    }
    void on_io_read(uint32_t address) override { io_reads.push_back(address); }
};

TEST(MemoryMap, AccessObserverSeesWritesAndMaySwallowThem) {
    BusFixture f;
    RecordingObserver observer;
    // Stored before the observer is installed, so it is not recorded and shows up only as the old
    // value of the next store.
    f.bus->write16(0x02000010, 0x1111);
    f.bus->access_observer = &observer;
    // A store through a mirror is reported with the folded offset, 0x10, and lands in the same
    // halfword that 0x02000010 reads.
    f.bus->write16(0x02040010, 0x2222);
    f.bus->write32(0x03000004, 0x3333);
    // Offset 0x1FFFF lies in the hole of the video RAM window. The observer still hears of the
    // store, with an old value of 0, although no memory backs that address.
    f.bus->write8(0x0601FFFF, 0x44);
    f.bus->write8(0x04000000, 0x55);
    f.bus->read16(0x04000006);
    ASSERT_EQ(observer.writes.size(), 4u);
    EXPECT_EQ(observer.writes[0].area, 0u);
    EXPECT_EQ(observer.writes[0].offset, 0x10u);
    EXPECT_EQ(observer.writes[0].old_value, 0x1111u);
    EXPECT_EQ(observer.writes[0].new_value, 0x2222u);
    EXPECT_EQ(f.bus->read16(0x02000010), 0x2222);
    EXPECT_EQ(observer.writes[1].area, 1u);
    EXPECT_EQ(f.bus->read32(0x03000004), 0u) << "swallowed";
    EXPECT_EQ(observer.writes[2].area, 3u);
    EXPECT_EQ(observer.writes[2].old_value, 0u) << "past the end of video RAM";
    EXPECT_EQ(observer.writes[3].area, 5u);
    // The earlier work RAM reads left no entry, as on_io_read is called for I/O addresses.
    EXPECT_EQ(observer.io_reads, std::vector<uint32_t>{0x04000006});
    // The observer is declared after the fixture and so is destroyed first. Clearing the pointer
    // keeps the bus from holding on to a dead object.
    f.bus->access_observer = nullptr;
}

// Halfword and word stores to video memory taken in place by the execution
// core (translated code's bus_write_* and the interpreter's bus) leave the
// memories and the page marks as the bus's own stores do, count a side
// effect each and record the executing instruction; with an observer
// installed they go through the bus.
TEST(MemoryMap, VideoStoresInPlaceMatchTheBus) {
    struct Store { uint32_t address; uint32_t width; uint32_t value; };
    const Store stores[] = {
        {0x05000000, 4, 0x11223344}, {0x050003FE, 2, 0x5566}, {0x05000404, 4, 0x778899AA},  // palette, mirror
        {0x07000000, 4, 0x0BADF00D}, {0x070007FE, 2, 0x4242},                              // OAM, mirror
        {0x06000000, 4, 0x01020304}, {0x06017FFE, 2, 0xBEEF}, {0x06010400, 4, 0xCAFEF00D},
        {0x06018000, 4, 0xFFFFFFFF}, {0x0601FFFC, 2, 0xFFFF},                              // the hole: dropped
        {0x06020800, 2, 0x1234},     {0x06038000, 4, 0xFFFFFFFF},                          // the next window
    };
    BusFixture reference, in_place, interpreted;
    // g_runtime_port is global. It is saved here, pointed at each bus in turn, and put back after
    // each store.
    tolvane::RuntimeMachinePort* const attached = g_runtime_port;
    // Starting all three buses with no marked pages means the comparison at the end sees just the
    // marks these stores make.
    for (BusFixture* f : {&reference, &in_place, &interpreted})
        std::memset(f->bus->video_marks.pages, 0, sizeof f->bus->video_marks.pages);
    // Both routes get the same pc and Thumb state, translated code through g_cpu and the
    // interpreter through its own CpuState, so the expected exec_pc is the same for each.
    g_cpu.R[15] = 0x08000124;
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    armv4t::CpuState executing{};
    executing.r[15] = 0x08000124;
    executing.thumb = 1;
    for (const Store& s : stores) {
        SCOPED_TRACE(testing::Message() << std::hex << s.address);
        if (s.width == 2) reference.bus->write16(s.address, uint16_t(s.value));
        else reference.bus->write32(s.address, s.value);

        g_runtime_port = &in_place.bus->port;
        // The side-effect counter is shared and keeps growing, so each store is measured against a
        // fresh reading. Stores into the hole must raise it by one too.
        uint64_t effects = g_runtime_side_effects;
        if (s.width == 2) bus_write_u16(s.address, s.value);
        else bus_write_u32(s.address, s.value);
        EXPECT_EQ(g_runtime_side_effects, effects + 1);
        EXPECT_EQ(in_place.bus->port.exec_pc, 0x08000124u);
        EXPECT_TRUE(in_place.bus->port.exec_thumb);

        g_runtime_port = &interpreted.bus->port;
        tolvane::ForceInterpBus bus(interpreted.bus.get(), &executing);
        effects = g_runtime_side_effects;
        if (s.width == 2) bus.write16(s.address, uint16_t(s.value));
        else bus.write32(s.address, s.value);
        EXPECT_EQ(g_runtime_side_effects, effects + 1);
        EXPECT_EQ(interpreted.bus->port.exec_pc, 0x08000124u);
        EXPECT_FALSE(bus.called_out);
        // Reached even after a failed check, since the checks in this loop are EXPECT and do not
        // leave the function.
        g_runtime_port = attached;
    }
    for (const BusFixture* f : {&in_place, &interpreted}) {
        EXPECT_EQ(std::memcmp(f->bus->palette, reference.bus->palette, GbaBus::kPaletteSize), 0);
        EXPECT_EQ(std::memcmp(f->bus->vram, reference.bus->vram, GbaBus::kVramSize), 0);
        EXPECT_EQ(std::memcmp(f->bus->oam, reference.bus->oam, GbaBus::kOamSize), 0);
        // The marks are compared whole, so a page marked without cause fails the test just as a
        // missing mark does.
        EXPECT_EQ(std::memcmp(f->bus->video_marks.pages, reference.bus->video_marks.pages,
                              sizeof reference.bus->video_marks.pages),
                  0);
    }

    RecordingObserver observer;
    in_place.bus->access_observer = &observer;
    g_runtime_port = &in_place.bus->port;
    bus_write_u32(0x06000100, 7);
    bus_write_u16(0x05000010, 8);
    g_runtime_port = attached;
    in_place.bus->access_observer = nullptr;
    // The recorder returns false for areas 3 and 2, so both stores are reported and then carried
    // out.
    ASSERT_EQ(observer.writes.size(), 2u);
    EXPECT_EQ(observer.writes[0].area, 3u);
    EXPECT_EQ(observer.writes[1].area, 2u);
}

TEST(MemoryControl, RegisterRepeatsEvery64KiBAndSetsWorkRamWaits) {
    BusFixture f;
    // The register's bytes are 20 00 00 0D from the lowest address up, so byte 2 reads 0x00 and
    // byte 3 reads 0x0D. At 0x04FF0802 the upper halfword, 0x0D00, shows through a repeat.
    EXPECT_EQ(f.bus->read32(0x04000800), 0x0D000020u);
    EXPECT_EQ(f.bus->read8(0x04000802), 0x00u);
    EXPECT_EQ(f.bus->read8(0x04000803), 0x0Du);
    EXPECT_EQ(f.bus->read32(0x04010800), 0x0D000020u);
    EXPECT_EQ(f.bus->read16(0x04FF0802), 0x0D00u);

    f.bus->write8(0x04000800, 0x21);
    EXPECT_EQ(f.bus->memory_control, 0x0D000021u);
    EXPECT_EQ(f.bus->waits->n16[2], 2) << "a write below bits 24-31 leaves the wait states";

    // External work RAM waits are 15 minus bits 24 to 27: 0xD gives 2, 0xE gives 1 and 0xC gives
    // 3. A word takes two halfword accesses, so its waits are twice that plus 1, here 3. Entries
    // of the table are indexed by address bits 24 to 27, so 2 is external work RAM.
    f.bus->write32(0x04000800, 0x0E000000);
    EXPECT_EQ(f.bus->waits->n16[2], 1);
    EXPECT_EQ(f.bus->waits->n32[2], 3);
    f.bus->write16(0x04010802, 0x0F00);  // all wait bits set: the table keeps its entries
    EXPECT_EQ(f.bus->memory_control, 0x0F000000u);
    EXPECT_EQ(f.bus->waits->n16[2], 1);
    f.bus->write8(0x04000803, 0x0C);
    EXPECT_EQ(f.bus->waits->s16[2], 3);
}

TEST(WaitStates, TableAfterResetAndAfterWaitcnt4717) {
    BusFixture f;
    // Cycles are the waits plus one. A ROM word is two halfword accesses: at reset a sequential
    // one costs 3 + 3 = 6. In the save window width makes no difference, so a word costs 5.
    struct Case { uint32_t address; uint8_t width; bool sequential; int32_t cycles; };
    const Case reset_cases[] = {
        {0x08000000, 2, false, 5}, {0x08000000, 4, true, 6}, {0x0E000000, 4, true, 5},
        {0x03000000, 4, false, 1}, {0x10000000, 1, false, 1}, {0x02000000, 4, false, 6},
        {0x06000000, 4, false, 2}, {0x0C000000, 2, true, 9},
    };
    for (const auto& c : reset_cases)
        EXPECT_EQ(f.bus->access_cycles(c.address, c.width, c.sequential), c.cycles) << std::hex << c.address;

    // 0x4717 sets the save window to 8 waits, the first ROM window to 3 then 1, the second to 4
    // then 4, the third to 8 then 1, and turns prefetch on. A non-sequential word at 0x08000000
    // then costs (3 + 1) + (1 + 1) = 6 cycles.
    f.bus->write16(0x04000204, 0x4717);
    const Case waitcnt_cases[] = {
        {0x08000000, 2, false, 4}, {0x09000000, 2, true, 2}, {0x08000000, 4, false, 6}, {0x08000000, 4, true, 4},
        {0x0A000000, 2, true, 5},  {0x0B000000, 4, false, 10}, {0x0C000000, 2, false, 9}, {0x0D000000, 2, true, 2},
        {0x0C000000, 4, false, 11}, {0x0C000000, 4, true, 4}, {0x0E000000, 4, true, 9}, {0x0F000000, 1, false, 9},
        {0x02000000, 2, false, 3},
    };
    for (const auto& c : waitcnt_cases)
        EXPECT_EQ(f.bus->access_cycles(c.address, c.width, c.sequential), c.cycles) << std::hex << c.address;
    EXPECT_EQ(f.bus->waits->prefetch_enabled, 1u);
    EXPECT_EQ(f.bus->wait_states(0x08000000, true, true), 1);
    // wait_states leaves out the access cycle itself: open bus gives 0 here, where access_cycles
    // gave 1.
    EXPECT_EQ(f.bus->wait_states(0x10000000, true, false), 0);
}

TEST(WaitStates, WaitcntBits13And15ReadBackAsZero) {
    // The kept bits are 0x5FFF, so 0xE717 reads back as 0x4717. The word stored at 0x04000202
    // reaches the register with its upper half: 0xA014 loses both top bits and leaves 0x0014.
    struct Case { int width; uint32_t address; uint32_t value; uint16_t waitcnt; } cases[] = {
        {2, 0x04000204, 0xE717, 0x4717},
        {1, 0x04000205, 0xFF, 0x5F00},
        {4, 0x04000202, 0xA0140000, 0x0014},
        {4, 0x04000204, 0xFFFF8000, 0x0000},
    };
    for (const auto& c : cases) {
        // A new bus for each case, so the register starts from its reset value and a store that
        // misses it cannot pass on an earlier result.
        BusFixture f;
        if (c.width == 1) f.bus->write8(c.address, uint8_t(c.value));
        else if (c.width == 2) f.bus->write16(c.address, uint16_t(c.value));
        else f.bus->write32(c.address, c.value);
        EXPECT_EQ(f.bus->read16(0x04000204), c.waitcnt) << std::hex << c.value;
    }
    BusFixture f;
    f.bus->write8(0x04000204, 0x18);  // wait state 0: 2 first, 1 second access
    EXPECT_EQ(f.bus->waits->n16[8], 2);
    EXPECT_EQ(f.bus->waits->s16[8], 1);
}

TEST(WaitStates, RefreshAfterRegisterLoad) {
    BusFixture f;
    // Storing into the I/O array directly skips the bus's register handling, so the wait table
    // still holds the old ROM timing until refresh_wait_states runs.
    f.bus->io.store16(gba::io_reg::WAITCNT, 0x4717);  // as a state load leaves it
    // The refresh takes external work RAM timing from this one entry and derives the rest of the
    // row from it: 1 gives s16 = 1 and n32 = 2 * 1 + 1 = 3. ROM rows are rebuilt from WAITCNT.
    f.bus->waits->n16[2] = 1;
    f.bus->refresh_wait_states();
    EXPECT_EQ(f.bus->waits->n16[8], 3);
    EXPECT_EQ(f.bus->waits->s32[12], 3);
    EXPECT_EQ(f.bus->waits->prefetch_enabled, 1u);
    EXPECT_EQ(f.bus->waits->s16[2], 1);
    EXPECT_EQ(f.bus->waits->n32[2], 3);
}

TEST(WaitStates, BindingSharesTableAndUnbindCopiesBack) {
    BusFixture a, b;
    RuntimeWaits table{};
    gba::bus_bind_current(a.bus.get(), &table);
    EXPECT_EQ(gba::bus_current(), a.bus.get());
    EXPECT_EQ(table.n16[8], 4) << "binding copies the bus's table";
    a.bus->write16(0x04000204, 0x4717);
    EXPECT_EQ(table.n16[8], 3) << "writes land in the bound table";
    // While bound, the bus's own table goes stale: it still shows 4 after the bound one changed to
    // 3. Code that needs current timing must go through waits.
    EXPECT_EQ(a.bus->own_waits.n16[8], 4);

    // Binding another bus to the same table must copy a's entries back before b's are copied in,
    // or a would lose the 3 that exists only in the shared table.
    gba::bus_bind_current(b.bus.get(), &table);  // a gets its table back
    EXPECT_EQ(a.bus->waits, &a.bus->own_waits);
    EXPECT_EQ(a.bus->own_waits.n16[8], 3);
    EXPECT_EQ(table.n16[8], 4);

    // A null table unbinds: no bus is current afterwards, and b points at its own table again, not
    // at the local one that is about to go out of scope.
    gba::bus_bind_current(b.bus.get(), nullptr);
    EXPECT_EQ(gba::bus_current(), nullptr);
    EXPECT_EQ(b.bus->waits, &b.bus->own_waits);
}

TEST(HostPointer, WorkRamWindowsAndGatheredWrap) {
    BusFixture f;
    for (uint32_t i = 0; i < 16; ++i) {
        f.bus->ewram[0x3FFF0 + i] = uint8_t(0xA0 + i);
        f.bus->ewram[i] = uint8_t(0x10 + i);
    }
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x02000010, 16), f.bus->ewram + 0x10);
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x03007FF0, 16), f.bus->iwram + 0x7FF0);
    // These 32 bytes run over the end of external work RAM and continue at its start. No place in
    // the array holds them in that order, so they come back from a separate buffer as A0 to AF,
    // then 10 to 1F.
    uint8_t* gathered = gba::bus_host_pointer(f.bus.get(), 0x0203FFF0, 32);
    ASSERT_NE(gathered, nullptr);
    EXPECT_NE(gathered, f.bus->ewram + 0x3FFF0);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(gathered[i], 0xA0 + i);
        EXPECT_EQ(gathered[16 + i], 0x10 + i);
    }
    // Gathering has a size limit, and 65 bytes exceed it. Callers must be ready for null even when
    // the whole range is readable memory.
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x0203FFF0, 65), nullptr);
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x02FFFFF0, 32), nullptr) << "crosses the window's end";
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x02000000, 0), nullptr);
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x05000000, 4), nullptr);
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x08000000, 4), nullptr) << "ROM only through the mapper";
}

TEST(HostPointer, MappedRomPages) {
    // The ROM is 1 KiB larger than the 32 MiB cartridge space. It is passed with its size to
    // matrix_mapper_reset, after the header byte at 0xAC has been set.
    BusFixture f(0x2000400);
    f.rom[0xAC] = 'M';
    gba::matrix_mapper_reset(f.bus->matrix, f.rom.data(), f.rom.size());
    ASSERT_TRUE(f.bus->matrix.enabled);
    // Pages are 512 bytes, so 0x08001000 starts page 8, which maps to ROM offset 0x200. Page 9
    // maps to 0x400, directly after it, so a range crossing from 8 to 9 needs no copy.
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x08001000, 16), f.rom.data() + 0x200);
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x080011F8, 16), f.rom.data() + 0x3F8)
        << "pages 8 and 9 map to contiguous bytes";
    uint8_t* gathered = gba::bus_host_pointer(f.bus.get(), 0x08000FF8, 16);  // pages 7 and 8 do not
    ASSERT_NE(gathered, nullptr);
    EXPECT_EQ(gathered[0], f.rom[0xFF8]);
    // Eight bytes come from the end of page 7, at ROM offset 0xFF8, and the rest from the start of
    // page 8, at 0x200.
    EXPECT_EQ(gathered[8], f.rom[0x200]);
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x08000FF8, 100), nullptr);
    // 100 bytes are refused where they would have to be gathered, but accepted here, as the size
    // limit does not apply to contiguous ranges.
    EXPECT_NE(gba::bus_host_pointer(f.bus.get(), 0x080011F8, 100), nullptr);
    EXPECT_EQ(gba::bus_host_pointer(f.bus.get(), 0x08002000, 4), nullptr) << "outside the mapped 8 KiB";
}

TEST(HostPointer, CopyRam) {
    BusFixture f;
    f.bus->write32(0x02000100, 0xCAFEF00D);
    EXPECT_TRUE(gba::bus_copy_ram(f.bus.get(), 0x02000100, 0x03000010, 4));
    EXPECT_EQ(f.bus->read32(0x03000010), 0xCAFEF00Du);
    // The ranges 0x100 to 0x103 and 0x102 to 0x105 share two bytes. A false result leaves the
    // caller to do the transfer another way.
    EXPECT_FALSE(gba::bus_copy_ram(f.bus.get(), 0x02000100, 0x02000102, 4)) << "overlap";
    // Unlike a bus read, the copy does not wrap at the end of the memory: 0x7FFE + 4 exceeds
    // 0x8000, so it is refused.
    EXPECT_FALSE(gba::bus_copy_ram(f.bus.get(), 0x03007FFE, 0x02000000, 4)) << "runs past IWRAM";
    EXPECT_FALSE(gba::bus_copy_ram(f.bus.get(), 0x05000000, 0x02000000, 4));
    EXPECT_FALSE(gba::bus_copy_ram(f.bus.get(), 0x02000000, 0x03000000, 0));
}

// Snapshot section BUS0.

std::vector<uint8_t> save(const GbaBus& bus) {
    std::vector<uint8_t> out;
    bus.save_state(out);
    return out;
}

// The clock block holds the clock's current time: a deterministic clock
// keeps it from moving with the host's seconds between two saves.
void fix_clock(BusFixture& f) { f.bus->rtc.enable_deterministic(1000000, 0); }

void fill_machine(BusFixture& f) {
    fix_clock(f);
    // Multiplying by an odd constant modulo 2^32 gives each word a different value, so a word
    // restored to the wrong place shows up.
    for (uint32_t i = 0; i < GbaBus::kEwramSize; i += 4) f.bus->write32(0x02000000 + i, i * 2654435761u);
    for (uint32_t i = 0; i < GbaBus::kIwramSize; i += 2) f.bus->write16(0x03000000 + i, uint16_t(i ^ 0x3C3C));
    f.bus->palette[7] = 7;
    // This and the object memory byte below are the last of their arrays, which catches a block
    // saved or loaded too short.
    f.bus->vram[0x17FFF] = 0x99;
    f.bus->oam[0x3FF] = 0x42;
    f.bus->port.last_bios_word = 0xE129F000;
    f.bus->port.bios_readable = false;
    f.bus->unmapped_count = 12345;
    f.bus->write32(0x04000800, 0x0E000020);
    f.bus->waits->prefetch_head = 0x08000110;
}

TEST(BusSnapshot, RoundTripsByteForByte) {
    BusFixture a;
    fill_machine(a);
    auto bytes = save(*a.bus);
    ASSERT_EQ(bytes.size(), GbaBus::kStateSize);

    BusFixture b;
    fix_clock(b);
    std::string error;
    // check_state comes first because it is the call that reports a bad payload, through its
    // result and the error text.
    ASSERT_TRUE(b.bus->check_state({bytes.data(), bytes.size()}, error)) << error;
    tolvane::SectionReader in(bytes.data(), bytes.size());
    b.bus->load_state(in);
    // Saving the restored bus again compares all the saved state at once. The checks that follow
    // cover values that the load must also put to use, such as the wait table.
    EXPECT_EQ(save(*b.bus), bytes);
    EXPECT_FALSE(b.bus->port.bios_readable);
    EXPECT_EQ(b.bus->unmapped_count, 12345u);
    EXPECT_EQ(b.bus->memory_control, 0x0E000020u);
    EXPECT_EQ(b.bus->waits->n16[2], 1);
    EXPECT_EQ(b.bus->waits->n32[2], 3);
    EXPECT_EQ(b.bus->waits->prefetch_head, 0x08000110u);
    EXPECT_EQ(b.bus->read32(0x02000010), 0x10u * 2654435761u);
}

TEST(BusSnapshot, CheckRefusesWrongLengthsAndRanges) {
    BusFixture a;
    fill_machine(a);
    const auto bytes = save(*a.bus);
    BusFixture b;
    fix_clock(b);
    std::string error;
    const std::string sizes =
        " bytes, expected " + std::to_string(GbaBus::kStateSize) + " (or " + std::to_string(GbaBus::kLegacyStateSize) + ")";
    for (size_t size : {size_t(0), size_t(1024), GbaBus::kLegacyStateSize - 1, GbaBus::kLegacyStateSize + 1,
                        GbaBus::kStateSize - 1, GbaBus::kStateSize + 1}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
        // Sizes beyond the real payload are padded with zero bytes, so a payload one byte too long
        // is refused as well as a short one.
        cut.resize(size);
        EXPECT_FALSE(b.bus->check_state({cut.data(), cut.size()}, error)) << size;
        EXPECT_EQ(error, "payload is " + std::to_string(size) + sizes);
    }
    // The flag follows the five memories and one 4-byte field. Anything that moves it in the
    // payload has to change this sum too.
    const size_t bios_flag = GbaBus::kEwramSize + GbaBus::kIwramSize + 1024 + GbaBus::kVramSize + 1024 + 4;
    auto bad_flag = bytes;
    // The flag is a boolean stored as a byte, so 2 is refused and not taken as true.
    bad_flag[bios_flag] = 2;
    EXPECT_FALSE(b.bus->check_state({bad_flag.data(), bad_flag.size()}, error));
    EXPECT_EQ(error, "invalid BIOS-readable flag");
    auto bad_mapper = bytes;
    // The mapper block follows the legacy part and the clock block, hence the sum of the two
    // sizes.
    bad_mapper[GbaBus::kLegacyStateSize + gba::GbaRtc::kStateSize] = 7;  // mapper enabled byte
    EXPECT_FALSE(b.bus->check_state({bad_mapper.data(), bad_mapper.size()}, error));
    EXPECT_EQ(error, "matrix mapper block holds out-of-range registers");

    // The refusals leave the bus able to take a good payload.
    ASSERT_TRUE(b.bus->check_state({bytes.data(), bytes.size()}, error)) << error;
    b.bus->load_state({bytes.data(), bytes.size()});
    EXPECT_EQ(save(*b.bus), bytes);
}

TEST(BusSnapshot, LegacyPayloadKeepsClockAndMapperAndResetsTiming) {
    BusFixture a;
    fill_machine(a);
    auto bytes = save(*a.bus);
    // A legacy payload is the leading part of the current one, so cutting the tail off produces a
    // valid one without the clock, mapper and timing blocks.
    bytes.resize(GbaBus::kLegacyStateSize);

    BusFixture b;
    // The target gets its own clock status, memory control and WAITCNT beforehand, which shows
    // what a legacy load keeps and what it resets.
    b.bus->rtc.status = 0x40;
    b.bus->write32(0x04000800, 0x0C000020);
    b.bus->write16(0x04000204, 0x0018);
    std::string error;
    ASSERT_TRUE(b.bus->check_state({bytes.data(), bytes.size()}, error)) << error;
    tolvane::SectionReader in(bytes.data(), bytes.size());
    b.bus->load_state(in);
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(b.bus->rtc.status, 0x40);
    EXPECT_EQ(b.bus->unmapped_count, 12345u);
    // Neither the target's 0x0C000020 nor the saved bus's 0x0E000020 survives. A payload without
    // the timing fields puts the register back to its reset value, and the work RAM waits to 2.
    EXPECT_EQ(b.bus->memory_control, GbaBus::kMemoryControlReset);
    EXPECT_EQ(b.bus->waits->n16[2], 2);
    // The value 2 comes from the 0x0018 this bus wrote before loading. The saved bus never wrote
    // WAITCNT, so its timing would have been 4.
    EXPECT_EQ(b.bus->waits->n16[8], 2) << "ROM rows follow the WAITCNT the I/O block holds";
    EXPECT_EQ(b.bus->read32(0x02000010), 0x10u * 2654435761u);
}

TEST(BusSnapshot, StoredWorkRamWaitOutsideRangeKeepsPowerOnValue) {
    const size_t field12 = GbaBus::kStateSize - 8;
    // Stored values 1 to 15 are used as they are, and word waits follow as twice the value plus 1,
    // so 15 gives 31. The values 0 and 16 fall back to the power-on 2 and 5.
    struct Case { uint8_t stored; uint8_t n16, n32; } cases[] = {{0, 2, 5}, {16, 2, 5}, {1, 1, 3}, {15, 15, 31}};
    BusFixture a;
    a.bus->write32(0x04000800, 0x0F000020);  // field 11 does not decide the wait states
    auto bytes = save(*a.bus);
    for (const auto& c : cases) {
        bytes[field12] = c.stored;
        BusFixture b;
        // The payload goes straight to load_state without check_state, so the fallback for bad
        // waits has to be part of the load itself.
        tolvane::SectionReader in(bytes.data(), bytes.size());
        b.bus->load_state(in);
        EXPECT_EQ(b.bus->waits->n16[2], c.n16) << int(c.stored);
        EXPECT_EQ(b.bus->waits->s16[2], c.n16);
        EXPECT_EQ(b.bus->waits->n32[2], c.n32);
        EXPECT_EQ(b.bus->waits->s32[2], c.n32);
        EXPECT_EQ(b.bus->memory_control, 0x0F000020u);
    }
}

// The code region the core fetches opcodes from directly: plain memory only,
// and every word in it reads on the host as it reads through the bus.
TEST(CodeRegion, CoversPlainMemoryAndMatchesBusReads) {
    BusFixture f(0x10002);  // a ROM whose last word would run past its end
    for (uint32_t i = 0; i < GbaBus::kEwramSize; i += 4) f.bus->write32(0x02000000 + i, i * 2654435761u);
    for (uint32_t i = 0; i < GbaBus::kIwramSize; i += 4) f.bus->write32(0x03000000 + i, i * 40503u);
    // Both bounds are inclusive, and a region covers one copy of a memory, not the whole mirrored
    // window: 0x02FC0010 gives 0x02FC0000 to 0x02FFFFFF. A first above last, written here as 1 and
    // 0, means there is no direct region.
    struct Case { uint32_t address, first, last; } cases[] = {
        {0x02000100, 0x02000000, 0x0203FFFF}, {0x02FC0010, 0x02FC0000, 0x02FFFFFF},
        {0x03007FFC, 0x03000000, 0x03007FFF}, {0x03FF8000, 0x03FF8000, 0x03FFFFFF},
        {0x08000000, 0x08000000, 0x08010001}, {0x0A00FFFC, 0x0A000000, 0x0A010001},
        {0x0C000010, 0x0C000000, 0x0C010001},
        // Empty: BIOS, I/O, video memory, past the ROM's end, the EEPROM window, the save window.
        {0x00000100, 1, 0}, {0x04000000, 1, 0}, {0x06000000, 1, 0}, {0x08010004, 1, 0},
        {0x0D000000, 1, 0}, {0x0E000000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        tolvane::RuntimeCodeRegion r;
        gba::bus_code_region(f.bus.get(), c.address, r);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
        // An empty region offers nothing to fetch, so its host pointer must not be used.
        if (r.first > r.last) continue;
        // The last sample is the final aligned word that fits whole in the region. For the
        // odd-sized ROM, (0x08010001 - 3) rounded down to a multiple of 4 is 0x0800FFFC, which
        // leaves the trailing two bytes out.
        for (uint32_t a : {r.first, c.address & ~3u, (r.last - 3) & ~3u}) {
            uint32_t host;
            // The host pointer stands for the region's first address, so an address is reached by
            // its distance from first. memcpy avoids an unaligned or wrongly typed load.
            std::memcpy(&host, r.host + (a - r.first), 4);
            EXPECT_EQ(host, f.bus->read32(a)) << std::hex << a;
        }
    }
}

TEST(CodeRegion, CartridgeDevicesAndHooksLeaveTheRomToTheBus) {
    auto rom_region_empty = [](const BusFixture& f) {
        tolvane::RuntimeCodeRegion r;
        gba::bus_code_region(f.bus.get(), 0x08000100, r);
        return r.first > r.last;
    };
    // The plain cartridge is the control: without it, a region that was always empty would pass
    // the three checks below.
    BusFixture plain;
    EXPECT_FALSE(rom_region_empty(plain));
    BusFixture gpio;
    gpio.bus->gpio.readable = true;
    EXPECT_TRUE(rom_region_empty(gpio));
    BusFixture mapper;
    mapper.bus->matrix.enabled = true;
    EXPECT_TRUE(rom_region_empty(mapper));
    BusFixture hooked;
    // The hook returns 0 and does nothing, since being installed is enough to keep ROM fetches on
    // the bus.
    gba::g_bus_rom_word_hook = [](uint32_t, uint32_t, uint32_t*, uint64_t*) { return 0; };
    EXPECT_TRUE(rom_region_empty(hooked));
    // The hook is global, so leaving it set would empty the ROM region for tests that run
    // afterwards.
    gba::g_bus_rom_word_hook = nullptr;
}

} // namespace
