/*
 * Forwards to the dispatch entry points with the calling thread's own target word, which must be
 * stored before the call.
 */
#include "runtime/thread_dispatch.hpp"

#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"

thread_local uint32_t g_runtime_dispatch_target = 0;

void runtime_dispatch_thread_target() { runtime_dispatch(g_runtime_dispatch_target); }

void runtime_dispatch_with_exchange_thread_target() { runtime_dispatch_with_exchange(g_runtime_dispatch_target); }

void runtime_swi_thread_target() { runtime_swi(g_runtime_dispatch_target); }
