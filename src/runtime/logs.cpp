// Instruction ring (full register file per instruction) and the IRQ and SWI logs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/switches.hpp"
#include "runtime/core_state.hpp"

namespace {

// The ring's memory comes from calloc, so the unique_ptr must release it with free rather than
// delete[].
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A fixed-size ring allocated zero-filled at its first record (calloc: the
// 640 MiB instruction ring only takes memory as it fills).
template <typename Record, uint32_t Size>
struct Ring {
    std::unique_ptr<Record[], FreeDeleter> records;
    // The slot the next record goes to; once the ring is full it also holds the oldest record.
    // newest() counts back from it: with a Size of 8, head 2 and n 3, the records come from slots
    // 7, 0 and 1. n must not exceed count, or slots never written would be read.
    uint32_t head = 0;
    uint32_t count = 0;
    // Remembers a failed allocation, so that later records do not try calloc again each time;
    // reset() clears it.
    bool failed = false;

    bool allocate() {
        if (records) return true;
        if (failed) return false;
        records.reset(static_cast<Record*>(std::calloc(Size, sizeof(Record))));
        failed = !records;
        return !failed;
    }
    // Needs a successful allocate() first, since it does not check `records`. When the ring is
    // full the oldest record is overwritten and count stays at Size.
    void push(const Record& r) {
        records[head] = r;
        head = (head + 1) % Size;
        if (count < Size) ++count;
    }
    // The i-th oldest of the newest n records.
    const Record& newest(uint32_t n, uint32_t i) const { return records[(head + Size - n + i) % Size]; }
    // Gives the memory back as well as emptying the ring; the next record allocates it again,
    // zero-filled.
    void reset() { head = count = 0; records.reset(); failed = false; }
};

Ring<tolvane::RuntimeInsnRecord, kRuntimeInsnRingSize> g_insn_ring;
Ring<tolvane::RuntimeIrqLogEntry, kRuntimeLogRingSize> g_irq_log;
Ring<tolvane::RuntimeSwiLogEntry, kRuntimeLogRingSize> g_swi_log;

// Closes the file on every return path. `f` is null when the open failed, which callers test
// before writing.
struct File {
    std::FILE* f;
    explicit File(const char* path, const char* mode) : f(std::fopen(path, mode)) {}
    ~File() { if (f) std::fclose(f); }
};

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put_u32(std::FILE* f, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// Low word first, so the eight bytes together are little-endian too.
void put_u64(std::FILE* f, uint64_t v) {
    put_u32(f, uint32_t(v));
    put_u32(f, uint32_t(v >> 32));
}

} // namespace

// runtime_interp_step calls this before it executes the instruction, so a record holds the
// registers as the instruction found them.
void runtime_insn_fp() {
    if (!g_insn_ring.allocate()) {
        // Without memory for the ring, tracing is switched off, so callers that test the flag stop
        // coming here.
        g_runtime_insn_trace = 0;
        return;
    }
    tolvane::RuntimeInsnRecord r;
    r.cycles = g_runtime_cycles;
    r.r15 = g_cpu.R[15];
    r.cpsr = g_cpu.cpsr;
    std::memcpy(r.r, g_cpu.R, sizeof r.r);
    g_insn_ring.push(r);
}

void runtime_insn_ring_reset() { g_insn_ring.reset(); }

uint32_t runtime_insn_ring_count() { return g_insn_ring.count; }

uint32_t runtime_insn_ring_write_binary(const char* path) {
    // Tested before the file is opened, because mode "wb" truncates: an empty ring leaves an
    // earlier dump as it was.
    if (!path || !*path || !g_insn_ring.records || g_insn_ring.count == 0) return 0;
    File file(path, "wb");
    if (!file.f) return 0;
    uint32_t n = g_insn_ring.count;
    // A 16-byte header: the four tag characters, the in-memory size of a record and the 64-bit
    // record count. The records follow oldest first, written field by field so that their byte
    // order is fixed as well.
    std::fwrite("GFP1", 1, 4, file.f);
    put_u32(file.f, sizeof(tolvane::RuntimeInsnRecord));
    put_u64(file.f, n);
    for (uint32_t i = 0; i < n; ++i) {
        const tolvane::RuntimeInsnRecord& r = g_insn_ring.newest(n, i);
        put_u64(file.f, r.cycles);
        put_u32(file.f, r.r15);
        put_u32(file.f, r.cpsr);
        for (uint32_t v : r.r) put_u32(file.f, v);
    }
    return n;
}

uint32_t runtime_insn_ring_write_csv(const char* path, uint32_t max) {
    if (!path || !*path || !g_insn_ring.records || g_insn_ring.count == 0) return 0;
    File file(path, "w");
    if (!file.f) return 0;
    // A max of 0 means the whole ring. Otherwise the newest max records are written, still oldest
    // first: with 100 held and a max of 10, idx 0 is the 91st.
    uint32_t n = (max != 0 && max < g_insn_ring.count) ? max : g_insn_ring.count;
    std::fputs("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", file.f);
    for (uint32_t i = 0; i < n; ++i) {
        const tolvane::RuntimeInsnRecord& r = g_insn_ring.newest(n, i);
        std::fprintf(file.f, "%u,%llu,0x%08X,0x%08X", i, (unsigned long long)r.cycles, r.r15, r.cpsr);
        for (uint32_t v : r.r) std::fprintf(file.f, ",0x%08X", v);
        std::fputc('\n', file.f);
    }
    return n;
}

// Searches from the oldest record and stops at max matches, so when there are more, the latest
// ones are left out. `out_cycles` must have room for max entries.
uint32_t runtime_insn_ring_find_pc(uint32_t pc, uint32_t max, uint64_t* out_cycles) {
    if (!g_insn_ring.records || !out_cycles) return 0;
    uint32_t found = 0;
    uint32_t n = g_insn_ring.count;
    for (uint32_t i = 0; i < n && found < max; ++i) {
        const tolvane::RuntimeInsnRecord& r = g_insn_ring.newest(n, i);
        if (r.r15 == pc) out_cycles[found++] = r.cycles;
    }
    return found;
}

void runtime_irq_log_record(uint32_t source, uint32_t ret, uint32_t cpsr) {
    if (!g_irq_log.allocate()) return;
    // Only the low 16 bits of the source are kept, which fits the four hex digits of the CSV
    // column.
    g_irq_log.push({g_runtime_cycles, source & 0xFFFF, ret, cpsr, g_runtime_irq_from_halt ? 1u : 0u});
}

uint32_t runtime_irq_log_count() { return g_irq_log.count; }

size_t runtime_irq_log_copy_recent(tolvane::RuntimeIrqLogEntry* out, size_t max) {
    if (!out || !g_irq_log.records) return 0;
    // Compared as size_t before narrowing, so a max beyond 32 bits still gives the full count. The
    // caller's array receives the newest n entries, oldest first.
    uint32_t n = max < g_irq_log.count ? uint32_t(max) : g_irq_log.count;
    for (uint32_t i = 0; i < n; ++i) out[i] = g_irq_log.newest(n, i);
    return n;
}

uint32_t runtime_irq_log_write_csv(const char* path) {
    if (!path || !*path || !g_irq_log.records || g_irq_log.count == 0) return 0;
    File file(path, "wb");
    if (!file.f) return 0;
    uint32_t n = g_irq_log.count;
    std::fputs("seq,cycles,src,ret,cpsr,from_halt\n", file.f);
    for (uint32_t i = 0; i < n; ++i) {
        // `i` numbers the entries still held, so seq 0 is the oldest survivor, not the first
        // interrupt ever logged.
        const tolvane::RuntimeIrqLogEntry& e = g_irq_log.newest(n, i);
        std::fprintf(file.f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i, (unsigned long long)e.cycles, e.source,
                     e.ret, e.cpsr, e.from_halt);
    }
    return n;
}

void runtime_swi_log_record(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                            uint32_t flags_word) {
    // The switch is read once, at the first call; changing it later has no effect. A failed
    // allocation clears the same flag and ends the logging.
    static bool enabled = tolvane::switches().swi_log();
    if (!enabled) return;
    if (!g_swi_log.allocate()) {
        enabled = false;
        return;
    }
    g_swi_log.push({g_runtime_cycles, imm, ret, r0, r1, r2, lr, flags_word});
}

uint32_t runtime_swi_log_write_csv(const char* path) {
    if (!path || !*path || !g_swi_log.records || g_swi_log.count == 0) return 0;
    File file(path, "wb");
    if (!file.f) return 0;
    uint32_t n = g_swi_log.count;
    std::fputs("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n", file.f);
    // As in the other logs, entries come out oldest first, and `cycles` is the master clock when
    // the entry was recorded.
    for (uint32_t i = 0; i < n; ++i) {
        const tolvane::RuntimeSwiLogEntry& e = g_swi_log.newest(n, i);
        std::fprintf(file.f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                     (unsigned long long)e.cycles, e.imm, e.ret, e.r0, e.r1, e.r2, e.lr, e.iwflags);
    }
    return n;
}
