#pragma once
// What translated guest code is compiled against: the execution core's
// declarations plus the inline helpers, macros and constants the translation
// scheme names. Include it only from generated units (and tests of them): the
// tick macro below replaces the out-of-line runtime_tick.
//
// Units must be compiled with sibling calls optimised in every build type (-O2,
// or -O1 -foptimize-sibling-calls): the TOLVANE_TAIL forms are `call; return;`
// pairs that only become jumps then, and the host stack grows by one frame per
// guest call in progress only then.
#include <cstdint>

#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/flags.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/mod_hooks.hpp"
#include "runtime/probes.hpp"
#include "runtime/registers.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"
#include "runtime/yield.hpp"
#include "runtime/fast_paths.hpp"

// Each instruction frame opens with runtime_frame_enter: the yield test (the
// core's break test, called only when it has something to do), then the
// instruction trace; it closes with the cycle charge, the clock's plain path
// first. Both are calls, not inline: a unit holds thousands of frames, and
// their inline copies were half of its compile time for no fewer cycles.
// Where the yield test acts, what a batched run handed over is dropped: the
// host may change anything there.
[[gnu::noinline]] inline bool runtime_frame_enter() {
    if (!runtime_break_idle()) {
        g_runtime_batch_carry.pc = 1;
        if (runtime_break()) return true;
    }
    if (g_runtime_insn_trace) runtime_insn_fp();
    return false;
}
[[gnu::noinline]] inline void runtime_frame_tick(uint32_t cycles) { runtime_tick_plain(cycles); }
// The tick of a call or a return at `pc` (BL, BX, a pop of the pc), which
// carries what the batched run before it handed over to R15 while it takes
// the plain path.
[[gnu::noinline]] inline void runtime_tick_carry(uint32_t cycles, uint32_t pc) {
    const bool held = runtime_batch_carried(pc);
    if (__builtin_expect(runtime_tick_try_plain(cycles), 1)) {
        if (held) runtime_batch_hand_over(g_cpu.R[15]);
        return;
    }
    runtime_tick(cycles);
}
#define runtime_tick(cycles) runtime_frame_tick(cycles)

// The ordinary form's data accesses: the cycles from the wait table while it
// is the bus's timing, and loads from work RAM or plain cartridge ROM in place
// (with the bus's record of the instruction at R15), the rest from the bus.
// Calls, as the frames are: one in each instruction that accesses memory.
[[gnu::noinline]] inline uint32_t runtime_frame_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential) {
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (port.memory && port.waits == &g_runtime_waits)
        return uint32_t(wait_table_lookup(g_runtime_waits, address, uint8_t(width), sequential != 0));
    return runtime_mem_cycles(address, width, sequential);
}
template <typename T>
[[gnu::noinline]] inline uint32_t runtime_frame_read(uint32_t address, uint32_t (*bus)(uint32_t)) {
    uint32_t value, cycles;
    if (runtime_ram_load<T>(address, value)) return value;
    if (!g_runtime_read_observer &&
        runtime_batch_rom_load<T>(address, g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0, &value, &cycles))
        return value;
    return bus(address);
}
// A store of the ordinary form through the bus, with its trace event; the
// value cut to the width. One call where the two were a test and two calls.
template <uint32_t width>
[[gnu::always_inline]] inline void runtime_traced_store(uint32_t pc, uint32_t address, uint32_t value) {
    const uint32_t v = width == 4 ? value : value & ((1u << (8 * width)) - 1u);
    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, address, v, width);
    if constexpr (width == 4) bus_write_u32(address, v);
    else if constexpr (width == 2) bus_write_u16(address, v);
    else bus_write_u8(address, v);
}
[[gnu::noinline]] inline void runtime_traced_store_u32(uint32_t pc, uint32_t address, uint32_t value) {
    runtime_traced_store<4>(pc, address, value);
}
[[gnu::noinline]] inline void runtime_traced_store_u16(uint32_t pc, uint32_t address, uint32_t value) {
    runtime_traced_store<2>(pc, address, value);
}
[[gnu::noinline]] inline void runtime_traced_store_u8(uint32_t pc, uint32_t address, uint32_t value) {
    runtime_traced_store<1>(pc, address, value);
}
#define runtime_mem_cycles(address, width, sequential) runtime_frame_mem_cycles(address, width, sequential)
#define bus_read_u32(address) runtime_frame_read<uint32_t>(address, bus_read_u32)
#define bus_read_u16(address) runtime_frame_read<uint16_t>(address, bus_read_u16)
#define bus_read_u8(address) runtime_frame_read<uint8_t>(address, bus_read_u8)

inline uint32_t cpsr_c() { return (g_cpu.cpsr >> 29) & 1u; }
inline uint32_t cpsr_v() { return (g_cpu.cpsr >> 28) & 1u; }

// N plus S fetch waits of the target's region for a refill in the given state;
// nothing above the 28-bit address space.
inline uint32_t runtime_refill_cycles(uint32_t target, uint32_t thumb) {
    if (target > 0x0FFFFFFFu) return 0u;
    const uint32_t region = target >> 24;
    if (thumb) return uint32_t(g_runtime_waits.n16[region]) + g_runtime_waits.s16[region];
    return uint32_t(g_runtime_waits.n32[region]) + g_runtime_waits.s32[region];
}

// Cartridge prefetch correction of a data access or multiply at `pc`: only
// while the buffer is enabled and the access does not itself reach the
// cartridge (which stops the buffer in the bus model).
inline uint32_t runtime_prefetch_adjust(uint32_t cycles, uint32_t address, uint32_t pc, uint32_t thumb) {
    if (g_runtime_waits.prefetch_enabled == 0u || address >= 0x08000000u) return 0u;
    return runtime_prefetch_adjust(cycles, pc, thumb);
}

// runtime_prefetch_adjust inside a batched stretch of cartridge code: the test inline,
// the buffer's arithmetic a call (no shadow tick runs in a stretch, so the
// buffer's head simply moves). Inline at each of a unit's batched data
// accesses, that arithmetic was an eighth of the unit's compile time.
[[gnu::noinline]] inline uint32_t runtime_batch_prefetch_cycles(uint32_t cycles, uint32_t pc, uint32_t thumb) {
    return uint32_t(wait_table_prefetch_cycles(g_runtime_waits, int32_t(cycles), pc, thumb != 0) - int32_t(cycles));
}
[[gnu::always_inline]] inline uint32_t runtime_batch_prefetch_adjust(uint32_t cycles, uint32_t address, uint32_t pc,
                                                                     uint32_t thumb) {
    if (g_runtime_waits.prefetch_enabled == 0u || address >= 0x08000000u) return 0u;
    return runtime_batch_prefetch_cycles(cycles, pc, thumb);
}

// An ALU immediate the game may override at this pc.
inline uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t immediate) {
    uint32_t out = immediate;
    if (g_runtime_immediate_hook && g_runtime_immediate_hook(pc, immediate, &out)) return out;
    return immediate;
}

#define TOLVANE_TAIL_DISPATCH(pc) { runtime_dispatch(pc); return; }
#define TOLVANE_TAIL_UNMATCHED(pc) { runtime_dispatch_unmatched(pc); return; }
#define TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target) { runtime_dispatch_with_exchange(target); return; }
#define TOLVANE_TAIL_CALL(name) { name(); return; }
#define TOLVANE_TAIL_SWI(imm) { runtime_swi(imm); return; }
