// Dispatch-miss records, their runs, and the text of the proposal and the
// coverage JSON.
#include "selfheal/miss_records.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "runtime/dispatch.hpp"
#include "runtime/fatal_reports.hpp"
#include "selfheal/self_heal.hpp"

namespace {

// The debug server reads the records from its own thread.
std::mutex g_map_lock;

// Allocated once on first use and never freed, so the map outlives static destruction and can
// still be read while the program shuts down.
std::map<uint32_t, DispatchMissRecord>& miss_map() {
    static auto* map = new std::map<uint32_t, DispatchMissRecord>();
    return *map;
}

// The records of the pcs missed last, by pc: a hot miss site finds its
// record without a walk of the map. Map nodes stay put until the map is
// cleared, which empties this too (under g_map_lock, as every use).
struct RecentRecord {
    uint32_t pc = 1;  // no key has bit 0 set
    // Null only while pc holds 1, so a slot whose pc matches a lookup has a record to return.
    DispatchMissRecord* record = nullptr;
};
// Must stay a power of two: recent_slot masks with this number less one.
constexpr size_t kRecentRecords = 256;

RecentRecord* recent_records() {
    static RecentRecord table[kRecentRecords];
    return table;
}
// Bit 0 is dropped because it is clear in every key. Folding in the higher bits keeps pcs 0x200
// apart from sharing a slot: 0x08000000 goes to slot 0 and 0x08000200 to slot 1, where the first
// shift alone would put both in slot 0.
RecentRecord& recent_slot(uint32_t pc) { return recent_records()[((pc >> 1) ^ (pc >> 9)) & (kRecentRecords - 1)]; }

// The record of pc (bit 0 clear), through the recent ones; null when absent.
DispatchMissRecord* find_record(uint32_t pc) {
    RecentRecord& slot = recent_slot(pc);
    // Trusting the slot without asking the map is sound only because dispatch_miss_reset empties
    // the table together with the map.
    if (slot.pc == pc) return slot.record;
    auto& map = miss_map();
    auto it = map.find(pc);
    if (it == map.end()) return nullptr;
    // Evicts whatever pc had this slot; that record stays in the map and is found there next time.
    // An absent pc returns before this and leaves the slot alone.
    slot = {pc, &it->second};
    return &it->second;
}

struct ProgramIdentity {
    std::string program, code, sha1;
};
ProgramIdentity& identity() {
    static auto* id = new ProgramIdentity();
    return *id;
}

// One formatted piece of at most 1,023 characters.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string& out, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needed, not what it wrote, so the length is
    // clamped: a piece of 1,500 characters returns 1500 and 1,023 are appended. A negative result,
    // a formatting error, appends nothing.
    if (n > 0) out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

// The ROM title goes into a comment line of a TOML fragment: anything but
// printable ASCII would break out of it.
std::string comment_safe(const std::string& text) {
    if (text.empty()) return "(unknown)";
    std::string out;
    // Works byte by byte, so a two-byte UTF-8 character becomes two question marks.
    for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    return out;
}

std::string json_escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out;
}

const char* mode_name(uint8_t thumb) { return thumb ? "thumb" : "arm"; }

// Index of the run each snapshot entry belongs to.
std::vector<size_t> run_of_entries(const std::vector<MissRun>& runs, size_t count) {
    // The runs from miss_runs cover the snapshot without gaps, so each zero is overwritten; count
    // must be the size of that same snapshot.
    std::vector<size_t> owner(count, 0);
    for (size_t r = 0; r < runs.size(); ++r)
        for (uint64_t i = runs[r].first; i < runs[r].end; ++i) owner[i] = r;
    return owner;
}

} // namespace

// Finds or creates a record without counting a miss. The mode is used only on creation; an
// existing record keeps its own. The pointer is used after the lock is released, which works
// because map nodes don't move; it is good until dispatch_miss_reset.
DispatchMissRecord* dispatch_miss_record(uint32_t pc, bool create, uint8_t thumb) {
    pc &= ~1u;
    std::lock_guard<std::mutex> lock(g_map_lock);
    if (DispatchMissRecord* found = find_record(pc)) return found;
    if (!create) return nullptr;
    DispatchMissRecord record;
    record.pc = pc;
    record.thumb = thumb;
    DispatchMissRecord* made = &miss_map().emplace(pc, record).first->second;
    recent_slot(pc) = {pc, made};
    return made;
}

// Hands out the live map without taking the lock; dispatch_miss_snapshot gives a copy made under
// it.
const std::map<uint32_t, DispatchMissRecord>& dispatch_miss_map() { return miss_map(); }

namespace {

// Under the map's lock: the counted record, and whether the miss was its first.
DispatchMissRecord& count_miss(uint32_t pc, uint8_t thumb, bool& first) {
    pc &= ~1u;
    DispatchMissRecord* found = find_record(pc);
    if (!found) {
        found = &miss_map()[pc];
        recent_slot(pc) = {pc, found};
    }
    DispatchMissRecord& record = *found;
    record.pc = pc;
    // The latest miss decides the mode, so a pc reached in both modes has one record showing the
    // last one.
    record.thumb = thumb;
    // Goes by the count and not by whether the record is new: one made earlier by
    // dispatch_miss_record and not yet counted still reports its first miss.
    first = record.bridged++ == 0;
    return record;
}

// Instructions interpreted in the misses nested in the innermost live
// MissCount (guest thread).
uint64_t g_nested_steps = 0;

// atomic_ref needs a non-const object, hence the cast; nothing is written through it. Relaxed
// order is enough because no other data is published through this number.
uint64_t read_steps(const uint64_t& steps) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(steps)).load(std::memory_order_relaxed);
}

} // namespace

bool dispatch_miss_count_one(uint32_t pc, uint8_t thumb) {
    std::lock_guard<std::mutex> lock(g_map_lock);
    bool first = false;
    count_miss(pc, thumb, first);
    return first;
}

// Opens a measured miss: the instruction counter and the enclosing miss's nested total are saved
// before the total is zeroed for this one. Objects must be destroyed in reverse order of creation,
// as scoped locals are, or the totals mix.
MissCount::MissCount(uint32_t pc, uint8_t thumb) : start_(g_runtime_interpreted_insns), outer_nested_(g_nested_steps) {
    {
        std::lock_guard<std::mutex> lock(g_map_lock);
        record_ = &count_miss(pc, thumb, first);
    }
    g_nested_steps = 0;
}

// Credits the record with its own instructions only. If an outer miss runs from 100 to 200 and an
// inner one from 110 to 150, the inner gets 40 and the outer 100 - 40 = 60.
MissCount::~MissCount() {
    const uint64_t now = g_runtime_interpreted_insns;
    // A counter now below the start gives zero instead of a wrapped, huge unsigned number.
    const uint64_t ran = now >= start_ ? now - start_ : 0;
    const uint64_t own = ran >= g_nested_steps ? ran - g_nested_steps : 0;
    // The map's reader takes the count from another thread.
    std::atomic_ref<uint64_t> steps(record_->steps);
    // A separate load and store is no atomic add, so this relies on one thread doing the writing;
    // the atomics serve the reader, as no lock is held here.
    steps.store(steps.load(std::memory_order_relaxed) + own, std::memory_order_relaxed);
    // Passes up the full span, not just the own part, since the enclosing miss must also subtract
    // what ran deeper down.
    g_nested_steps = outer_nested_ + ran;
}

void dispatch_miss_reset() {
    std::lock_guard<std::mutex> lock(g_map_lock);
    // Frees every record, so no pointer from dispatch_miss_record and no live MissCount may be
    // used past this point.
    miss_map().clear();
    // A slot left filled would make find_record return a freed record.
    for (size_t i = 0; i < kRecentRecords; ++i) recent_records()[i] = {};
    g_runtime_interpreted_insns = 0;
}

bool dispatch_miss_any() { return !miss_map().empty(); }
uint32_t dispatch_miss_count() { return uint32_t(miss_map().size()); }

void self_heal_set_program_identity(const char* program, const char* code, const char* sha1) {
    identity() = {program ? program : "", code ? code : "", sha1 ? sha1 : ""};
}

std::vector<MissSnapshotEntry> dispatch_miss_snapshot() {
    std::lock_guard<std::mutex> lock(g_map_lock);
    std::vector<MissSnapshotEntry> out;
    out.reserve(miss_map().size());
    // The map iterates in ascending pc order, which miss_runs depends on. The steps need an atomic
    // read even under the lock, because ~MissCount writes them without it.
    for (const auto& [pc, r] : miss_map()) out.push_back({r.pc, r.thumb, r.bridged, read_steps(r.steps)});
    return out;
}

// Splits the snapshot into half-open index ranges of one mode. The gap is measured between
// neighbours, not from the start, so a run can grow to any length. With a limit of 8 and a minimum
// of 3, pcs 0x100, 0x104, 0x10C and 0x200 in one mode give [0, 3), a candidate, and [3, 4), not
// one.
std::vector<MissRun> miss_runs(const std::vector<MissSnapshotEntry>& snapshot, uint32_t gap_limit,
                               uint64_t minimum) {
    std::vector<MissRun> runs;
    size_t i = 0;
    while (i < snapshot.size()) {
        size_t end = i + 1;
        // The subtraction is unsigned and needs ascending pcs; an unsorted snapshot would wrap and
        // split the run.
        while (end < snapshot.size() && snapshot[end].thumb == snapshot[i].thumb &&
               snapshot[end].pc - snapshot[end - 1].pc <= gap_limit)
            ++end;
        runs.push_back({i, end, end - i >= minimum});
        i = end;
    }
    return runs;
}

std::string write_miss_toml_proposal() {
    std::string out =
        "# sarvik_master_misses.toml.frag \xE2\x80\x94 AUTO-GENERATED proposal.\n"
        "# These guest PCs were reached by runtime_dispatch with no generated\n"
        "# function and were bridged through the interpreter this session.\n"
        "# A HUMAN reviews these and merges the genuine ones into the binary's\n"
        "# config; this file is NEVER auto-merged (PRINCIPLES.md \"Never\n"
        "# auto-write game.toml\").\n"
        "#\n"
        "# Proposal shapes:\n"
        "#   [[extra_func]]  \xE2\x80\x94 a standalone missed function entry.\n"
        "#   [[jump_table]]  \xE2\x80\x94 flagged in a comment when a tight run of\n"
        "#       consecutive same-mode misses looks like a computed-jump\n"
        "#       switch's case targets. Sizing the table covers the whole\n"
        "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
        "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the\n"
        "# game's game.toml.\n";
    const ProgramIdentity& id = identity();
    append_format(out, "#\n# game:  %s\n# code:  %s\n# sha1:  %s\n\n", comment_safe(id.program).c_str(),
                  comment_safe(id.code).c_str(), comment_safe(id.sha1).c_str());
    // One snapshot serves both the grouping and the printing, so the run indexes stay valid even
    // if new misses arrive meanwhile.
    const std::vector<MissSnapshotEntry> snapshot = dispatch_miss_snapshot();
    for (const MissRun& run : miss_runs(snapshot, kMissRunGapLimit, kMissRunCandidateMinimum)) {
        const size_t length = size_t(run.end - run.first);
        if (run.candidate) {
            append_format(out,
                          "# \xE2\x94\x80\xE2\x94\x80 JUMP-TABLE CANDIDATE: %zu consecutive %s misses in [0x%08X, "
                          "0x%08X] \xE2\x94\x80\xE2\x94\x80\n"
                          "# Likely the case targets of a computed-jump switch the finder\n"
                          "# could not size. PREFER one sized [[jump_table]] over the %zu\n"
                          "# [[extra_func]] below: find the abs32 table base (the\n"
                          "# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n"
                          "# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" "
                          "entries_mode=\"auto\"`.\n",
                          length, mode_name(snapshot[run.first].thumb), snapshot[run.first].pc,
                          snapshot[run.end - 1].pc, length);
        }
        // Entries of a candidate run are listed too, each with a note, so the reader can choose
        // either shape.
        for (uint64_t i = run.first; i < run.end; ++i) {
            const MissSnapshotEntry& e = snapshot[i];
            append_format(out,
                          "[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\nnote = \"proposed from self-heal miss-log; "
                          "bridged x%llu%s\"\n\n",
                          e.pc, mode_name(e.thumb), (unsigned long long)e.bridged,
                          run.candidate ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])" : "");
        }
    }
    return out;
}

std::string coverage_json(const char* reason) {
    uint64_t healed = 0, calls = 0, inflight = 0, failed = 0;
    self_heal_stats(&healed, &calls, &inflight, &failed);
    const std::vector<MissSnapshotEntry> snapshot = dispatch_miss_snapshot();
    const std::vector<MissRun> runs = miss_runs(snapshot, kMissRunGapLimit, kMissRunCandidateMinimum);
    size_t candidates = 0;
    for (const MissRun& r : runs) candidates += r.candidate ? 1 : 0;
    // Any one sign of dynamic execution is enough: a recorded miss, a healed function or an
    // interpreted instruction.
    const bool not_static = !snapshot.empty() || healed != 0 || g_runtime_interpreted_insns != 0;
    const ProgramIdentity& id = identity();

    std::string out;
    char head[640];
    std::snprintf(head, sizeof head,
                  "{\"ok\":true,\"program\":\"%s\",\"code\":\"%s\",\"sha1\":\"%s\",\"coverage\":\"%s\",\"enabled\":%s,"
                  "\"distinct_misses\":%zu,\"interpreted_insns\":%llu,\"healed_native\":%llu,\"native_calls\":%llu,"
                  "\"inflight\":%llu,\"failed\":%llu,\"jump_table_candidate_regions\":%zu,",
                  json_escaped(id.program).c_str(), json_escaped(id.code).c_str(), json_escaped(id.sha1).c_str(),
                  not_static ? "NOT_STATIC" : "FULLY_STATIC", self_heal_enabled_this_session() ? "true" : "false",
                  snapshot.size(), (unsigned long long)g_runtime_interpreted_insns, (unsigned long long)healed,
                  (unsigned long long)calls, (unsigned long long)inflight, (unsigned long long)failed, candidates);
    out += head;
    // The head already ends in a comma, so the phase can be left out when reason is null and the
    // JSON still joins up.
    if (reason) {
        out += "\"phase\":\"";
        out += reason;
        out += "\",";
    }
    out += "\"misses\":[";
    const std::vector<size_t> owner = run_of_entries(runs, snapshot.size());
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const MissSnapshotEntry& e = snapshot[i];
        uint64_t native_calls = 0;
        const bool healed_here = self_heal_lookup_native(e.pc, e.thumb, &native_calls);
        append_format(out,
                      "%s{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"bridged\":%llu,\"healed\":%s,\"native_calls\":%llu,"
                      "\"jump_table_candidate\":%s}",
                      i ? "," : "", e.pc, mode_name(e.thumb), (unsigned long long)e.bridged,
                      healed_here ? "true" : "false", (unsigned long long)(healed_here ? native_calls : 0),
                      runs[owner[i]].candidate ? "true" : "false");
    }
    out += "]}";
    return out;
}

std::string coverage_json_string() { return coverage_json(nullptr); }

// Walks the live map without the lock, so it can't block on g_map_lock if that is held when the
// crash comes.
std::string dispatch_miss_crash_log_text(const char* message) {
    // Copied directly and not through append_format, so a long message isn't cut at 1,023
    // characters.
    std::string text = message ? message : "";
    append_format(text, "session dispatch misses: %zu distinct PCs\n", miss_map().size());
    for (const auto& [pc, r] : miss_map())
        append_format(text, "  pc=0x%08X (%s) count=%llu\n", r.pc, mode_name(r.thumb),
                      (unsigned long long)r.bridged);
    text += "\n";
    return text;
}
