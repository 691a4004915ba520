#pragma once
// The session's self-heal state, shared by the core, the native sets and the
// compile worker (not part of the library's interface).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "selfheal/overlay_pipeline.hpp"

struct NativeEntry {
    uint32_t pc = 0;
    uint8_t thumb = 0;
    OverlayEntry entry = nullptr;
    void* module = nullptr;
    uint32_t crc = 0;
    uint32_t end = 0;
    uint64_t calls = 0;
    // RAM code: the bytes [pc, end) it was compiled from. The native runs
    // only while guest memory still holds them.
    std::vector<uint8_t> ram_code;
};

// A library of the heal cache known by its name, loaded at its first use.
struct CachedLibrary {
    uint32_t crc = 0;
    int backend = 0;
    // The worker loads it ahead of its first use (ROM and BIOS code).
    bool preloading = false;
};

struct HealCompletion {
    uint64_t key = 0;
    uint8_t success = 0;
    HealedNative result;
    // RAM code: the bytes [pc, end) it was built from, the native's guard.
    std::vector<uint8_t> ram_code;
    // A library of the heal cache loaded ahead of its first use.
    uint8_t preloaded = 0;
    // A callee healed before anyone asked for it.
    uint8_t callee = 0;
};

// A library of the heal cache for ROM or BIOS code, for the worker to load
// ahead of its first use.
struct CachedLoad {
    uint64_t key = 0;
    uint32_t crc = 0;
    std::string dir;
    HealRequest request;
};

// A counter that one thread increments and others may read.
inline void count_up(uint64_t& counter) {
    std::atomic_ref<uint64_t> c(counter);
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline uint64_t count_of(const uint64_t& counter) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(counter)).load(std::memory_order_relaxed);
}

// What the guest thread last found at a key: the live native that holds
// it (its own or one whose body holds it), or none, and whether its heal is
// in flight and asked for often enough to be hot already; valid while the
// state's generation is the one it was found in.
struct NativeMemo {
    uint64_t key = ~uint64_t(0);
    uint64_t generation = 0;
    NativeEntry* entry = nullptr;
    bool hot = false;
};
constexpr size_t kNativeMemoSlots = 1024;

struct SelfHealState {
    // Guest thread. The live, staged and parked tables and the in-flight and
    // failed sets change only there, under table_lock; the guest thread reads
    // them without it, another thread (a debug server's report) under it.
    // The call counters go through count_up and count_of.
    std::mutex table_lock;
    bool active = false;
    bool enabled_this_session = false;
    int backend = kHealBackendGcc;
    int install_mode = 0;
    std::unordered_map<uint64_t, NativeEntry> live;
    std::unordered_map<uint64_t, HealedNative> staged;
    std::unordered_map<uint64_t, NativeEntry> parked;
    // The live natives by their first pc, per mode (guest thread only): a
    // native is entered at any instruction of [pc, end).
    std::map<uint32_t, uint64_t> spans[2];
    std::unordered_set<uint64_t> inflight;
    std::unordered_set<uint64_t> failed;
    // Libraries of earlier sessions, by key, not loaded yet (guest thread only).
    std::unordered_map<uint64_t, CachedLibrary> cached;
    // Cached keys the worker is loading whose presence mark was taken back
    // when a lookup found nothing there (guest thread only): install_live
    // marks them again, restore_cached_marks where they load at first use.
    std::vector<uint64_t> unmarked;
    // Guest thread: moves on at every change of live, spans or cached (they
    // change only through install_live, take_live and load_cached) and at
    // every drain of completions, which drops every memo.
    uint64_t generation = 1;
    NativeMemo memo[kNativeMemoSlots];
    // Guest thread: self_heal_settled_calls's regions, and their storage
    // (calloc: pages stay unbacked until a bit lands in them).
    struct FreeBits {
        void operator()(uint64_t* p) const { std::free(p); }
    };
    const uint64_t* settled[512] = {};
    std::unique_ptr<uint64_t, FreeBits> settled_bits[512];
    // Made before the worker starts, then the worker's: the cached
    // libraries it loads before its first request.
    std::vector<CachedLoad> preloads;
    uint64_t native_calls = 0;
    std::vector<uint8_t> bios_copy;
    std::string cache_root;
    std::string cache_dir;

    // The heal queue and the stop flag, under queue_lock.
    std::mutex queue_lock;
    std::condition_variable queue_wake;
    std::deque<HealRequest> queue;
    // Keys asked for again while queued: taken before the rest.
    std::unordered_set<uint64_t> hot;
    bool stop = false;
    // Guest thread: how often each heal in flight was asked for again.
    std::unordered_map<uint64_t, uint32_t> repeats;
    // Completions, under completion_lock; posted is read without it.
    std::mutex completion_lock;
    std::deque<HealCompletion> completions;
    std::atomic<uint32_t> posted{0};
    std::thread worker;
    std::atomic<uint64_t> compile_ns{0};
    // Whether the worker heals the callees of what it heals (not while
    // native sets are recorded or replayed), and the worker's keys of
    // everything asked for, started or loaded from the cache.
    std::atomic<bool> heal_callees{true};
    OverlayCallees callee_keys;
};

SelfHealState& heal_state();

NativeEntry native_entry_from(const HealedNative& healed);
// Puts a native into the live table, under table_lock, and marks its pc for
// the dispatcher's presence test.
void install_live(SelfHealState& s, uint64_t key, NativeEntry entry);
// Loads the cached library of `key` (at most once); true when it is live.
bool load_cached(SelfHealState& s, uint64_t key);
// Marks again the pcs of `unmarked` still cached: their libraries load at
// their first use (install mode not 0).
void restore_cached_marks(SelfHealState& s);
// Clears every bit of self_heal_settled_calls.
void unsettle_calls(SelfHealState& s);
// Takes a native out of the live table (a native set parks it).
NativeEntry take_live(SelfHealState& s, uint64_t key);
// Prepares the request of (pc, thumb) from the ROM, the BIOS copy or (when
// `ram` is set) a copy of EWRAM or IWRAM; false when no image applies.
bool heal_request_for(uint32_t pc, uint8_t thumb, bool ram, HealRequest& request);
// RAM code: the bytes [pc, end) of the copy the native was built from or
// checked against, its guard; empty for ROM and BIOS code.
std::vector<uint8_t> heal_ram_guard(const HealRequest& request, const HealedNative& healed);
// Whether RAM code at pc is healed: IWRAM code always (under its byte
// guard), EWRAM code with the switch.
bool heal_ram_code(uint32_t pc);
// Whether heal_request_for would find an image for pc, RAM as heal_ram_code
// says, without copying any.
bool heal_region_known(uint32_t pc);
// overlay_compile_or_load with the session's cache folder, table and back
// end, its time counted.
bool heal_compile(const HealRequest& request, bool allow_compile, HealedNative& result, std::string* error);
// Adds the time since `start` to the session's compile time.
void count_compile_time(SelfHealState& s, std::chrono::steady_clock::time_point start);
bool heal_synchronously(const HealRequest& request, uint64_t key);
void self_heal_worker_main();
