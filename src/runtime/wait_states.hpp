#pragma once
#include <cstdint>

// Wait states per 16 MiB address window (index = address bits 24-27).
// Translated code reads the fields of g_runtime_waits directly: the layout is fixed.
struct RuntimeWaits {
    uint8_t n16[16];
    uint8_t s16[16];
    uint8_t n32[16];
    uint8_t s32[16];
    uint32_t prefetch_enabled;
    uint32_t prefetch_head;
};

extern RuntimeWaits g_runtime_waits;

void wait_table_reset(RuntimeWaits& table);
void wait_table_apply_waitcnt(RuntimeWaits& table, uint16_t value);
bool wait_table_apply_memctl(RuntimeWaits& table, uint32_t value);
// Cycles of a data access; inline, as translated code charges one at every
// work-RAM load and store.
[[gnu::always_inline]] inline int32_t wait_table_lookup(const RuntimeWaits& table, uint32_t address, uint8_t width, bool sequential) {
    if (address > 0x0FFFFFFFu) return 1;
    uint32_t r = address >> 24;
    // The SRAM bus is 8 bits wide: every access costs the same.
    if (r == 14 || r == 15) return table.n16[r] + 1;
    if (width == 4) return (sequential ? table.s32[r] : table.n32[r]) + 1;
    return (sequential ? table.s16[r] : table.n16[r]) + 1;
}

// Opcode-fetch wait states above the one access cycle.
inline int32_t wait_table_waits(const RuntimeWaits& table, uint32_t address, bool halfword, bool sequential) {
    uint32_t r = address >> 24;
    if (r > 15) return 0;
    if (sequential) return halfword ? table.s16[r] : table.s32[r];
    return halfword ? table.n16[r] : table.n32[r];
}

// The prefetch model for an instruction in the cartridge windows with the
// buffer on; moves the buffer's head. Inline: the interpreter asks it at
// every data access and internal cycle of cartridge code.
inline int32_t wait_table_prefetch_cycles(RuntimeWaits& table, int32_t cycles, uint32_t pc, bool thumb) {
    const uint32_t window = pc >> 24;
    const uint32_t fetching = pc + (thumb ? 4 : 8);
    const uint32_t distance = table.prefetch_head - fetching;
    // A head behind the fetch address or far ahead of it is an empty buffer.
    const uint32_t buffered = distance <= 15 ? distance / 2 : 0;
    const uint32_t room = 8 - buffered;
    const int32_t s = table.s16[window];
    const int32_t n = table.n16[window];
    // The halfwords fetched meanwhile: the fewest k (1 <= k <= room) whose
    // k * s + 1 cycles cover `cycles`.
    uint32_t k = 1;
    if (cycles > s + 1) {
        const uint32_t needed = s == 0 ? room : uint32_t((cycles - 2) / s) + 1;
        k = needed < room ? needed : room;
    }
    const int32_t t = int32_t(k) * s + 1;
    table.prefetch_head = fetching + 2 * (buffered + k - 1);
    const int32_t overlapped = cycles < t ? cycles : t;
    return cycles - overlapped - (n - s);
}

// Cycles the instruction at `pc` keeps the CPU busy without fetching, once
// the cartridge prefetch buffer is accounted for: `cycles` itself outside the
// cartridge windows 0x08-0x0D or with the buffer off.
inline int32_t wait_table_fetch_cycles(RuntimeWaits& table, int32_t cycles, uint32_t pc, bool thumb) {
    const uint32_t window = pc >> 24;
    if (window < 8 || window > 13 || table.prefetch_enabled == 0) return cycles;
    return wait_table_prefetch_cycles(table, cycles, pc, thumb);
}
