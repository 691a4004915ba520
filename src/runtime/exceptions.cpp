// SWI entry with its continuation ledger, synchronous IRQ entry, and the
// session attachment of the exception paths.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/switches.hpp"
#include "runtime/core_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/registers.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"
#include "runtime/yield.hpp"

tolvane::RuntimeSwiLedger g_runtime_swi_ledger{};
uint32_t g_runtime_irq_depth = 0;
uint64_t g_runtime_irq_max_depth = 0;
uint64_t g_runtime_irq_entries = 0;
uint64_t g_runtime_swi_entries = 0;
uint32_t g_runtime_irq_return_depth = 0;
bool g_runtime_irq_from_halt = false;
bool g_runtime_irq_handler_left = false;
std::function<bool(uint32_t)> g_runtime_swi_hle_hook;
tolvane::RuntimePendingStop g_runtime_pending_stop{};

namespace {

constexpr uint32_t kModeIrq = 0x12;
constexpr uint32_t kModeSupervisor = 0x13;
constexpr uint32_t kSwiVector = 0x08;
constexpr uint32_t kIrqVector = 0x18;

// Enters an exception mode the way the ARM7TDMI does: I set, F kept, ARM state.
void enter_exception_mode(uint32_t mode, uint32_t return_link, uint32_t vector) {
    uint32_t c = g_cpu.cpsr;
    uint32_t bank = runtime_mode_bank(mode);
    if (runtime_mode_bank(c) != bank) runtime_bank_switch(c & CPSR_MODE_MASK, mode);
    g_cpu.cpsr = (c & ~0xFFu) | (c & CPSR_F_BIT) | CPSR_I_BIT | mode;
    g_cpu.spsr_bank[bank] = c;
    g_cpu.R[14] = return_link;
    g_cpu.R[15] = vector;
}

void ledger_push(uint64_t value) {
    tolvane::RuntimeSwiLedger& l = g_runtime_swi_ledger;
    if (l.count >= kRuntimeSwiLedgerSize) {
        std::memmove(&l.values[0], &l.values[1], (kRuntimeSwiLedgerSize - 1) * sizeof(uint64_t));
        l.count = kRuntimeSwiLedgerSize - 1;
    }
    l.values[l.count++] = value;
}

uint32_t irq_depth_abort_limit() {
    return uint32_t(tolvane::switches().abort_on_irq_depth().value_or(0));
}

// One dispatch of the IRQ handler loop, on the forced interpreter a straight
// run of the handler's plain instructions (at most `budget`) where it can;
// a handler that halted waits for the next device event. Returns the
// dispatches it stands for: one per instruction run.
uint32_t dispatch_handler_steps(uint32_t budget) {
    if (g_runtime_port->halted) {
        runtime_tick(uint32_t(std::max<int64_t>(g_runtime_event_countdown, 1)));
        return 1;
    }
    bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    if (g_force_interp) {
        uint64_t steps = 0;
        if (const uint64_t ran = runtime_force_interp_run(budget, &steps, nullptr)) return uint32_t(ran);
        runtime_force_interp_step();
        return 1;
    }
    // A handler entered near the host stack's budget goes on one interpreted
    // step at a time, which nests nothing. The margin covers the frames of
    // the dispatch below: a native refused there at the budget runs nothing,
    // and the handler would be dispatched again at the same depth for ever.
    const uint64_t stack_budget = runtime_present_stack_budget();
    if ((g_runtime_dispatch_override && g_runtime_dispatch_override(g_cpu.R[15] & ~1u, thumb)) ||
        runtime_host_stack_used() + stack_budget / 8 >= stack_budget) {
        runtime_force_interp_step();
        return 1;
    }
    runtime_dispatch(g_cpu.R[15]);
    return 1;
}

} // namespace

bool runtime_swi_enter(uint32_t immediate) {
    ++g_runtime_swi_entries;
    uint32_t p = g_cpu.R[15];
    uint32_t c = g_cpu.cpsr;
    bool thumb = (c & CPSR_T_BIT) != 0;
    if (g_runtime_event_trace) runtime_trace_record(RUNTIME_TRACE_SWI, p, immediate, c, 0);
    runtime_swi_log_record(immediate, p, g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[14],
                           bus_read_u32(0x03007FF8));

    uint32_t swi_address = p - (thumb ? 2 : 4);
    uint32_t w = 0;
    if (swi_address <= 0x0FFFFFFFu)
        w = thumb ? g_runtime_waits.s16[swi_address >> 24] : g_runtime_waits.s32[swi_address >> 24];
    uint32_t number = thumb ? (immediate & 0xFF) : ((immediate >> 16) & 0xFF);

    if (g_runtime_swi_hle_hook && g_runtime_swi_hle_hook(number)) {
        runtime_tick(1 + w);
        return false;
    }
    enter_exception_mode(kModeSupervisor, p, kSwiVector);
    runtime_tick(3 + w);
    ledger_push((uint64_t(swi_address) << 32) | p);
    return true;
}

void runtime_swi(uint32_t immediate) {
    if (runtime_swi_enter(immediate)) runtime_dispatch(kSwiVector);
}

void runtime_exception_return_bookkeeping(uint32_t mode_left) {
    mode_left &= CPSR_MODE_MASK;
    if (mode_left == kModeIrq) {
        g_runtime_irq_return_depth = g_runtime_irq_depth;
        if (g_runtime_multiplayer) runtime_multiplayer_irq_return();
        return;
    }
    if (mode_left != kModeSupervisor) return;
    tolvane::RuntimeSwiLedger& l = g_runtime_swi_ledger;
    if (l.count == 0) return;
    uint64_t v = l.values[--l.count];
    uint32_t continuation = uint32_t(v);
    uint32_t swi_address = uint32_t(v >> 32);
    if ((g_cpu.R[15] | 1u) == (continuation | 1u)) return;
    std::fprintf(stderr,
                 "runtime_arm: SWI-return ledger override: SVC return wants pc=0x%08X but the SWI at 0x%08X "
                 "recorded continuation 0x%08X \xE2\x80\x94 keeping the recorded continuation (rovor #30 U1)\n",
                 g_cpu.R[15], swi_address, continuation);
    g_cpu.R[15] = continuation & ~1u;
}

void runtime_swi_ledger_save(std::vector<uint64_t>& out) {
    out.assign(g_runtime_swi_ledger.values, g_runtime_swi_ledger.values + g_runtime_swi_ledger.count);
}

void runtime_swi_ledger_restore(const std::vector<uint64_t>& values) {
    if (values.size() > kRuntimeSwiLedgerSize) throw std::invalid_argument("invalid SWI continuation depth");
    std::copy(values.begin(), values.end(), g_runtime_swi_ledger.values);
    g_runtime_swi_ledger.count = uint32_t(values.size());
}

namespace {

// The entry loop's bookkeeping of one handler, restored however the handler
// is left: by its own return, by abandonment, or by an unwind to the run loop.
class IrqFrame {
public:
    IrqFrame() : floor_(g_runtime_call_stack.floor), return_depth_(g_runtime_irq_return_depth) {
        g_runtime_call_stack.floor = g_runtime_call_stack.count;
        g_runtime_irq_return_depth = 0;
    }
    ~IrqFrame() {
        g_runtime_irq_depth -= 1;
        g_runtime_irq_return_depth = return_depth_;
        g_runtime_call_stack.floor = floor_;
    }
    IrqFrame(const IrqFrame&) = delete;
    IrqFrame& operator=(const IrqFrame&) = delete;

private:
    uint32_t floor_;
    uint32_t return_depth_;
};

void run_handler(uint32_t return_address) {
    uint32_t depth = ++g_runtime_irq_depth;
    g_runtime_irq_entries += 1;
    if (depth > g_runtime_irq_max_depth) g_runtime_irq_max_depth = depth;

    uint32_t limit = irq_depth_abort_limit();
    if (limit > 0 && depth >= limit) {
        char message[160];
        std::snprintf(message, sizeof message, "runtime_irq: nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n",
                      depth, (unsigned long long)g_runtime_irq_entries, return_address, g_cpu.cpsr);
        runtime_die_with_trace(message, kRuntimeDeepDumpEvents);
    }

    uint32_t saved[4] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3]};
    uint32_t saved_r12 = g_cpu.R[12];
    uint32_t interrupted_cpsr = g_cpu.cpsr;

    uint32_t source = bus_read_u16(0x04000200) & bus_read_u16(0x04000202);
    if (g_runtime_event_trace) runtime_trace_record(RUNTIME_TRACE_IRQ, return_address, source, g_cpu.cpsr, depth);
    runtime_irq_log_record(source, return_address, g_cpu.cpsr);

    enter_exception_mode(kModeIrq, return_address + 4, kIrqVector);
    if (g_runtime_multiplayer) runtime_multiplayer_irq_enter(return_address);
    IrqFrame frame;

    uint32_t dispatches = 0;
    do {
        dispatches += dispatch_handler_steps(kRuntimeIrqDispatchLimit - dispatches);
    } while (g_runtime_irq_return_depth != depth && dispatches < kRuntimeIrqDispatchLimit &&
             !g_runtime_irq_handler_left);

    if (g_runtime_irq_handler_left) {
        // Left to the run loop: the handler's code goes on from there in its
        // own mode and registers, so nothing is restored.
        g_runtime_irq_handler_left = false;
        return;
    }

    if (g_runtime_irq_return_depth != depth) {
        std::fprintf(stderr,
                     "runtime_irq: handler at depth %u did not iret after %u dispatches (R15=0x%08X, cpsr=0x%08X) "
                     "\xE2\x80\x94 abandoning\n",
                     depth, kRuntimeIrqDispatchLimit, g_cpu.R[15], g_cpu.cpsr);
        runtime_trace_dump(kRuntimeDeepDumpEvents);
        // Leave the handler as an exception return would: the interrupted
        // code goes on in its own mode with its own banked registers.
        runtime_bank_switch(g_cpu.cpsr & CPSR_MODE_MASK, interrupted_cpsr & CPSR_MODE_MASK);
        g_cpu.cpsr = interrupted_cpsr;
        runtime_interrupt_masks_changed();
        g_cpu.R[15] = return_address;
    }

    g_cpu.R[12] = saved_r12;
    for (int i = 0; i < 4; ++i) g_cpu.R[i] = saved[i];
}

} // namespace

bool runtime_irq_pending() {
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (!port.ie || !port.if_ || !port.ime) return false;
    return (*port.ie & *port.if_) != 0 && (*port.ime & 1) && !(g_cpu.cpsr & CPSR_I_BIT);
}

bool runtime_irq_entry_deferred() {
    return g_runtime_irq_depth != 0 && g_runtime_irq_return_depth == g_runtime_irq_depth;
}

void runtime_irq(uint32_t return_address) {
    // An interrupt still pending when a handler's return has completed is taken
    // here, at the boundary after that return, one after another at the same
    // host depth (the return's own tick leaves it, see runtime_irq_entry_deferred).
    for (;;) {
        run_handler(return_address);
        if (!runtime_irq_pending()) return;
        // A frame waiting for the run loop goes first: the interrupted code's
        // next yield check hands it over, and the interrupt is taken at the
        // tick after that.
        if (runtime_frame_waits_at_return()) return;
        g_runtime_irq_from_halt = false;
        return_address = g_cpu.R[15];
    }
}

// The bus itself is reached through the machine record (runtime_machine()).
void runtime_arm_attach_bus() {
    g_runtime_swi_ledger.count = 0;
    g_runtime_call_stack.count = 0;
    g_runtime_call_stack.low_water = 0;
}

void runtime_arm_detach_bus() { runtime_arm_attach_bus(); }

void runtime_yield_reached_loop() {
    // No host frame is left under any shadow-stack entry.
    g_runtime_call_stack.low_water = g_runtime_call_stack.count;
    g_runtime_stop_flags.in_present_hook = false;
}

void runtime_request_stop() {
    if (!g_runtime_pending_stop.stop_allowed) throw tolvane::RuntimeDispatchYield{};
    g_runtime_pending_stop.pc = g_cpu.R[15];
    g_runtime_pending_stop.pending = true;
}

bool runtime_take_stop() {
    if (!g_runtime_pending_stop.pending) return false;
    g_cpu.R[15] = g_runtime_pending_stop.pc;
    g_runtime_pending_stop.pending = false;
    return true;
}

namespace {
std::function<void()> g_fatal_stop_callback;
} // namespace

void runtime_set_fatal_stop_callback(std::function<void()> callback) { g_fatal_stop_callback = std::move(callback); }

void runtime_fatal_stop() {
    // Once only: a fault inside the callback ends the process at once.
    static bool stopping = false;
    if (!stopping && g_fatal_stop_callback) {
        stopping = true;
        g_fatal_stop_callback();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::abort();
}
