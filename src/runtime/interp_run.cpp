// Straight runs of the interpreter: plain instructions back to back on one
// live register record, each decoded from the slot of its pc and ticked
// against the event countdown, for the forced interpreter and the bridge.
// Whatever needs the whole step (interp_step.cpp) ends a run before it, but
// for what a forced run takes through the whole step's own code: a mode
// change, after which it ends, and an open-bus opcode.
// BIOS code runs from the BIOS's bytes, each instruction leaving the open-bus
// latch and the last BIOS word as its fetch through the bus would.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "armv4t/interpreter/cpu_state.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "armv4t/interpreter/step_frame.hpp"
#include "armv4t/interpreter/transfer_handlers.hpp"
#include "runtime/bridge_returns.hpp"
#include "runtime/bridge_ring.hpp"
#include "runtime/clock.hpp"
#include "runtime/core_state.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/dispatch_index.hpp"
#include "runtime/fast_paths.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_bus.hpp"
#include "runtime/interp_slots.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access_unmapped.hpp"
#include "runtime/mod_hooks.hpp"
#include "runtime/probes.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"

using namespace tolvane::interp;

namespace {

// What runtime_interp_step checks before an instruction, and the tick's
// plain path but for the countdown and the host-pulse count: all that changes
// only when guest code calls out of the loop (a tick with an event due, an
// access past work RAM). A DMA stall, a flagged interrupt and shadow ticks
// keep the tick floor raised, so the floor answers for them, but for an
// interrupt the CPU cannot take yet (the CPSR's I bit inside a handler, or
// IME clear): the clock counts those ticks plainly until an instruction of
// the whole step (an MSR, an exception return) or an I/O write (IME, IF,
// HALTCNT) changes that, and a run stops before the one and after the other.
[[gnu::always_inline]] inline bool plain_but_for_breaks(bool strict) {
    return !strict && (g_runtime_tick_floor == 0 || runtime_only_a_masked_interrupt()) && g_runtime_watch_pcs.count == 0 &&
           !g_runtime_insn_trace && !gba_mod_hooks_armed();
}
[[gnu::always_inline]] inline bool quick_steps_allowed(bool strict) {
    return plain_but_for_breaks(strict) && runtime_break_quiet();
}

// Plain ticks the host-pulse count allows before the one that looks at the
// host clock, which runtime_tick takes (no limit without a callback).
inline uint64_t plain_pulse_calls() {
    if (g_runtime_host_pulse_step == 0) return UINT64_MAX;
    return 16383u - (g_runtime_host_pulse_calls & 16383u);
}

// The loop's copy of the code region, cut to the addresses past the BIOS, or
// the BIOS's bytes, which are no code region: the fetch wait states for the
// interpreter, and per width the last offset an aligned fetch may start at.
struct QuickRegion {
    armv4t::FetchWaits waits;
    const uint8_t* host = nullptr;  // host byte of guest address `first`
    uint32_t first = 0xFFFFFFFFu;   // an empty region answers no aligned pc
    uint32_t span[2] = {0, 0};      // last offset of an ARM word, of a Thumb halfword
    bool natives = false;           // native code may start in it (its windows have presence bits)
    bool bios = false;              // the BIOS's bytes
    bool open_bus = false;          // no bytes: the fetch waits of addresses nothing answers
    // Per state, the waits of a taken branch's three fetches inside the
    // region: its own (sequential), then non-sequential and sequential at
    // the target.
    uint8_t branch_waits[2] = {0, 0};

    void count_branch_waits() {
        branch_waits[0] = uint8_t(2 * waits.s32 + waits.n32);
        branch_waits[1] = uint8_t(2 * waits.s16 + waits.n16);
    }

    [[gnu::noinline]] static QuickRegion of(const tolvane::RuntimeCodeRegion& current) {
        QuickRegion r;
        r.waits = current;
        r.count_branch_waits();
        r.host = current.host;
        uint32_t lo = current.first;
        const uint32_t hi = current.last;
        if (lo > hi || hi <= 0x3FFFu) return r;
        if (lo <= 0x3FFFu) {
            r.host += 0x4000u - lo;
            lo = 0x4000u;
        }
        if (hi - lo < 3) return r;
        r.first = lo;
        r.span[0] = hi - lo - 3;
        r.span[1] = hi - lo - 1;
        for (uint32_t window = lo >> 24; window <= hi >> 24; ++window)
            r.natives |= tolvane::g_runtime_code_presence[window] != nullptr;
        return r;
    }
    // The BIOS's bytes `host`, with the fetch wait states of its window from
    // the table, as the whole step counts them there.
    [[gnu::noinline]] static QuickRegion of_bios(const uint8_t* host) {
        const RuntimeWaits& table = *g_runtime_port->waits;
        QuickRegion r;
        r.waits.first = 0;
        r.waits.last = 0x3FFFu;
        r.waits.n16 = table.n16[0];
        r.waits.s16 = table.s16[0];
        r.waits.n32 = table.n32[0];
        r.waits.s32 = table.s32[0];
        r.waits.buffered = false;
        r.host = host;
        r.first = 0;
        r.span[0] = tolvane::kBiosLastArmPc;
        r.span[1] = tolvane::kBiosLastThumbPc;
        r.natives = tolvane::g_runtime_code_presence[0] != nullptr;
        r.bios = true;
        r.count_branch_waits();
        return r;
    }
    // No code region, but the fetch wait states of the addresses nothing
    // answers in the window of `pc` (which must be such an address).
    [[gnu::noinline]] static QuickRegion of_open_bus(uint32_t pc) {
        QuickRegion r;
        const uint32_t window = pc >> 24;
        r.waits.first = window >= 0x10 ? 0x10000000u : window == 0 ? 0x4000u : 0x01000000u;
        r.waits.last = window >= 0x10 ? 0xFFFFFFFFu : (window << 24) | 0x00FFFFFFu;
        if (window < 0x10) {
            const RuntimeWaits& table = *g_runtime_port->waits;
            r.waits.n16 = table.n16[window];
            r.waits.s16 = table.s16[window];
            r.waits.n32 = table.n32[window];
            r.waits.s32 = table.s32[window];
        }
        r.waits.buffered = false;
        r.open_bus = true;
        r.count_branch_waits();
        return r;
    }
    // After an access or a tick: the region again if the access changed it
    // (a wait-state or cartridge change empties the code region; the BIOS's
    // waits are read again), and the BIOS readable while it runs there.
    [[gnu::always_inline]] void reload(const tolvane::RuntimeCodeRegion& current) {
        if (bios) [[unlikely]] {
            *this = of_bios(host);
            g_runtime_port->bios_readable = true;
        } else if (current.first != waits.first || current.last != waits.last) [[unlikely]] {
            *this = of(current);
        }
    }
    // Whether the instruction at the aligned `pc` lies inside, and its word.
    template <bool Thumb> [[gnu::always_inline]] bool holds(uint32_t pc) const { return pc - first <= span[Thumb]; }
    template <bool Thumb> [[gnu::always_inline]] uint32_t word(uint32_t pc) const {
        if constexpr (Thumb) {
            uint16_t half;
            std::memcpy(&half, host + (pc - first), sizeof half);
            return half;
        } else {
            uint32_t raw;
            std::memcpy(&raw, host + (pc - first), sizeof raw);
            return raw;
        }
    }
    // The region of the machine's code at `pc` (filled again when `pc` lies
    // outside it), or the BIOS's bytes where the machine names them; false
    // when `pc` lies in no region a run may fetch from. The BIOS is readable
    // while the run is in it.
    template <bool Thumb> [[gnu::noinline]] bool refill(uint32_t pc) {
        tolvane::RuntimeMachinePort& port = *g_runtime_port;
        if (runtime_code_host(pc, Thumb ? 2 : 4)) {
            *this = of(runtime_code_region());
        } else {
            if (pc > (Thumb ? tolvane::kBiosLastThumbPc : tolvane::kBiosLastArmPc) || !port.bios_bytes ||
                !port.waits || !port.prefetched_opcode)
                return false;
            const uint8_t* bytes = port.bios_bytes(port);
            if (!bytes) return false;
            *this = of_bios(bytes);
        }
        port.bios_readable = bios;
        return holds<Thumb>(pc);
    }
};

// The clock of the steps since the last sync: the loop subtracts each step's
// cycles from the countdown and compares; the cycles spent and the steps done
// since the sync follow from the countdown and the budget left then. Written
// back before anything outside the loop may look at them (a memory access, a
// tick with an event due, the return).
struct QuickClock {
    int64_t left = 0;               // g_runtime_event_countdown less the cycles spent
    int64_t left_at_sync = 0;
    uint64_t remaining_at_sync = 0;

    [[gnu::always_inline]] void load(uint64_t remaining) {
        left = left_at_sync = g_runtime_event_countdown;
        remaining_at_sync = remaining;
    }
    // `remaining`: the budget left after the last step done (a step still
    // being accounted is not done).
    [[gnu::always_inline]] void store(uint64_t* steps, uint64_t remaining) {
        const uint64_t spent = uint64_t(left_at_sync - left);
        const uint64_t done = remaining_at_sync - remaining;
        g_runtime_cycles += spent;
        g_runtime_pending_cycles += spent;
        g_runtime_event_countdown = left;
        g_runtime_interpreted_insns += done;
        g_runtime_host_pulse_calls += uint32_t(done) * g_runtime_host_pulse_step;
        *steps += done;
        left_at_sync = left;
        remaining_at_sync = remaining;
    }
};

// A pc no aligned instruction has: a stop that stops nothing.
constexpr uint32_t kNoPc = 0xFFFFFFFFu;
// How far around a pc the bridge's runs look for presence bits at once.
constexpr uint32_t kClearLookahead = 8192;

// The stretch around `pc`, pc included, that holds neither `break_pc` nor
// `stop_pc` and, where `natives`, no presence bit (as far as the lookahead
// reaches either way): from `from` up to `end`. Without natives it spans
// pc's 16 MiB region.
[[gnu::noinline]] void clear_window(uint32_t pc, bool natives, uint32_t break_pc, uint32_t stop_pc, uint32_t& from,
                                    uint32_t& end) {
    uint64_t lo, hi;  // [lo, hi)
    if (natives) {
        uint32_t clear_from = 0;
        tolvane::code_clear_around(pc, kClearLookahead, clear_from, hi);
        lo = clear_from;
    } else {
        lo = pc & 0xFF000000u;
        hi = lo + 0x1000000u;
    }
    for (const uint32_t at : {break_pc, stop_pc}) {
        if (at >= pc && at < hi) hi = at;
        else if (at < pc && at >= lo) lo = uint64_t(at) + 1;
    }
    from = uint32_t(lo);
    end = hi > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(hi);  // no aligned pc is 0xFFFFFFFF
}

// The forced interpreter's stretches: no stop but the common ones.
struct ForcedStops {
    static constexpr bool kAfterPcWrite = false;
    static constexpr bool kHandover = false;
    static constexpr bool kInlineSwi = false;  // a SWI's whole step dispatches its vector
    static constexpr bool kStopPc = false;     // no stop before stop_pc()
    static constexpr bool kIdleVisits = true;  // a loop that may be idle is looked at (idle_visit)
    const std::atomic<uint32_t>* posted = nullptr;  // self-heal's completions, taken between runs
    // Whether the run may start, or go on after a step that called out.
    bool allowed(bool strict) const { return quick_steps_allowed(strict); }
    // Whether the run may go on after a tick with an event due.
    bool after_tick() const { return !posted || posted->load(std::memory_order_relaxed) == 0; }
    uint32_t stop_pc() const { return kNoPc; }
    uint32_t entry_pc() const { return kNoPc; }
    bool at_native() const { return false; }
    bool after(const RuntimeInterpStep&, const armv4t::CpuState&, uint64_t) const { return false; }
};

// The forced interpreter's stretches while a VBlank frame waits to go to the
// run loop (runtime_frame_handover_cycle): the whole step's break check does
// nothing but wait until cycle `at`, and hands the frame over before the first
// instruction it meets from there on. The run stops before that one.
struct HandoverStops : ForcedStops {
    static constexpr bool kHandover = true;
    static constexpr bool kIdleVisits = false;  // a skip would pass cycle `at`
    uint64_t at = 0;
    bool allowed(bool strict) const { return plain_but_for_breaks(strict) && runtime_frame_handover_cycle() == at; }
};

// The bridge's while no native code can exist (self-heal off, no translated
// code, no presence bit) and no rule looks at a branch: the forced run's
// steps, stopping before the stop pc as well; a mode change's whole step
// describes itself in the run's last step, as the bridge reads it.
struct PlainBridgeStops : ForcedStops {
    static constexpr bool kInlineSwi = true;
    static constexpr bool kStopPc = true;
    uint32_t stop = kNoPc;
    BridgeTransferRing* ring = nullptr;
    uint64_t insns = 0;  // the bridge's count before the run
    uint32_t stop_pc() const { return stop; }
    // The loop tests one pc before each step: the stop pc stands in for the
    // break pc while that is clear. With both armed the run does not start
    // (or go on after a call out), and the bridge single-steps.
    bool allowed(bool strict) const {
        return quick_steps_allowed(strict) && (g_runtime_break_pc == 0 || g_runtime_break_pc == stop);
    }
    // A taken branch's transfer in the ring ('C' for a call), as the
    // bridge's rules record it: none for a branch to the next instruction.
    template <bool Thumb>
    [[gnu::always_inline]] void record(const DecodedSlot& slot, uint32_t next, uint64_t ran) const {
        if (next != slot.insn.pc + (Thumb ? 2u : 4u))
            ring->record(slot.insn.pc, next, insns + ran, char('B' + slot.insn.is_call));
    }
};

// The bridge's: also before a pc and after a pc write where its rules say.
struct BridgeStops {
    static constexpr bool kAfterPcWrite = true;
    static constexpr bool kHandover = false;
    static constexpr bool kInlineSwi = true;
    static constexpr bool kStopPc = false;  // tested in the after-pc-write path
    static constexpr bool kIdleVisits = true;
    const RuntimeBridgeStops& rules;
    // What a branch taken in the run reads, beside the loop's record.
    BridgeTransferRing* ring;
    uint64_t insns;
    bool judge_branches;
    // A plain branch (no call) only has its transfer recorded: no rule looks
    // at one (no calls kept, no natives it may enter, no outer frames).
    bool jumps_recorded;

    explicit BridgeStops(const RuntimeBridgeStops& stops)
        : rules(stops), ring(stops.ring), insns(stops.insns), judge_branches(stops.judge_branches),
          jumps_recorded(!stops.judge_branches || (!stops.calls && !stops.branch_natives && !stops.returns)) {}
    // A taken branch's transfer in the ring ('C' for a call).
    [[gnu::always_inline]] void record(const DecodedSlot& slot, uint32_t next, uint64_t ran) const {
        ring->record(slot.insn.pc, next, insns + ran, char('B' + slot.insn.is_call));
    }
    bool allowed(bool strict) const { return quick_steps_allowed(strict); }
    // Before the stop pc, and before native code other than at the entry pc.
    uint32_t stop_pc() const { return rules.at_stop_pc ? rules.stop_pc : kNoPc; }
    uint32_t entry_pc() const { return rules.entry_pc; }
    bool at_native() const { return rules.at_native; }
    void stopped_at_native(uint32_t pc) const { rules.native_stop = pc; }
    // A completion posted by self-heal ends the run at the next device event,
    // as in a forced run: the bridge takes it between runs.
    bool after_tick() const { return !rules.posted || rules.posted->load(std::memory_order_relaxed) == 0; }
    bool after(const RuntimeInterpStep& step, const armv4t::CpuState& live, uint64_t ran) const {
        return rules.after_branch(step, live.r[15], live.r[14], live.thumb != 0, ran, rules.context);
    }
    // After a stop of after(): native code the transfer led to, run from here.
    bool entered_native() const { return rules.enter_native && rules.enter_native(rules.context); }
    // A branch that stays in its instruction set: its transfer in the ring
    // alone, where the rules would find nothing to do but what the stops
    // before its target do. `ran`: the run's steps, this one included.
    template <bool Thumb>
    [[gnu::always_inline]] bool only_records(const DecodedSlot& slot, uint32_t next, uint32_t lr,
                                             uint64_t ran) const {
        if (next == slot.insn.pc + (Thumb ? 2u : 4u)) return true;
        const bool call = slot.insn.is_call;
        if ((!call && jumps_recorded) || !judge_branches) {
            record(slot, next, ran);
            return true;
        }
        if (next == rules.newest_call()) {
            // The return of a call bridged since entry goes on in the bridge
            // unless it stops before its target or returns to an outer frame's
            // return address too.
            if (call || next == rules.stop_pc || tolvane::runtime_code_may_be_present(next) ||
                (rules.returns && rules.returns->may_hold(next)))
                return false;
            rules.pop_calls_to(next);
            record(slot, next, ran);
            return true;
        }
        if (call) {
            if (next == rules.stop_pc || tolvane::runtime_code_may_be_present(next) ||
                (rules.settled && !settled<Thumb>(next)))
                return false;
            record(slot, next, ran);
            rules.push_call(lr);
            return true;
        }
        if ((rules.branch_natives && tolvane::runtime_code_may_be_present(next)) ||
            (rules.returns && rules.returns->may_hold(next)))
            return false;
        record(slot, next, ran);
        return true;
    }
    // Whether asking self-heal at a call to `next` would change nothing.
    template <bool Thumb> [[gnu::always_inline]] bool settled(uint32_t next) const {
        const uint64_t* words = rules.settled[(Thumb ? 256 : 0) + (next >> 24)];
        const uint32_t granule = (next & 0xFFFFFFu) >> 1;
        return words && ((words[granule >> 6] >> (granule & 63u)) & 1u) &&
               rules.posted->load(std::memory_order_relaxed) == 0 && !*rules.due;
    }
};

enum class QuickExit : uint8_t {
    Before,        // stopped before an instruction (or at the budget)
    CalledOut,     // after a step whose tick had an event due
    After,         // after a step that left the plain path
    StateChanged,  // after a step that switched between ARM and Thumb, or before one in or out of the BIOS
    Continue,      // (after_step) the run goes on
};

// One stretch of runtime_force_interp_run: the live register record (its
// address goes to the handlers) and what the loop keeps beside it, and what
// it saw last.
struct QuickRun {
    armv4t::CpuState live;
    QuickRegion code;
    QuickClock clock;
    uint32_t break_pc = 0;    // the pc the loop stops before: the break pc, else stop_pc
    uint32_t stop_pc = 0;     // the stops' own (kStopPc), 0 for none
    uint64_t remaining = 0;   // steps left in the budget
    uint64_t* steps = nullptr;
    bool strict = false;
    const char* tag = nullptr;
    uint64_t limit = 0;       // the budget at the start
    uint8_t mode = 0;         // the CPU mode, which no step of a run changes
    RuntimeInterpStep last;   // the last step run (pc, state, kind, status)
    // R0-R3 at the last pass of a loop that may be idle, and its branch: a
    // loop that changes them on each pass (most that count or walk) is not
    // looked at further.
    struct {
        uint32_t pc = kNoPc;
        uint32_t r[4];
        // Whether this pass of the loop closed by `at` repeats the last one's R0-R3.
        [[gnu::always_inline]] bool repeats(uint32_t at, const armv4t::CpuState& live) {
            const bool same = pc == at && std::memcmp(r, live.r, sizeof r) == 0;
            pc = at;
            std::memcpy(r, live.r, sizeof r);
            return same;
        }
    } idle_seen;
    bool pass_stop = false;   // the next pc goes on at the stop pc (native code came back there)
    bool window_kept = false; // native code came back, or the rules let a judged branch go on, with the presence bits as they were
    // The machine's last open-bus opcode: the one the instruction of the last
    // access prefetched, which only that record and a side effect (a write
    // that may change what the cartridge answers) change.
    struct {
        uint64_t side_effects = UINT64_MAX;
        uint32_t exec_pc = 0;
        bool exec_thumb = false;
        uint32_t value = 0;
    } open_bus;

    template <bool Thumb> [[gnu::always_inline]] void note(const DecodedSlot& slot, armv4t::ExecStatus status) {
        last.pc = slot.insn.pc;
        last.thumb = Thumb;
        last.kind = uint8_t(slot.insn.kind);
        last.status = uint8_t(status);
        last.judged = false;
        last.recorded = false;
    }

    // The note of a step kept in run_in_state's went_on.
    template <bool Thumb> [[gnu::always_inline]] void note_went(uintptr_t went) {
        const DecodedSlot& slot = *reinterpret_cast<const DecodedSlot*>(went & ~uintptr_t(1));
        note<Thumb>(slot, (went & 1u) ? armv4t::ExecStatus::Branch : armv4t::ExecStatus::Next);
        last.recorded = (went & 1u) != 0;
    }

    // After a tick that went on past the plain path: the clock, the code
    // region and the break pc as it left them, and the record from g_cpu,
    // unless the tick changed the CPU's mode or state.
    [[gnu::always_inline]] bool reload_after_tick() {
        if ((g_cpu.cpsr & (CPSR_MODE_MASK | CPSR_T_BIT)) != (armv4t::packed_cpsr(live) & (CPSR_MODE_MASK | CPSR_T_BIT)))
            return false;
        load_live(g_cpu, live);
        clock.load(remaining);
        code.reload(runtime_code_region());
        break_pc = stops_before();
        return true;
    }

    // The pc the loop stops before: the break pc, else the stops' own.
    uint32_t stops_before() const { return g_runtime_break_pc != 0 ? g_runtime_break_pc : stop_pc; }

    // The record and the clock into g_cpu and the clock's globals, but
    // where the run only changes state and goes on.
    QuickExit leave(QuickExit exit) {
        if (exit != QuickExit::StateChanged) {
            store_live(live, g_cpu);
            clock.store(steps, remaining);
        }
        return exit;
    }
};

// What an access that goes out of the loop brings up to date first: the
// record and the clock as they were before the instruction.
void sync_before_outcall(void* context) {
    QuickRun& q = *static_cast<QuickRun*>(context);
    store_live(q.live, g_cpu);
    q.clock.store(q.steps, q.remaining);
}

// After a write that went out: a WAITCNT or memory-control write empties
// the code region, and the instruction's own fetch and its prefetch are
// counted after the access, with the new wait states: the region again.
void refresh_after_write(void* context) {
    QuickRun& q = *static_cast<QuickRun*>(context);
    if (q.code.bios) {
        q.code = QuickRegion::of_bios(q.code.host);
        return;
    }
    const tolvane::RuntimeCodeRegion& current = runtime_code_region();
    if (current.first == q.code.waits.first && current.last == q.code.waits.last) [[likely]] return;
    if (runtime_code_host(q.live.r[15], q.live.thumb ? 2u : 4u)) q.code = QuickRegion::of(runtime_code_region());
}

// A taken branch that closes a loop which may be idle: the loop is looked
// at with g_cpu and the clock current, and a pass that repeats the last ones
// exactly moves the clock on towards the next event. The countdown left.
[[gnu::noinline]] int64_t idle_visit(QuickRun& q, const DecodedSlot& slot, int64_t left, uint64_t remaining) {
    q.clock.left = left;
    q.remaining = remaining;
    store_live(q.live, g_cpu);
    q.clock.store(q.steps, remaining);
    runtime_idle_loop_visit(slot.insn.target, slot.insn.pc);
    q.clock.load(remaining);
    return q.clock.left;
}

// What a step did, for the loop.
struct StepDone {
    armv4t::ExecStatus status;
    int32_t cycles;
    bool called_out;  // an access went out of the loop
};

// A step whose handler counts its cycles. An access past work RAM and
// unmapped memory sees the record and the clock as they were before the
// instruction, as on the whole step (the bus brings them up to date before
// it), and a block load brings them up to date before it starts; after
// one, the countdown, the code region and the break pc are read again.
template <LoopForm Form>
[[gnu::always_inline]] inline StepDone timed_step(QuickRun& q, const DecodedSlot& slot,
                                                 tolvane::QuickInterpBus& bus) {
    int32_t cycles = 1;
    if constexpr (Form == LoopForm::Timed) {
        return {slot.run.timed(q.live, bus, slot.insn, &cycles, &q.code.waits), cycles, false};
    } else {
        bus.called_out = Form == LoopForm::BlockLoad;
        if (bus.called_out) sync_before_outcall(&q);
        const armv4t::ExecStatus status = slot.run.timed(q.live, bus, slot.insn, &cycles, &q.code.waits);
        if (bus.called_out) {
            q.clock.load(q.remaining);
            q.code.reload(runtime_code_region());
            q.break_pc = q.stops_before();
        }
        return {status, cycles, bus.called_out};
    }
}

// Whether every word a block load reads lies in one work-RAM area, with no
// read observer: then each access is answered in place.
[[gnu::always_inline]] inline bool loads_work_ram_only(const armv4t::BlockTransfer& block,
                                                       const armv4t::CpuState& live) {
    const uint32_t base = live.r[block.base];
    const uint32_t span = block.register_list ? 4u * armv4t::exec::registers_in_list(block.register_list) : 0x40u;
    uint32_t first;
    if (block.up)
        first = block.pre_index ? base + 4 : base;
    else
        first = block.pre_index ? base - span : base - span + 4;
    return runtime_work_ram(first & ~3u, span) && !g_runtime_read_observer;
}

// A PSR transfer in place: one of the CPSR over the live record, one of the
// SPSR over the whole record, the banks from g_cpu (no step of a run changes
// them) and everything back there, as the whole step does; it keeps the
// mode, so the run goes on.
template <bool Thumb>
[[gnu::noinline]] StepDone psr_step(QuickRun& q, const DecodedSlot& slot, tolvane::QuickInterpBus& bus) {
    int32_t cycles = 1;
    if (!slot.insn.use_spsr) {
        // The CPSR's alone: the record holds all of it.
        const armv4t::ExecStatus status = slot.run.timed(q.live, bus, slot.insn, &cycles, &q.code.waits);
        return {status, cycles, false};
    }
    store_live(q.live, g_cpu);
    armv4t::CpuState whole;
    interp_state_from_runtime(g_cpu, whole);
    const armv4t::ExecStatus status = slot.run.timed(whole, bus, slot.insn, &cycles, &q.code.waits);
    interp_state_to_runtime(whole, g_cpu);
    load_live(g_cpu, q.live);
    return {status, cycles, false};
}

// An instruction that may change the mode, taken as the whole step takes it,
// on g_cpu brought up to date, with its tick; the run ends after it (the
// bridge's rules look at a run of one mode, and judge this step after it).
template <typename Stops>
[[gnu::noinline]] QuickExit mode_step(QuickRun& q, const DecodedSlot& slot, uint32_t pc) {
    q.leave(QuickExit::CalledOut);
    --q.remaining;
    execute_whole_step(slot, pc, q.live.thumb != 0, q.tag, Stops::kInlineSwi,
                       Stops::kInlineSwi ? &q.last : nullptr);
    return QuickExit::CalledOut;
}

// The opcode of an instruction at an address nothing answers (forced runs
// only): the open-bus value as the whole step's fetch through the machine's
// bus gives it. Where the machine counts its unmapped accesses, that is the
// opcode the instruction of the last access prefetched, counted and reported
// as the bus does; otherwise the bus is asked, with the record and the clock
// current for it. The run's code region then holds no pc, so that every such
// step comes here, and its fetch wait states are those of the window the pc
// lies in, as the wait-state table gives them there (no cartridge prefetch).
template <bool Thumb> [[gnu::noinline]] uint32_t open_bus_opcode(QuickRun& q, uint32_t pc) {
    if (!q.code.open_bus || !q.code.waits.holds(pc)) q.code = QuickRegion::of_open_bus(pc);
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (port.unmapped_count && port.prefetched_opcode && port.log_unmapped) [[likely]] {
        auto& last = q.open_bus;
        if (last.side_effects != g_runtime_side_effects || last.exec_pc != port.exec_pc ||
            last.exec_thumb != port.exec_thumb) {
            last = {g_runtime_side_effects, port.exec_pc, port.exec_thumb,
                    port.prefetched_opcode(port.exec_pc, port.exec_thumb)};
        }
        const uint32_t value = last.value;
        runtime_note_unmapped(*port.unmapped_count, pc, value, false, Thumb ? 2 : 4);
        return Thumb ? (value >> (8 * (pc & 2))) & 0xFFFFu : value;
    }
    sync_before_outcall(&q);
    armv4t::Bus& bus = *g_runtime_port->memory;
    const uint32_t raw = Thumb ? bus.read16(pc) : bus.read32(pc);
    q.break_pc = q.stops_before();
    return raw;
}

// The rest of a step that did more than go on to the next instruction: a pc
// write, a state change, an access that went out, an event due, or an
// instruction the interpreter cannot run.
template <bool Thumb, typename Stops>
[[gnu::noinline]] QuickExit after_step(QuickRun& q, const DecodedSlot& slot, StepDone done, const Stops& stops) {
    const armv4t::ExecStatus status = done.status;
    const int32_t cycles = done.cycles;
    // Nothing changed: the whole step reports it.
    if (status == armv4t::ExecStatus::NotImplemented) return q.leave(QuickExit::Before);
    const bool event_due = cycles <= 0 || q.clock.left <= int64_t(cycles);
    if (Stops::kAfterPcWrite || Stops::kStopPc || event_due) q.note<Thumb>(slot, status);
    if (event_due) {
        // The tick may enter an interrupt or present a frame: it works on
        // the record, which then stays current.
        q.leave(QuickExit::CalledOut);
        --q.remaining;
        g_runtime_interpreted_insns += 1;
        const uint64_t irqs = g_runtime_irq_entries, vblanks = g_runtime_vblank_count;
        g_runtime_cycprobe_tag = q.tag;
        runtime_tick(uint32_t(cycles));
        g_runtime_cycprobe_tag = "gen";
        // The devices' event alone (no interrupt, no VBlank, nothing armed):
        // the run goes on with the clock and the record as the tick left them.
        if (g_runtime_irq_entries != irqs || g_runtime_vblank_count != vblanks || q.remaining == 0 ||
            !stops.after_tick() || !stops.allowed(q.strict) || !q.reload_after_tick())
            return QuickExit::CalledOut;
    } else {
        q.clock.left -= cycles;
    }
    // An access that went out may have flagged an interrupt, armed a hook
    // or a trace or halted the CPU (the strict switch is read again at the
    // next run). A pc write (a branch: an exception return needs the whole
    // step) is judged by the stops' rules in place.
    bool stop = done.called_out && !stops.allowed(q.strict);
    bool judged_stop = false;
    if (Stops::kAfterPcWrite && !stop && status != armv4t::ExecStatus::Next) {
        q.last.judged = true;
        q.last.mode = q.mode;
        const uint64_t presence = tolvane::code_presence_epoch();
        stop = judged_stop = stops.after(q.last, q.live, q.limit - q.remaining + (event_due ? 0 : 1));
        // Let go on: the stretch stands for a target inside it while the
        // rules changed no presence bit (a heal they made live).
        if (!stop) q.window_kept = presence == tolvane::code_presence_epoch();
    } else if constexpr (Stops::kStopPc) {
        if (!stop && status != armv4t::ExecStatus::Next) {
            stops.template record<Thumb>(slot, q.live.r[15], q.limit - q.remaining + (event_due ? 0 : 1));
            q.last.recorded = true;
        }
    }
    if (stop) {
        if (event_due) {
            q.leave(QuickExit::After);  // the tick counted the step
        } else {
            q.leave(QuickExit::After);
            --q.remaining;
            g_runtime_interpreted_insns += 1;
            g_runtime_host_pulse_calls += g_runtime_host_pulse_step;
        }
        if constexpr (Stops::kAfterPcWrite) {
            // Native code the stop was for, run from here: the run goes on at
            // its return, the step counted as the run's end would count it.
            const uint64_t presence = tolvane::code_presence_epoch();
            if (judged_stop && g_runtime_watch_pcs.count == 0 && stops.entered_native()) {
                if (q.remaining == 0 || !stops.allowed(q.strict) || !q.reload_after_tick()) return QuickExit::CalledOut;
                ++*q.steps;
                q.pass_stop = true;
                q.window_kept = presence == tolvane::code_presence_epoch();
                return (q.live.thumb != 0) == Thumb ? QuickExit::Continue : QuickExit::StateChanged;
            }
        }
        return QuickExit::After;
    }
    // A step the run goes on after: counted once the clock is stored, but
    // after a tick, which stored it.
    if (event_due) ++*q.steps;
    else --q.remaining;
    if (status == armv4t::ExecStatus::Branch && (q.live.thumb != 0) != Thumb) return QuickExit::StateChanged;
    if (q.remaining == 0) return q.leave(QuickExit::Before);
    return QuickExit::Continue;
}

// The steps in one instruction set, in the BIOS or outside it. Every exit but
// StateChanged leaves g_cpu, the clock and the counts current.
template <bool Thumb, bool Bios, typename Stops>
[[gnu::always_inline]] inline QuickExit run_in_state(QuickRun& q, const Stops& stops) {
    constexpr uint32_t kWidth = Thumb ? 2 : 4;
    tolvane::QuickInterpBus bus(g_runtime_port->memory, &q.live);
    bus.before_outcall = sync_before_outcall;
    bus.after_write = refresh_after_write;
    bus.context = &q;
    if ((q.live.r[15] & (kWidth - 1)) != 0 || q.remaining == 0) return q.leave(QuickExit::Before);
    // The countdown and the budget in locals while the steps need neither
    // (no access goes out of a counted step); back in `q` for the others.
    int64_t left = q.clock.left;
    uint64_t remaining = q.remaining;
    // The last step when it went on to the next instruction in place: noted
    // only where the run stops or leaves the plain path. The slot stays the
    // step's, as the next pc's slot is the one after it.
    // A branch the run took in place, which leaves the same note with its
    // status and its transfer recorded, is kept so with bit 0 set.
    uintptr_t went_on = 0;
    // The stops before a pc in locals, which only a step that leaves the
    // plain path or a new code region changes.
    uint32_t break_pc = q.break_pc;
    const uint32_t stop_pc = stops.stop_pc(), entry_pc = stops.entry_pc();
    bool natives = stops.at_native() && q.code.natives;
    // The pcs from clear_from up to clear_end are neither the break pc nor
    // the stop pc and, where natives may start, have no presence bit. The
    // steps that go on to the next instruction only climb towards its end,
    // so one test before each, as the forced run's one of the break pc; a
    // branch taken in the run tests its target against both ends. Found
    // again outside it, in a new code region and after a call out that may
    // have changed a stop.
    uint32_t clear_from = 0, clear_end = 0;
    // The stretch above the stop pc found when the run last passed it.
    struct {
        uint32_t from = 0, end = 0;
        uint64_t presence = ~uint64_t(0);
        uint32_t break_pc = 0;
        bool natives = false;
        bool holds(uint32_t at_break, bool with_natives) const {
            return presence == tolvane::code_presence_epoch() && break_pc == at_break && natives == with_natives;
        }
    } passed;
    for (;;) {
        const uint32_t pc = q.live.r[15];
        if constexpr (Stops::kAfterPcWrite) {
            if (pc >= clear_end) [[unlikely]] {
                const bool passing = pc == stop_pc && q.pass_stop;
                if (pc == break_pc || (pc == stop_pc && !passing)) break;
                q.pass_stop = false;
                if (q.code.holds<Thumb>(pc)) {
                    if (natives && pc != entry_pc && runtime_has_native_code(pc, Thumb)) {
                        stops.stopped_at_native(pc);
                        break;
                    }
                    if (!passing) {
                        clear_window(pc, natives, break_pc, stop_pc, clear_from, clear_end);
                    } else if (!passed.holds(break_pc, natives)) {
                        // Passing the stop pc: the stretch above it, kept
                        // for the next pass while nothing it rests on changes.
                        clear_window(pc, natives, break_pc, kNoPc, clear_from, clear_end);
                        if (clear_from <= pc) clear_from = pc + 1;
                        passed = {clear_from, clear_end, tolvane::code_presence_epoch(), break_pc, natives};
                    } else {
                        clear_from = passed.from;
                        clear_end = passed.end;
                    }
                }
            }
        } else if (pc == q.break_pc) [[unlikely]] {
            break;
        }
        if constexpr (Stops::kHandover) {
            if (g_runtime_cycles + uint64_t(q.clock.left_at_sync - left) >= stops.at) break;
        }
        uint32_t raw;
        if (q.code.holds<Thumb>(pc)) [[likely]] {
            raw = q.code.word<Thumb>(pc);
        } else if (!Stops::kAfterPcWrite && !Stops::kStopPc && !Bios && runtime_hits_nothing(pc) &&
                   g_runtime_port->waits) {
            q.clock.left = left;
            q.remaining = remaining;
            raw = open_bus_opcode<Thumb>(q, pc);
        } else {
            if (!q.code.refill<Thumb>(pc)) break;
            if (q.code.bios != Bios) {
                q.clock.left = left;
                q.remaining = remaining;
                if (Stops::kAfterPcWrite && went_on) q.note_went<Thumb>(went_on);
                return QuickExit::StateChanged;
            }
            natives = stops.at_native() && q.code.natives;
            if constexpr (Stops::kAfterPcWrite) {
                if (natives && pc != entry_pc && runtime_has_native_code(pc, Thumb)) {
                    stops.stopped_at_native(pc);
                    break;
                }
                clear_window(pc, natives, break_pc, stop_pc, clear_from, clear_end);
            }
            raw = q.code.word<Thumb>(pc);
        }
        const DecodedSlot& slot = decoded(pc, raw, Thumb);
        if constexpr (Bios) runtime_bios_fetched(*g_runtime_port, q.code.host, pc, raw, Thumb);
        StepDone done;
        // A timed step that went on to the next instruction on the plain
        // path with room before the next event: counted in the locals.
        const auto goes_on = [&](const StepDone& step) {
            if (step.status != armv4t::ExecStatus::Next || step.called_out || step.cycles <= 0 ||
                left <= int64_t(step.cycles))
                return false;
            if constexpr (Stops::kAfterPcWrite) went_on = uintptr_t(&slot);
            left -= step.cycles;
            --remaining;
            return true;
        };
        if (slot.form == LoopForm::Counted) [[likely]] {
            // No timing query inside: the cycles follow from the status. The
            // pc lies in the loop's region, so its fetch is counted in place.
            done.status = slot.run.counted(q.live, bus, slot.insn, nullptr, &q.code.waits);
            if (done.status == armv4t::ExecStatus::Next) [[likely]] {
                if (!q.code.waits.holds(slot.insn.pc)) __builtin_unreachable();
                // The common step, with at least one cycle by its rule: its
                // base cycles and its own sequential fetch, as
                // status_step_cycles counts a step that leaves the pc.
                const int64_t cycles = int64_t(slot.kept) + (Thumb ? q.code.waits.s16 : q.code.waits.s32);
                if (left > cycles) [[likely]] {
                    if constexpr (Stops::kAfterPcWrite) went_on = uintptr_t(&slot);
                    left -= cycles;
                    if (--remaining == 0) break;
                    continue;
                }
            }
            if (!q.code.waits.holds(slot.insn.pc)) __builtin_unreachable();
            // A branch that stays in its state and in the region, as
            // status_step_cycles counts it there.
            if (done.status == armv4t::ExecStatus::Branch && (q.live.thumb != 0) == Thumb &&
                q.code.waits.holds(q.live.r[15])) [[likely]]
                done.cycles = int32_t(slot.taken) + q.code.branch_waits[Thumb];
            else
                done.cycles = armv4t::exec::status_step_cycles<tolvane::ForceInterpBus, Thumb>(
                    bus, &q.code.waits, slot.insn.pc, slot.counted(), done.status, q.live);
            done.called_out = false;
            // A branch that stays in its instruction set, where nothing stops
            // after a pc write or the stops before its target answer for it.
            if (done.status == armv4t::ExecStatus::Branch && (q.live.thumb != 0) == Thumb &&
                left > int64_t(done.cycles)) [[likely]] {
                if constexpr (!Stops::kAfterPcWrite) {
                    if constexpr (Stops::kStopPc) stops.template record<Thumb>(slot, q.live.r[15], q.limit - remaining + 1);
                    left -= done.cycles;
                    if (--remaining == 0) break;
                    if (Stops::kIdleVisits && slot.idle_site && q.idle_seen.repeats(pc, q.live)) [[unlikely]]
                        left = idle_visit(q, slot, left, remaining);
                    continue;
                } else if (stops.template only_records<Thumb>(slot, q.live.r[15], q.live.r[14],
                                                                     q.limit - remaining + 1)) {
                    left -= done.cycles;
                    went_on = uintptr_t(&slot) | 1u;
                    if (q.live.r[15] - clear_from >= clear_end - clear_from) clear_end = 0;
                    if (--remaining == 0) break;
                    if (Stops::kIdleVisits && slot.idle_site && q.idle_seen.repeats(pc, q.live)) [[unlikely]]
                        left = idle_visit(q, slot, left, remaining);
                    continue;
                }
            }
        } else if (slot.form == LoopForm::Access) [[likely]] {
            // An access may go out, and the sync before it reads both.
            q.clock.left = left;
            q.remaining = remaining;
            done = timed_step<LoopForm::Access>(q, slot, bus);
            if (goes_on(done)) [[likely]] {
                if (remaining == 0) break;
                continue;
            }
            left = q.clock.left;
        } else if (slot.form == LoopForm::Whole) [[unlikely]] {
            if (slot.mode_change) {
                q.clock.left = left;
                q.remaining = remaining;
                return mode_step<Stops>(q, slot, pc);
            }
            if (!slot.psr_in_place) break;
            done = psr_step<Thumb>(q, slot, bus);
            if (done.status == armv4t::ExecStatus::Next && done.cycles > 0 && left > int64_t(done.cycles)) {
                if constexpr (Stops::kAfterPcWrite) went_on = uintptr_t(&slot);
                left -= done.cycles;
                if (--remaining == 0) break;
                continue;
            }
        } else {
            if (slot.form == LoopForm::Timed) {
                done = timed_step<LoopForm::Timed>(q, slot, bus);
            } else if (loads_work_ram_only(slot.insn.block, q.live)) {
                // No access of it goes out, so nothing outside sees the
                // registers it writes between its accesses: it runs as any
                // other access does.
                q.clock.left = left;
                q.remaining = remaining;
                done = timed_step<LoopForm::Access>(q, slot, bus);
                left = q.clock.left;
            } else {
                // A block load brings the record and the clock up to date first.
                q.clock.left = left;
                q.remaining = remaining;
                done = timed_step<LoopForm::BlockLoad>(q, slot, bus);
                left = q.clock.left;
            }
            if (goes_on(done)) [[likely]] {
                if (remaining == 0) break;
                continue;
            }
        }
        q.clock.left = left;
        q.remaining = remaining;
        if (Stops::kAfterPcWrite && went_on) q.note_went<Thumb>(went_on);
        went_on = 0;
        // Natives go live only where the step's tick or its pc write is
        // looked at outside the run: an access that went out keeps the
        // stretch without presence bits.
        const bool presence_kept = done.status == armv4t::ExecStatus::Next && done.called_out &&
                                   done.cycles > 0 && q.clock.left > int64_t(done.cycles);
        const QuickExit exit = after_step<Thumb, Stops>(q, slot, done, stops);
        if (exit != QuickExit::Continue) return exit;
        left = q.clock.left;
        remaining = q.remaining;
        // Back from native code the run entered, or after a branch the rules
        // judged, at a pc the stretch may not hold, tested against both its
        // ends as a branch target is; or back at the stop pc just below the
        // stretch found when it was passed last. Either way no stop pc is
        // passed but the one below it.
        const uint32_t back = q.live.r[15];
        const bool window_kept = q.window_kept && (back - clear_from < clear_end - clear_from ||
                                                   (back == stop_pc && back + 1 == clear_from));
        if (window_kept) q.pass_stop = false;
        q.window_kept = false;
        const bool stops_kept = (presence_kept || window_kept) && break_pc == q.break_pc &&
                                natives == (stops.at_native() && q.code.natives);
        break_pc = q.break_pc;
        natives = stops.at_native() && q.code.natives;
        if (!stops_kept) clear_end = 0;
    }
    if (Stops::kAfterPcWrite && went_on) q.note_went<Thumb>(went_on);
    q.clock.left = left;
    q.remaining = remaining;
    return q.leave(QuickExit::Before);
}

// BIOS code, which runs seldom, out of the common loop.
template <bool Thumb, typename Stops> [[gnu::noinline]] QuickExit run_in_bios(QuickRun& q, const Stops& stops) {
    return run_in_state<Thumb, true>(q, stops);
}

// The plain steps of runtime_force_interp_run, with the stops of `Stops`;
// `last`, when given, describes the last step run. Out of line, so that the
// inliner takes every helper into the loop.
template <typename Stops>
[[gnu::noinline]] uint64_t quick_run(uint64_t budget, uint64_t* steps, const Stops& stops, const char* tag,
                                     RuntimeInterpStep* last) {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    const bool strict = runtime_strict_static();
    if (budget == 0 || !port.bus || !port.memory || !stops.allowed(strict)) return 0;
    const uint64_t pulse_calls = plain_pulse_calls();
    if (pulse_calls == 0) return 0;

    QuickRun q;
    // A plain bridge run's branches are in the ring: a last step not noted
    // since has nothing left to record.
    q.last.recorded = Stops::kStopPc;
    q.remaining = budget < pulse_calls ? budget : pulse_calls;
    const uint64_t limit = q.remaining;
    q.limit = limit;
    q.steps = steps;
    q.strict = strict;
    q.tag = tag;
    load_live(g_cpu, q.live);
    const uint8_t mode = q.live.mode;
    q.mode = mode;
    // Readable again where the run enters the BIOS.
    port.bios_readable = false;
    q.code = QuickRegion::of(runtime_code_region());
    if constexpr (Stops::kStopPc) q.stop_pc = stops.stop_pc() == kNoPc ? 0 : stops.stop_pc();
    q.break_pc = q.stops_before();
    q.clock.load(q.remaining);

    QuickExit exit;
    do {
        if (q.live.r[15] <= 0x3FFFu) [[unlikely]]
            exit = q.live.thumb ? run_in_bios<true>(q, stops) : run_in_bios<false>(q, stops);
        else
            exit = q.live.thumb ? run_in_state<true, false>(q, stops) : run_in_state<false, false>(q, stops);
    } while (exit == QuickExit::StateChanged);
    const uint64_t ran = limit - q.remaining;
    if (exit != QuickExit::Before) {
        if (g_runtime_watch_pcs.count) watch_interpreted_branch(q.last.pc, q.last.thumb);
        ++*steps;
    }
    if (last && ran != 0) {
        // No step changes the mode (only the last one's tick may), so the
        // mode before the last is the run's first.
        q.last.mode = mode;
        *last = q.last;
    }
    refresh_bios_latch();
    return ran;
}

} // namespace

uint64_t runtime_force_interp_run(uint64_t budget, uint64_t* steps, const std::atomic<uint32_t>* stop) {
    // A completion posted by self-heal is taken between whole steps; it waits
    // at most until the next device event ends the run.
    if (stop && stop->load(std::memory_order_relaxed) != 0) return 0;
    if (runtime_break_quiet()) return quick_run(budget, steps, ForcedStops{stop}, "finterp", nullptr);
    const uint64_t at = runtime_frame_handover_cycle();
    if (at <= g_runtime_cycles) return 0;
    HandoverStops stops;
    stops.posted = stop;
    stops.at = at;
    return quick_run(budget, steps, stops, "finterp", nullptr);
}

uint64_t runtime_bridge_plain_run(uint64_t budget, const RuntimeBridgeStops& rules, RuntimeInterpStep* last) {
    uint64_t steps = 0;
    PlainBridgeStops stops;
    stops.stop = rules.at_stop_pc ? rules.stop_pc : kNoPc;
    stops.ring = rules.ring;
    stops.insns = rules.insns;
    return quick_run(budget, &steps, stops, "bridge", last);
}

uint64_t runtime_bridge_interp_run(uint64_t budget, const RuntimeBridgeStops& stops, RuntimeInterpStep* last) {
    uint64_t steps = 0;
    return quick_run(budget, &steps, BridgeStops(stops), "bridge", last);
}
