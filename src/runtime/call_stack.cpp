// Shadow return stack: decides whether a guest return is a host return.
#include <cstdio>
#include <cstring>

#include "runtime/core_state.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/trace.hpp"

// The entries in use are [0, count), newest last. Those below floor are neither matched, cancelled
// nor evicted here; those from floor up to low_water may be evicted.
tolvane::RuntimeCallStack g_runtime_call_stack{};

namespace {

tolvane::RuntimeCallStack& stack() { return g_runtime_call_stack; }

[[noreturn]] void overflow(uint32_t return_pc) {
    char message[128];
    std::snprintf(message, sizeof message, "runtime_arm: generated call-return stack overflow at return_pc=0x%08X\n",
                  return_pc);
    runtime_die_with_trace(message, kRuntimeFatalDumpEvents);
}

// A call-trace event, its test in place: guest calls and returns are many.
inline void trace_call(uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
    if (runtime_trace_enabled()) runtime_trace_record(RUNTIME_TRACE_CALL, pc, address, value, aux);
}

// Run after each pop, so that entries pushed later land at or above the mark and are not taken for
// host-less ones.
inline void lower_low_water(uint32_t count) {
    if (stack().low_water > count) stack().low_water = count;
}

} // namespace

void runtime_call_push_return(uint32_t return_pc) {
    tolvane::RuntimeCallStack& s = stack();
    uint32_t r = return_pc & ~1u;
    if (s.count >= kRuntimeCallStackSize) {
        // Nothing lies between floor and the mark, so no entry can be dropped without losing one
        // that a host frame still relies on.
        if (s.floor >= s.low_water) overflow(r);
        // Entries between the floor and the low-water mark have no host frame:
        // drop the older half of them.
        uint32_t k = (s.low_water - s.floor + 1) / 2;
        // With floor 3 and low_water 10, k is 4: entries 3 to 6 go, entry 7 moves down to 3, and
        // the mark becomes 6. k is at least 1 here, so a stack that was exactly full has room
        // again.
        std::memmove(&s.entries[s.floor], &s.entries[s.floor + k], (s.count - s.floor - k) * sizeof(uint32_t));
        s.count -= k;
        s.low_water -= k;
        s.evictions += 1;
        if (runtime_power_of_two(s.evictions))
            std::fprintf(stderr,
                         "runtime_arm: evicted %u host-less call-return entries at return_pc=0x%08X (eviction "
                         "#%llu)\n",
                         k, r, (unsigned long long)s.evictions);
        trace_call(r, k, s.count, 6);
        if (s.count >= kRuntimeCallStackSize) overflow(r);
    }
    s.entries[s.count++] = r;
    trace_call(r, r, s.count, 1);
}

bool runtime_call_should_return(uint32_t target) {
    tolvane::RuntimeCallStack& s = stack();
    uint32_t t = target & ~1u;
    // Searches from the newest entry down. A match below the top also drops the entries above it,
    // so a guest that skips frames unwinds them together; without a match the stack is left as it
    // was.
    for (uint32_t i = s.count; i > s.floor; --i) {
        if (s.entries[i - 1] == t) {
            trace_call(t, t, s.count, i == s.count ? 2 : 5);
            s.count = i - 1;
            lower_low_water(s.count);
            return true;
        }
    }
    trace_call(t, s.count ? s.entries[s.count - 1] : 0xFFFFFFFFu, s.count, 3);
    return false;
}

void runtime_call_cancel_return(uint32_t return_pc) {
    // With a stop pending the entry stays on the stack and R15 is set to the stop's pc.
    if (g_runtime_pending_stop.pending) {
        g_cpu.R[15] = g_runtime_pending_stop.pc;
        return;
    }
    tolvane::RuntimeCallStack& s = stack();
    // A matching return has already popped the entry, so it is removed only while it is still the
    // newest.
    if (s.count > s.floor && s.entries[s.count - 1] == (return_pc & ~1u)) {
        trace_call(return_pc, return_pc, s.count, 4);
        s.count -= 1;
        lower_low_water(s.count);
    }
}

uint32_t runtime_call_stack_depth() { return stack().count; }
uint32_t runtime_call_stack_floor() { return stack().floor; }
const uint32_t* runtime_call_stack_data() { return stack().entries; }

void runtime_call_stack_restore(const uint32_t* values, size_t n) {
    tolvane::RuntimeCallStack& s = stack();
    // Values past the capacity are dropped from the newest end. The floor is not changed here.
    s.count = n < kRuntimeCallStackSize ? uint32_t(n) : kRuntimeCallStackSize;
    // The test keeps a null `values` away from memcpy when n is 0.
    if (s.count) std::memcpy(s.entries, values, s.count * sizeof(uint32_t));
    s.low_water = s.count;  // none of them has a host frame
}
