/* The runtime as an overlay library sees it: the callback table it receives
 * in overlay_init, and the names of the translation scheme mapped onto that
 * table through g_ovl. Valid as C (tcc) and as C++ (g++ -x c++). */
#ifndef OVERLAY_RUNTIME_ARM_H
#define OVERLAY_RUNTIME_ARM_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#define OVERLAY_RUNTIME_ABI 7u
#define OVERLAY_CALLBACK_SLOTS 53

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
} GbaOverlayCallbacks;

#ifdef __cplusplus
static_assert(sizeof(GbaOverlayCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*), "53 pointer-sized slots");
#else
_Static_assert(sizeof(GbaOverlayCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*), "53 pointer-sized slots");
#endif

extern const GbaOverlayCallbacks* g_ovl;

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

/* Functions: called through their slots. */
#define bus_read_u32 (g_ovl->bus_read_u32)
#define bus_read_u16 (g_ovl->bus_read_u16)
#define bus_read_u8 (g_ovl->bus_read_u8)
#define bus_write_u32 (g_ovl->bus_write_u32)
#define bus_write_u16 (g_ovl->bus_write_u16)
#define bus_write_u8 (g_ovl->bus_write_u8)
#define arm_shift_lsl (g_ovl->arm_shift_lsl)
#define arm_shift_lsr (g_ovl->arm_shift_lsr)
#define arm_shift_asr (g_ovl->arm_shift_asr)
#define arm_shift_ror (g_ovl->arm_shift_ror)
#define runtime_dispatch (g_ovl->runtime_dispatch)
#define runtime_dispatch_with_exchange (g_ovl->runtime_dispatch_with_exchange)
#define runtime_call_push_return (g_ovl->runtime_call_push_return)
#define runtime_call_should_return (g_ovl->runtime_call_should_return)
#define runtime_call_cancel_return (g_ovl->runtime_call_cancel_return)
#define runtime_tick (g_ovl->runtime_tick)
#define runtime_should_yield (g_ovl->runtime_should_yield)
#define runtime_mem_cycles (g_ovl->runtime_mem_cycles)
#define runtime_mul_cycles (g_ovl->runtime_mul_cycles)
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

/* The opening of each instruction frame: the yield test, then the trace. */
static inline bool runtime_frame_enter(void) {
    if (runtime_should_yield()) return true;
    if (g_runtime_insn_trace) runtime_insn_fp();
    return false;
}
#define runtime_idle_backedge (g_ovl->runtime_idle_backedge)
#define gba_mod_function_entry (g_ovl->gba_mod_function_entry)
#define runtime_exception_return_refill (g_ovl->runtime_exception_return_refill)


#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u

static inline uint32_t cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }
static inline uint32_t cpsr_v(void) { return (g_cpu.cpsr >> 28) & 1u; }
static inline bool runtime_trace_enabled(void) { return g_runtime_event_trace != 0u; }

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

#define TOLVANE_TAIL_DISPATCH(pc) { runtime_dispatch(pc); return; }
/* A native's bytes are compared whole before it is called, and it is never in
   the static tables: a plain dispatch reaches code that matches. */
#define TOLVANE_TAIL_UNMATCHED(pc) TOLVANE_TAIL_DISPATCH(pc)
#define TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target) { runtime_dispatch_with_exchange(target); return; }
#define TOLVANE_TAIL_CALL(name) { name(); return; }
#define TOLVANE_TAIL_SWI(imm) { runtime_swi(imm); return; }

#endif
