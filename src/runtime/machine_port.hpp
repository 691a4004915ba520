#pragma once
// The machine as the execution core sees it.
//
// The execution core sits below the machine: it never includes machine or
// video headers. The machine's bus owns one RuntimeMachinePort, the record
// of what the core and the machine share: the executing instruction's pc and
// state, BIOS readability and its open-bus latch, HALT and the DMA stall by
// value; IE, IF and IME as read-only views of the I/O block; the device
// entry points. runtime_attach_machine() hands the core a pointer to it, so
// a value either side writes is the one the other reads.
#include <cstdint>
#include <cstring>
#include <string>

#include "armv4t/bus.hpp"
#include "runtime/wait_states.hpp"

namespace gba { class GbaBus; class GbaPpu; }

namespace tolvane {

// A stretch of guest memory the core may fetch instructions from directly
// (plain memory: no device, hook, mapper or open-bus behaviour in it), with
// the opcode-fetch wait states of its window, which the core fills from the
// wait-state table. Empty when first > last.
struct RuntimeCodeRegion : armv4t::FetchWaits {
    // What a read of unmapped memory returns while the pipeline fetches from
    // the region: left to the bus, the opcode it prefetches (pc + 8, or pc + 4
    // in Thumb state, a halfword doubled), or zero.
    enum class OpenBus : uint8_t { AskBus, Prefetched, Zero };

    const uint8_t* host = nullptr;  // host byte of guest address `first`
    OpenBus open_bus = OpenBus::AskBus;

    // Host bytes of the aligned `width` guest bytes at `address`, or null outside.
    const uint8_t* at(uint32_t address, uint32_t width) const {
        if ((address & (width - 1)) != 0 || !holds(address) || last - address < width - 1) return nullptr;
        return host + (address - first);
    }
};

struct RuntimeMachinePort {
    // The bus's record of the instruction performing the current access: BIOS
    // read protection and open-bus values follow it.
    uint32_t exec_pc = 0;
    bool exec_thumb = false;
    bool bios_readable = true;
    // BIOS open-bus latch, refreshed at instruction boundaries while the pc is
    // in the BIOS with the opcode the BIOS would have prefetched.
    uint32_t bios_latch = 0;

    // I/O block lines the clock looks at after its ticks (storing them from
    // anywhere but the core's own paths goes with runtime_machine_lines_changed).
    bool halted = false;                     // HALTCNT; cleared when an interrupt wakes the CPU
    uint32_t dma_stall_cycles = 0;           // DMA cycles not yet charged; taken and cleared by the clock
    const uint16_t* ie = nullptr;            // IE, IF, IME: irq pending = (IE & IF) && (IME & 1)
    const uint16_t* if_ = nullptr;
    const uint16_t* ime = nullptr;

    gba::GbaBus* bus = nullptr;       // opaque here; returned by runtime_get_bus()
    gba::GbaPpu* ppu = nullptr;       // opaque here; returned by runtime_get_ppu()

    armv4t::Bus* memory = nullptr;    // virtual reads, writes and timing of the bus

    // Direct work-RAM paths: 262,144 bytes of EWRAM followed by 32,768 of IWRAM.
    uint8_t* ewram = nullptr;
    uint8_t* iwram = nullptr;
    // Direct RAM stores are allowed only while *access_observer is null.
    void* const* access_observer = nullptr;

    // Runs the devices and the PPU for exactly `cycles` cycles in event-sized
    // chunks; returns the cycles from there to the nearest device event, as
    // event_distance() would.
    uint32_t (*step_devices)(uint32_t cycles) = nullptr;
    // Cycles to the nearest device event (PPU, timers, sound block, serial), at least 1.
    // Events are the boundaries where a device acts; the rest are crossed.
    uint32_t (*event_distance)() = nullptr;
    // Cycles from `ahead` cycles past the PPU's time to its next HBlank start
    // or line start, at least 1: where DISPSTAT's and VCOUNT's values change,
    // acted on or not.
    uint32_t (*display_distance)(uint32_t ahead) = nullptr;

    uint32_t (*prefetched_opcode)(uint32_t pc, bool thumb) = nullptr;
    // Accesses that hit nothing: counted here; reported through the call
    // while TOLVANE_LOG_UNMAPPED is set. The core answers them itself (as
    // its code region says) only while both are set.
    uint64_t* unmapped_count = nullptr;
    void (*log_unmapped)(uint32_t address, uint32_t value, bool is_write, uint8_t width) = nullptr;
    // The bus's host pointer to `length` readable guest bytes, or null.
    uint8_t* (*memory_view)(uint32_t address, uint32_t length) = nullptr;
    // The PPU's completed frames and current line (profiler reports); set with the PPU.
    const uint64_t* ppu_frame_count = nullptr;
    const uint16_t* ppu_vcount = nullptr;
    // Fills `region` with the plain memory around `address` (the mirror it
    // lies in), or leaves it empty; optional. The core asks again when the
    // pc leaves the region or the wait-state table changes.
    void (*code_region)(uint32_t address, RuntimeCodeRegion& region) = nullptr;
    // Non-null when the bus's timing queries are exactly those of this
    // wait-state table (access costs, fetch wait states, prefetch model).
    RuntimeWaits* waits = nullptr;
    // Whether the instruction at R[15] may run ahead of the devices (lockstep); optional.
    bool (*instruction_is_deferrable)() = nullptr;
    // The sound driver's state as JSON text (hang report); optional.
    void (*sound_info_json)(std::string& out) = nullptr;
    // (Last, so that the offsets compiled code reads stay.) The last word read
    // from the BIOS while it was readable, ARM opcode fetches included (kept
    // in the bus's saved state).
    uint32_t last_bios_word = 0;
    // The BIOS's 16 KiB while they read as plain memory (an image loaded), or
    // null; optional. Code may then be fetched from them directly, with
    // runtime_bios_fetched() at each instruction.
    const uint8_t* (*bios_bytes)(const RuntimeMachinePort& port) = nullptr;
    // Direct halfword and word stores to video memory: 1 KiB of palette RAM,
    // 96 KiB of VRAM (the last 32 KiB of each 128 KiB window hold none) and
    // 1 KiB of OAM, and the page byte each store sets, a byte per 1 KiB page
    // of VRAM, then palette RAM's, then OAM's (gba::VideoWriteMarks).
    uint8_t* palette = nullptr;
    uint8_t* vram = nullptr;
    uint8_t* oam = nullptr;
    uint8_t* video_pages = nullptr;
    static constexpr uint32_t kVramSize = 0x18000;
    static constexpr uint32_t kVideoPageShift = 10;
    static constexpr uint32_t kPalettePage = kVramSize >> kVideoPageShift;
    static constexpr uint32_t kOamPage = kPalettePage + 1;
    // Bit n % 64 of entry n / 64: a write to the I/O word at offset 4n (a read
    // of it, in io_timed_read_words) reads or changes what the devices count
    // between their events, so they are given the pending cycles first. The
    // devices read the other words only at their events, which pending cycles
    // never reach. Null: every word.
    const uint64_t* io_timed_words = nullptr;
    const uint64_t* io_timed_read_words = nullptr;
    // While the core reads an I/O word without catching the devices up: the
    // cycles they stand behind it, which what they show (DISPSTAT, VCOUNT)
    // is read ahead by. 0 otherwise.
    uint32_t io_read_ahead = 0;
};

// Whether an access to the I/O `address` must find the devices caught up.
inline bool runtime_io_access_is_timed(const RuntimeMachinePort& port, uint32_t address, bool write) {
    const uint64_t* timed = write ? port.io_timed_words : port.io_timed_read_words;
    const uint32_t offset = address & 0x00FFFFFFu;
    if (!timed || offset >= 0x400) return true;
    const uint32_t word = offset >> 2;
    return (timed[word >> 6] >> (word & 63)) & 1;
}

// The BIOS addresses code fetched from the BIOS's bytes may run at: those
// whose prefetched opcode (pc + 8, or pc + 4 in Thumb state) lies inside.
constexpr uint32_t kBiosLastArmPc = 0x3FF4;
constexpr uint32_t kBiosLastThumbPc = 0x3FFA;

// What the fetch of the BIOS instruction at `pc` (`raw`, read from `bios`,
// the BIOS's bytes) leaves behind, as a fetch through the bus with the pc
// there does: the latch reads of the BIOS from outside it return is the
// opcode the BIOS prefetches (the word at pc + 8, or the halfword at pc + 4
// twice), and an ARM opcode is the last word read from the BIOS. Code that
// runs BIOS instructions without the bus does this before each, while the
// BIOS is readable (bios_readable set); `pc` at most kBiosLastArmPc or
// kBiosLastThumbPc.
[[gnu::always_inline]] inline void runtime_bios_fetched(RuntimeMachinePort& port, const uint8_t* bios, uint32_t pc,
                                                        uint32_t raw, bool thumb) {
    if (thumb) {
        uint16_t half;
        std::memcpy(&half, bios + pc + 4, sizeof half);
        port.bios_latch = half * 0x10001u;
    } else {
        uint32_t word;
        std::memcpy(&word, bios + pc + 8, sizeof word);
        port.bios_latch = word;
        port.last_bios_word = raw;
    }
}

// Arms the clock to look at the DMA stall and IE & IF on its next tick. The
// core's own paths (device steps, I/O accesses, state loads) do this
// themselves; the machine calls it when it flags an interrupt or charges DMA
// cycles from anywhere else.
void runtime_machine_lines_changed();

// Makes `port` the record the core works on; with null, an empty record of
// the core's own (no machine). The record must outlive its attachment.
void runtime_attach_machine(RuntimeMachinePort* port);
// The attached record (the empty one when no machine is attached).
RuntimeMachinePort& runtime_machine();

} // namespace tolvane
