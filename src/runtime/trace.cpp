// Event trace ring with its abort switches, and the fatal-stop helper.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/switches.hpp"
#include "runtime/core_state.hpp"

// Gates runtime_trace_event; runtime_trace_record itself does not test it.
uint32_t g_runtime_event_trace = 0;
uint32_t g_runtime_insn_trace = 0;

namespace {

// head is the slot the next event goes into, and count stops at the ring size once old events are
// being overwritten. seq keeps rising, so the numbers in a dump show how many events came before
// it.
struct TraceRing {
    tolvane::RuntimeTraceEvent events[kRuntimeTraceRingSize];
    uint32_t head;
    uint32_t count;
    uint32_t seq;
};
TraceRing g_ring{};

// The abort switches are only looked at here; their values are read at the
// first recorded event.
bool event_trace_switch() {
    // An abort switch turns recording on by itself, because the abort checks run only from
    // runtime_trace_record.
    tolvane::Switches& s = tolvane::switches();
    return s.runtime_trace() || s.trace_on_dispatch_miss.set_now() ||
           s.abort_on_bios_write.set_now() || s.abort_on_mem_write_addr.set_now() ||
           s.abort_on_mem_read_high.set_now() ||
           s.abort_after_branches.set_now() || s.abort_on_branch_pc.set_now();
}

// Set before main, like the translated code's own static initialisers.
const bool g_trace_flag_initialised = [] {
    g_runtime_event_trace = event_trace_switch() ? 1 : 0;
    return true;
}();

// The abort switches, read once at the first recorded event.
struct AbortSwitches {
    bool bios_write = false;
    std::optional<uint64_t> mem_write_addr;
    uint64_t mem_write_min_frame = 0;
    std::optional<uint64_t> mem_write_value;
    uint32_t mem_write_dump = kRuntimeDeepDumpEvents;
    bool mem_read_high = false;
    // Branches still allowed to pass, counted down in place; with no value the check is off.
    std::optional<uint64_t> branches_left;
    std::optional<uint64_t> branch_pc;
};

// Returned by mutable reference because the branch countdown lives in it. The static is filled
// once, so runtime_trace_init does not rearm the countdown or pick up changed values.
AbortSwitches& abort_switches() {
    static AbortSwitches s = [] {
        tolvane::Switches& s = tolvane::switches();
        AbortSwitches a;
        a.bios_write = s.abort_on_bios_write();
        a.mem_write_addr = s.abort_on_mem_write_addr();
        a.mem_write_min_frame = s.abort_on_mem_write_min_frame().value_or(0);
        a.mem_write_value = s.abort_on_mem_write_value();
        uint64_t depth = s.trace_dump_depth().value_or(0);
        // A depth of 0 means the same as an unset one: the deep default.
        a.mem_write_dump = depth == 0 ? kRuntimeDeepDumpEvents : uint32_t(depth);
        a.mem_read_high = s.abort_on_mem_read_high();
        a.branches_left = s.abort_after_branches();
        a.branch_pc = s.abort_on_branch_pc();
        return a;
    }();
    return s;
}

[[noreturn]] void trace_abort(uint32_t events, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The message is formatted before the dump starts, and cut at 1023 characters if longer.
void trace_abort(uint32_t events, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    runtime_die_with_trace(message, events);
}

// The meaning of the arguments depends on the kind: for memory events address is the accessed
// location and aux the width, for branches address is the target.
void check_abort_switches(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
    AbortSwitches& s = abort_switches();
    if (kind == RUNTIME_TRACE_MEM_WRITE) {
        if (s.bios_write && address <= 0x3FFF)
            trace_abort(kRuntimeFatalDumpEvents,
                        "runtime_trace: generated BIOS-region write pc=0x%08X addr=0x%08X value=0x%08X width=%u\n",
                        pc, address, value, aux);
        // Only the start address of a write is compared: a 4-byte write at 0x02000000 does not
        // match a switch set to 0x02000002. The vblank minimum lets earlier writes pass, and an
        // unset value switch accepts whatever was written.
        if (s.mem_write_addr && address == uint32_t(*s.mem_write_addr) &&
            g_runtime_vblank_count >= s.mem_write_min_frame &&
            (!s.mem_write_value || value == uint32_t(*s.mem_write_value))) {
            trace_abort(s.mem_write_dump,
                        "runtime_trace: mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X width=%u "
                        "(vblanks=%llu)\n",
                        pc, runtime_pc_label(pc).c_str(), address, runtime_data_label(address).c_str(), value,
                        aux, (unsigned long long)g_runtime_vblank_count);
        }
    } else if (kind == RUNTIME_TRACE_MEM_READ) {
        if (s.mem_read_high && address >= 0x0E000000u)
            trace_abort(kRuntimeDeepDumpEvents,
                        "runtime_trace: high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X width=%u\n", pc,
                        address, value, aux);
    } else if (kind == RUNTIME_TRACE_BRANCH) {
        // Tested before it is lowered: a switch of 2 lets two branches pass and stops at the
        // third, and 0 stops at the first.
        if (s.branches_left) {
            if (*s.branches_left == 0)
                trace_abort(kRuntimeFatalDumpEvents, "runtime_trace: branch abort at pc=0x%08X target=0x%08X\n",
                            pc, address);
            *s.branches_left -= 1;
        }
        // Compares the pc the branch event was recorded with, not the branch's target.
        if (s.branch_pc && pc == uint32_t(*s.branch_pc))
            trace_abort(kRuntimeDeepDumpEvents, "runtime_trace: branch-pc abort at pc=0x%08X target=0x%08X\n", pc,
                        address);
    }
}

// Index of the i-th oldest of the newest n events.
inline const tolvane::RuntimeTraceEvent& newest(uint32_t n, uint32_t i) {
    // The ring size is added first so that the unsigned subtraction cannot wrap: with head 2 and n
    // 5 the first slot is the ring size minus 3. This needs n to be no larger than the ring, and
    // callers clamp it to count.
    uint32_t first = (g_ring.head + kRuntimeTraceRingSize - n) % kRuntimeTraceRingSize;
    return g_ring.events[(first + i) % kRuntimeTraceRingSize];
}

} // namespace

// The message is flushed ahead of the dump, so the reason for the stop is out before the ring is
// walked.
void runtime_die_with_trace(const char* message, uint32_t events) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    runtime_trace_dump(events);
    runtime_fatal_stop();
}

// Setting count to 0 is enough to hide old events, as readers clamp to it; the slots are not
// wiped. This also sets the master cycle clock back to 0 and evaluates the trace switches again.
void runtime_trace_init() {
    g_ring.seq = 0;
    g_ring.count = 0;
    g_ring.head = 0;
    g_runtime_cycles = 0;
    g_runtime_event_trace = event_trace_switch() ? 1 : 0;
    g_runtime_insn_trace = tolvane::switches().insn_trace() ? 1 : 0;
    runtime_insn_ring_reset();
}

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
    if (g_runtime_event_trace) runtime_trace_record(kind, pc, address, value, aux);
}

void runtime_trace_record(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
    tolvane::RuntimeTraceEvent& e = g_ring.events[g_ring.head];
    // Raised before it is stored, so the first event after a reset is number 1.
    e.seq = ++g_ring.seq;
    e.cycles = g_runtime_cycles;
    e.kind = kind;
    e.pc = pc;
    e.cpsr = g_cpu.cpsr;
    e.address = address;
    e.value = value;
    e.aux = aux;
    e.r0 = g_cpu.R[0];
    e.r1 = g_cpu.R[1];
    e.r2 = g_cpu.R[2];
    e.r3 = g_cpu.R[3];
    e.r4 = g_cpu.R[4];
    e.r5 = g_cpu.R[5];
    e.r12 = g_cpu.R[12];
    e.sp = g_cpu.R[13];
    e.lr = g_cpu.R[14];
    // head moves on even when the ring is full, which makes the oldest event the next to be
    // overwritten.
    g_ring.head = (g_ring.head + 1) % kRuntimeTraceRingSize;
    if (g_ring.count < kRuntimeTraceRingSize) ++g_ring.count;
    // Comes after the event is stored and counted, so a dump made by an abort ends with the event
    // that caused it.
    check_abort_switches(kind, pc, address, value, aux);
}

const char* runtime_trace_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"dispatch", "exchange", "swi",  "mem_w",        "branch",
                                         "irq",      "call",     "mem_r", "code_mismatch"};
    // Kinds start at 1, hence the shift: 1 is "dispatch", 9 is "code_mismatch", while 0 and 10 are
    // "unknown".
    if (kind >= 1 && kind <= 9) return kNames[kind - 1];
    return "unknown";
}

void runtime_trace_dump(uint32_t n) {
    // Clamped to what was recorded, so asking for more than the ring holds prints each held event
    // once, oldest first.
    uint32_t shown = n < g_ring.count ? n : g_ring.count;
    std::fprintf(stderr, "runtime_trace: last %u event(s)\n", shown);
    for (uint32_t i = 0; i < shown; ++i) {
        const tolvane::RuntimeTraceEvent& e = newest(shown, i);
        // The label strings are temporaries that live until the end of this full expression, which
        // keeps their c_str() pointers valid for the call.
        std::fprintf(stderr,
                     "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X r0=0x%08X "
                     "r1=0x%08X r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X sp=0x%08X lr=0x%08X\n",
                     e.seq, runtime_trace_kind_name(e.kind), e.pc, runtime_pc_label(e.pc).c_str(), e.cpsr,
                     e.address, runtime_data_label(e.address).c_str(), e.value, e.aux, e.r0, e.r1, e.r2, e.r3,
                     e.r4, e.r5, e.r12, e.sp, e.lr);
    }
    std::fflush(stderr);
}

// Copies the newest events, oldest first, and returns how many were written. With event tracing
// off it returns 0 even if the ring still holds events.
size_t runtime_trace_copy_recent(tolvane::RuntimeTraceEvent* out, size_t max) {
    if (!g_runtime_event_trace || !out || max == 0) return 0;
    // Compared at size_t width before narrowing, so a max above 32 bits is not cut to a small
    // number.
    uint32_t n = max < g_ring.count ? uint32_t(max) : g_ring.count;
    for (uint32_t i = 0; i < n; ++i) out[i] = newest(n, i);
    return n;
}

uint32_t runtime_current_pc() { return g_cpu.R[15]; }
