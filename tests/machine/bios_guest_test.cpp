// Our own BIOS image's services on the whole machine (BIOS service
// emulation on, forced interpreter): the SWIs the host leaves to the BIOS
// code run there, and a guest program that waits for VBlank through
// VBlankIntrWait boots through bios_hle_reset, takes its interrupts through
// the handler at [0x03007FFC] and writes its pattern to VRAM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/mmio_capture.hpp"
#include "runtime/dispatch.hpp"
#include "support/guest_boot.hpp"
#include "support/machine_run.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/yield.hpp"

namespace {

// The I/O capture is switched on for the whole process before its first use.
const bool kCaptureOn = (setenv("TOLVANE_MMIO_CAP", "1", 1), true);

using test_support::boot_guest;
using test_support::MachineRun;

constexpr uint32_t kWaits = 40;  // kWaits of vblank_wait.s
constexpr uint32_t kDoneMarker = 0x600DF00D;
constexpr uint32_t kIrqCount = 0x03000000;

uint32_t vram_word(const MachineRun& run, uint32_t offset) {
    const uint8_t* p = run.bus->vram + offset;
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

uint32_t iwram_word(const MachineRun& run, uint32_t address) {
    const uint8_t* p = run.bus->iwram + (address & 0x7FFF);
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

uint32_t io_half(const MachineRun& run, uint32_t offset) {
    return run.bus->io.regs[offset] | run.bus->io.regs[offset + 1] << 8;
}

TEST(BiosGuest, VBlankIntrWaitReturnsOncePerFrameThroughTheGameHandler) {
    MachineRun run;
    std::string why;
    if (!boot_guest(run, "vblank_wait", why)) GTEST_SKIP() << why;

    // While waiting the program advances one count per frame, and the CPU
    // spends the wait halted in the BIOS rather than spinning.
    uint64_t halted_steps = 0;
    const uint64_t target = run.ppu->frame_count + 20;
    while (run.ppu->frame_count < target) {
        halted_steps += run.bus->io.halted ? 1 : 0;
        run.step();
    }
    EXPECT_GE(g_cpu.R[4], 19u);
    EXPECT_LE(g_cpu.R[4], 21u);
    EXPECT_GE(halted_steps, 19u);
    EXPECT_EQ(iwram_word(run, kIrqCount), g_cpu.R[4]);

    run.run_frames(40);  // 60 frames in all
    EXPECT_EQ(g_cpu.R[4], kWaits);
    EXPECT_EQ(vram_word(run, 0), kDoneMarker);
    for (uint32_t i = 1; i <= kWaits; ++i) ASSERT_EQ(vram_word(run, 4 * i), i) << "count " << i;
    EXPECT_EQ(vram_word(run, 4 * (kWaits + 1)), 0u);
    // Interrupts go on after the last wait; each one reached the handler.
    EXPECT_GE(iwram_word(run, kIrqCount), kWaits);
    EXPECT_LE(iwram_word(run, kIrqCount), 61u);
    // The program spins in its own code, in System mode, with its stack intact.
    EXPECT_GE(g_cpu.R[15], 0x08000000u);
    EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x1Fu);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
}

// Without service emulation, from the reset vector: the BIOS boot sets the
// affine matrices to identity and enters the cartridge; every SWI runs in
// the BIOS code.
TEST(BiosGuest, ResetVectorBootsTheCartridgeAndServesEverySwi) {
    MachineRun run;
    std::string why;
    if (!boot_guest(run, "vblank_wait", why)) GTEST_SKIP() << why;
    gba::bios_set_mode(0);
    for (uint32_t offset : {0x20u, 0x26u, 0x30u, 0x36u}) run.bus->write16(0x04000000 + offset, 0);
    g_cpu = GbaCpuState{};
    g_cpu.cpsr = 0xD3;
    run.run_frames(60);
    for (uint32_t offset : {0x20u, 0x26u, 0x30u, 0x36u}) EXPECT_EQ(io_half(run, offset), 0x100u) << offset;
    EXPECT_EQ(g_cpu.R[4], kWaits);
    EXPECT_EQ(vram_word(run, 0), kDoneMarker);
    EXPECT_EQ(vram_word(run, 4 * kWaits), kWaits);
}

// The boot shortcut leaves the registers the BIOS leaves, touches no other
// bank, and its I/O state is the BIOS's, not a write of the game.
TEST(BiosGuest, HleResetLeavesTheBootStateWithoutGameWrites) {
    ASSERT_TRUE(kCaptureOn);
    MachineRun run;
    std::string why;
    if (!boot_guest(run, "vblank_wait", why)) GTEST_SKIP() << why;
    uint32_t v = 0x11110000;
    for (uint32_t& r : g_cpu.R) r = ++v;
    for (auto* bank : {g_cpu.r13_bank, g_cpu.r14_bank, g_cpu.spsr_bank})
        for (int i = 0; i < 6; ++i) bank[i] = ++v;
    for (uint32_t& r : g_cpu.r8_r12_fiq) r = ++v;
    const GbaCpuState before = g_cpu;
    for (uint32_t offset = 0x20; offset < 0x40; offset += 2) run.bus->io.store16(offset, 0x1234);
    run.bus->iwram[0x7FFC] = 0xAA;
    const uint64_t writes = gba::mmio_capture_count();

    gba::bios_hle_reset(0x08000000);
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << i;
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0u);
    EXPECT_EQ(g_cpu.R[15], 0x08000000u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);
    EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
    EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);
    EXPECT_EQ(g_cpu.r14_bank[2], 0u);
    EXPECT_EQ(g_cpu.r14_bank[3], 0u);
    for (int bank : {1, 4, 5}) {
        EXPECT_EQ(g_cpu.r13_bank[bank], before.r13_bank[bank]) << bank;
        EXPECT_EQ(g_cpu.r14_bank[bank], before.r14_bank[bank]) << bank;
    }
    for (int bank = 0; bank < 6; ++bank) EXPECT_EQ(g_cpu.spsr_bank[bank], before.spsr_bank[bank]) << bank;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_cpu.r8_r12_fiq[i], before.r8_r12_fiq[i]) << i;
    EXPECT_EQ(iwram_word(run, 0x03007FFC), 0u);
    // BG2 and BG3 at identity, as the boot code leaves them; the rest of the
    // affine block as it was. Bitmap modes depend on it.
    for (uint32_t offset = 0x20; offset < 0x40; offset += 2) {
        const bool identity = offset == 0x20 || offset == 0x26 || offset == 0x30 || offset == 0x36;
        EXPECT_EQ(io_half(run, offset), identity ? 0x100u : 0x1234u) << std::hex << offset;
    }
    EXPECT_EQ(gba::mmio_capture_count(), writes) << "the game wrote nothing";
}

TEST(BiosGuest, SatisfiedIntrWaitResetsAndHaltRunInTheBios) {
    MachineRun run;
    std::string why;
    if (!boot_guest(run, "bios_resets", why)) GTEST_SKIP() << why;
    run.run_frames(3);

    const uint8_t* results = run.bus->ewram + 0x3FFF0;
    auto result = [&](uint32_t i) {
        const uint8_t* p = results + 4 * i;
        return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    };
    EXPECT_EQ(result(0), 2u) << "SoftReset restarts the cartridge once";
    EXPECT_EQ(result(1), 0x5A5A5A5Au) << "RegisterRamReset keeps 0x03007E00 up";
    EXPECT_EQ(result(2), 4u) << "IntrWait took the VBlank flag it found and kept VCount";
    auto word = [](const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; };
    EXPECT_EQ(word(run.bus->ewram + 0x100), 0x5A5A5A5Au) << "bit 0 clear: EWRAM kept";
    EXPECT_EQ(word(run.bus->iwram + 0x1000), 0u);
    EXPECT_EQ(word(run.bus->palette + 0x10), 0u);
    EXPECT_EQ(word(run.bus->vram + 0x20), 0u);
    EXPECT_EQ(word(run.bus->oam + 0x30), 0u);
    EXPECT_EQ(word(run.bus->iwram + 0x7E10), 0u) << "SoftReset clears the BIOS area";
    EXPECT_EQ(run.bus->io.read16(0), 0x80u) << "DISPCNT forced blank";
    EXPECT_EQ(io_half(run, 0x08), 0u) << "bit 7: BG0CNT cleared";
    EXPECT_EQ(io_half(run, 0x20), 0x100u) << "bit 7: BG2PA back to 1.0";
    // Halt from Thumb with no interrupt enabled: asleep in the BIOS
    // service, in System mode, with the Thumb caller's CPSR kept in SPSR_svc.
    EXPECT_TRUE(run.bus->io.halted);
    EXPECT_LT(g_cpu.R[15], 0x4000u);
    EXPECT_EQ(g_cpu.cpsr & 0x3F, 0x1Fu);
    EXPECT_EQ(g_cpu.spsr_bank[3] & 0x3F, 0x3Fu);
}

// BIOS code inside the interpreter's straight runs: each instruction there
// leaves the open-bus latch (what reads of the BIOS from outside it return)
// and the last BIOS word (kept in the bus's saved state) as its fetch
// through the bus does. A program that waits in the BIOS and takes its
// interrupts through the BIOS's dispatcher, run as the run loop runs it,
// leaves everything as single steps do, at every write (with the clock) and
// at the end.
namespace bios_runs {

struct Write {
    uint64_t cycles;
    uint32_t pc, address, last_bios_word, latch;
    bool operator==(const Write&) const = default;
};

class Recorder : public gba::BusAccessObserver {
public:
    explicit Recorder(const tolvane::RuntimeMachinePort& port) : port_(port) {}
    bool on_write(uint32_t, uint32_t, uint32_t address, uint32_t, uint32_t, uint32_t) override {
        writes.push_back({g_runtime_cycles, port_.exec_pc, address, port_.last_bios_word, port_.bios_latch});
        return false;
    }
    std::vector<Write> writes;

private:
    const tolvane::RuntimeMachinePort& port_;
};

struct Seen {
    std::vector<Write> writes;
    std::vector<uint8_t> bus_state;
    GbaCpuState cpu{};
    uint64_t bios_steps_in_runs = 0;  // steps of runs that started in the BIOS
    std::vector<uint8_t> log;         // the program's log, kLog onwards
    std::vector<uint8_t> bios;
    bool booted = false;
};

Seen run(bool runs, std::string& why) {
    Seen seen;
    MachineRun machine;
    if (!boot_guest(machine, "bios_latch", why)) return seen;
    seen.booted = true;
    Recorder recorder(machine.bus->port);
    machine.bus->access_observer = &recorder;
    // A watched pc (never reached) makes every forced step a whole one.
    if (!runs) g_runtime_watch_pcs = {1, {0xFFFFFFF0u}, nullptr};
    const uint64_t frames = machine.ppu->frame_count + 9;
    while (machine.ppu->frame_count < frames) {
        if (!runs || machine.bus->io.halted) {
            machine.step();
            continue;
        }
        try {
            const bool in_bios = g_cpu.R[15] <= 0x3FFF;
            uint64_t steps = 0;
            const uint64_t ran = runtime_force_interp_run(5000, &steps, nullptr);
            if (in_bios) seen.bios_steps_in_runs += ran;
            if (ran == 0) runtime_force_interp_step();
        } catch (const tolvane::RuntimeDispatchYield&) {
            runtime_yield_reached_loop();
        }
    }
    g_runtime_watch_pcs = {};
    machine.bus->access_observer = nullptr;
    seen.writes = recorder.writes;
    machine.bus->save_state(seen.bus_state);
    seen.log.assign(machine.bus->ewram, machine.bus->ewram + 0x200);
    seen.bios.assign(machine.bios.data.begin(), machine.bios.data.end());
    seen.cpu = g_cpu;
    return seen;
}

}  // namespace bios_runs

TEST(BiosGuest, BiosCodeInStraightRunsLeavesTheLatchAndTheLastWordAsSingleSteps) {
    std::string why;
    const bios_runs::Seen single = bios_runs::run(false, why);
    if (!single.booted) GTEST_SKIP() << why;
    const bios_runs::Seen quick = bios_runs::run(true, why);
    ASSERT_TRUE(quick.booted);
    EXPECT_GT(quick.bios_steps_in_runs, 20u);
    EXPECT_EQ(single.bios_steps_in_runs, 0u);
    EXPECT_EQ(std::memcmp(&quick.cpu, &single.cpu, sizeof single.cpu), 0);
    EXPECT_EQ(quick.bus_state, single.bus_state);
    ASSERT_EQ(quick.writes.size(), single.writes.size());
    for (size_t i = 0; i < single.writes.size(); ++i) {
        const bios_runs::Write& a = quick.writes[i];
        const bios_runs::Write& b = single.writes[i];
        ASSERT_EQ(a, b) << "write " << i << " at pc 0x" << std::hex << b.pc << " to 0x" << b.address << std::dec
                        << " at cycle " << a.cycles << " / " << b.cycles << std::hex
                        << ": last BIOS word 0x" << a.last_bios_word << " / 0x" << b.last_bios_word
                        << ", latch 0x" << a.latch << " / 0x" << b.latch;
    }

    // The dispatcher's own pushes see its word fetched and the one at pc + 8
    // prefetched; the game's handler, entered by the load of the pc at
    // 0x134, reads the word at 0x13C from the BIOS.
    auto word = [](const std::vector<uint8_t>& bytes, uint32_t at) {
        uint32_t value;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        return value;
    };
    size_t pushes = 0;
    for (const bios_runs::Write& w : quick.writes) {
        if (w.pc != 0x128) continue;
        ++pushes;
        EXPECT_EQ(w.last_bios_word, word(quick.bios, 0x128));
        EXPECT_EQ(w.latch, word(quick.bios, 0x130));
    }
    EXPECT_GE(pushes, 6u * 6);
    for (uint32_t n = 0; n < 6; ++n) {
        EXPECT_EQ(word(quick.log, 4 * n), word(quick.bios, 0x13C)) << "handler call " << n;
        EXPECT_EQ(word(quick.log, 0x100 + 4 * n), word(single.log, 0x100 + 4 * n)) << "wait " << n;
    }
    EXPECT_NE(word(quick.log, 0x100), 0u);
}

} // namespace
