/*
 * Moves a guest's execution state between the runtime's globals and a value that can be kept, and
 * maintains the multiplayer state that goes with it. Capture and restore mirror each other field
 * by field, so a field added to one needs its counterpart in the other. The multiplayer functions
 * work through one global pointer, and the claim, enter and return calls dereference it unchecked,
 * so a context must be installed before them.
 */
#include "runtime/execution_context.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "runtime/core_state.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"

tolvane::RuntimeMultiplayerContext* g_runtime_multiplayer = nullptr;

void runtime_set_multiplayer_context(tolvane::RuntimeMultiplayerContext* context) { g_runtime_multiplayer = context; }

bool runtime_has_multiplayer_context() { return g_runtime_multiplayer != nullptr; }

void runtime_allow_stops(bool allowed) { g_runtime_pending_stop.stop_allowed = allowed; }

bool runtime_multiplayer_claims(uint32_t pc, bool thumb) {
    bool (*hook)(uint32_t, bool) = g_runtime_multiplayer->dispatch_hook;
    // Without a hook the answer is false, the same as from a hook that did not run the code.
    return hook && hook(pc, thumb);
}

void runtime_multiplayer_refuse_bridge(uint32_t target) {
    if (g_generated_dispatch_count == 0 && g_bios_dispatch_count == 0)
        throw std::logic_error("multiplayer requires native dispatch coverage");
    char text[96];
    // Bit 0 is cleared for the message, so 08000101 prints as 08000100; the instruction set named
    // comes from the CPSR, not from that bit.
    std::snprintf(text, sizeof text, "multiplayer native dispatch entry is missing: %08x (%s)", target & ~1u,
                  (g_cpu.cpsr & CPSR_T_BIT) ? "Thumb" : "ARM");
    throw std::logic_error(text);
}

void runtime_multiplayer_irq_enter(uint32_t return_address) {
    g_runtime_multiplayer->irq_continuations.push_back(return_address);
}

void runtime_multiplayer_irq_return() {
    std::vector<uint32_t>& open = g_runtime_multiplayer->irq_continuations;
    // A return with no recorded entry is ignored, because pop_back on an empty vector is
    // undefined.
    if (!open.empty()) open.pop_back();
}

tolvane::RuntimeExecutionContext runtime_capture_execution_context() {
    tolvane::RuntimeExecutionContext c;
    c.cpu = g_cpu;
    const tolvane::RuntimeCallStack& stack = g_runtime_call_stack;
    c.call_stack.assign(stack.entries, stack.entries + stack.count);
    c.call_floor = stack.floor;
    c.call_low_water = stack.low_water;
    runtime_swi_ledger_save(c.swi_ledger);
    c.irq_depth = g_runtime_irq_depth;
    c.irq_return_depth = g_runtime_irq_return_depth;
    c.irq_from_halt = g_runtime_irq_from_halt;
    c.pending_stop = g_runtime_pending_stop;
    c.swi_hle_hook = g_runtime_swi_hle_hook;
    c.dispatch_override = g_runtime_dispatch_override;
    c.ram_code_callback = g_runtime_ram_code_callback;
    // Only the pointer is kept, so the context must outlive the capture, and its list of
    // continuations goes on changing after it.
    c.multiplayer = g_runtime_multiplayer;
    return c;
}

void runtime_restore_execution_context(const tolvane::RuntimeExecutionContext& c) {
    if (c.swi_ledger.size() > kRuntimeSwiLedgerSize) throw std::invalid_argument("invalid SWI continuation depth");
    const size_t n = c.call_stack.size();
    // The size bound keeps the copy below inside the fixed array. Floor and low water may equal
    // the count: with 3 entries, 3 passes and 4 is refused.
    if (n > kRuntimeCallStackSize || c.call_floor > n || c.call_low_water > n)
        throw std::invalid_argument("invalid runtime execution context");
    // The list is read as it stands now, so a capture taken at depth 1 is refused once its
    // handler's entry has been popped.
    if (c.irq_return_depth > c.irq_depth ||
        (c.multiplayer && c.multiplayer->irq_continuations.size() != c.irq_depth))
        throw std::invalid_argument("invalid IRQ continuation");

    g_cpu = c.cpu;
    tolvane::RuntimeCallStack& stack = g_runtime_call_stack;
    std::copy(c.call_stack.begin(), c.call_stack.end(), stack.entries);
    stack.count = uint32_t(n);
    stack.floor = c.call_floor;
    stack.low_water = c.call_low_water;
    runtime_swi_ledger_restore(c.swi_ledger);
    g_runtime_irq_depth = c.irq_depth;
    g_runtime_irq_return_depth = c.irq_return_depth;
    g_runtime_irq_from_halt = c.irq_from_halt;
    g_runtime_pending_stop = c.pending_stop;
    g_runtime_swi_hle_hook = c.swi_hle_hook;
    g_runtime_dispatch_override = c.dispatch_override;
    g_runtime_ram_code_callback = c.ram_code_callback;
    g_runtime_multiplayer = c.multiplayer;
}
