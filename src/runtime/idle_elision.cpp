// Idle-loop elision: a marked back-edge whose loop state repeats exactly is
// skipped ahead to just before the next device event.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "common/switches.hpp"
#include "runtime/core_state.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/wait_states.hpp"
#include "runtime/yield.hpp"

uint64_t g_runtime_spin_elisions = 0;

namespace {

// DISPSTAT and VCOUNT: what a read of them returns changes only at the
// display's HBlank starts and line starts, or with a write.
constexpr uint32_t kDisplayStatusFirst = 0x04000004;
constexpr uint32_t kDisplayStatusEnd = 0x04000008;

struct IdleTotals {
    uint64_t skips = 0;
    uint64_t iterations = 0;
    uint64_t cycles = 0;
};

std::unordered_map<uint32_t, tolvane::IdleSiteRecord>& sites() {
    static auto* table = new std::unordered_map<uint32_t, tolvane::IdleSiteRecord>();
    return *table;
}

IdleTotals g_totals;

void idle_report() {
    if (g_totals.iterations == 0) return;
    std::fprintf(stderr, "[idle] elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
                 (unsigned long long)g_totals.iterations, (unsigned long long)g_totals.cycles,
                 (unsigned long long)g_totals.skips, sites().size());
}

const bool g_idle_elision_on = [] {
    bool on = tolvane::switches().idle_elision();
    std::atexit(idle_report);
    return on;
}();

// Read at its first use, like the switch itself.
bool vcount_spin_elision_on() {
    static const bool on = tolvane::switches().vcount_spin_elision();
    return on;
}

// Cycles from the CPU's time to where a skip must stop: the next device
// event, or for a DISPSTAT or VCOUNT poll the display's next HBlank start or
// line start after the CPU's time, where what the poll reads changes (the
// poll reads the display ahead by the `pending` cycles the devices stand
// behind the CPU, so a skip that left them behind a change point still
// sees the next one).
int64_t skip_limit(bool polled) {
    const int64_t countdown = g_runtime_event_countdown;
    const auto display_distance = g_runtime_port->display_distance;
    if (!polled || !display_distance) return countdown;
    const uint64_t pending = g_runtime_pending_cycles;
    if (pending > 0xFFFFFFFFu) return 0;
    return std::min(countdown, int64_t(display_distance(uint32_t(pending))));
}

[[gnu::always_inline]] inline void take_snapshot(tolvane::IdleSiteRecord& r) {
    std::memcpy(r.regs, g_cpu.R, sizeof r.regs);
    r.cpsr = g_cpu.cpsr;
    r.prefetch_head = g_runtime_waits.prefetch_head;
    r.cycles = g_runtime_cycles;
    r.side_effects = g_runtime_side_effects;
    r.snapshot_valid = true;
}

// A loop that is not idle changes some register on every pass, most often
// one of the low ones: those are compared first, so that answer costs a
// compare or two; a pass that may repeat compares the rest in one sweep.
[[gnu::always_inline]] inline bool same_state(const tolvane::IdleSiteRecord& r) {
    if (((r.regs[0] ^ g_cpu.R[0]) | (r.regs[1] ^ g_cpu.R[1])) != 0) return false;
    // R2-R13 as six 8-byte words, then R14.
    uint64_t diff = r.regs[14] ^ g_cpu.R[14];
    for (int i = 2; i < 14; i += 2) {
        uint64_t a, b;
        std::memcpy(&a, &r.regs[i], sizeof a);
        std::memcpy(&b, &g_cpu.R[i], sizeof b);
        diff |= a ^ b;
    }
    return diff == 0 && r.cpsr == g_cpu.cpsr && r.prefetch_head == g_runtime_waits.prefetch_head;
}

// The sites of recent visits by pc: a loop goes round its one site many
// times in a row, or two nested loops take turns. The table's records stay
// where they are until it is cleared.
struct SiteSlot {
    uint32_t pc;
    tolvane::IdleSiteRecord* record;
};
SiteSlot g_recent_sites[16];

[[gnu::always_inline]] inline SiteSlot& recent_slot(uint32_t loop_head_pc) {
    return g_recent_sites[(loop_head_pc >> 1) & 15];
}

[[gnu::noinline]] tolvane::IdleSiteRecord& other_site(uint32_t loop_head_pc) {
    SiteSlot& slot = recent_slot(loop_head_pc);
    slot.record = &sites().try_emplace(loop_head_pc, tolvane::IdleSiteRecord{}).first->second;
    slot.pc = loop_head_pc;
    return *slot.record;
}

// A visit that found the loop's state as it was at the last one, `delta`
// cycles ago (not 0): a quiet pass at the period of the pass before moves the
// clock on to just before where the loop could see a change. The loop's last
// I/O read was made at a pc from its head to `loop_last_pc` (translated code
// reads with the pc at the head).
[[gnu::noinline]] void repeated_visit(tolvane::IdleSiteRecord& r, uint32_t loop_head_pc, uint32_t loop_last_pc,
                                      uint64_t delta) {
    const tolvane::RuntimeLastIo& io = g_runtime_last_io;
    const auto display_poll = [&] {
        return vcount_spin_elision_on() && io.pc - loop_head_pc <= loop_last_pc - loop_head_pc &&
               io.address < kDisplayStatusEnd &&
               uint64_t(io.address) + io.width > kDisplayStatusFirst;
    };
    // A DISPSTAT or VCOUNT poll is quiet when nothing but the poll itself (its
    // read and the device catch-up in front of it) happened since the last visit.
    const bool unchanged = g_runtime_side_effects == r.side_effects;
    const bool polled = !unchanged && display_poll();
    const bool quiet = unchanged || (polled && io.side_effects_before == r.side_effects &&
                                     io.side_effects_after == g_runtime_side_effects);
    if (quiet) {
        if (r.period_known && r.period == delta) {
            r.equal_periods += 1;
            const int64_t s = skip_limit(polled);
            if (int32_t(r.equal_periods) > 0 && int64_t(delta) < s && int64_t(delta) <= s - 1) {
                uint64_t k = uint64_t(s - 1) / delta;
                uint64_t skipped = k * delta;
                g_runtime_cycles += skipped;
                g_runtime_pending_cycles += skipped;
                g_runtime_event_countdown -= int64_t(skipped);
                g_totals.skips += 1;
                g_totals.iterations += k;
                g_totals.cycles += skipped;
                if (polled || display_poll()) g_runtime_spin_elisions += 1;
            }
        } else {
            r.period = delta;
            r.period_known = true;
            r.equal_periods = 0;
        }
    } else {
        r.period_known = false;
        r.equal_periods = 0;
    }
    take_snapshot(r);
}

// The common visit (another site's first, or a state unlike the last one)
// calls nothing, so it saves no registers.
[[gnu::always_inline]] inline void visit(uint32_t loop_head_pc, uint32_t loop_last_pc) {
    if (!g_idle_elision_on || g_runtime_lockstep || g_runtime_shadow_tick != 0) return;
    const SiteSlot& slot = recent_slot(loop_head_pc);
    tolvane::IdleSiteRecord& r = slot.record && slot.pc == loop_head_pc ? *slot.record : other_site(loop_head_pc);
    if (!r.snapshot_valid) {
        r.period_known = false;
        take_snapshot(r);
        return;
    }
    const uint64_t delta = g_runtime_cycles - r.cycles;
    if (!same_state(r) || delta == 0) {
        r.period_known = false;
        r.equal_periods = 0;
        take_snapshot(r);
        return;
    }
    repeated_visit(r, loop_head_pc, loop_last_pc, delta);
}

} // namespace

void runtime_idle_backedge(uint32_t loop_head_pc) { visit(loop_head_pc, loop_head_pc); }

void runtime_idle_loop_visit(uint32_t loop_head_pc, uint32_t loop_last_pc) { visit(loop_head_pc, loop_last_pc); }

void runtime_idle_sites_clear() {
    sites().clear();
    std::memset(g_recent_sites, 0, sizeof g_recent_sites);
}

tolvane::RuntimeIdleTotals runtime_idle_totals() {
    return {g_totals.skips, g_totals.iterations, g_totals.cycles, sites().size()};
}
