// Wait states per address window, WAITCNT and memory-control decoding, and the
// cartridge prefetch buffer model.
#include "runtime/wait_states.hpp"

void runtime_code_region_invalidate();

namespace {

constexpr uint8_t kFirstAccess[4] = {4, 3, 2, 8};

constexpr void set_window(RuntimeWaits& table, uint32_t window, uint8_t n16, uint8_t s16, uint8_t n32,
                          uint8_t s32) {
    table.n16[window] = n16;
    table.s16[window] = s16;
    table.n32[window] = n32;
    table.s32[window] = s32;
}

// A cartridge window pair on the 16-bit bus: a word is two halfword accesses.
constexpr void set_rom_pair(RuntimeWaits& table, uint32_t window, uint8_t n, uint8_t s) {
    for (uint32_t w = window; w < window + 2; ++w) set_window(table, w, n, s, uint8_t(n + s + 1), uint8_t(2 * s + 1));
}

// BIOS, internal work RAM, I/O and OAM are zero-wait; palette and VRAM have a 16-bit bus.
constexpr RuntimeWaits power_on_table() {
    RuntimeWaits table{};
    set_window(table, 0x02, 2, 2, 5, 5);
    set_window(table, 0x05, 0, 0, 1, 1);
    set_window(table, 0x06, 0, 0, 1, 1);
    set_rom_pair(table, 0x08, 4, 2);
    set_rom_pair(table, 0x0A, 4, 4);
    set_rom_pair(table, 0x0C, 4, 8);
    for (uint32_t w = 0x0E; w <= 0x0F; ++w) set_window(table, w, 4, 4, 9, 9);
    return table;
}

} // namespace

// Constant-initialised: valid before any static initialiser runs.
constinit RuntimeWaits g_runtime_waits = power_on_table();

namespace {
// The current code region carries costs taken from the live table.
void table_changed(const RuntimeWaits& table) {
    if (&table == &g_runtime_waits) runtime_code_region_invalidate();
}
} // namespace

void wait_table_reset(RuntimeWaits& table) {
    table = power_on_table();
    table_changed(table);
}

void wait_table_apply_waitcnt(RuntimeWaits& table, uint16_t value) {
    uint8_t sram = kFirstAccess[value & 3];
    set_rom_pair(table, 0x08, kFirstAccess[(value >> 2) & 3], (value & (1u << 4)) ? 1 : 2);
    set_rom_pair(table, 0x0A, kFirstAccess[(value >> 5) & 3], (value & (1u << 7)) ? 1 : 4);
    set_rom_pair(table, 0x0C, kFirstAccess[(value >> 8) & 3], (value & (1u << 10)) ? 1 : 8);
    for (uint32_t w = 0x0E; w <= 0x0F; ++w) set_window(table, w, sram, sram, uint8_t(2 * sram + 1), uint8_t(2 * sram + 1));
    table.prefetch_enabled = (value >> 14) & 1;
    table_changed(table);
}

bool wait_table_apply_memctl(RuntimeWaits& table, uint32_t value) {
    uint32_t e = 15 - ((value >> 24) & 0xF);
    if (e == 0) return false;
    set_window(table, 0x02, uint8_t(e), uint8_t(e), uint8_t(2 * e + 1), uint8_t(2 * e + 1));
    table_changed(table);
    return true;
}
