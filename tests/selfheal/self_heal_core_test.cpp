// The guest-thread side of self-heal and its compile worker: keys, requests,
// the drain, install modes, native sets and the worker's queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

#include "armv4t/arm_codegen/overlay_source.hpp"
#include "machine/bios_image.hpp"
#include "runtime/fake_machine.hpp"
#include "runtime/registers.hpp"
#include "selfheal/heal_state.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/machine_port.hpp"

namespace {

namespace fs = std::filesystem;

int g_native_runs = 0;
void native_a() { ++g_native_runs; }
void native_b() { g_native_runs += 10; }

HealedNative healed(uint32_t pc, uint8_t thumb, OverlayEntry entry) {
    HealedNative h;
    h.pc = pc;
    h.thumb = thumb;
    h.end = pc + 4;
    h.entry = entry;
    return h;
}

class SelfHealCore : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        // No bus behind the port: no ROM and no RAM a heal could read.
        machine.record.bus = nullptr;
        machine.reattach();
        SelfHealState& s = heal_state();
        s.live.clear();
        s.spans[0].clear();
        s.spans[1].clear();
        ++s.generation;  // what the guest thread found before goes
        s.staged.clear();
        s.parked.clear();
        s.inflight.clear();
        s.failed.clear();
        s.repeats.clear();
        unsettle_calls(s);
        s.queue.clear();
        s.completions.clear();
        s.posted = 0;
        s.install_mode = 0;
        s.native_calls = 0;
        s.active = true;
        g_native_runs = 0;
        unsetenv("TOLVANE_RAM_OVERLAY_HEAL");
        unsetenv("TOLVANE_SYNC_OVERLAY_HEAL");
    }
    void TearDown() override { heal_state().active = false; }
    // A BIOS whose function at 0x100 (mov r0, #5; add r0, r0, #1; bx lr) one
    // session has healed into the tcc cache of a fresh folder, its subfolder `name`.
    gba::GbaBiosImage bios_healed_into_cache(const char* name) {
        setenv("TOLVANE_HEAL_CACHE", test_support::fresh_test_folder(name).c_str(), 1);
        setenv("TOLVANE_HEAL_BACKEND", "tcc", 1);
        setenv("TOLVANE_SYNC_OVERLAY_HEAL", "1", 1);
        unsetenv("TOLVANE_STRICT_STATIC");
        unsetenv("TOLVANE_SELFHEAL_RECOMPILE");
        gba::GbaBiosImage bios;
        bios.loaded = true;
        const uint32_t words[] = {0xE3A00005, 0xE2800001, 0xE12FFF1E};
        std::memcpy(bios.data.data() + 0x100, words, sizeof words);
        test_support::capture_output([&] { self_heal_init("", name, &bios); });
        EXPECT_TRUE(self_heal_request(0x100, 0));
        self_heal_shutdown();
        return bios;
    }
    // bios_healed_into_cache's BIOS, its tcc cache folder and the library and
    // manifest of its one heal there.
    struct HealedCache {
        gba::GbaBiosImage bios;
        fs::path folder, library, manifest;
    };
    HealedCache healed_cache(const char* name) {
        HealedCache c;
        c.bios = bios_healed_into_cache(name);
        c.folder = self_heal_cache_dir(kHealBackendTcc);
        for (const auto& e : fs::directory_iterator(c.folder)) {
            if (e.path().extension() == ".so") c.library = e.path();
            if (e.path().extension() == ".sum") c.manifest = e.path();
        }
        return c;
    }
    void post(uint64_t key, bool success, const HealedNative& result = {}) {
        SelfHealState& s = heal_state();
        s.completions.push_back({key, uint8_t(success), result, {}});
        s.posted += 1;
    }
};

TEST_F(SelfHealCore, KeysKeepTheStateAndDropBitZero) {
    EXPECT_EQ(self_heal_key(0x08000100, 0), 0x10000200u);
    EXPECT_EQ(self_heal_key(0x08000100, 1), 0x10000201u);
    EXPECT_EQ(self_heal_key(0x08000101, 1), 0x10000201u);
    EXPECT_EQ(self_heal_key(0x08000101, 0), 0x10000200u);
}

TEST_F(SelfHealCore, NativesRunOnlyWhileActiveAndCountTheirCalls) {
    SelfHealState& s = heal_state();
    s.live[self_heal_key(0x08000100, 1)] = native_entry_from(healed(0x08000100, 1, native_a));
    g_runtime_resume_pc = 0x08000102;
    EXPECT_EQ(self_heal_call_native(0x08000100, true), 1);
    EXPECT_EQ(g_runtime_resume_pc, 0u);  // a native is always entered at its start
    EXPECT_EQ(self_heal_call_native(0x08000100, false), 0);  // the ARM key is another
    uint64_t calls = 0;
    EXPECT_TRUE(self_heal_lookup_native(0x08000100, 1, &calls));
    EXPECT_EQ(calls, 1u);
    s.active = false;
    EXPECT_EQ(self_heal_call_native(0x08000100, true), 0);
    EXPECT_EQ(g_native_runs, 1);
    uint64_t healed_count = 0, native_calls = 0;
    self_heal_stats(&healed_count, &native_calls, nullptr, nullptr);
    EXPECT_EQ(healed_count, 1u);
    EXPECT_EQ(native_calls, 1u);
}

TEST_F(SelfHealCore, ARamNativeRunsOnlyWhileRamHoldsItsCode) {
    SelfHealState& s = heal_state();
    machine.bus.write32(0x03000100, 0xE3A00005);  // mov r0, #5
    machine.bus.write32(0x03000104, 0xE12FFF1E);  // bx lr
    NativeEntry e = native_entry_from(healed(0x03000100, 0, native_a));
    e.end = 0x03000108;
    const uint8_t* code = machine.bus.data(0x03000000) + 0x100;
    e.ram_code.assign(code, code + 8);
    s.live[self_heal_key(0x03000100, 0)] = e;
    EXPECT_EQ(self_heal_call_native(0x03000100, false), 1);
    machine.bus.write32(0x03000104, 0xE12FFF1E);  // the same word again
    EXPECT_EQ(self_heal_call_native(0x03000100, false), 1);
    machine.bus.write32(0x03000100, 0xE3A00007);  // the guest puts other code there
    EXPECT_EQ(self_heal_call_native(0x03000100, false), 0);
    EXPECT_EQ(g_native_runs, 2);
    machine.bus.write32(0x03000100, 0xE3A00005);
    EXPECT_EQ(self_heal_call_native(0x03000100, false), 1);
}

// A RAM heal made in the background goes live with the bytes it was built
// from as its guard.
TEST_F(SelfHealCore, ABackgroundRamHealRunsOnlyWhileRamHoldsItsCode) {
    SelfHealState& s = heal_state();
    machine.bus.write32(0x03000100, 0xE3A00005);  // mov r0, #5
    machine.bus.write32(0x03000104, 0xE12FFF1E);  // bx lr
    const uint64_t key = self_heal_key(0x03000100, 0);
    HealedNative h = healed(0x03000100, 0, native_a);
    h.end = 0x03000108;
    const uint8_t* code = machine.bus.data(0x03000000) + 0x100;
    s.inflight = {key};
    s.completions.push_back({key, 1, h, std::vector<uint8_t>(code, code + 8)});
    s.posted += 1;
    self_heal_drain_completions();
    EXPECT_EQ(self_heal_call_native(0x03000100, false), 1);
    machine.bus.write32(0x03000100, 0xE3A00007);  // the guest puts other code there
    EXPECT_EQ(self_heal_call_native(0x03000100, false), 0);
    EXPECT_EQ(g_native_runs, 1);
}

// Whether a call to (pc, thumb) needs no request any more.
bool settled(uint32_t pc, bool thumb) {
    const uint64_t* words = self_heal_settled_calls()[(thumb ? 256 : 0) + (pc >> 24)];
    const uint32_t granule = (pc & 0xFFFFFFu) >> 1;
    return words && ((words[granule >> 6] >> (granule & 63u)) & 1u);
}

TEST_F(SelfHealCore, RequestsQueueOnceAndFailWithoutAnImage) {
    SelfHealState& s = heal_state();
    EXPECT_FALSE(self_heal_request(0x08000100, 0));
    EXPECT_TRUE(s.failed.count(self_heal_key(0x08000100, 0)));
    EXPECT_TRUE(s.queue.empty());
    EXPECT_TRUE(settled(0x08000100, false));
    EXPECT_FALSE(settled(0x08000100, true));
    EXPECT_FALSE(self_heal_request(0x03000100, 0));  // RAM with no bus behind the port
    EXPECT_TRUE(s.failed.count(self_heal_key(0x03000100, 0)));

    // With a BIOS copy a BIOS pc is queued once and bridged meanwhile.
    s.bios_copy.assign(0x4000, 0);
    EXPECT_FALSE(self_heal_request(0x00000100, 0));
    EXPECT_FALSE(self_heal_request(0x00000100, 0));
    EXPECT_EQ(s.queue.size(), 1u);
    EXPECT_TRUE(s.inflight.count(self_heal_key(0x100, 0)));
    EXPECT_FALSE(settled(0x100, false));  // asking again still moves it up the queue
    // Asked for again it turns hot, and asking changes nothing more; once
    // its native is live the request answers for it.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(self_heal_request(0x00000100, 0));
    EXPECT_TRUE(s.hot.count(self_heal_key(0x100, 0)));
    EXPECT_TRUE(settled(0x100, false));
    EXPECT_FALSE(settled(0x104, false));
    post(self_heal_key(0x100, 0), true, healed(0x100, 0, native_a));
    self_heal_drain_completions();
    EXPECT_TRUE(self_heal_request(0x00000100, 0));
    s.hot.clear();
    // A native taken out of the live table is asked for again, as is every call.
    take_live(s, self_heal_key(0x100, 0));
    EXPECT_FALSE(settled(0x08000100, false));
    EXPECT_FALSE(self_heal_request(0x00000100, 0));
    EXPECT_EQ(s.queue.size(), 2u);
    // Frozen: nothing is queued and nothing is marked.
    s.install_mode = 2;
    EXPECT_FALSE(self_heal_request(0x00000200, 1));
    EXPECT_EQ(s.queue.size(), 2u);
    EXPECT_FALSE(s.inflight.count(self_heal_key(0x200, 1)) || s.failed.count(self_heal_key(0x200, 1)));
    EXPECT_FALSE(settled(0x200, true));
    s.bios_copy.clear();
    s.queue.clear();
}

TEST_F(SelfHealCore, DrainInstallsStagesOrFailsInQueueOrder) {
    SelfHealState& s = heal_state();
    const uint64_t a = self_heal_key(0x08000100, 0), b = self_heal_key(0x08000200, 1), c = self_heal_key(0x08000300, 0);
    s.inflight = {a, b, c};
    post(a, true, healed(0x08000100, 0, native_a));
    post(b, false);
    self_heal_drain_completions();
    EXPECT_TRUE(s.live.count(a));
    EXPECT_TRUE(s.failed.count(b));
    EXPECT_FALSE(s.live.count(b));
    EXPECT_EQ(s.inflight, (std::unordered_set<uint64_t>{c}));
    EXPECT_EQ(s.posted.load(), 0u);

    // Staging: nothing goes live until the commit, which lists the keys sorted.
    EXPECT_EQ(self_heal_set_install_mode(1), 1);
    post(c, true, healed(0x08000300, 0, native_b));
    post(b + 2, true, healed(0x08000201, 1, native_b));
    self_heal_drain_completions();
    EXPECT_EQ(self_heal_native_keys(), (std::vector<uint64_t>{a}));
    EXPECT_EQ(self_heal_commit_staged(), (std::vector<uint64_t>{b + 2, c}));
    EXPECT_TRUE(self_heal_commit_staged().empty());
    EXPECT_EQ(self_heal_native_keys(), (std::vector<uint64_t>{a, b + 2, c}));

    // Leaving staging commits; leaving frozen installs nothing.
    const uint64_t d = self_heal_key(0x08000400, 0);
    post(d, true, healed(0x08000400, 0, native_a));
    self_heal_drain_completions();
    EXPECT_FALSE(s.live.count(d));
    // A staged heal is not asked for again before its commit.
    EXPECT_FALSE(self_heal_request(0x08000400, 0));
    EXPECT_TRUE(s.queue.empty());
    EXPECT_FALSE(s.inflight.count(d) || s.failed.count(d));
    self_heal_set_install_mode(0);
    EXPECT_TRUE(s.live.count(d));
    self_heal_set_install_mode(2);
    self_heal_set_install_mode(0);
    EXPECT_EQ(s.live.size(), 4u);
}

TEST_F(SelfHealCore, NativeSetsParkAndRestoreWithTheirCallCounts) {
    SelfHealState& s = heal_state();
    const uint64_t k1 = self_heal_key(0x08000100, 1), k = self_heal_key(0x08000200, 0);
    s.live[k1] = native_entry_from(healed(0x08000100, 1, native_a));
    s.live[k] = native_entry_from(healed(0x08000200, 0, native_b));
    self_heal_call_native(0x08000100, true);
    self_heal_call_native(0x08000100, true);
    std::string error;
    EXPECT_TRUE(self_heal_install_native_set({k}, &error));
    EXPECT_EQ(self_heal_native_keys(), (std::vector<uint64_t>{k}));
    EXPECT_EQ(self_heal_call_native(0x08000100, true), 0);
    EXPECT_TRUE(self_heal_install_native_set({k1}, &error));
    EXPECT_EQ(self_heal_native_keys(), (std::vector<uint64_t>{k1}));
    uint64_t calls = 0;
    EXPECT_TRUE(self_heal_lookup_native(0x08000100, 1, &calls));
    EXPECT_EQ(calls, 2u);
    EXPECT_TRUE(s.parked.count(k));

    // Keys nothing can make: no ROM behind the first, the second a RAM pc
    // whose bytes are no function.
    EXPECT_FALSE(self_heal_install_native_set({self_heal_key(0x08000100, 1) + 0x200, self_heal_key(0x03000010, 0)},
                                              &error));
    EXPECT_EQ(error, "cannot make native here: 0x08000200(thumb) 0x03000010(arm)");
    s.active = false;
    EXPECT_FALSE(self_heal_install_native_set({self_heal_key(0x08000300, 0)}, &error));
    EXPECT_EQ(error, "cannot make native here: 0x08000300(arm) (self-heal recompile is disabled)");
    EXPECT_TRUE(self_heal_native_keys().empty());
}

// A debug server answers "misses" on its own thread while the guest thread
// installs, parks, restores and calls natives; the reports must see whole
// tables (run under a thread sanitizer, any unguarded access is reported).
TEST_F(SelfHealCore, ReportsOnAnotherThreadReadTheTablesTheGuestThreadChanges) {
    constexpr uint32_t kPerRound = 64, kRounds = 60;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> reports{0}, bad{0};
    std::thread server([&] {
        uint32_t i = 0;
        while (!done.load()) {
            uint64_t healed_count = 0, calls = 0, one = 0;
            self_heal_stats(&healed_count, &calls, nullptr, nullptr);
            if (healed_count > kPerRound * kRounds) bad += 1;
            if (self_heal_lookup_native(0x08000000 + 4 * (i++ % (kPerRound * kRounds)), 0, &one) && one > kRounds)
                bad += 1;
            if (coverage_json_string().find("\"healed_native\":") == std::string::npos) bad += 1;
            reports += 1;
        }
    });
    std::vector<uint64_t> all;
    for (uint32_t round = 0; round < kRounds; ++round) {
        std::vector<uint64_t> keys;
        for (uint32_t i = 0; i < kPerRound; ++i) {
            const uint32_t pc = 0x08000000 + 4 * (round * kPerRound + i);
            keys.push_back(self_heal_key(pc, 0));
            post(keys.back(), true, healed(pc, 0, native_a));
        }
        self_heal_drain_completions();
        for (uint32_t i = 0; i < kPerRound; ++i) self_heal_call_native(0x08000000 + 4 * (round * kPerRound + i), false);
        all.insert(all.end(), keys.begin(), keys.end());
        ASSERT_TRUE(self_heal_install_native_set(keys, nullptr));  // parks the earlier rounds
        ASSERT_TRUE(self_heal_install_native_set(all, nullptr));   // and brings them back
    }
    // Let the server finish at least a few reports against the full table.
    for (int i = 0; i < 2000 && reports.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    server.join();
    EXPECT_GE(reports.load(), 3u);
    EXPECT_EQ(bad.load(), 0u);
    uint64_t healed_count = 0, calls = 0;
    self_heal_stats(&healed_count, &calls, nullptr, nullptr);
    EXPECT_EQ(healed_count, uint64_t(kPerRound) * kRounds);
    EXPECT_EQ(calls, uint64_t(kPerRound) * kRounds);
    EXPECT_EQ(g_native_runs, int(kPerRound * kRounds));
}

TEST_F(SelfHealCore, WorkerKeepsQueueOrderAndStopsWithoutTheRest) {
    SelfHealState& s = heal_state();
    // Requests without bytes fail at once, so the order of their completions
    // is the worker's own.
    for (uint32_t pc : {0x08000300u, 0x08000100u, 0x08000200u}) {
        HealRequest r;
        r.pc = pc;
        s.queue.push_back(r);
    }
    s.stop = false;
    std::thread worker(self_heal_worker_main);
    for (int i = 0; i < 5000 && s.posted.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard<std::mutex> lock(s.queue_lock);
        s.stop = true;
        for (uint32_t pc : {0x08000400u, 0x08000500u}) {
            HealRequest r;
            r.pc = pc;
            s.queue.push_back(r);
        }
    }
    s.queue_wake.notify_all();
    worker.join();
    ASSERT_EQ(s.completions.size(), 3u);
    EXPECT_EQ(s.completions[0].key, self_heal_key(0x08000300, 0));
    EXPECT_EQ(s.completions[1].key, self_heal_key(0x08000100, 0));
    EXPECT_EQ(s.completions[2].key, self_heal_key(0x08000200, 0));
    EXPECT_EQ(s.completions[0].success, 0);
    EXPECT_EQ(s.queue.size(), 2u);  // dropped: no compile, no completion
    s.queue.clear();
    s.stop = false;
}

// The heals a session asked for and did not get are the next session's
// first: its worker heals them before the guest asks (answered as callees,
// which go live at a drain), and at its own end it leaves the requests
// still queued for the session after it, the answered ones not.
TEST_F(SelfHealCore, AWorkerStartsWithTheHealsTheLastSessionWanted) {
    SelfHealState& s = heal_state();
    const fs::path cache = test_support::fresh_test_folder("wanted");
    fs::permissions(cache, fs::perms::owner_all, fs::perm_options::replace);
    setenv("TOLVANE_HEAL_BACKEND", "tcc", 1);
    s.cache_dir = cache.string();
    s.backend = kHealBackendTcc;
    overlay_callbacks_fill(g_overlay_callbacks);
    s.bios_copy.assign(0x4000, 0);
    const uint32_t words[] = {0xE3A00005, 0xE2800001, 0xE12FFF1E};  // mov r0, #5; add r0, r0, #1; bx lr
    std::memcpy(s.bios_copy.data() + 0x100, words, sizeof words);
    const uint64_t wanted = self_heal_key(0x100, 0);
    // A key without an image (no bus: no ROM) is left out.
    std::ofstream(cache / "wanted") << std::hex << self_heal_key(0x08000200, 1) << "\n" << wanted << "\n";
    s.callee_keys.clear();
    s.heal_callees = true;
    s.stop = false;
    std::thread worker(self_heal_worker_main);
    for (int i = 0; i < 20000 && !self_heal_lookup_native(0x100, 0, nullptr); ++i) {
        self_heal_drain_completions();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard<std::mutex> lock(s.queue_lock);
        s.stop = true;
        HealRequest r;
        r.pc = 0x08000400;
        r.thumb = 1;
        s.queue.push_back(r);
    }
    s.queue_wake.notify_all();
    worker.join();
    ASSERT_TRUE(self_heal_lookup_native(0x100, 0, nullptr)) << "healed with no request";
    g_cpu.R[14] = 0x08000400;
    runtime_call_push_return(0x08000400);
    EXPECT_EQ(self_heal_call_native(0x100, false), 1);
    EXPECT_EQ(g_cpu.R[0], 6u);
    std::ifstream in(cache / "wanted");
    const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char line[24];
    std::snprintf(line, sizeof line, "%llx\n", (unsigned long long)self_heal_key(0x08000400, 1));
    EXPECT_EQ(left, line);
    s.queue.clear();
    s.stop = false;
    s.cache_dir.clear();
    s.bios_copy.clear();
    unsetenv("TOLVANE_HEAL_BACKEND");
}

// A unit the last session left compiling is waited for: a request of a pc
// inside its function, queued meanwhile, is served by the unit once it
// finishes rather than compiled a second time.
TEST_F(SelfHealCore, APcOfAFunctionLeftCompilingIsNotCompiledAgain) {
    SelfHealState& s = heal_state();
    const fs::path folder = test_support::fresh_test_folder("left-unit");
    const fs::path cache = folder / "cache", go = folder / "go", marker = folder / "started";
    fs::create_directories(cache);
    fs::permissions(cache, fs::perms::owner_all, fs::perm_options::replace);
    // tcc: the compile ends well within the worker's wait on a loaded machine too.
    unsetenv("TOLVANE_HEAL_TCC");
    const std::string tcc = heal_compiler_path(kHealBackendTcc);
    {
        std::ofstream(folder / "cc.sh") << "#!/bin/sh\necho started >> '" << marker.string() << "'\nwhile [ ! -e '"
                                        << go.string() << "' ]; do sleep 0.02; done\nexec '" << tcc << "' \"$@\"\n";
    }
    fs::permissions(folder / "cc.sh", fs::perms::owner_all);
    setenv("TOLVANE_HEAL_TCC", (folder / "cc.sh").c_str(), 1);
    s.cache_dir = cache.string();
    s.backend = kHealBackendTcc;
    overlay_callbacks_fill(g_overlay_callbacks);
    s.bios_copy.assign(0x4000, 0);
    // stmfd sp!, {lr}; mov r0, #5; add r0, r0, #1; ldmfd sp!, {pc}
    const uint32_t words[] = {0xE92D4000, 0xE3A00005, 0xE2800001, 0xE8BD8000};
    std::memcpy(s.bios_copy.data() + 0x100, words, sizeof words);
    const auto starts = [&] {
        std::ifstream in(marker);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::count(text.begin(), text.end(), '\n');
    };
    // The last session: its compile of the function is left running at its end.
    std::deque<HealRequest> last(1);
    ASSERT_TRUE(heal_request_for(0x100, 0, false, last.front()));
    std::thread session([&] {
        overlay_compile_or_load_many(last, s.cache_dir, &g_overlay_callbacks, s.backend,
                                     [](size_t, bool, const HealedNative&, const std::string&) {});
    });
    for (int i = 0; i < 5000 && starts() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    heal_cancel_compiles(true);
    session.join();
    heal_cancel_compiles(false);
    ASSERT_EQ(starts(), 1);

    s.callee_keys.clear();
    s.heal_callees = true;
    s.stop = false;
    {
        HealRequest inside;
        ASSERT_TRUE(heal_request_for(0x104, 0, false, inside));
        s.queue.push_back(std::move(inside));
    }
    std::thread worker(self_heal_worker_main);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(go) << "go\n";
    for (int i = 0; i < 60000 && !self_heal_lookup_native(0x104, 0, nullptr); ++i) {
        self_heal_drain_completions();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard<std::mutex> lock(s.queue_lock);
        s.stop = true;
    }
    s.queue_wake.notify_all();
    worker.join();
    self_heal_drain_completions();
    EXPECT_TRUE(self_heal_lookup_native(0x104, 0, nullptr));
    EXPECT_EQ(starts(), 1) << "compiled again";
    s.queue.clear();
    s.stop = false;
    s.cache_dir.clear();
    s.bios_copy.clear();
    unsetenv("TOLVANE_HEAL_TCC");
}

// The nice values of this process's threads.
std::vector<int> thread_nice_values() {
    std::vector<int> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 1));
        std::string field;
        for (int i = 0; i < 17 && fields >> field; ++i) {}
        out.push_back(std::atoi(field.c_str()));
    }
    return out;
}

// The worker runs behind the game once the cache's libraries are loaded:
// its thread's nice value is 10 above the thread that started it.
TEST_F(SelfHealCore, TheWorkerRunsBehindTheGame) {
    SelfHealState& s = heal_state();
    const int game = ::getpriority(PRIO_PROCESS, ::gettid());
    const auto behind = [&] {
        const std::vector<int> values = thread_nice_values();
        return std::count(values.begin(), values.end(), std::min(game + 10, 19));
    };
    const auto before = behind();
    s.stop = false;
    std::thread worker(self_heal_worker_main);
    for (int i = 0; i < 5000 && behind() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(behind(), before + 1);
    {
        std::lock_guard<std::mutex> lock(s.queue_lock);
        s.stop = true;
    }
    s.queue_wake.notify_all();
    worker.join();
    s.stop = false;
}

TEST_F(SelfHealCore, StartUpSwitchesDecideWhetherAWorkerRuns) {
    SelfHealState& s = heal_state();
    const std::string cache = test_support::fresh_test_folder("startup").string();
    setenv("TOLVANE_HEAL_CACHE", cache.c_str(), 1);
    setenv("TOLVANE_HEAL_BACKEND", "tcc", 1);
    struct Case {
        const char* strict;
        const char* recompile;
        std::string line;  // the start line's beginning
        bool worker;
    } cases[] = {
        {nullptr, "off", "self_heal_recompile=DISABLED (TOLVANE_SELFHEAL_RECOMPILE=0 - pure Stage-1 interpreter "
                         "bridge this session)\n", false},
        {nullptr, "false", "self_heal_recompile=DISABLED (TOLVANE_SELFHEAL_RECOMPILE=0", false},
        {nullptr, "0", "self_heal_recompile=DISABLED (TOLVANE_SELFHEAL_RECOMPILE=0", false},
        {nullptr, "OFF", "self_heal_recompile=ENABLED backend=tcc cache=\"" + cache + "/abc/tcc/linux-x64/abi" + std::to_string(armv4t::kOverlayAbi) + "-ram3\" "
                         "warm_loaded=0\n", true},
        {nullptr, "no", "self_heal_recompile=ENABLED backend=tcc", true},
        {"1", nullptr, "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED "
                       "interpreter_bridge=ABORT\n", false},
    };
    for (const Case& c : cases) {
        if (c.strict) setenv("TOLVANE_STRICT_STATIC", c.strict, 1);
        else unsetenv("TOLVANE_STRICT_STATIC");
        if (c.recompile) setenv("TOLVANE_SELFHEAL_RECOMPILE", c.recompile, 1);
        else unsetenv("TOLVANE_SELFHEAL_RECOMPILE");
        s.active = false;
        const std::string out = test_support::capture_output([] { self_heal_init("", "abc", nullptr); }).out;
        EXPECT_EQ(out.substr(0, c.line.size()), c.line) << out;
        EXPECT_EQ(s.worker.joinable(), c.worker) << c.line;
        EXPECT_EQ(s.active, c.worker) << c.line;
        self_heal_shutdown();
        EXPECT_FALSE(s.worker.joinable());
        EXPECT_FALSE(s.active);
    }
    for (const char* v : {"TOLVANE_HEAL_CACHE", "TOLVANE_HEAL_BACKEND", "TOLVANE_STRICT_STATIC", "TOLVANE_SELFHEAL_RECOMPILE"})
        unsetenv(v);
}

// A warm start maps the heal cache by its names alone: however many
// libraries it holds, the finder runs not once and nothing is loaded before
// the first use of a pc, which then (where native sets are recorded, which
// take no library the worker loads ahead) loads just that library.
TEST_F(SelfHealCore, AWarmStartMapsTheCacheWithoutTheFinderAndLoadsAtFirstUse) {
    SelfHealState& s = heal_state();
    const HealedCache cache = healed_cache("warm");
    ASSERT_FALSE(cache.library.empty());
    // 1,500 more of other BIOS pcs, named for code that is not there.
    std::string text;
    {
        std::ifstream in(cache.manifest);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t end_line = text.find("end 0x");
    ASSERT_NE(end_line, std::string::npos) << text;
    for (uint32_t pc = 0x1000; pc < 0x1000 + 4 * 1500; pc += 4) {
        char stem[32], end[32];
        std::snprintf(stem, sizeof stem, "%08X_12345678_a", pc);
        std::snprintf(end, sizeof end, "end 0x%08X\n", pc + 12);
        fs::copy_file(cache.library, cache.folder / (std::string(stem) + ".so"));
        std::ofstream(cache.folder / (std::string(stem) + ".sum")) << text.substr(0, end_line) << end;
    }

    s.live.clear();
    s.failed.clear();
    const uint64_t sources = overlay_sources_built();
    const std::string out = test_support::capture_output([&] { self_heal_init("", "warm", &cache.bios); }).out;
    EXPECT_NE(out.find("warm_loaded=1501\n"), std::string::npos) << out;
    EXPECT_EQ(overlay_sources_built(), sources) << "no finder before the first frame";
    EXPECT_TRUE(s.live.empty()) << "nothing loaded before its first use";
    s.install_mode = 1;
    EXPECT_TRUE(runtime_has_native_code(0x100, false));

    g_cpu.R[14] = 0x08000400;
    runtime_call_push_return(0x08000400);
    EXPECT_EQ(self_heal_call_native(0x100, false), 1);
    EXPECT_EQ(g_cpu.R[0], 6u);
    EXPECT_EQ(s.live.size(), 1u);
    // A library named for other code is not loaded, and stays in the cache.
    EXPECT_EQ(self_heal_call_native(0x1000, false), 0);
    EXPECT_TRUE(fs::exists(cache.folder / "00001000_12345678_a.so"));
    EXPECT_EQ(overlay_sources_built(), sources);
    s.install_mode = 0;
    self_heal_shutdown();
    for (const char* v : {"TOLVANE_HEAL_CACHE", "TOLVANE_HEAL_BACKEND", "TOLVANE_SYNC_OVERLAY_HEAL"}) unsetenv(v);
}

// The worker loads the cache's libraries of ROM and BIOS code ahead of their
// first use; the guest thread takes one at a drain unless it has loaded it
// itself meanwhile, and none while native sets are recorded or replayed.
TEST_F(SelfHealCore, AWarmStartLoadsTheCacheInTheBackground) {
    SelfHealState& s = heal_state();
    const gba::GbaBiosImage bios = bios_healed_into_cache("preload");

    s.live.clear();
    ++s.generation;
    test_support::capture_output([&] { self_heal_init("", "preload", &bios); });
    // Met before the worker's load arrives: neither loaded here nor asked for.
    EXPECT_FALSE(self_heal_has_native(0x100, false));
    EXPECT_FALSE(self_heal_request(0x100, 0));
    EXPECT_TRUE(s.queue.empty());
    EXPECT_TRUE(s.live.empty());
    for (int i = 0; i < 5000 && !self_heal_lookup_native(0x100, 0, nullptr); ++i) {
        self_heal_drain_completions();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(self_heal_lookup_native(0x100, 0, nullptr)) << "live with no call";
    EXPECT_FALSE(s.cached.count(self_heal_key(0x100, 0)));
    g_cpu.R[14] = 0x08000400;
    runtime_call_push_return(0x08000400);
    EXPECT_EQ(self_heal_call_native(0x100, false), 1);
    EXPECT_EQ(g_cpu.R[0], 6u);
    self_heal_shutdown();

    // One loaded ahead of a first use that came first (no longer cached), or
    // while a native set is recorded, is left alone.
    const uint64_t a = self_heal_key(0x08000100, 1), b = self_heal_key(0x08000200, 0);
    s.cached = {{b, CachedLibrary{}}};
    const auto post_both = [&] {
        for (uint64_t key : {a, b}) {
            HealCompletion c;
            c.key = key;
            c.success = 1;
            c.result = healed(uint32_t(key >> 1), uint8_t(key & 1), native_a);
            c.preloaded = 1;
            s.completions.push_back(c);
            s.posted += 1;
        }
        self_heal_drain_completions();
    };
    s.install_mode = 1;
    post_both();
    EXPECT_FALSE(s.live.count(a) || s.live.count(b));
    EXPECT_TRUE(s.cached.count(b));
    s.install_mode = 0;
    post_both();
    EXPECT_FALSE(s.live.count(a));
    EXPECT_TRUE(s.live.count(b));
    EXPECT_TRUE(s.cached.empty());
    for (const char* v : {"TOLVANE_HEAL_CACHE", "TOLVANE_HEAL_BACKEND", "TOLVANE_SYNC_OVERLAY_HEAL"}) unsetenv(v);
}

// A warm start marks no pc whose library the worker loads ahead: nothing
// runs there before its load goes live. Recorded native sets, which take a
// library at its first use, see the marks again.
TEST_F(SelfHealCore, AWarmStartMarksNoPcTheWorkerLoadsAhead) {
    SelfHealState& s = heal_state();
    const HealedCache cache = healed_cache("unmarked");
    ASSERT_FALSE(cache.library.empty());
    // Named for code that is not there: its load fails.
    fs::copy_file(cache.library, cache.folder / "00002000_12345678_a.so");
    fs::copy_file(cache.manifest, cache.folder / "00002000_12345678_a.sum");
    s.live.clear();
    ++s.generation;
    test_support::capture_output([&] { self_heal_init("", "unmarked", &cache.bios); });
    EXPECT_FALSE(tolvane::runtime_code_may_be_present(0x2000));
    self_heal_set_install_mode(1);
    const bool marked_again = tolvane::runtime_code_may_be_present(0x2000) || !s.cached.count(self_heal_key(0x2000, 0));
    EXPECT_TRUE(marked_again) << "marked again while it is cached";
    self_heal_set_install_mode(0);
    self_heal_shutdown();
    // Once its load has failed nothing runs there: a lookup takes the mark back.
    s.cached.clear();
    ++s.generation;
    s.active = true;
    runtime_mark_native_code(0x2000);
    EXPECT_FALSE(runtime_has_native_code(0x2000, false));
    EXPECT_FALSE(tolvane::runtime_code_may_be_present(0x2000));
    for (const char* v : {"TOLVANE_HEAL_CACHE", "TOLVANE_HEAL_BACKEND", "TOLVANE_SYNC_OVERLAY_HEAL"}) unsetenv(v);
}

// A library the worker is still loading answers nothing: the presence mark
// of its pc is taken back until it goes live (or, where native sets are
// recorded, loads at its first use), and its calls are settled meanwhile.
TEST_F(SelfHealCore, APcWhoseLibraryTheWorkerLoadsHasNoPresenceBitUntilItIsLive) {
    SelfHealState& s = heal_state();
    const uint32_t pc = 0x09000600;
    const uint64_t key = self_heal_key(pc, 1);
    CachedLibrary library;
    library.preloading = true;
    s.cached = {{key, library}};
    ++s.generation;
    runtime_mark_native_code(pc);
    EXPECT_FALSE(runtime_has_native_code(pc, true));
    EXPECT_FALSE(tolvane::runtime_code_may_be_present(pc)) << "taken back";
    EXPECT_FALSE(self_heal_request(pc, 1));
    EXPECT_TRUE(s.queue.empty());
    const uint64_t* const* settled = self_heal_settled_calls();
    const uint32_t granule = (pc & 0xFFFFFFu) >> 1;
    ASSERT_NE(settled[256 + 0x09], nullptr);
    EXPECT_TRUE((settled[256 + 0x09][granule >> 6] >> (granule & 63u)) & 1u);

    // Recorded native sets take a library at its first use: looked up there.
    self_heal_set_install_mode(1);
    EXPECT_TRUE(tolvane::runtime_code_may_be_present(pc));
    self_heal_set_install_mode(0);
    EXPECT_FALSE(runtime_has_native_code(pc, true));
    EXPECT_FALSE(tolvane::runtime_code_may_be_present(pc));

    // The worker's load goes live at a drain, its pc marked again.
    HealCompletion c;
    c.key = key;
    c.success = 1;
    c.result = healed(pc, 1, native_a);
    c.preloaded = 1;
    s.completions.push_back(c);
    s.posted += 1;
    self_heal_drain_completions();
    EXPECT_TRUE(runtime_has_native_code(pc, true));
    EXPECT_TRUE(s.unmarked.empty() || !s.cached.count(key));
    s.cached.clear();
}

}  // namespace
