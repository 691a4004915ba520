#pragma once
// Guest function finder: discovers the ARM and Thumb functions of a guest code
// image from seed addresses, with their extents, callees, resume points and
// jump-table cases, under fixed work and analysis budgets.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "armv4t/decoded_instruction.hpp"

namespace armv4t {

// Function and target key: (address * 2) | thumb.
constexpr uint64_t finder_key(uint32_t address, uint32_t thumb) {
    return (static_cast<uint64_t>(address) << 1) | (thumb & 1u);
}

// A seed, and the form of every pending discovery the analyses hand back.
struct FinderSeed {
    uint32_t address = 0; // Thumb entries are even; bit 0 is never the mode
    uint8_t thumb = 0;
    std::string name;
    uint32_t load_hint = 0; // image address of the entry's bytes; 0 = derive
    uint8_t tentative = 0;  // dropped when its body refers into a data range
    uint8_t inner_entry = 0; // may lie inside another function
};

struct FinderWorkItem {
    uint32_t address = 0;
    uint8_t thumb = 0;
    std::string name;
    uint32_t load_hint = 0;
    uint8_t tentative = 0;
    uint8_t inner_entry = 0;
    uint8_t forced = 0; // analysed whatever the function limit
};

struct FoundFunction {
    uint32_t entry = 0;
    uint32_t load_address = 0; // image address of the entry's bytes; 0 reads as `entry`
    uint8_t mode = 0;          // 0 ARM, 1 Thumb
    std::string name;
    uint32_t end = 0;        // exclusive end of the entry run, after trimming
    uint32_t walked_end = 0; // the same before trimming
    std::vector<uint32_t> callees;
    uint8_t has_indirect_branch = 0;
    std::vector<uint32_t> resume_points; // ascending, unique after the run
    std::vector<std::pair<uint32_t, uint32_t>> chunks; // further [start, end) runs
    uint8_t folded = 0; // never set on a returned record
};

// Code that runs at [guest_start, guest_start + size) lies at image_start.
struct FinderRemap {
    uint32_t guest_start = 0;
    uint32_t image_start = 0;
    uint32_t size = 0;
    std::string name;
};

struct FinderDataRange {
    uint32_t start = 0;
    uint32_t end = 0; // exclusive
    std::string name;
};

// A reference from code (reason "branch") or a seed ("seed") into a data range.
struct FinderReference {
    uint32_t target = 0;
    uint32_t from = 0; // entry of the referring function, 0 for a seed
    std::string from_name;
    std::string reason;
    uint32_t range_start = 0;
    uint32_t range_end = 0;
    std::string range_name;
};

// A Thumb table of byte or halfword offsets added to pc; `anchor` is the
// address of its ADD PC instruction plus 4.
struct FinderThumbRelativeTable {
    uint32_t base = 0;
    uint32_t entry_size = 0;
    uint32_t count = 0;
    uint32_t anchor = 0;
};

struct FinderJumpTable {
    uint32_t base = 0;
    uint32_t entry_size = 0;
    uint32_t count = 0;
    uint32_t site = 0;
    uint8_t mode = 0;    // 1 Thumb, 0 ARM
    uint8_t kind = 0;    // 1 BX site; 0 MOV pc site or Thumb relative table
    uint8_t limited = 0; // count bounded by a compare, the entry window or a declaration
};

struct FinderRamPatchSite {
    uint32_t table = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
};

struct FinderBranchBound {
    uint8_t reg = 0;
    uint32_t bound = 0;
};

// What survives a call to a guest function.
struct CalleeSummary {
    uint8_t valid = 0;
    uint16_t preserved = 0; // bit i: ri holds its entry value at every return
    uint8_t writes_caller_frame = 0;
};

enum class CallbackContextKind : uint8_t {
    call_site = 0,
    byte_domain_call_site = 1,
    branch_call_site = 2,
};

struct CallbackContext {
    uint32_t address = 0;
    uint32_t known_mask = 0;
    uint32_t values[4] = {0, 0, 0, 0};
    friend bool operator<(const CallbackContext& a, const CallbackContext& b);
};

// Tracked register values and aliases of the body walk.
struct TrackedRegister {
    uint8_t known = 0;
    uint32_t value = 0;
};
using TrackedRegisters = TrackedRegister[16];

struct RegisterAlias {
    uint8_t valid = 0;
    uint8_t base_reg = 0;
    int32_t delta = 0;
};

struct StackSlotMemo {
    uint8_t valid = 0;
    uint8_t reg = 0;
    int32_t offset = 0;
    uint32_t value = 0;
};

struct RegisterOffset {
    uint8_t reg = 0;
    int32_t offset = 0;
};

// Instruction predicates over one decoded instruction.
bool writes_register(const DecodedInstruction& insn, unsigned reg);
std::optional<int32_t> block_slot_offset(const DecodedInstruction& insn, unsigned reg,
                                         bool from_written_back_base);
std::optional<uint32_t> eval_address(bool thumb, const DecodedInstruction& insn,
                                     const TrackedRegister* registers);
std::optional<RegisterOffset> base_plus_offset(const RegisterAlias* aliases,
                                               const DecodedInstruction& insn);
void memo_put(StackSlotMemo* memo, uint8_t reg, int32_t offset, uint32_t value);

struct WalkState;
struct FactSnapshot;

class FunctionFinder {
public:
    static constexpr size_t worklist_brake = 2000000;

    // The image is not owned and must outlive the finder; it is not read here.
    FunctionFinder(const uint8_t* image, uint64_t size, uint32_t base);
    ~FunctionFinder();
    FunctionFinder(const FunctionFinder&) = delete;
    FunctionFinder& operator=(const FunctionFinder&) = delete;

    // Configuration, before `run`.
    void add_seed(const FinderSeed& seed);
    void add_remap(uint32_t guest_start, uint32_t image_start, uint32_t size, const std::string& name);
    void add_data_range(uint32_t start, uint32_t end, const std::string& name);
    void add_thumb_relative_table(uint32_t base, uint32_t entry_size, uint32_t count, uint32_t anchor);
    void exclude_entry(uint32_t address, const std::string& reason);

    // Discovery and finalisation; `limit` is the number of found functions
    // after which work that is not forced is no longer analysed.
    void run(uint64_t limit);

    // Ordered by (entry, mode); (entry, mode) unique.
    const std::vector<FoundFunction>& results() const { return results_; }
    const std::vector<FinderSeed>& seeds() const { return seeds_; }
    const std::vector<FinderReference>& references() const { return references_; }
    const std::vector<FinderDataRange>& data_ranges() const { return data_ranges_; }
    const std::vector<FinderJumpTable>& jump_tables() const { return jump_tables_; }
    const std::vector<FinderRamPatchSite>& ram_patch_sites() const { return ram_patch_sites_; }
    const std::map<uint32_t, FinderBranchBound>& branch_bounds() const { return branch_bounds_; }
    const std::vector<FinderSeed>& branch_seeds() const { return branch_seeds_; }
    const std::vector<FinderSeed>& literal_seeds() const { return literal_seeds_; }
    const std::vector<FinderSeed>& candidate_seeds() const { return candidate_seeds_; }
    const std::vector<FinderSeed>& deferred_seeds() const { return deferred_seeds_; }
    const std::set<uint32_t>& callback_candidates() const { return callback_candidates_; }

    // Image view.
    bool map_address(uint32_t guest, uint32_t& image_address) const;
    bool image_range_ok(uint32_t guest, uint32_t length) const;
    bool image_has_u32(uint32_t guest) const { return image_range_ok(guest, 4); }
    bool image_has_u16(uint32_t guest) const { return image_range_ok(guest, 2); }
    // Bounds-checked: 0 when the bytes do not map into the image.
    uint32_t read_u32(uint32_t guest) const;
    uint16_t read_u16(uint32_t guest) const;
    std::optional<uint8_t> read_u8(uint32_t guest) const;
    bool in_data_range(uint32_t guest) const;
    const FinderDataRange* find_data_range(uint32_t guest) const;

    // Code tests.
    bool plausible_code(uint32_t address, bool thumb) const;
    bool plausible_code_n(uint32_t address, bool thumb, bool strict) const;
    bool plausible_thumb_code(uint32_t address, bool strict) const;
    bool plausible_mapped_code(uint32_t address, bool thumb, bool strict) const;
    bool arm_push_lr_near(uint32_t address) const;
    bool thumb_push_at(uint32_t address) const;

    // Analyses.
    void analyze_function(uint32_t address, bool thumb, const std::string& name,
                          uint32_t load_hint, bool tentative);
    void recognize_jump_table(uint32_t base, uint32_t stride, uint32_t site, uint8_t kind, uint32_t bound);
    void analyze_callback_contexts(uint32_t address, uint8_t known_mask, const uint32_t values[4],
                                   uint32_t depth, bool branch, CallbackContextKind kind);
    void add_callback_candidate(uint32_t value);
    bool is_short_leaf_routine(uint32_t address) const;
    std::vector<uint32_t> ram_store_bases(uint32_t address) const;
    CalleeSummary track_value(uint32_t entry, bool thumb, uint32_t depth);
    std::vector<FinderSeed> remap_prologue_seeds() const;
    void note_pointer_constant(uint32_t value);
    bool ram_setter_stub(uint32_t address, uint32_t& ram_address) const;
    std::vector<FinderSeed> scan_window_seeds();

    // Test seams: the scan window has no setter in the program, and the
    // worklist brake is too large to reach in a test.
    void set_scan_window_for_testing(uint32_t start, uint32_t end) {
        scan_start_ = start;
        scan_end_ = end;
    }
    void set_worklist_brake_for_testing(size_t items) { brake_ = items; }

private:
    friend struct WalkState;

    bool scan_window_empty() const { return scan_start_ >= scan_end_; }
    void record_reference(uint32_t target, uint32_t from, const std::string& from_name,
                          const std::string& reason);
    void finalize();

    // Body walk (one call of analyze_function).
    void walk_step(WalkState& walk, const DecodedInstruction& insn);
    void note_target(WalkState& walk, uint32_t target, bool target_thumb);
    void track_values(WalkState& walk, const DecodedInstruction& insn);
    void code_pointer_patterns(WalkState& walk, const DecodedInstruction& insn);
    void literal_pointer_check(uint32_t word);
    bool next_run(WalkState& walk);
    uint32_t walk_read_u32(const WalkState& walk, uint32_t guest) const;
    uint16_t walk_read_u16(const WalkState& walk, uint32_t guest) const;
    bool walk_range_ok(const WalkState& walk, uint32_t guest, uint32_t length) const;

    // Jump-table patterns.
    void table_sites(WalkState& walk, const DecodedInstruction& insn);
    void table_facts(WalkState& walk, const DecodedInstruction& insn, const FactSnapshot& before);
    void table_candidates(WalkState& walk, const DecodedInstruction& insn, const FactSnapshot& before);
    void thumb_table_pattern(WalkState& walk, const DecodedInstruction& insn);
    void recognize_thumb_relative_table(WalkState& walk, uint32_t base, uint32_t entry_size,
                                        uint32_t count, uint32_t site, bool declared);
    void call_table_probe(const WalkState& walk, uint32_t base, uint32_t stride, bool signed_index,
                          bool window_mode);

    // Scan-window heuristics.
    void copy_loop_pointers(uint32_t loop_start, uint32_t branch_address, const TrackedRegister* registers);
    void table_offset_pattern(const WalkState& walk, const DecodedInstruction& insn);
    void scan_changed_pass();
    void scan_pointer_table(uint32_t address);
    bool names_text(uint32_t address) const;
    void judge_pointer_run(const std::vector<uint32_t>& entries);
    uint32_t cached_ram_setter_stub(uint32_t address, std::unordered_map<uint32_t, uint32_t>& memo) const;

    const uint8_t* image_;
    uint64_t size_;
    uint32_t base_;

    std::vector<FinderSeed> seeds_;
    std::unordered_set<uint64_t> inner_entry_keys_;
    std::vector<FoundFunction> results_;
    std::unordered_map<uint64_t, size_t> analysed_;
    std::vector<FinderRemap> remaps_;
    std::vector<FinderDataRange> data_ranges_;
    std::vector<FinderReference> references_;
    std::set<uint32_t> excluded_;
    std::map<uint32_t, std::string> exclusion_reasons_;
    std::vector<FinderThumbRelativeTable> thumb_relative_tables_;

    std::vector<FinderSeed> branch_seeds_;
    std::vector<FinderSeed> literal_seeds_;
    std::vector<FinderSeed> candidate_seeds_;
    std::vector<FinderSeed> deferred_seeds_;
    std::set<uint32_t> callback_candidates_;
    std::unordered_set<uint64_t> candidate_keys_;

    uint8_t tentative_mode_ = 0;
    uint8_t tentative_hit_ = 0;
    uint8_t all_resume_points_ = 1;
    uint8_t literal_pointer_seeds_ = 1;
    uint32_t scan_start_ = 0;
    uint32_t scan_end_ = 0;
    uint8_t scan_changed_ = 0;
    size_t brake_ = worklist_brake;
    const WalkState* current_walk_ = nullptr; // the walk in progress, for recognition

    std::vector<FinderJumpTable> jump_tables_;
    std::unordered_set<uint32_t> tried_table_bases_;
    std::map<uint32_t, FinderBranchBound> branch_bounds_;
    std::vector<FinderRamPatchSite> ram_patch_sites_;

    std::set<CallbackContext> call_site_contexts_;
    std::set<CallbackContext> byte_domain_contexts_;
    std::set<CallbackContext> branch_call_site_contexts_;
    std::unordered_set<uint32_t> branch_context_addresses_;
    uint8_t call_site_budget_reported_ = 0;
    uint8_t byte_domain_budget_reported_ = 0;
    uint8_t branch_call_site_budget_reported_ = 0;
    uint8_t branch_address_budget_reported_ = 0;

    std::unordered_map<uint64_t, CalleeSummary> callee_summaries_;
    std::unordered_set<uint64_t> summaries_in_progress_;

    std::unordered_set<uint32_t> data_pointers_;
    std::unordered_set<uint32_t> pointer_tables_scanned_;
    std::unordered_set<uint32_t> table_offsets_;
};

} // namespace armv4t
