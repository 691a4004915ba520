#pragma once
// Dispatch forms that take their target from a thread-local word instead of
// an argument, for code that runs a guest on its own thread.
#include <cstdint>

// The target of the next form below: a guest pc (bit 0: Thumb for the
// exchange form) or an SWI comment field.
extern thread_local uint32_t g_runtime_dispatch_target;

void runtime_dispatch_thread_target();                // runtime_dispatch(target)
void runtime_dispatch_with_exchange_thread_target();  // runtime_dispatch_with_exchange(target)
void runtime_swi_thread_target();                     // runtime_swi(target)
