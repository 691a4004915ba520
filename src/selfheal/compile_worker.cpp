// The one background thread of self-heal: heal requests in queue order
// (those asked for again first), taken as compile slots free, compiled and loaded outside every lock
// (those the cache lacks compiled together, a few units at a time), each
// answered through the completion queue that the guest thread drains as
// soon as its outcome is known. While nothing asked for waits, it heals
// the functions that healed code calls, so that a later session finds the
// whole call tree in the cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <map>

#include "common/file_io.hpp"
#include "common/switches.hpp"
#include "selfheal/heal_cache.hpp"
#include "selfheal/heal_state.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"

namespace {

// Requests taken at once: more wait until a compile slot is free, where
// those asked for again meanwhile go first.
constexpr size_t kRequestsPerPass = 48;

// Under the queue lock: the hot requests in queue order, then the others;
// false when none is queued.
bool take_requests(SelfHealState& s, std::deque<HealRequest>& requests) {
    const size_t before = requests.size();
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = s.queue.begin(); it != s.queue.end() && requests.size() - before < kRequestsPerPass;) {
            const uint64_t key = self_heal_key(it->pc, it->thumb);
            if (pass == 0 && !s.hot.count(key)) {
                ++it;
                continue;
            }
            s.hot.erase(key);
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
                         request.pc, mode, heal_backend_name(s.backend), result.crc, request.pc, result.end);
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

// The units the last session left compiling at its end, committed now and
// (ROM and BIOS code) loaded and posted like a callee's heal; RAM code is
// checked against RAM at its first use in a later session.
void commit_left_units(SelfHealState& s) {
    overlay_commit_left_units(s.cache_dir, [&](uint32_t pc, uint8_t thumb, uint32_t crc) {
        const uint64_t key = self_heal_key(pc, thumb);
        if (!s.callee_keys.insert(key).second) return;
        HealRequest request;
        HealedNative result;
        if (!heal_request_for(pc, thumb, false, request) ||
            !overlay_load_cached(request, s.cache_dir, crc, &g_overlay_callbacks, result, nullptr))
            return;
        post(s, request, true, true, result, "");
    });
}

// Where the guest runs, sampled while compiles run: the heat that orders
// the worker's units. One sample is asked for at a time, as a completion
// the guest thread answers with its pc at its next drain. The samples are
// kept in the cache folder ("heat", a line "<key> <count>" per sampled
// instruction, the most sampled kHeatKept) from one session to the next, so
// that a session orders its first units by what the last one found hot.
constexpr size_t kHeatKept = 4096;

class HeatSamples {
public:
    HeatSamples(SelfHealState& s, std::string path) : s_(s), path_(std::move(path)) {
        std::FILE* f = std::fopen(path_.c_str(), "re");
        if (!f) return;
        unsigned long long key = 0, count = 0;
        while (std::fscanf(f, "%llx %llu", &key, &count) == 2) counts_[key] += count;
        std::fclose(f);
    }
    void save() const {
        std::vector<std::pair<uint64_t, uint64_t>> kept(counts_.begin(), counts_.end());
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (kept.size() > kHeatKept) kept.resize(kHeatKept);
        std::sort(kept.begin(), kept.end());
        std::string text;
        char line[48];
        for (const auto& [key, count] : kept) {
            std::snprintf(line, sizeof line, "%llx %llu\n", (unsigned long long)key, (unsigned long long)count);
            text += line;
        }
        const std::string temp = tolvane::unique_temp_path(path_);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const bool written = tolvane::write_all(fd, text.data(), text.size());
        if (::close(fd) != 0 || !written || std::rename(temp.c_str(), path_.c_str()) != 0) ::unlink(temp.c_str());
    }
    // Takes the samples answered and asks for the next.
    void sample() {
        {
            std::lock_guard<std::mutex> lock(s_.queue_lock);
            for (uint64_t key : s_.heat_samples) ++counts_[key];
            received_ += s_.heat_samples.size();
            s_.heat_samples.clear();
        }
        if (asked_ != received_) return;
        ++asked_;
        HealCompletion completion;
        completion.sample = 1;
        push_completion(s_, std::move(completion));
    }
    // Samples at the instructions of [pc, end) in the given state.
    uint64_t of(uint32_t pc, uint8_t thumb, uint32_t end) const {
        uint64_t n = 0;
        for (auto it = counts_.lower_bound(self_heal_key(pc, thumb)); it != counts_.end() && (it->first >> 1) < end; ++it)
            if ((it->first & 1) == thumb) n += it->second;
        return n;
    }

private:
    SelfHealState& s_;
    std::string path_;
    std::map<uint64_t, uint64_t> counts_;
    uint64_t asked_ = 0, received_ = 0;
};

// The dispatch misses at the instructions of [pc, end): the crossings
// between natives and bridged code that a native of the function would
// spare. Read from the miss records at most every kCrossingsAge.
class Crossings {
public:
    uint64_t of(uint32_t pc, uint8_t thumb, uint32_t end) {
        const auto now = std::chrono::steady_clock::now();
        if (now - taken_ > kCrossingsAge) {
            misses_ = dispatch_miss_snapshot();
            taken_ = now;
        }
        uint64_t n = 0;
        auto it = std::lower_bound(misses_.begin(), misses_.end(), pc,
                                   [](const MissSnapshotEntry& e, uint32_t at) { return e.pc < at; });
        for (; it != misses_.end() && it->pc < end; ++it)
            if (it->thumb == thumb) n += it->bridged;
        return n;
    }

private:
    static constexpr std::chrono::milliseconds kCrossingsAge{100};
    std::vector<MissSnapshotEntry> misses_;
    std::chrono::steady_clock::time_point taken_{};
};

// A heat sample stands for milliseconds of the guest's time, a crossing for
// about a microsecond.
constexpr uint64_t kSampleWeight = 1000;

void heal_requests(SelfHealState& s, HeatSamples& heat) {
    Crossings crossings;
    while (true) {
        std::deque<HealRequest> requests;
        {
            std::unique_lock<std::mutex> lock(s.queue_lock);
            s.queue_wake.wait(lock, [&] { return s.stop || !s.queue.empty(); });
            if (s.stop) return;  // requests still queued are dropped
            take_requests(s, requests);
        }
        // The requests taken from the queue, by index; the rest are callees.
        std::vector<uint8_t> asked(requests.size(), 1);
        const auto start = std::chrono::steady_clock::now();
        // At shut-down the requests not answered are dropped like those
        // still queued (units still compiling finish on their own for the
        // next session). A slot that frees takes the requests queued
        // meanwhile.
        overlay_compile_or_load_many(
            requests, s.cache_dir, &g_overlay_callbacks, s.backend,
            [&](size_t i, bool ok, const HealedNative& result, const std::string& error) {
                if (!ok && heal_compiles_cancelled()) return;
                post(s, requests[i], i >= asked.size() || !asked[i], ok, result, error);
                // Answered: the group may run for the whole session.
                requests[i] = HealRequest{};
            },
            [&](std::deque<HealRequest>& more) {
                std::lock_guard<std::mutex> lock(s.queue_lock);
                asked.resize(more.size(), 0);
                const bool taken = !s.stop && take_requests(s, more);
                asked.resize(more.size(), 1);
                return taken;
            },
            s.heal_callees.load(std::memory_order_relaxed) ? &s.callee_keys : nullptr,
            [&](uint32_t pc, uint8_t thumb, uint32_t end) {
                return heat.of(pc, thumb, end) * kSampleWeight + crossings.of(pc, thumb, end);
            },
            [&] { heat.sample(); });
        count_compile_time(s, start);
        if (heal_compiles_cancelled()) return;
    }
}

} // namespace

void self_heal_worker_main() {
    SelfHealState& s = heal_state();
    heal_cache_load_digests(s.cache_dir);
    commit_left_units(s);
    preload_cached(s);
    HeatSamples heat(s, s.cache_dir + "/heat");
    heal_requests(s, heat);
    heat.save();
    heal_cache_save_digests(s.cache_dir);
}
