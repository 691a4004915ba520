#pragma once
// The execution core: everything translated code, the interpreter bridge, the
// machine and the run loop call on the guest thread. Functions and globals are
// flat (the names the code emitter writes into generated source); the core's
// own record types live in namespace tolvane.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "armv4t/bus.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "common/section_io.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/wait_states.hpp"

// Sizes of the fixed rings and stacks.
constexpr uint32_t kRuntimeCallStackSize = 1024;
constexpr uint32_t kRuntimeSwiLedgerSize = 64;
constexpr uint32_t kRuntimeIrqDispatchLimit = 4000000;
constexpr uint32_t kRuntimeTraceRingSize = 4096;
constexpr uint32_t kRuntimeInsnRingSize = 8388608;
constexpr uint32_t kRuntimeLogRingSize = 131072;

namespace tolvane {

// ---- records of the translated code's tables ------------------------------

using RuntimeHostFunction = void (*)();

struct RuntimeDispatchEntry {
    uint32_t pc;          // bit 0 clear
    uint8_t thumb;
    uint8_t mid_entry;    // 1 inside a piece, 0 at its entry
    uint16_t zero;
    RuntimeHostFunction fn;
};

struct RuntimeNativeRamFragment {
    const uint8_t* code;          // expected code bytes
    uint32_t length;              // bytes
    uint8_t thumb;
    RuntimeHostFunction ram_fn;   // placement in work RAM
    RuntimeHostFunction rom_fn;   // placement in the cartridge (may be null)
    const uint8_t* mask;          // compare mask of `length` bytes, or null
};

struct RuntimeNativeRamIndexEntry {
    uint64_t key;       // (opcode << 1) | thumb
    uint32_t fragment;  // index into the fragment table
    int32_t offset;     // byte offset of the instruction in the fragment
};

struct RuntimeSymbol {
    uint32_t address;
    uint32_t size;      // 0: extent not recorded
    const char* name;
};

// ---- clock -----------------------------------------------------------------

struct RuntimeClockState {
    uint64_t cycles;
    uint64_t vblank_count;
    uint64_t presented_vblank;
    uint64_t pending_cycles;
    int64_t event_countdown;
};

struct RuntimeStopFlags {
    bool in_present_hook;
    bool unwind_requested;
    bool stop_after_present;
};

// ---- shadow return stack, SWI ledger, stops ---------------------------------


struct RuntimeCallStack {
    uint32_t entries[kRuntimeCallStackSize];
    uint32_t count;
    uint32_t floor;
    uint32_t low_water;
    uint64_t evictions;
};

struct RuntimeSwiLedger {
    uint64_t values[kRuntimeSwiLedgerSize];  // (swi address << 32) | continuation
    uint32_t count;
};

struct RuntimePendingStop {
    uint32_t pc;
    bool pending;
    bool stop_allowed;
};

struct RuntimeWatchPcs {
    uint32_t count;
    uint32_t pcs[4];
    void (*callback)(uint32_t pc, bool thumb);
};

// Thrown to unwind guest execution to the run loop, which catches it: when a
// stop is needed and returning is not allowed, and when a frame is handed to
// the loop from inside an interrupt handler.
struct RuntimeDispatchYield {};

// ---- traces ------------------------------------------------------------------

struct RuntimeTraceEvent {
    uint32_t seq;
    uint64_t cycles;
    uint32_t kind;
    uint32_t pc;
    uint32_t cpsr;
    uint32_t address;
    uint32_t value;
    uint32_t aux;
    uint32_t r0, r1, r2, r3, r4, r5;
    uint32_t r12;
    uint32_t sp;
    uint32_t lr;
};

struct RuntimeInsnRecord {
    uint64_t cycles;
    uint32_t r15;
    uint32_t cpsr;
    uint32_t r[16];
};
static_assert(sizeof(RuntimeInsnRecord) == 80);

struct RuntimeIrqLogEntry {
    uint64_t cycles;
    uint32_t source;
    uint32_t ret;
    uint32_t cpsr;
    uint32_t from_halt;
};

struct RuntimeSwiLogEntry {
    uint64_t cycles;
    uint32_t imm;
    uint32_t ret;
    uint32_t r0, r1, r2;
    uint32_t lr;
    uint32_t iwflags;
};


// ---- mod function-entry hooks ---------------------------------------------

using GbaModHandler = bool (*)(uint32_t pc, bool thumb, GbaCpuState* cpu);

struct GbaModHook {
    const char* name;
    uint32_t pc;
    uint32_t thumb;
    uint32_t enabled;
    GbaModHandler handler;
};

// ---- idle-loop elision -------------------------------------------------------

// Idle-elision totals: skip operations, elided iterations, elided cycles, sites.
struct RuntimeIdleTotals {
    uint64_t skips;
    uint64_t iterations;
    uint64_t cycles;
    size_t sites;
};

// Last I/O read: pc, width and address (VCOUNT-spin elision), with the
// side-effect counter before its device catch-up and after the read.
struct RuntimeLastIo {
    uint32_t pc;
    uint32_t width;
    uint32_t address;
    uint64_t side_effects_before;
    uint64_t side_effects_after;
};

struct IdleSiteRecord {
    uint32_t regs[15];
    uint32_t cpsr;
    uint32_t prefetch_head;
    uint64_t cycles;
    uint64_t side_effects;
    uint64_t period;
    uint32_t equal_periods;
    bool period_known;
    bool snapshot_valid;
};

} // namespace tolvane

// Trace event kinds.
constexpr uint32_t RUNTIME_TRACE_DISPATCH = 1;
constexpr uint32_t RUNTIME_TRACE_EXCHANGE = 2;
constexpr uint32_t RUNTIME_TRACE_SWI = 3;
constexpr uint32_t RUNTIME_TRACE_MEM_WRITE = 4;
constexpr uint32_t RUNTIME_TRACE_BRANCH = 5;
constexpr uint32_t RUNTIME_TRACE_IRQ = 6;
constexpr uint32_t RUNTIME_TRACE_CALL = 7;
constexpr uint32_t RUNTIME_TRACE_MEM_READ = 8;
constexpr uint32_t RUNTIME_TRACE_CODE_MISMATCH = 9;

// ============================================================================
// Register file and banking
// ============================================================================

// Bank of a mode value: 0 User/System/invalid, 1 FIQ, 2 IRQ, 3 SVC, 4 Abort, 5 Undefined.
uint32_t runtime_mode_bank(uint32_t mode);
inline bool runtime_mode_is_user_or_system(uint32_t mode) {
    return mode < 32 && armv4t::is_user_or_system(mode);
}
// Moves R13, R14 and R8-R12 between the live registers and the banks.
void runtime_bank_switch(uint32_t old_mode, uint32_t new_mode);

uint32_t runtime_read_user_reg(uint32_t reg);
void runtime_write_user_reg(uint32_t reg, uint32_t value);
uint32_t runtime_mrs_cpsr();
uint32_t runtime_mrs_spsr();
void runtime_msr_cpsr(uint32_t value, uint32_t fields);
void runtime_msr_spsr(uint32_t value, uint32_t fields);
uint32_t runtime_exception_return_refill(uint32_t target);
void runtime_exception_return(uint32_t pc);
void runtime_restore_cpsr_from_spsr();

// ============================================================================
// Condition, shift and flag helpers
// ============================================================================

// Inline: translated code tests a constant condition at every conditional
// instruction, which then folds to a test of one or two flags.
inline bool arm_cond_passes(uint32_t cond) {
    const uint32_t c = g_cpu.cpsr;
    const bool n = c & CPSR_N_BIT, z = c & CPSR_Z_BIT, cf = c & CPSR_C_BIT, v = c & CPSR_V_BIT;
    switch (cond & 15) {
    case 0: return z;
    case 1: return !z;
    case 2: return cf;
    case 3: return !cf;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return cf && !z;
    case 9: return !cf || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return true;
    default: return false;  // NV
    }
}
uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry);
void arm_set_nz(uint32_t result);
void arm_set_nzc_logic(uint32_t result, bool carry);
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);

// ============================================================================
// Cycle clock and device scheduler
// ============================================================================

extern uint64_t g_runtime_cycles;
extern uint64_t g_runtime_vblank_count;
extern uint64_t g_runtime_presented_vblank;
extern uint64_t g_runtime_pending_cycles;
extern int64_t g_runtime_event_countdown;
extern bool g_runtime_in_device_step;
extern uint64_t g_runtime_side_effects;
extern uint64_t g_runtime_clock_epoch;
extern uint32_t g_runtime_shadow_tick;
extern uint64_t g_runtime_shadow_cycles;
extern uint32_t g_runtime_host_pulse_calls;
extern uint8_t* (*g_runtime_memory_view)(uint32_t address, uint32_t length);

extern std::function<bool(uint64_t vblank_count, bool halted)> g_runtime_present_hook;
extern std::function<void()> g_runtime_vblank_callback;
extern std::function<void()> g_runtime_frame_start_callback;
extern std::function<void(uint64_t elapsed_ns)> g_runtime_host_pulse_callback;
extern tolvane::RuntimeStopFlags g_runtime_stop_flags;
extern uintptr_t g_runtime_stack_base;

void runtime_tick(uint32_t cycles);
void runtime_advance(uint32_t cycles);
void runtime_flush_pending_cycles();
void runtime_resync();
void runtime_resync_events();
void runtime_host_pulse(uint32_t n);
// Seam for tests: the monotonic host clock the host pulse reads (null: steady clock).
void runtime_set_host_clock(uint64_t (*now_ns)());
// Device catch-up: gives the pending cycles to the devices (no-op without a machine).
void runtime_give_pending_to_devices();

gba::GbaBus* runtime_get_bus();
gba::GbaPpu* runtime_get_ppu();

void runtime_set_present_hook(std::function<bool(uint64_t, bool)> hook);
void runtime_set_vblank_callback(std::function<void()> callback);
void runtime_set_frame_start_callback(std::function<void()> callback);
void runtime_set_host_pulse_callback(std::function<void(uint64_t)> callback);
void runtime_request_present_stop();
void runtime_mark_stack_base();

void runtime_save_clock(tolvane::RuntimeClockState& out);
void runtime_restore_clock(const tolvane::RuntimeClockState& in);
void runtime_restore_clock_reset_idle(const tolvane::RuntimeClockState& in);

// "TIME" snapshot section: 40 bytes, the five clock values.
constexpr size_t kRuntimeClockSectionSize = 40;
void runtime_clock_save_state(std::vector<uint8_t>& out);
bool runtime_clock_check_state(tolvane::SectionReader in, std::string& error);
void runtime_clock_load_state(tolvane::SectionReader in);

// ============================================================================
// Memory access of translated code
// ============================================================================

using RuntimeReadObserver = bool (*)(uint32_t pc, uint32_t address, uint32_t width,
                                     uint32_t value, uint32_t* override_value);
extern RuntimeReadObserver g_runtime_read_observer;

uint32_t bus_read_u8(uint32_t address);
uint32_t bus_read_u16(uint32_t address);
uint32_t bus_read_u32(uint32_t address);
void bus_write_u8(uint32_t address, uint32_t value);
void bus_write_u16(uint32_t address, uint32_t value);
void bus_write_u32(uint32_t address, uint32_t value);

uint8_t* runtime_memory_view(uint32_t address, uint32_t length);
uint32_t runtime_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential);
uint32_t runtime_prefetch_adjust(uint32_t cycles, uint32_t pc, uint32_t thumb);
uint32_t runtime_mul_cycles(uint32_t value, uint32_t is_signed, uint32_t extra);

extern tolvane::RuntimeLastIo g_runtime_last_io;

// ============================================================================
// Guest dispatch
// ============================================================================

extern const tolvane::RuntimeDispatchEntry* g_generated_dispatch;
extern size_t g_generated_dispatch_count;
extern const tolvane::RuntimeDispatchEntry* g_bios_dispatch;
extern size_t g_bios_dispatch_count;
// Installs the translated code's static tables (sorted by pc, thumb).
void runtime_register_dispatch_tables(const tolvane::RuntimeDispatchEntry* generated, size_t generated_count,
                                      const tolvane::RuntimeDispatchEntry* bios, size_t bios_count);

// The BIOS table serves only the BIOS image it was translated from: the
// product names that image's SHA-1 (empty: none), and once the loaded BIOS is
// known, a different digest empties the table. Returns whether it is used.
void runtime_register_bios_unit_source(const char* sha1);
const char* runtime_bios_unit_source();
bool runtime_select_bios_unit(const std::string& loaded_sha1);

extern thread_local uint32_t g_runtime_native_ram_base;
extern uint32_t g_runtime_resume_pc;
extern tolvane::RuntimeWatchPcs g_runtime_watch_pcs;
extern bool (*g_runtime_dispatch_override)(uint32_t pc, bool thumb);
extern bool (*g_runtime_ram_code_callback)(uint32_t pc, bool thumb);
extern void (*g_runtime_fn_entry_hook)(uint32_t pc);
extern bool (*g_runtime_immediate_hook)(uint32_t pc, uint32_t immediate, uint32_t* out);

void runtime_dispatch(uint32_t pc);
void runtime_dispatch_with_exchange(uint32_t target);
const tolvane::RuntimeDispatchEntry* runtime_dispatch_lookup(uint32_t target);
const tolvane::RuntimeDispatchEntry* runtime_dispatch_table_find(const tolvane::RuntimeDispatchEntry* table,
                                                                 size_t count, uint32_t pc, bool thumb);
const tolvane::RuntimeNativeRamIndexEntry* runtime_find_native_ram_fragment(uint32_t pc, bool thumb,
                                                                           uint32_t* out_base);
bool runtime_has_native_code(uint32_t pc, bool thumb);
void runtime_register_native_ram_fragments(const tolvane::RuntimeNativeRamFragment* fragments,
                                           size_t fragment_count,
                                           const tolvane::RuntimeNativeRamIndexEntry* index,
                                           size_t index_count);
bool runtime_native_ram_instruction_matches(uint32_t address, uint32_t opcode, uint32_t length);
bool runtime_native_ram_instruction_matches_masked(uint32_t address, uint32_t opcode, uint32_t length,
                                                   uint32_t mask);
uint32_t runtime_native_arm_immediate(uint32_t pc);

void runtime_register_rom_symbols(const tolvane::RuntimeSymbol* table, size_t count);
void runtime_register_bios_symbols(const tolvane::RuntimeSymbol* table, size_t count);
void runtime_register_data_symbols(const tolvane::RuntimeSymbol* table, size_t count);
const char* runtime_symbolize_pc(uint32_t pc, uint32_t* out_offset);
const char* runtime_find_data_symbol(uint32_t address, uint32_t* out_offset);
// " <name+0xOFF>" for a labelled pc / data address, else "".
std::string runtime_pc_label(uint32_t pc);
std::string runtime_data_label(uint32_t address);

// ============================================================================
// Coverage misses and fatal reporters
// ============================================================================

extern bool g_force_interp;

// TOLVANE_STRICT_STATIC, read once for the forced interpreter step:
// interpreter execution is forbidden.
bool runtime_strict_static();
[[noreturn]] void runtime_strict_static_abort(uint32_t pc, const char* label);
// Prints the message, hands it to the miss port's crash log and reports,
// dumps the trace and aborts.
[[noreturn]] void runtime_fatal_with_miss_log(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// Guest instructions run by the interpreter (bridge and forced step).
extern uint64_t g_runtime_interpreted_insns;
uint64_t interpreted_insn_count();
// Folder of the running executable (resolved through /proc/self/exe), or empty.
std::string runtime_executable_folder();

// ============================================================================
// Shadow return stack, SWI and IRQ entry
// ============================================================================

extern tolvane::RuntimeCallStack g_runtime_call_stack;
extern tolvane::RuntimeSwiLedger g_runtime_swi_ledger;
extern uint32_t g_runtime_irq_depth;
extern uint64_t g_runtime_irq_max_depth;
extern uint64_t g_runtime_irq_entries;
extern uint32_t g_runtime_irq_return_depth;
extern bool g_runtime_irq_from_halt;
extern std::function<bool(uint32_t number)> g_runtime_swi_hle_hook;
extern tolvane::RuntimePendingStop g_runtime_pending_stop;

void runtime_call_push_return(uint32_t return_pc);
bool runtime_call_should_return(uint32_t target);
void runtime_call_cancel_return(uint32_t return_pc);
uint32_t runtime_call_stack_depth();
uint32_t runtime_call_stack_floor();
const uint32_t* runtime_call_stack_data();
void runtime_call_stack_restore(const uint32_t* values, size_t n);

void runtime_swi(uint32_t immediate);
bool runtime_swi_enter(uint32_t immediate);
void runtime_exception_return_bookkeeping(uint32_t mode_left);
void runtime_swi_ledger_save(std::vector<uint64_t>& out);
void runtime_swi_ledger_restore(const std::vector<uint64_t>& values);

void runtime_irq(uint32_t return_address);
// IE AND IF non-zero, IME on and the CPSR I bit clear.
bool runtime_irq_pending();
// True while the current handler's exception return completes: the tick of
// that return leaves a pending interrupt to the handler's entry loop.
bool runtime_irq_entry_deferred();
void runtime_arm_attach_bus(gba::GbaBus* bus);
void runtime_arm_detach_bus();
void runtime_request_stop();
// The run loop caught a RuntimeDispatchYield: the unwound host frames are gone.
void runtime_yield_reached_loop();
bool runtime_take_stop();
bool runtime_has_multiplayer_context();

// Every fatal stop of guest execution ends here: the session's callback
// (battery save) runs once, then the process aborts.
void runtime_set_fatal_stop_callback(std::function<void()> callback);
[[noreturn]] void runtime_fatal_stop();

// ============================================================================
// Yield check and present in place
// ============================================================================

extern uint32_t g_runtime_break_pc;
extern bool g_runtime_in_interp_step;
extern uint64_t g_runtime_spin_elisions;
// True until the hang watchdog's settings are read, then while it is on: the
// yield check then has per-instruction work (runtime/yield_check.hpp).
extern bool g_runtime_hang_watch;

bool runtime_break();
bool runtime_should_yield();
// Stores the break pc (0 clears it) and arms one instruction-ring dump
// (TOLVANE_BREAK_FP) for the first stop there.
void runtime_set_break_pc(uint32_t pc);
void runtime_idle_backedge(uint32_t loop_head_pc);
uint32_t runtime_present_call_depth_limit();
uint64_t runtime_present_stack_budget();
size_t runtime_host_stack_used();
// Empties the idle-site table (snapshot load).
void runtime_idle_sites_clear();
tolvane::RuntimeIdleTotals runtime_idle_totals();

// ============================================================================
// Trace ring, abort switches and diagnostic logs
// ============================================================================

extern uint32_t g_runtime_event_trace;
extern uint32_t g_runtime_insn_trace;

inline bool runtime_trace_enabled() { return g_runtime_event_trace != 0; }
void runtime_trace_init();
void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux);
void runtime_trace_record(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux);
void runtime_trace_dump(uint32_t n);
size_t runtime_trace_copy_recent(tolvane::RuntimeTraceEvent* out, size_t max);
const char* runtime_trace_kind_name(uint32_t kind);

void runtime_insn_fp();
void runtime_insn_ring_reset();
uint32_t runtime_insn_ring_count();
uint32_t runtime_insn_ring_write_binary(const char* path);
uint32_t runtime_insn_ring_write_csv(const char* path, uint32_t max);
uint32_t runtime_insn_ring_find_pc(uint32_t pc, uint32_t max, uint64_t* out_cycles);

uint32_t runtime_current_pc();

void runtime_irq_log_record(uint32_t source, uint32_t ret, uint32_t cpsr);
uint32_t runtime_irq_log_write_csv(const char* path);
uint32_t runtime_irq_log_count();
size_t runtime_irq_log_copy_recent(tolvane::RuntimeIrqLogEntry* out, size_t max);
void runtime_swi_log_record(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2,
                            uint32_t lr, uint32_t flags_word);
uint32_t runtime_swi_log_write_csv(const char* path);

// ============================================================================
// Mod function-entry hooks
// ============================================================================

bool gba_mod_hook_register(const char* name, uint32_t pc, uint32_t thumb, tolvane::GbaModHandler handler);
bool gba_mod_hook_set_enabled(const char* name, bool enabled);
void gba_mod_hook_disable_all();
bool gba_mod_hook_enabled(const char* name);
uint64_t gba_mod_hook_hits();
bool gba_mod_function_entry(uint32_t pc, uint32_t thumb, GbaCpuState* cpu);
// Whether any mod function-entry hook is enabled.
bool gba_mod_hooks_armed();

// ============================================================================
// Profiling probes
// ============================================================================

extern const char* g_runtime_cycprobe_tag;
// Prints a "[cycprobe]" line when the clock before the change lies in the window.
void runtime_cycprobe(const char* label, uint32_t added, uint64_t before, uint64_t after);
bool runtime_cycprobe_active();
// Starts the sampling profiler once when TOLVANE_SAMPLE is present.
void runtime_sampler_start_if_enabled();
// The "[sample]" report over (pc, count) pairs: the 30 most sampled pcs, or
// nothing at all without samples.
std::string runtime_sampler_report_text(const char* label, std::vector<std::pair<uint32_t, uint64_t>> samples);
// Phase timing of line composition: whether it is on, and one timed call.
bool runtime_phase_prof_enabled();
void runtime_phase_prof_add(uint64_t ns);
uint64_t runtime_monotonic_ns();
void runtime_reset_stack_limits();

// ============================================================================
// Interpreter bridge
// ============================================================================

namespace tolvane {

// The interpreter's view of guest memory: data accesses take the same route as
// translated code (bus_read_* / bus_write_*), timing queries go to the
// machine's wait-state table when the port names one and to the machine's
// bus otherwise. Lives for one instruction.
class ForceInterpBus final : public armv4t::Bus {
public:
    explicit ForceInterpBus(armv4t::Bus* machine_bus) : inner(machine_bus) {}

    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write8(uint32_t address, uint8_t value) override;
    void write16(uint32_t address, uint16_t value) override;
    void write32(uint32_t address, uint32_t value) override;
    int32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override;
    int32_t wait_states(uint32_t address, bool halfword, bool sequential) override;
    int32_t fetch_cycles(int32_t cycles, uint32_t address, bool thumb) override;

    armv4t::Bus* inner;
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
// break, frame to present or BIOS pc before it, and no event due after it.
// Stops before an instruction that needs the whole step (one that may use the
// banked registers, or fetched outside the code region), after one whose
// tick or memory access left the plain path, after `budget` steps, or once
// *stop is non-zero. g_cpu is current whenever the loop calls out and when
// it returns. Each completed step adds one to *steps; returns how many ran.
uint64_t runtime_force_interp_run(uint64_t budget, uint64_t* steps, const std::atomic<uint32_t>* stop);
// The current code region (empty until a fetch fills it), and the host bytes
// of the `width` guest bytes at `pc` in it, refilled when `pc` lies outside.
const tolvane::RuntimeCodeRegion& runtime_code_region();
const uint8_t* runtime_code_host(uint32_t pc, uint32_t width);
[[noreturn]] void runtime_unimplemented_op(const char* what, uint32_t pc);
