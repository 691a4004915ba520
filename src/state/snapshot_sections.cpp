/*
 * Builds the rows for CPU0, META and TIME. Each builder returns a row whose callables capture the
 * pointers or functions the caller supplied, so what these refer to must outlive the row. CPU0
 * uses one parser for both checking and loading, so the two cannot disagree about the layout. The
 * load callables rely on check having accepted the payload and report nothing.
 */
#include "state/snapshot_sections.hpp"

#include <cstring>
#include <utility>

namespace tolvane {

namespace {

constexpr size_t kCpuWords = sizeof(GbaCpuState) / 4;

// The register file goes out as 45 words, then each list as a count followed by its entries. A
// missing hook yields an empty list, so both counts are written regardless: two stack entries and
// one ledger entry make 188 + 8 + 8 = 204 bytes.
void save_cpu(const CpuContinuation& core, std::vector<uint8_t>& out) {
    SectionWriter writer(out);
    uint32_t words[kCpuWords];
    std::memcpy(words, core.cpu, sizeof words);
    for (uint32_t word : words) writer.u32(word);

    std::span<const uint32_t> stack;
    if (core.call_stack) stack = core.call_stack();
    writer.u32(uint32_t(stack.size()));
    for (uint32_t entry : stack) writer.u32(entry);

    std::vector<uint64_t> ledger;
    if (core.save_swi_ledger) core.save_swi_ledger(ledger);
    writer.u32(uint32_t(ledger.size()));
    for (uint64_t entry : ledger) {
        writer.u32(uint32_t(entry));         // continuation address
        writer.u32(uint32_t(entry >> 32));   // the SWI instruction that recorded it
    }
}

// The seven processor modes: User, FIQ, IRQ, Supervisor, Abort, Undefined,
// System. Any other mode field would leave the core in no defined state.
bool valid_mode(uint32_t psr) {
    // Each set bit of the constant stands for one mode number: 16 to 19, 23, 27 and 31. Mode 19
    // (Supervisor) finds its bit set; mode 20 finds a zero and is refused.
    const uint32_t mode = psr & CPSR_MODE_MASK;
    return (0x888F0000u >> mode) & 1u;
}

// CPSR and every SPSR name a mode; an SPSR of 0 is a bank whose mode was
// never entered since reset.
bool valid_psrs(const GbaCpuState& cpu) {
    if (!valid_mode(cpu.cpsr)) return false;
    for (uint32_t spsr : cpu.spsr_bank)
        if (spsr != 0 && !valid_mode(spsr)) return false;
    return true;
}

} // namespace

// The whole payload is parsed into locals first, and core is changed only after the last byte has
// been accepted.
bool snapshot_check_cpu_continuation(SnapshotReader in, bool apply, const CpuContinuation& core) {
    uint32_t words[kCpuWords];
    for (uint32_t& word : words) word = in.u32();
    if (!in.ok || in.remaining() < 4) return false;
    GbaCpuState registers;
    std::memcpy(&registers, words, sizeof words);
    if (!valid_psrs(registers)) return false;

    uint32_t depth = in.u32();
    // The first limit protects the fixed array below; the second makes sure that the bytes for all
    // the entries are there.
    if (depth > kCallStackCapacity || depth > in.remaining() / 4) return false;
    uint32_t stack[kCallStackCapacity];
    for (uint32_t i = 0; i < depth; ++i) stack[i] = in.u32();

    if (in.remaining() < 4) return false;
    uint32_t ledger_size = in.u32();
    if (ledger_size > kSwiLedgerCapacity || ledger_size > in.remaining() / 8) return false;
    std::vector<uint64_t> ledger(ledger_size);
    for (uint64_t& entry : ledger) {
        // The low half is read in its own statement: two reads within one expression have no fixed
        // order, and the halves could come out swapped.
        uint64_t continuation = in.u32();
        entry = continuation | (uint64_t(in.u32()) << 32);
    }
    if (!in.ok || !in.empty()) return false;

    if (apply) {
        *core.cpu = registers;
        if (core.restore_call_stack) core.restore_call_stack(stack, depth);
        if (core.restore_swi_ledger) core.restore_swi_ledger(ledger);
    }
    return true;
}

SnapshotSection cpu_section(CpuContinuation core) {
    SnapshotSection section;
    section.tag = kTagCpu;
    section.save = [core](std::vector<uint8_t>& out) { save_cpu(core, out); };
    section.check = [core](SectionReader in, std::string& error) {
        if (snapshot_check_cpu_continuation(in, false, core)) return true;
        error = "snapshot: invalid CPU continuation";
        return false;
    };
    section.load = [core](SectionReader in) { snapshot_check_cpu_continuation(in, true, core); };
    return section;
}

SnapshotSection meta_section(uint64_t* steps, uint64_t* cycles, uint64_t* frame) {
    SnapshotSection section;
    section.tag = kTagMeta;
    section.save = [=](std::vector<uint8_t>& out) {
        SectionWriter writer(out);
        // A null counter still takes its eight bytes, so the others keep their places.
        for (const uint64_t* counter : {steps, cycles, frame}) writer.u64(counter ? *counter : 0);
    };
    // No size check: missing bytes read as zero, extra bytes are ignored.
    section.check = [](SectionReader, std::string&) { return true; };
    section.load = [=](SectionReader in) {
        for (uint64_t* counter : {steps, cycles, frame}) {
            // Read even when the counter is null, to move on to the next value.
            uint64_t value = in.u64();
            if (counter) *counter = value;
        }
    };
    return section;
}

SnapshotSection time_section(SnapshotClock clock) {
    auto read_record = [](SectionReader& in) {
        ClockRecord record;
        for (uint64_t& value : record) value = in.u64();
        return record;
    };
    SnapshotSection section;
    section.tag = kTagTime;
    section.save = [save = clock.save](std::vector<uint8_t>& out) {
        SectionWriter writer(out);
        for (uint64_t value : save()) writer.u64(value);
    };
    section.check = [read_record](SectionReader in, std::string& error) {
        if (in.remaining() != kTimeSectionSize) {
            error = "snapshot: invalid timing section size";
            return false;
        }
        // Only the last two values have a limit, and it is inclusive: 280896 passes and 280897 is
        // refused.
        ClockRecord record = read_record(in);
        // The cycles to the next event are signed in the clock: a negative
        // value compares above the limit and is refused too.
        if (record[3] > kClockLimit || record[4] > kClockLimit) {
            error = "snapshot: invalid pending device timing";
            return false;
        }
        return true;
    };
    section.load = [read_record, restore = std::move(clock.restore)](SectionReader in) {
        restore(read_record(in));
    };
    return section;
}

} // namespace tolvane
