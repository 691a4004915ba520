/* The runtime as an overlay library sees it: the callback table it receives
 * in overlay_init, and the names of the translation scheme mapped onto that
 * table through g_ovl: the inline fast paths read the runtime's state in
 * place, the rest are calls through its slots. Valid as C (tcc) and as C++ (g++ -x c++). */
#ifndef OVERLAY_RUNTIME_ARM_H
#define OVERLAY_RUNTIME_ARM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#define OVERLAY_RUNTIME_ABI 8u
#define OVERLAY_CALLBACK_SLOTS 71

typedef struct GbaCpuState {
    uint32_t R[16];
    uint32_t cpsr;
    uint32_t r13_bank[6];
    uint32_t r14_bank[6];
    uint32_t spsr_bank[6];
    uint32_t r8_r12_usr[5];
    uint32_t r8_r12_fiq[5];
} GbaCpuState;

typedef struct RuntimeWaits {
    uint8_t n16[16];
    uint8_t s16[16];
    uint8_t n32[16];
    uint8_t s32[16];
    uint32_t prefetch_enabled;
    uint32_t prefetch_head;
} RuntimeWaits;

/* The leading fields of the runtime's machine record, as far as the fast
 * paths read it (the runtime pins the same offsets). */
typedef struct OverlayMachinePort {
    uint32_t exec_pc;
    bool exec_thumb;
    bool bios_readable;
    uint32_t bios_latch;
    bool halted;
    uint32_t dma_stall_cycles;
    const uint16_t* ie;
    const uint16_t* if_;
    const uint16_t* ime;
    void* bus;
    void* ppu;
    void* memory;
    uint8_t* ewram;
    uint8_t* iwram;
    void* const* access_observer;
    void* device_calls[4];
    uint64_t* unmapped_count;
    void* log_unmapped;
    void* memory_view;
    const uint64_t* ppu_frame_count;
    const uint16_t* ppu_vcount;
    void* code_region;
    RuntimeWaits* waits;
    void* instruction_is_deferrable;
    void* sound_info_json;
    uint32_t last_bios_word;
    void* bios_bytes;
    uint8_t* palette; /* 1 KiB */
    uint8_t* vram;    /* 96 KiB */
    uint8_t* oam;     /* 1 KiB */
    uint8_t* video_pages; /* a byte per 1 KiB page of VRAM, then palette RAM's, then OAM's */
} OverlayMachinePort;

/* One pointer-sized slot each, in this order; slot 0 is the ABI version. */
typedef struct GbaOverlayCallbacks {
    uintptr_t abi_version;
    GbaCpuState* g_cpu;
    uint32_t* g_runtime_insn_trace;
    uint64_t* g_runtime_cycles;
    uint32_t* g_runtime_break_pc;
    uint32_t (*bus_read_u32)(uint32_t address);
    uint32_t (*bus_read_u16)(uint32_t address);
    uint32_t (*bus_read_u8)(uint32_t address);
    void (*bus_write_u32)(uint32_t address, uint32_t value);
    void (*bus_write_u16)(uint32_t address, uint32_t value);
    void (*bus_write_u8)(uint32_t address, uint32_t value);
    bool (*arm_cond_passes)(uint32_t cond);
    uint32_t (*arm_shift_lsl)(uint32_t value, uint32_t amount, uint32_t set_carry);
    uint32_t (*arm_shift_lsr)(uint32_t value, uint32_t amount, uint32_t set_carry);
    uint32_t (*arm_shift_asr)(uint32_t value, uint32_t amount, uint32_t set_carry);
    uint32_t (*arm_shift_ror)(uint32_t value, uint32_t amount, uint32_t set_carry);
    void (*arm_set_nz)(uint32_t result);
    void (*arm_set_nzc_logic)(uint32_t result, bool carry);
    void (*arm_set_nzcv_add)(uint32_t a, uint32_t b, uint32_t result);
    void (*arm_set_nzcv_adc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
    void (*arm_set_nzcv_sub)(uint32_t a, uint32_t b, uint32_t result);
    void (*arm_set_nzcv_sbc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
    void (*runtime_dispatch)(uint32_t pc);
    void (*runtime_dispatch_with_exchange)(uint32_t target);
    void (*runtime_call_push_return)(uint32_t return_pc);
    bool (*runtime_call_should_return)(uint32_t target);
    void (*runtime_call_cancel_return)(uint32_t return_pc);
    void (*runtime_tick)(uint32_t cycles);
    bool (*runtime_should_yield)(void);
    uint32_t (*runtime_mem_cycles)(uint32_t address, uint32_t width, uint32_t sequential);
    uint32_t (*runtime_mul_cycles)(uint32_t value, uint32_t is_signed, uint32_t extra);
    void (*runtime_swi)(uint32_t immediate);
    void (*runtime_irq)(uint32_t return_address);
    uint32_t (*runtime_mrs_cpsr)(void);
    uint32_t (*runtime_mrs_spsr)(void);
    void (*runtime_msr_cpsr)(uint32_t value, uint32_t fields);
    void (*runtime_msr_spsr)(uint32_t value, uint32_t fields);
    uint32_t (*runtime_read_user_reg)(uint32_t reg);
    void (*runtime_write_user_reg)(uint32_t reg, uint32_t value);
    void (*runtime_exception_return)(uint32_t pc);
    void (*runtime_restore_cpsr_from_spsr)(void);
    void (*runtime_insn_fp)(void);
    void (*runtime_trace_event)(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux);
    void (*runtime_unimplemented_op)(const char* what, uint32_t pc);
    void (**g_runtime_fn_entry_hook)(uint32_t pc);
    void (*runtime_idle_backedge)(uint32_t loop_head_pc);
    bool (*gba_mod_function_entry)(uint32_t pc, uint32_t thumb, GbaCpuState* cpu);
    uint32_t* g_runtime_event_trace;
    RuntimeWaits* g_runtime_waits;
    uint32_t (*runtime_exception_return_refill)(uint32_t target);
    uint32_t (*runtime_prefetch_adjust)(uint32_t cycles, uint32_t pc, uint32_t thumb);
    uint32_t* g_runtime_resume_pc;
    /* The calling thread's placement base of relocatable RAM code. */
    uint32_t* (*g_runtime_native_ram_base)(void);
    /* Read and written in place by the inline fast paths below. */
    int64_t* g_runtime_event_countdown;
    const int64_t* g_runtime_tick_floor;
    uint64_t* g_runtime_pending_cycles;
    uint32_t* g_runtime_host_pulse_calls;
    const uint32_t* g_runtime_host_pulse_step;
    const uint32_t* g_runtime_host_pulse_look;
    uint64_t* g_runtime_side_effects;
    const bool* g_runtime_lockstep;
    const bool* g_runtime_hang_watch;
    const bool* stop_after_present;
    void* const* g_runtime_dispatch_override;
    const uint64_t* g_runtime_vblank_count;
    const uint64_t* g_runtime_presented_vblank;
    const uint32_t* g_runtime_irq_depth;
    OverlayMachinePort* const* g_runtime_port;
    void* const* g_runtime_read_observer;
    const uint32_t* g_runtime_shadow_tick;
    void (*runtime_tick_due)(uint32_t cycles);
} GbaOverlayCallbacks;

#ifdef __cplusplus
#define OVERLAY_STATIC_ASSERT static_assert
#else
#define OVERLAY_STATIC_ASSERT _Static_assert
#endif
OVERLAY_STATIC_ASSERT(sizeof(GbaOverlayCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*), "71 pointer-sized slots");
OVERLAY_STATIC_ASSERT(offsetof(OverlayMachinePort, halted) == 12 && offsetof(OverlayMachinePort, memory) == 64 &&
                          offsetof(OverlayMachinePort, ewram) == 72 && offsetof(OverlayMachinePort, iwram) == 80 &&
                          offsetof(OverlayMachinePort, access_observer) == 88 && offsetof(OverlayMachinePort, waits) == 176 &&
                          offsetof(OverlayMachinePort, vram) == 224 && offsetof(OverlayMachinePort, video_pages) == 240,
                      "the runtime's machine record");

/* The library's own copy of the table, taken by overlay_bind in overlay_init:
 * its slots sit at fixed addresses of the library, and nothing outside can
 * change them, so the compiler keeps what it loaded from them. */
static GbaOverlayCallbacks g_ovl_copy;
#define g_ovl (&g_ovl_copy)
static inline void overlay_bind(const GbaOverlayCallbacks* table) { g_ovl_copy = *table; }

/* Globals: read and written through their slots. */
#define g_cpu (*g_ovl->g_cpu)
#define g_runtime_insn_trace (*g_ovl->g_runtime_insn_trace)
#define g_runtime_cycles (*g_ovl->g_runtime_cycles)
#define g_runtime_break_pc (*g_ovl->g_runtime_break_pc)
#define g_runtime_fn_entry_hook (*g_ovl->g_runtime_fn_entry_hook)
#define g_runtime_event_trace (*g_ovl->g_runtime_event_trace)
#define g_runtime_waits (*g_ovl->g_runtime_waits)
#define g_runtime_resume_pc (*g_ovl->g_runtime_resume_pc)
#define g_runtime_native_ram_base (*g_ovl->g_runtime_native_ram_base())

#define CPSR_N_BIT (1u << 31)
#define CPSR_Z_BIT (1u << 30)
#define CPSR_C_BIT (1u << 29)
#define CPSR_V_BIT (1u << 28)
#define CPSR_T_BIT (1u << 5)

/* The condition test and the flag setters, by the runtime's own rules, here
 * without a call (their slots stay filled for libraries built before). */
static inline bool arm_cond_passes(uint32_t cond) {
    const uint32_t c = g_cpu.cpsr;
    const bool n = (c & CPSR_N_BIT) != 0u, z = (c & CPSR_Z_BIT) != 0u, cf = (c & CPSR_C_BIT) != 0u,
               v = (c & CPSR_V_BIT) != 0u;
    switch (cond & 15u) {
    case 0: return z;
    case 1: return !z;
    case 2: return cf;
    case 3: return !cf;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return cf && !z;
    case 9: return !cf || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return true;
    default: return false;
    }
}
static inline uint32_t overlay_nz_bits(uint32_t result) {
    return (result & CPSR_N_BIT) | (result == 0u ? CPSR_Z_BIT : 0u);
}
static inline void arm_set_nz(uint32_t result) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT)) | overlay_nz_bits(result);
}
static inline void arm_set_nzc_logic(uint32_t result, bool carry) {
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT)) | overlay_nz_bits(result) |
                 (carry ? CPSR_C_BIT : 0u);
}
/* N and Z from the result the caller computed; C and V from x + y + carry_in. */
static inline void overlay_set_nzcv(uint32_t result, uint32_t x, uint32_t y, uint32_t carry_in) {
    const uint64_t wide = (uint64_t)x + (uint64_t)y + (uint64_t)carry_in;
    const uint32_t sum = (uint32_t)wide;
    g_cpu.cpsr = (g_cpu.cpsr & ~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT)) | overlay_nz_bits(result) |
                 ((wide >> 32) != 0u ? CPSR_C_BIT : 0u) | ((((x ^ sum) & (y ^ sum)) >> 31) != 0u ? CPSR_V_BIT : 0u);
}
static inline void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) { overlay_set_nzcv(result, a, b, 0u); }
static inline void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    overlay_set_nzcv(result, a, b, carry_in);
}
static inline void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) { overlay_set_nzcv(result, a, ~b, 1u); }
static inline void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    overlay_set_nzcv(result, a, ~b, carry_in);
}

/* The wait-table cost of a data access, as the bus reckons it. */
static inline uint32_t overlay_wait_lookup(const RuntimeWaits* table, uint32_t address, uint32_t width,
                                           uint32_t sequential) {
    const uint32_t r = address >> 24;
    if (address > 0x0FFFFFFFu) return 1u;
    if (r == 14u || r == 15u) return table->n16[r] + 1u;
    if (width == 4u) return (sequential ? table->s32[r] : table->n32[r]) + 1u;
    return (sequential ? table->s16[r] : table->n16[r]) + 1u;
}
/* Cycles of a data access: from the wait table while it is the bus's timing. */
static inline uint32_t runtime_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential) {
    const OverlayMachinePort* port = *g_ovl->g_runtime_port;
    if (port->memory && port->waits == &g_runtime_waits)
        return overlay_wait_lookup(port->waits, address, width, sequential);
    return g_ovl->runtime_mem_cycles(address, width, sequential);
}

/* Host address of `width` bytes of work RAM, or null outside it or with no
 * machine attached. */
static inline uint8_t* overlay_work_ram(uint32_t address, uint32_t width) {
    const OverlayMachinePort* port = *g_ovl->g_runtime_port;
    const uint32_t top = address >> 24;
    if (top == 0x02u) {
        const uint32_t offset = address & 0x3FFFFu;
        if (!port->ewram || offset + width > 0x40000u) return 0;
        return port->ewram + offset;
    }
    if (top == 0x03u) {
        const uint32_t offset = address & 0x7FFFu;
        if (!port->iwram || offset + width > 0x8000u) return 0;
        return port->iwram + offset;
    }
    return 0;
}
/* Work RAM read in place while nothing observes reads; the rest by the bus. */
static inline const uint8_t* overlay_load_bytes(uint32_t address, uint32_t width) {
    const uint8_t* p = overlay_work_ram(address, width);
    return p && !*g_ovl->g_runtime_read_observer ? p : 0;
}
/* Work RAM written in place, counted as a side effect, while nothing observes
 * accesses; null leaves the store to the bus. */
static inline uint8_t* overlay_store_bytes(uint32_t address, uint32_t width) {
    uint8_t* p = overlay_work_ram(address, width);
    void* const* observer = (*g_ovl->g_runtime_port)->access_observer;
    if (!p || (observer && *observer)) return 0;
    *g_ovl->g_runtime_side_effects += 1u;
    return p;
}
static inline uint32_t bus_read_u32(uint32_t address) {
    const uint8_t* p = overlay_load_bytes(address, 4u);
    uint32_t v;
    if (!p) return g_ovl->bus_read_u32(address);
    memcpy(&v, p, sizeof v); /* little-endian host */
    return v;
}
static inline uint32_t bus_read_u16(uint32_t address) {
    const uint8_t* p = overlay_load_bytes(address, 2u);
    uint16_t v;
    if (!p) return g_ovl->bus_read_u16(address);
    memcpy(&v, p, sizeof v);
    return v;
}
static inline uint32_t bus_read_u8(uint32_t address) {
    const uint8_t* p = overlay_load_bytes(address, 1u);
    return p ? *p : g_ovl->bus_read_u8(address);
}
static inline void bus_write_u32(uint32_t address, uint32_t value) {
    uint8_t* p = overlay_store_bytes(address, 4u);
    if (p) memcpy(p, &value, sizeof value);
    else g_ovl->bus_write_u32(address, value);
}
static inline void bus_write_u16(uint32_t address, uint32_t value) {
    uint8_t* p = overlay_store_bytes(address, 2u);
    const uint16_t v = (uint16_t)value;
    if (p) memcpy(p, &v, sizeof v);
    else g_ovl->bus_write_u16(address, value);
}
static inline void bus_write_u8(uint32_t address, uint32_t value) {
    uint8_t* p = overlay_store_bytes(address, 1u);
    if (p) *p = (uint8_t)value;
    else g_ovl->bus_write_u8(address, value);
}

/* The clock's plain path in place: nothing falls due within `cycles` and the
 * host-pulse count stays short of its next clock look; else runtime_tick. */
static inline void runtime_tick(uint32_t cycles) {
    const GbaOverlayCallbacks* o = g_ovl;
    const int64_t left = *o->g_runtime_event_countdown - (int64_t)cycles;
    const uint32_t calls = *o->g_runtime_host_pulse_calls + *o->g_runtime_host_pulse_step;
    if ((left > *o->g_runtime_tick_floor) & ((calls & 16383u) != *o->g_runtime_host_pulse_look) & (cycles != 0u)) {
        *o->g_runtime_event_countdown = left;
        g_runtime_cycles += cycles;
        *o->g_runtime_pending_cycles += cycles;
        *o->g_runtime_host_pulse_calls = calls;
    } else {
        o->runtime_tick(cycles);
    }
}

/* True when nothing but the pc can make the yield test act. */
static inline bool overlay_break_quiet(void) {
    const GbaOverlayCallbacks* o = g_ovl;
    if (*o->g_runtime_lockstep | *o->g_runtime_hang_watch | *o->stop_after_present |
        (*o->g_runtime_dispatch_override != 0) |
        (*o->g_runtime_vblank_count - *o->g_runtime_presented_vblank > (uint64_t)(*o->g_runtime_irq_depth != 0u)))
        return false;
    return !(*o->g_runtime_port)->halted;
}
/* True when the yield test would do nothing at R15: no break address or BIOS
 * latch there, and nothing else it looks at is armed. */
static inline bool overlay_break_idle(void) {
    const uint32_t pc = g_cpu.R[15];
    if ((g_runtime_break_pc == pc) | (pc <= 0x3FFFu)) return false;
    return overlay_break_quiet();
}

/* What the bus's fetch of the BIOS instruction at R15 leaves (the runtime's
 * runtime_bios_fetched): the BIOS readable, the opcode it prefetches (the
 * word at pc + 8, or the halfword at pc + 4 twice) in the latch and, in ARM
 * state, its own opcode as the last BIOS word. */
static inline void overlay_bios_fetched(void) {
    typedef const uint8_t* (*BiosBytes)(const OverlayMachinePort* port);
    OverlayMachinePort* port = *g_ovl->g_runtime_port;
    const uint32_t pc = g_cpu.R[15];
    const bool thumb = (g_cpu.cpsr & 0x20u) != 0u;
    const uint8_t* bytes = port->bios_bytes ? ((BiosBytes)port->bios_bytes)(port) : 0;
    port->bios_readable = true;
    if (!bytes || pc > (thumb ? 0x3FFAu : 0x3FF4u)) return;
    if (thumb) {
        uint16_t half;
        memcpy(&half, bytes + pc + 4u, sizeof half);
        port->bios_latch = half * 0x10001u;
    } else {
        memcpy(&port->bios_latch, bytes + pc + 8u, 4u);
        memcpy(&port->last_bios_word, bytes + pc, 4u);
    }
}

/* The opening of each instruction frame: the yield test, then the trace; a
 * BIOS instruction that runs is fetched as the bus fetches it. */
static inline bool runtime_frame_enter(void) {
    if (!overlay_break_idle()) {
        if (g_ovl->runtime_should_yield()) return true;
        if (g_cpu.R[15] <= 0x3FFFu) overlay_bios_fetched();
    }
    if (g_runtime_insn_trace) g_ovl->runtime_insn_fp();
    return false;
}

/* Batched straight runs, by the runtime's rules: a stretch of cartridge code
 * runs without the per-instruction yield test and clock advance while
 * neither could act, gathering its cycles against the room left before the
 * next event; work RAM is accessed in place, ROM loads and video-memory
 * stores go through the bus, and any other access leaves the stretch. */
/* The tick floor while a flagged interrupt alone raises it (the runtime's
 * kRuntimeTickFloorFlagged). */
#define OVERLAY_TICK_FLOOR_FLAGGED (INT64_MAX - 1)
/* Cycles that still take the clock's plain path, all together: the countdown
 * while the floor stays at 0, or while only an interrupt the CPU masks raises
 * it (the clock counts such ticks plainly, and nothing a stretch holds can
 * unmask it); else 0. */
static inline int64_t runtime_batch_room(void) {
    const int64_t countdown = *g_ovl->g_runtime_event_countdown, floor = *g_ovl->g_runtime_tick_floor;
    if (floor != 0) {
        const bool masked = !(*(*g_ovl->g_runtime_port)->ime & 1u) || (g_cpu.cpsr & 0x80u) != 0u;
        if (floor != OVERLAY_TICK_FLOOR_FLAGGED || !masked) return 0;
    }
    return countdown > 0 ? countdown : 0;
}
static inline bool runtime_batch_ready(uint32_t start, uint32_t bytes, int64_t* room) {
    const GbaOverlayCallbacks* o = g_ovl;
    const OverlayMachinePort* port = *o->g_runtime_port;
    const RuntimeWaits* table = &g_runtime_waits;
    bool clock, quiet, unobserved;
    *room = runtime_batch_room();
    clock = (*room > 0) & (*o->g_runtime_host_pulse_step == 0u) &
            ((*o->g_runtime_host_pulse_calls & 16383u) != *o->g_runtime_host_pulse_look) &
            (*o->g_runtime_shadow_tick == 0u);
    quiet = (g_runtime_break_pc - start >= bytes) & (g_runtime_insn_trace == 0u) & (g_runtime_event_trace == 0u) &
            (port->waits == table) & (port->memory != 0) & (port->ewram != 0) & (port->iwram != 0) &
            (*o->g_runtime_read_observer == 0);
    unobserved = !(port->access_observer && *port->access_observer);
    return clock && quiet && unobserved && overlay_break_quiet();
}
/* A batched run's checks handed across a call or a return: the runtime's
 * record is not in the table, so an overlay's runs hand nothing over and its
 * calls and returns tick plainly. */
static inline void runtime_batch_hand_over(uint32_t pc) { (void)pc; }
static inline void runtime_tick_carry(uint32_t cycles, uint32_t pc) {
    (void)pc;
    runtime_tick(cycles);
}
static inline bool runtime_batch_full(uint32_t total, int64_t room) { return (int64_t)total >= room; }
static inline bool runtime_batch_goes_on(uint32_t total, int64_t room, uint32_t start, uint32_t bytes) {
    return !runtime_batch_full(total, room) & (g_runtime_break_pc - start >= bytes);
}
static inline void runtime_batch_charge(uint32_t cycles) {
    *g_ovl->g_runtime_event_countdown -= (int64_t)cycles;
    g_runtime_cycles += cycles;
    *g_ovl->g_runtime_pending_cycles += cycles;
}
static __attribute__((noinline, cold)) void runtime_batch_tick(uint32_t total, uint32_t last) {
    runtime_batch_charge(total - last);
    g_ovl->runtime_tick_due(last);
}
static __attribute__((noinline, cold)) void runtime_batch_tick_at(uint32_t total, uint32_t last, uint32_t pc) {
    g_cpu.R[15] = pc;
    runtime_batch_tick(total, last);
}
/* The charge where a stretch leaves for an instruction's ordinary form. */
static __attribute__((noinline, cold)) void runtime_batch_break_off(uint32_t total) { runtime_batch_charge(total); }
static inline void runtime_batch_leave(uint32_t total, uint32_t last, int64_t room) {
    if (runtime_batch_full(total, room)) runtime_batch_tick(total, last);
    else runtime_batch_charge(total);
}
static __attribute__((noinline, cold)) void runtime_batch_leave_at(uint32_t total, uint32_t last, int64_t room,
                                                                    uint32_t pc) {
    g_cpu.R[15] = pc;
    runtime_batch_leave(total, last, room);
}
static inline void runtime_batch_leave_across(uint32_t total, uint32_t last, int64_t room) {
    runtime_batch_leave(total, last, room);
}
/* Work RAM read in place inside a stretch (a little-endian host): false
 * leaves the stretch. */
static inline bool overlay_batch_load(uint32_t address, uint32_t width, uint32_t* value, uint32_t* cycles) {
    const uint8_t* p = overlay_work_ram(address, width);
    uint32_t v = 0u;
    if (!p) return false;
    memcpy(&v, p, width);
    *value = v;
    *cycles = overlay_wait_lookup(&g_runtime_waits, address, width, 0u);
    return true;
}
/* A cartridge ROM load inside a stretch, through the bus with the pc it
 * records, clear of the GPIO port's registers (whose reads are side
 * effects); false leaves the stretch. */
static inline bool overlay_batch_rom(uint32_t address, uint32_t width, uint32_t pc, uint32_t* value,
                                     uint32_t* cycles) {
    const uint32_t offset = address & 0x1FFFFFFu;
    if ((address >> 24) - 0x08u > 0x05u || offset - 0xC0u <= 0x0Bu) return false;
    g_cpu.R[15] = pc;
    *value = width == 4u   ? g_ovl->bus_read_u32(address)
             : width == 2u ? g_ovl->bus_read_u16(address)
                           : g_ovl->bus_read_u8(address);
    *cycles = overlay_wait_lookup(&g_runtime_waits, address, width, 0u);
    return true;
}
static inline bool overlay_batch_store(uint32_t address, const void* bytes, uint32_t width, uint32_t* cycles) {
    uint8_t* p = overlay_work_ram(address, width);
    if (!p) return false;
    memcpy(p, bytes, width);
    *g_ovl->g_runtime_side_effects += 1u;
    *cycles = overlay_wait_lookup(&g_runtime_waits, address, width, 0u);
    return true;
}
/* A store to palette RAM, VRAM or OAM inside a stretch, through the bus with
 * the pc it records; false outside video memory. */
static inline bool overlay_batch_video(uint32_t address, uint32_t width, uint32_t pc, uint32_t value,
                                       uint32_t* cycles) {
    if ((address >> 24) - 0x05u > 2u) return false;
    g_cpu.R[15] = pc;
    if (width == 4u) g_ovl->bus_write_u32(address, value);
    else if (width == 2u) g_ovl->bus_write_u16(address, value);
    else g_ovl->bus_write_u8(address, value);
    *cycles = overlay_wait_lookup(&g_runtime_waits, address, width, 0u);
    return true;
}
/* The batched accesses by width, as emitted code names them. */
#define OVERLAY_BATCH_ACCESS(suffix, width)                                                                    \
    static inline bool runtime_batch_load_##suffix(uint32_t address, uint32_t* value, uint32_t* cycles) {    \
        return overlay_batch_load(address, width, value, cycles);                                             \
    }                                                                                                          \
    static inline bool runtime_batch_rom_##suffix(uint32_t address, uint32_t pc, uint32_t thumb, uint32_t* value, \
                                                  uint32_t* cycles) {                                          \
        (void)thumb;                                                                                           \
        return overlay_batch_rom(address, width, pc, value, cycles);                                          \
    }                                                                                                          \
    static inline bool runtime_batch_literal_##suffix(uint32_t address, uint32_t pc, uint32_t thumb,          \
                                                      uint32_t* value, uint32_t* cycles) {                     \
        (void)thumb;                                                                                           \
        return overlay_batch_rom(address, width, pc, value, cycles);                                          \
    }                                                                                                          \
    static inline bool runtime_batch_store_##suffix(uint32_t address, uint32_t value, uint32_t* cycles) {   \
        return overlay_batch_store(address, &value, width, cycles); /* the low bytes: little-endian */        \
    }                                                                                                          \
    static inline bool runtime_batch_video_##suffix(uint32_t address, uint32_t value, uint32_t pc, uint32_t thumb, \
                                                    uint32_t* cycles) {                                        \
        (void)thumb;                                                                                           \
        return overlay_batch_video(address, width, pc, value, cycles);                                        \
    }
OVERLAY_BATCH_ACCESS(u32, 4u)
OVERLAY_BATCH_ACCESS(u16, 2u)
OVERLAY_BATCH_ACCESS(u8, 1u)
#undef OVERLAY_BATCH_ACCESS
/* Cycles of a block transfer's `count` words at `address`: the first access
 * non-sequential, the rest sequential. */
static inline uint32_t overlay_block_cycles(uint32_t address, uint32_t count) {
    return overlay_wait_lookup(&g_runtime_waits, address, 4u, 0u) +
           (count - 1u) * overlay_wait_lookup(&g_runtime_waits, address, 4u, 1u);
}
/* A block transfer's words inside a stretch: null where they leave work RAM. */
static inline uint8_t* runtime_batch_block(uint32_t address, uint32_t count, uint32_t* cycles) {
    uint8_t* p = overlay_work_ram(address, 4u * count);
    if (!p) return 0;
    *cycles = overlay_block_cycles(address, count);
    return p;
}
/* The same for a block stored to one area of video memory, with the page
 * marks and the pc its stores through the bus would leave: null outside
 * video memory, or where the block wraps or reaches VRAM's empty top. */
static inline uint8_t* runtime_batch_video_block(uint32_t address, uint32_t count, uint32_t pc, uint32_t thumb,
                                                 uint32_t* cycles) {
    OverlayMachinePort* port = *g_ovl->g_runtime_port;
    const uint32_t top = address >> 24, bytes = 4u * count;
    uint8_t* p;
    if (top - 0x05u > 2u || !port->video_pages) return 0;
    if (top == 0x06u) {
        const uint32_t offset = address & 0x1FFFFu;
        if (offset + bytes > 0x18000u) return 0;
        p = port->vram + offset;
        port->video_pages[offset >> 10] = 1u;
        port->video_pages[(offset + bytes - 4u) >> 10] = 1u; /* the last word's */
    } else {
        const uint32_t offset = address & 0x3FFu;
        if (offset + bytes > 0x400u) return 0;
        p = (top == 0x05u ? port->palette : port->oam) + offset;
        port->video_pages[top == 0x05u ? 96u : 97u] = 1u;
    }
    port->exec_pc = pc;
    port->bios_readable = pc <= 0x3FFFu;
    port->exec_thumb = thumb != 0u;
    *cycles = overlay_block_cycles(address, count);
    return p;
}
/* A block loaded from cartridge ROM leaves the stretch: the table gives no
 * view of the ROM's plain bytes. */
static inline const uint8_t* runtime_batch_rom_block(uint32_t address, uint32_t count, uint32_t pc, uint32_t thumb,
                                                     uint32_t* cycles) {
    (void)address;
    (void)count;
    (void)pc;
    (void)thumb;
    (void)cycles;
    return 0;
}
static inline uint32_t runtime_batch_block_get(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4u);
    return v;
}
static inline void runtime_batch_block_put(uint8_t* p, uint32_t value) {
    memcpy(p, &value, 4u);
    *g_ovl->g_runtime_side_effects += 1u;
}
/* The cartridge prefetch correction inside a stretch. */
static inline uint32_t runtime_batch_prefetch_adjust(uint32_t cycles, uint32_t address, uint32_t pc, uint32_t thumb) {
    if (g_runtime_waits.prefetch_enabled == 0u || address >= 0x08000000u) return 0u;
    return g_ovl->runtime_prefetch_adjust(cycles, pc, thumb);
}

/* The single transfers of a stretch: one call each, out of line (the access,
 * its alignment, rotation or sign extension, its cycles and the prefetch
 * correction after it); `done` is 0 where the access leaves the stretch. */
typedef uint64_t RuntimeBatchAccess; /* the value; 0, or the cycles plus 0x10000, above it */
static inline RuntimeBatchAccess overlay_batch_access(uint32_t value, uint32_t cycles) {
    return (uint64_t)(cycles + 0x10000u) << 32 | value;
}
static inline bool runtime_batch_taken(RuntimeBatchAccess access) { return (access >> 32) != 0u; }
static inline uint32_t runtime_batch_cycles(RuntimeBatchAccess access) { return (uint32_t)(access >> 32) - 0x10000u; }
static inline uint32_t overlay_batch_access_prefetch(uint32_t cycles, uint32_t address, uint32_t pc, uint32_t thumb) {
    if ((pc >> 24) - 0x08u > 0x05u) return 0u;
    return runtime_batch_prefetch_adjust(cycles, address, pc, thumb);
}
/* A load of `width` bytes at `address`: work RAM, else cartridge ROM. */
static inline bool overlay_batch_take(uint32_t address, uint32_t width, uint32_t pc, uint32_t* value,
                                      uint32_t* cycles) {
    return overlay_batch_load(address, width, value, cycles) || overlay_batch_rom(address, width, pc, value, cycles);
}
/* Shapes: 0 word, 1 halfword, 2 byte, 3 signed byte, 4 signed halfword. */
static __attribute__((noinline)) RuntimeBatchAccess overlay_batch_load_as(uint32_t ea, uint32_t shape, uint32_t pc,
                                                                          uint32_t thumb) {
    uint32_t raw = 0u, cycles = 0u, rot, value;
    bool taken;
    switch (shape) {
    case 0u:
        taken = overlay_batch_take(ea & ~3u, 4u, pc, &raw, &cycles);
        rot = (ea & 3u) * 8u;
        value = rot == 0u ? raw : (raw >> rot) | (raw << (32u - rot));
        break;
    case 1u:
        taken = overlay_batch_take(ea & ~1u, 2u, pc, &raw, &cycles);
        value = (ea & 1u) ? (raw >> 8) | (raw << 24) : raw;
        break;
    case 2u:
        taken = overlay_batch_take(ea, 1u, pc, &raw, &cycles);
        value = raw;
        break;
    case 3u:
        taken = overlay_batch_take(ea, 1u, pc, &raw, &cycles);
        value = (uint32_t)(int32_t)(int8_t)raw;
        break;
    default: /* an odd address reads the byte, sign-extended */
        if (ea & 1u) {
            taken = overlay_batch_take(ea, 1u, pc, &raw, &cycles);
            value = (uint32_t)(int32_t)(int8_t)raw;
        } else {
            taken = overlay_batch_take(ea, 2u, pc, &raw, &cycles);
            value = (uint32_t)(int32_t)(int16_t)raw;
        }
        break;
    }
    if (!taken) return 0u;
    return overlay_batch_access(value, cycles + overlay_batch_access_prefetch(cycles + 1u, ea, pc, thumb));
}
static __attribute__((noinline)) RuntimeBatchAccess overlay_batch_store_as(uint32_t address, uint32_t width,
                                                                           uint32_t value, uint32_t pc,
                                                                           uint32_t thumb) {
    uint32_t cycles = 0u;
    if (!overlay_batch_store(address, &value, width, &cycles) &&
        !overlay_batch_video(address, width, pc, value, &cycles))
        return 0u;
    return overlay_batch_access(0u, cycles + overlay_batch_access_prefetch(cycles, address, pc, thumb));
}
#define runtime_batch_ldr(ea, pc, thumb) overlay_batch_load_as(ea, 0u, pc, thumb)
#define runtime_batch_ldrh(ea, pc, thumb) overlay_batch_load_as(ea, 1u, pc, thumb)
#define runtime_batch_ldrb(ea, pc, thumb) overlay_batch_load_as(ea, 2u, pc, thumb)
#define runtime_batch_ldrsb(ea, pc, thumb) overlay_batch_load_as(ea, 3u, pc, thumb)
#define runtime_batch_ldrsh(ea, pc, thumb) overlay_batch_load_as(ea, 4u, pc, thumb)
/* A literal of the pool reads the ROM as any other load does here. */
#define runtime_batch_ldr_pool(ea, pc, thumb) overlay_batch_load_as(ea, 0u, pc, thumb)
#define runtime_batch_ldrh_pool(ea, pc, thumb) overlay_batch_load_as(ea, 1u, pc, thumb)
#define runtime_batch_ldrb_pool(ea, pc, thumb) overlay_batch_load_as(ea, 2u, pc, thumb)
#define runtime_batch_ldrsb_pool(ea, pc, thumb) overlay_batch_load_as(ea, 3u, pc, thumb)
#define runtime_batch_ldrsh_pool(ea, pc, thumb) overlay_batch_load_as(ea, 4u, pc, thumb)
/* The table gives no view of the ROM's plain bytes: a literal the
 * translation read from the image is read through the bus as well. */
#define runtime_batch_ldr_literal(ea, value, pc, thumb) overlay_batch_load_as(ea, 0u, pc, thumb)
#define runtime_batch_ldrh_literal(ea, value, pc, thumb) overlay_batch_load_as(ea, 1u, pc, thumb)
#define runtime_batch_ldrb_literal(ea, value, pc, thumb) overlay_batch_load_as(ea, 2u, pc, thumb)
#define runtime_batch_ldrsb_literal(ea, value, pc, thumb) overlay_batch_load_as(ea, 3u, pc, thumb)
#define runtime_batch_ldrsh_literal(ea, value, pc, thumb) overlay_batch_load_as(ea, 4u, pc, thumb)
#define runtime_batch_str(address, value, pc, thumb) overlay_batch_store_as(address, 4u, value, pc, thumb)
#define runtime_batch_strh(address, value, pc, thumb) overlay_batch_store_as(address, 2u, value, pc, thumb)
#define runtime_batch_strb(address, value, pc, thumb) overlay_batch_store_as(address, 1u, value, pc, thumb)

/* Functions: called through their slots. */
#define arm_shift_lsl (g_ovl->arm_shift_lsl)
#define arm_shift_lsr (g_ovl->arm_shift_lsr)
#define arm_shift_asr (g_ovl->arm_shift_asr)
#define arm_shift_ror (g_ovl->arm_shift_ror)
#define runtime_dispatch (g_ovl->runtime_dispatch)
#define runtime_dispatch_with_exchange (g_ovl->runtime_dispatch_with_exchange)
#define runtime_call_push_return (g_ovl->runtime_call_push_return)
#define runtime_call_should_return (g_ovl->runtime_call_should_return)
#define runtime_call_cancel_return (g_ovl->runtime_call_cancel_return)
#define runtime_should_yield (g_ovl->runtime_should_yield)
#define runtime_swi (g_ovl->runtime_swi)
#define runtime_irq (g_ovl->runtime_irq)
#define runtime_mrs_cpsr (g_ovl->runtime_mrs_cpsr)
#define runtime_mrs_spsr (g_ovl->runtime_mrs_spsr)
#define runtime_msr_cpsr (g_ovl->runtime_msr_cpsr)
#define runtime_msr_spsr (g_ovl->runtime_msr_spsr)
#define runtime_read_user_reg (g_ovl->runtime_read_user_reg)
#define runtime_write_user_reg (g_ovl->runtime_write_user_reg)
#define runtime_exception_return (g_ovl->runtime_exception_return)
#define runtime_restore_cpsr_from_spsr (g_ovl->runtime_restore_cpsr_from_spsr)
#define runtime_insn_fp (g_ovl->runtime_insn_fp)
#define runtime_trace_event (g_ovl->runtime_trace_event)
#define runtime_unimplemented_op (g_ovl->runtime_unimplemented_op)

#define runtime_idle_backedge (g_ovl->runtime_idle_backedge)
#define gba_mod_function_entry (g_ovl->gba_mod_function_entry)
#define runtime_exception_return_refill (g_ovl->runtime_exception_return_refill)


#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u

static inline uint32_t cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }
static inline uint32_t cpsr_v(void) { return (g_cpu.cpsr >> 28) & 1u; }
static inline bool runtime_trace_enabled(void) { return g_runtime_event_trace != 0u; }

/* A store through the bus with its trace event, the value cut to the width. */
static inline void overlay_traced_store(uint32_t pc, uint32_t address, uint32_t value, uint32_t width) {
    const uint32_t v = width == 4u ? value : value & (width == 2u ? 0xFFFFu : 0xFFu);
    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, address, v, width);
    if (width == 4u) bus_write_u32(address, v);
    else if (width == 2u) bus_write_u16(address, v);
    else bus_write_u8(address, v);
}
static inline void runtime_traced_store_u32(uint32_t pc, uint32_t address, uint32_t value) {
    overlay_traced_store(pc, address, value, 4u);
}
static inline void runtime_traced_store_u16(uint32_t pc, uint32_t address, uint32_t value) {
    overlay_traced_store(pc, address, value, 2u);
}
static inline void runtime_traced_store_u8(uint32_t pc, uint32_t address, uint32_t value) {
    overlay_traced_store(pc, address, value, 1u);
}

/* N plus S fetch waits of the target's region for a refill in the given
 * state; nothing above the 28-bit address space. */
static inline uint32_t runtime_refill_cycles(uint32_t target, uint32_t thumb) {
    uint32_t region;
    if (target > 0x0FFFFFFFu) return 0u;
    region = target >> 24;
    if (thumb) return (uint32_t)g_runtime_waits.n16[region] + g_runtime_waits.s16[region];
    return (uint32_t)g_runtime_waits.n32[region] + g_runtime_waits.s32[region];
}

/* Cartridge prefetch correction of a data access at pc: only while the
 * buffer is enabled and the access does not itself reach the cartridge. */
static inline uint32_t overlay_prefetch_adjust(uint32_t cycles, uint32_t address, uint32_t pc, uint32_t thumb) {
    if (g_runtime_waits.prefetch_enabled == 0u || address >= 0x08000000u) return 0u;
    return g_ovl->runtime_prefetch_adjust(cycles, pc, thumb);
}
#define runtime_prefetch_adjust(cycles, address, pc, thumb) overlay_prefetch_adjust(cycles, address, pc, thumb)

/* Multiplier cycles in place of the table's slot: `extra` plus one per byte
 * of the multiplier above its lowest that holds a significant bit (signed,
 * the all-one groups above the sign count as all-zero ones). */
static inline uint32_t runtime_mul_cycles(uint32_t value, uint32_t is_signed, uint32_t extra) {
    const uint32_t magnitude = is_signed ? value ^ (uint32_t)((int32_t)value >> 31) : value;
    return extra + 1u + (uint32_t)(magnitude > 0xFFu) + (uint32_t)(magnitude > 0xFFFFu) +
           (uint32_t)(magnitude > 0xFFFFFFu);
}

/* The per-game immediate override has no slot: overlays keep the own immediate. */
static inline uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t immediate) {
    (void)pc;
    return immediate;
}

/* Code healed from RAM checks each instruction word against RAM before it
 * runs. The table has no slot for it: the word is read through the bus,
 * which reads work RAM without side effects. */
static inline bool runtime_native_ram_instruction_matches(uint32_t address, uint32_t opcode, uint32_t length) {
    if (length == 2u) return bus_read_u16(address) == (opcode & 0xFFFFu);
    return length == 4u && bus_read_u32(address) == opcode;
}

static inline bool runtime_code_is_u32(uint32_t address, uint32_t opcode) {
    return runtime_native_ram_instruction_matches(address, opcode, 4u);
}
static inline bool runtime_code_is_u16(uint32_t address, uint32_t opcode) {
    return runtime_native_ram_instruction_matches(address, opcode, 2u);
}

/* The same for a batched run's `bytes` at `address` (instructions of `unit`
 * bytes), asked once where the run is entered. */
static __attribute__((noinline)) bool runtime_code_run_is(uint32_t address, const char* code, uint32_t bytes,
                                                          uint32_t unit) {
    uint32_t at;
    for (at = 0u; at < bytes; at += unit) {
        uint32_t opcode = 0u;
        memcpy(&opcode, code + at, unit);
        if (!runtime_native_ram_instruction_matches(address + at, opcode, unit)) return false;
    }
    return true;
}

#define TOLVANE_TAIL_DISPATCH(pc) { runtime_dispatch(pc); return; }
/* A native's bytes are compared whole before it is called, and it is never in
   the static tables: a plain dispatch reaches code that matches. */
#define TOLVANE_TAIL_UNMATCHED(pc) TOLVANE_TAIL_DISPATCH(pc)
#define TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target) { runtime_dispatch_with_exchange(target); return; }
#define TOLVANE_TAIL_CALL(name) { name(); return; }
#define TOLVANE_TAIL_SWI(imm) { runtime_swi(imm); return; }

#endif
