#pragma once
// A guest's whole execution context (registers, shadow return stack, SWI
// ledger, interrupt nesting, stop state and hooks), captured and restored as
// one, and the multiplayer context a linked session installs for a guest.
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"

namespace tolvane {

// One player of a linked session: its own dispatch hook and the return
// addresses of the interrupt handlers it is inside, innermost last. Under a
// multiplayer context the dispatch never falls back to the interpreter.
struct RuntimeMultiplayerContext {
    bool (*dispatch_hook)(uint32_t pc, bool thumb) = nullptr;  // true: the hook ran the code at pc
    std::vector<uint32_t> irq_continuations;
};

struct RuntimeExecutionContext {
    GbaCpuState cpu{};
    std::vector<uint32_t> call_stack;  // shadow return stack, oldest first
    uint32_t call_floor = 0;
    uint32_t call_low_water = 0;
    std::vector<uint64_t> swi_ledger;  // oldest first
    uint32_t irq_depth = 0;
    uint32_t irq_return_depth = 0;
    bool irq_from_halt = false;
    RuntimePendingStop pending_stop{};
    std::function<bool(uint32_t number)> swi_hle_hook;
    bool (*dispatch_override)(uint32_t pc, bool thumb) = nullptr;
    bool (*ram_code_callback)(uint32_t pc, bool thumb) = nullptr;
    RuntimeMultiplayerContext* multiplayer = nullptr;
};

} // namespace tolvane

// Installs (or, with null, removes) the multiplayer context; not owned.
void runtime_set_multiplayer_context(tolvane::RuntimeMultiplayerContext* context);
// Whether runtime_request_stop may remember a stop (else it unwinds with RuntimeDispatchYield).
void runtime_allow_stops(bool allowed);

tolvane::RuntimeExecutionContext runtime_capture_execution_context();
// Checks the whole context first: a refused one changes nothing and throws
// std::invalid_argument with "invalid SWI continuation depth", "invalid
// runtime execution context" or "invalid IRQ continuation".
void runtime_restore_execution_context(const tolvane::RuntimeExecutionContext& context);
