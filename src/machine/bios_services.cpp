// The BIOS service routine: SWIs 6-25 and 31 answered natively on g_cpu with
// the BIOS's cycle costs; every other SWI runs in the BIOS code.
#include "machine/bios_services.hpp"

#include <cmath>

#include "machine/bus.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/memory_access.hpp"

namespace gba {
namespace {

int32_t g_bios_mode = 0;

uint32_t rt_read8(uint32_t a) { return bus_read_u8(a); }
uint32_t rt_read16(uint32_t a) { return bus_read_u16(a); }
uint32_t rt_read32(uint32_t a) { return bus_read_u32(a); }
void rt_write8(uint32_t a, uint32_t v) { bus_write_u8(a, v); }
void rt_write16(uint32_t a, uint32_t v) { bus_write_u16(a, v); }
void rt_write32(uint32_t a, uint32_t v) { bus_write_u32(a, v); }

const BiosMemory kRuntimeMemory{rt_read8, rt_read16, rt_read32, rt_write8, rt_write16, rt_write32};

// Float to 32-bit integer by truncation; 0x80000000 when out of range.
int32_t truncate_to_i32(float f) {
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return int32_t(f);
}

float angle_of(uint32_t halfword) { return float((halfword >> 8) & 0xFF) * 0.0078125f * 3.1415927f; }

void set_math(const BiosMathResult& r) {
    g_cpu.R[0] = r.r0;
    g_cpu.R[1] = r.r1;
    g_cpu.R[3] = r.r3;
}

// The BIOS accesses whole units: addresses are aligned down to the unit size.
uint32_t cpu_set(const BiosMemory& m) {
    const uint32_t control = g_cpu.R[2];
    const uint32_t count = control & 0x1FFFFF;
    const bool words = control & (1u << 26);
    const bool fill = control & (1u << 24);
    const uint32_t width = words ? 4 : 2;
    const uint32_t s = g_cpu.R[0] & ~(width - 1), d = g_cpu.R[1] & ~(width - 1);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t from = fill ? s : s + i * width;
        if (words) m.write32(d + i * width, m.read32(from));
        else m.write16(d + i * width, m.read16(from));
    }
    return 2 * count + 10;
}

bool cpu_fast_set(const BiosMemory& m, uint32_t& cycles) {
    uint32_t s = g_cpu.R[0], d = g_cpu.R[1];
    if ((s | d) & 3) return false;
    const uint32_t control = g_cpu.R[2];
    const uint32_t n = control & 0x1FFFFF;
    if (n == 0) {
        cycles = 10;
        return true;
    }
    const bool fill = control & (1u << 24);
    uint32_t buffer[8];
    if (fill) {
        const uint32_t word = m.read32(s);
        for (uint32_t& w : buffer) w = word;
    }
    uint32_t done = 0;
    do {
        if (!fill) {
            for (uint32_t& w : buffer) { w = m.read32(s); s += 4; }
        }
        for (uint32_t w : buffer) { m.write32(d, w); d += 4; }
        done += 8;
    } while (done < n);
    g_cpu.R[0] = s;
    g_cpu.R[1] = d;
    g_cpu.R[3] = buffer[1];
    cycles = ((n + 7) & ~7u) * 2 + 10;
    return true;
}

struct Affine {
    float pa, pb, pc, pd;
};
Affine affine_of(float sx, float sy, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return {c * sx, -sx * s, s * sy, sy * c};
}

// The count in r2 is the guest's word: the matrix services stop where the
// source entries or the output leave the 16 MiB region they start in, as the
// decompression services do, so one call costs the host a bounded amount of
// work.
bool same_region(uint32_t start, uint32_t first, uint32_t last) {
    return (first >> 24) == (start >> 24) && (last >> 24) == (start >> 24);
}

// The BIOS's time for `count` entries, whatever part of them fits in the
// regions: 32-bit arithmetic, as the clock is given it in one tick.
uint32_t affine_set_cycles(uint32_t per_entry, int32_t count) {
    return count > 0 ? per_entry * uint32_t(count) + 10 : 10;
}

uint32_t bg_affine_set(const BiosMemory& m) {
    const int32_t count = int32_t(g_cpu.R[2]);
    uint32_t s = g_cpu.R[0], d = g_cpu.R[1];
    int32_t i = 0;
    for (; i < count && same_region(g_cpu.R[0], s, s + 19) && same_region(g_cpu.R[1], d, d + 15);
         ++i, s += 20, d += 16) {
        const float ox = float(int32_t(m.read32(s))) / 256.0f;
        const float oy = float(int32_t(m.read32(s + 4))) / 256.0f;
        const float cx = float(int16_t(m.read16(s + 8)));
        const float cy = float(int16_t(m.read16(s + 10)));
        const float sx = float(int16_t(m.read16(s + 12))) / 256.0f;
        const float sy = float(int16_t(m.read16(s + 14))) / 256.0f;
        const Affine a = affine_of(sx, sy, angle_of(m.read16(s + 16)));
        const float start_x = ox - (cx * a.pa + cy * a.pb);
        const float start_y = oy - (cx * a.pc + cy * a.pd);
        m.write16(d, uint32_t(truncate_to_i32(a.pa * 256.0f)) & 0xFFFF);
        m.write16(d + 2, uint32_t(truncate_to_i32(a.pb * 256.0f)) & 0xFFFF);
        m.write16(d + 4, uint32_t(truncate_to_i32(a.pc * 256.0f)) & 0xFFFF);
        m.write16(d + 6, uint32_t(truncate_to_i32(a.pd * 256.0f)) & 0xFFFF);
        m.write32(d + 8, uint32_t(truncate_to_i32(start_x * 256.0f)));
        m.write32(d + 12, uint32_t(truncate_to_i32(start_y * 256.0f)));
    }
    return affine_set_cycles(60, count);
}

uint32_t obj_affine_set(const BiosMemory& m) {
    const int32_t count = int32_t(g_cpu.R[2]);
    const uint32_t stride = g_cpu.R[3];
    uint32_t s = g_cpu.R[0], d = g_cpu.R[1];
    auto outputs_in_region = [&](uint32_t at) {
        for (uint32_t k = 0; k < 4; ++k)
            if (!same_region(g_cpu.R[1], at + k * stride, at + k * stride + 1)) return false;
        return true;
    };
    int32_t i = 0;
    for (; i < count && same_region(g_cpu.R[0], s, s + 5) && outputs_in_region(d); ++i, s += 8, d += 4 * stride) {
        const float sx = float(int16_t(m.read16(s))) / 256.0f;
        const float sy = float(int16_t(m.read16(s + 2))) / 256.0f;
        const Affine a = affine_of(sx, sy, angle_of(m.read16(s + 4)));
        const float values[4] = {a.pa, a.pb, a.pc, a.pd};
        for (uint32_t k = 0; k < 4; ++k) m.write16(d + k * stride, uint32_t(truncate_to_i32(values[k] * 256.0f)) & 0xFFFF);
    }
    return affine_set_cycles(40, count);
}

uint32_t midi_key_to_freq(const BiosMemory& m) {
    const float f = float(m.read32(g_cpu.R[0] + 4));
    float e = 180.0f - float(g_cpu.R[1]);
    e = e - float(g_cpu.R[2]) * 0.00390625f;
    e = e / 12.0f;
    const float q = f / std::exp2(e);
    // Keys far above the table make the quotient leave the 64-bit range; the
    // conversion would be undefined, and the truncation's low word is 0 then.
    g_cpu.R[0] = (q > -9.2e18f && q < 9.2e18f) ? uint32_t(int64_t(q)) : 0;
    return 45;
}

} // namespace

const BiosMemory& bios_runtime_memory() { return kRuntimeMemory; }

void bios_set_mode(int32_t mode) {
    g_bios_mode = mode;
    g_runtime_swi_hle_hook = mode == 1 ? bios_hle_swi : nullptr;
}

int32_t bios_mode() { return g_bios_mode; }

const char* bios_mode_name(int32_t mode) {
    switch (mode) {
    case 0: return "LLE (recompiled BIOS)";
    case 1: return "HLE (with LLE fallback)";
    default: return "unknown";
    }
}

bool bios_hle_math_enabled() { return false; }

bool bios_hle_swi_on(uint32_t number, const BiosMemory& m, uint32_t& cycles) {
    switch (number) {
    case 6: { auto r = bios_div(int32_t(g_cpu.R[0]), int32_t(g_cpu.R[1])); set_math(r); cycles = r.cycles; return true; }
    case 7: { auto r = bios_div(int32_t(g_cpu.R[1]), int32_t(g_cpu.R[0])); set_math(r); cycles = r.cycles; return true; }
    case 8: { auto r = bios_sqrt(g_cpu.R[0]); g_cpu.R[0] = r.r0; cycles = r.cycles; return true; }
    case 9: { auto r = bios_arctan(int32_t(g_cpu.R[0])); set_math(r); cycles = r.cycles; return true; }
    case 10: { auto r = bios_arctan2(int32_t(g_cpu.R[0]), int32_t(g_cpu.R[1]), g_cpu.R[1]); set_math(r); cycles = r.cycles; return true; }
    case 11: cycles = cpu_set(m); return true;
    case 12: return cpu_fast_set(m, cycles);
    case 13:
        g_cpu.R[0] = 0xBAAE187F;
        g_cpu.R[1] = 1;
        g_cpu.R[3] = 0x4000;
        cycles = 45;
        return true;
    case 14: cycles = bg_affine_set(m); return true;
    case 15: cycles = obj_affine_set(m); return true;
    case 16: cycles = bios_hle_bit_unpack(m); return true;
    case 17: cycles = bios_hle_lz77(m, 1); return true;
    case 18: cycles = bios_hle_lz77(m, 2); return true;
    case 19: cycles = bios_hle_huffman(m); return true;
    case 20: cycles = bios_hle_rl(m, 1); return true;
    case 21: cycles = bios_hle_rl(m, 2); return true;
    case 22: cycles = bios_hle_diff8(m, 1); return true;
    case 23: cycles = bios_hle_diff8(m, 2); return true;
    case 24: cycles = bios_hle_diff16(m); return true;
    case 25:
        m.write16(0x04000088, g_cpu.R[0] != 0 ? 0x200 : 0);
        cycles = 45;
        return true;
    case 31: cycles = midi_key_to_freq(m); return true;
    default: return false;
    }
}

bool bios_hle_swi(uint32_t number) {
    uint32_t cycles = 0;
    if (!bios_hle_swi_on(number, kRuntimeMemory, cycles)) return false;
    runtime_tick(cycles);
    return true;
}

void bios_hle_reset(uint32_t entry) {
    for (int i = 0; i <= 12; ++i) g_cpu.R[i] = 0;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0;
    g_cpu.R[15] = entry;
    g_cpu.cpsr = 0x1F;
    runtime_interrupt_masks_changed();
    g_cpu.r13_bank[0] = 0x03007F00;
    g_cpu.r13_bank[2] = 0x03007FA0;
    g_cpu.r13_bank[3] = 0x03007FE0;
    g_cpu.r14_bank[2] = 0;
    g_cpu.r14_bank[3] = 0;
    bus_write_u32(0x03007FFC, 0);
    // The boot code leaves the BG2 and BG3 affine matrices at identity
    // (PA = PD = 1.0), so bitmap modes show the frame unscaled. That is the
    // BIOS's I/O state, not a write of the game: it goes into the register
    // image directly.
    if (GbaBus* bus = runtime_get_bus()) {
        for (uint32_t pa : {0x020u, 0x030u}) {
            bus->io.store16(pa, 0x100);
            bus->io.store16(pa + 6, 0x100);
        }
    }
}

} // namespace gba
