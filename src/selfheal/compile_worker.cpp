// The one background thread of self-heal: heal requests in queue order
// (those asked for again first), taken as compile slots free, compiled and loaded outside every lock
// (those the cache lacks compiled together, a few units at a time), each
// answered through the completion queue that the guest thread drains as
// soon as its outcome is known, hottest first by the instructions bridged
// at the dispatch misses in each function. It starts with the heals the last
// session asked for and did not get. While nothing asked for waits, it heals
// the functions that healed code calls, so that a later session finds the
// whole call tree in the cache.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/switches.hpp"
#include "selfheal/heal_cache.hpp"
#include "selfheal/heal_state.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"

namespace {

// The worker's nice value above the game's.
constexpr int kWorkerNice = 10;

// Requests taken at once: more wait until a compile slot is free, where
// those asked for again meanwhile go first.
constexpr size_t kRequestsPerPass = 48;

// Under the queue lock: the hot requests in queue order, then the others;
// false when none is queued. `hot` hears the keys of the hot ones.
bool take_requests(SelfHealState& s, std::deque<HealRequest>& requests, std::set<uint64_t>& hot) {
    const size_t before = requests.size();
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = s.queue.begin(); it != s.queue.end() && requests.size() - before < kRequestsPerPass;) {
            const uint64_t key = self_heal_key(it->pc, it->thumb);
            if (pass == 0 && !s.hot.count(key)) {
                ++it;
                continue;
            }
            if (s.hot.erase(key)) hot.insert(key);
            requests.push_back(std::move(*it));
            it = s.queue.erase(it);
        }
    }
    return requests.size() != before;
}

// Hands a completion to the guest thread's next drain.
void push_completion(SelfHealState& s, HealCompletion&& completion) {
    std::lock_guard<std::mutex> lock(s.completion_lock);
    s.completions.push_back(std::move(completion));
    s.posted.fetch_add(1, std::memory_order_release);
}

void post(SelfHealState& s, const HealRequest& request, bool callee, bool ok, const HealedNative& result,
          const std::string& error) {
    HealCompletion completion;
    completion.key = self_heal_key(request.pc, request.thumb);
    completion.callee = callee ? 1 : 0;
    const char* mode = request.thumb ? "thumb" : "arm";
    if (ok) {
        completion.result = result;
        completion.ram_code = heal_ram_guard(request, result);
        if (tolvane::switches().selfheal_verbose.now())
            std::fprintf(stderr,
                         "self_heal: HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the "
                         "interpreter bridge stops for this PC.\n",
                         request.pc, mode, heal_backend_name(s.backend), result.crc, result.pc, result.end);
    } else {
        std::fprintf(stderr,
                     "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                     "session.\n",
                     request.pc, mode, error.c_str());
    }
    completion.success = ok ? 1 : 0;
    push_completion(s, std::move(completion));
}

// The libraries of the heal cache for ROM and BIOS code, checked and loaded
// here rather than on the guest thread at their first use; each is posted,
// loaded or not, and the guest thread takes those it has not loaded itself.
void preload_cached(SelfHealState& s) {
    std::vector<CachedLoad> loads;
    loads.swap(s.preloads);
    for (const CachedLoad& load : loads) {
        if (heal_compiles_cancelled()) return;
        {
            std::lock_guard<std::mutex> lock(s.queue_lock);
            if (s.stop) return;
        }
        s.callee_keys.insert(load.key);
        HealCompletion completion;
        completion.key = load.key;
        completion.preloaded = 1;
        completion.success =
            overlay_load_cached(load.request, load.dir, load.crc, &g_overlay_callbacks, completion.result, nullptr) ? 1 : 0;
        push_completion(s, std::move(completion));
    }
}

// The units the last session left compiling at its end, committed once
// finished and (ROM and BIOS code) loaded and posted like a callee's heal;
// RAM code is checked against RAM at its first use in a later session. The
// members of those still compiling are not started again from the wanted
// list or as callees; `compiling` keeps their keys until they are
// committed. True while any is still compiling.
bool commit_left_units(SelfHealState& s, std::unordered_set<uint64_t>& compiling) {
    bool any = false;
    overlay_commit_left_units(
        s.cache_dir,
        [&](uint32_t pc, uint8_t thumb, uint32_t crc) {
            const uint64_t key = self_heal_key(pc, thumb);
            if (!compiling.erase(key) && !s.callee_keys.insert(key).second) return;
            HealRequest request;
            HealedNative result;
            if (!heal_request_for(pc, thumb, false, request) ||
                !overlay_load_cached(request, s.cache_dir, crc, &g_overlay_callbacks, result, nullptr))
                return;
            post(s, request, true, true, result, "");
        },
        [&](uint32_t pc, uint8_t thumb, uint32_t) {
            any = true;
            const uint64_t key = self_heal_key(pc, thumb);
            if (s.callee_keys.insert(key).second) compiling.insert(key);
        });
    return any;
}

// How often the units left compiling are looked at again, and for how long
// at most: a compile that runs longer (a loaded machine, a hanging
// compiler) holds back the session's own heals no further.
constexpr std::chrono::milliseconds kLeftUnitsPoll{20};
constexpr std::chrono::seconds kLeftUnitsWait{10};

// Waits for the units left compiling, committing each as it finishes,
// until none is, the wait ends or the session stops: the guest's requests
// of pcs in their functions then find them in the cache rather than compile
// them again, and no new compile competes with them for the cores.
void await_left_units(SelfHealState& s, std::unordered_set<uint64_t>& compiling) {
    const auto until = std::chrono::steady_clock::now() + kLeftUnitsWait;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::unique_lock<std::mutex> lock(s.queue_lock);
            if (s.queue_wake.wait_for(lock, kLeftUnitsPoll, [&] { return s.stop; })) return;
        }
        if (!commit_left_units(s, compiling)) return;
    }
}

// The heat that orders the worker's units: the instructions bridged at
// the dispatch misses in a function [pc, end) (each miss's bridge counts what
// it ran itself) and the misses there, each a crossing between natives and
// bridged code that a native of the function would spare. Read from the
// miss records at most every kSnapshotAge. Kept in the cache folder ("heat",
// a line "<key> <heat>" per missed pc, the hottest kHeatKept) from one
// session to the next, each session's heat added to half the last one's,
// so that a session orders its first units by what the last ones found hot.
constexpr size_t kHeatKept = 4096;
// A crossing costs the guest thread about as much as this many bridged
// instructions.
constexpr uint64_t kCrossingSteps = 16;
// A function the guest asked for again while its heal was in flight (a
// call from bridged code, which no miss record counts) is at least this
// warm: ahead of those asked for once, behind what the misses measured.
constexpr uint64_t kAskedAgainSteps = 64;

class Heat {
public:
    // No path: nothing kept.
    Heat(std::string path, SelfHealState& s) : path_(std::move(path)), s_(s) {
        std::FILE* f = path_.empty() ? nullptr : std::fopen(path_.c_str(), "re");
        if (!f) return;
        unsigned long long key = 0, heat = 0;
        while (std::fscanf(f, "%llx %llu", &key, &heat) == 2) earlier_[key] += heat / 2;
        std::fclose(f);
    }
    void save() {
        if (path_.empty()) return;
        std::map<uint64_t, uint64_t> all = earlier_;
        for (const MissSnapshotEntry& e : misses(true)) all[self_heal_key(e.pc, e.thumb)] += heat_of(e);
        for (const uint64_t key : hot_) all[key] += kAskedAgainSteps;
        std::vector<std::pair<uint64_t, uint64_t>> kept;
        for (const auto& [key, heat] : all)
            if (heat != 0) kept.emplace_back(key, heat);
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (kept.size() > kHeatKept) kept.resize(kHeatKept);
        std::sort(kept.begin(), kept.end());
        std::string text;
        char line[48];
        for (const auto& [key, heat] : kept) {
            std::snprintf(line, sizeof line, "%llx %llu\n", (unsigned long long)key, (unsigned long long)heat);
            text += line;
        }
        heal_cache_commit_file(path_, text);
    }
    // The heat of the missed pcs of [pc, end) in the given state.
    uint64_t of(uint32_t pc, uint8_t thumb, uint32_t end) {
        uint64_t n = 0;
        for (auto it = earlier_.lower_bound(self_heal_key(pc, thumb)); it != earlier_.end() && (it->first >> 1) < end; ++it)
            if ((it->first & 1) == thumb) n += it->second;
        const std::vector<MissSnapshotEntry>& now = misses(false);
        auto it = std::lower_bound(now.begin(), now.end(), pc,
                                   [](const MissSnapshotEntry& e, uint32_t at) { return e.pc < at; });
        for (; it != now.end() && it->pc < end; ++it)
            if (it->thumb == thumb) n += heat_of(*it);
        for (auto at = hot_.lower_bound(self_heal_key(pc, thumb)); at != hot_.end() && (*at >> 1) < end; ++at)
            if ((*at & 1) == thumb) n += kAskedAgainSteps;
        return n;
    }
    // The keys asked for again, taken with their requests.
    std::set<uint64_t>& hot() { return hot_; }

private:
    static uint64_t heat_of(const MissSnapshotEntry& e) { return e.steps + e.bridged * kCrossingSteps; }
    const std::vector<MissSnapshotEntry>& misses(bool fresh) {
        const auto now = std::chrono::steady_clock::now();
        if (fresh || now - taken_ > kSnapshotAge) {
            misses_ = dispatch_miss_snapshot();
            taken_ = now;
            // Those asked for again after their requests were taken.
            std::lock_guard<std::mutex> lock(s_.queue_lock);
            hot_.insert(s_.hot.begin(), s_.hot.end());
        }
        return misses_;
    }
    static constexpr std::chrono::milliseconds kSnapshotAge{100};
    std::string path_;
    SelfHealState& s_;
    std::set<uint64_t> hot_;
    std::map<uint64_t, uint64_t> earlier_;
    std::vector<MissSnapshotEntry> misses_;
    std::chrono::steady_clock::time_point taken_{};
};

// The heals a session asked for and did not get ("wanted" in the cache
// folder, a key per line in hex): the next session's worker starts with
// them, before the guest meets them again, so that every session goes on
// where the last one stopped. ROM and BIOS code only: RAM code is healed
// from the bytes RAM holds when it is asked for.
constexpr size_t kWantedKept = 4096;

class Wanted {
public:
    // No path: nothing kept.
    explicit Wanted(std::string path) : path_(std::move(path)) {}
    // Requests for the keys the last session left, but those `known`
    // (loaded or committed from the cache, or started already), which
    // become known.
    std::deque<HealRequest> load(OverlayCallees& known) const {
        std::deque<HealRequest> requests;
        std::FILE* f = path_.empty() ? nullptr : std::fopen(path_.c_str(), "re");
        if (!f) return requests;
        unsigned long long key = 0;
        while (requests.size() < kWantedKept && std::fscanf(f, "%llx", &key) == 1) {
            HealRequest request;
            if (!known.insert(key).second || !heal_request_for(uint32_t(key >> 1), uint8_t(key & 1), false, request))
                continue;
            requests.push_back(std::move(request));
        }
        std::fclose(f);
        return requests;
    }
    // The keys left unanswered and those still queued, in that order.
    void save(const std::vector<uint64_t>& unanswered, const std::deque<HealRequest>& queued) const {
        if (path_.empty()) return;
        std::string text;
        std::unordered_set<uint64_t> written;
        char line[24];
        const auto add = [&](uint64_t key) {
            if (written.size() >= kWantedKept || !written.insert(key).second) return;
            std::snprintf(line, sizeof line, "%llx\n", (unsigned long long)key);
            text += line;
        };
        for (uint64_t key : unanswered) add(key);
        for (const HealRequest& r : queued)
            if (r.own_bytes.empty()) add(self_heal_key(r.pc, r.thumb));
        heal_cache_commit_file(path_, text);
    }

private:
    std::string path_;
};

// How a request came to the worker's group.
enum class Origin : uint8_t { Callee, Asked, Wanted };

void heal_requests(SelfHealState& s, Heat& heat, const Wanted& wanted) {
    // The last session's wanted heals come first, answered like callees (the
    // guest has not asked for them yet this session).
    // Not where native sets are recorded or replayed, which keep the list
    // for the next free session.
    const bool keeps_wanted = s.heal_callees.load(std::memory_order_relaxed);
    std::deque<HealRequest> first;
    if (keeps_wanted) first = wanted.load(s.callee_keys);
    // Keys of the ROM and BIOS requests of the group not answered yet, by
    // index: the guest's own request of one is answered by it, and those
    // left at the end are wanted by the next session.
    std::unordered_map<uint64_t, size_t> outstanding;
    std::vector<uint64_t> left;
    // Takes the queued requests, but those the group answers already.
    const auto take = [&](std::deque<HealRequest>& requests) {
        std::deque<HealRequest> taken;
        if (!take_requests(s, taken, heat.hot())) return false;
        const size_t before = requests.size();
        for (HealRequest& r : taken)
            if (!r.own_bytes.empty() || !outstanding.count(self_heal_key(r.pc, r.thumb))) requests.push_back(std::move(r));
        return requests.size() != before;
    };
    while (true) {
        std::deque<HealRequest> requests;
        std::vector<Origin> origin;
        if (!first.empty()) {
            requests.swap(first);
            origin.assign(requests.size(), Origin::Wanted);
        } else {
            std::unique_lock<std::mutex> lock(s.queue_lock);
            s.queue_wake.wait(lock, [&] { return s.stop || !s.queue.empty(); });
            if (s.stop) break;  // requests still queued are the next session's
            take(requests);
            origin.assign(requests.size(), Origin::Asked);
        }
        const auto note = [&](size_t from) {
            for (size_t i = from; i < requests.size(); ++i)
                if (requests[i].own_bytes.empty()) outstanding[self_heal_key(requests[i].pc, requests[i].thumb)] = i;
        };
        note(0);
        // The time spent counts as each answer comes, so that a long group
        // shows in the frames it runs through rather than at its end.
        auto counted = std::chrono::steady_clock::now();
        const auto count_time = [&] {
            count_compile_time(s, counted);
            counted = std::chrono::steady_clock::now();
        };
        // At shut-down the requests not answered are left for the next
        // session like those still queued (units still compiling finish on
        // their own for it). A slot that frees takes the requests queued
        // meanwhile.
        overlay_compile_or_load_many(
            requests, s.cache_dir, &g_overlay_callbacks, s.backend,
            [&](size_t i, bool ok, const HealedNative& result, const std::string& error) {
                if (i < origin.size()) {
                    const auto at = outstanding.find(self_heal_key(requests[i].pc, requests[i].thumb));
                    if (at != outstanding.end() && at->second == i) outstanding.erase(at);
                }
                if (!ok && heal_compiles_cancelled()) return;
                count_time();
                post(s, requests[i], i >= origin.size() || origin[i] != Origin::Asked, ok, result, error);
                // Answered: the group may run for the whole session.
                requests[i] = HealRequest{};
            },
            [&](std::deque<HealRequest>& more) {
                std::lock_guard<std::mutex> lock(s.queue_lock);
                origin.resize(more.size(), Origin::Callee);
                const size_t before = more.size();
                const bool taken = !s.stop && take(more);
                origin.resize(more.size(), Origin::Asked);
                note(before);
                return taken;
            },
            s.heal_callees.load(std::memory_order_relaxed) ? &s.callee_keys : nullptr,
            [&](uint32_t pc, uint8_t thumb, uint32_t end) { return heat.of(pc, thumb, end); });
        count_time();
        if (heal_compiles_cancelled()) {
            std::vector<std::pair<size_t, uint64_t>> order;
            for (const auto& [key, i] : outstanding) order.emplace_back(i, key);
            std::sort(order.begin(), order.end());
            for (const auto& [i, key] : order) left.push_back(key);
            break;
        }
    }
    if (!keeps_wanted) return;
    std::lock_guard<std::mutex> lock(s.queue_lock);
    wanted.save(left, s.queue);
}

} // namespace

void self_heal_worker_main() {
    SelfHealState& s = heal_state();
    // The libraries of the heal cache are loaded at the game's own
    // priority: a short burst, and until it ends a warm session runs its
    // hot code on the bridge (behind a busy machine's other work, the loads
    // of a few dozen libraries took most of a 600-frame session).
    heal_cache_load_digests(s.cache_dir);
    std::unordered_set<uint64_t> left_compiling;
    const bool left = commit_left_units(s, left_compiling);
    preload_cached(s);
    // Then behind the game in the scheduler's queue: the finder and the
    // sources take the cores the guest thread leaves (each thread has its
    // own nice value; the compilers it starts run behind the program too).
    // The nice value is the thread's own: 10 above the game's whatever the
    // game was started with (an absolute 10 would put a game started at
    // nice 15 behind its own worker).
    errno = 0;
    const int game_nice = ::getpriority(PRIO_PROCESS, ::gettid());
    if (errno == 0) ::setpriority(PRIO_PROCESS, ::gettid(), std::min(game_nice + kWorkerNice, 19));
    if (left) await_left_units(s, left_compiling);
    // The files beside the libraries, only in a cache folder of this user's.
    const bool kept = !s.cache_dir.empty() && heal_cache_folder_private(s.cache_dir);
    Heat heat(kept ? s.cache_dir + "/heat" : "", s);
    heal_requests(s, heat, Wanted(kept ? s.cache_dir + "/wanted" : ""));
    heat.save();
    heal_cache_save_digests(s.cache_dir);
}
