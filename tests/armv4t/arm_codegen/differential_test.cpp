// Compile-and-run comparison: the emitted body of every differential case,
// compiled at -O2, runs from many register states on a machine bus with
// non-default wait states, prefetch on and off, and must leave registers with
// their banks, CPSR, memory and the guest clock exactly as the interpreter's
// forced step does. A second pass puts device events every few cycles, at a
// different offset in every state, and also compares where each device
// catch-up fell.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "armv4t/arm_codegen/function_emitter.hpp"
#include "differential/hosts.hpp"
#include "differential_cases.hpp"
#include "guest_code.hpp"
#include "machine/bus.hpp"
#include "machine/device_scheduler.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/flags.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/registers.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"
#include "video/ppu.hpp"

namespace differential {

// Set by stop_host when a dispatch reaches it, cleared by prepare() before every run. It appears
// in the failure text but same() does not compare it.
bool g_stopped = false;
void stop_host() { g_stopped = true; }

}  // namespace differential

namespace {

using differential::Case;

// Sixteen consecutive states go through every flag combination and bits 4 and 5 pick the mode, so
// 64 states pair each combination with each of the four modes. The shards take 32 states apiece.
constexpr uint32_t kStates = 64;
// prepare() restores exactly this many bytes and capture() copies the same range. The data, block
// and stop-table addresses below must stay inside it, or what one run stores leaks into the next
// and goes uncompared.
constexpr uint32_t kEwramWindow = 0x1000;  // compared bytes from 0x02000000
// Takes in the code copied to offset 0x100 as well as the data and the stacks, so a store into the
// case's own instructions is compared too.
constexpr uint32_t kIwramWindow = 0x2000;  // compared bytes from 0x03000000
constexpr uint32_t kDataBase = 0x02000100;
constexpr uint32_t kIwramData = 0x03001000;
constexpr uint32_t kBlockBase = 0x02000400;
// Sits in the middle of the EWRAM words that build_images() fills with the stop address, offsets
// 0x780 to 0x87F. An index of up to 0x80 bytes below it, or less than 0x80 above, still loads a
// stop address.
constexpr uint32_t kStopTable = 0x02000800;
// Offset 0x1800 is the middle of the IWRAM stop words, 0x1700 to 0x18FF. A pop into the pc
// therefore leaves the case, and the lowest banked stack, 0x1720, is still inside that range.
constexpr uint32_t kStack = 0x03001800;

struct WaitConfig {
    const char* name;
    uint16_t waitcnt;
};
constexpr WaitConfig kConfigs[] = {{"WAITCNT 0x4317 (prefetch on)", 0x4317}, {"WAITCNT 0x0AB4 (prefetch off)", 0x0AB4}};

// Values around the corners of shifts and flags: 31, 32 and 33 as shift counts, 0x100 as a nonzero
// register whose low byte is a zero count, and the signed limits for carry and overflow.
const uint32_t kEdge[16] = {0, 1, 2, 31, 32, 33, 0x100, 0xFF, 0xFFFF, 0xFFFFFF00,
                            0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678, 0x80000001, 0xFFFFFFFE};
// Offsets for r7 small enough to keep an address formed from a data pointer inside the compared
// windows. The last one is minus 4.
const uint32_t kSmall[8] = {0, 1, 2, 3, 4, 8, 0x20, 0xFFFFFFFC};
// System, user, IRQ and supervisor mode, in that order. States 0 to 31 therefore run in the two
// modes without an SPSR and states 32 to 63 in the two that have one.
const uint32_t kModes[4] = {0x1F, 0x10, 0x12, 0x13};

// Depends on the case and the state number alone, so the emitted run and the interpreted run of
// one state begin with identical registers.
GbaCpuState initial_state(const Case& c, uint32_t s) {
    GbaCpuState cpu{};
    // The step of 3 shares no factor with 16, so the sixteen registers get sixteen different
    // entries, and one register meets every entry over sixteen states. In state 0, r2 takes
    // kEdge[6], 0x100. The lines below replace the registers that serve as pointers.
    for (uint32_t i = 0; i < 16; ++i) cpu.R[i] = kEdge[(i * 3 + s) % 16];
    // Bit 2 of the state picks the memory and bits 0 and 1 the misalignment: state 3 gives
    // 0x02000103 and state 7 gives 0x03001003. Rotated and force-aligned accesses are reached this
    // way.
    cpu.R[1] = ((s & 4) ? kIwramData : kDataBase) + (s & 3);
    cpu.R[7] = kSmall[s % 8];
    cpu.R[8] = kBlockBase;
    cpu.R[11] = kStopTable;
    // Bit 0 of a branch target selects Thumb for BX, so odd states leave through r12 into Thumb
    // and even ones into ARM. Bit 1 of the state does the same for r14.
    cpu.R[12] = differential::kStopPc | (s & 1);
    cpu.R[13] = kStack;
    cpu.R[14] = differential::kStopPc + 4 + ((s >> 1) & 1);
    // 7 is odd, so the four flag bits take all sixteen values over sixteen states. State 3 gives
    // 21 & 15 = 5, Z and V set, and in ARM code the whole word is 0x5000009F. The 0x80 masks IRQs
    // from the start.
    cpu.cpsr = ((s * 7) & 15u) << 28 | 0x80 | kModes[(s >> 4) & 3] | (c.thumb ? CPSR_T_BIT : 0);
    for (uint32_t b = 0; b < 6; ++b) {
        // Each bank has a stack pointer of its own, 0x20 apart from 0x030017C0 downwards, so a
        // mode change that loads the wrong bank shows up in r13.
        cpu.r13_bank[b] = kStack - 0x40 - 0x20 * b;
        cpu.r14_bank[b] = differential::kStopPc + 4;
        // The flags differ from those in the CPSR for most states, so a restored SPSR can be told
        // from an untouched CPSR. Bank 3 returns to user mode and the others to system mode, all
        // to ARM state.
        cpu.spsr_bank[b] = ((s * 3) & 15u) << 28 | (b == 3 ? 0x10 : 0x1F);
    }
    for (uint32_t i = 0; i < 5; ++i) {
        // The two sets of r8 to r12 hold recognizable, different values. No state starts in FIQ
        // mode, so these change places only if the case itself switches mode.
        cpu.r8_r12_usr[i] = 0x0B000000 + i;
        cpu.r8_r12_fiq[i] = 0x0F000000 + i;
    }
    return cpu;
}

// The dense event schedule: the devices are a log of catch-ups (the clock
// before each and its cycles), and the next event is always `period` cycles
// away.
struct Schedule {
    bool on = false;
    uint32_t period = 0;
    std::vector<std::pair<uint64_t, uint32_t>> steps;
};
// Global because the machine port takes plain function pointers, which cannot carry a pointer to
// the schedule.
Schedule g_schedule;

uint32_t scheduled_distance() { return g_schedule.period; }
uint32_t scheduled_step(uint32_t cycles) {
    // Logs the clock as it stands when the catch-up is called. Two runs that total the same cycles
    // but split them differently therefore leave different logs.
    g_schedule.steps.push_back({g_runtime_cycles, cycles});
    return scheduled_distance();
}

struct Snapshot {
    GbaCpuState cpu;
    uint64_t cycles;
    bool stopped;
    std::vector<uint8_t> ewram, iwram;
    // Video memory (palette RAM, the first and last 2 KiB of VRAM, OAM) and
    // the bus's record of the instruction that accessed last (the page marks,
    // which the picture unit clears where its catch-up renders a line, and the
    // side-effect count are shown, not compared).
    std::vector<uint8_t> video;
    // prepare() puts a marker value here first, so a run that made no recorded access differs from
    // one that did.
    uint32_t exec_pc = 0;
    bool exec_thumb = false, bios_readable = false;
    uint64_t side_effects = 0;
    std::vector<uint8_t> marks;
    // This field and the two after it are filled only under the dense schedule. Otherwise they
    // stay zero or empty on both sides and compare equal.
    int64_t countdown = 0;
    uint64_t pending = 0;
    std::vector<std::pair<uint64_t, uint32_t>> steps;
};

std::string describe(const Snapshot& s) {
    std::ostringstream out;
    char line[160];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(line, sizeof line, "r%-2d=%08X%s", i, s.cpu.R[i], i % 4 == 3 ? "\n" : " ");
        out << line;
    }
    std::snprintf(line, sizeof line, "cpsr=%08X cycles=%" PRIu64 " stopped=%d countdown=%" PRId64 " pending=%" PRIu64 "\n",
                  s.cpu.cpsr, s.cycles, int(s.stopped), s.countdown, s.pending);
    out << line;
    out << "device catch-ups (clock+cycles):";
    for (const auto& [at, cycles] : s.steps) out << " " << at << "+" << cycles;
    out << "\n";
    for (int b = 0; b < 6; ++b) {
        std::snprintf(line, sizeof line, "bank%d r13=%08X r14=%08X spsr=%08X\n", b, s.cpu.r13_bank[b],
                      s.cpu.r14_bank[b], s.cpu.spsr_bank[b]);
        out << line;
    }
    for (int i = 0; i < 5; ++i) {
        std::snprintf(line, sizeof line, "r%d usr=%08X fiq=%08X\n", 8 + i, s.cpu.r8_r12_usr[i], s.cpu.r8_r12_fiq[i]);
        out << line;
    }
    return out.str();
}

// Reports one address only: EWRAM is searched first, then IWRAM, then video memory, and each later
// scan is skipped once an earlier one has found something. The access records of both sides are
// added in either case.
std::string first_memory_difference(const Snapshot& a, const Snapshot& b) {
    const auto scan = [](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y, uint32_t base) -> std::string {
        for (uint32_t i = 0; i < x.size(); ++i) {
            if (x[i] == y[i]) continue;
            char text[96];
            std::snprintf(text, sizeof text, "first memory difference at %08X: %02X vs %02X\n", base + i, x[i], y[i]);
            return text;
        }
        return "";
    };
    const std::string ewram = scan(a.ewram, b.ewram, 0x02000000);
    const std::string iwram = ewram.empty() ? scan(a.iwram, b.iwram, 0x03000000) : ewram;
    // The video bytes are several memories joined end to end, so base 0 makes the printed number
    // an offset into that sequence. With 0x400 bytes of palette RAM, 00000410 is byte 0x10 of
    // VRAM.
    const std::string video = iwram.empty() ? scan(a.video, b.video, 0) : iwram;
    char record[160];
    std::snprintf(record, sizeof record, "access record pc=%08X thumb=%d bios=%d effects=%" PRIu64 " vs pc=%08X thumb=%d bios=%d effects=%" PRIu64 "\n",
                  a.exec_pc, int(a.exec_thumb), int(a.bios_readable), a.side_effects, b.exec_pc, int(b.exec_thumb),
                  int(b.bios_readable), b.side_effects);
    return video.empty() ? record : "(palette, VRAM head and tail, OAM) " + video + record;
}

// The CPU state is compared as raw bytes, so every bank counts, including those the case never
// selects. The stop flag, BIOS readability, side-effect count and page marks are left out on
// purpose and must not be read as checked.
bool same(const Snapshot& a, const Snapshot& b) {
    return std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu) == 0 && a.cycles == b.cycles && a.ewram == b.ewram &&
           a.iwram == b.iwram && a.video == b.video && a.exec_pc == b.exec_pc && a.exec_thumb == b.exec_thumb &&
           a.countdown == b.countdown && a.pending == b.pending && a.steps == b.steps;
}

std::vector<uint8_t> case_bytes(const Case& c) { return codegen_test::code_image(c.code, c.thumb); }

// One bus, picture unit and ROM serve the whole suite. A test calls configure() once per wait
// setting, then for each run prepare(), the code under test and capture(). Nothing may be assumed
// to survive from one run to the next except what prepare() restores.
class Differential : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Removed before the runtime is attached, so that a value inherited from the calling shell
        // cannot change how the tests run.
        unsetenv("TOLVANE_STRICT_STATIC");
        rom_ = new std::vector<uint8_t>(0x10000, 0);
        bus_ = new gba::GbaBus();
        ppu_ = new gba::GbaPpu();
        bus_->rom_data = rom_->data();
        bus_->rom_size = rom_->size();
        gba::matrix_mapper_reset(bus_->matrix, rom_->data(), rom_->size());
        bus_->io.ppu = ppu_;
        bus_->io.bus = bus_;
        runtime_attach_bus(bus_);
        runtime_attach_ppu(ppu_);
        runtime_arm_attach_bus();
        runtime_trace_init();
        // Taken once, after everything is attached. prepare() goes back to this clock for every
        // run, which is what makes the absolute cycle counts of two runs comparable.
        runtime_save_clock(clock_);
        build_images();
    }
    static void TearDownTestSuite() {
        // The runtime lets go of the bus and the picture unit before they are deleted below; the
        // reverse order would leave it attached to freed objects.
        runtime_arm_detach_bus();
        runtime_attach_ppu(nullptr);
        runtime_attach_bus(nullptr);
        tolvane::RuntimeDispatchEntry none{};
        // Each test registers a table that is a local array of its own. Two tables of length zero
        // take its place, so no later dispatch searches an array that has gone out of scope.
        runtime_register_dispatch_tables(&none, 0, &none, 0);
        delete ppu_;
        delete bus_;
        delete rom_;
    }

    // Must run after the bus is attached and before the first prepare(). The register write makes
    // the runtime derive its wait table, and the copy kept here is what prepare() puts back when a
    // case has changed it.
    void configure(const WaitConfig& config) {
        waitcnt_ = config.waitcnt;
        bus_->write16(0x04000204, waitcnt_);
        waits_ = g_runtime_waits;
    }

    // The data every run starts from: patterned data areas, stop-address
    // tables for computed jumps, an empty code area.
    static void build_images() {
        const auto put_word = [](uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); };
        // The factor 37 is odd, so any 256 consecutive bytes are all different and a load from a
        // wrong address or with a wrong rotation gives a wrong value. The bytes from 0x100 on are
        // 0B 30 55 7A, read as the word 0x7A55300B.
        for (uint32_t i = 0x100; i < 0x780; ++i) ewram_image_[i] = uint8_t(i * 37 + 11);
        for (uint32_t i = 0x780; i < 0x880; i += 4) put_word(ewram_image_ + i, differential::kStopPc);
        for (uint32_t i = 0x1000; i < 0x1700; ++i) iwram_image_[i] = uint8_t(i * 53 + 5);
        for (uint32_t i = 0x1700; i < 0x1900; i += 4) put_word(iwram_image_ + i, differential::kStopPc);
    }

    // Memory, clock, devices and registers as every run starts.
    void prepare(const Case& c, int placement, uint32_t state, const std::vector<uint8_t>& code) {
        // Both windows are restored whole before the code is copied in, so a case that overwrote
        // its own instructions starts again from the original ones.
        std::memcpy(bus_->ewram, ewram_image_, kEwramWindow);
        std::memcpy(bus_->iwram, iwram_image_, kIwramWindow);
        // The cleared part of ROM must cover the largest case: code is copied to offset 0x100, so
        // anything longer than 0xF00 bytes would leave its end behind for the next case.
        std::memset(rom_->data(), 0, 0x1000);
        // Placements 1 and 2 share the IWRAM address. They differ in the form of the emitted code,
        // not in where the guest bytes lie.
        uint8_t* code_at = placement == 0 ? rom_->data() + 0x100 : bus_->iwram + 0x100;
        std::memcpy(code_at, code.data(), code.size());
        for (uint32_t i = 0; i < sizeof bus_->palette; ++i) bus_->palette[i] = bus_->oam[i] = uint8_t(i * 29 + 3);
        for (uint32_t i = 0; i < sizeof bus_->vram; ++i) bus_->vram[i] = uint8_t(i * 41 + 7);
        std::memset(bus_->video_marks.pages, 0, sizeof bus_->video_marks.pages);
        tolvane::RuntimeMachinePort& port = tolvane::runtime_machine();
        port.exec_pc = 0x0BAD0000;
        port.exec_thumb = false;
        port.bios_readable = false;
        g_runtime_side_effects = 0;
        bus_->write16(0x04000204, waitcnt_);  // a case may have written it
        g_runtime_waits = waits_;
        // No run may see a VBlank (the yield check would present): the PPU
        // starts its frame again well before line 160.
        if (ppu_->vcount >= 150) ppu_->reset();
        runtime_restore_clock(clock_);
        // Under dense events, every other state runs with an interrupt flagged
        // while IME is off: the tick floor stays raised, and the clock still
        // counts each tick short of an event plainly.
        const uint16_t masked = g_schedule.on && (state & 8) ? 1 : 0;
        // Bit 3 of the state decides: under dense events, states 8 to 15 have bit 0 of both
        // registers set and states 0 to 7 have it clear. The bytes go straight into the register
        // array because on the GBA a bus write of 1 to IF acknowledges the interrupt instead of
        // raising it.
        std::memcpy(bus_->io.regs + gba::io_reg::IE, &masked, 2);
        std::memcpy(bus_->io.regs + gba::io_reg::IF, &masked, 2);
        bus_->write16(0x04000208, 0);
        // State 5 of a case with one ARM word gives a period of 3 + (35 + 4) % 38 = 4 and a first
        // event after 1 + 25 % 23 = 3 cycles. Both numbers depend only on state and case, so the
        // two runs of a pair see the same schedule.
        if (g_schedule.on) {
            // Events every 3 to 40 cycles, the first 1 to 23 cycles away.
            g_schedule.period = 3 + (state * 7 + uint32_t(c.code.size())) % 38;
            g_schedule.steps.clear();
            runtime_resync_events();  // the plain path from the first instruction on
            // Set after the resync, so this first distance stands whatever the resync worked out.
            g_runtime_event_countdown = 1 + (state * 5) % 23;
            g_runtime_pending_cycles = 0;
        }
        g_runtime_presented_vblank = g_runtime_vblank_count;
        // A run can end at a stop address with return entries still pushed. Emptying the stack
        // keeps them from deciding whether a BX LR in the next run returns.
        g_runtime_call_stack.count = 0;
        g_runtime_call_stack.floor = 0;
        g_runtime_swi_ledger.count = 0;
        differential::g_stopped = false;
        g_cpu = initial_state(c, state);
        // Comes after initial_state(), which fills r15 with an edge value like any other register.
        g_cpu.R[15] = differential::placement_base(placement);
    }

    Snapshot capture() const {
        Snapshot s{};
        s.cpu = g_cpu;
        s.cycles = g_runtime_cycles;
        s.stopped = differential::g_stopped;
        s.ewram.assign(bus_->ewram, bus_->ewram + kEwramWindow);
        s.iwram.assign(bus_->iwram, bus_->iwram + kIwramWindow);
        s.video.assign(bus_->palette, bus_->palette + sizeof bus_->palette);
        s.video.insert(s.video.end(), bus_->vram, bus_->vram + 0x800);
        s.video.insert(s.video.end(), bus_->vram + sizeof bus_->vram - 0x800, bus_->vram + sizeof bus_->vram);
        s.video.insert(s.video.end(), bus_->oam, bus_->oam + sizeof bus_->oam);
        s.marks.assign(bus_->video_marks.pages, bus_->video_marks.pages + sizeof bus_->video_marks.pages);
        const tolvane::RuntimeMachinePort& port = tolvane::runtime_machine();
        s.exec_pc = port.exec_pc;
        s.exec_thumb = port.exec_thumb;
        s.bios_readable = port.bios_readable;
        s.side_effects = g_runtime_side_effects;
        if (g_schedule.on) {
            s.countdown = g_runtime_event_countdown;
            s.pending = g_runtime_pending_cycles;
            s.steps = g_schedule.steps;
        }
        return s;
    }

    // Devices replaced by the dense event schedule in the attached record, or
    // the machine's again.
    static void use_schedule(bool on) {
        // The machine's own functions are remembered here on the switch from off to on and put
        // back on the switch from on to off. Repeated calls with the same value change nothing, so
        // the schedule's functions are never saved as the machine's.
        static uint32_t (*machine_step)(uint32_t) = nullptr;
        static uint32_t (*machine_distance)() = nullptr;
        tolvane::RuntimeMachinePort& port = tolvane::runtime_machine();
        if (on && !g_schedule.on) {
            machine_step = port.step_devices;
            machine_distance = port.event_distance;
            port.step_devices = scheduled_step;
            port.event_distance = scheduled_distance;
        } else if (!on && g_schedule.on) {
            port.step_devices = machine_step;
            port.event_distance = machine_distance;
        }
        g_schedule.on = on;
    }

    // The forced interpreter step until the pc leaves the case's functions.
public:
    // Public because the RAM-code callback below calls it from outside the fixture. It goes on
    // from whatever g_cpu holds, so it can also finish a case that emitted code began.
    static void interpret(const Case& c, int placement) {
        const uint32_t base = differential::placement_base(placement);
        const uint32_t size = c.thumb ? 2 : 4;
        // The bound ends a case that never leaves its functions. A case has to finish within 256
        // steps for its final state to mean anything.
        for (int step = 0; step < 256; ++step) {
            runtime_force_interp_step();
            const uint32_t pc = g_cpu.R[15];
            bool inside = false;
            for (const differential::Function& f : c.functions)
                inside = inside || (pc >= base + f.offset && pc < base + f.offset + f.count * size);
            // A change between ARM and Thumb counts as leaving even when the target address is
            // inside, because the emitted functions were decoded for one instruction set only.
            if (!inside || ((g_cpu.cpsr & CPSR_T_BIT) != 0) != (c.thumb != 0)) return;
        }
    }

protected:

    static inline uint8_t ewram_image_[kEwramWindow] = {};
    static inline uint8_t iwram_image_[kIwramWindow] = {};
    static std::vector<uint8_t>* rom_;
    static gba::GbaBus* bus_;
    static gba::GbaPpu* ppu_;
    static tolvane::RuntimeClockState clock_;
    uint16_t waitcnt_ = 0;
    RuntimeWaits waits_{};
};

std::vector<uint8_t>* Differential::rom_ = nullptr;
gba::GbaBus* Differential::bus_ = nullptr;
gba::GbaPpu* Differential::ppu_ = nullptr;
tolvane::RuntimeClockState Differential::clock_{};

// Used for failure messages alone. The relocatable form is emitted for its own origin address,
// although it runs at the IWRAM base passed in g_runtime_native_ram_base.
std::string emitted_text(const Case& c, int placement) {
    const std::vector<uint8_t> bytes = case_bytes(c);
    const uint32_t base = placement == 2 ? differential::kRamOrigin : differential::placement_base(placement);
    std::string text;
    for (const differential::Function& f : c.functions) {
        armv4t::FoundFunction found;
        found.entry = base + f.offset;
        found.end = found.entry + f.count * (c.thumb ? 2 : 4);
        found.mode = c.thumb;
        text += armv4t::emit_function(found, bytes.data(), bytes.size(), base, nullptr, nullptr, nullptr, placement == 2,
                                      false);
    }
    return text;
}

// One shard per event schedule, wait configuration and half of the
// states, so that the shards run side by side.
class DifferentialShards : public Differential, public ::testing::WithParamInterface<int> {};

// The parameter holds three choices: bit 0 the dense schedule, bit 1 the wait configuration and
// bit 2 the half of the states. Shard 5, binary 101, runs dense events with WAITCNT 0x4317 on
// states 32 to 63.
TEST_P(DifferentialShards, EmittedCodeMatchesTheInterpreter) {
    const std::vector<Case> cases = differential::cases();
    // Address 8 is the SWI vector. Dispatching to it calls stop_host, which returns at once, and
    // the interpreter loop ends at the same place because 8 lies outside every case.
    tolvane::RuntimeDispatchEntry bios[] = {{0x00000008, 0, 0, 0, &differential::stop_host}};
    size_t runs = 0, mismatches = 0, hosts = 0;
    uint64_t bridged = 0;
    const bool schedule = (GetParam() & 1) != 0;
    const WaitConfig& config = kConfigs[(GetParam() >> 1) & 1];
    const uint32_t first_state = (GetParam() >> 2) * (kStates / 2), end_state = first_state + kStates / 2;
    {
        use_schedule(schedule);
        configure(config);
        EXPECT_EQ(g_runtime_waits.prefetch_enabled != 0, (config.waitcnt & 0x4000) != 0) << config.name;
        for (size_t l = 0; l < differential::kHostListCount; ++l) {
            const differential::HostList& list = differential::kHostLists[l];
            for (size_t h = 0; h < list.count; ++h) {
                const differential::Host& host = list.hosts[h];
                // Counted before self-rewriting cases are skipped, since the expected number at
                // the end includes them.
                ++hosts;
                const Case& c = cases[host.case_index];
                if (c.rewrites_itself) continue;
                const std::vector<uint8_t> code = case_bytes(c);
                // Registered anew for each host: cases in one placement share their addresses, so
                // a table left from another host would lead to another case's code.
                runtime_register_dispatch_tables(host.table, host.table_count, bios, 1);
                const armv4t::DecodedInstruction first =
                    c.thumb ? armv4t::decode_thumb(uint16_t(c.code[0]), 0) : armv4t::decode_arm(c.code[0], 0);
                for (uint32_t state = first_state; state < end_state; ++state) {
                    // Comes before the two skips below because both look at the flags or mode that
                    // it puts in g_cpu. Only the case's first instruction is examined for being
                    // undefined.
                    prepare(c, int(host.placement), state, code);
                    // An undefined word whose condition passes ends the program on both sides.
                    if (first.is_undefined && arm_cond_passes(first.cond)) continue;
                    if (c.privileged_only && runtime_mode_is_user_or_system(g_cpu.cpsr & 0x1F)) continue;
                    // The difference is taken right after the emitted run, before interpret()
                    // steps anything, so it counts only instructions the emitted code handed to
                    // the interpreter.
                    const uint64_t interpreted_before = interpreted_insn_count();
                    g_runtime_native_ram_base = host.placement == 2 ? differential::kIwramBase : 0;
                    host.entry();
                    // The emitted code ran on its own (no guard or miss fell back to the bridge).
                    bridged += interpreted_insn_count() - interpreted_before;
                    const Snapshot emitted = capture();
                    prepare(c, int(host.placement), state, code);
                    interpret(c, int(host.placement));
                    const Snapshot interpreted = capture();
                    ++runs;
                    if (same(emitted, interpreted)) continue;
                    // Each shard prints the first eight mismatches in full and goes on counting
                    // the rest, so one broken lowering does not bury the log.
                    if (++mismatches <= 8) {
                        ADD_FAILURE() << "case \"" << c.name << "\" in " << differential::placement_name(int(host.placement))
                                      << ", state " << state << ", " << config.name
                                      << (schedule ? ", dense events" : "") << "\n--- emitted text:\n"
                                      << emitted_text(c, int(host.placement)) << "--- emitted code left:\n"
                                      << describe(emitted) << "--- interpreter left:\n"
                                      << describe(interpreted) << first_memory_difference(emitted, interpreted);
                    }
                }
            }
        }
    }
    // The schedule is process-wide, so it has to be off before another test prepares a run.
    use_schedule(false);
    EXPECT_EQ(mismatches, 0u) << "of " << runs << " runs";
    EXPECT_EQ(bridged, 0u) << "instructions of emitted runs went to the interpreter";
    size_t expected_hosts = 0;
    // A case with a single function has hosts in all three placements, one with several only in
    // the two fixed-address ones. A host list that no longer matches the case list fails here
    // instead of quietly testing less.
    for (const Case& c : cases) expected_hosts += c.functions.size() > 1 ? 2 : 3;
    EXPECT_EQ(hosts, expected_hosts);
    std::printf("%zu cases, %zu runs, %zu mismatches\n", cases.size(), runs, mismatches);
}
INSTANTIATE_TEST_SUITE_P(Shards, DifferentialShards, ::testing::Range(0, 8));

// Code that rewrites an instruction of its own batched run still to come:
// the run leaves after the store, the rewritten instruction's guard fails and
// hands it on (here the RAM-code callback runs the rest of the case on the
// interpreter), and everything ends as on the interpreter alone.
const Case* g_rewriting = nullptr;
int g_rewriting_placement = 0;
// Zero means that the callback was not called; the test clears it before each emitted run.
uint32_t g_handed_pc = 0;
bool interpret_rewritten(uint32_t pc, bool) {
    g_handed_pc = pc;
    Differential::interpret(*g_rewriting, g_rewriting_placement);
    return true;
}

TEST_F(Differential, RewrittenInstructionOfTheRunRunsAsRewritten) {
    const std::vector<Case> cases = differential::cases();
    tolvane::RuntimeDispatchEntry bios[] = {{0x00000008, 0, 0, 0, &differential::stop_host}};
    configure(kConfigs[0]);
    size_t runs = 0, rewriting = 0;
    for (const Case& c : cases) rewriting += c.rewrites_itself ? 1 : 0;
    // Stays installed for the whole test and is removed at the end, so other tests do not get
    // their RAM code run by this callback.
    g_runtime_ram_code_callback = interpret_rewritten;
    for (size_t l = 0; l < differential::kHostListCount; ++l) {
        const differential::HostList& list = differential::kHostLists[l];
        for (size_t h = 0; h < list.count; ++h) {
            const differential::Host& host = list.hosts[h];
            const Case& c = cases[host.case_index];
            // The fixed-address forms (the relocatable one has no batched runs).
            if (!c.rewrites_itself || host.placement == 2) continue;
            g_rewriting = &c;
            g_rewriting_placement = int(host.placement);
            const std::vector<uint8_t> code = case_bytes(c);
            runtime_register_dispatch_tables(host.table, host.table_count, bios, 1);
            for (uint32_t state = 0; state < kStates; state += 7) {
                prepare(c, int(host.placement), state, code);
                g_runtime_native_ram_base = host.placement == 2 ? differential::kIwramBase : 0;
                g_handed_pc = 0;
                host.entry();
                const Snapshot emitted = capture();
                // From IWRAM the rewritten instruction was handed on.
                const uint32_t rewritten = differential::kIwramBase + (c.rewrites_itself - 1u) * (c.thumb ? 2u : 4u);
                // rewrites_itself is an instruction index plus one, with zero for ordinary cases:
                // a value of 3 in ARM code means base + 8. From ROM the callback must not be
                // called at all.
                EXPECT_EQ(g_handed_pc, host.placement == 0 ? 0u : rewritten)
                    << c.name << " in " << differential::placement_name(int(host.placement));
                prepare(c, int(host.placement), state, code);
                interpret(c, int(host.placement));
                const Snapshot interpreted = capture();
                ++runs;
                EXPECT_TRUE(same(emitted, interpreted))
                    << "case \"" << c.name << "\" in " << differential::placement_name(int(host.placement)) << ", state "
                    << state << "\n--- emitted code left:\n" << describe(emitted) << "--- interpreter left:\n"
                    << describe(interpreted) << first_memory_difference(emitted, interpreted);
            }
        }
    }
    g_runtime_ram_code_callback = nullptr;
    // States go up in steps of 7 from 0 to 63, which makes (64 + 6) / 7 = 10 per host, and each
    // rewriting case has two fixed-address hosts.
    EXPECT_EQ(runs, rewriting * 2u * ((kStates + 6) / 7));
}

// With the event trace on (no batched run then), a store of the ordinary
// form records its address and the value cut to its width.
TEST_F(Differential, OrdinaryFormStoresAreTracedWithTheValueTheyWrite) {
    const std::vector<Case> cases = differential::cases();
    tolvane::RuntimeDispatchEntry bios[] = {{0x00000008, 0, 0, 0, &differential::stop_host}};
    use_schedule(false);
    configure(kConfigs[0]);
    size_t checked = 0;
    for (size_t l = 0; l < differential::kHostListCount; ++l) {
        const differential::HostList& list = differential::kHostLists[l];
        for (size_t h = 0; h < list.count; ++h) {
            const differential::Host& host = list.hosts[h];
            const Case& c = cases[host.case_index];
            // The case is found by its exact name. Renaming it in the case list makes the count at
            // the end zero and fails the test.
            if (c.name != "strh r0,[r1,#2]" || host.placement != 0) continue;
            runtime_register_dispatch_tables(host.table, host.table_count, bios, 1);
            runtime_trace_init();
            prepare(c, 0, 3, case_bytes(c));
            // Set after prepare(), which replaces all registers. The upper half, 0x1234, must show
            // up neither in the trace nor in memory.
            g_cpu.R[0] = 0x12345678;
            // On only around the emitted run, so the bus writes made by prepare() are not recorded
            // as events of the case.
            g_runtime_event_trace = 1;
            host.entry();
            tolvane::RuntimeTraceEvent events[8];
            const size_t n = runtime_trace_copy_recent(events, 8);
            g_runtime_event_trace = 0;
            // State 3 puts 0x02000103 in r1. Adding 2 gives 0x02000105, and a halfword store drops
            // bit 0, so both the trace and memory must show 0x02000104.
            const uint32_t address = (kDataBase + 3 + 2) & ~1u;
            bool seen = false;
            for (size_t i = 0; i < n; ++i)
                seen = seen || (events[i].kind == RUNTIME_TRACE_MEM_WRITE && events[i].pc == differential::kRomBase &&
                                events[i].address == address && events[i].value == 0x5678u && events[i].aux == 2u);
            EXPECT_TRUE(seen) << n << " events";
            uint16_t stored = 0;
            std::memcpy(&stored, bus_->ewram + (address & 0xFFFFu), 2);
            EXPECT_EQ(stored, 0x5678u);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 1u);
}

}  // namespace
