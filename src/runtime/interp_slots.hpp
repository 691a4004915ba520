#pragma once
// What the interpreter's whole step (interp_step.cpp) and its straight runs
// (interp_run.cpp) share: the instructions decoded at their own address,
// direct-mapped by pc, and the transfers between g_cpu and the
// interpreter's register record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/interpreter/cpu_state.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "armv4t/interpreter/step_frame.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/interp_step.hpp"

namespace tolvane::interp {

// How a straight run executes a slot: not at all (the whole step does it: an
// instruction that may use the banked registers or the SPSRs), or with the
// cycles counted from the step's status, by the handler, or by the handler
// with the record and the clock brought up to date for an access that goes
// out of the loop (before the instruction for a block load, which writes
// registers between its accesses).
enum class LoopForm : uint8_t { Counted, Whole, Timed, Access, BlockLoad };  // the common one first

// A slot answers only for the same address, state and instruction word, so
// code that is rewritten or run in the other state is decoded afresh. The
// key is the pc with bit 0 set in Thumb state; an empty slot holds a word no
// Thumb instruction has. What a straight run reads of a slot before and in a
// data-processing or single-transfer step lies in its first cache line.
struct alignas(128) DecodedSlot {  // a power of two: the slot of a pc is a shift away
    uint32_t key = 0xFFFFFFFFu;
    uint32_t raw = 0xFFFFFFFFu;
    // The handler a straight run calls: select_handler's over the forced
    // interpreter's bus, asked for no cycle count, for a Counted slot; the
    // same over the runs' bus for the others.
    union Run {
        armv4t::Handler<ForceInterpBus> counted;
        armv4t::Handler<QuickInterpBus> timed;
    } run{nullptr};
    LoopForm form = LoopForm::Whole;
    // The cycle rule of a Counted slot (armv4t::exec::StatusCycles).
    uint8_t kept = 0;
    uint8_t written = 0;
    // A taken branch's cycles above its three fetches (its own, sequential,
    // and the two at the target): `written`, and the refill's 2 but for a
    // branch instruction (the rule's `branch`).
    uint8_t taken = 0;
    armv4t::DecodedInstruction insn{};
    bool banks = false;         // may use the banked registers or the SPSRs
    bool psr_in_place = false;  // a PSR transfer that keeps the mode, the state and the I and F bits
    bool mode_change = false;   // an MSR of the control byte or a data-processing write of r15 with S
    bool idle_site = false;     // closes a loop that may be idle (armv4t::closes_idle_loop)
    armv4t::Handler<ForceInterpBus> handler = nullptr;  // select_handler(insn), for the whole step

    armv4t::exec::StatusCycles counted() const { return {true, kept, written, taken == written}; }
};
static_assert(offsetof(DecodedSlot, insn) + offsetof(armv4t::DecodedInstruction, mem) +
                      offsetof(armv4t::MemoryOperand, writeback) < 64,
              "a step's fields leave the slot's first cache line");

// 64 KiB of code per way (4 MiB of slots, touched only where code runs):
// a game's hot ROM code and its work-RAM routines then seldom take each
// other's slots, which cost a decode or a move each time.
constexpr uint32_t kDecodedSlots = 32768;
extern DecodedSlot g_decoded_slots[kDecodedSlots];

// The slot of `pc` made to answer for `raw` in the given state.
const DecodedSlot& decoded_again(DecodedSlot& slot, uint32_t pc, uint32_t raw, bool thumb);

[[gnu::always_inline]] inline const DecodedSlot& decoded(uint32_t pc, uint32_t raw, bool thumb) {
    // The slot of pc bits 1-15, as a byte offset.
    constexpr uint32_t kOffsetMask = (kDecodedSlots - 1) * sizeof(DecodedSlot);
    static_assert(sizeof(DecodedSlot) == 128);
    DecodedSlot& slot =
        *reinterpret_cast<DecodedSlot*>(reinterpret_cast<char*>(g_decoded_slots) + ((pc << 6) & kOffsetMask));
    if (slot.key != (pc | uint32_t(thumb)) || slot.raw != raw) [[unlikely]] return decoded_again(slot, pc, raw, thumb);
    return slot;
}

// The instruction at `pc`, fetched through the code region or the bus.
const DecodedSlot& decoded_at(uint32_t pc, bool thumb);

// The instruction of `decoded` at `pc`, g_cpu's, executed over g_cpu and
// ticked as runtime_interp_step executes it once its checks before the
// instruction have passed; `step`, when given, describes it.
bool execute_whole_step(const DecodedSlot& decoded, uint32_t pc, bool state_was_thumb, const char* tag,
                        bool inline_swi, RuntimeInterpStep* step);

// R0-R15 and the CPSR from g_cpu; the banks are left as they are.
inline void load_live(const GbaCpuState& src, armv4t::CpuState& dst) {
    std::memcpy(dst.r, src.R, sizeof dst.r);
    armv4t::unpack_cpsr(dst, src.cpsr);
}

// R0-R15 and the CPSR into g_cpu; the banks stay the record's.
[[gnu::always_inline]] inline void store_live(const armv4t::CpuState& live, GbaCpuState& cpu) {
    std::memcpy(cpu.R, live.r, sizeof cpu.R);
    cpu.cpsr = armv4t::packed_cpsr(live);
}

// BIOS readability and, while the BIOS halts, its open-bus latch, for the pc
// in g_cpu after a step.
void refresh_bios_latch();

// A branch the interpreter took to a watched pc: dispatch never sees it
// unless the target has native code, in which case dispatch fires itself.
void watch_interpreted_branch(uint32_t from, bool was_thumb);

} // namespace tolvane::interp
