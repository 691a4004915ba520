/*
 * Grows a set of guest functions from seeds and then trims it into a final list. The add methods
 * fill tables that must be in place before run, which takes items off a worklist, hands each to
 * analyze_function and queues the callees and seeds that come back. Deferred seeds and callback
 * candidates wait until the list has run dry. The analysis passes its finds through shared members
 * such as results_ and branch_seeds_, which run drains after each new function. At the end
 * finalize sorts the results, cuts overlapping ends and folds inner entries into the functions
 * around them.
 */
#include "finder/function_finder.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>


namespace armv4t {

bool operator<(const CallbackContext& a, const CallbackContext& b) {
    return std::tie(a.address, a.known_mask, a.values[0], a.values[1], a.values[2], a.values[3]) <
           std::tie(b.address, b.known_mask, b.values[0], b.values[1], b.values[2], b.values[3]);
}

// The image is used in place, so the buffer must outlive the finder. A null image gets size 0,
// which makes map_address fail for every address before the pointer is used.
FunctionFinder::FunctionFinder(const uint8_t* image, uint64_t size, uint32_t base)
    : image_(image), size_(image ? size : 0), base_(base) {}

FunctionFinder::~FunctionFinder() = default;

void FunctionFinder::add_seed(const FinderSeed& seed) {
    seeds_.push_back(seed);
    if (seed.inner_entry) inner_entry_keys_.insert(finder_key(seed.address, seed.thumb));
}

void FunctionFinder::add_remap(uint32_t guest_start, uint32_t image_start, uint32_t size,
                               const std::string& name) {
    remaps_.push_back({guest_start, image_start, size, name});
}

void FunctionFinder::add_data_range(uint32_t start, uint32_t end, const std::string& name) {
    data_ranges_.push_back({start, end, name});
}

// Registers the table as data too, so that its bytes are not taken for code: base 0x8000 with six
// 2-byte entries covers 0x8000 up to, but not including, 0x800C.
void FunctionFinder::add_thumb_relative_table(uint32_t base, uint32_t entry_size, uint32_t count,
                                              uint32_t anchor) {
    thumb_relative_tables_.push_back({base, entry_size, count, anchor});
    add_data_range(base, base + entry_size * count, "Thumb relative jump_table");
}

// The set holds addresses without a mode, so finalize drops both the ARM and the Thumb result at
// this entry.
void FunctionFinder::exclude_entry(uint32_t address, const std::string& reason) {
    excluded_.insert(address);
    exclusion_reasons_[address] = reason;
}

void FunctionFinder::record_reference(uint32_t target, uint32_t from, const std::string& from_name,
                                      const std::string& reason) {
    // During a trial nothing is recorded; the flag alone tells that a reference would have been
    // made.
    if (tentative_mode_) {
        tentative_hit_ = 1;
        return;
    }
    FinderReference ref{target, from, from_name, reason, 0, 0, {}};
    if (const FinderDataRange* range = find_data_range(target)) {
        ref.range_start = range->start;
        ref.range_end = range->end;
        ref.range_name = range->name;
    }
    references_.push_back(std::move(ref));
}

namespace {

// The worklist with its queued-key set and pending forced count.
struct Worklist {
    std::vector<FinderWorkItem> items;
    size_t cursor = 0;
    std::unordered_set<uint64_t> queued;
    uint64_t pending_forced = 0;

    bool queue(const FinderSeed& seed, bool forced) {
        // A key stays in the set after its item is processed, so later requests for the same
        // address and mode are refused, and the first caller's name, hint and forced flag stand.
        if (!queued.insert(finder_key(seed.address, seed.thumb)).second) return false;
        items.push_back({seed.address, seed.thumb, seed.name, seed.load_hint, seed.tentative,
                         seed.inner_entry, static_cast<uint8_t>(forced)});
        if (forced) ++pending_forced;
        return true;
    }

    bool queue_all(std::vector<FinderSeed>& seeds, bool forced) {
        bool any = false;
        // The |= form calls queue for each seed; a short-circuiting || would stop queueing after
        // the first success.
        for (const FinderSeed& seed : seeds) any |= queue(seed, forced);
        seeds.clear();
        return any;
    }
};

const FinderRemap* remap_holding(const std::vector<FinderRemap>& remaps, uint32_t guest) {
    for (const FinderRemap& remap : remaps)
        if (guest >= remap.guest_start && guest - remap.guest_start < remap.size) return &remap;
    return nullptr;
}

} // namespace

// limit caps the functions found, but forced items are still worked off after it is reached, so
// the result can exceed it. Even with limit 0 the explicit seeds and the functions they call are
// analysed.
void FunctionFinder::run(uint64_t limit) {
    std::unordered_set<uint64_t> explicit_keys;
    for (const FinderSeed& seed : seeds_) explicit_keys.insert(finder_key(seed.address, seed.thumb));
    const size_t explicit_count = seeds_.size();

    for (FinderSeed& seed : remap_prologue_seeds()) seeds_.push_back(std::move(seed));
    for (FinderSeed& seed : scan_window_seeds()) seeds_.push_back(std::move(seed));

    for (const FinderSeed& seed : seeds_)
        if (in_data_range(seed.address)) record_reference(seed.address, 0, seed.name, "seed");

    std::unordered_map<uint64_t, size_t> seed_lookup;
    Worklist work;
    for (size_t i = 0; i < seeds_.size(); ++i) {
        const FinderSeed& seed = seeds_[i];
        const uint64_t key = finder_key(seed.address, seed.thumb);
        // emplace keeps the first seed for a key, and explicit seeds come first, so their name and
        // hint win over a scanned duplicate.
        seed_lookup.emplace(key, i);
        work.queued.insert(key);
        const bool forced = i < explicit_count;
        // Pushed directly, not through queue, so duplicates keep their own item and pending_forced
        // can start at explicit_count.
        work.items.push_back({seed.address, seed.thumb, seed.name, seed.load_hint, seed.tentative,
                              seed.inner_entry, static_cast<uint8_t>(forced)});
    }
    work.pending_forced = explicit_count;

    for (;;) {
        const bool at_end = work.cursor >= work.items.size();
        if (at_end && deferred_seeds_.empty() && callback_candidates_.empty()) break;
        const size_t found = results_.size();
        bool forcing = found < limit || work.pending_forced > 0;
        if (!forcing) break;
        if (at_end) {
            bool queued_any = false;
            if (deferred_seeds_.empty()) {
                // Taken out of the member first, so that candidates added during the analysis go
                // into a fresh set for the next round and do not disturb this loop.
                const std::set<uint32_t> candidates = std::move(callback_candidates_);
                callback_candidates_.clear();
                const uint32_t none[4] = {0, 0, 0, 0};
                for (uint32_t address : candidates)
                    analyze_callback_contexts(address, 0, none, 0, true, CallbackContextKind::call_site);
                queued_any = work.queue_all(candidate_seeds_, false);
                if (!queued_any) continue;
            }
            if (!deferred_seeds_.empty()) {
                for (const FinderSeed& seed : deferred_seeds_)
                    if (work.queue(seed, false)) candidate_keys_.insert(finder_key(seed.address, seed.thumb));
                deferred_seeds_.clear();
            }
            continue;
        }
        if (work.items.size() > brake_) {
            std::fprintf(stderr,
                         "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) — halting; discovery is "
                         "not converging\n",
                         work.items.size(), work.cursor, found);
            std::fflush(stderr);
            break;
        }
        FinderWorkItem item = work.items[work.cursor++];
        if (item.forced && work.pending_forced > 0) --work.pending_forced;
        const uint64_t key = finder_key(item.address, item.thumb);
        if (!item.forced && !explicit_keys.count(key)) {
            // Skips instead of stopping, as forced items may still come later in the list.
            if (found >= limit) continue;
            // Finds inherit the standing of their item: only forced or explicit items queue theirs
            // as forced.
            forcing = false;
        }
        if (auto it = seed_lookup.find(key); it != seed_lookup.end()) {
            const FinderSeed& seed = seeds_[it->second];
            if (!seed.name.empty()) item.name = seed.name;
            if (item.load_hint == 0) item.load_hint = seed.load_hint;
        }
        analyze_function(item.address, item.thumb, item.name, item.load_hint, item.tentative);
        if (results_.size() == found) continue;

        // Copy what the queueing needs: queueing does not touch results_, but
        // keep the record stable against later growth anyway.
        const FoundFunction& fn = results_.back();
        const std::vector<uint32_t> callees = fn.callees;
        const uint32_t displacement = fn.load_address - fn.entry;
        const FinderRemap* caller_remap = remap_holding(remaps_, fn.entry);
        const uint8_t mode = fn.mode;
        for (uint32_t callee : callees) {
            // The hint says where the callee's bytes lie in the image. A callee in another remap
            // uses that remap's mapping. Otherwise it is taken to be shifted like its caller:
            // entry 0x3000 loaded from 0x9000 puts callee 0x3200 at 0x9200, provided that is
            // inside the image.
            uint32_t hint = 0;
            const FinderRemap* remap = remap_holding(remaps_, callee);
            if (remap && remap != caller_remap) {
                hint = callee + remap->image_start - remap->guest_start;
            } else if (displacement != 0) {
                const uint32_t moved = callee + displacement;
                if (moved >= base_ && moved - base_ < size_) hint = moved;
            }
            work.queue({callee, mode, {}, hint, item.tentative, 0}, forcing);
        }
        work.queue_all(branch_seeds_, forcing);
        work.queue_all(literal_seeds_, forcing);
        scan_changed_pass();
        work.queue_all(candidate_seeds_, forcing);
    }
    finalize();
}

void FunctionFinder::finalize() {
    // Excluded results go first so that they do not cut short the function before them.
    if (!excluded_.empty()) {
        std::erase_if(results_, [&](const FoundFunction& fn) { return excluded_.count(fn.entry) != 0; });
    }
    std::sort(results_.begin(), results_.end(), [](const FoundFunction& a, const FoundFunction& b) {
        return std::tie(a.entry, a.mode) < std::tie(b.entry, b.mode);
    });

    auto is_inner = [&](const FoundFunction& fn) {
        return inner_entry_keys_.count(finder_key(fn.entry, fn.mode)) != 0;
    };
    auto displacement = [](const FoundFunction& fn) { return fn.load_address - fn.entry; };
    // Not symmetric: only the second function is tested for being inner, so an inner entry can
    // look for a container but is never chosen as one or used as a boundary.
    auto same_kind = [&](const FoundFunction& a, const FoundFunction& b) {
        return a.mode == b.mode && displacement(a) == displacement(b) && !is_inner(b);
    };
    // The first later non-inner result of the same mode and displacement.
    auto next_same = [&](size_t i) -> const FoundFunction* {
        for (size_t j = i + 1; j < results_.size(); ++j)
            if (same_kind(results_[i], results_[j])) return &results_[j];
        return nullptr;
    };

    for (size_t i = 0; i < results_.size(); ++i) {
        FoundFunction& fn = results_[i];
        if (is_inner(fn)) continue;
        const FoundFunction* next = next_same(i);
        // A range of 0x8000 to 0x8100 is cut to 0x80C0 if the next function starts there.
        // Requiring a greater entry keeps a duplicate from making the function empty.
        if (next && next->entry > fn.entry) fn.end = std::min(fn.end, next->entry);
    }

    if (!inner_entry_keys_.empty()) {
        for (size_t p = 0; p < results_.size(); ++p) {
            FoundFunction& inner = results_[p];
            if (!is_inner(inner)) continue;
            const uint32_t size = inner.mode ? 2 : 4;
            size_t container = results_.size();
            for (size_t c = 0; c < results_.size(); ++c) {
                const FoundFunction& fn = results_[c];
                if (c == p || !same_kind(inner, fn)) continue;
                // There is no break, so the last match in sorted order wins, the one starting
                // closest below the inner entry.
                if (fn.entry < inner.entry && inner.entry < fn.end) container = c;
            }
            // Nothing covers the entry, so look for a function that calls it and starts below it.
            // It is usable only if it can grow over the inner function without reaching the next
            // one.
            if (container == results_.size()) {
                for (size_t c = 0; c < results_.size(); ++c) {
                    const FoundFunction& fn = results_[c];
                    if (c == p || !same_kind(inner, fn) || fn.entry >= inner.entry) continue;
                    if (std::find(fn.callees.begin(), fn.callees.end(), inner.entry) == fn.callees.end())
                        continue;
                    const FoundFunction* next = next_same(c);
                    if (next && !(next->entry > inner.entry &&
                                  next->entry >= std::max(inner.end, inner.entry + size)))
                        continue;
                    container = c;
                }
                if (container != results_.size()) {
                    FoundFunction& fn = results_[container];
                    fn.end = std::max({fn.end, inner.end, inner.entry + size});
                }
            }
            if (container != results_.size()) {
                results_[container].resume_points.push_back(inner.entry);
                // Only marked here, since erasing now would shift the indexes in use. An inner
                // entry without a container stays a function of its own.
                inner.folded = 1;
            }
        }
        std::erase_if(results_, [](const FoundFunction& fn) { return fn.folded != 0; });
        for (FoundFunction& fn : results_) std::sort(fn.resume_points.begin(), fn.resume_points.end());
    }

    for (FoundFunction& fn : results_) {
        const uint32_t size = fn.mode ? 2 : 4;
        if (all_resume_points_) {
            for (uint32_t pc = fn.entry + size; pc < fn.end; pc += size) fn.resume_points.push_back(pc);
            for (const auto& [start, end] : fn.chunks)
                for (uint32_t pc = start; pc < end; pc += size) fn.resume_points.push_back(pc);
            std::sort(fn.resume_points.begin(), fn.resume_points.end());
            fn.resume_points.erase(std::unique(fn.resume_points.begin(), fn.resume_points.end()),
                                   fn.resume_points.end());
        }
        // Ends may have been cut above, leaving points beyond the function that no chunk covers.
        std::erase_if(fn.resume_points, [&](uint32_t pc) {
            if (pc >= fn.entry && pc < fn.end) return false;
            for (const auto& [start, end] : fn.chunks)
                if (pc >= start && pc < end) return false;
            return true;
        });
    }

    // run can stop at the limit or the brake with work still waiting, so leftovers are dropped
    // here.
    branch_seeds_.clear();
    literal_seeds_.clear();
    candidate_seeds_.clear();
    deferred_seeds_.clear();
    callback_candidates_.clear();
}

} // namespace armv4t
