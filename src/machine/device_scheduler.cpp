#include "machine/device_scheduler.hpp"

#include <algorithm>

#include "audio/apu.hpp"
#include "machine/bus.hpp"
#include "machine/deferrable.hpp"
#include "runtime/lockstep.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/clock.hpp"
#include "runtime/core_state.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/probes.hpp"
#include "runtime/wait_states.hpp"
#include "video/ppu.hpp"

namespace {

// The timed devices other than the PPU, one row each, in the order a chunk
// advances them: the sound unit, the timers, the DMA busy countdown (which
// has no event of its own), the serial port. This one table gives the
// distance to the next event, the chunks of the catch-up and the halt skip; a
// new timed device is one row. The rows are types, so every call inlines.
// A row's event is where the clock steps the devices; where kEndsChunk, it is
// also where a chunk of the step must end for the machine to come out the
// same. The devices' advances cross every other boundary exactly, and short
// of its event a row's distance shrinks by the cycles it advanced.
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

// A silent unit's blocks are silence at its rate, whatever else a chunk
// does, so its block ends are no events. The others are, but a chunk may
// cross one: the advance completes the block there, and nothing in the
// chunk looks at the unit or changes what it mixes before the chunk's end
// (timer overflows end chunks, and the DMA of a chunk's events comes after
// the advance).
struct SoundUnit {
    static constexpr bool kEndsChunk = false;
    static uint32_t cycles_to_event(gba::GbaBus& b) {
        return b.apu.silent() ? kNoEvent : gba_apu_cycles_to_block(b.apu);
    }
    static void advance(gba::GbaBus& b, uint32_t c) { b.apu.advance(c); }
};
struct Timers {
    static constexpr bool kEndsChunk = true;
    static uint32_t cycles_to_event(gba::GbaBus& b) { return b.io.cycles_to_timer_event(); }
    static void advance(gba::GbaBus& b, uint32_t c) { b.io.advance_timers(c); }
};
struct DmaBusy {
    static constexpr bool kEndsChunk = false;
    static uint32_t cycles_to_event(gba::GbaBus&) { return kNoEvent; }
    static void advance(gba::GbaBus& b, uint32_t c) { b.io.advance_dma(c); }
};
struct SerialPort {
    static constexpr bool kEndsChunk = true;
    static uint32_t cycles_to_event(gba::GbaBus& b) { return b.io.cycles_to_serial_event(); }
    static void advance(gba::GbaBus& b, uint32_t c) { b.io.advance_serial(c); }
};

// Which rows' events a distance counts.
enum class Rows { all, chunk_ends, the_others };

template <typename... Device>
struct DeviceTable {
    template <Rows rows>
    static constexpr bool counts(bool ends_chunk) {
        return rows == Rows::all || (rows == Rows::chunk_ends) == ends_chunk;
    }
    // Cycles to the nearest event of `rows`, capped at `limit`.
    template <Rows rows>
    static uint32_t nearest(gba::GbaBus& bus, uint32_t limit) {
        uint32_t d = limit;
        ((d = counts<rows>(Device::kEndsChunk) ? std::min(d, Device::cycles_to_event(bus)) : d), ...);
        return d;
    }
    static void advance(gba::GbaBus& bus, uint32_t cycles) { (Device::advance(bus, cycles), ...); }
};
using TimedDevices = DeviceTable<SoundUnit, Timers, DmaBusy, SerialPort>;

constexpr uint16_t kDispstatVBlankIrq = 1u << 3;
constexpr uint16_t kDispstatHBlankIrq = 1u << 4;
constexpr uint16_t kDispstatVCountIrq = 1u << 5;

// While the CPU is halted and no DMA waits for HBlank, nothing changes the
// picture's registers or memories short of an event that ends a chunk: the
// visible lines whose HBlank a chunk crosses are composed as it starts, from
// the inputs they would find at their HBlank, instead of a chunk ending at each.
inline bool lines_batched(const gba::GbaBus& bus) {
    return bus.io.halted && !bus.io.dma_armed(gba::DmaTiming::hblank);
}

// Cycles to the next PPU boundary that ppu_events acts on, at least 1: the
// HBlank of lines 0-159 (unless `batched`; of every line while its interrupt is enabled),
// the starts of lines 160 and 0, and the start of the line the VCOUNT compare
// names while its interrupt is enabled. advance crosses the other HBlanks and
// line starts on its own, DISPSTAT's live bits follow it, and an I/O access
// catches the devices up first, so nothing can tell those apart.
// The boundaries are fixed dots of the frame for given DISPSTAT bits, so the
// one found from a dot holds for every dot up to it: it is kept in the PPU's
// memo and worked out again only outside that stretch or under other bits.
uint32_t cycles_to_acting_ppu_event(gba::GbaPpu& ppu, uint16_t dispstat, bool batched) {
    using Ppu = gba::GbaPpu;
    constexpr uint32_t kLine = Ppu::kDotsPerLine;
    const uint32_t here = ppu.line * kLine + ppu.dot;  // dots into the frame
    const uint16_t key = dispstat & uint16_t(0xFF00 | kDispstatHBlankIrq | kDispstatVCountIrq);
    Ppu::ActingBoundary& memo = ppu.acting_boundary;
    if (key != memo.key || batched != memo.batched || here < memo.from || here >= memo.to) {
        uint32_t next = Ppu::kLinesPerFrame * kLine;  // line 0 of the next frame
        if (here < Ppu::kVBlankLine * kLine) next = Ppu::kVBlankLine * kLine;
        const uint32_t hblank_line = ppu.dot < Ppu::kHBlankDot ? ppu.line : ppu.line + 1;
        if ((dispstat & kDispstatHBlankIrq) || (hblank_line < Ppu::kVBlankLine && !batched))
            next = std::min(next, hblank_line * kLine + Ppu::kHBlankDot);
        const uint32_t compare = dispstat >> 8;
        if ((dispstat & kDispstatVCountIrq) && compare < Ppu::kLinesPerFrame && compare * kLine > here)
            next = std::min(next, compare * kLine);
        memo = {here, next, key, batched};
    }
    const uint32_t target = Ppu::kCyclesPerDot * (memo.to - here);
    return target > ppu.cycle_remainder ? target - ppu.cycle_remainder : 1;
}

// Cycles to the nearest event of the PPU (which ends chunks) and the timed
// devices of `rows`; 0 stays 0.
template <Rows rows>
uint32_t nearest_event(gba::GbaBus& bus, gba::GbaPpu& ppu) {
    return TimedDevices::nearest<rows>(bus, cycles_to_acting_ppu_event(ppu, bus.io.dispstat(), lines_batched(bus)));
}

uint32_t at_least_one(uint32_t d) { return d == 0 || d == kNoEvent ? 1 : d; }

// Cycles to the nearest event that ends chunks: the distance the last step
// noted where it left the devices, else a search (a serial link's events
// are not noted, nor does a note taken with lines batched hold once an
// interrupt has woken the CPU).
uint32_t next_chunk_end(gba::GbaBus& bus, gba::GbaPpu& ppu, bool batched) {
    const gba::GbaIo::ChunkEndNote& note = bus.io.chunk_end_note;
    return note.held && note.batched == batched && !bus.io.serial
               ? note.distance
               : nearest_event<Rows::chunk_ends>(bus, ppu);
}

inline void compose_line(gba::GbaBus& bus, gba::GbaPpu& ppu, uint32_t line) {
    const bool timed = runtime_phase_prof_line();
    const uint64_t start = timed ? runtime_monotonic_ns() : 0;
    ppu.render_line(line, bus.io.reg16(gba::io_reg::DISPCNT), bus.io.regs, bus.vram, bus.oam,
                    reinterpret_cast<const uint16_t*>(bus.palette), &bus.video_marks);
    if (timed) runtime_phase_prof_add(runtime_monotonic_ns() - start);
}

// With lines batched: the visible lines whose HBlank lies inside the next
// `cycles` (the one where they end is ppu_events').
[[gnu::noinline]] void compose_lines_within(gba::GbaBus& bus, gba::GbaPpu& ppu, uint32_t cycles) {
    using Ppu = gba::GbaPpu;
    const uint32_t here = ppu.line * Ppu::kDotsPerLine + ppu.dot;
    const uint32_t end = here + uint32_t((uint64_t(ppu.cycle_remainder) + cycles) / Ppu::kCyclesPerDot);
    const uint32_t first = ppu.dot < Ppu::kHBlankDot ? ppu.line : ppu.line + 1;
    uint32_t last = first;
    while (last < Ppu::kVBlankLine && last * Ppu::kDotsPerLine + Ppu::kHBlankDot < end) ++last;
    if (last == first) return;
    ppu.render_lines(first, last - 1, bus.io.reg16(gba::io_reg::DISPCNT), bus.io.regs, bus.vram, bus.oam,
                     reinterpret_cast<const uint16_t*>(bus.palette), &bus.video_marks);
}

// What the PPU's `events` of a chunk bring, in order: the line composed at
// HBlank and HBlank DMA; at VBlank the finished frame, the count, VBlank DMA
// and the callback; the frame-start callback; then the interrupt flags. The
// lockstep driver owns the frame callbacks.
inline void ppu_events(gba::GbaBus& bus, gba::GbaPpu& ppu, uint32_t events) {
    gba::GbaIo& io = bus.io;
    const uint16_t dispstat = io.dispstat();
    const bool vblank = events & gba::kPpuEventVBlank;
    const bool hblank = events & gba::kPpuEventHBlank;
    const bool vcount_match = events & gba::kPpuEventVCountMatch;

    // Visible lines are composed at their HBlank; lines 160-227 are blank.
    if (hblank && ppu.vcount <= 159) {
        compose_line(bus, ppu, ppu.vcount);
        io.run_dma(gba::DmaTiming::hblank);
    }
    if (vblank) {
        ppu.finish_frame();
        ++g_runtime_vblank_count;
        io.run_dma(gba::DmaTiming::vblank);
        if (g_runtime_vblank_callback && !runtime_lockstep_active()) g_runtime_vblank_callback();
    }
    if ((events & gba::kPpuEventFrameWrap) && g_runtime_frame_start_callback && !runtime_lockstep_active())
        g_runtime_frame_start_callback();
    // The callbacks run before the flags rise, so a VBlank callback does
    // not yet see this VBlank in IF.
    if (vblank && (dispstat & kDispstatVBlankIrq)) {
        io.raise_irq(gba::irq::VBLANK);
        ++io.vblank_irqs_raised;
    }
    if (hblank && (dispstat & kDispstatHBlankIrq)) io.raise_irq(gba::irq::HBLANK);
    if (vcount_match && (dispstat & kDispstatVCountIrq)) io.raise_irq(gba::irq::VCOUNT);
}

// The device entry points of the record: the machine they act on is the one
// the record names.
gba::GbaBus* attached_bus() { return tolvane::runtime_machine().bus; }
gba::GbaPpu* attached_ppu() { return tolvane::runtime_machine().ppu; }

uint32_t step_attached(uint32_t cycles) {
    const tolvane::RuntimeMachinePort& machine = *g_runtime_port;
    return runtime_step_devices(machine.bus, machine.ppu, cycles);
}
uint32_t distance_attached() { return runtime_device_event_distance(attached_bus(), attached_ppu()); }
uint32_t display_distance_attached(uint32_t ahead) {
    const gba::GbaPpu* ppu = attached_ppu();
    return ppu ? ppu->cycles_to_next_event(ahead) : 1;
}
uint32_t prefetched_opcode_attached(uint32_t pc, bool thumb) {
    gba::GbaBus* bus = attached_bus();
    return bus ? bus->prefetched_opcode(pc, thumb) : 0;
}
void code_region_attached(uint32_t address, tolvane::RuntimeCodeRegion& region) {
    gba::bus_code_region(attached_bus(), address, region);
}
bool instruction_is_deferrable_attached() {
    gba::GbaBus* bus = attached_bus();
    return bus && runtime_instruction_is_deferrable(*bus, g_cpu);
}
uint8_t* memory_view_attached(uint32_t address, uint32_t length) {
    return gba::bus_host_pointer(attached_bus(), address, length);
}
void sound_info_json_attached(std::string& out) {
    if (gba::GbaBus* bus = attached_bus()) gba::mp2k_sound_info_json(*bus, out);
}

void set_ppu(tolvane::RuntimeMachinePort& port, gba::GbaPpu* ppu) {
    port.ppu = ppu;
    port.ppu_frame_count = ppu ? &ppu->frame_count : nullptr;
    port.ppu_vcount = ppu ? &ppu->vcount : nullptr;
}

// Hands the core `bus`'s record with the device entry points and `ppu` (or,
// without a bus, the core's empty record with `ppu` alone).
void attach_record(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    if (!bus) {
        tolvane::runtime_attach_machine(nullptr);
        set_ppu(tolvane::runtime_machine(), ppu);
        return;
    }
    tolvane::RuntimeMachinePort& port = bus->port;
    set_ppu(port, ppu);
    port.prefetched_opcode = prefetched_opcode_attached;
    port.memory_view = memory_view_attached;
    port.code_region = code_region_attached;
    // Bound by runtime_attach_bus: the bus's timing queries are this table's.
    port.waits = bus->waits;
    port.instruction_is_deferrable = instruction_is_deferrable_attached;
    port.sound_info_json = sound_info_json_attached;
    port.step_devices = step_attached;
    port.event_distance = distance_attached;
    port.display_distance = display_distance_attached;
    port.io_timed_words = gba::kIoTimedWords.data();
    port.io_timed_read_words = gba::kIoTimedReadWords.data();
    tolvane::runtime_attach_machine(&port);
}

} // namespace

void runtime_attach_bus(gba::GbaBus* bus) {
    if (bus) {
        bus->io.chunk_end_note.held = false;
        gba::bus_bind_current(bus, &g_runtime_waits);
    } else if (gba::GbaBus* current = gba::bus_current()) {
        gba::bus_bind_current(current, nullptr);
        wait_table_reset(g_runtime_waits);
    }
    attach_record(bus, attached_ppu());
}

void runtime_attach_ppu(gba::GbaPpu* ppu) {
    if (gba::GbaBus* bus = attached_bus()) bus->io.chunk_end_note.held = false;
    attach_record(attached_bus(), ppu);
}

uint32_t runtime_device_event_distance(gba::GbaBus* bus, gba::GbaPpu* ppu) {
    if (!bus || !ppu) return 1;
    return at_least_one(nearest_event<Rows::all>(*bus, *ppu));
}

namespace {

// While the CPU is halted, nothing happens at a sound block end, nor at a
// timer overflow that only counts and pops the FIFOs it feeds: with no
// serial link, a halted CPU's clock crosses both in one step, to the next
// event that acts (a PPU boundary, an overflow that acts), or else to the
// last block end or overflow within its budget. 0 where that does not
// apply (an overflow already due).
uint32_t quiet_halt_step(gba::GbaBus& bus, gba::GbaPpu& ppu, uint32_t budget, bool batched) {
    gba::GbaIo& io = bus.io;
    if (io.serial || io.cycles_to_serial_event() != kNoEvent || budget == kNoEvent) return 0;
    uint32_t latest = 0;
    const uint32_t overflow = io.cycles_to_acting_overflow(budget, latest);
    if (overflow == 0) return 0;
    const uint32_t acting = std::min(overflow, cycles_to_acting_ppu_event(ppu, io.dispstat(), batched));
    if (acting <= budget) return acting;
    if (!bus.apu.silent()) {
        constexpr uint32_t kBlock = gba::GbaApu::kBlockCycles;
        const uint32_t block = gba_apu_cycles_to_block(bus.apu);
        if (block <= budget) latest = std::max(latest, block + (budget - block) / kBlock * kBlock);
    }
    return latest;
}

// The cycles a halted CPU's clock moves next, at most `budget`, given the
// distance to the next event of the attached machine. Nothing happens at a
// sound block end while the CPU is halted, so with the devices where the CPU
// is, the clock crosses block ends in one step: to the next event that ends
// a chunk, or to the last block end within its budget. The machine comes
// out as it would from steps from block end to block end.
uint32_t halt_step(gba::GbaBus& bus, gba::GbaPpu& ppu, uint32_t budget, uint32_t distance) {
    if (budget <= distance || g_runtime_pending_cycles != 0) return std::min(budget, distance);
    const bool batched = lines_batched(bus);
    if (const uint32_t step = quiet_halt_step(bus, ppu, budget, batched)) return step;
    const uint32_t chunk_end = at_least_one(next_chunk_end(bus, ppu, batched));
    if (chunk_end <= distance) return distance;  // the next event ends a chunk
    if (chunk_end <= budget) return chunk_end;
    constexpr uint32_t kBlock = gba::GbaApu::kBlockCycles;
    return distance + (budget - distance) / kBlock * kBlock;
}

} // namespace

void runtime_skip_halt(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t budget, uint64_t& skipped,
                       uint32_t& last_step_cycles) {
    // After a step of the attached machine the clock's countdown is the next
    // distance; it is asked of the devices only when the countdown does not hold it.
    const bool attached = bus && bus == attached_bus() && ppu == attached_ppu();
    uint32_t distance = runtime_device_event_distance(bus, ppu);
    for (;;) {
        const uint32_t step = attached ? halt_step(*bus, *ppu, budget, distance) : std::min(budget, distance);
        // May unwind from an interrupt handler: what ran so far is counted.
        // A step that reaches the countdown is past the clock's plain path.
        if (int64_t(step) >= g_runtime_event_countdown) runtime_tick_due(step);
        else runtime_tick(step);
        skipped += step;
        last_step_cycles += step;
        if (!bus || !bus->io.halted || step == budget) return;
        budget -= step;
        const uint32_t known = attached ? runtime_known_event_distance() : 0;
        distance = known ? known : runtime_device_event_distance(bus, ppu);
    }
}

uint32_t runtime_step_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t cycles) {
    if (!bus || !ppu) return 1;
    bool was_in_step = g_runtime_in_device_step;
    g_runtime_in_device_step = true;
    ++g_runtime_side_effects;
    gba::GbaIo& io = bus->io;
    // Each chunk ends at the nearest event that ends chunks; the one after
    // the last chunk, or a nearer block end, is the distance the step returns.
    // Where the last step left the devices, it noted that distance.
    const bool batched = lines_batched(*bus);
    uint32_t next = next_chunk_end(*bus, *ppu, batched);
    while (cycles > 0) {
        uint32_t chunk = std::min(next, cycles);
        if (chunk == 0) chunk = 1;
        if (batched && ppu->line < gba::GbaPpu::kVBlankLine) compose_lines_within(*bus, *ppu, chunk);
        TimedDevices::advance(*bus, chunk);
        uint32_t events = ppu->advance(chunk, uint16_t(io.dispstat() >> 8));
        // An HBlank the chunk crossed instead of ending at is one nothing acts on.
        if (ppu->dot != gba::GbaPpu::kHBlankDot) events &= ~gba::kPpuEventHBlank;
        // Without a PPU event the chunk ended at a timer or serial event, or
        // the end of the step.
        if (events != 0) ppu_events(*bus, *ppu, events);
        cycles -= chunk;
        // Short of the event every distance shrank by the chunk (an attached
        // serial device answers for itself); at an event the devices acted,
        // so it is worked out again.
        next = chunk < next && !io.serial ? next - chunk : nearest_event<Rows::chunk_ends>(*bus, *ppu);
    }
    io.chunk_end_note = {true, batched, next};
    g_runtime_in_device_step = was_in_step;
    // Whether a block end comes first follows the sound's phase, which no
    // branch predicts: the nearer one as a select (a conditional move).
    return at_least_one(std::min(next, TimedDevices::nearest<Rows::the_others>(*bus, kNoEvent)));
}
