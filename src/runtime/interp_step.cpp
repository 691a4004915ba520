// One guest instruction on the reference interpreter over g_cpu and the
// execution core's memory paths: the forced interpreter step, and the step
// the interpreter bridge runs in its loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "armv4t/interpreter/interpreter.hpp"
#include "common/env_switch.hpp"
#include "runtime/core_state.hpp"
#include "runtime/fast_paths.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_bus.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/mod_hooks.hpp"
#include "runtime/probes.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"

namespace {

void load_banks(const GbaCpuState& src, armv4t::CpuState& dst) {
    std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
    std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
    std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
    std::memcpy(dst.r8_r12_usr, src.r8_r12_usr, sizeof dst.r8_r12_usr);
    std::memcpy(dst.r8_r12_fiq, src.r8_r12_fiq, sizeof dst.r8_r12_fiq);
}

void load_live(const GbaCpuState& src, armv4t::CpuState& dst) {
    std::memcpy(dst.r, src.R, sizeof dst.r);
    armv4t::unpack_cpsr(dst, src.cpsr);
}

} // namespace

void interp_state_from_runtime(const GbaCpuState& src, armv4t::CpuState& dst) {
    load_live(src, dst);
    load_banks(src, dst);
}

void interp_state_to_runtime(const armv4t::CpuState& src, GbaCpuState& dst) {
    std::memcpy(dst.R, src.r, sizeof dst.R);
    dst.cpsr = armv4t::packed_cpsr(src);
    std::memcpy(dst.r13_bank, src.r13_bank, sizeof dst.r13_bank);
    std::memcpy(dst.r14_bank, src.r14_bank, sizeof dst.r14_bank);
    std::memcpy(dst.spsr_bank, src.spsr_bank, sizeof dst.spsr_bank);
    std::memcpy(dst.r8_r12_usr, src.r8_r12_usr, sizeof dst.r8_r12_usr);
    std::memcpy(dst.r8_r12_fiq, src.r8_r12_fiq, sizeof dst.r8_r12_fiq);
}

namespace {

// The banked copies change only in an instruction that may touch them, and
// there only with the mode, an exception return, an MSR (which may write the
// SPSR) or a block transfer of the user registers ("^"); every other step
// writes back the live registers and the CPSR alone.
void store_step_state(const armv4t::CpuState& src, GbaCpuState& dst, const armv4t::DecodedInstruction& insn,
                      bool may_touch_banks, armv4t::ExecStatus status, uint8_t mode_before) {
    using armv4t::InstructionKind;
    using armv4t::kind_value;
    const bool banks = may_touch_banks && (src.mode != mode_before || status == armv4t::ExecStatus::ModeRestored ||
                       insn.kind == kind_value(InstructionKind::MSR) ||
                       (insn.block.user_bank && (insn.kind == kind_value(InstructionKind::LDM) ||
                                                 insn.kind == kind_value(InstructionKind::STM))));
    if (banks) {
        interp_state_to_runtime(src, dst);
        return;
    }
    std::memcpy(dst.R, src.r, sizeof dst.R);
    dst.cpsr = armv4t::packed_cpsr(src);
}

// Whether the instruction may read or write the banked registers or the
// SPSRs: a PSR transfer, an exception entry, a block transfer of the user
// registers, an S-suffixed write of r15 (exception return, or an SPSR copy
// by a compare), or one the interpreter refuses. Every other instruction
// sees R0-R15 and the CPSR alone and cannot change the mode.
bool touches_banks(const armv4t::DecodedInstruction& insn) {
    using armv4t::InstructionKind;
    switch (armv4t::kind_of(insn)) {
    case InstructionKind::UND:
    case InstructionKind::BLX:
    case InstructionKind::MRS:
    case InstructionKind::MSR:
    case InstructionKind::SWI: return true;
    case InstructionKind::LDM:
    case InstructionKind::STM: return insn.block.user_bank != 0;
    default: return insn.is_undefined || (insn.set_flags && insn.rd == 15);
    }
}

// Whether the instruction reads or writes guest data memory, and whether it
// writes registers between its accesses (a block load), so that the register
// file it had before it is gone by its second access.
enum class DataAccess : uint8_t { None, Plain, LoadsBetween };

DataAccess data_access(const armv4t::DecodedInstruction& insn) {
    using armv4t::InstructionKind;
    switch (armv4t::kind_of(insn)) {
    case InstructionKind::LDR: case InstructionKind::STR: case InstructionKind::LDRB:
    case InstructionKind::STRB: case InstructionKind::LDRH: case InstructionKind::STRH:
    case InstructionKind::LDRSB: case InstructionKind::LDRSH: case InstructionKind::STM:
    case InstructionKind::SWP: case InstructionKind::SWPB: return DataAccess::Plain;
    case InstructionKind::LDM: return DataAccess::LoadsBetween;
    default: return DataAccess::None;
    }
}

// Instructions decoded at their own address, direct-mapped by pc. A slot
// answers only for the same address, state and instruction word, so code
// that is rewritten or run in the other state is decoded afresh. The key is
// the pc with bit 0 set in Thumb state; an empty slot holds a word no Thumb
// instruction has.
struct alignas(128) DecodedSlot {  // a power of two: the slot of a pc is a shift away
    uint32_t key = 0xFFFFFFFFu;
    uint32_t raw = 0xFFFFFFFFu;
    bool banks = false;     // touches_banks(insn)
    DataAccess memory = DataAccess::None;
    armv4t::Handler<tolvane::ForceInterpBus> handler = nullptr; // select_handler(insn)
    armv4t::DecodedInstruction insn{};
};
constexpr uint32_t kDecodedSlots = 4096;
DecodedSlot g_decoded_slots[kDecodedSlots];

[[gnu::noinline]] void fill(DecodedSlot& slot, uint32_t pc, uint32_t raw, bool thumb) {
    slot.insn = thumb ? armv4t::decode_thumb(uint16_t(raw), pc) : armv4t::decode_arm(raw, pc);
    slot.key = pc | uint32_t(thumb);
    slot.raw = raw;
    slot.banks = touches_banks(slot.insn);
    slot.memory = data_access(slot.insn);
    slot.handler = armv4t::select_handler<tolvane::ForceInterpBus>(slot.insn);
}

// The same word decoded at another address differs only in `pc` and in the
// pc-relative `target`, so a slot that already holds it is moved instead of
// decoded again (code that repeats a word, such as zeroed memory).
[[gnu::always_inline]] inline void move_slot(DecodedSlot& slot, uint32_t pc, bool thumb) {
    slot.insn.target += pc - slot.insn.pc;
    slot.insn.pc = pc;
    slot.key = pc | uint32_t(thumb);
}

[[gnu::always_inline]] inline const DecodedSlot& decoded(uint32_t pc, uint32_t raw, bool thumb) {
    DecodedSlot& slot = g_decoded_slots[(pc >> 1) & (kDecodedSlots - 1)];
    if (slot.key != (pc | uint32_t(thumb)) || slot.raw != raw) [[unlikely]] {
        if (slot.raw == raw && (slot.key & 1u) == uint32_t(thumb)) move_slot(slot, pc, thumb);
        else fill(slot, pc, raw, thumb);
    }
    return slot;
}

const DecodedSlot& decoded_at(uint32_t pc, bool thumb) {
    return decoded(pc, thumb ? runtime_fetch16(pc) : runtime_fetch32(pc), thumb);
}

void refresh_bios_latch() {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    uint32_t pc = g_cpu.R[15];
    port.bios_readable = pc <= 0x3FFF;
    // While the BIOS halts, protected reads return the opcode it would have prefetched.
    if (port.halted && pc <= 0x3FFF && port.prefetched_opcode)
        port.bios_latch = port.prefetched_opcode(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

// runtime_break with the interpreter's own step marked, also when it unwinds.
// A branch the interpreter took to a watched pc: dispatch never sees it
// unless the target has native code, in which case dispatch fires itself.
[[gnu::noinline]] void watch_interpreted_branch(uint32_t from, bool was_thumb) {
    const uint32_t next = g_cpu.R[15] & ~1u;
    if (next == from + (was_thumb ? 2u : 4u)) return;
    for (uint32_t i = 0; i < g_runtime_watch_pcs.count && i < 4; ++i) {
        if (g_runtime_watch_pcs.pcs[i] != next) continue;
        const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
        if (g_runtime_watch_pcs.callback && !runtime_has_native_code(next, thumb))
            g_runtime_watch_pcs.callback(next, thumb);
        return;
    }
}

bool break_inside_step() {
    struct Mark {
        Mark() { g_runtime_in_interp_step = true; }
        ~Mark() { g_runtime_in_interp_step = false; }
    } mark;
    return runtime_break();
}

} // namespace

bool runtime_interp_step(const char* tag, bool inline_swi, RuntimeInterpStep* step, bool* mod_replaced) {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (!port.bus || !port.memory) return false;
    if (gba_mod_function_entry(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0, &g_cpu)) {
        if (mod_replaced) *mod_replaced = true;
        return mod_replaced == nullptr;
    }

    if (break_inside_step()) return false;

    uint32_t pc = g_cpu.R[15];
    if (runtime_strict_static()) runtime_strict_static_abort(pc, inline_swi ? "bridge" : "forced");

    const bool state_was_thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    port.bios_readable = pc <= 0x3FFF;
    if (g_runtime_insn_trace) runtime_insn_fp();
    const DecodedSlot& decoded = decoded_at(pc, state_was_thumb);
    const armv4t::DecodedInstruction& insn = decoded.insn;

    // Every field the instruction can see is written from g_cpu (no zero
    // fill); the banks only when it may use them.
    armv4t::CpuState state;
    load_live(g_cpu, state);
    const bool banks_loaded = decoded.banks;
    if (banks_loaded) load_banks(g_cpu, state);
    uint8_t mode_before = state.mode;
    int32_t cycles = 1;
    tolvane::ForceInterpBus bus(port.memory, &state);
    armv4t::ExecStatus status = decoded.handler(state, bus, insn, &cycles, nullptr);
    if (step) {
        step->pc = pc;
        step->thumb = state_was_thumb;
        step->mode = mode_before;
        step->kind = uint8_t(insn.kind);
        step->status = uint8_t(status);
    }

    // Paths that store the whole record take the banks the step left alone from g_cpu.
    if (!banks_loaded && status != armv4t::ExecStatus::Next && status != armv4t::ExecStatus::Branch) [[unlikely]]
        load_banks(g_cpu, state);
    if (status == armv4t::ExecStatus::Undefined || status == armv4t::ExecStatus::NotImplemented) {
        interp_state_to_runtime(state, g_cpu);
        if (step) return true;  // the bridge reports it with its own diagnostics
        runtime_fatal_with_miss_log(
            "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference interpreter cannot execute "
            "this op; add its lowering in src/armv4t/interpreter.\n",
            status == armv4t::ExecStatus::Undefined ? "Undefined" : "NotImplemented", pc);
    }
    g_runtime_interpreted_insns += 1;

    if (status == armv4t::ExecStatus::Swi) {
        interp_state_to_runtime(state, g_cpu);
        g_cpu.R[15] = pc + (state.thumb ? 2 : 4);
        // Inside the bridge the handler runs on in the same loop; the forced
        // step dispatches the SWI vector like translated code.
        if (inline_swi) runtime_swi_enter(insn.imm);
        else runtime_swi(insn.imm);
    } else {
        store_step_state(state, g_cpu, insn, banks_loaded, status, mode_before);
        if (status == armv4t::ExecStatus::ModeRestored) runtime_exception_return_bookkeeping(mode_before);
        g_runtime_cycprobe_tag = tag;
        runtime_tick(uint32_t(cycles));
        g_runtime_cycprobe_tag = "gen";
    }
    if (g_runtime_watch_pcs.count) watch_interpreted_branch(pc, state_was_thumb);
    refresh_bios_latch();
    return true;
}

void runtime_force_interp_step() { runtime_interp_step("finterp", false); }

namespace {

// The live registers and CPSR into the record; the banks stay the record's.
[[gnu::always_inline]] inline void store_live(const armv4t::CpuState& live, GbaCpuState& cpu) {
    std::memcpy(cpu.R, live.r, sizeof cpu.R);
    cpu.cpsr = armv4t::packed_cpsr(live);
}

// What runtime_interp_step checks before an instruction, and the tick's
// plain path but for the countdown and the host-pulse count: all that changes
// only when guest code calls out of the loop (a tick with an event due, an
// access past work RAM). A DMA stall, a flagged interrupt and shadow ticks
// keep the tick floor raised, so the floor answers for them.
[[gnu::always_inline]] inline bool quick_steps_allowed(bool strict) {
    return !strict && g_runtime_tick_floor == 0 && runtime_break_quiet() && g_runtime_watch_pcs.count == 0 &&
           !g_runtime_insn_trace && !gba_mod_hooks_armed();
}

// Plain ticks the host-pulse count allows before the one that looks at the
// host clock, which runtime_tick takes (no limit without a callback).
inline uint64_t plain_pulse_calls() {
    if (g_runtime_host_pulse_step == 0) return UINT64_MAX;
    return 16383u - (g_runtime_host_pulse_calls & 16383u);
}

// The loop's copy of the code region, cut to the addresses past the BIOS, so
// that a pc inside it needs no BIOS test: the fetch wait states for the
// interpreter, and per width the last offset an aligned fetch may start at.
struct QuickRegion {
    armv4t::FetchWaits waits;
    const uint8_t* host = nullptr;  // host byte of guest address waits.first
    uint32_t first = 0xFFFFFFFFu;   // an empty region answers no aligned pc
    uint32_t span[2] = {0, 0};      // last offset of an ARM word, of a Thumb halfword

    // Out of line and by value, so that the loop's copy stays in registers.
    [[gnu::noinline]] static QuickRegion of(const tolvane::RuntimeCodeRegion& current) {
        QuickRegion r;
        r.waits = current;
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
        return r;
    }
    // After an access: the region again if the access changed it (a
    // wait-state or cartridge change empties it).
    [[gnu::always_inline]] void reload(const tolvane::RuntimeCodeRegion& current) {
        if (current.first != waits.first || current.last != waits.last) [[unlikely]] *this = of(current);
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

struct QuickRun;

// What an access that goes out of the loop brings up to date first: the
// record and the clock as they were before the instruction.
struct OutcallSync {
    const armv4t::CpuState* live = nullptr;
    QuickRun* run = nullptr;

    static void sync(void* context);
};

// The forced interpreter's stretches: no stop but the common ones.
struct ForcedStops {
    static constexpr bool kAfterPcWrite = false;
    bool before(uint32_t, bool) const { return false; }
};

// The bridge's: also after a step that wrote the pc, and before a pc its
// caller names.
struct BridgeStops {
    static constexpr bool kAfterPcWrite = true;
    bool (*stop_before)(uint32_t pc, bool thumb, void* context);
    void* context;
    bool before(uint32_t pc, bool thumb) const { return stop_before(pc, thumb, context); }
};

enum class QuickExit : uint8_t {
    Before,        // stopped before an instruction (or at the budget)
    CalledOut,     // after a step whose tick had an event due
    After,         // after a step that left the plain path
    StateChanged,  // after a step that switched between ARM and Thumb
};

// One stretch of runtime_force_interp_run: what the loop keeps beside the
// live register record (which lives apart, as the interpreter takes its
// address), and what it saw last.
struct QuickRun {
    QuickRegion code;
    QuickClock clock;
    uint32_t break_pc = 0;
    uint64_t remaining = 0;   // steps left in the budget
    uint64_t* steps = nullptr;
    bool strict = false;
    const char* tag = nullptr;
    RuntimeInterpStep last;   // the last step run (pc, state, kind, status)
};

void OutcallSync::sync(void* context) {
    OutcallSync& s = *static_cast<OutcallSync*>(context);
    store_live(*s.live, g_cpu);
    s.run->clock.store(s.run->steps, s.run->remaining);
}

// The steps in one instruction set, each decoded from the slot of its pc,
// executed on the live record and ticked against the countdown. Every exit
// but StateChanged leaves g_cpu, the clock and the counts current.
template <bool Thumb, typename Stops>
[[gnu::always_inline]] inline QuickExit run_in_state(armv4t::CpuState& live, QuickRun& q, const Stops& stops) {
    constexpr uint32_t kWidth = Thumb ? 2 : 4;
    OutcallSync sync{&live, &q};
    tolvane::ForceInterpBus bus(g_runtime_port->memory, &live);
    bus.before_outcall = OutcallSync::sync;
    bus.context = &sync;
    const auto leave = [&](QuickExit exit) {
        if (exit != QuickExit::StateChanged) {
            store_live(live, g_cpu);
            q.clock.store(q.steps, q.remaining);
        }
        return exit;
    };
    if ((live.r[15] & (kWidth - 1)) != 0) return leave(QuickExit::Before);
    while (q.remaining != 0) {
        const uint32_t pc = live.r[15];
        if (pc == q.break_pc) break;
        if (!q.code.holds<Thumb>(pc)) [[unlikely]] {
            if (!runtime_code_host(pc, kWidth)) break;
            q.code = QuickRegion::of(runtime_code_region());
            if (!q.code.holds<Thumb>(pc)) break;
        }
        const DecodedSlot& slot = decoded(pc, q.code.word<Thumb>(pc), Thumb);
        if (slot.banks || stops.before(pc, Thumb)) break;
        int32_t cycles = 1;
        armv4t::ExecStatus status;
        bool called_out = false;
        if (slot.memory != DataAccess::None) {
            // An access past work RAM and unmapped memory sees the record
            // and the clock as they were before the instruction, as on the
            // whole step; a block load brings them up to date before it
            // starts.
            bus.called_out = slot.memory == DataAccess::LoadsBetween;
            if (bus.called_out) OutcallSync::sync(&sync);
            status = slot.handler(live, bus, slot.insn, &cycles, &q.code.waits);
            if (bus.called_out) {
                called_out = true;
                q.clock.load(q.remaining);
                q.code.reload(runtime_code_region());
                q.break_pc = g_runtime_break_pc;
            }
        } else {
            status = slot.handler(live, bus, slot.insn, &cycles, &q.code.waits);
        }
        // The common step: nothing to look at but its cycles.
        if (status == armv4t::ExecStatus::Next && !called_out && cycles > 0 && q.clock.left > int64_t(cycles))
            [[likely]] {
            q.clock.left -= cycles;
            --q.remaining;
            continue;
        }
        // Nothing changed: the whole step reports it.
        if (status == armv4t::ExecStatus::NotImplemented) [[unlikely]] break;
        if (Stops::kAfterPcWrite || cycles <= 0 || q.clock.left <= int64_t(cycles)) {
            q.last.pc = pc;
            q.last.thumb = Thumb;
            q.last.kind = uint8_t(slot.insn.kind);
            q.last.status = uint8_t(status);
        }
        if (cycles <= 0 || q.clock.left <= int64_t(cycles)) [[unlikely]] {
            // The tick may enter an interrupt or present a frame: it works on
            // the record, which then stays current.
            leave(QuickExit::CalledOut);
            --q.remaining;
            g_runtime_interpreted_insns += 1;
            g_runtime_cycprobe_tag = q.tag;
            runtime_tick(uint32_t(cycles));
            g_runtime_cycprobe_tag = "gen";
            return QuickExit::CalledOut;
        }
        q.clock.left -= cycles;
        // An access that went out may have flagged an interrupt, armed a
        // hook or a trace, or halted the CPU.
        if ((called_out && !quick_steps_allowed(q.strict)) ||
            (Stops::kAfterPcWrite && status != armv4t::ExecStatus::Next)) [[unlikely]] {
            q.last.pc = pc;
            q.last.thumb = Thumb;
            leave(QuickExit::After);
            --q.remaining;
            g_runtime_interpreted_insns += 1;
            g_runtime_host_pulse_calls += g_runtime_host_pulse_step;
            return QuickExit::After;
        }
        --q.remaining;
        if (status == armv4t::ExecStatus::Branch && (live.thumb != 0) != Thumb) [[unlikely]]
            return leave(QuickExit::StateChanged);
    }
    return leave(QuickExit::Before);
}

// The plain steps of runtime_force_interp_run, with the stops of `Stops`;
// `last`, when given, describes the last step run. Out of line, so that the
// inliner takes every helper into the loop.
template <typename Stops>
[[gnu::noinline]] uint64_t quick_run(uint64_t budget, uint64_t* steps, const Stops& stops, const char* tag,
                                     RuntimeInterpStep* last) {
    tolvane::RuntimeMachinePort& port = *g_runtime_port;
    const bool strict = runtime_strict_static();
    if (budget == 0 || !port.bus || !port.memory || !quick_steps_allowed(strict)) return 0;
    const uint64_t pulse_calls = plain_pulse_calls();
    if (pulse_calls == 0) return 0;

    QuickRun q;
    q.remaining = budget < pulse_calls ? budget : pulse_calls;
    const uint64_t limit = q.remaining;
    q.steps = steps;
    q.strict = strict;
    q.tag = tag;
    armv4t::CpuState live;
    load_live(g_cpu, live);
    const uint8_t mode = live.mode;
    // Every pc the loop runs lies outside the BIOS.
    port.bios_readable = false;
    q.code = QuickRegion::of(runtime_code_region());
    q.break_pc = g_runtime_break_pc;
    q.clock.load(q.remaining);

    QuickExit exit;
    do {
        exit = live.thumb ? run_in_state<true>(live, q, stops) : run_in_state<false>(live, q, stops);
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
    return quick_run(budget, steps, ForcedStops{}, "finterp", nullptr);
}

uint64_t runtime_bridge_interp_run(uint64_t budget, bool (*stop_before)(uint32_t pc, bool thumb, void* context),
                                   void* context, RuntimeInterpStep* last) {
    uint64_t steps = 0;
    return quick_run(budget, &steps, BridgeStops{stop_before, context}, "bridge", last);
}

void runtime_unimplemented_op(const char* what, uint32_t pc) {
    runtime_fatal_with_miss_log(
        "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 NOT "
        "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
        what ? what : "(null)", pc);
}
