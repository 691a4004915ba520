#pragma once
// The shadow return stack, SWI and IRQ entry, stops.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/machine_port.hpp"

// Sizes of the fixed stacks and the IRQ dispatch limit.
constexpr uint32_t kRuntimeCallStackSize = 1024;
constexpr uint32_t kRuntimeSwiLedgerSize = 64;
constexpr uint32_t kRuntimeIrqDispatchLimit = 4000000;

namespace tolvane {

struct RuntimeCallStack {
    uint32_t entries[kRuntimeCallStackSize];
    uint32_t count;
    uint32_t floor;
    uint32_t low_water;
    uint64_t evictions;
};

struct RuntimeSwiLedger {
    uint64_t values[kRuntimeSwiLedgerSize];  // (swi address << 32) | continuation
    uint32_t count;
};

struct RuntimePendingStop {
    uint32_t pc;
    bool pending;
    bool stop_allowed;
};

// Thrown to unwind guest execution to the run loop, which catches it: when a
// stop is needed and returning is not allowed, and when a frame is handed to
// the loop from inside an interrupt handler.
struct RuntimeDispatchYield {};

} // namespace tolvane

extern tolvane::RuntimeCallStack g_runtime_call_stack;
extern tolvane::RuntimeSwiLedger g_runtime_swi_ledger;
extern uint32_t g_runtime_irq_depth;
extern uint64_t g_runtime_irq_max_depth;
extern uint64_t g_runtime_irq_entries;
extern uint64_t g_runtime_swi_entries;  // every SWI the guest executed, served by the host or not
extern uint32_t g_runtime_irq_return_depth;
extern bool g_runtime_irq_from_halt;
// Set by the yield check when the innermost handler is left to the run loop
// (it held a frame past the next VBlank); its entry loop ends at once.
extern bool g_runtime_irq_handler_left;
extern std::function<bool(uint32_t number)> g_runtime_swi_hle_hook;
extern tolvane::RuntimePendingStop g_runtime_pending_stop;

void runtime_call_push_return(uint32_t return_pc);
bool runtime_call_should_return(uint32_t target);
void runtime_call_cancel_return(uint32_t return_pc);
uint32_t runtime_call_stack_depth();
uint32_t runtime_call_stack_floor();
const uint32_t* runtime_call_stack_data();
void runtime_call_stack_restore(const uint32_t* values, size_t n);

void runtime_swi(uint32_t immediate);
bool runtime_swi_enter(uint32_t immediate);
void runtime_exception_return_bookkeeping(uint32_t mode_left);
void runtime_swi_ledger_save(std::vector<uint64_t>& out);
void runtime_swi_ledger_restore(const std::vector<uint64_t>& values);

void runtime_irq(uint32_t return_address);
// IE AND IF non-zero, IME on and the CPSR I bit clear.
bool runtime_irq_pending();
// True while the current handler's exception return completes: the tick of
// that return leaves a pending interrupt to the handler's entry loop.
bool runtime_irq_entry_deferred();
// Session start and end: the SWI ledger and the shadow stack start empty.
// The unit keeps no bus of its own: it reaches the machine the clock holds.
void runtime_arm_attach_bus();
void runtime_arm_detach_bus();
void runtime_request_stop();
// The run loop caught a RuntimeDispatchYield: the unwound host frames are gone.
void runtime_yield_reached_loop();
bool runtime_take_stop();
bool runtime_has_multiplayer_context();

// Every fatal stop of guest execution ends here: the session's callback
// (battery save) runs once, then the process aborts.
void runtime_set_fatal_stop_callback(std::function<void()> callback);
[[noreturn]] void runtime_fatal_stop();
