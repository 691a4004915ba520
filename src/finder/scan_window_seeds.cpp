// Scan-window pointer seeds: words of the image that point into the scan
// window as Thumb code, handler descriptors and tables of stubs (routines
// that set a RAM variable) paired with real functions.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "finder/function_finder.hpp"

namespace armv4t {

// Reads the aligned words of the image as pointers and turns those that fit certain table shapes
// into Thumb seeds. The first scan accepts whole tables and gathers evidence from them: the RAM
// variables their stubs set and the RAM bases their routines store to. The later phases use it to
// accept single pointers and pairs, so the scan must finish first. Finds are either returned or
// put in `deferred_seeds_`. Stub tests recur for the same addresses, so results are memoized, with
// 0 for "not a stub"; `ram_setter_stub` yields no address below 0x02000000, so the two can't
// clash.
uint32_t FunctionFinder::cached_ram_setter_stub(uint32_t address, std::unordered_map<uint32_t, uint32_t>& memo) const {
    if (auto it = memo.find(address); it != memo.end()) return it->second;
    uint32_t ram = 0;
    if (!ram_setter_stub(address, ram)) ram = 0;
    memo[address] = ram;
    return ram;
}

std::vector<FinderSeed> FunctionFinder::scan_window_seeds() {
    std::vector<FinderSeed> result;
    if (scan_window_empty()) return result;

    // Known seeds are entered first so that they aren't proposed again; they still serve as
    // evidence below.
    std::unordered_set<uint64_t> proposed;
    for (const FinderSeed& seed : seeds_) proposed.insert(finder_key(seed.address, seed.thumb));
    std::set<uint32_t> thumb_pointers;
    std::unordered_set<uint32_t> word_pointers, ram_variables, store_bases, accepted_routines, deferred;
    std::unordered_map<uint32_t, uint32_t> stub_memo;
    auto stub = [&](uint32_t a) { return cached_ram_setter_stub(a, stub_memo); };
    auto in_window = [&](uint32_t t) { return t >= scan_start_ && t < scan_end_; };
    // Sums in 64 bits, so a target near the top of the address space can't wrap around and pass.
    auto room = [&](uint32_t t, uint32_t bytes) {
        return t >= scan_start_ && static_cast<uint64_t>(t) + bytes <= scan_end_;
    };
    auto propose = [&](uint32_t a) {
        if (proposed.insert(finder_key(a, 1)).second) result.push_back({a, 1, {}, 0, 1, 0});
    };
    auto defer = [&](uint32_t a) {
        if (proposed.insert(finder_key(a, 1)).second) deferred_seeds_.push_back({a, 1, {}, 0, 1, 0});
    };
    // Bases are gathered even when `propose` drops the address as already known, because later
    // phases need the evidence either way.
    auto propose_from_store_scan = [&](uint32_t a) {
        for (uint32_t b : ram_store_bases(a)) store_bases.insert(b);
        propose(a);
    };
    auto thumb_function = [&](uint32_t t) { return thumb_push_at(t) && plausible_thumb_code(t, true); };
    // All nine bits of 0x2FF0 (4 to 11 and 13) must be set; a plain non-zero test would pass a
    // routine that preserves just some of them.
    auto callee_clean = [&](uint32_t t) {
        const CalleeSummary s = track_value(t, true, 0);
        return s.valid && !s.writes_caller_frame && (s.preserved & 0x2FF0) == 0x2FF0;
    };
    // A word counts as covered when at least 8 bytes of its data range remain from it. In a range
    // from 0x100 to 0x110, 0x108 is covered (0x110 >= 0x110) and 0x10C isn't (0x110 < 0x114).
    auto covered = [&](uint32_t w) {
        for (const FinderDataRange& r : data_ranges_)
            if (r.start <= w && w < r.end && static_cast<uint64_t>(r.end) >= static_cast<uint64_t>(w) + 8) return true;
        return false;
    };
    auto word_at = [&](uint64_t o) { return read_u32(static_cast<uint32_t>(base_ + o)); };

    // Phase 1: word scan.
    for (uint64_t o = 0; o + 4 <= size_; o += 4) {
        const uint32_t w = word_at(o);
        if ((w & 1u) && in_window(w & ~1u)) thumb_pointers.insert(w & ~1u);
        if (w % 4 != 0 || w < base_ || w - base_ >= size_) continue;
        if (!word_pointers.insert(w).second) continue;
        const bool window_word = in_window(w) && !covered(w);
        // Descriptor form: four pairs of 8 bytes, hence 32, with a stub first and a function or
        // second stub after it. An all-zero pair is an empty slot; one bad pair rejects the whole
        // descriptor.
        if (window_word && image_range_ok(w, 32)) {
            std::vector<uint32_t> stubs, functions, second_stubs, variables;
            bool ok = true;
            for (uint32_t pair = 0; pair < 4 && ok; ++pair) {
                const uint32_t A = read_u32(w + 8 * pair), B = read_u32(w + 8 * pair + 4);
                if (A == 0 && B == 0) continue;
                const uint32_t a = A & ~1u, b = B & ~1u;
                ok = (A & 1u) && (B & 1u) && in_window(a) && room(b, 12);
                uint32_t r = ok ? stub(a) : 0;
                ok = ok && r != 0;
                if (!ok) break;
                stubs.push_back(a);
                variables.push_back(r);
                if (thumb_function(b)) {
                    functions.push_back(b);
                } else if (const uint32_t rb = stub(b)) {
                    second_stubs.push_back(b);
                    variables.push_back(rb);
                } else {
                    ok = false;
                }
            }
            auto distinct = [](std::vector<uint32_t> v) {
                std::sort(v.begin(), v.end());
                return static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
            };
            // Two different stubs and two different functions are required, so one pair repeated
            // four times proves nothing. Nothing is recorded until the whole descriptor has
            // passed.
            if (ok && distinct(stubs) >= 2 && distinct(functions) >= 2) {
                for (uint32_t r : variables) ram_variables.insert(r);
                for (std::vector<uint32_t>* group : {&stubs, &functions, &second_stubs}) {
                    std::sort(group->begin(), group->end());
                    for (uint32_t a : *group) propose_from_store_scan(a);
                }
            }
        }
        const uint32_t n = window_word ? 4 : 2;
        if (!image_range_ok(w, 4 * n)) continue;
        std::vector<uint32_t> targets;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t e = read_u32(w + 4 * i);
            const uint32_t f = e & ~1u;
            if (!(e & 1u) || !in_window(f) || !room(f, 12) || !plausible_thumb_code(f, true)) break;
            targets.push_back(f);
        }
        if (targets.size() != n) continue;
        auto is_function = [&](uint32_t f) { return thumb_push_at(f); };
        auto is_stub = [&](uint32_t f) { return !is_function(f) && stub(f) != 0; };
        bool accept = false;
        // Two entries are thin evidence, so at least one must begin with a PUSH, while the other
        // may be a stub. Four entries must all begin with a PUSH and all differ.
        if (n == 2) {
            accept = targets[0] != targets[1] &&
                     ((is_function(targets[0]) && (is_function(targets[1]) || is_stub(targets[1]))) ||
                      (is_stub(targets[0]) && is_function(targets[1])));
        } else {
            std::vector<uint32_t> sorted = targets;
            std::sort(sorted.begin(), sorted.end());
            accept = std::all_of(targets.begin(), targets.end(), is_function) &&
                     std::unique(sorted.begin(), sorted.end()) == sorted.end();
        }
        if (!accept) continue;
        for (uint32_t f : targets)
            if (is_stub(f)) ram_variables.insert(stub(f));
        for (uint32_t f : targets) propose_from_store_scan(f);
    }

    // Steps by one word, not two, since a pair may start at any aligned word: words x, y, z are
    // visited as (x, y) and (y, z).
    auto for_pairs = [&](auto&& visit) {
        for (uint64_t o = 0; o + 8 <= size_; o += 4) visit(word_at(o), word_at(o + 4));
    };

    // Phase 2: stub-and-function pairs.
    if (!ram_variables.empty()) {
        for_pairs([&](uint32_t A, uint32_t B) {
            const uint32_t a = A & ~1u, b = B & ~1u;
            if (!(A & 1u) || !(B & 1u) || a == b || !in_window(a) || !room(b, 12) || !thumb_function(b)) return;
            const uint32_t r = stub(a);
            if (r != 0 && ram_variables.count(r)) {
                propose(a);
                propose(b);
            }
        });
    }

    // Phase 3: Thumb pointers in ascending order.
    for (uint32_t p : thumb_pointers) {
        const uint32_t r = stub(p);
        if (r != 0 && ram_variables.count(r)) propose(p);
        const std::vector<uint32_t> bases = ram_store_bases(p);
        // Storing to a base that an accepted routine also uses isn't enough by itself; the routine
        // must also be a short leaf or a Thumb function that passes `callee_clean`.
        const bool shares_base = std::any_of(bases.begin(), bases.end(), [&](uint32_t b) { return store_bases.count(b); });
        if (shares_base && (is_short_leaf_routine(p) || (callee_clean(p) && thumb_function(p)))) {
            accepted_routines.insert(p);
            if (!proposed.count(finder_key(p, 1)) && deferred.insert(p).second)
                deferred_seeds_.push_back({p, 1, {}, 0, 1, 0});
        }
    }

    // Phase 4: partners of accepted routines.
    if (!accepted_routines.empty()) {
        for_pairs([&](uint32_t A, uint32_t B) {
            if (!(A & 1u) || !(B & 1u) || A == B || !accepted_routines.count(A & ~1u)) return;
            const uint32_t b = B & ~1u;
            if (!room(b, 2) || in_data_range(b)) return;
            if (is_short_leaf_routine(b) ||
                (image_has_u16(b) && (read_u16(b) >> 8) == 0xB5 && plausible_thumb_code(b, true) && callee_clean(b)))
                defer(b);
        });
    }

    // Phase 5: function-and-stub pairs.
    if (!ram_variables.empty() && store_bases.size() > 1) {
        // The order is reversed here: function first, stub second. The function must store to the
        // stub's own variable, and at least two of its bases must be in `store_bases`, which is
        // why the phase is skipped when that set has fewer than two members.
        for_pairs([&](uint32_t A, uint32_t B) {
            if (!(A & 1u) || !(B & 1u) || A == B) return;
            const uint32_t a = A & ~1u, b = B & ~1u;
            if (!room(a, 12) || !room(b, 2) || in_data_range(a) || !thumb_function(a)) return;
            const uint32_t r = stub(b);
            if (r == 0 || !ram_variables.count(r)) return;
            const std::vector<uint32_t> bases = ram_store_bases(a);
            if (std::find(bases.begin(), bases.end(), r) == bases.end()) return;
            const size_t shared = static_cast<size_t>(
                std::count_if(bases.begin(), bases.end(), [&](uint32_t x) { return store_bases.count(x) != 0; }));
            if (shared <= 1) return;
            defer(a);
            propose(b);
        });
    }
    return result;
}

} // namespace armv4t
