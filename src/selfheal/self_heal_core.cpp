// The guest-thread side of self-heal: the live native table the dispatcher
// calls, heal requests, the drain of finished heals, start-up with the warm
// load of the heal cache, and shut-down.
#include <algorithm>
#include <unordered_set>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "armv4t/arm_codegen/overlay_source.hpp"
#include "common/switches.hpp"
#include "machine/bios_image.hpp"
#include "machine/bus.hpp"
#include "runtime/miss_port.hpp"
#include "selfheal/heal_cache.hpp"
#include "selfheal/heal_state.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/yield.hpp"

namespace fs = std::filesystem;

namespace {

const char* const kWarmLoadSuffix = ".so";
// Requests of a heal in flight that make it hot.
constexpr uint32_t kHotRepeats = 2;

bool ram_still_holds(const NativeEntry& e) {
    const tolvane::RuntimeMachinePort& port = tolvane::runtime_machine();
    const uint8_t* live = nullptr;
    if ((e.pc >> 24) == 0x02 && port.ewram) live = port.ewram + (e.pc - 0x02000000u);
    else if ((e.pc >> 24) == 0x03 && port.iwram) live = port.iwram + (e.pc - 0x03000000u);
    return live && std::memcmp(live, e.ram_code.data(), e.ram_code.size()) == 0;
}

OverlayEntry native_entry_port(uint32_t pc, bool thumb) { return self_heal_native_entry(pc, thumb); }
int has_native_port(uint32_t pc, bool thumb) { return self_heal_has_native(pc, thumb) ? 1 : 0; }
int dispatch_miss_port(uint32_t pc) { return runtime_dispatch_miss(pc); }
int bridge_port(uint32_t pc, uint8_t thumb) { return runtime_interp_bridge(pc, thumb); }

// Warm-load names: "%08X_%08X_%c.so", mode letter "a" or "t".
bool warm_load_name(const std::string& name, uint32_t& pc, uint32_t& crc, uint8_t& thumb) {
    if (name.size() != 19 + std::strlen(kWarmLoadSuffix)) return false;
    if (name[8] != '_' || name[17] != '_' || (name[18] != 'a' && name[18] != 't')) return false;
    if (name.compare(19, std::string::npos, kWarmLoadSuffix) != 0) return false;
    for (int i = 0; i < 17; ++i) {
        if (i == 8) continue;
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    pc = uint32_t(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
    crc = uint32_t(std::strtoul(name.substr(9, 8).c_str(), nullptr, 16));
    thumb = name[18] == 't' ? 1 : 0;
    return true;
}

} // namespace

SelfHealState& heal_state() {
    static auto* state = new SelfHealState();
    return *state;
}

void self_heal_install_runtime_port() {
    tolvane::RuntimeMissPort port;
    port.native_entry = native_entry_port;
    port.has_native = has_native_port;
    port.dispatch_miss = dispatch_miss_port;
    port.interp_bridge = bridge_port;
    port.fatal_report = self_heal_fatal_report;
    tolvane::runtime_install_miss_port(&port);
}

NativeEntry native_entry_from(const HealedNative& h) {
    NativeEntry e;
    e.pc = h.pc;
    e.thumb = h.thumb;
    e.entry = h.entry;
    e.module = h.module;
    e.crc = h.crc;
    e.end = h.end;
    return e;
}

namespace {

// Natives whose spans may hold a pc: the nearest ones starting at or before it.
constexpr int kSpansLookedAt = 4;

// The live native whose body holds pc as one of its instructions (its first
// too: a native live under the key of another pc of its function), or
// live.end().
std::unordered_map<uint64_t, NativeEntry>::iterator containing(SelfHealState& s, uint32_t pc, bool thumb) {
    if (pc & (thumb ? 1u : 3u)) return s.live.end();
    const std::map<uint32_t, uint64_t>& spans = s.spans[thumb ? 1 : 0];
    auto at = spans.lower_bound(pc);
    for (int n = 0; n < kSpansLookedAt && at != spans.begin(); ++n) {
        --at;
        auto it = s.live.find(at->second);
        if (it != s.live.end() && it->second.pc <= pc && pc < it->second.end) return it;
    }
    return s.live.end();
}

// Whether the worker is loading the cached library of key, which then goes
// live at a drain (not where native sets are recorded or replayed, which
// take libraries at their first use only).
bool preloading(const SelfHealState& s, uint64_t key) {
    if (s.install_mode != 0) return false;
    const auto it = s.cached.find(key);
    return it != s.cached.end() && it->second.preloading;
}

// The live native of (pc, thumb): its own, else the one whose body holds
// it; a library of the heal cache is loaded here at its first use, but
// one the worker loads: its dlopen and digest stay off the guest thread.
NativeEntry* find_live(SelfHealState& s, uint32_t pc, bool thumb) {
    const uint64_t key = self_heal_key(pc, thumb ? 1 : 0);
    auto it = s.live.find(key);
    if (it == s.live.end() && !s.cached.empty() && !preloading(s, key) && load_cached(s, key)) it = s.live.find(key);
    if (it == s.live.end()) it = containing(s, pc, thumb);
    return it == s.live.end() ? nullptr : &it->second;
}

NativeMemo& memo_slot(SelfHealState& s, uint64_t key) { return s.memo[(key ^ (key >> 11)) & (kNativeMemoSlots - 1)]; }

// find_live through the memo (a pc with bit 0 set is looked up as it is).
NativeEntry* find_live_memo(SelfHealState& s, uint32_t pc, bool thumb) {
    if (pc & 1) return find_live(s, pc, thumb);
    const uint64_t key = self_heal_key(pc, thumb ? 1 : 0);
    NativeMemo& memo = memo_slot(s, key);
    if (memo.key == key && memo.generation == s.generation) return memo.entry;
    NativeEntry* entry = find_live(s, pc, thumb);
    memo = {key, s.generation, entry};
    return entry;
}

// A live native found for a pc, when it would run now: RAM code only while
// RAM holds its bytes.
NativeEntry* runnable(NativeEntry* e) {
    if (!e || !e->entry) return nullptr;
    if (!e->ram_code.empty() && !ram_still_holds(*e)) return nullptr;
    return e;
}

// The live native that would run for (pc, thumb), or null.
NativeEntry* runnable_native(SelfHealState& s, uint32_t pc, bool thumb) {
    if (!s.active) return nullptr;
    return runnable(find_live_memo(s, pc, thumb));
}

} // namespace

namespace {

// Whether a library of the heal cache for `key` loads at its first use (a
// lookup of its pc loads it): RAM code, or any where native sets are
// recorded or replayed.
bool loads_at_first_use(const SelfHealState& s, uint64_t key) {
    return !s.cached.empty() && s.cached.count(key) && !preloading(s, key);
}

// Takes back the presence mark of pc while nothing can run there until a
// native goes live (install_live marks it again): no cached library of
// either state loads at its first use there. A live native's span, a table
// record or a fragment region keeps the bit (runtime_unmark_native_code).
void unmark_absent(SelfHealState& s, uint32_t pc, uint64_t key) {
    if (!s.active || (pc & 1) || loads_at_first_use(s, key) || loads_at_first_use(s, key ^ 1)) return;
    // A live native that holds pc but does not run now (RAM that no longer
    // holds its bytes) keeps it.
    if (find_live_memo(s, pc, (key & 1) != 0)) return;
    if (runtime_unmark_native_code(pc)) s.unmarked.push_back(key);
}

} // namespace

bool self_heal_has_native(uint32_t pc, bool thumb) {
    SelfHealState& s = heal_state();
    if (runnable_native(s, pc, thumb)) return true;
    // Nothing runs here (a library the worker is still loading, or one that
    // failed to load): the presence test passes over pc from now on, as
    // over any pc without native code.
    unmark_absent(s, pc, self_heal_key(pc, thumb ? 1 : 0));
    return false;
}

void restore_cached_marks(SelfHealState& s) {
    for (const uint64_t key : s.unmarked)
        if (s.cached.count(key)) runtime_mark_native_code(uint32_t(key >> 1));
    s.unmarked.clear();
}

namespace {

// Runs nothing: the dispatch is left to a loop nearer the stack's base.
void leave_to_outer_loop() {}

} // namespace

namespace {

// The entry of a runnable native found for pc, counted and ready to be called.
OverlayEntry entry_of(SelfHealState& s, NativeEntry& e, uint32_t pc) {
    if (runtime_host_stack_exhausted()) return leave_to_outer_loop;
    count_up(e.calls);
    count_up(s.native_calls);
    runtime_note_progress();
    // Inside its body the native resumes at pc.
    g_runtime_resume_pc = (pc & ~1u) == e.pc ? 0 : pc & ~1u;
    return e.entry;
}

} // namespace

OverlayEntry self_heal_native_entry(uint32_t pc, bool thumb) {
    SelfHealState& s = heal_state();
    NativeEntry* native = runnable_native(s, pc, thumb);
    return native ? entry_of(s, *native, pc) : nullptr;
}

int self_heal_call_native(uint32_t pc, bool thumb) {
    const OverlayEntry entry = self_heal_native_entry(pc, thumb);
    if (!entry) return 0;
    entry();
    return 1;
}

int self_heal_call_found(NativeEntry& native, uint32_t pc) {
    entry_of(heal_state(), native, pc)();
    return 1;
}

void unsettle_calls(SelfHealState& s) {
    for (size_t r = 0; r < 512; ++r) {
        s.settled[r] = nullptr;
        s.settled_bits[r].reset();
    }
}

void install_live(SelfHealState& s, uint64_t key, NativeEntry entry) {
    const uint32_t pc = entry.pc, end = entry.end;
    {
        std::lock_guard<std::mutex> lock(s.table_lock);
        s.live[key] = std::move(entry);
    }
    ++s.generation;
    s.spans[key & 1][pc] = key;
    // Every instruction of the body: the bridge hands any of them over.
    runtime_mark_native_code(pc);
    runtime_mark_native_span(pc, end);
}

NativeEntry take_live(SelfHealState& s, uint64_t key) {
    // Its pc is asked for again: every settled call is.
    unsettle_calls(s);
    std::lock_guard<std::mutex> lock(s.table_lock);
    auto it = s.live.find(key);
    if (it == s.live.end()) return {};
    NativeEntry entry = std::move(it->second);
    s.live.erase(it);
    ++s.generation;
    auto span = s.spans[key & 1].find(entry.pc);
    if (span != s.spans[key & 1].end() && span->second == key) s.spans[key & 1].erase(span);
    return entry;
}

bool heal_ram_code(uint32_t pc) {
    return tolvane::switches().ram_overlay_heal() || (pc >= 0x03000000u && pc <= 0x03FFFFFFu);
}

bool load_cached(SelfHealState& s, uint64_t key) {
    auto it = s.cached.find(key);
    if (it == s.cached.end()) return false;
    const CachedLibrary library = it->second;
    s.cached.erase(it);
    ++s.generation;
    const uint32_t pc = uint32_t(key >> 1);
    HealRequest request;
    if (!heal_request_for(pc, uint8_t(key & 1), heal_ram_code(pc), request)) return false;
    HealedNative healed;
    if (!overlay_load_cached(request, self_heal_cache_dir(library.backend), library.crc, &g_overlay_callbacks, healed,
                             nullptr))
        return false;
    NativeEntry entry = native_entry_from(healed);
    // RAM code: guarded by the bytes RAM holds now, which have the library's CRC.
    entry.ram_code = heal_ram_guard(request, healed);
    install_live(s, key, std::move(entry));
    return true;
}

bool self_heal_lookup_native(uint32_t pc, uint8_t thumb, uint64_t* calls) {
    SelfHealState& s = heal_state();
    std::lock_guard<std::mutex> lock(s.table_lock);
    auto it = s.live.find(self_heal_key(pc, thumb));
    if (it == s.live.end()) return false;
    if (calls) *calls = count_of(it->second.calls);
    return true;
}

namespace {

enum class HealImage { None, Bios, Rom, Ewram, Iwram };

// The image that holds the code at pc (bit 0 clear): RAM only when `ram`.
HealImage heal_image_of(uint32_t pc, bool ram) {
    const gba::GbaBus* bus = runtime_get_bus();
    if (pc <= 0x3FFF) return heal_state().bios_copy.empty() ? HealImage::None : HealImage::Bios;
    if (bus && bus->rom_data && pc >= 0x08000000u && uint64_t(pc - 0x08000000u) < bus->rom_size) return HealImage::Rom;
    if (!ram || !bus) return HealImage::None;
    if (pc >= 0x02000000u && pc <= 0x0203FFFFu) return HealImage::Ewram;
    if (pc >= 0x03000000u && pc <= 0x03007FFFu) return HealImage::Iwram;
    return HealImage::None;
}

} // namespace

bool heal_request_for(uint32_t pc, uint8_t thumb, bool ram, HealRequest& request) {
    const SelfHealState& s = heal_state();
    request = HealRequest{};
    request.pc = pc & ~1u;
    request.thumb = thumb;
    const gba::GbaBus* bus = runtime_get_bus();
    switch (heal_image_of(request.pc, ram)) {
    case HealImage::Bios:
        request.image = s.bios_copy.data();
        request.length = s.bios_copy.size();
        request.base = 0;
        return true;
    case HealImage::Rom:
        request.image = bus->rom_data;
        request.length = bus->rom_size;
        request.base = 0x08000000u;
        return true;
    case HealImage::Ewram:
        request.own_bytes.assign(bus->ewram, bus->ewram + gba::GbaBus::kEwramSize);
        request.base = 0x02000000u;
        return true;
    case HealImage::Iwram:
        request.own_bytes.assign(bus->iwram, bus->iwram + gba::GbaBus::kIwramSize);
        request.base = 0x03000000u;
        return true;
    case HealImage::None:
        break;
    }
    return false;
}

std::vector<uint8_t> heal_ram_guard(const HealRequest& request, const HealedNative& healed) {
    if (request.own_bytes.empty()) return {};
    const uint8_t* code = request.own_bytes.data() + (healed.pc - request.base);
    return std::vector<uint8_t>(code, code + (healed.end - healed.pc));
}

bool heal_region_known(uint32_t pc) { return heal_image_of(pc & ~1u, heal_ram_code(pc)) != HealImage::None; }

void count_compile_time(SelfHealState& s, std::chrono::steady_clock::time_point start) {
    const auto spent = std::chrono::steady_clock::now() - start;
    s.compile_ns.fetch_add(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
}

bool heal_compile(const HealRequest& request, bool allow_compile, HealedNative& result, std::string* error) {
    SelfHealState& s = heal_state();
    const auto start = std::chrono::steady_clock::now();
    const bool ok =
        overlay_compile_or_load(request, s.cache_dir, &g_overlay_callbacks, allow_compile, s.backend, result, error);
    count_compile_time(s, start);
    return ok;
}

namespace {

constexpr size_t kSettledWords = (size_t(1) << 23) / 64;  // 16 MiB of 2-byte granules

// Asking again for the heal of (pc, thumb) changes nothing until a native
// leaves the live table.
void settle(SelfHealState& s, uint32_t pc, uint8_t thumb) {
    const size_t region = (thumb ? 256u : 0u) + (pc >> 24);
    auto& bits = s.settled_bits[region];
    if (!bits) {
        bits.reset(static_cast<uint64_t*>(std::calloc(kSettledWords, sizeof(uint64_t))));
        if (!bits) std::abort();
        s.settled[region] = bits.get();
    }
    const uint32_t granule = (pc & 0xFFFFFFu) >> 1;
    bits.get()[granule >> 6] |= uint64_t(1) << (granule & 63u);
}

bool settled(const SelfHealState& s, uint32_t pc, uint8_t thumb) {
    const uint64_t* words = s.settled[(thumb ? 256u : 0u) + (pc >> 24)];
    const uint32_t granule = (pc & 0xFFFFFFu) >> 1;
    return words && ((words[granule >> 6] >> (granule & 63u)) & 1u);
}

} // namespace

const uint64_t* const* self_heal_settled_calls() { return heal_state().settled; }

namespace {

// self_heal_request for a pc (bit 0 clear) that no live native serves.
bool ask_for_heal(SelfHealState& s, uint32_t pc, uint8_t thumb) {
    // A hot miss site asks again and again for a heal that is failed, staged
    // or in flight and hot already: nothing to change.
    if (settled(s, pc, thumb)) return false;
    const uint64_t key = self_heal_key(pc, thumb);
    // A hot heal in flight is left as it is until a drain.
    NativeMemo& memo = memo_slot(s, key);
    const bool memo_holds = memo.key == key && memo.generation == s.generation;
    if (memo_holds && memo.hot) return false;
    // The worker's load of its cached library goes live at a drain (its pc
    // marked then, which the calls see before this bit).
    if (!s.cached.empty() && preloading(s, key)) {
        settle(s, pc, thumb);
        return false;
    }
    if (s.inflight.count(key)) {
        // Met again before its compile: it goes ahead of the heals met once.
        const uint32_t repeats = ++s.repeats[key];
        if (repeats == kHotRepeats) {
            std::lock_guard<std::mutex> lock(s.queue_lock);
            s.hot.insert(key);
        }
        if (repeats >= kHotRepeats) {
            if (memo_holds) memo.hot = true;
            settle(s, pc, thumb);
        }
        return false;
    }
    // A staged heal is finished and waits for the recorder's commit.
    if (s.failed.count(key) || s.staged.count(key)) {
        settle(s, pc, thumb);
        return false;
    }
    HealRequest request;
    if (!heal_request_for(pc, thumb, heal_ram_code(pc), request)) {
        settle(s, pc, thumb);
        std::lock_guard<std::mutex> lock(s.table_lock);
        s.failed.insert(key);
        return false;
    }
    // RAM code goes to the worker like the rest (the guard answers for
    // bytes changed meanwhile), but where native sets are recorded or frozen.
    if ((!request.own_bytes.empty() && s.install_mode != 0) || tolvane::switches().sync_overlay_heal())
        return heal_synchronously(request, key);
    if (s.install_mode == 2) return false;
    {
        std::lock_guard<std::mutex> lock(s.table_lock);
        s.inflight.insert(key);
    }
    {
        std::lock_guard<std::mutex> lock(s.queue_lock);
        s.queue.push_back(std::move(request));
    }
    s.queue_wake.notify_one();
    return false;
}

} // namespace

bool self_heal_request(uint32_t pc, uint8_t thumb) {
    SelfHealState& s = heal_state();
    if (!s.active) return false;
    pc &= ~1u;
    // Its own native, or inside a native's body: that native serves it.
    return find_live_memo(s, pc, thumb != 0) || ask_for_heal(s, pc, thumb);
}

NativeEntry* self_heal_request_native(uint32_t pc, uint8_t thumb) {
    SelfHealState& s = heal_state();
    if (!s.active) return nullptr;
    pc &= ~1u;
    if (NativeEntry* e = find_live_memo(s, pc, thumb != 0)) return runnable(e);
    // A heal made on the spot is live now.
    return ask_for_heal(s, pc, thumb) ? runnable_native(s, pc, thumb != 0) : nullptr;
}

namespace {

// Out of line: the run loop asks once per step, and almost always nothing is posted.
[[gnu::noinline]] void drain_posted(SelfHealState& s) {
    std::deque<HealCompletion> done;
    {
        std::lock_guard<std::mutex> lock(s.completion_lock);
        done.swap(s.completions);
        s.posted.store(0, std::memory_order_release);
    }
    for (const HealCompletion& c : done) {
        if (c.preloaded) {
            // Live unless the guest thread has loaded it meanwhile; where
            // native sets are recorded or replayed, libraries go live at
            // their first use only.
            auto it = s.cached.find(c.key);
            if (s.install_mode != 0 || it == s.cached.end()) continue;
            s.cached.erase(it);
            ++s.generation;
            if (c.success) install_live(s, c.key, native_entry_from(c.result));
            // A request there asks for a heal now.
            else unsettle_calls(s);
            continue;
        }
        // A callee healed ahead of its first call goes live, but where
        // native sets are recorded or replayed.
        if (c.callee && s.install_mode != 0 && !s.inflight.count(c.key)) continue;
        const bool goes_live = c.success && s.install_mode != 1;
        if (goes_live) {
            NativeEntry entry = native_entry_from(c.result);
            entry.ram_code = c.ram_code;
            install_live(s, c.key, std::move(entry));
        }
        s.repeats.erase(c.key);
        std::lock_guard<std::mutex> lock(s.table_lock);
        s.inflight.erase(c.key);
        if (!c.success) s.failed.insert(c.key);
        else if (!goes_live) s.staged[c.key] = c.result;
    }
    // Heals in flight have ended: what the memo holds of them goes.
    if (!done.empty()) ++s.generation;
}

} // namespace

void self_heal_drain_completions() {
    SelfHealState& s = heal_state();
    if (s.posted.load(std::memory_order_acquire) != 0) [[unlikely]] drain_posted(s);
    if (self_heal_reports_due()) [[unlikely]] self_heal_write_due_reports();
}

const std::atomic<uint32_t>* self_heal_posted_completions() { return &heal_state().posted; }

void self_heal_stats(uint64_t* healed, uint64_t* native_calls, uint64_t* inflight, uint64_t* failed) {
    SelfHealState& s = heal_state();
    std::lock_guard<std::mutex> lock(s.table_lock);
    if (healed) *healed = s.live.size();
    if (native_calls) *native_calls = count_of(s.native_calls);
    if (inflight) *inflight = s.inflight.size();
    if (failed) *failed = s.failed.size();
}

bool self_heal_active() { return heal_state().active; }
bool self_heal_enabled_this_session() { return heal_state().enabled_this_session; }
uint64_t self_heal_compile_time_ns() { return heal_state().compile_ns.load(); }

std::string self_heal_cache_dir(int backend) {
    return (fs::path(heal_state().cache_root) / heal_backend_name(backend) / "linux-x64" /
            ("abi" + std::to_string(armv4t::kOverlayAbi) + "-ram3")).string();
}

int self_heal_warm_load(const std::string& dir, int backend, std::vector<uint64_t>& seen) {
    std::error_code ec;
    if (!fs::exists(dir, ec) || ec) return 0;
    if (!heal_cache_folder_private(dir)) return 0;
    SelfHealState& s = heal_state();
    int count = 0;
    // Sorted so that the first file of a key is the same on every run.
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        if (it->is_regular_file(type_error)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::unordered_set<uint64_t> known(seen.begin(), seen.end());
    for (const std::string& name : names) {
        uint32_t pc = 0, crc = 0;
        uint8_t thumb = 0;
        if (!warm_load_name(name, pc, crc, thumb)) continue;
        const uint64_t key = self_heal_key(pc, thumb);
        if (!known.insert(key).second) continue;
        seen.push_back(key);
        if (!heal_region_known(pc)) continue;
        // Mapped by its name; the library is checked and loaded at its first
        // use (RAM code against the bytes RAM holds then).
        s.cached[key] = {crc, backend};
        runtime_mark_native_code(pc);
        ++count;
    }
    ++s.generation;
    return count;
}

void self_heal_init(const char* cache_base, const char* cache_subfolder, const gba::GbaBiosImage* bios) {
    SelfHealState& s = heal_state();
    tolvane::Switches& config = tolvane::switches();
    if (config.strict_static()) {
        s.active = false;
        std::printf("strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
        std::fflush(stdout);
        return;
    }
    const std::string& recompile = config.selfheal_recompile();
    // The forced interpreter runs no native: no worker, no cache.
    if (recompile == "0" || recompile == "false" || recompile == "off" || g_force_interp) {
        s.active = false;
        std::printf("self_heal_recompile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n",
                    g_force_interp ? "TOLVANE_FORCE_INTERP=1" : "TOLVANE_SELFHEAL_RECOMPILE=0");
        std::fflush(stdout);
        return;
    }
    const std::string& env_base = config.heal_cache();
    std::string base = !env_base.empty() ? env_base : (cache_base && *cache_base ? cache_base : "sarvik_cache");
    s.cache_root = (fs::path(base) / (cache_subfolder ? cache_subfolder : "")).string();
    s.backend = heal_choose_backend();
    s.cache_dir = self_heal_cache_dir(s.backend);
    heal_cache_make_private(s.cache_dir);

    s.bios_copy.clear();
    if (bios && bios->loaded) {
        s.bios_copy.resize(0x4000);
        for (uint32_t i = 0; i < 0x4000; ++i) s.bios_copy[i] = bios->read8(i);
    }
    overlay_callbacks_fill(g_overlay_callbacks);
    s.active = true;
    s.enabled_this_session = true;

    std::vector<uint64_t> seen;
    int warm = self_heal_warm_load(self_heal_cache_dir(kHealBackendGcc), kHealBackendGcc, seen);
    warm += self_heal_warm_load(self_heal_cache_dir(kHealBackendTcc), kHealBackendTcc, seen);

    s.preloads.clear();
    s.callee_keys.clear();
    s.heal_callees.store(s.install_mode == 0, std::memory_order_relaxed);
    for (const auto& [key, library] : s.cached) {
        CachedLoad load{key, library.crc, self_heal_cache_dir(library.backend), {}};
        // RAM code is checked against the bytes RAM holds at its first use.
        if (heal_request_for(uint32_t(key >> 1), uint8_t(key & 1), false, load.request)) s.preloads.push_back(std::move(load));
    }
    for (const CachedLoad& load : s.preloads) s.cached[load.key].preloading = true;
    // Nothing runs at the pcs of those until the worker's load goes live:
    // their runs need not stop there.
    for (const CachedLoad& load : s.preloads) unmark_absent(s, uint32_t(load.key >> 1), load.key);
    std::sort(s.preloads.begin(), s.preloads.end(), [](const CachedLoad& a, const CachedLoad& b) { return a.key < b.key; });
    {
        std::lock_guard<std::mutex> lock(s.queue_lock);
        s.stop = false;
    }
    s.worker = std::thread(self_heal_worker_main);
    std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n", heal_backend_name(s.backend),
                s.cache_dir.c_str(), warm);
    std::fflush(stdout);
}

void self_heal_shutdown() {
    SelfHealState& s = heal_state();
    if (s.worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s.queue_lock);
            s.stop = true;
        }
        s.queue_wake.notify_all();
        // A compile still running is abandoned: the next session makes it again.
        heal_cancel_compiles(true);
        s.worker.join();
        heal_cancel_compiles(false);
    }
    self_heal_drain_completions();
    s.active = false;
}
