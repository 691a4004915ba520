#pragma once
// The interpreter in place of translated code: its bus, fetch and step.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "armv4t/bus.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/machine_port.hpp"

struct BridgeTransferRing;
class BridgeReturnIndex;

namespace tolvane {

// The interpreter's view of guest memory: data accesses take the same route as
// translated code (bus_read_* / bus_write_*), timing queries go to the
// machine's wait-state table when the port names one and to the machine's
// bus otherwise. Lives for one instruction or one stretch of them.
//
// Work RAM and the addresses nothing answers are answered in place, for the
// instruction `cpu` holds (its r15 is the instruction's address until the
// step ends). Every other access goes out to the machine, which may look at
// the register file and the clock: `before_outcall`, when set, is called
// first, once per instruction, to bring them up to date.
class ForceInterpBus : public armv4t::Bus {
public:
    ForceInterpBus(armv4t::Bus* machine_bus, const armv4t::CpuState* executing)
        : inner(machine_bus), cpu(executing) {}

    // The straight runs' Counted steps run over this bus's handlers.
    static constexpr bool kPcFreeHandlers = true;

    // Inline, in runtime/interp_bus.hpp: the handlers over this bus take
    // work RAM and the wait table in place.
    inline uint8_t read8(uint32_t address) final;
    inline uint16_t read16(uint32_t address) final;
    inline uint32_t read32(uint32_t address) final;
    inline void write8(uint32_t address, uint8_t value) final;
    inline void write16(uint32_t address, uint16_t value) final;
    inline void write32(uint32_t address, uint32_t value) final;
    inline int32_t access_cycles(uint32_t address, uint8_t width, bool sequential) final;
    int32_t wait_states(uint32_t address, bool halfword, bool sequential) final;
    inline int32_t fetch_cycles(int32_t cycles, uint32_t address, bool thumb) final;
    // Work RAM, with the wait-state table's per-window costs.
    inline uint8_t* block_bytes(uint32_t address, uint32_t length, bool store);
    // A single load or store of work RAM with nothing observing it, taken
    // in place by the handlers; a store counts as a side effect.
    static constexpr bool kPlainTransfers = true;
    template <uint8_t Width, bool Store> inline uint8_t* plain_bytes(uint32_t address);
    inline void plain_stored();
    inline int32_t plain_access_cycles(uint32_t address, uint8_t width);
    inline int32_t plain_fetch_cycles(int32_t cycles, uint32_t address, bool thumb);
    // Cartridge ROM read in place, as read() answers it.
    static constexpr bool kPlainRomLoads = true;
    template <uint8_t Width> inline const uint8_t* rom_bytes(uint32_t address);
    inline void rom_read_noted();

    armv4t::Bus* inner;
    const armv4t::CpuState* cpu;
    void (*before_outcall)(void* context) = nullptr;
    // After a write that went out, when set: it may have rewritten the wait
    // states the instruction's own fetch is then counted with.
    void (*after_write)(void* context) = nullptr;
    void* context = nullptr;
    bool called_out = false;  // an access of this instruction went out

private:
    template <typename T> T read(uint32_t address);
    template <typename T> void write(uint32_t address, T value);
    template <typename T> T read_elsewhere(uint32_t address);
    template <typename T> void write_elsewhere(uint32_t address, T value);
    void go_out() {
        if (!called_out && before_outcall) before_outcall(context);
        called_out = true;
    }
};

// The same bus in the interpreter's straight runs, whose handler calls
// always ask for the cycle count and pass the run's code region, which holds
// every pc a run executes.
class QuickInterpBus final : public ForceInterpBus {
public:
    using ForceInterpBus::ForceInterpBus;
    static constexpr bool kTimedInFetchRecord = true;
    static constexpr bool kPcFreeHandlers = false;
};

} // namespace tolvane

// Opcode fetch at `pc`: from host memory while the pc stays in the machine's
// current code region, through the machine's bus otherwise.
uint32_t runtime_fetch32(uint32_t pc);
uint16_t runtime_fetch16(uint32_t pc);
// Forgets the current code region (its memory or its wait states changed).
void runtime_code_region_invalidate();

void interp_state_from_runtime(const GbaCpuState& src, armv4t::CpuState& dst);
void interp_state_to_runtime(const armv4t::CpuState& src, GbaCpuState& dst);

// What one interpreter step did, for the bridge's stop tests.
struct RuntimeInterpStep {
    uint32_t pc = 0;          // the instruction's address
    bool thumb = false;       // its state
    uint8_t mode = 0;         // CPU mode before it
    uint8_t kind = 0;         // armv4t::InstructionKind
    uint8_t status = 0;       // armv4t::ExecStatus
    bool judged = false;      // a bridge run's after_branch has seen it
    bool recorded = false;    // a bridge run put its transfer in the ring
};

// Where the interpreter bridge's straight runs stop, tested inside them:
// before `stop_pc` (when `at_stop_pc`), before a pc other than `entry_pc`
// that has native code (when `at_native`), and after a step that wrote the
// pc where after_branch says so. after_branch sees such a step of the run
// (marked judged) with R15, R14 and the state it left and the steps the run
// has taken, this one included. A branch that stays in its instruction set
// only has its transfer put in `ring` (numbered from `insns`, the bridge's
// count before the run; marked recorded) where the stops before its target
// answer for it: every one unless `judge_branches`, otherwise a plain branch
// to the newest return address in `calls` (bit 0 clear; the addresses that
// equal it go) other than `stop_pc` with no presence bit, any other plain
// branch whose target has no presence bit when `branch_natives` and is none
// of the return addresses in `returns` (when given), and a call whose target is neither
// that address nor `stop_pc`, has no presence bit and, where `settled` is
// given (self-heal is asked at calls), has its bit there (a bit per 2-byte
// granule of each 16 MiB region, ARM's 256 regions then Thumb's) while
// neither `*posted` nor `*due` is set; such a call's return address goes on
// `calls` (when given).
struct RuntimeBridgeStops {
    // The return addresses of the calls bridged since entry, newest last;
    // the older half goes when it is full.
    static constexpr size_t kCallsKept = 1024;
    uint32_t entry_pc = 0;
    uint32_t stop_pc = 0;
    bool at_stop_pc = false;
    bool at_native = false;
    bool judge_branches = true;
    bool branch_natives = true;
    std::vector<uint32_t>* calls = nullptr;
    const uint64_t* const* settled = nullptr;
    const std::atomic<uint32_t>* posted = nullptr;
    const bool* due = nullptr;
    const BridgeReturnIndex* returns = nullptr;
    BridgeTransferRing* ring = nullptr;
    uint64_t insns = 0;
    // The pc a run stopped before for native code there (its presence
    // looked up), else 0xFFFFFFFF: the bridge need not look again.
    mutable uint32_t native_stop = 0xFFFFFFFFu;
    bool (*after_branch)(const RuntimeInterpStep& step, uint32_t next, uint32_t lr, bool thumb, uint64_t ran,
                         void* context) = nullptr;
    // When set, asked after every stop after_branch made, with g_cpu and the
    // clock current: true when it ran native code the transfer led to and
    // that came back where the run goes on (it passes a stop pc there once).
    bool (*enter_native)(void* context) = nullptr;
    void* context = nullptr;

    uint32_t newest_call() const { return calls && !calls->empty() ? calls->back() & ~1u : 0xFFFFFFFFu; }
    // No list (calls null): the calls are not kept.
    void push_call(uint32_t lr) const {
        if (calls) push_call(*calls, lr);
    }
    void pop_calls_to(uint32_t pc) const {
        while (!calls->empty() && (calls->back() & ~1u) == pc) calls->pop_back();
    }
    static void push_call(std::vector<uint32_t>& calls, uint32_t lr) {
        if (calls.size() == kCallsKept) calls.erase(calls.begin(), calls.begin() + kCallsKept / 2);
        calls.push_back(lr);
    }
};

// Runs one interpreter step of the instruction at R[15]; `tag` names the
// caller for the cycle probe. Returns false when runtime_break stopped before
// the instruction or a mod handler replaced the function there
// (*mod_replaced then true). `inline_swi` enters Supervisor mode in place
// instead of dispatching the SWI vector.
bool runtime_interp_step(const char* tag, bool inline_swi, RuntimeInterpStep* step = nullptr,
                         bool* mod_replaced = nullptr);

// One guest instruction on the interpreter in place of translated code.
void runtime_force_interp_step();
// Forced-interpreter steps back to back on one live register record, while
// each needs none of runtime_force_interp_step's checks: no hook, trace,
// break or frame to present before it, and no event due after it. BIOS code
// runs from the BIOS's bytes where the machine names them (each instruction
// there leaves the open-bus latch and the last BIOS word as its fetch would).
// An instruction that may change the mode without touching memory (an MSR of
// the control byte, a data-processing exception return) runs as the whole
// step runs it and ends the run; one at an address nothing answers runs so
// too, its open-bus opcode fetched through the bus, and the run goes on as
// after a tick. Stops before any other instruction that needs the whole step
// (one that may use the banked registers, or fetched outside the code
// region and the BIOS's bytes), after one whose tick or memory access left
// the plain path, after `budget` steps, and before the tick that looks at the
// host clock. Runs nothing while *stop is non-zero
// on entry. g_cpu and the clock are current whenever the loop calls out and
// when it returns. Each completed step adds one to *steps; returns how many ran.
uint64_t runtime_force_interp_run(uint64_t budget, uint64_t* steps, const std::atomic<uint32_t>* stop);
// The interpreter bridge's stretches: the plain steps of
// runtime_force_interp_run, which also stop where `stops` says. *last
// describes the last step run (when one ran); its tick may have entered an
// interrupt. Returns how many ran.
uint64_t runtime_bridge_interp_run(uint64_t budget, const RuntimeBridgeStops& stops, RuntimeInterpStep* last);
// The bridge's stretches where no native code can exist and no rule looks
// at a branch (of `stops` only the stop pc, the ring and the count count):
// the plain steps of runtime_force_interp_run, also stopping before the stop
// pc, SWIs taken in place as the bridge takes them, each transfer recorded
// in the ring. *last describes the run's last step where it left the plain
// path; otherwise a step with nothing left to record.
uint64_t runtime_bridge_plain_run(uint64_t budget, const RuntimeBridgeStops& stops, RuntimeInterpStep* last);
// The region the last fetch came from with its window's fetch wait states;
// empty until the first fetch and after every change of the machine, its
// cartridge state or the wait-state table (interp_bus.cpp).
// Beside it, the plain cartridge ROM around the last data read of it the code
// region did not hold (code in work RAM reading its tables), emptied with it.
namespace tolvane::interp {
extern RuntimeCodeRegion g_code_region;
extern RuntimeCodeRegion g_rom_data;
}
// The current code region, and the host bytes of the `width` guest bytes at
// `pc` in it, refilled when `pc` lies outside.
inline const tolvane::RuntimeCodeRegion& runtime_code_region() { return tolvane::interp::g_code_region; }
inline const tolvane::RuntimeCodeRegion& runtime_rom_data_region() { return tolvane::interp::g_rom_data; }
const uint8_t* runtime_code_host(uint32_t pc, uint32_t width);
[[noreturn]] void runtime_unimplemented_op(const char* what, uint32_t pc);
