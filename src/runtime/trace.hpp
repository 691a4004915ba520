/*
 * Declares the runtime's diagnostic record types, the switches that turn tracing on and the calls
 * that record, copy and write out what was captured. Translated code reaches it in two ways: its
 * traced stores raise an event before the bus write, and each instruction frame calls the
 * instruction recorder as it opens. Both test their global switch first, so a disabled trace costs
 * one load and a branch.
 */
#pragma once
// The trace ring, the instruction ring and the diagnostic logs.
#include <cstddef>
#include <cstdint>

// Sizes of the fixed rings.
constexpr uint32_t kRuntimeTraceRingSize = 4096;
// At 80 bytes a record, this many RuntimeInsnRecord entries take 640 MiB.
constexpr uint32_t kRuntimeInsnRingSize = 8388608;
constexpr uint32_t kRuntimeLogRingSize = 131072;

namespace tolvane {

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
// 8 + 4 + 4 + 16 * 4 = 80, so there is no padding; adding a field stops the build here.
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

} // namespace tolvane

// Trace event kinds.
constexpr uint32_t RUNTIME_TRACE_DISPATCH = 1;
constexpr uint32_t RUNTIME_TRACE_EXCHANGE = 2;
constexpr uint32_t RUNTIME_TRACE_SWI = 3;
// runtime_traced_store cuts the value to the store's width and passes the width in bytes as aux: a
// byte store of 0x1234 gives value 0x34, aux 1.
constexpr uint32_t RUNTIME_TRACE_MEM_WRITE = 4;
constexpr uint32_t RUNTIME_TRACE_BRANCH = 5;
constexpr uint32_t RUNTIME_TRACE_IRQ = 6;
constexpr uint32_t RUNTIME_TRACE_CALL = 7;
constexpr uint32_t RUNTIME_TRACE_MEM_READ = 8;
constexpr uint32_t RUNTIME_TRACE_CODE_MISMATCH = 9;

extern uint32_t g_runtime_event_trace;
// Tested by runtime_frame_enter after the break test, so a frame that yields there is not
// recorded.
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

// The caller passes neither the cycle count nor from_halt, which the log entry also has.
void runtime_irq_log_record(uint32_t source, uint32_t ret, uint32_t cpsr);
uint32_t runtime_irq_log_write_csv(const char* path);
uint32_t runtime_irq_log_count();
size_t runtime_irq_log_copy_recent(tolvane::RuntimeIrqLogEntry* out, size_t max);
void runtime_swi_log_record(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2,
                            uint32_t lr, uint32_t flags_word);
uint32_t runtime_swi_log_write_csv(const char* path);
