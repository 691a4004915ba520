/*
 * Fixes the binary layout through which separately compiled libraries reach the runtime. The table
 * is a flat run of pointer-sized slots, and a library finds each one by its position, so order and
 * count are the contract, not the field names. The assertions below stop the build when the size,
 * three marker slots or the machine record's offsets move. A change of layout has to be made in
 * the C form as well.
 */
#pragma once
// The table of runtime globals and functions handed to every overlay library
// (its C form is overlay_runtime_arm.h, which the outside compilers read).
#include <cstddef>
#include <cstdint>

#include "armv4t/arm_codegen/overlay_source.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/flags.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/wait_states.hpp"

// One slot per field of the struct, so it grows with each field added; with eight-byte pointers
// the table takes 568 bytes.
constexpr size_t kOverlayCallbackSlots = 71;

// Nothing here is owned: the slots point at runtime globals and functions, which must outlive the
// libraries that use them.
struct GbaOverlayCallbacks {
    // Declared as wide as a pointer, so that it fills slot 0 exactly and the others can be counted
    // in pointers.
    uintptr_t abi_version;
    GbaCpuState* cpu;
    uint32_t* insn_trace;
    uint64_t* cycles;
    uint32_t* break_pc;
    // The three reads share one signature, as do the three writes. Two of them exchanged here
    // would still compile and pass the assertions, yet a library would call the wrong width.
    uint32_t (*bus_read_u32)(uint32_t);
    uint32_t (*bus_read_u16)(uint32_t);
    uint32_t (*bus_read_u8)(uint32_t);
    void (*bus_write_u32)(uint32_t, uint32_t);
    void (*bus_write_u16)(uint32_t, uint32_t);
    void (*bus_write_u8)(uint32_t, uint32_t);
    bool (*arm_cond_passes)(uint32_t);
    uint32_t (*arm_shift_lsl)(uint32_t, uint32_t, uint32_t);
    uint32_t (*arm_shift_lsr)(uint32_t, uint32_t, uint32_t);
    uint32_t (*arm_shift_asr)(uint32_t, uint32_t, uint32_t);
    uint32_t (*arm_shift_ror)(uint32_t, uint32_t, uint32_t);
    void (*arm_set_nz)(uint32_t);
    void (*arm_set_nzc_logic)(uint32_t, bool);
    void (*arm_set_nzcv_add)(uint32_t, uint32_t, uint32_t);
    void (*arm_set_nzcv_adc)(uint32_t, uint32_t, uint32_t, uint32_t);
    void (*arm_set_nzcv_sub)(uint32_t, uint32_t, uint32_t);
    void (*arm_set_nzcv_sbc)(uint32_t, uint32_t, uint32_t, uint32_t);
    void (*dispatch)(uint32_t);
    void (*dispatch_with_exchange)(uint32_t);
    void (*call_push_return)(uint32_t);
    bool (*call_should_return)(uint32_t);
    void (*call_cancel_return)(uint32_t);
    void (*tick)(uint32_t);
    bool (*should_yield)();
    uint32_t (*mem_cycles)(uint32_t, uint32_t, uint32_t);
    uint32_t (*mul_cycles)(uint32_t, uint32_t, uint32_t);
    void (*swi)(uint32_t);
    void (*irq)(uint32_t);
    uint32_t (*mrs_cpsr)();
    uint32_t (*mrs_spsr)();
    void (*msr_cpsr)(uint32_t, uint32_t);
    void (*msr_spsr)(uint32_t, uint32_t);
    uint32_t (*read_user_reg)(uint32_t);
    void (*write_user_reg)(uint32_t, uint32_t);
    void (*exception_return)(uint32_t);
    void (*restore_cpsr_from_spsr)();
    void (*insn_fp)();
    void (*trace_event)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*unimplemented_op)(const char*, uint32_t);
    void (**fn_entry_hook)(uint32_t);
    void (*idle_backedge)(uint32_t);
    bool (*mod_function_entry)(uint32_t, uint32_t, GbaCpuState*);
    uint32_t* event_trace;
    RuntimeWaits* waits;
    uint32_t (*exception_return_refill)(uint32_t);
    uint32_t (*prefetch_adjust)(uint32_t, uint32_t, uint32_t);
    uint32_t* resume_pc;
    // An accessor rather than one thread's address: the guest may run on
    // another thread than the one that fills the table.
    uint32_t* (*native_ram_base)();
    // What the header's inline fast paths (clock, yield test, work RAM, data
    // access cycles) read and write in place.
    int64_t* event_countdown;
    // Const marks what a library may only read; the countdown, pending cycles and side effect
    // counter around it are writable.
    const int64_t* tick_floor;
    uint64_t* pending_cycles;
    uint32_t* host_pulse_calls;
    const uint32_t* host_pulse_step;
    const uint32_t* host_pulse_look;
    uint64_t* side_effects;
    const bool* lockstep;
    const bool* hang_watch;
    const bool* stop_after_present;
    // A pointer to a constant function pointer: a library can look up the current override, which
    // may change after the fill, but cannot set it.
    bool (*const* dispatch_override)(uint32_t, bool);
    const uint64_t* vblank_count;
    const uint64_t* presented_vblank;
    const uint32_t* irq_depth;
    // The pointer to the machine is read-only through this slot, while the machine it leads to can
    // be written.
    tolvane::RuntimeMachinePort* const* port;
    const RuntimeReadObserver* read_observer;
    const uint32_t* shadow_tick;
    void (*tick_due)(uint32_t);
};
static_assert(sizeof(GbaOverlayCallbacks) == kOverlayCallbackSlots * sizeof(void*));
// The marker slots catch a shift that keeps the size. A field moved from behind native_ram_base to
// the front, for example, puts should_yield at 29 and native_ram_base at 53, and both assertions
// fail.
static_assert(offsetof(GbaOverlayCallbacks, should_yield) == 28 * sizeof(void*));
static_assert(offsetof(GbaOverlayCallbacks, native_ram_base) == 52 * sizeof(void*));
static_assert(offsetof(GbaOverlayCallbacks, tick_due) == 70 * sizeof(void*));
// The header reads these fields of the machine record at these offsets.
static_assert(offsetof(tolvane::RuntimeMachinePort, halted) == 12 && offsetof(tolvane::RuntimeMachinePort, memory) == 64 &&
              offsetof(tolvane::RuntimeMachinePort, ewram) == 72 && offsetof(tolvane::RuntimeMachinePort, iwram) == 80 &&
              offsetof(tolvane::RuntimeMachinePort, access_observer) == 88 &&
              offsetof(tolvane::RuntimeMachinePort, waits) == 176 &&
              offsetof(tolvane::RuntimeMachinePort, bios_latch) == 8 &&
              offsetof(tolvane::RuntimeMachinePort, last_bios_word) == 200 &&
              offsetof(tolvane::RuntimeMachinePort, bios_bytes) == 208 &&
              offsetof(tolvane::RuntimeMachinePort, palette) == 216 && offsetof(tolvane::RuntimeMachinePort, vram) == 224 &&
              offsetof(tolvane::RuntimeMachinePort, oam) == 232 &&
              offsetof(tolvane::RuntimeMachinePort, video_pages) == 240);
static_assert(tolvane::RuntimeMachinePort::kPalettePage == 96 && tolvane::RuntimeMachinePort::kOamPage == 97);

// The process-wide table; filled once by self_heal_init before any library loads.
extern GbaOverlayCallbacks g_overlay_callbacks;
void overlay_callbacks_fill(GbaOverlayCallbacks& table);
