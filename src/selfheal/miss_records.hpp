#pragma once
// The session's dispatch misses and the reports made from them: the miss
// proposal (generator TOML), the one-line coverage JSON, the exit summary
// and the crash log.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DispatchMissRecord {
    uint32_t pc = 0;           // bit 0 clear; the key
    uint8_t thumb = 0;         // state of the latest miss (or of the creating bridge entry)
    uint64_t bridged = 0;      // dispatch misses of this pc
    // Instructions the bridges entered at its misses ran themselves (a
    // bridge nested in one, entered at a miss of its own, counts its own):
    // the heat that orders the heals. Written through MissCount alone.
    uint64_t steps = 0;
    bool top_level_notice = false;
};

struct MissSnapshotEntry {
    uint32_t pc = 0;
    uint8_t thumb = 0;
    uint64_t bridged = 0;
    uint64_t steps = 0;
};

// Consecutive snapshot entries [first, end) of one state with gaps of at
// most the gap limit; a candidate (a likely jump table) has at least the
// minimum number of entries.
struct MissRun {
    uint64_t first = 0;
    uint64_t end = 0;
    bool candidate = false;
};

constexpr uint32_t kMissRunGapLimit = 128;
constexpr uint64_t kMissRunCandidateMinimum = 3;

// The miss map, ordered by pc. The record of pc (bit 0 cleared), created
// with the given state when absent and `create` is set; null otherwise.
DispatchMissRecord* dispatch_miss_record(uint32_t pc, bool create, uint8_t thumb);
const std::map<uint32_t, DispatchMissRecord>& dispatch_miss_map();
// Counts a dispatch miss of pc in the given state, under the map's lock (a
// debug server's snapshot reads the records from its own thread); true at
// the pc's first miss.
bool dispatch_miss_count_one(uint32_t pc, uint8_t thumb);

// One dispatch miss on the guest thread: counted as dispatch_miss_count_one
// does, and while it lives the instructions interpreted meanwhile, less
// those of the misses nested in it, go to the pc's record (also when an
// exception leaves the bridge).
class MissCount {
public:
    MissCount(uint32_t pc, uint8_t thumb);
    ~MissCount();
    MissCount(const MissCount&) = delete;
    MissCount& operator=(const MissCount&) = delete;
    // The pc's first miss.
    bool first = false;

private:
    DispatchMissRecord* record_ = nullptr;
    uint64_t start_ = 0, outer_nested_ = 0;
};

void dispatch_miss_reset();
bool dispatch_miss_any();
uint32_t dispatch_miss_count();

void self_heal_set_program_identity(const char* program, const char* code, const char* sha1);

std::vector<MissSnapshotEntry> dispatch_miss_snapshot();
std::vector<MissRun> miss_runs(const std::vector<MissSnapshotEntry>& snapshot, uint32_t gap_limit,
                               uint64_t minimum);
std::string write_miss_toml_proposal();
// reason null: no "phase" field.
std::string coverage_json(const char* reason);
std::string coverage_json_string();

// Sets the two report paths (null = empty: not written), installs the abort
// handler once per process and writes the reports with reason "running".
void self_heal_configure_reports(const char* proposal_path, const char* coverage_path);
void self_heal_write_reports(const char* reason);
// The reports of a first miss: written now, or (within a quarter second of
// the last such write) left due.
void self_heal_first_miss_reports();
bool self_heal_reports_due();
// The flag self_heal_reports_due reads, for loops that test it in place.
const bool* self_heal_reports_due_flag();
// Writes the reports left due once the quarter second has passed.
void self_heal_write_due_reports();
// Writes path.<pid>.<n>.tmp and renames it over path; false (with one
// message on standard error) when that fails, the target then unchanged.
bool self_heal_write_report_file(const std::string& path, const std::string& content, const char* label);
void self_heal_on_abort_signal(int signal_number);

void self_heal_print_coverage_summary(const char* proposal_path);
bool self_heal_write_exit_reports(const char* coverage_path);

// The crash log beside the executable: the message, then the session's misses.
std::string dispatch_miss_crash_log_text(const char* message);
// The miss port's fatal report: appends the crash log, then writes the
// reports with reason "abort" (once per process), before the abort.
void self_heal_fatal_report(const char* message);
