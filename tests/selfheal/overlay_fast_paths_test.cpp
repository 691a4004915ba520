// The overlay header's inline fast paths (yield test, clock, work RAM, data
// access cycles), built by both outside compilers, against the runtime's own:
// each answers in place exactly where the runtime's fast path does, and
// leaves everything else to the table's slot.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

#include "runtime/core_state.hpp"
#include "runtime/fake_machine.hpp"
#include "runtime/fast_paths.hpp"
#include "runtime/lockstep.hpp"
#include "selfheal/overlay_pipeline.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Thin exported wrappers around the header's inline functions, which have no symbols of their own
// to look up. Under a C++ compiler extern "C" keeps the names unmangled, as dlsym needs them. A
// width other than 4 or 2 takes the byte access.
const char kSource[] = R"(#include "overlay_runtime_arm.h"
#ifdef __cplusplus
#define API extern "C" __attribute__((visibility("default")))
#else
#define API __attribute__((visibility("default")))
#endif
API void fp_bind(const GbaOverlayCallbacks* table) { overlay_bind(table); }
API void fp_tick(uint32_t cycles) { runtime_tick(cycles); }
API bool fp_idle(void) { return overlay_break_idle(); }
API uint32_t fp_read(uint32_t width, uint32_t address) {
    return width == 4u ? bus_read_u32(address) : width == 2u ? bus_read_u16(address) : bus_read_u8(address);
}
API void fp_write(uint32_t width, uint32_t address, uint32_t value) {
    if (width == 4u) bus_write_u32(address, value);
    else if (width == 2u) bus_write_u16(address, value);
    else bus_write_u8(address, value);
}
API uint32_t fp_cycles(uint32_t address, uint32_t width, uint32_t sequential) {
    return runtime_mem_cycles(address, width, sequential);
}
API uint32_t fp_mul(uint32_t value, uint32_t is_signed, uint32_t extra) {
    return runtime_mul_cycles(value, is_signed, extra);
}
)";

// What reached the table's slots instead of the fast path.
struct SlotCalls {
    // Zero after a call means the overlay answered in place; one means it went through the table.
    int ticks = 0, reads = 0, writes = 0, cycles = 0;
};
// A global because the slots are plain function pointers with no context argument. Tests clear it
// right before the call they want to count.
SlotCalls g_slots;

// Counts without advancing the clock, so after a tick that went to the slot the clock shows only
// what the overlay itself changed. The clock test depends on this.
void count_tick(uint32_t) { ++g_slots.ticks; }
// This and the other access counters pass the call on to the runtime, so results stay right on
// either path and only the count tells which one was taken.
uint32_t count_read32(uint32_t a) { ++g_slots.reads; return bus_read_u32(a); }
uint32_t count_read16(uint32_t a) { ++g_slots.reads; return bus_read_u16(a); }
uint32_t count_read8(uint32_t a) { ++g_slots.reads; return bus_read_u8(a); }
void count_write32(uint32_t a, uint32_t v) { ++g_slots.writes; bus_write_u32(a, v); }
void count_write16(uint32_t a, uint32_t v) { ++g_slots.writes; bus_write_u16(a, v); }
void count_write8(uint32_t a, uint32_t v) { ++g_slots.writes; bus_write_u8(a, v); }
uint32_t count_cycles(uint32_t a, uint32_t w, uint32_t s) { ++g_slots.cycles; return runtime_mem_cycles(a, w, s); }
// Installed just to make the read observer non-null, which must keep the overlay off its fast
// path. It returns false and leaves the output untouched.
bool observe_read(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return false; }
bool override_dispatch(uint32_t, bool) { return false; }

// Entry points of the built library. They point into the loaded module and are dead once TearDown
// closes it.
struct Library {
    void* module = nullptr;
    void (*bind)(const GbaOverlayCallbacks*) = nullptr;
    void (*tick)(uint32_t) = nullptr;
    bool (*idle)() = nullptr;
    uint32_t (*read)(uint32_t, uint32_t) = nullptr;
    void (*write)(uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t (*cycles)(uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t (*mul)(uint32_t, uint32_t, uint32_t) = nullptr;
};

// Takes the function type from the field it fills. Nothing checks that type against the symbol, so
// a signature changed in kSource must be changed in Library too. It returns void because ASSERT_NE
// needs that.
template <typename F>
void resolve(void* module, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(module, name));
    ASSERT_NE(out, nullptr) << name;
}

// The parameter is the compiler backend. Every test builds and loads the wrappers with it, then
// binds them to a table whose clock, memory and cycle slots are the counting ones.
class OverlayFastPaths : public ::testing::TestWithParam<int>, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        // The backend's name is part of the folder, so the two compilers do not overwrite each
        // other's library or log.
        const fs::path dir = test_support::fresh_test_folder(std::string("fast_paths_") + heal_backend_name(GetParam()));
        const fs::path source = dir / "fast_paths.c", library = dir / "fast_paths.so";
        // The temporary stream is closed at the end of this statement, so the source is complete
        // on disk before the compiler starts.
        std::ofstream(source) << kSource;
        std::string error;
        ASSERT_EQ(run_compiler_process(heal_compiler_argv(GetParam(), library.string(), source.string()),
                                       (dir / "fast_paths.log").string(), &error),
                  0)
            << error;
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test;
        // RTLD_LOCAL keeps the fp_ names out of the lookups of other libraries.
        lib.module = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib.module, nullptr) << ::dlerror();
        resolve(lib.module, "fp_bind", lib.bind);
        resolve(lib.module, "fp_tick", lib.tick);
        resolve(lib.module, "fp_idle", lib.idle);
        resolve(lib.module, "fp_read", lib.read);
        resolve(lib.module, "fp_write", lib.write);
        resolve(lib.module, "fp_cycles", lib.cycles);
        resolve(lib.module, "fp_mul", lib.mul);
        // Fills every slot first; the counters then replace the ones under test, and the rest stay
        // the runtime's. Doing it the other way round would lose the counters.
        overlay_callbacks_fill(table);
        table.tick = count_tick;
        table.bus_read_u32 = count_read32;
        table.bus_read_u16 = count_read16;
        table.bus_read_u8 = count_read8;
        table.bus_write_u32 = count_write32;
        table.bus_write_u16 = count_write16;
        table.bus_write_u8 = count_write8;
        table.mem_cycles = count_cycles;
        lib.bind(&table);
        g_slots = {};
        // An armed hang watch makes the yield test report not idle, so it is off for these tests
        // and its earlier value returns in TearDown.
        saved_hang_watch = g_runtime_hang_watch;
        g_runtime_hang_watch = false;
    }
    // Puts back the process-wide switches the cases may have armed, also when a test stopped
    // early. The module is null if the build or load failed.
    void TearDown() override {
        g_runtime_hang_watch = saved_hang_watch;
        g_runtime_dispatch_override = nullptr;
        g_runtime_stop_flags.stop_after_present = false;
        runtime_set_lockstep(false);
        if (lib.module) ::dlclose(lib.module);
    }
    GbaOverlayCallbacks table{};
    Library lib;
    bool saved_hang_watch = false;
};

TEST_P(OverlayFastPaths, TheYieldTestIsIdleWhereTheRuntimesIs) {
    struct Case {
        const char* what;
        // Changes one thing, or one combination, from the idle state set up in the loop.
        void (*arm)(runtime_test::FakeMachine&);
        bool idle;
    } cases[] = {
        {"nothing armed", [](runtime_test::FakeMachine&) {}, true},
        {"break address at the pc", [](runtime_test::FakeMachine&) { g_runtime_break_pc = 0x08000100; }, false},
        {"break address elsewhere", [](runtime_test::FakeMachine&) { g_runtime_break_pc = 0x08000104; }, true},
        {"pc in the BIOS", [](runtime_test::FakeMachine&) { g_cpu.R[15] = 0x3FFC; }, false},
        {"lockstep", [](runtime_test::FakeMachine&) { runtime_set_lockstep(true); }, false},
        {"hang watch", [](runtime_test::FakeMachine&) { g_runtime_hang_watch = true; }, false},
        {"stop after present", [](runtime_test::FakeMachine&) { g_runtime_stop_flags.stop_after_present = true; }, false},
        {"dispatch override", [](runtime_test::FakeMachine&) { g_runtime_dispatch_override = override_dispatch; }, false},
        {"frame waiting", [](runtime_test::FakeMachine&) { g_runtime_vblank_count = 1; }, false},
        {"frame waiting inside a handler",
         [](runtime_test::FakeMachine&) { g_runtime_vblank_count = 1; g_runtime_irq_depth = 1; }, true},
        {"two frames inside a handler",
         [](runtime_test::FakeMachine&) { g_runtime_vblank_count = 2; g_runtime_irq_depth = 1; }, false},
        {"halted", [](runtime_test::FakeMachine& m) { m.record.halted = true; }, false},
    };
    // Each case starts from the same idle state, since what the previous one armed is global and
    // would otherwise still count.
    for (const Case& c : cases) {
        g_cpu.R[15] = 0x08000100;
        g_runtime_break_pc = 0;
        runtime_set_lockstep(false);
        g_runtime_hang_watch = false;
        g_runtime_stop_flags.stop_after_present = false;
        g_runtime_dispatch_override = nullptr;
        // Waiting frames are the distance between these two counters. With presented at 0, a count
        // of 1 is one waiting frame, which is put up with inside an interrupt handler (depth 1),
        // while a count of 2 is not, even there.
        g_runtime_vblank_count = g_runtime_presented_vblank = 0;
        g_runtime_irq_depth = 0;
        machine.record.halted = false;
        c.arm(machine);
        // Checks the runtime against the table as well as the overlay, so the two cannot drift
        // away from the expected answer together.
        EXPECT_EQ(runtime_break_idle(), c.idle) << c.what;
        EXPECT_EQ(lib.idle(), c.idle) << c.what;
    }
    // TearDown does not reset these, so they are cleared here for the tests that follow.
    g_runtime_break_pc = 0;
    g_runtime_vblank_count = g_runtime_presented_vblank = 0;
    g_runtime_irq_depth = 0;
    machine.record.halted = false;
}

TEST_P(OverlayFastPaths, TheClockTakesThePlainPathWhereTheRuntimesDoes) {
    // The cases hold inputs only; the runtime's own fast path decides what is expected. With a
    // countdown of 100, 99 cycles leave 1 and stay plain, while 100 leave 0 and have to go to the
    // slot.
    struct Case {
        int64_t countdown, floor;
        uint32_t pulse_calls, pulse_step, pulse_look, cycles;
    } cases[] = {
        {100, 0, 0, 0, 0xFFFFFFFFu, 4},      // plain
        {100, 0, 0, 0, 0xFFFFFFFFu, 99},     // plain, one short of the event
        {100, 0, 0, 0, 0xFFFFFFFFu, 100},    // reaches the event
        {100, 0, 0, 0, 0xFFFFFFFFu, 0},      // no cycles
        {100, INT64_MAX, 0, 0, 0xFFFFFFFFu, 4},  // something rare armed
        {100, 0, 7, 1, 0xFFFFFFFFu, 4},      // pulses counted, no look due
        {100, 0, 16383, 1, 0, 4},            // the pulse count reaches its look
        {100, 0, 5, 0, 5, 4},                // at the look without a callback step
    };
    for (const Case& c : cases) {
        // Used twice for each case, so that the runtime's path and the overlay's start from the
        // same clock.
        const auto set = [&] {
            g_runtime_event_countdown = c.countdown;
            g_runtime_tick_floor = c.floor;
            g_runtime_host_pulse_calls = c.pulse_calls;
            g_runtime_host_pulse_step = c.pulse_step;
            g_runtime_host_pulse_look = c.pulse_look;
            g_runtime_cycles = 1000;
            g_runtime_pending_cycles = 10;
        };
        // The clock values compared after a tick: the countdown, both cycle counters and the pulse
        // count.
        const auto state = [] {
            return std::vector<uint64_t>{uint64_t(g_runtime_event_countdown), g_runtime_cycles,
                                         g_runtime_pending_cycles, g_runtime_host_pulse_calls};
        };
        set();
        // Where this refuses, the expected state is whatever the refusal left behind. Because
        // count_tick changes nothing, the overlay must then leave the clock just the same before
        // it calls the slot.
        const bool plain = runtime_tick_try_plain(c.cycles);
        const std::vector<uint64_t> expected = state();
        set();
        g_slots = {};
        lib.tick(c.cycles);
        EXPECT_EQ(g_slots.ticks, plain ? 0 : 1) << c.countdown << " " << c.cycles;
        EXPECT_EQ(state(), expected) << c.countdown << " " << c.cycles;
    }
    // Puts the pulse fields back to no step and no look due. A floor of INT64_MAX is the
    // "something rare armed" case above, so later ticks stay off the plain path until a test
    // lowers it.
    g_runtime_host_pulse_step = 0;
    g_runtime_host_pulse_look = 0xFFFFFFFFu;
    g_runtime_tick_floor = INT64_MAX;
}

TEST_P(OverlayFastPaths, WorkRamIsReadAndWrittenInPlaceAndTheRestByTheBus) {
    // Work RAM is tried at its last bytes and past them: 0x0203FFFF ends the 256 KiB of EWRAM and
    // 0x03007FFF the 32 KiB of IWRAM, and some wide accesses there are misaligned. The last row is
    // cartridge ROM, I/O, BIOS and save memory, for the bus.
    struct Case {
        uint32_t address, width;
    } cases[] = {
        {0x02000000, 4}, {0x0203FFFC, 4}, {0x0203FFFE, 4}, {0x0203FFFF, 1}, {0x0203FFFF, 2},
        {0x02040010, 2},  // a mirror of EWRAM
        {0x03007FFE, 2}, {0x03007FFF, 2}, {0x03008001, 1}, {0x03007FFD, 4},
        {0x08000010, 4}, {0x04000200, 2}, {0x00000100, 4}, {0x0E000000, 1},
    };
    // A fixed start makes the values the same in each run. They change with each case, so a store
    // that did nothing is unlikely to go unnoticed.
    uint32_t seed = 0x9E3779B9u;
    for (bool observed : {false, true}) {
        void* observer_on = this;
        machine.observer = nullptr;
        g_runtime_read_observer = nullptr;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width << " observed "
                                            << observed);
            uint32_t plain = 0;
            // Asks the runtime's own fast path whether it takes this address and width; the value
            // it loads is not used. With an observer on, nothing may be answered in place, so the
            // question is skipped.
            const bool in_place =
                !observed && (c.width == 4   ? runtime_ram_load<uint32_t>(c.address, plain)
                              : c.width == 2 ? runtime_ram_load<uint16_t>(c.address, plain)
                                             : runtime_ram_load<uint8_t>(c.address, plain));
            seed = seed * 1664525u + 1013904223u;
            // Cuts the value to the access width, for example to 0xFFFF for width 2. Width 4 is
            // kept apart because shifting a 32-bit 1 by 32 is undefined.
            const uint32_t value = c.width == 4 ? seed : seed & ((1u << (8 * c.width)) - 1);
            // The store, then the load of what it left.
            if (observed) machine.observer = observer_on;
            // A store done in place never reaches the bus, so the overlay has to add the one side
            // effect itself.
            const uint64_t effects = g_runtime_side_effects;
            g_slots = {};
            lib.write(c.width, c.address, value);
            EXPECT_EQ(g_slots.writes, in_place ? 0 : 1);
            if (in_place) {
                EXPECT_EQ(g_runtime_side_effects, effects + 1);
            }
            // The store is watched through machine.observer and the load through
            // g_runtime_read_observer, one at a time, so each is shown to block its fast path
            // alone.
            machine.observer = nullptr;
            if (observed) g_runtime_read_observer = observe_read;
            // Read straight from the bus after the store, with the same observer state the
            // overlay's load will see. It does not pass through the counting slots.
            const uint32_t expected = c.width == 4 ? bus_read_u32(c.address)
                                      : c.width == 2 ? bus_read_u16(c.address)
                                                     : bus_read_u8(c.address);
            g_slots = {};
            EXPECT_EQ(lib.read(c.width, c.address), expected);
            EXPECT_EQ(g_slots.reads, in_place ? 0 : 1);
            // Only an in-place store is sure to read back as written; ROM or an I/O register may
            // hold something else.
            if (in_place) {
                EXPECT_EQ(expected, value);
            }
            g_runtime_read_observer = nullptr;
        }
    }
}

TEST_P(OverlayFastPaths, DataCyclesComeFromTheWaitTableWhileItIsTheBuses) {
    RuntimeWaits& w = g_runtime_waits;
    // Gives the four columns different patterns so that a wrong column or row shows in the result.
    // Row 2, for example, holds n16 = 3, s16 = 4, n32 = 8 and s32 = 7.
    for (uint32_t r = 0; r < 16; ++r) {
        w.n16[r] = uint8_t(r + 1);
        w.s16[r] = uint8_t(2 * r);
        w.n32[r] = uint8_t(3 * r + 2);
        w.s32[r] = uint8_t(r ^ 5);
    }
    // The top byte of the address picks the row. 0x10000000 would be row 16, one past the end of
    // the table, so it checks that the overlay handles it as the runtime does.
    const uint32_t addresses[] = {0x00000000, 0x02000000, 0x03000000, 0x04000000, 0x05000000, 0x06000000,
                                  0x08000000, 0x0A000000, 0x0C000000, 0x0E000000, 0x0F000000, 0x10000000};
    for (bool table_is_bus : {false, true}) {
        // The overlay may use the table only while the machine's record points at it; null sends
        // each lookup to the slot.
        machine.record.waits = table_is_bus ? &g_runtime_waits : nullptr;
        for (uint32_t address : addresses)
            for (uint32_t width : {1u, 2u, 4u})
                for (uint32_t sequential : {0u, 1u}) {
                    g_slots = {};
                    // Holds on both paths, because the slot forwards to the same runtime function.
                    // The count below is what tells them apart.
                    EXPECT_EQ(lib.cycles(address, width, sequential), runtime_mem_cycles(address, width, sequential))
                        << std::hex << address << " " << width << " " << sequential;
                    EXPECT_EQ(g_slots.cycles, table_is_bus ? 0 : 1);
                }
    }
    machine.record.waits = nullptr;
    // The table is global, so the made-up timings must not reach later tests.
    wait_table_reset(g_runtime_waits);
}

// The multiplier's cycles in place: the runtime's count at every byte
// boundary of the operand, signed and unsigned, for each extra count.
TEST_P(OverlayFastPaths, MultiplierCyclesAreTheRuntimes) {
    // Neighbours such as 0xFF and 0x100 lie on either side of a byte boundary. Values such as
    // 0xFFFFFF00 are small negative numbers when signed and large ones when not, so a dropped sign
    // flag would show.
    const uint32_t values[] = {0u,          1u,          0xFFu,       0x100u,      0xFFFFu,     0x10000u,
                               0xFFFFFFu,   0x1000000u,  0x7FFFFFFFu, 0x80000000u, 0xFFFFFF00u, 0xFFFFFF7Fu,
                               0xFFFF8000u, 0xFF800000u, 0xFFFFFFFFu, 0x00800000u};
    for (uint32_t value : values)
        for (uint32_t is_signed : {0u, 1u})
            for (uint32_t extra : {0u, 1u, 2u})
                EXPECT_EQ(lib.mul(value, is_signed, extra), runtime_mul_cycles(value, is_signed, extra))
                    << std::hex << value << " signed " << is_signed << " extra " << extra;
}

// Tells whether a batched stretch handed its cycles over at an event. It is cleared at the start
// of each run.
uint32_t g_due_calls = 0;
// Unlike count_tick it passes the cycles on, since the batched run must end with the same clock as
// the ordinary one.
void count_tick_due(uint32_t cycles) {
    ++g_due_calls;
    runtime_tick_due(cycles);
}

// A straight run of loads (one of a cartridge literal), stores and ALU work:
// healed with the batched form, run once with the stretches taken (the wait
// table is the bus's) and once without, it leaves the same registers, memory,
// clock and side-effect count, whether its last load hits work RAM, ROM or
// I/O. In cartridge ROM and in IWRAM, where the run also stores over its own
// next instruction, or beside it.
TEST_P(OverlayFastPaths, BatchedStretchesLeaveWhatTheOrdinaryFormLeaves) {
    // ldr r1,[r0]; add r1,r1,#1; ldr r8,[pc,#-12] (the add's word); str r1,[r0,#4]; ...;
    // str r10,[r9]; add r11,r4,#1; push {r1-r3}; pop {r5,r6,r12}; bx lr
    const uint32_t words[] = {0xE5901000, 0xE2811001, 0xE51F800C, 0xE5801004, 0xE1A02101, 0xE5D03001,
                              0xE1C020B8, 0xE0834002, 0xE5965000, 0xE0957004, 0xE589A000, 0xE284B001,
                              0xE92D000E, 0xE8BD1060, 0xE12FFF1E};
    std::vector<uint8_t> image;
    // Lays the words out low byte first, as the machine stores them: 0xE5901000 becomes 00 10 90
    // E5.
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) image.push_back(uint8_t(w >> (8 * i)));
    // The native copies the table as it loads: the clock's own tick (the
    // fixture's counter drops the cycles of every tick past the plain path).
    table.tick = runtime_tick;
    table.tick_due = count_tick_due;
    // The same program is healed for each base, since only the copy in IWRAM can be overwritten by
    // its own store.
    for (const uint32_t base : {0x08000000u, 0x03000200u}) {
        SCOPED_TRACE(testing::Message() << "code at " << std::hex << base);
        // The low 24 bits of the base are the offset within its region: 0 in ROM and 0x200 in
        // IWRAM.
        uint8_t* const code = machine.bus.data(base) + (base & 0xFFFFFFu);
        std::memcpy(code, image.data(), image.size());
        HealRequest request;
        request.pc = base;
        request.image = image.data();
        request.length = image.size();
        request.base = base;
        const std::string cache =
            (test_support::fresh_test_folder("batched") / heal_backend_name(GetParam())).string();
        HealedNative native;
        std::string error;
        ASSERT_TRUE(overlay_compile_or_load(request, cache, &table, true, GetParam(), native, &error)) << error;
        // r9, r10: where the run's one late store goes and what it writes.
        const auto run = [&](bool batched, uint32_t last_load, uint32_t store_at, int64_t room) {
            // The one difference between the two forms: the same native runs both times and takes
            // its stretches only while the wait table is the bus's.
            machine.record.waits = batched ? &g_runtime_waits : nullptr;
            // An earlier run may have stored over the add at base + 0x2C, so the code is written
            // afresh each time.
            std::memcpy(code, image.data(), image.size());
            g_cpu = GbaCpuState{};
            // System mode with the thumb bit clear, so the run starts in ARM state.
            g_cpu.cpsr = 0x1F;
            g_cpu.R[0] = 0x02000100;
            g_cpu.R[6] = last_load;
            g_cpu.R[9] = store_at;
            g_cpu.R[10] = 0xE284B002;  // add r11,r4,#2
            g_cpu.R[13] = 0x03007F00;
            g_cpu.R[14] = base + 0x400;
            // Known data for the loads through r0. The first word is made of the bytes 03, 14, 25,
            // 36 and reads 0x36251403.
            for (uint32_t i = 0; i < 16; ++i) machine.bus.data(0x02000000)[0x100 + i] = uint8_t(0x11 * i + 3);
            g_runtime_cycles = 0;
            g_runtime_pending_cycles = 0;
            g_runtime_side_effects = 0;
            // The cycles left until the next event: plenty for the comparisons, 8 for the check
            // that the stretch is taken.
            g_runtime_event_countdown = room;
            // A floor of 0 opens the plain clock path, which the INT64_MAX left by other tests
            // would keep shut.
            g_runtime_tick_floor = 0;
            g_due_calls = 0;
            // Matches r14, so the final bx lr goes to the address the caller is known to wait at.
            runtime_call_push_return(base + 0x400);
            g_runtime_resume_pc = 0;
            native.entry();
            // The registers come first, so out[n] is register n in the checks below. After them
            // come the flags, four words at r0, the add's word, the clock and the side effects.
            std::vector<uint64_t> out(g_cpu.R, g_cpu.R + 16);
            out.push_back(g_cpu.cpsr);
            for (uint32_t i = 0; i < 16; i += 4) out.push_back(bus_read_u32(0x02000100 + i));
            out.push_back(bus_read_u32(base + 0x2C));
            out.insert(out.end(), {g_runtime_cycles, g_runtime_side_effects});
            return out;
        };
        std::vector<uint32_t> stores = {0x02000140u};
        // Only the IWRAM copy gets this case, where the store at 0x28 replaces the instruction
        // that runs right after it.
        if (base == 0x03000200u) stores.push_back(base + 0x2C);  // the add after the store
        for (uint32_t store_at : stores)
            for (uint32_t last_load : {0x02000200u, 0x08000010u, 0x04000000u}) {
                SCOPED_TRACE(testing::Message() << std::hex << "load " << last_load << " store " << store_at);
                // The ordinary form is checked against fixed facts first, so that the comparison
                // further down cannot pass with both forms wrong in those points.
                const std::vector<uint64_t> ordinary = run(false, last_load, store_at, 100000);
                // The literal load sits at offset 8, where the pc reads as offset 16; 16 - 12 = 4
                // is the second word, the add r1 instruction.
                EXPECT_EQ(ordinary[8], 0xE2811001u);
                EXPECT_EQ(ordinary[15], base + 0x400);
                // The add the run stored over its own next instruction runs, not the translated one.
                EXPECT_EQ(ordinary[11], ordinary[4] + (store_at == 0x02000140u ? 1 : 2));
                EXPECT_EQ(ordinary[12], ordinary[3]);  // popped as pushed
                // The push moves the stack pointer down by three words and the pop brings it back
                // up by three.
                EXPECT_EQ(ordinary[13], 0x03007F00u);
                EXPECT_EQ(run(true, last_load, store_at, 100000), ordinary);
            }
        // The stretch is taken: with little room its cycles reach the next event.
        run(true, 0x02000200u, 0x02000140u, 8);
        EXPECT_GE(g_due_calls, 1u);
        // The ordinary form meets the same event through the table's tick slot, so tick_due stays
        // unused.
        run(false, 0x02000200u, 0x02000140u, 8);
        EXPECT_EQ(g_due_calls, 0u);
        if (native.module) ::dlclose(native.module);
    }
    // Detaches the wait table and raises the floor again, as the other tests leave them.
    machine.record.waits = nullptr;
    g_runtime_tick_floor = INT64_MAX;
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayFastPaths, ::testing::Values(kHealBackendGcc, kHealBackendTcc),
                         [](const testing::TestParamInfo<int>& info) {
                             // The backend's name becomes part of the test's name, and gtest
                             // accepts only letters, digits and underscores there.
                             return std::string(heal_backend_name(info.param));
                         });

}  // namespace
