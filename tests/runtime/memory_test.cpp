// Wait-state table, prefetch model, and the memory paths of translated code.
#include <gtest/gtest.h>

#include <cstring>

#include "armv4t/interpreter/interpreter.hpp"
#include "fake_machine.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/interp_bus.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"

namespace {

struct Row { uint8_t n16, s16, n32, s32; };

Row row(const RuntimeWaits& t, uint32_t window) { return {t.n16[window], t.s16[window], t.n32[window], t.s32[window]}; }

void expect_row(const RuntimeWaits& t, uint32_t window, Row expected) {
    Row r = row(t, window);
    EXPECT_EQ(r.n16, expected.n16) << "window " << window;
    EXPECT_EQ(r.s16, expected.s16) << "window " << window;
    EXPECT_EQ(r.n32, expected.n32) << "window " << window;
    EXPECT_EQ(r.s32, expected.s32) << "window " << window;
}

TEST(WaitStates, PowerOnTable) {
    RuntimeWaits t;
    std::memset(&t, 0xCC, sizeof t);
    wait_table_reset(t);
    const Row rows[16] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 2, 5, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1},
                          {0, 0, 1, 1}, {0, 0, 0, 0}, {4, 2, 7, 5}, {4, 2, 7, 5}, {4, 4, 9, 9}, {4, 4, 9, 9},
                          {4, 8, 13, 17}, {4, 8, 13, 17}, {4, 4, 9, 9}, {4, 4, 9, 9}};
    for (uint32_t w = 0; w < 16; ++w) expect_row(t, w, rows[w]);
    EXPECT_EQ(t.prefetch_enabled, 0u);
    EXPECT_EQ(t.prefetch_head, 0u);

    EXPECT_EQ(wait_table_lookup(t, 0x08000000, 2, false), 5);
    EXPECT_EQ(wait_table_lookup(t, 0x08000000, 4, true), 6);
    EXPECT_EQ(wait_table_lookup(t, 0x0E000000, 4, true), 5);
    EXPECT_EQ(wait_table_lookup(t, 0x03000000, 4, false), 1);
    EXPECT_EQ(wait_table_lookup(t, 0x10000000, 1, false), 1);
    EXPECT_EQ(wait_table_waits(t, 0x10000000, true, true), 0);
    EXPECT_EQ(wait_table_waits(t, 0x08000000, false, false), 7);
    EXPECT_EQ(wait_table_waits(t, 0x0E000000, true, true), 4);
}

TEST(WaitStates, Waitcnt4717) {
    RuntimeWaits t;
    wait_table_reset(t);
    RuntimeWaits before = t;
    wait_table_apply_waitcnt(t, 0x4717);
    expect_row(t, 0x08, {3, 1, 5, 3});
    expect_row(t, 0x09, {3, 1, 5, 3});
    expect_row(t, 0x0A, {4, 4, 9, 9});
    expect_row(t, 0x0C, {8, 1, 10, 3});
    expect_row(t, 0x0D, {8, 1, 10, 3});
    expect_row(t, 0x0E, {8, 8, 17, 17});
    expect_row(t, 0x0F, {8, 8, 17, 17});
    EXPECT_EQ(t.prefetch_enabled, 1u);
    for (uint32_t w = 0; w < 8; ++w) expect_row(t, w, row(before, w));
}

TEST(WaitStates, MemoryControlSetsWorkRamWaits) {
    RuntimeWaits t;
    wait_table_reset(t);
    EXPECT_FALSE(wait_table_apply_memctl(t, 0x0F000020));
    expect_row(t, 0x02, {2, 2, 5, 5});
    EXPECT_TRUE(wait_table_apply_memctl(t, 0x0E000020));
    expect_row(t, 0x02, {1, 1, 3, 3});
    EXPECT_TRUE(wait_table_apply_memctl(t, 0x0D000020));
    expect_row(t, 0x02, {2, 2, 5, 5});
}

TEST(WaitStates, PrefetchBufferFillsAndDrains) {
    RuntimeWaits t;
    wait_table_reset(t);
    t.prefetch_enabled = 1;
    EXPECT_EQ(wait_table_fetch_cycles(t, 10, 0x08000000, false), -2);
    EXPECT_EQ(t.prefetch_head, 0x08000010u);
    EXPECT_EQ(wait_table_fetch_cycles(t, 10, 0x08000000, false), -1);
    EXPECT_EQ(t.prefetch_head, 0x08000016u);

    // From an empty buffer: k halfwords of s + 1... k * s + 1 cycles are
    // fetched while the instruction keeps the CPU busy, the fewest that cover
    // its cycles, at most 8.
    struct Case { uint8_t s, n; int32_t cycles, result; uint32_t fetched; };
    const Case cases[] = {
        {2, 4, 1, -2, 1}, {2, 4, 3, -2, 1}, {2, 4, 4, -2, 2}, {2, 4, 5, -2, 2}, {2, 4, 6, -2, 3},
        {2, 4, 17, -2, 8}, {2, 4, 20, 1, 8}, {0, 0, 1, 0, 1}, {0, 0, 5, 4, 8}, {1, 3, 9, -2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s " << int(c.s) << " cycles " << c.cycles);
        t.s16[8] = c.s;
        t.n16[8] = c.n;
        t.prefetch_head = 0;
        EXPECT_EQ(wait_table_fetch_cycles(t, c.cycles, 0x08000100, false), c.result);
        EXPECT_EQ(t.prefetch_head, 0x08000108u + 2 * (c.fetched - 1));
    }
}

TEST(WaitStates, PrefetchOffOrOutsideTheCartridgeChangesNothing) {
    RuntimeWaits t;
    wait_table_reset(t);
    EXPECT_EQ(wait_table_fetch_cycles(t, 10, 0x08000000, false), 10);
    t.prefetch_enabled = 1;
    EXPECT_EQ(wait_table_fetch_cycles(t, 10, 0x03000000, true), 10);
    EXPECT_EQ(wait_table_fetch_cycles(t, 10, 0x0E000000, true), 10);
    EXPECT_EQ(t.prefetch_head, 0u);
}

class Memory : public ::testing::Test, protected runtime_test::WithFakeMachine {};

TEST_F(Memory, PrefetchAdjustIsTheModelAsACorrection) {
    g_runtime_waits.prefetch_enabled = 1;
    g_runtime_waits.s16[8] = 1;
    g_runtime_waits.n16[8] = 3;
    g_runtime_waits.prefetch_head = 0x08000104;  // equal to next: nothing buffered
    EXPECT_EQ(int32_t(runtime_prefetch_adjust(5, 0x08000100, 1)), -7);
    EXPECT_EQ(g_runtime_waits.prefetch_head, 0x0800010Au);

    // The same query through the bus model gives a = 5 plus this correction.
    RuntimeWaits copy = g_runtime_waits;
    copy.prefetch_head = 0x08000104;
    EXPECT_EQ(wait_table_fetch_cycles(copy, 5, 0x08000100, true), 5 - 7);

    EXPECT_EQ(runtime_prefetch_adjust(5, 0x03000100, 1), 0u);
    runtime_set_shadow_tick(1);
    g_runtime_waits.prefetch_head = 0x08000104;
    runtime_prefetch_adjust(5, 0x08000100, 1);
    EXPECT_EQ(g_runtime_waits.prefetch_head, 0x08000104u);
    runtime_set_shadow_tick(0);
}

TEST_F(Memory, WorkRamIsServedDirectlyInsideItsBounds) {
    uint8_t* iwram = machine.bus.data(0x03000000);
    uint8_t* ewram = machine.bus.data(0x02000000);
    iwram[0x7FFC] = 0x78; iwram[0x7FFD] = 0x56; iwram[0x7FFE] = 0x34; iwram[0x7FFF] = 0x12;
    ewram[0x10] = 0xAB;
    uint64_t effects = g_runtime_side_effects;
    EXPECT_EQ(bus_read_u32(0x03007FFC), 0x12345678u);
    EXPECT_EQ(bus_read_u32(0x03FFFFFC), 0x12345678u);  // mirrored
    EXPECT_EQ(bus_read_u8(0x02040010), 0xABu);
    EXPECT_EQ(machine.bus.reads, 0u);
    EXPECT_EQ(g_runtime_side_effects, effects);
    // A halfword at the last byte would leave the area: the bus decides.
    bus_read_u16(0x03007FFF);
    EXPECT_EQ(machine.bus.reads, 1u);

    bus_write_u16(0x03000100, 0x1BEEF);
    EXPECT_EQ(iwram[0x100], 0xEF);
    EXPECT_EQ(iwram[0x101], 0xBE);
    EXPECT_EQ(iwram[0x102], 0x00);
    EXPECT_EQ(machine.bus.writes, 0u);
    EXPECT_EQ(g_runtime_side_effects, effects + 1);
}

TEST_F(Memory, RamStoresGoThroughTheBusWhileAnObserverIsInstalled) {
    int token = 0;
    machine.observer = &token;
    bus_write_u32(0x02000000, 7);
    EXPECT_EQ(machine.bus.writes, 1u);
    EXPECT_EQ(bus_read_u32(0x02000000), 7u);
}

TEST_F(Memory, BusAccessesRecordTheExecutingInstruction) {
    g_cpu.R[15] = 0x00000124;
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    bus_read_u32(0x08000000);
    EXPECT_EQ(machine.exec_pc, 0x124u);
    EXPECT_TRUE(machine.bios_readable);
    EXPECT_TRUE(machine.exec_thumb);
    g_cpu.R[15] = 0x08000000;
    bus_read_u16(0x05000000);
    EXPECT_FALSE(machine.bios_readable);
}

TEST_F(Memory, NonRamReadsCountAsSideEffectsExceptPlainRomAndBios) {
    struct Case { uint32_t address; uint64_t effects; };
    const Case cases[] = {{0x08000100, 0}, {0x00000100, 0}, {0x080000C4, 1}, {0x05000000, 1},
                          {0x06000000, 1}, {0x0E000000, 1}, {0x04000130, 1}, {0x01000000, 1}};
    for (const Case& c : cases) {
        uint64_t before = g_runtime_side_effects;
        bus_read_u16(c.address);
        EXPECT_EQ(g_runtime_side_effects - before, c.effects) << std::hex << c.address;
    }
}

// The cartridge's first MiB as the plain memory around it, as a machine
// without a mapper, readable GPIO port or ROM hook gives it.
void rom_code_region(uint32_t address, tolvane::RuntimeCodeRegion& r) {
    r = tolvane::RuntimeCodeRegion{};
    if ((address >> 24) != 0x08) return;
    r.first = 0x08000000;
    r.last = 0x080FFFFF;
    r.host = runtime_test::FakeMachine::current()->bus.data(0x08000000);
}

// Cartridge ROM and internal work RAM as code regions.
void rom_and_iwram_code_region(uint32_t address, tolvane::RuntimeCodeRegion& r) {
    rom_code_region(address, r);
    if ((address >> 24) != 0x03) return;
    r.first = 0x03000000;
    r.last = 0x03007FFF;
    r.host = runtime_test::FakeMachine::current()->bus.data(0x03000000);
}

// Code that calls between cartridge ROM and work RAM takes the two code
// regions in turn: the one before the current one answers again without the
// machine being asked, until the memory map or the wait states change.
TEST_F(Memory, TheCodeRegionBeforeAnswersAgainUntilInvalidated) {
    static int asked;
    asked = 0;
    machine.record.code_region = [](uint32_t address, tolvane::RuntimeCodeRegion& r) {
        ++asked;
        rom_and_iwram_code_region(address, r);
    };
    machine.record.waits = &g_runtime_waits;
    machine.reattach();
    runtime_code_region_invalidate();
    g_runtime_waits.n16[8] = 4;
    g_runtime_waits.n16[3] = 0;
    const uint8_t* rom = runtime_code_host(0x08000100, 2);
    const uint8_t* iwram = runtime_code_host(0x03000100, 2);
    ASSERT_NE(rom, nullptr);
    ASSERT_NE(iwram, nullptr);
    EXPECT_EQ(asked, 2);
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(runtime_code_host(0x08000104, 2), rom + 4);
        EXPECT_EQ(runtime_code_region().n16, 4);
        EXPECT_EQ(runtime_code_host(0x03000104, 2), iwram + 4);
        EXPECT_EQ(runtime_code_region().n16, 0);
    }
    EXPECT_EQ(asked, 2);
    // New wait states: both regions are built again, with them.
    g_runtime_waits.n16[8] = 2;
    runtime_code_region_invalidate();
    EXPECT_EQ(runtime_code_host(0x08000104, 2), rom + 4);
    EXPECT_EQ(runtime_code_region().n16, 2);
    EXPECT_EQ(runtime_code_host(0x03000104, 2), iwram + 4);
    EXPECT_EQ(asked, 4);
}

TEST_F(Memory, PlainRomReadsAreAnsweredInPlace) {
    machine.record.code_region = rom_code_region;
    machine.record.waits = &g_runtime_waits;
    machine.reattach();
    machine.bus.write32(0x08000010, 0x44332211);
    machine.bus.write32(0x080000C4, 0x00050001);
    ASSERT_NE(runtime_code_host(0x08000000, 4), nullptr);
    struct Case { uint32_t address, width, value; bool bus; uint64_t effects; };
    const Case cases[] = {
        {0x08000010, 4, 0x44332211, false, 0}, {0x08000012, 2, 0x4433, false, 0}, {0x08000013, 1, 0x44, false, 0},
        {0x08000011, 4, 0, true, 0},           // misaligned: the bus rotates it
        {0x080000C4, 2, 0x0001, true, 1},      // the GPIO port's registers
        {0x0A000010, 4, 0, true, 0},           // outside the region
    };
    // Translated code's reads and the interpreter's (instruction at 0x08000200),
    // with the ROM as the code region, and with code elsewhere (the code
    // region emptied: the ROM answers as data).
    armv4t::CpuState executing{};
    executing.r[15] = 0x08000200;
    tolvane::ForceInterpBus interp(g_runtime_port->memory, &executing);
    for (const bool code_elsewhere : {false, true})
    for (const bool interpreter : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.address << (interpreter ? " interpreter" : "")
                                            << (code_elsewhere ? " code elsewhere" : ""));
            if (code_elsewhere) runtime_code_region_invalidate();
            g_cpu.R[15] = 0x08000200;
            g_cpu.cpsr = 0x1F;
            machine.exec_pc = 0;
            const uint64_t reads = machine.bus.reads, effects = g_runtime_side_effects;
            uint32_t value;
            interp.called_out = false;
            if (interpreter)
                value = c.width == 4 ? interp.read32(c.address) : c.width == 2 ? interp.read16(c.address)
                                                                                : interp.read8(c.address);
            else
                value = c.width == 4 ? bus_read_u32(c.address) : c.width == 2 ? bus_read_u16(c.address)
                                                                                : bus_read_u8(c.address);
            if (!c.bus) {
                EXPECT_EQ(value, c.value);
            }
            EXPECT_EQ(machine.bus.reads - reads, c.bus ? 1u : 0u);
            EXPECT_EQ(g_runtime_side_effects - effects, c.effects);
            EXPECT_EQ(machine.exec_pc, 0x08000200u);  // recorded either way
            if (interpreter) {
                EXPECT_EQ(interp.called_out, c.bus);  // the record is brought up to date only for the bus
            }
        }
    }
    // A read observer sees every read.
    g_runtime_read_observer = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* out) {
        *out = 0x99;
        return true;
    };
    EXPECT_EQ(bus_read_u32(0x08000010), 0x99u);
    g_runtime_read_observer = nullptr;
}

// Loads of a literal at r15 plus an immediate, run over the forced
// interpreter's buses (ROM and work RAM in place), leave the registers, the
// status and the cycle count the reference interpreter's do over the
// machine's bus; only the GPIO port's registers go out to the bus.
TEST_F(Memory, LiteralLoadsMatchTheReferenceInterpreter) {
    machine.record.code_region = rom_and_iwram_code_region;
    machine.record.waits = &g_runtime_waits;
    machine.reattach();
    g_runtime_waits.n32[3] = 0;
    g_runtime_waits.n16[8] = 3;
    g_runtime_waits.n32[8] = 6;
    for (uint32_t at = 0x080000A0; at < 0x08000140; at += 4) machine.bus.write32(at, 0x80F1E2D3u ^ (at * 0x9E3779B9u));
    for (uint32_t at = 0x03000100; at < 0x03000180; at += 4) machine.bus.write32(at, 0xC3B2A190u ^ (at * 0x85EBCA6Bu));
    struct Case {
        uint32_t pc;
        uint32_t word;
        bool thumb;
        uint64_t reads;  // of the machine's bus
    };
    const Case cases[] = {
        {0x08000102, 0x4A03, true, 0},      // LDR r2, [pc, #12] (the pc word-aligned)
        {0x08000100, 0xE59F3008, false, 0}, // LDR r3, [pc, #8]
        {0x08000100, 0xE59F400B, false, 0}, // LDR r4, [pc, #11]: rotated
        {0x08000100, 0xE5DF5007, false, 0}, // LDRB r5, [pc, #7]
        {0x08000100, 0xE1DF60B6, false, 0}, // LDRH r6, [pc, #6]
        {0x08000100, 0xE1DF70D5, false, 0}, // LDRSB r7, [pc, #5]
        {0x08000100, 0xE1DF80F2, false, 0}, // LDRSH r8, [pc, #2]
        {0x03000120, 0xE59F9010, false, 0}, // LDR r9, [pc, #16] from IWRAM
        {0x03000122, 0x4904, true, 0},      // LDR r1, [pc, #16] from IWRAM
        {0x080000B8, 0x4802, true, 1},      // LDR r0, [pc, #8]: the GPIO port's registers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc << " " << c.word);
        if (c.thumb) machine.bus.write16(c.pc, uint16_t(c.word));
        else machine.bus.write32(c.pc, c.word);
        const armv4t::DecodedInstruction insn =
            c.thumb ? armv4t::decode_thumb(uint16_t(c.word), c.pc) : armv4t::decode_arm(c.word, c.pc);
        ASSERT_NE(runtime_code_host(c.pc, c.thumb ? 2 : 4), nullptr);
        const armv4t::FetchWaits fetch = runtime_code_region();
        armv4t::CpuState reference{};
        reference.r[15] = c.pc;
        reference.thumb = c.thumb;
        reference.mode = 0x1F;
        armv4t::CpuState forced = reference, quick = reference;
        int32_t reference_cycles = 0, forced_cycles = 0, quick_cycles = 0;
        const armv4t::ExecStatus expected =
            armv4t::select_handler<armv4t::Bus>(insn)(reference, machine.bus, insn, &reference_cycles, &fetch);
        g_cpu.R[15] = c.pc;
        g_cpu.cpsr = 0x1Fu | (c.thumb ? CPSR_T_BIT : 0u);
        uint64_t reads = machine.bus.reads;
        machine.exec_pc = 0;
        tolvane::ForceInterpBus forced_bus(g_runtime_port->memory, &forced);
        EXPECT_EQ(armv4t::select_handler<tolvane::ForceInterpBus>(insn)(forced, forced_bus, insn, &forced_cycles,
                                                                         &fetch),
                  expected);
        tolvane::QuickInterpBus quick_bus(g_runtime_port->memory, &quick);
        EXPECT_EQ(armv4t::select_handler<tolvane::QuickInterpBus>(insn)(quick, quick_bus, insn, &quick_cycles,
                                                                        &fetch),
                  expected);
        EXPECT_EQ(machine.bus.reads - reads, 2 * c.reads);
        // A read of the cartridge records the instruction, as the bus would.
        if (c.pc >= 0x08000000u) {
            EXPECT_EQ(machine.exec_pc, c.pc);
        }
        for (const armv4t::CpuState* state : {&forced, &quick})
            EXPECT_EQ(std::memcmp(state->r, reference.r, sizeof reference.r), 0);
        EXPECT_NE(reference.r[insn.rd], 0u);
        EXPECT_EQ(forced_cycles, reference_cycles);
        EXPECT_EQ(quick_cycles, reference_cycles);
    }
}

TEST_F(Memory, ReadObserverCanReplaceAValue) {
    machine.bus.write32(0x08000010, 0x11111111);
    g_runtime_read_observer = [](uint32_t, uint32_t address, uint32_t width, uint32_t, uint32_t* out) {
        if (address != 0x08000010) return false;
        *out = 0xABCDEF00u | width;
        return true;
    };
    EXPECT_EQ(bus_read_u32(0x08000010), 0xABCDEF04u);
    EXPECT_EQ(bus_read_u8(0x08000010), 0x01u);
    g_runtime_read_observer = nullptr;
}

TEST_F(Memory, HighReadsAreTracedAsMemRead) {
    g_runtime_event_trace = 1;
    tolvane::RuntimeTraceEvent events[4];
    size_t before = runtime_trace_copy_recent(events, 4);
    bus_read_u8(0x08000000);
    EXPECT_EQ(runtime_trace_copy_recent(events, 4), before);
    bus_read_u8(0x0E000002);
    ASSERT_EQ(runtime_trace_copy_recent(events, 4), before + 1);
    EXPECT_EQ(events[before].kind, RUNTIME_TRACE_MEM_READ);
    EXPECT_EQ(events[before].address, 0x0E000002u);
    EXPECT_EQ(events[before].aux, 1u);
    g_runtime_event_trace = 0;
}

TEST_F(Memory, TimingQueriesForwardToTheBus) {
    EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 1), 6u);
    EXPECT_EQ(runtime_mem_cycles(0x02000000, 2, 0), 3u);
    EXPECT_EQ(runtime_mul_cycles(0xFFFFFF80, 1, 0), 1u);
    EXPECT_EQ(runtime_mul_cycles(0xFFFFFF80, 0, 0), 4u);
    EXPECT_EQ(runtime_mul_cycles(0x00012345, 1, 1), 4u);
}

}  // namespace
