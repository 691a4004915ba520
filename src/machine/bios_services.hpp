#pragma once
// BIOS service emulation: a native answer to most SWIs, with the BIOS's
// cycle costs; SWIs it does not serve run in the BIOS code.
#include <cstdint>

namespace gba {

// Guest memory as the services reach it. The session uses the runtime's
// bus_read/bus_write functions (bios_runtime_memory); tests use flat memory.
struct BiosMemory {
    uint32_t (*read8)(uint32_t address);
    uint32_t (*read16)(uint32_t address);
    uint32_t (*read32)(uint32_t address);
    void (*write8)(uint32_t address, uint32_t value);
    void (*write16)(uint32_t address, uint32_t value);
    void (*write32)(uint32_t address, uint32_t value);
};
const BiosMemory& bios_runtime_memory();

// Result registers of the arithmetic services and their cycle cost.
struct BiosMathResult {
    uint32_t r0, r1, r3;
    uint32_t cycles;
};
BiosMathResult bios_div(int32_t numerator, int32_t denominator);
BiosMathResult bios_sqrt(uint32_t x);          // r1/r3 unused
BiosMathResult bios_arctan(int32_t tangent);
BiosMathResult bios_arctan2(int32_t x, int32_t y, uint32_t r1_in);

// 0 LLE (the BIOS code answers every SWI), 1 HLE (the service routine first).
void bios_set_mode(int32_t mode);
int32_t bios_mode();
const char* bios_mode_name(int32_t mode);
bool bios_hle_math_enabled();

// Serves SWI `number` on g_cpu through `memory`; false when not served.
// Charges the service's cycles with runtime_tick when served.
bool bios_hle_swi(uint32_t number);
bool bios_hle_swi_on(uint32_t number, const BiosMemory& memory, uint32_t& cycles);

// The state the BIOS leaves when it starts the cartridge at `entry`.
void bios_hle_reset(uint32_t entry);

// Decompression and unfiltering (SWIs 16-24); each returns its cycles.
// Writes stay inside the 16 MiB region of the destination and reads inside
// the region of the source, so malformed data cannot run across the map.
uint32_t bios_hle_bit_unpack(const BiosMemory& memory);
uint32_t bios_hle_lz77(const BiosMemory& memory, int mode);  // 1 Wram, 2 Vram
uint32_t bios_hle_huffman(const BiosMemory& memory);
uint32_t bios_hle_rl(const BiosMemory& memory, int mode);    // 1 Wram, 2 Vram
uint32_t bios_hle_diff8(const BiosMemory& memory, int mode); // 1 Wram, 2 Vram
uint32_t bios_hle_diff16(const BiosMemory& memory);

} // namespace gba
