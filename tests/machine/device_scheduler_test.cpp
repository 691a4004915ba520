#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/apu.hpp"
#include "machine/bios_image.hpp"
#include "machine/device_scheduler.hpp"
#include "runtime/lockstep.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/wait_states.hpp"
#include "runtime/yield.hpp"
#include "support/bus_fixture.hpp"
#include "video/line_compositor.hpp"
#include "video/ppu.hpp"

namespace {

using gba::GbaPpu;

constexpr uint32_t kLine = GbaPpu::kCyclesPerLine;
constexpr uint32_t kFrame = GbaPpu::kCyclesPerFrame;

// A bus with a PPU wired to its I/O block.
struct BusAndPpu {
    test_support::BusFixture f;
    std::unique_ptr<GbaPpu> ppu = std::make_unique<GbaPpu>();
    gba::GbaIo& io = f.bus->io;

    BusAndPpu() { io.ppu = ppu.get(); }
};

struct SchedulerFixture : ::testing::Test, BusAndPpu {
    std::vector<std::string> calls;

    SchedulerFixture() {
        runtime_set_vblank_callback([this] { calls.push_back(io.if_flags() & 1 ? "vblank+IF" : "vblank"); });
        runtime_set_frame_start_callback([this] { calls.push_back("frame"); });
    }
    ~SchedulerFixture() override {
        runtime_set_vblank_callback({});
        runtime_set_frame_start_callback({});
    }
    void step(uint64_t cycles) {
        while (cycles) {
            uint32_t n = uint32_t(std::min<uint64_t>(cycles, 1u << 20));
            runtime_step_devices(f.bus.get(), ppu.get(), n);
            cycles -= n;
        }
    }
};

TEST_F(SchedulerFixture, VBlankCallbackRunsBeforeInterruptFlag) {
    io.write16(gba::io_reg::DISPSTAT, 0x0008);
    uint64_t vblanks = g_runtime_vblank_count;
    step(160 * kLine - 1);
    EXPECT_EQ(g_runtime_vblank_count, vblanks);
    step(1);
    EXPECT_EQ(g_runtime_vblank_count, vblanks + 1);
    EXPECT_TRUE(ppu->frame_ready);
    EXPECT_EQ(calls, std::vector<std::string>{"vblank"});
    EXPECT_EQ(io.if_flags(), 0x0001);
    step(kFrame - 160 * kLine);
    EXPECT_EQ(calls, (std::vector<std::string>{"vblank", "frame"})) << "frame start on the wrap to line 0";
}

TEST_F(SchedulerFixture, LockstepLeavesTheFrameCallbacksToItsDriver) {
    io.write16(gba::io_reg::DISPSTAT, 0x0008);
    runtime_set_lockstep(true);
    const uint64_t vblanks = g_runtime_vblank_count;
    step(kFrame);
    runtime_set_lockstep(false);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(g_runtime_vblank_count, vblanks + 1) << "the frame itself still ends";
    EXPECT_EQ(io.if_flags(), 0x0001);
    io.write16(gba::io_reg::IF, 0x0001);  // acknowledged
    step(kFrame);
    EXPECT_EQ(calls, (std::vector<std::string>{"vblank", "frame"}));
}

TEST_F(SchedulerFixture, DisplayInterruptsFollowDispstatEnables) {
    step(kFrame);
    EXPECT_EQ(io.if_flags(), 0) << "no enables, no flags";
    io.write16(gba::io_reg::DISPSTAT, uint16_t(0x0030 | (5 << 8)));  // HBlank and VCOUNT, compare line 5
    step(4 * kLine);
    EXPECT_EQ(io.if_flags(), 0x0002);
    step(kLine);
    EXPECT_EQ(io.if_flags(), 0x0006);
}

TEST_F(SchedulerFixture, HBlankDmaOnVisibleLinesOnlyAndVBlankDmaOncePerFrame) {
    io.write32(0x0B0, 0x02000000);
    io.write32(0x0B4, 0x06000000);
    io.write16(0x0B8, 1);
    io.write16(0x0BA, 0xA000 | 0x0200 | (3 << 5));  // HBlank, repeat, destination reload
    io.write32(0x0D4, 0x02000000);
    io.write32(0x0D8, 0x03000000);
    io.write16(0x0DC, 1);
    io.write16(0x0DE, 0x9000 | 0x0200);  // VBlank, repeat
    io.write16(gba::io_reg::DISPSTAT, 0x0010);
    step(kFrame);
    EXPECT_EQ(io.dma_runs[0], 160u);
    EXPECT_EQ(io.dma_runs[3], 1u);
    EXPECT_EQ(io.if_flags() & 0x0002, 0x0002) << "HBlank of the blank lines still raises the flag";
}

TEST_F(SchedulerFixture, ChunksStopAtTimerAndSerialEvents) {
    io.write16(0x100, 0xFFF0);
    io.write16(0x102, 0x00C0);  // timer 0, prescaler 1, interrupt
    io.write16(0x128, 0x4083);  // serial, 64 cycles, interrupt
    EXPECT_LE(runtime_device_event_distance(f.bus.get(), ppu.get()), 16u);
    uint64_t side_effects = g_runtime_side_effects;
    step(100);
    EXPECT_EQ(io.if_flags(), 0x0088);
    EXPECT_EQ(g_runtime_side_effects, side_effects + 1);
    EXPECT_FALSE(g_runtime_in_device_step);
    EXPECT_EQ(ppu->dot, 25u);
    EXPECT_EQ(runtime_device_event_distance(f.bus.get(), ppu.get()), 12u) << "timer 0 at 0xFFF4";
}

// The distance a step returns is the one the machine gives from where the
// step ends, after its DMA and callbacks: steps that end on an event, short
// of one or past several, with timers and the serial port started by the
// program, by a VBlank callback and by VBlank DMA.
TEST_F(SchedulerFixture, StepReturnsTheDistanceFromWhereItEnds) {
    struct Case {
        const char* name;
        void (*start)(gba::GbaIo& io);
    };
    const Case cases[] = {
        {"the PPU and the sound unit alone", [](gba::GbaIo&) {}},
        {"timer 0 and the serial port",
         [](gba::GbaIo& io) {
             io.write32(0x100, 0x00C0FFF0);  // timer 0, prescaler 1, from 0xFFF0
             io.write16(0x128, 0x4083);      // serial, internal clock
         }},
        {"timer 1 started again by the VBlank callback",
         [](gba::GbaIo& io) {
             runtime_set_vblank_callback([&io] {
                 io.write32(0x104, 0);
                 io.write32(0x104, 0x00C0FF00);
             });
         }},
        {"timer 2 started by VBlank DMA",
         [](gba::GbaIo& io) {
             io.write32(0x0D4, 0x02000000);  // the word at the start of EWRAM to TM2CNT
             io.write32(0x0D8, 0x04000108);
             io.write16(0x0DC, 1);
             io.write16(0x0DE, 0x9000 | 0x0400);  // VBlank, one word
         }},
    };
    const uint32_t steps[] = {1, 3, 960, 272, 1232 * 3 + 7, 5, 1024, 41000, 280896, 999};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusAndPpu g;
        std::unique_ptr<GbaPpu>& own_ppu = g.ppu;
        gba::GbaIo& own_io = g.io;
        const uint32_t word = 0x00C0FFF0;
        std::memcpy(g.f.bus->ewram, &word, sizeof word);
        c.start(own_io);
        // Two frames of steps to the next event, as the clock makes them;
        // then every third step one of the lengths above.
        uint32_t d = runtime_device_event_distance(g.f.bus.get(), own_ppu.get());
        for (size_t i = 0; i < 3000; ++i) {
            const uint32_t n = i >= 1500 && i % 3 == 2 ? steps[(i / 3) % std::size(steps)] : d;
            d = runtime_step_devices(g.f.bus.get(), own_ppu.get(), n);
            const uint32_t want = runtime_device_event_distance(g.f.bus.get(), own_ppu.get());
            if (d != want) {
                ADD_FAILURE() << "step " << i << " of " << n << " returned " << d << ", not " << want;
                break;
            }
        }
        runtime_set_vblank_callback({});
    }
}

// A step starts from the distance the last one left when nothing came
// between them; a register write or a state load between two steps moves the
// next event, and the next step finds it.
TEST(DeviceStep, AChangeBetweenStepsMovesTheNextEvent) {
    struct Case {
        const char* name;
        void (*change)(gba::GbaIo& io, const std::vector<uint8_t>& saved);
        uint32_t want;  // the distance after a step of 4
    };
    const Case cases[] = {
        {"timer 0 started 16 cycles short of its overflow",
         [](gba::GbaIo& io, const std::vector<uint8_t>&) { io.write32(0x100, 0x00C0FFF0); }, 12},
        {"HBlank interrupt enabled on a blank line",
         [](gba::GbaIo& io, const std::vector<uint8_t>&) { io.write16(gba::io_reg::DISPSTAT, 0x0010); },
         gba::GbaPpu::kHBlankDot * GbaPpu::kCyclesPerDot - 4},
        {"a state with timer 0 running loaded",
         [](gba::GbaIo& io, const std::vector<uint8_t>& saved) {
             io.load_state(tolvane::SectionReader(saved.data(), saved.size()));
         },
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusAndPpu m;
        gba::GbaIo& io = m.io;
        auto step = [&m](uint32_t n) { return runtime_step_devices(m.f.bus.get(), m.ppu.get(), n); };
        step(161 * kLine);  // the start of a blank line, the next event the wrap to line 0
        io.write32(0x100, 0x00C0FFF0);
        std::vector<uint8_t> saved;
        io.save_state(saved);
        io.write32(0x100, 0);
        step(kLine);
        ASSERT_GT(step(0), kLine) << "the step before the change left the wrap as the next event";
        c.change(io, saved);
        EXPECT_EQ(step(4), c.want);
    }
}

// A machine whose devices run in steps of a chosen length, marking every
// composed line, raised interrupt flag and frame callback with the cycle it
// came at (the PPU's own position: the cycles since its reset).
struct MarkedMachine : gba::PpuLineObserver, BusAndPpu {
    std::vector<std::string> marks;

    MarkedMachine() { ppu->set_line_observer(this); }
    uint64_t cycle() const {
        return ppu->frame_count * kFrame + ppu->line * kLine + ppu->dot * GbaPpu::kCyclesPerDot +
               ppu->cycle_remainder;
    }
    void mark(const std::string& what) { marks.push_back(std::to_string(cycle()) + " " + what); }
    void on_line(GbaPpu&, uint32_t line, uint16_t, const uint8_t*, const uint8_t*, const uint8_t*,
                 const uint16_t*) override {
        mark("line " + std::to_string(line));
    }
    void on_frame_end() override {}
    // One step of `cycles`; a raised flag is marked where the step ends and
    // acknowledged.
    void step(uint32_t cycles) {
        runtime_step_devices(f.bus.get(), ppu.get(), cycles);
        if (const uint16_t flags = io.if_flags()) {
            mark("IF " + std::to_string(flags));
            io.write16(gba::io_reg::IF, flags);
        }
    }
};

// Steps as long as the machine's event distance leave the machine as steps
// of one cycle do, for display interrupt enables that make different
// boundaries act and a sound unit off, or switched on at the first VBlank
// and off at the wrap to line 0.
TEST(DeviceSteps, StepsToTheNextEventActAsStepsOfOneCycle) {
    struct Case {
        const char* name;
        uint16_t dispstat;
        bool sound;
        uint64_t change_at = 0;  // then DISPSTAT becomes `changed`
        uint16_t changed = 0;
    };
    const Case cases[] = {
        {"no display interrupts", 0x0000, false},
        {"HBlank interrupt", 0x0010, false},
        {"VCOUNT interrupt at line 100", uint16_t(0x0020 | 100 << 8), false},
        {"VCOUNT interrupt at line 0", 0x0020, false},
        {"VCOUNT interrupt at line 227", uint16_t(0x0020 | 227 << 8), false},
        {"VBlank interrupt, sound on in VBlank", 0x0008, true},
        {"every display interrupt, sound on in VBlank", uint16_t(0x0038 | 3 << 8), true},
        {"VCOUNT interrupt for line 90 enabled in line 50", 0x0000, false, 50 * kLine + 100,
         uint16_t(0x0020 | 90 << 8)},
        {"VCOUNT line moved from 200 to 120 in line 100", uint16_t(0x0020 | 200 << 8), false, 100 * kLine + 8,
         uint16_t(0x0020 | 120 << 8)},
        {"HBlank interrupt enabled in VBlank", 0x0000, false, 170 * kLine + 4, 0x0010},
    };
    constexpr uint64_t kRun = kFrame + 20 * kLine;
    static MarkedMachine* running = nullptr;
    runtime_set_vblank_callback([] { running->mark("vblank"); });
    runtime_set_frame_start_callback([] { running->mark("frame start"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkedMachine by_event, by_cycle;
        for (MarkedMachine* m : {&by_event, &by_cycle}) {
            running = m;
            m->io.write16(gba::io_reg::DISPSTAT, c.dispstat);
            while (m->cycle() < kRun) {
                const uint64_t at = m->cycle();
                if (c.sound && at == 160 * kLine) m->io.write16(0x084, 0x0080);  // SOUNDCNT_X: on
                if (c.sound && at == kFrame) m->io.write16(0x084, 0x0000);
                if (c.change_at != 0 && at == c.change_at) m->io.write16(gba::io_reg::DISPSTAT, c.changed);
                const uint64_t stop = at < c.change_at ? c.change_at : kRun;
                const uint32_t d = runtime_device_event_distance(m->f.bus.get(), m->ppu.get());
                m->step(m == &by_event ? uint32_t(std::min<uint64_t>(d, stop - at)) : 1);
            }
        }
        running = nullptr;
        const auto first_difference = std::mismatch(by_event.marks.begin(), by_event.marks.end(),
                                                     by_cycle.marks.begin(), by_cycle.marks.end());
        EXPECT_TRUE(first_difference.first == by_event.marks.end() && first_difference.second == by_cycle.marks.end())
            << "by event: " << (first_difference.first == by_event.marks.end() ? "end" : *first_difference.first)
            << "; by cycle: " << (first_difference.second == by_cycle.marks.end() ? "end" : *first_difference.second);
        EXPECT_EQ(by_event.cycle(), by_cycle.cycle());
        EXPECT_EQ(by_event.f.bus->apu.samples_generated(), by_cycle.f.bus->apu.samples_generated());
        std::vector<int16_t> a(16384), b(16384);
        a.resize(by_event.f.bus->apu.drain_samples(a.data(), a.size()));
        b.resize(by_cycle.f.bus->apu.drain_samples(b.data(), b.size()));
        EXPECT_EQ(a, b);
    }
    runtime_set_vblank_callback({});
    runtime_set_frame_start_callback({});
}

TEST(RuntimeAttach, PortAndWaitTableBinding) {
    test_support::BusFixture f;
    auto ppu = std::make_unique<GbaPpu>();
    runtime_attach_bus(f.bus.get());
    runtime_attach_ppu(ppu.get());
    const tolvane::RuntimeMachinePort& port = tolvane::runtime_machine();
    EXPECT_EQ(port.bus, f.bus.get());
    EXPECT_EQ(port.ppu, ppu.get());
    EXPECT_EQ(port.memory, f.bus.get());
    EXPECT_EQ(port.ewram, f.bus->ewram);
    EXPECT_EQ(port.iwram, f.bus->ewram + gba::GbaBus::kEwramSize);
    EXPECT_EQ(&port, &f.bus->port) << "the core works on the bus's own record";
    EXPECT_EQ(&port.dma_stall_cycles, &f.bus->io.dma_stall_cycles);
    EXPECT_EQ(&port.halted, &f.bus->io.halted);
    f.bus->io.write16(gba::io_reg::IE, 0x1234);
    f.bus->io.raise_irq(0x0101);
    f.bus->io.write16(gba::io_reg::IME, 1);
    EXPECT_EQ(*port.ie, 0x1234);
    EXPECT_EQ(*port.if_, 0x0101);
    EXPECT_EQ(*port.ime, 1);
    EXPECT_EQ(port.memory_view(0x02000000, 4), f.bus->ewram);
    // The hang report's sound-driver text is read from this bus.
    std::string m4a;
    f.bus->write32(0x03007FF0, 0x0A000000);
    port.sound_info_json(m4a);
    EXPECT_EQ(m4a, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x0a000000 out of RAM\",\"sound_info\":167772160}");
    EXPECT_EQ(gba::bus_current(), f.bus.get());
    EXPECT_EQ(f.bus->waits, &g_runtime_waits);

    f.bus->write16(0x04000204, 0x4717);
    EXPECT_EQ(g_runtime_waits.n16[8], 3) << "the bus writes the runtime's table";
    runtime_attach_ppu(nullptr);
    runtime_attach_bus(nullptr);
    EXPECT_EQ(gba::bus_current(), nullptr);
    EXPECT_EQ(f.bus->waits, &f.bus->own_waits);
    EXPECT_EQ(f.bus->own_waits.n16[8], 3);
    EXPECT_EQ(g_runtime_waits.n16[8], 4) << "detaching resets the runtime's table";
    EXPECT_EQ(tolvane::runtime_machine().bus, nullptr);
}

// The execution core's clock drives the attached machine through the port.
TEST(RuntimeAttach, TickStepsDevicesAndChargesDmaCycles) {
    BusAndPpu m;
    test_support::BusFixture& f = m.f;
    std::unique_ptr<GbaPpu>& ppu = m.ppu;
    runtime_attach_bus(f.bus.get());
    runtime_attach_ppu(ppu.get());
    g_cpu.cpsr = 0x9F;  // System mode, IRQs masked: nothing is taken
    runtime_resync_events();

    f.bus->io.write16(gba::io_reg::DISPSTAT, 0x0008);
    uint64_t vblanks = g_runtime_vblank_count;
    for (uint32_t i = 0; i < kFrame / 16; ++i) runtime_tick(16);
    runtime_flush_pending_cycles();
    EXPECT_EQ(g_runtime_vblank_count, vblanks + 1);
    EXPECT_EQ(f.bus->io.if_flags() & 1, 1);
    EXPECT_EQ(ppu->line, 0u);

    uint64_t before = g_runtime_cycles;
    bus_write_u32(0x040000D4, 0x02000000);
    bus_write_u32(0x040000D8, 0x03000000);
    bus_write_u32(0x040000DC, 16u | (0x8400u << 16));  // 16 words, immediate
    // EWRAM words cost 6 and IWRAM words 1, sequential or not.
    EXPECT_EQ(g_runtime_cycles - before, 6u + 1 + 2 + (6 + 1) * 15);
    EXPECT_EQ(f.bus->io.dma_stall_cycles, 0u);

    runtime_attach_ppu(nullptr);
    runtime_attach_bus(nullptr);
}

// A halted CPU's clock moves from event to event of every timed device: the
// skip ends at the event that wakes it, with the 7 wake cycles on top.
TEST(RuntimeAttach, HaltSkipEndsAtTheEventThatWakesTheCpu) {
    struct Case {
        const char* name;
        uint16_t ie;
        uint32_t offset, value;  // the device's start
    };
    const Case cases[] = {
        {"serial, internal clock, 64 cycles", 0x0080, 0x128, 0x4083},
        {"timer 0 from 0xFFF0", 0x0008, 0x100, 0x00C0FFF0},
        {"no enabled source: the whole budget", 0x0000, 0x128, 0x4083},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusAndPpu m;
        test_support::BusFixture& f = m.f;
        std::unique_ptr<GbaPpu>& ppu = m.ppu;
        gba::GbaIo& io = m.io;
        runtime_attach_bus(f.bus.get());
        runtime_attach_ppu(ppu.get());
        g_cpu.cpsr = 0x9F;  // IRQs masked: HALT ends, no handler is entered
        runtime_step_devices(f.bus.get(), ppu.get(), 1);  // past the sound unit's first block
        io.write16(gba::io_reg::IE, c.ie);
        io.write32(c.offset, c.value);
        const uint32_t wake = c.offset == 0x128 ? io.cycles_to_serial_event() : io.cycles_to_timer_event();
        io.halted = true;
        runtime_resync_events();
        ASSERT_LT(wake, ppu->cycles_to_next_event());
        ASSERT_LT(wake, gba_apu_cycles_to_block(f.bus->apu));

        const uint64_t before = g_runtime_cycles;
        uint64_t skipped = 0;
        uint32_t last_step = 0;
        runtime_skip_halt(f.bus.get(), ppu.get(), kFrame, skipped, last_step);
        EXPECT_EQ(last_step, skipped);
        if (c.ie) {
            EXPECT_FALSE(io.halted);
            EXPECT_EQ(skipped, wake);
            EXPECT_EQ(g_runtime_cycles - before, wake + 7);
        } else {
            EXPECT_TRUE(io.halted);
            EXPECT_EQ(skipped, kFrame);
        }
        io.halted = false;
        runtime_attach_ppu(nullptr);
        runtime_attach_bus(nullptr);
    }
}

// A halted CPU's clock crosses the sound unit's block ends in one step, yet
// a budget that ends between two of them leaves the devices at the last one
// with the rest owed, as steps from block end to block end do.
TEST(RuntimeAttach, HaltSkipLeavesTheDevicesAtTheLastBlockEndOfItsBudget) {
    BusAndPpu m;
    gba::GbaApu& apu = m.f.bus->apu;
    runtime_attach_bus(m.f.bus.get());
    runtime_attach_ppu(m.ppu.get());
    g_cpu.cpsr = 0x9F;
    m.io.write16(0x084, 0x0080);  // sound on: its block ends are events
    // A blank line, 67 lines short of the next event that ends a chunk.
    runtime_step_devices(m.f.bus.get(), m.ppu.get(), 161 * kLine + 100);
    m.io.halted = true;
    runtime_resync_events();
    const uint32_t first = gba_apu_cycles_to_block(apu);
    ASSERT_EQ(runtime_device_event_distance(m.f.bus.get(), m.ppu.get()), first);
    const uint64_t samples = apu.samples_generated();

    uint64_t skipped = 0;
    uint32_t last_step = 0;
    runtime_skip_halt(m.f.bus.get(), m.ppu.get(), first + 2 * 1024 + 100, skipped, last_step);
    EXPECT_EQ(skipped, first + 2 * 1024 + 100);
    EXPECT_EQ(g_runtime_pending_cycles, 100u);
    EXPECT_EQ(apu.cycle_accumulator(), 0u) << "the devices stand at the last block end";
    EXPECT_EQ(apu.samples_generated(), samples + 3 * apu.samples_per_block());
    m.io.halted = false;
    runtime_attach_ppu(nullptr);
    runtime_attach_bus(nullptr);
}

// A halted CPU's clock also crosses the timer overflows that only count and
// pop the FIFOs they feed, yet the skip leaves the machine as steps from
// event to event do: the refills by DMA (and the cycles they take), an
// interrupt that wakes the CPU and the budget's end come where they would.
TEST(RuntimeAttach, HaltSkipCrossesOverflowsThatOnlyFeedTheFifos) {
    struct Case {
        const char* name;
        uint16_t control0;  // timer 0, reload 0xFF00, feeds FIFO A
        bool dma;           // DMA 1 refills FIFO A
        uint16_t control1;  // timer 1
        uint32_t budget;
        uint16_t reload1 = 0xFC00;
    };
    const Case cases[] = {
        {"refilled by DMA", 0x0080, true, 0, 6 * kLine + 77},
        {"no DMA armed", 0x0080, false, 0, 6 * kLine + 77},
        {"prescaler 64, the budget between overflows", 0x0081, true, 0, 40 * kLine + 1000},
        {"timer 1's interrupt wakes the CPU", 0x0080, true, 0x00C0, 6 * kLine},
        {"timer 1 counts timer 0's overflows", 0x0080, true, 0x0084, 6 * kLine},
        {"timer 1 counts them to its interrupt", 0x0080, true, 0x00C4, 6 * kLine, 0xFFFC},
        {"timer 0's interrupt", 0x00C0, true, 0, 6 * kLine},
    };
    struct Outcome {
        uint64_t cycles, skipped, pending, samples, dma_runs;
        int64_t countdown;
        uint16_t counter0, counter1, if_flags;
        bool halted;
        gba::FifoState fifo;
    };
    auto run = [](const Case& c, bool by_event) {
        BusAndPpu m;
        gba::GbaBus& bus = *m.f.bus;
        gba::GbaIo& io = m.io;
        runtime_attach_bus(&bus);
        runtime_attach_ppu(m.ppu.get());
        g_cpu.cpsr = 0x9F;  // IRQs masked: HALT ends, no handler is entered
        for (uint32_t i = 0; i < 256; ++i) bus.write32(0x02000000 + 4 * i, 0x01030507u * i);
        io.write16(0x084, 0x0080);
        io.write16(0x082, 0x0304);  // FIFO A at 100 % on both sides, timer 0
        if (c.dma) {
            io.write32(0x0BC, 0x02000000);
            io.write32(0x0C0, 0x040000A0);
            io.write16(0x0C4, 4);
            io.write16(0x0C6, 0xB640);  // repeat, words, special timing, fixed destination
        }
        io.write16(gba::io_reg::IE, 0x0018);
        io.write16(0x104, c.reload1);
        io.write16(0x106, c.control1);
        io.write16(0x100, 0xFF00);
        io.write16(0x102, c.control0);
        runtime_step_devices(&bus, m.ppu.get(), 100);
        io.halted = true;
        runtime_resync_events();
        const uint64_t start = g_runtime_cycles;
        uint64_t skipped = 0;
        if (by_event) {
            for (uint32_t left = c.budget; left > 0 && io.halted;) {
                const uint32_t step = std::min(left, runtime_device_event_distance(&bus, m.ppu.get()));
                if (int64_t(step) >= g_runtime_event_countdown) runtime_tick_due(step);
                else runtime_tick(step);
                skipped += step;
                left -= step;
            }
        } else {
            uint32_t last_step = 0;
            runtime_skip_halt(&bus, m.ppu.get(), c.budget, skipped, last_step);
        }
        Outcome o{g_runtime_cycles - start, skipped, g_runtime_pending_cycles, bus.apu.samples_generated(),
                  io.dma_runs[1], g_runtime_event_countdown, io.read16(0x100), io.read16(0x104), io.if_flags(),
                  io.halted, bus.apu.fifo_state(0)};
        io.halted = false;
        runtime_attach_ppu(nullptr);
        runtime_attach_bus(nullptr);
        return o;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome skip = run(c, false), steps = run(c, true);
        EXPECT_EQ(skip.cycles, steps.cycles);
        EXPECT_EQ(skip.skipped, steps.skipped);
        EXPECT_EQ(skip.pending, steps.pending);
        EXPECT_EQ(skip.countdown, steps.countdown);
        EXPECT_EQ(skip.samples, steps.samples);
        EXPECT_EQ(skip.dma_runs, steps.dma_runs);
        EXPECT_EQ(skip.counter0, steps.counter0);
        EXPECT_EQ(skip.counter1, steps.counter1);
        EXPECT_EQ(skip.if_flags, steps.if_flags);
        EXPECT_EQ(skip.halted, steps.halted);
        EXPECT_EQ(skip.fifo.count, steps.fifo.count);
        EXPECT_EQ(skip.fifo.read_index, steps.fifo.read_index);
        EXPECT_EQ(skip.fifo.bytes_remaining, steps.fifo.bytes_remaining);
        EXPECT_EQ(skip.fifo.shift_word, steps.fifo.shift_word);
        EXPECT_TRUE(std::equal(std::begin(skip.fifo.slots), std::end(skip.fifo.slots), std::begin(steps.fifo.slots)));
        EXPECT_GT(steps.skipped, 0u);
    }
}

// A halted CPU's visible lines show what they find at their HBlank, though
// no step of the halt skip ends there: the rows before an interrupt wakes
// the CPU the backdrop they found, the rows after it the one the CPU then
// stores; HBlank DMA that changes the backdrop line by line keeps its
// HBlanks; and a picture with scaled and sheared backgrounds comes out as
// a running CPU's does.
struct HaltedFrame : BusAndPpu {
    HaltedFrame() {
        runtime_attach_bus(f.bus.get());
        runtime_attach_ppu(ppu.get());
        g_cpu.cpsr = 0x9F;  // IRQs masked: HALT ends, no handler is entered
        runtime_resync_events();
    }
    ~HaltedFrame() {
        io.halted = false;
        runtime_attach_ppu(nullptr);
        runtime_attach_bus(nullptr);
    }
    // Halts through the core and skips up to `budget` cycles.
    uint64_t halt(uint32_t budget) {
        bus_write_u8(0x04000301, 0);
        uint64_t skipped = 0;
        uint32_t last_step = 0;
        runtime_skip_halt(f.bus.get(), ppu.get(), budget, skipped, last_step);
        return skipped;
    }
    // The CPU's clock in ticks of 16 cycles up to the next VBlank.
    void run_to_vblank() {
        const uint64_t vblanks = g_runtime_vblank_count;
        while (g_runtime_vblank_count == vblanks) runtime_tick(16);
    }
    std::vector<uint8_t> row(uint32_t y) const {
        const uint8_t* p = ppu->front_buffer() + size_t(y) * 240 * 3;
        return {p, p + 240 * 3};
    }
    static std::vector<uint8_t> row_of(uint16_t colour) {
        std::vector<uint8_t> row(240 * 3);
        for (uint32_t x = 0; x < 240; ++x) gba::store_rgb24(&row[x * 3], colour);
        return row;
    }
};

TEST(HaltedLines, RowsAfterAWakeShowWhatTheCpuStores) {
    HaltedFrame m;
    bus_write_u16(0x04000000, 0);  // mode 0, no layer: the backdrop alone
    bus_write_u16(0x05000000, 0x001F);
    // Timer 0 wakes the CPU about 60 lines into the frame (1,157 x 64 cycles).
    bus_write_u16(0x04000200, 0x0008);
    bus_write_u16(0x04000100, uint16_t(0x10000 - 1157));
    bus_write_u16(0x04000102, 0x00C1);
    ASSERT_EQ(m.ppu->line, 0u);
    const uint64_t woke = m.halt(kFrame) + 7;
    ASSERT_FALSE(m.io.halted);
    bus_write_u16(0x05000000, 0x7C00);
    m.run_to_vblank();
    uint32_t first_after = 0;
    while (first_after * kLine + GbaPpu::kHBlankDot * GbaPpu::kCyclesPerDot < woke) ++first_after;
    ASSERT_GT(first_after, 50u);
    ASSERT_LT(first_after, 70u);
    for (uint32_t y = 0; y < 160; ++y)
        ASSERT_EQ(m.row(y), HaltedFrame::row_of(y < first_after ? 0x001F : 0x7C00)) << "row " << y;
}

TEST(HaltedLines, HBlankDmaKeepsEachLinesHBlank) {
    HaltedFrame m;
    bus_write_u16(0x04000000, 0);
    bus_write_u16(0x05000000, 0x03E0);
    for (uint32_t y = 0; y < 160; ++y) bus_write_u16(0x02000000 + 2 * y, uint16_t(y * 0x21));
    bus_write_u32(0x040000B0, 0x02000000);
    bus_write_u32(0x040000B4, 0x05000000);
    bus_write_u16(0x040000B8, 1);
    bus_write_u16(0x040000BA, 0x8000 | 0x2000 | 0x0200 | (2 << 5));  // HBlank, repeat, destination fixed
    m.halt(160 * kLine);
    ASSERT_TRUE(m.io.halted);
    for (uint32_t y = 0; y < 160; ++y)
        ASSERT_EQ(m.row(y), HaltedFrame::row_of(y == 0 ? 0x03E0 : uint16_t((y - 1) * 0x21))) << "row " << y;
}

// Frames of one picture on a running and on a halted CPU: four frames as
// the memories settle and rows are kept, two after the palette changed, one
// whose first 60 rows are kept until a timer wakes the halted CPU and the CPU
// scrolls BG0.
std::vector<std::vector<uint8_t>> frames_of_one_picture(bool halt) {
    HaltedFrame m;
    // Mode 1: text BG0 over affine BG2, both scrolled, BG2 sheared and
    // scaled, so that every line's rows and reference points differ.
    auto palette = [](uint32_t variant) {
        for (uint32_t i = 2; i < 512; i += 2) bus_write_u16(0x05000000 + i, uint16_t((i + variant) * 2654435761u >> 17));
    };
    for (uint32_t i = 0; i < 0x10000; i += 2) bus_write_u16(0x06000000 + i, uint16_t(i * 40503u >> 3));
    palette(0);
    bus_write_u16(0x04000008, 0x0801);  // BG0: priority 1, map block 8
    bus_write_u16(0x0400000C, 0x4400);  // BG2: priority 0, map block 4, 512 x 512
    bus_write_u16(0x04000010, 13);
    bus_write_u16(0x04000012, 7);
    bus_write_u16(0x04000020, 0x00C0);
    bus_write_u16(0x04000022, 0x0025);
    bus_write_u16(0x04000024, 0xFFE3);
    bus_write_u16(0x04000026, 0x0110);
    bus_write_u32(0x04000028, 0x00001234);
    bus_write_u32(0x0400002C, 0x00000567);
    bus_write_u16(0x04000000, 0x0501);
    bus_write_u16(0x04000200, 0x0008);
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t frame = 0; frame < 7; ++frame) {
        const uint64_t start = g_runtime_cycles;
        const uint64_t reused = m.ppu->lines_reused();
        if (frame == 4) palette(1);
        if (frame == 6) {
            bus_write_u16(0x04000100, uint16_t(0x10000 - 1157));  // 1,157 x 64 cycles
            bus_write_u16(0x04000102, 0x00C1);
        }
        const uint32_t scroll_at = 1157 * 64 + 7;  // the wake, 7 cycles on
        if (halt) {
            m.halt(frame == 6 ? scroll_at : 160 * kLine);
        } else if (frame == 6) {
            while (g_runtime_cycles - start < scroll_at) runtime_tick(1);
        }
        if (frame == 6) {
            EXPECT_FALSE(m.io.halted);
            bus_write_u16(0x04000010, 77);
            bus_write_u16(0x04000202, 0x0008);
            bus_write_u16(0x04000102, 0);
            if (halt) m.halt(uint32_t(start + 160 * kLine - g_runtime_cycles));
        }
        if (halt) {
            EXPECT_EQ(g_runtime_cycles - start, 160 * kLine);
        } else {
            m.run_to_vblank();
        }
        if (halt && (frame == 3 || frame == 6)) {
            EXPECT_GE(m.ppu->lines_reused() - reused, frame == 3 ? 159u : 59u) << "rows kept";
        }
        for (uint32_t y = 0; y < 160; ++y) rows.push_back(m.row(y));
        // To the next frame's line 0.
        if (halt) {
            m.halt(68 * kLine);
        } else {
            while (m.ppu->line != 0) runtime_tick(16);
            runtime_flush_pending_cycles();
        }
    }
    return rows;
}

TEST(HaltedLines, HaltedFramesAreRunningOnes) {
    const std::vector<std::vector<uint8_t>> running = frames_of_one_picture(false);
    ASSERT_NE(running[0], running[80]);
    ASSERT_NE(running[80], running[4 * 160 + 80]) << "the palette's change shows";
    ASSERT_NE(running[5 * 160 + 100], running[6 * 160 + 100]) << "the scroll shows";
    ASSERT_EQ(running[5 * 160 + 50], running[6 * 160 + 50]) << "above the scroll";
    const std::vector<std::vector<uint8_t>> halted = frames_of_one_picture(true);
    for (size_t i = 0; i < running.size(); ++i)
        ASSERT_EQ(halted[i], running[i]) << "frame " << i / 160 << " row " << i % 160;
}

// The core's I/O accesses catch the devices up first where the devices
// count what the access reads or changes; elsewhere the devices are only owed
// the pending cycles, given to them before a snapshot, so that they then hold
// what catching up at the access would have left.
TEST(RuntimeAttach, IoAccessesCatchTheDevicesUpWhereTheyCount) {
    struct Case {
        uint32_t address;
        bool write;
        bool timed;
    };
    const Case cases[] = {
        {0x04000004, true, true},   {0x04000004, false, false}, {0x04000006, false, false},
        {0x04000100, false, true},
        {0x04000084, true, true},   {0x040000BA, true, true},   {0x04000130, false, true},
        {0x04000800, false, true},  {0x04000202, false, false}, {0x04000202, true, false},
        {0x04000208, true, false},  {0x04000000, true, false},  {0x04000010, true, false},
        {0x040000A0, true, false},  {0x040000D4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.address << (c.write ? " write" : " read"));
        BusAndPpu m;
        runtime_attach_bus(m.f.bus.get());
        runtime_attach_ppu(m.ppu.get());
        g_cpu.cpsr = 0x9F;
        g_runtime_pending_cycles = 0;  // whatever an earlier machine was owed
        runtime_resync_events();
        runtime_tick(40);
        const uint32_t dot = m.ppu->dot;
        const uint64_t pending = g_runtime_pending_cycles;
        ASSERT_EQ(pending, 40u);
        if (c.write) bus_write_u16(c.address, 0);
        else bus_read_u16(c.address);
        EXPECT_EQ(g_runtime_pending_cycles, c.timed ? 0u : pending);
        runtime_tick(8);
        runtime_settle_devices();
        EXPECT_EQ(m.ppu->dot, dot + 10) << "caught up to the access, not past it";
        EXPECT_EQ(g_runtime_pending_cycles, 8u);
        runtime_flush_pending_cycles();
        runtime_attach_ppu(nullptr);
        runtime_attach_bus(nullptr);
    }
}

// DISPSTAT and VCOUNT, read without catching the devices up, show what they
// would after catching up: reads after runs of ticks that end in every part
// of a line, in VBlank and at the VCOUNT compare line.
TEST(RuntimeAttach, DisplayStatusIsReadAheadOfTheDevices) {
    BusAndPpu ahead, level;
    for (BusAndPpu* m : {&ahead, &level}) {
        runtime_attach_bus(m->f.bus.get());
        runtime_attach_ppu(m->ppu.get());
        m->io.write16(gba::io_reg::DISPSTAT, uint16_t(0x0008 | 161 << 8));
    }
    std::vector<uint32_t> read_ahead, read_level;
    for (BusAndPpu* m : {&ahead, &level}) {
        std::vector<uint32_t>& out = m == &ahead ? read_ahead : read_level;
        runtime_attach_bus(m->f.bus.get());
        runtime_attach_ppu(m->ppu.get());
        g_cpu.cpsr = 0x9F;
        g_runtime_pending_cycles = 0;
        runtime_resync_events();
        for (uint32_t i = 0; i < 1500; ++i) {
            runtime_tick(97 + i % 13 * 31);
            if (m == &level) runtime_flush_pending_cycles();
            out.push_back(bus_read_u32(0x04000004));
            out.push_back(bus_read_u16(0x04000006) | uint32_t(bus_read_u8(0x04000004)) << 16);
        }
        runtime_flush_pending_cycles();
        runtime_attach_ppu(nullptr);
        runtime_attach_bus(nullptr);
    }
    EXPECT_EQ(read_ahead, read_level);
    EXPECT_EQ(ahead.ppu->line, level.ppu->line);
    EXPECT_EQ(ahead.ppu->dot, level.ppu->dot);
}

// Accesses that hit nothing, made through the core's memory paths while the
// core runs code from a region of ROM or work RAM (which it may answer
// itself) or from elsewhere: the value, the count, the log line and the
// bus's record of the instruction are those of the bus itself.
TEST(RuntimeAttach, UnmappedAccessesThroughTheCoreAreTheBusAccesses) {
    test_support::BusFixture f;
    test_support::BusFixture reference;
    for (gba::GbaBus* bus : {f.bus.get(), reference.bus.get()})
        for (uint32_t i = 0; i < 0x100; i += 4) bus->write32(0x02000000 + i, 0x11111111u * (i + 1));
    runtime_attach_bus(f.bus.get());
    struct Code { uint32_t pc; bool thumb; } code[] = {
        {0x08000100, false}, {0x08000102, true}, {0x0A000FF0, false},
        {0x0800FFF8, false}, {0x0800FFFA, true},   // the prefetch is the ROM's last word or halfword
        {0x0800FFFC, false}, {0x0800FFFE, true},   // the prefetch runs past the ROM's end
        {0x02000010, false}, {0x03007FFE, true},   // work RAM
        {0x00000100, false}, {0x06000000, true},   // outside any region
    };
    const uint32_t addresses[] = {0x00004000, 0x00FFFFFF, 0x01000001, 0x01FFFFFE, 0x10000003, 0xFFFFFFFC};
    setenv("TOLVANE_LOG_UNMAPPED", "1", 1);
    for (const Code& c : code) {
        g_cpu.R[15] = c.pc;
        g_cpu.cpsr = 0x1F | (c.thumb ? CPSR_T_BIT : 0);
        runtime_code_host(c.pc, c.thumb ? 2 : 4);
        reference.bus->port.exec_pc = c.pc;
        reference.bus->port.exec_thumb = c.thumb;
        for (uint32_t address : addresses) {
            SCOPED_TRACE(testing::Message() << std::hex << c.pc << (c.thumb ? " thumb " : " arm ") << address);
            f.bus->port.exec_pc = 0;
            f.bus->port.bios_readable = true;
            const uint64_t effects = g_runtime_side_effects;
            testing::internal::CaptureStderr();
            const uint32_t through_core[] = {bus_read_u8(address), bus_read_u16(address), bus_read_u32(address)};
            bus_write_u8(address, 0xA5);
            bus_write_u16(address, 0xBEEF);
            bus_write_u32(address, 0x12345678);
            const std::string core_log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(g_runtime_side_effects - effects, 6u);
            testing::internal::CaptureStderr();
            const uint32_t direct[] = {reference.bus->read8(address), reference.bus->read16(address),
                                       reference.bus->read32(address)};
            reference.bus->write8(address, 0xA5);
            reference.bus->write16(address, 0xBEEF);
            reference.bus->write32(address, 0x12345678);
            EXPECT_EQ(core_log, testing::internal::GetCapturedStderr());
            for (int i = 0; i < 3; ++i) EXPECT_EQ(through_core[i], direct[i]) << "width " << (1 << i);
            EXPECT_EQ(std::count(core_log.begin(), core_log.end(), '\n'), 6);
            EXPECT_EQ(f.bus->unmapped_count, reference.bus->unmapped_count);
            EXPECT_EQ(f.bus->port.exec_pc, c.pc);
            EXPECT_EQ(f.bus->port.exec_thumb, c.thumb);
            EXPECT_EQ(f.bus->port.bios_readable, c.pc <= 0x3FFF);
        }
    }
    unsetenv("TOLVANE_LOG_UNMAPPED");

    // An access observer sees, and may swallow, every write but work RAM's.
    struct Observer : gba::BusAccessObserver {
        std::vector<uint32_t> addresses;
        bool on_write(uint32_t, uint32_t, uint32_t address, uint32_t, uint32_t, uint32_t) override {
            addresses.push_back(address);
            return true;
        }
    } observer;
    f.bus->access_observer = &observer;
    const uint64_t count = f.bus->unmapped_count;
    bus_write_u32(0x10000000, 1);
    EXPECT_EQ(observer.addresses, std::vector<uint32_t>{0x10000000});
    EXPECT_EQ(f.bus->unmapped_count, count);
    f.bus->access_observer = nullptr;
    runtime_attach_bus(nullptr);
}

// What the core and the attached bus write for each other, seen by the other
// side: HALT stored through the core halts the bus; an interrupt the bus
// flags wakes it on the core's next tick (7 cycles on top); a DMA started
// through the core charges the bus's stall to the core's clock; the BIOS
// latch the core refreshes at a BIOS pc is what the bus's protected reads
// return.
void expect_shared_with_core(gba::GbaBus& bus) {
    g_cpu.cpsr = 0x9F;  // System mode, IRQs masked: a wake enters no handler
    g_cpu.R[15] = 0x08000100;
    runtime_resync_events();
    bus_write_u8(0x04000301, 0);
    EXPECT_TRUE(bus.io.halted);
    bus_write_u16(0x04000200, 1);
    uint64_t before = g_runtime_cycles;
    bus.io.raise_irq(1);
    runtime_tick(1);
    EXPECT_FALSE(bus.io.halted);
    EXPECT_EQ(g_runtime_cycles - before, 1u + 7u);
    bus_write_u16(0x04000202, 1);

    before = g_runtime_cycles;
    bus_write_u32(0x040000D4, 0x02000000);
    bus_write_u32(0x040000D8, 0x03000000);
    bus_write_u32(0x040000DC, 4u | (0x8400u << 16));  // 4 words, immediate
    EXPECT_EQ(g_runtime_cycles - before, bus.io.dma_cycles(0x02000000, 0x03000000, true, 4));
    EXPECT_EQ(bus.io.dma_stall_cycles, 0u);

    g_cpu.R[15] = 0x100;
    runtime_break();
    g_cpu.R[15] = 0x08000100;
    EXPECT_EQ(bus_read_u32(0x00000000), bus.bios->read32(0x108)) << "the opcode prefetched after 0x100";
    EXPECT_FALSE(bus.port.bios_readable);
}

// The core works on the attached bus's own record: no copy goes stale when
// the bus is detached, a second bus is attached, or a state is loaded.
TEST(RuntimeAttach, TheCoreAndTheAttachedBusShareOneRecord) {
    gba::GbaBiosImage bios;
    bios.loaded = true;
    for (uint32_t i = 0; i < gba::kBiosSize; ++i) bios.data[i] = uint8_t(i * 13 + 5);
    test_support::BusFixture first, second;
    auto ppu = std::make_unique<GbaPpu>();
    for (gba::GbaBus* bus : {first.bus.get(), second.bus.get()}) {
        bus->bios = &bios;
        bus->io.ppu = ppu.get();
    }
    runtime_attach_bus(first.bus.get());
    runtime_attach_ppu(ppu.get());
    {
        SCOPED_TRACE("first bus");
        expect_shared_with_core(*first.bus);
    }

    runtime_attach_bus(nullptr);
    EXPECT_EQ(runtime_get_bus(), nullptr);
    bus_write_u8(0x04000301, 0);
    EXPECT_FALSE(first.bus->io.halted) << "a detached bus is out of the core's reach";

    runtime_attach_bus(second.bus.get());
    EXPECT_EQ(runtime_get_ppu(), ppu.get()) << "the PPU stays attached";
    {
        SCOPED_TRACE("second bus");
        expect_shared_with_core(*second.bus);
    }
    bus_write_u8(0x04000301, 0);
    EXPECT_TRUE(second.bus->io.halted);
    EXPECT_FALSE(first.bus->io.halted);

    // A state saved while halted and loaded after the wake halts the CPU again.
    std::vector<uint8_t> state;
    second.bus->io.save_state(state);
    second.bus->io.raise_irq(1);
    runtime_tick(1);
    EXPECT_FALSE(second.bus->io.halted);
    second.bus->io.load_state(tolvane::SectionReader(state.data(), state.size()));
    EXPECT_TRUE(second.bus->io.halted);
    const uint64_t before = g_runtime_cycles;
    second.bus->io.raise_irq(1);
    runtime_tick(1);
    EXPECT_FALSE(second.bus->io.halted);
    EXPECT_EQ(g_runtime_cycles - before, 1u + 7u) << "the core woke the loaded HALT";

    runtime_attach_ppu(nullptr);
    runtime_attach_bus(nullptr);
}

} // namespace
