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
#include <cstring>
#include <type_traits>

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

// ---- single transfers inside a batched stretch ------------------------------------
// One call per access, out of line: the address test, the access, its
// alignment, rotation or sign extension, its cycles and the cartridge
// prefetch correction (made after the access, so a refused one never moves
// the buffer). Inline, these were most of a stretch's host code.

// What a batched single transfer hands back, in one register: the value
// loaded in the low word; in the high word 0 where the access leaves the
// stretch (nothing was read or written then), else the cycles with the
// prefetch correction (which may be negative) plus 0x10000.
using RuntimeBatchAccess = uint64_t;
[[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_access(uint32_t value, uint32_t cycles) {
    return uint64_t(cycles + 0x10000u) << 32 | value;
}
[[gnu::always_inline]] inline bool runtime_batch_taken(RuntimeBatchAccess access) { return (access >> 32) != 0; }
[[gnu::always_inline]] inline uint32_t runtime_batch_cycles(RuntimeBatchAccess access) {
    return uint32_t(access >> 32) - 0x10000u;
}

// The prefetch correction of a data access of `cycles` to `address` made by
// the instruction at `pc`: only cartridge code has one. The buffer's
// arithmetic inline: the helpers below are the only copies.
[[gnu::always_inline]] inline uint32_t runtime_batch_access_prefetch(uint32_t cycles, uint32_t address, uint32_t pc,
                                                                     uint32_t thumb) {
    if ((pc >> 24) - 0x08u > 0x05u || g_runtime_waits.prefetch_enabled == 0u || address >= 0x08000000u) return 0u;
    return uint32_t(wait_table_prefetch_cycles(g_runtime_waits, int32_t(cycles), pc, thumb != 0) - int32_t(cycles));
}

// The loads by shape: the value from the `raw` T read for the instruction's
// effective address `ea` (a halfword at an odd address rotated, the signed
// forms extended; a signed halfword at an odd address is read as a byte).
enum class RuntimeBatchLoad { word, half, byte, signed_byte, signed_half };
template <RuntimeBatchLoad shape>
[[gnu::always_inline]] inline uint32_t runtime_batch_shaped(uint32_t raw, uint32_t ea) {
    if constexpr (shape == RuntimeBatchLoad::word) {
        const uint32_t rot = (ea & 3u) * 8u;
        return rot == 0u ? raw : (raw >> rot) | (raw << (32u - rot));
    } else if constexpr (shape == RuntimeBatchLoad::half) {
        return (ea & 1u) ? (raw >> 8) | (raw << 24) : raw;
    } else if constexpr (shape == RuntimeBatchLoad::byte) {
        return raw;
    } else if constexpr (shape == RuntimeBatchLoad::signed_byte) {
        return uint32_t(int32_t(int8_t(raw)));
    } else {
        return uint32_t(int32_t(int16_t(raw)));
    }
}
// A load of a T at `address` (`ea` aligned to it) from cartridge ROM; out of
// line, asked once work RAM has said no. A cartridge address has no prefetch
// correction.
template <typename T, RuntimeBatchLoad shape>
[[gnu::noinline]] inline RuntimeBatchAccess runtime_batch_load_rom_as(uint32_t ea, uint32_t address, uint32_t pc,
                                                                      uint32_t thumb) {
    uint32_t raw, cycles;
    if (!runtime_batch_rom_load<T>(address, pc, thumb, &raw, &cycles)) return 0u;
    return runtime_batch_access(runtime_batch_shaped<shape>(raw, ea), cycles);
}
// Whether the ROM data region holds a T of plain cartridge ROM at `address`
// (aligned), clear of the GPIO port's registers; and its host bytes, or null.
template <typename T>
[[gnu::always_inline]] inline bool runtime_batch_rom_held(uint32_t address) {
    const tolvane::RuntimeCodeRegion& region = runtime_rom_data_region();
    const uint32_t offset = address & 0x1FFFFFFu;
    return runtime_region_spans(region, address, sizeof(T)) & ((address >> 24) - 0x08u <= 0x04u) &
           (offset - 0xC0u > 0x0Bu);
}
template <typename T>
[[gnu::always_inline]] inline const uint8_t* runtime_batch_rom_in_place(uint32_t address) {
    const tolvane::RuntimeCodeRegion& region = runtime_rom_data_region();
    return runtime_batch_rom_held<T>(address) ? region.host + (address - region.first) : nullptr;
}
// A literal of the pool (a fixed cartridge address): from the ROM data region
// in place, else as any ROM load.
template <typename T, RuntimeBatchLoad shape>
[[gnu::noinline]] inline RuntimeBatchAccess runtime_batch_pool_as(uint32_t ea, uint32_t address, uint32_t pc,
                                                                  uint32_t thumb) {
    if (const uint8_t* rom = runtime_batch_rom_in_place<T>(address); __builtin_expect(rom != nullptr, 1)) {
        runtime_note_executing_instruction(pc, thumb != 0);
        T v;
        std::memcpy(&v, rom, sizeof v);  // little-endian host
        return runtime_batch_access(runtime_batch_shaped<shape>(v, ea),
                                    uint32_t(wait_table_lookup(g_runtime_waits, address, sizeof(T), false)));
    }
    return runtime_batch_load_rom_as<T, shape>(ea, address, pc, thumb);
}
// A load from work RAM, else cartridge ROM: the ROM data region in place,
// as runtime_batch_rom_load would take it, the rest out of line.
template <typename T, RuntimeBatchLoad shape>
[[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_load_width(uint32_t ea, uint32_t address, uint32_t pc,
                                                                          uint32_t thumb) {
    const uint8_t* p = runtime_work_ram<true>(address, sizeof(T));
    if (!p) {
        const uint8_t* rom = runtime_batch_rom_in_place<T>(address);
        if (!rom) return runtime_batch_load_rom_as<T, shape>(ea, address, pc, thumb);
        runtime_note_executing_instruction(pc, thumb != 0);
        T v;
        std::memcpy(&v, rom, sizeof v);  // little-endian host
        return runtime_batch_access(runtime_batch_shaped<shape>(v, ea),
                                    uint32_t(wait_table_lookup(g_runtime_waits, address, sizeof(T), false)));
    }
    T v;
    std::memcpy(&v, p, sizeof v);  // little-endian host
    const uint32_t cycles = runtime_batch_ram_cycles(address, sizeof(T));
    return runtime_batch_access(runtime_batch_shaped<shape>(v, ea),
                                cycles + runtime_batch_access_prefetch(cycles + 1u, ea, pc, thumb));
}
// The access's type by shape (a signed halfword at an odd address is a byte).
template <RuntimeBatchLoad shape>
using RuntimeBatchLoadType =
    std::conditional_t<shape == RuntimeBatchLoad::word, uint32_t,
                       std::conditional_t<shape == RuntimeBatchLoad::half || shape == RuntimeBatchLoad::signed_half,
                                          uint16_t, uint8_t>>;
template <RuntimeBatchLoad shape>
[[gnu::noinline]] inline RuntimeBatchAccess runtime_batch_load_as(uint32_t ea, uint32_t pc, uint32_t thumb) {
    if constexpr (shape == RuntimeBatchLoad::signed_half) {
        if (ea & 1u) return runtime_batch_load_as<RuntimeBatchLoad::signed_byte>(ea, pc, thumb);
    }
    using T = RuntimeBatchLoadType<shape>;
    return runtime_batch_load_width<T, shape>(ea, ea & ~uint32_t(sizeof(T) - 1), pc, thumb);
}
template <RuntimeBatchLoad shape>
[[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_pool_load(uint32_t ea, uint32_t pc, uint32_t thumb) {
    if constexpr (shape == RuntimeBatchLoad::signed_half) {
        if (ea & 1u) return runtime_batch_pool_as<uint8_t, RuntimeBatchLoad::signed_byte>(ea, ea, pc, thumb);
    }
    using T = RuntimeBatchLoadType<shape>;
    return runtime_batch_pool_as<T, shape>(ea, ea & ~uint32_t(sizeof(T) - 1), pc, thumb);
}
// A literal of the pool whose `value` the translation read from the image:
// in place while the ROM data region holds its address (plain ROM, its bytes
// the image's), with the cycles and the record of the instruction that
// runtime_batch_pool_as gives it; else that.
template <RuntimeBatchLoad shape>
[[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_literal_load(uint32_t ea, uint32_t value, uint32_t pc,
                                                                            uint32_t thumb) {
    using T = RuntimeBatchLoadType<shape>;
    if (__builtin_expect(runtime_batch_rom_held<T>(ea), 1)) {
        runtime_note_executing_instruction(pc, thumb != 0);
        return runtime_batch_access(value, uint32_t(wait_table_lookup(g_runtime_waits, ea, sizeof(T), false)));
    }
    return runtime_batch_pool_load<shape>(ea, pc, thumb);
}
// A store of a T to video memory, else the save memory, inside a stretch,
// out of line.
template <typename T>
[[gnu::noinline]] inline RuntimeBatchAccess runtime_batch_store_video_as(uint32_t address, uint32_t value, uint32_t pc,
                                                                         uint32_t thumb) {
    uint32_t cycles;
    if (runtime_batch_video_store<T>(address, value, pc, thumb, &cycles))
        return runtime_batch_access(0u, cycles + runtime_batch_access_prefetch(cycles, address, pc, thumb));
    if (!runtime_batch_save_store<T>(address, value, pc, &cycles)) return 0u;
    return runtime_batch_access(0u, cycles);
}
// A store of a T at `address` (aligned to its width): work RAM, else video
// memory or the save memory.
template <typename T>
[[gnu::noinline]] inline RuntimeBatchAccess runtime_batch_store_as(uint32_t address, uint32_t value, uint32_t pc,
                                                                   uint32_t thumb) {
    uint8_t* p = runtime_work_ram<true>(address, sizeof(T));
    if (!p) return runtime_batch_store_video_as<T>(address, value, pc, thumb);
    const T v = T(value);
    std::memcpy(p, &v, sizeof v);
    g_runtime_side_effects += 1;
    const uint32_t cycles = runtime_batch_ram_cycles(address, sizeof(T));
    return runtime_batch_access(0u, cycles + runtime_batch_access_prefetch(cycles, address, pc, thumb));
}
// As emitted code names them.
#define TOLVANE_BATCH_TRANSFER(name, shape)                                                                       \
    [[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_##name(uint32_t ea, uint32_t pc, uint32_t thumb) { \
        return runtime_batch_load_as<RuntimeBatchLoad::shape>(ea, pc, thumb);                                     \
    }                                                                                                             \
    [[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_##name##_pool(uint32_t ea, uint32_t pc,          \
                                                                                uint32_t thumb) {                 \
        return runtime_batch_pool_load<RuntimeBatchLoad::shape>(ea, pc, thumb);                                   \
    }                                                                                                             \
    [[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_##name##_literal(uint32_t ea, uint32_t value,    \
                                                                                   uint32_t pc, uint32_t thumb) { \
        return runtime_batch_literal_load<RuntimeBatchLoad::shape>(ea, value, pc, thumb);                         \
    }
TOLVANE_BATCH_TRANSFER(ldr, word)
TOLVANE_BATCH_TRANSFER(ldrh, half)
TOLVANE_BATCH_TRANSFER(ldrb, byte)
TOLVANE_BATCH_TRANSFER(ldrsb, signed_byte)
TOLVANE_BATCH_TRANSFER(ldrsh, signed_half)
#undef TOLVANE_BATCH_TRANSFER
[[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_str(uint32_t address, uint32_t value, uint32_t pc,
                                                                   uint32_t thumb) {
    return runtime_batch_store_as<uint32_t>(address, value, pc, thumb);
}
[[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_strh(uint32_t address, uint32_t value, uint32_t pc,
                                                                    uint32_t thumb) {
    return runtime_batch_store_as<uint16_t>(address, value, pc, thumb);
}
[[gnu::always_inline]] inline RuntimeBatchAccess runtime_batch_strb(uint32_t address, uint32_t value, uint32_t pc,
                                                                    uint32_t thumb) {
    return runtime_batch_store_as<uint8_t>(address, value, pc, thumb);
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
