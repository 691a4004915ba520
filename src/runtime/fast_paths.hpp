#pragma once
// The common cases of the yield check and of the clock advance, inline for
// translated code, which runs both once per instruction. Each answers only
// when the out-of-line routine would take its plain path; everything else
// goes to runtime_break or runtime_tick. Forced inline: the inliner's growth
// limits would refuse a hundred calls in one piece.
#include <cstring>

#include "runtime/core_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/memory_access_unmapped.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"
#include "runtime/yield.hpp"

// True when nothing but the pc can make runtime_break act: no lockstep,
// dispatch override, stop request, hang watchdog, frame to present or HALT.
[[gnu::always_inline]] inline bool runtime_break_quiet() {
    // A frame waiting for the run loop is handed over outside handlers; inside
    // one only once the next VBlank has come as well.
    const bool busy = g_runtime_lockstep | g_runtime_hang_watch | g_runtime_stop_flags.stop_after_present |
                      (g_runtime_dispatch_override != nullptr) |
                      (g_runtime_vblank_count - g_runtime_presented_vblank > uint64_t(g_runtime_irq_depth != 0));
    if (busy) return false;
    return !g_runtime_port->halted;
}

// True when runtime_break would do nothing at `pc` either: no break address
// there and no BIOS opcode latch to refresh.
[[gnu::always_inline]] inline bool runtime_break_idle_at(uint32_t pc) {
    return (g_runtime_break_pc != pc) & (pc > 0x3FFFu);
}

// True when runtime_break would do nothing at R15 and answer false.
[[gnu::always_inline]] inline bool runtime_break_idle() {
    return runtime_break_idle_at(g_cpu.R[15]) && runtime_break_quiet();
}

// The floor runtime_tick's countdown test is made against: 0 while the plain
// path applies, INT64_MAX (or, for a flagged interrupt alone, just below)
// while something rare is armed (a DMA stall or a flagged interrupt to look
// at, the cycle probe, shadow ticks, no live devices), so the rare cases cost
// the common one nothing. The scheduler sets
// it; the machine arms it through runtime_machine_lines_changed().
extern int64_t g_runtime_tick_floor;
// 1 while a host-pulse callback is installed: each advance counts one pulse.
extern uint32_t g_runtime_host_pulse_step;
// The low 14 bits of the pulse count at which the host clock is looked at:
// 0 while a host-pulse callback is installed, otherwise a value they never take.
extern uint32_t g_runtime_host_pulse_look;

// The clock's common case, true when taken: nothing falls due within
// `cycles`, so the clock, the pending cycles and the countdown move, and the
// host-pulse count moves when it is kept, short of its next clock look. A
// tick of no cycles counts no pulse, so it leaves the plain path too.
[[gnu::always_inline]] inline bool runtime_tick_try_plain(uint32_t cycles) {
    const int64_t left = g_runtime_event_countdown - int64_t(cycles);
    const uint32_t calls = g_runtime_host_pulse_calls + g_runtime_host_pulse_step;
    if (__builtin_expect((left > g_runtime_tick_floor) & ((calls & (16384u - 1)) != g_runtime_host_pulse_look) &
                             (cycles != 0),
                         1)) {
        g_runtime_event_countdown = left;
        g_runtime_cycles += cycles;
        g_runtime_pending_cycles += cycles;
        g_runtime_host_pulse_calls = calls;
        return true;
    }
    return false;
}

// runtime_tick with its common case inline, for translated code.
[[gnu::always_inline]] inline void runtime_tick_plain(uint32_t cycles) {
    if (__builtin_expect(!runtime_tick_try_plain(cycles), 0)) runtime_tick(cycles);
}

// ---- batched straight runs -----------------------------------------------------
// Translated code may run a straight stretch of instructions without the
// per-instruction yield test and clock advance while neither could act:
// runtime_batch_ready says so where it starts and gives the room left before
// the next event. The stretch gathers its cycles and compares them with the
// room after each instruction; the instruction whose cycles reach it ticks
// as it would on its own (runtime_batch_tick), and wherever the stretch
// leaves, runtime_batch_charge charges what it ran. Memory accesses in such a
// stretch take work RAM directly, loads cartridge ROM too and stores video
// memory; any other access leaves the stretch (charging what it ran) before
// it is made.

// Cycles that still take the clock's plain path, all together: the
// countdown while it stays above a floor of 0, or while only an interrupt the
// CPU masks raises the floor (the clock counts such ticks plainly, and
// nothing a batched stretch holds can unmask it: no MSR or exception return
// is a member, an I/O store leaves the stretch); else 0.
[[gnu::always_inline]] inline int64_t runtime_batch_room() {
    const int64_t countdown = g_runtime_event_countdown;
    if (__builtin_expect(g_runtime_tick_floor != 0, 0) && !runtime_only_a_masked_interrupt()) return 0;
    return countdown > 0 ? countdown : 0;
}

// True when no break address lies in [start, start + bytes), nothing but the
// pc could make runtime_break act, nothing traces or observes memory, the
// bus's timing is the wait table, and some cycles would take the clock's
// plain path; `room_out` receives how many (runtime_batch_room). The stretch
// reads the wait table in place: only a WAITCNT or memory control write
// changes it, and an I/O store leaves the stretch. Pointers and named widths below:
// the overlay header gives the same calls in C. None of it can change inside the stretch: only
// a device step, an I/O access or the host between runs changes it.
// (The test with the room already known: a leaf, so the common call, with the
// floor at 0, saves no registers; the masked-interrupt case has its own copy.)
[[gnu::always_inline]] inline bool runtime_batch_ready_with(int64_t room, uint32_t start, uint32_t bytes,
                                                            int64_t* room_out) {
    *room_out = room;
    const bool clock = (room > 0) & (g_runtime_host_pulse_step == 0) &
                       ((g_runtime_host_pulse_calls & (16384u - 1)) != g_runtime_host_pulse_look) &
                       (g_runtime_shadow_tick == 0);
    const bool quiet = (g_runtime_break_pc - start >= bytes) & (g_runtime_insn_trace == 0) &
                       (g_runtime_event_trace == 0) & (g_runtime_port->waits == &g_runtime_waits) &
                       (g_runtime_port->memory != nullptr) & (g_runtime_port->ewram != nullptr) &
                       (g_runtime_port->iwram != nullptr) & (g_runtime_read_observer == nullptr);
    const bool unobserved = !(g_runtime_port->access_observer && *g_runtime_port->access_observer);
    return clock && quiet && unobserved && runtime_break_quiet();
}
// A batched run's checks handed across a call or a return. A run that ends
// at a BL, a BX or a pop of the pc hands what it checked of the state only
// the host or a device step changes (traces, observers, the wait table,
// attached memory, shadow ticks, host pulses, lockstep, the hang watch, a
// stop request, a dispatch override, a frame to present, HALT) to that
// instruction, whose tick carries it, where it takes the clock's plain path,
// to where it lands; runtime_batch_ready there (a callee's entry, the
// caller's code after the call) then tests only the room and its break
// range. The record holds the clock and the pc it was handed at: whatever
// else runs first moves the clock, and the yield test's slow path drops it.
struct RuntimeBatchCarry {
    uint64_t cycles;
    uint32_t pc;  // 1: nothing handed over (no instruction lies at an odd address)
};
inline RuntimeBatchCarry g_runtime_batch_carry{0, 1};
[[gnu::always_inline]] inline void runtime_batch_hand_over(uint32_t pc) {
    g_runtime_batch_carry = {g_runtime_cycles, pc};
}
[[gnu::always_inline]] inline bool runtime_batch_carried(uint32_t pc) {
    return (g_runtime_batch_carry.pc == pc) & (g_runtime_batch_carry.cycles == g_runtime_cycles);
}
[[gnu::noinline]] inline bool runtime_batch_ready_raised(uint32_t start, uint32_t bytes, int64_t* room_out) {
    return runtime_batch_ready_with(runtime_batch_room(), start, bytes, room_out);
}
[[gnu::noinline]] inline bool runtime_batch_ready(uint32_t start, uint32_t bytes, int64_t* room_out) {
    if (__builtin_expect(g_runtime_tick_floor != 0, 0)) return runtime_batch_ready_raised(start, bytes, room_out);
    const int64_t countdown = g_runtime_event_countdown;
    const int64_t room = countdown > 0 ? countdown : 0;
    // Handed over (and no function-entry hook ran since): the room and the
    // break range are all that can have changed.
    if (runtime_batch_carried(start) & (g_runtime_fn_entry_hook == nullptr)) {
        g_runtime_batch_carry.pc = 1;
        *room_out = room;
        return (room > 0) & (g_runtime_break_pc - start >= bytes);
    }
    return runtime_batch_ready_with(room, start, bytes, room_out);
}

// True when a stretch's `total` cycles no longer all take the plain path.
[[gnu::always_inline]] inline bool runtime_batch_full(uint32_t total, int64_t room) { return int64_t(total) >= room; }

// True when a stretch may go on into another batched run [start, start +
// bytes) of its window: its `total` cycles short of the room and no break
// address there (the rest of runtime_batch_ready's answer still holds).
[[gnu::always_inline]] inline bool runtime_batch_goes_on(uint32_t total, int64_t room, uint32_t start,
                                                         uint32_t bytes) {
    return !runtime_batch_full(total, room) & (g_runtime_break_pc - start >= bytes);
}

// The plain clock advance of `cycles` already known to stay short of every
// event.
[[gnu::always_inline]] inline void runtime_batch_charge(uint32_t cycles) {
    g_runtime_event_countdown -= int64_t(cycles);
    g_runtime_cycles += cycles;
    g_runtime_pending_cycles += cycles;
}

// A stretch's `total` cycles once they reached its room: all but the last
// instruction's `last` plainly, and those as that instruction's own tick.
// Cold, as the other ways out of a stretch: GCC keeps their call sites out
// of the stretch's straight-line code.
[[gnu::noinline, gnu::cold]] inline void runtime_batch_tick(uint32_t total, uint32_t last) {
    runtime_batch_charge(total - last);
    runtime_tick_due(last);  // total reached the room: the plain path cannot take `last`
}
// The same with R15 set to `pc`, the instruction after that last one.
[[gnu::noinline, gnu::cold]] inline void runtime_batch_tick_at(uint32_t total, uint32_t last, uint32_t pc) {
    g_cpu.R[15] = pc;
    runtime_batch_tick(total, last);
}
// The charge where a stretch leaves for an instruction's ordinary form before
// running it (an access it cannot make, work-RAM code that changed, cycles
// that would reach the room).
[[gnu::noinline, gnu::cold]] inline void runtime_batch_break_off(uint32_t total) { runtime_batch_charge(total); }

// The charge where a stretch leaves after an instruction of `last` cycles
// (`total` with them).
[[gnu::always_inline]] inline void runtime_batch_leave(uint32_t total, uint32_t last, int64_t room) {
    if (__builtin_expect(runtime_batch_full(total, room), 0)) runtime_batch_tick(total, last);
    else runtime_batch_charge(total);
}

// The same with R15 set to `pc`, where the stretch leaves for the ordinary
// form after that instruction; cold, as the other ways out.
[[gnu::noinline, gnu::cold]] inline void runtime_batch_leave_at(uint32_t total, uint32_t last, int64_t room,
                                                                uint32_t pc) {
    g_cpu.R[15] = pc;
    runtime_batch_leave(total, last, room);
}

// The charge where a stretch leaves at a call or a return of `last` cycles
// (`total` with them), handing its checks over to R15 while it stays short of
// the room.
[[gnu::noinline]] inline void runtime_batch_leave_across(uint32_t total, uint32_t last, int64_t room) {
    if (__builtin_expect(runtime_batch_full(total, room), 0)) {
        runtime_batch_tick(total, last);
    } else {
        runtime_batch_charge(total);
        runtime_batch_hand_over(g_cpu.R[15]);
    }
}

// Host address of `width` bytes of work RAM, or null when the access leaves
// the area or no machine is attached (`attached`: runtime_batch_ready has
// seen both areas attached).
template <bool attached = false>
[[gnu::always_inline]] inline uint8_t* runtime_work_ram(uint32_t address, uint32_t width) {
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    const uint32_t top = address >> 24;
    if (top == 0x02) {
        const uint32_t offset = address & 0x3FFFFu;
        if ((!attached && !port.ewram) || offset + width > 0x40000u) return nullptr;
        return port.ewram + offset;
    }
    if (top == 0x03) {
        const uint32_t offset = address & 0x7FFFu;
        if ((!attached && !port.iwram) || offset + width > 0x8000u) return nullptr;
        return port.iwram + offset;
    }
    return nullptr;
}

// The plain load of bus_read_u8/u16/u32: false when the access must go
// through them (outside work RAM, or a read observer installed).
template <typename T>
[[gnu::always_inline]] inline bool runtime_ram_load(uint32_t address, uint32_t& value) {
    const uint8_t* p = runtime_work_ram(address, sizeof(T));
    if (!p || g_runtime_read_observer) return false;
    T v;
    std::memcpy(&v, p, sizeof v);  // little-endian host
    value = v;
    return true;
}

// The plain store of bus_write_u8/u16/u32, counted as a side effect: false
// when the access must go through them (outside work RAM, or an access
// observer installed).
template <typename T>
[[gnu::always_inline]] inline bool runtime_ram_store(uint32_t address, uint32_t value) {
    uint8_t* p = runtime_work_ram(address, sizeof(T));
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (!p || (port.access_observer && *port.access_observer)) return false;
    const T v = T(value);
    std::memcpy(p, &v, sizeof v);
    g_runtime_side_effects += 1;
    return true;
}

// Whether the 2 or 4 bytes of translated code at `address` in work RAM still
// hold `opcode`, as runtime_native_ram_instruction_matches answers; forced
// inline, since translated work-RAM code asks it before every instruction.
template <uint32_t length>
[[gnu::always_inline]] inline bool runtime_code_is(uint32_t address, uint32_t opcode) {
    return runtime_native_ram_instruction_matches(address, opcode, length);
}
[[gnu::always_inline]] inline bool runtime_code_is_u32(uint32_t address, uint32_t opcode) {
    return runtime_code_is<4>(address, opcode);
}
[[gnu::always_inline]] inline bool runtime_code_is_u16(uint32_t address, uint32_t opcode) {
    return runtime_code_is<2>(address, opcode);
}

// Whether the `bytes` of translated work-RAM code at `address` still hold
// `code` (little-endian), as runtime_code_is asked of each of its
// instructions of `unit` bytes would answer; a batched run asks it once where
// it is entered. Inline: with the address and length constant the in-place
// test folds to the view's checks and a run of up to 64 bytes is compared in
// unrolled 8-byte words against constants (units are built at -O1, where GCC
// leaves memcmp a call), where the call and memcmp cost three times as much;
// the memory view's own answer is out of line.
[[gnu::always_inline]] inline bool runtime_code_bytes_equal(const uint8_t* p, const char* code, uint32_t bytes) {
    if (bytes > 64) return std::memcmp(p, code, bytes) == 0;
    uint64_t diff = 0;
    uint32_t at = 0;
#pragma GCC unroll 8
    for (; at + 8 <= bytes; at += 8) {
        uint64_t live, want;
        std::memcpy(&live, p + at, 8);
        std::memcpy(&want, code + at, 8);
        diff |= live ^ want;
    }
#pragma GCC unroll 4
    for (; at < bytes; at += 2) {  // whole instructions: 2 or 4 bytes left
        uint16_t live, want;
        std::memcpy(&live, p + at, 2);
        std::memcpy(&want, code + at, 2);
        diff |= uint16_t(live ^ want);
    }
    return diff == 0;
}
[[gnu::noinline]] inline bool runtime_code_run_is_viewed(uint32_t address, const char* code, uint32_t bytes,
                                                         uint32_t unit) {
    for (uint32_t at = 0; at < bytes; at += unit) {
        uint32_t opcode = 0;
        std::memcpy(&opcode, code + at, unit);
        if (!runtime_native_ram_instruction_matches(address + at, opcode, unit)) return false;
    }
    return true;
}
[[gnu::always_inline]] inline bool runtime_code_run_is(uint32_t address, const char* code, uint32_t bytes,
                                                       uint32_t unit) {
    if (const uint8_t* p = runtime_work_ram_in_place(address, bytes)) return runtime_code_bytes_equal(p, code, bytes);
    return runtime_code_run_is_viewed(address, code, bytes, unit);
}

// ---- work RAM inside a batched stretch -----------------------------------------
// runtime_batch_ready has made sure that work RAM is attached, that nothing
// observes accesses and that the wait table is the bus's.

// Cycles of a non-sequential data access of `width` bytes to work RAM.
[[gnu::always_inline]] inline uint32_t runtime_batch_ram_cycles(uint32_t address, uint32_t width) {
    const uint32_t area = (address >> 24) & 15u;  // 0x02 EWRAM, 0x03 IWRAM
    return uint32_t(width == 4 ? g_runtime_waits.n32[area] : g_runtime_waits.n16[area]) + 1u;
}

// The plain load of bus_read_u8/u16/u32 with its cycles: false outside work RAM.
template <typename T>
[[gnu::always_inline]] inline bool runtime_batch_load(uint32_t address, uint32_t& value, uint32_t& cycles) {
    const uint8_t* p = runtime_work_ram<true>(address, sizeof(T));
    if (!p) return false;
    T v;
    std::memcpy(&v, p, sizeof v);  // little-endian host
    value = v;
    cycles = runtime_batch_ram_cycles(address, sizeof(T));
    return true;
}

// The plain store of bus_write_u8/u16/u32, counted as a side effect, with its
// cycles: false outside work RAM.
template <typename T>
[[gnu::always_inline]] inline bool runtime_batch_store(uint32_t address, uint32_t value, uint32_t& cycles) {
    uint8_t* p = runtime_work_ram<true>(address, sizeof(T));
    if (!p) return false;
    const T v = T(value);
    std::memcpy(p, &v, sizeof v);
    g_runtime_side_effects += 1;
    cycles = runtime_batch_ram_cycles(address, sizeof(T));
    return true;
}

// A cartridge ROM load inside a batched stretch, as the bus's plain ROM read
// makes it (the record of the instruction at `pc`, no side effect), with its
// non-sequential cycles from the wait table (the bus's, and no read observer:
// runtime_batch_ready has made sure). The code region or the ROM data region
// answers; runtime_batch_rom_refill the rest, false where the bus must (the
// GPIO port's registers, a mapper or ROM hook, outside the image). Out of
// line: it is asked only once work RAM has said no.
template <typename T>
[[gnu::always_inline]] inline bool runtime_batch_rom_take(const uint8_t* p, uint32_t address, uint32_t pc,
                                                          uint32_t thumb, uint32_t* value, uint32_t* cycles) {
    runtime_note_executing_instruction(pc, thumb != 0);
    T v;
    std::memcpy(&v, p, sizeof v);  // little-endian host
    *value = v;
    *cycles = uint32_t(wait_table_lookup(g_runtime_waits, address, sizeof(T), false));
    return true;
}
template <typename T>
[[gnu::noinline]] inline bool runtime_batch_rom_refill(uint32_t address, uint32_t pc, uint32_t thumb, uint32_t* value,
                                                       uint32_t* cycles) {
    const uint8_t* p = runtime_rom_data_bytes(address, sizeof(T));
    return p && runtime_batch_rom_take<T>(p, address, pc, thumb, value, cycles);
}
template <typename T>
[[gnu::noinline]] inline bool runtime_batch_rom_load(uint32_t address, uint32_t pc, uint32_t thumb, uint32_t* value,
                                                     uint32_t* cycles) {
    const uint32_t offset = address & 0x1FFFFFFu;
    if ((address >> 24) - 0x08u > 0x04u || offset - 0xC0u <= 0x0Bu) return false;
    const uint8_t* p = runtime_code_region().at(address, sizeof(T));
    if (!p) p = runtime_rom_data_region().at(address, sizeof(T));
    if (!p) return runtime_batch_rom_refill<T>(address, pc, thumb, value, cycles);
    return runtime_batch_rom_take<T>(p, address, pc, thumb, value, cycles);
}

// A store to palette RAM, VRAM or OAM inside a batched stretch, as the
// ordinary form's store through the bus makes it (the page mark, the side
// effect, the record of the instruction at `pc`), with its non-sequential
// cycles: halfwords and words in place, bytes through the bus with R15 at
// `pc`, as it records them. False outside video memory. Out of line: it is
// asked only once work RAM has said no.
template <typename T>
[[gnu::noinline]] inline bool runtime_batch_video_store(uint32_t address, uint32_t value, uint32_t pc, uint32_t thumb,
                                                        uint32_t* cycles) {
    if ((address >> 24) - 0x05u > 2u) return false;
    bool done = false;
    if constexpr (sizeof(T) > 1) done = runtime_video_store<T>(address, T(value));
    if (done) {
        runtime_note_executing_instruction(pc, thumb != 0);
    } else {
        g_cpu.R[15] = pc;
        if constexpr (sizeof(T) == 4) bus_write_u32(address, value);
        else if constexpr (sizeof(T) == 2) bus_write_u16(address, value);
        else bus_write_u8(address, value);
    }
    *cycles = uint32_t(wait_table_lookup(g_runtime_waits, address, sizeof(T), false));
    return true;
}

// A store to the save memory window (0x0E-0x0F: SRAM or flash) inside a
// batched stretch, through the bus with R15 at `pc` as the ordinary form
// makes it, with its cycles (no prefetch correction: the cartridge bus). The
// chips follow the bytes written, never the clock, so the stretch need not
// charge its cycles first. False elsewhere. Out of line: it is asked only
// once work RAM and video memory have said no.
template <typename T>
[[gnu::noinline]] inline bool runtime_batch_save_store(uint32_t address, uint32_t value, uint32_t pc, uint32_t* cycles) {
    if ((address >> 24) - 0x0Eu > 1u) return false;
    g_cpu.R[15] = pc;
    if constexpr (sizeof(T) == 4) bus_write_u32(address, value);
    else if constexpr (sizeof(T) == 2) bus_write_u16(address, value);
    else bus_write_u8(address, value);
    *cycles = uint32_t(wait_table_lookup(g_runtime_waits, address, sizeof(T), false));
    return true;
}

// Whether `region` holds all `width` bytes from `address` on (none while it
// is empty): two compares, against constants where `address` is one.
[[gnu::always_inline]] inline bool runtime_region_spans(const tolvane::RuntimeCodeRegion& region, uint32_t address,
                                                        uint32_t width) {
    return (region.first <= address) & (uint64_t(address) + (width - 1) <= region.last);
}

// A literal-pool load of cartridge ROM at a fixed `address` inside a batched
// stretch: from the ROM data region in place while it holds the literal (the
// code region follows the interpreter, which translated code seldom runs), as
// runtime_batch_rom_load takes it, else through that.
template <typename T>
[[gnu::always_inline]] inline bool runtime_batch_literal(uint32_t address, uint32_t pc, uint32_t thumb, uint32_t* value,
                                                         uint32_t* cycles) {
    const tolvane::RuntimeCodeRegion& region = runtime_rom_data_region();
    if (__builtin_expect(runtime_region_spans(region, address, sizeof(T)), 1))
        return runtime_batch_rom_take<T>(region.host + (address - region.first), address, pc, thumb, value, cycles);
    return runtime_batch_rom_load<T>(address, pc, thumb, value, cycles);
}

// Cycles of a block transfer's `count` words at `address`: the first access
// non-sequential, the rest sequential, all in one area.
[[gnu::always_inline]] inline uint32_t runtime_batch_block_cycles(uint32_t address, uint32_t count) {
    return uint32_t(wait_table_lookup(g_runtime_waits, address, 4, false)) +
           (count - 1) * uint32_t(wait_table_lookup(g_runtime_waits, address, 4, true));
}

// Host bytes of a block transfer's `count` words from `address` (aligned)
// inside a batched stretch, with their cycles (the first access
// non-sequential, the rest sequential, all in one area): null where the
// block leaves work RAM.
[[gnu::always_inline]] inline uint8_t* runtime_batch_block(uint32_t address, uint32_t count, uint32_t* cycles) {
    uint8_t* p = runtime_work_ram<true>(address, 4 * count);
    if (!p) return nullptr;
    *cycles = runtime_batch_block_cycles(address, count);
    return p;
}
// The same for a block stored to one of palette RAM, VRAM or OAM, with the
// page marks and the record of the instruction at `pc` its stores through the
// bus would leave: null outside video memory, or where the block wraps or
// reaches VRAM's empty top of its window.
[[gnu::noinline]] inline uint8_t* runtime_batch_video_block(uint32_t address, uint32_t count, uint32_t pc,
                                                            uint32_t thumb, uint32_t* cycles) {
    using Port = tolvane::RuntimeMachinePort;
    const Port& port = *g_runtime_port;
    const uint32_t top = address >> 24, bytes = 4 * count;
    if (top - 0x05u > 2u || !port.video_pages) return nullptr;
    uint8_t* p;
    if (top == 0x06) {
        const uint32_t offset = address & 0x1FFFFu;
        if (offset + bytes > Port::kVramSize) return nullptr;
        p = port.vram + offset;
        port.video_pages[offset >> Port::kVideoPageShift] = 1;
        port.video_pages[(offset + bytes - 4) >> Port::kVideoPageShift] = 1;  // the last word's
    } else {
        const uint32_t offset = address & 0x3FFu;
        if (offset + bytes > 0x400u) return nullptr;
        p = (top == 0x05 ? port.palette : port.oam) + offset;
        port.video_pages[top == 0x05 ? Port::kPalettePage : Port::kOamPage] = 1;
    }
    runtime_note_executing_instruction(pc, thumb != 0);
    *cycles = runtime_batch_block_cycles(address, count);
    return p;
}
// The same for a block loaded from plain cartridge ROM, with the record of
// the instruction at `pc` its loads leave: null where the block leaves the
// ROM's bytes the code region or ROM data region map, or reaches the GPIO
// port's registers.
[[gnu::noinline]] inline const uint8_t* runtime_batch_rom_block(uint32_t address, uint32_t count, uint32_t pc,
                                                                uint32_t thumb, uint32_t* cycles) {
    const uint32_t bytes = 4 * count, offset = address & 0x1FFFFFFu;
    if ((address >> 24) - 0x08u > 0x04u || (offset < 0xCCu && offset + bytes > 0xC0u)) return nullptr;
    const uint8_t* p = runtime_rom_data_bytes(address, 4);
    if (!p || runtime_rom_data_bytes(address + bytes - 4, 4) != p + bytes - 4) return nullptr;
    runtime_note_executing_instruction(pc, thumb != 0);
    *cycles = runtime_batch_block_cycles(address, count);
    return p;
}
// A word of such a block, read or written (each store a side effect).
[[gnu::always_inline]] inline uint32_t runtime_batch_block_get(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);  // little-endian host
    return v;
}
[[gnu::always_inline]] inline void runtime_batch_block_put(uint8_t* p, uint32_t value) {
    std::memcpy(p, &value, sizeof value);
    g_runtime_side_effects += 1;
}

// The batched accesses by width, as emitted code names them.
#define TOLVANE_BATCH_ACCESS(suffix, type)                                                                        \
    [[gnu::always_inline]] inline bool runtime_batch_load_##suffix(uint32_t address, uint32_t* value,              \
                                                                    uint32_t* cycles) {                           \
        return runtime_batch_load<type>(address, *value, *cycles);                                               \
    }                                                                                                             \
    [[gnu::always_inline]] inline bool runtime_batch_rom_##suffix(uint32_t address, uint32_t pc, uint32_t thumb,   \
                                                                   uint32_t* value, uint32_t* cycles) {         \
        return runtime_batch_rom_load<type>(address, pc, thumb, value, cycles);                                  \
    }                                                                                                             \
    [[gnu::always_inline]] inline bool runtime_batch_literal_##suffix(uint32_t address, uint32_t pc,              \
                                                                       uint32_t thumb, uint32_t* value,          \
                                                                       uint32_t* cycles) {                       \
        return runtime_batch_literal<type>(address, pc, thumb, value, cycles);                                   \
    }                                                                                                             \
    [[gnu::always_inline]] inline bool runtime_batch_store_##suffix(uint32_t address, uint32_t value,              \
                                                                     uint32_t* cycles) {                          \
        return runtime_batch_store<type>(address, value, *cycles);                                               \
    }                                                                                                             \
    [[gnu::always_inline]] inline bool runtime_batch_video_##suffix(uint32_t address, uint32_t value, uint32_t pc, \
                                                                     uint32_t thumb, uint32_t* cycles) {         \
        return runtime_batch_video_store<type>(address, value, pc, thumb, cycles);                               \
    }
TOLVANE_BATCH_ACCESS(u32, uint32_t)
TOLVANE_BATCH_ACCESS(u16, uint16_t)
TOLVANE_BATCH_ACCESS(u8, uint8_t)
#undef TOLVANE_BATCH_ACCESS
