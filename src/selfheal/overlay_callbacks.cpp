// Filling the overlay callback table from the runtime's own names.
#include "selfheal/overlay_callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/core_state.hpp"
#include "runtime/fast_paths.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/flags.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/mod_hooks.hpp"
#include "runtime/registers.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"
#include "runtime/yield.hpp"

// Holds the one process-wide table and the routine that fills it. Functions are stored as pointers
// and runtime variables by address, so a library sees their current values, not those at the time
// of the fill. The table is value-initialized: until overlay_callbacks_fill has run, the version
// is 0 and the pointers are null, so the fill has to come before a library is given the table.
GbaOverlayCallbacks g_overlay_callbacks{};

namespace {
// The address is taken at the call, on the thread that calls. Storing &g_runtime_native_ram_base
// in the table would instead fix it to the thread that ran the fill.
uint32_t* calling_thread_ram_base() { return &g_runtime_native_ram_base; }
} // namespace

// A new field needs its own line here. The size assertion in the header counts slots but cannot
// see one left unassigned, which would stay null in g_overlay_callbacks.
void overlay_callbacks_fill(GbaOverlayCallbacks& t) {
    // The same constant that overlay_load_dll compares with a library's overlay_abi result.
    t.abi_version = armv4t::kOverlayAbi;
    t.cpu = &g_cpu;
    t.insn_trace = &g_runtime_insn_trace;
    t.cycles = &g_runtime_cycles;
    t.break_pc = &g_runtime_break_pc;
    t.bus_read_u32 = bus_read_u32;
    t.bus_read_u16 = bus_read_u16;
    t.bus_read_u8 = bus_read_u8;
    t.bus_write_u32 = bus_write_u32;
    t.bus_write_u16 = bus_write_u16;
    t.bus_write_u8 = bus_write_u8;
    t.arm_cond_passes = arm_cond_passes;
    t.arm_shift_lsl = arm_shift_lsl;
    t.arm_shift_lsr = arm_shift_lsr;
    t.arm_shift_asr = arm_shift_asr;
    t.arm_shift_ror = arm_shift_ror;
    t.arm_set_nz = arm_set_nz;
    t.arm_set_nzc_logic = arm_set_nzc_logic;
    t.arm_set_nzcv_add = arm_set_nzcv_add;
    t.arm_set_nzcv_adc = arm_set_nzcv_adc;
    t.arm_set_nzcv_sub = arm_set_nzcv_sub;
    t.arm_set_nzcv_sbc = arm_set_nzcv_sbc;
    t.dispatch = runtime_dispatch;
    t.dispatch_with_exchange = runtime_dispatch_with_exchange;
    t.call_push_return = runtime_call_push_return;
    t.call_should_return = runtime_call_should_return;
    t.call_cancel_return = runtime_call_cancel_return;
    t.tick = runtime_tick;
    t.should_yield = runtime_should_yield;
    t.mem_cycles = runtime_mem_cycles;
    t.mul_cycles = runtime_mul_cycles;
    t.swi = runtime_swi;
    t.irq = runtime_irq;
    t.mrs_cpsr = runtime_mrs_cpsr;
    t.mrs_spsr = runtime_mrs_spsr;
    t.msr_cpsr = runtime_msr_cpsr;
    t.msr_spsr = runtime_msr_spsr;
    t.read_user_reg = runtime_read_user_reg;
    t.write_user_reg = runtime_write_user_reg;
    t.exception_return = runtime_exception_return;
    t.restore_cpsr_from_spsr = runtime_restore_cpsr_from_spsr;
    t.insn_fp = runtime_insn_fp;
    t.trace_event = runtime_trace_event;
    t.unimplemented_op = runtime_unimplemented_op;
    // The address of the hook variable, not the hook it holds now, so a hook set or removed after
    // the fill still takes effect in loaded libraries.
    t.fn_entry_hook = &g_runtime_fn_entry_hook;
    t.idle_backedge = runtime_idle_backedge;
    t.mod_function_entry = gba_mod_function_entry;
    t.event_trace = &g_runtime_event_trace;
    t.waits = &g_runtime_waits;
    t.exception_return_refill = runtime_exception_return_refill;
    t.prefetch_adjust = runtime_prefetch_adjust;
    t.resume_pc = &g_runtime_resume_pc;
    t.native_ram_base = calling_thread_ram_base;
    t.event_countdown = &g_runtime_event_countdown;
    t.tick_floor = &g_runtime_tick_floor;
    t.pending_cycles = &g_runtime_pending_cycles;
    t.host_pulse_calls = &g_runtime_host_pulse_calls;
    t.host_pulse_step = &g_runtime_host_pulse_step;
    t.host_pulse_look = &g_runtime_host_pulse_look;
    t.side_effects = &g_runtime_side_effects;
    t.lockstep = &g_runtime_lockstep;
    t.hang_watch = &g_runtime_hang_watch;
    t.stop_after_present = &g_runtime_stop_flags.stop_after_present;
    t.dispatch_override = &g_runtime_dispatch_override;
    t.vblank_count = &g_runtime_vblank_count;
    t.presented_vblank = &g_runtime_presented_vblank;
    t.irq_depth = &g_runtime_irq_depth;
    // Also one level up: the libraries read the port pointer through this address and follow it
    // when it is changed.
    t.port = &g_runtime_port;
    t.read_observer = &g_runtime_read_observer;
    t.shadow_tick = &g_runtime_shadow_tick;
    t.tick_due = runtime_tick_due;
}
