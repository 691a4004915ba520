// The program on one of our guest images with no translated code: every pc
// misses, is bridged, and is healed into an overlay library that dispatch
// then calls; the heal cache carries the libraries into the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "armv4t/arm_codegen/overlay_source.hpp"
#include "common/crc32.hpp"
#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/snapshot_file.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

constexpr int kFrames = 300;
// The background run's frames: long enough for its compiles to land while it
// runs (a run of kFrames takes less than a compile on a fast interpreter).
constexpr int kBackgroundFrames = 3000;

fs::path guest(const char* stem) { return fs::path(HARROWFEN_GUEST_DIR) / (std::string(stem) + ".gba"); }

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    ProgramResult result;
    std::string ewram, iwram;  // digests of the final memories
    uint32_t last_bios_word = 0;  // the bus's, kept in its saved state
};

// One headless run of `frames` frames with the state dumped at the end.
Outcome run(const fs::path& dir, const fs::path& rom, std::vector<std::pair<std::string, std::string>> env,
            bool paced, const char* built = HARROWFEN_PROGRAM, int frames = kFrames) {
    fs::create_directories(dir);
    const fs::path program = test_support::private_program_copy(built, dir);
    const fs::path state = dir / "final.state";
    env.push_back({"TOLVANE_IDLE_ELISION", "0"});
    std::vector<std::string> args = {"--no-window", "--frames", std::to_string(frames), "--bios",
                                     test_support::guest_bios_path()->string(), "--bios-hle", "--rom", rom.string(),
                                     "--rom-sha1", test_support::file_sha1(rom), "--save", (dir / "image.sav").string(),
                                     "--dump-state", state.string()};
    if (!paced) args.push_back("--uncapped");
    Outcome r;
    r.result = test_support::run_program(program.string(), args, env, dir);
    std::vector<uint8_t> file(0), bus;
    const std::string bytes = read_text(state);
    file.assign(bytes.begin(), bytes.end());
    if (test_support::snapshot_file_section(file, "BUS0", bus) && bus.size() >= 0x48000) {
        r.ewram = tolvane::sha1_hex(tolvane::sha1_digest(bus.data(), 0x40000));
        r.iwram = tolvane::sha1_hex(tolvane::sha1_digest(bus.data() + 0x40000, 0x8000));
    }
    // After the work RAMs, palette RAM, VRAM and OAM.
    if (constexpr size_t at = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400; bus.size() >= at + 4)
        std::memcpy(&r.last_bios_word, bus.data() + at, 4);
    return r;
}

// The memories of `seen` are those of the reference run.
void expect_same_memories(const Outcome& seen, const Outcome& reference) {
    ASSERT_EQ(reference.result.exit_code, 0) << reference.result.err;
    ASSERT_FALSE(reference.ewram.empty());
    EXPECT_EQ(seen.ewram, reference.ewram);
    EXPECT_EQ(seen.iwram, reference.iwram);
}

size_t count_lines_starting(const std::string& text, const std::string& prefix) {
    size_t n = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) ++n;
        at = end + 1;
    }
    return n;
}

// The libraries of a cache folder: name -> pc, crc, mode letter.
struct CachedLibrary {
    std::string stem;
    uint32_t pc = 0, crc = 0;
    char mode = 0;
};
std::vector<CachedLibrary> cached_libraries(const fs::path& folder) {
    std::vector<CachedLibrary> out;
    std::error_code ec;
    const std::regex name("([0-9A-F]{8})_([0-9A-F]{8})_([at])\\.so");
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, name)) continue;
        out.push_back({file.substr(0, 19), uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2], nullptr, 16)),
                       m[3].str()[0]});
    }
    return out;
}

class SelfHealProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
        dir = test_support::fresh_test_folder("heal");
    }
    fs::path dir;
};

TEST_F(SelfHealProgram, BackgroundHealsAreCalledCachedAndLeaveTheInterpretersMemory) {
    const fs::path rom = guest("vblank_wait");
    const std::string sha1 = test_support::file_sha1(rom);
    const fs::path cache = dir / "cache";
    const std::vector<std::pair<std::string, std::string>> base = {
        {"TOLVANE_HEAL_CACHE", cache.string()}, {"TOLVANE_COVERAGE_JSON", (dir / "coverage.json").string()},
        {"TOLVANE_MISS_FRAG", (dir / "misses.toml.frag").string()}};

    // A loaded machine can finish the run before any compile lands: run
    // again from an empty cache, four times as long each time, until one does.
    int frames = kBackgroundFrames;
    Outcome first = run(dir / "first", rom, base, true, HARROWFEN_PROGRAM, frames);
    for (int tries = 0; tries < 3 && first.result.out.find(" [HEALED->native]") == std::string::npos; ++tries) {
        fs::remove_all(cache);
        fs::remove(dir / "coverage.json");
        fs::remove(dir / "misses.toml.frag");
        frames *= 4;
        first = run(dir / "first", rom, base, true, HARROWFEN_PROGRAM, frames);
    }
    ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
    const fs::path folder = fs::absolute(cache) / sha1 / "gcc" / "linux-x64" / ("abi" + std::to_string(armv4t::kOverlayAbi) + "-ram3");
    EXPECT_EQ(first.result.out_line("self_heal_recompile="),
              "self_heal_recompile=ENABLED backend=gcc cache=\"" + folder.string() + "\" warm_loaded=0");
    EXPECT_EQ(count_lines_starting(first.result.err, "self_heal: NOT_STATIC"), 1u) << first.result.err;
    EXPECT_TRUE(first.result.has_out_line("self_heal_coverage=NOT_STATIC")) << first.result.out;
    EXPECT_NE(first.result.out.find(" [HEALED->native]"), std::string::npos) << first.result.out;

    const std::string json = read_text(dir / "coverage.json");
    EXPECT_NE(json.find("\"phase\":\"exit\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"healed\":true"), std::string::npos) << json;

    // Each library is named by its pc and the CRC-32 of the code it was
    // built from, with the source and the compiler's log beside it.
    const std::string image = read_text(rom), bios = read_text(*test_support::guest_bios_path());
    const std::vector<CachedLibrary> libraries = cached_libraries(folder);
    ASSERT_FALSE(libraries.empty());
    for (const CachedLibrary& lib : libraries) {
        const std::string source = read_text(folder / (lib.stem + ".c"));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(source, m, std::regex("end=0x([0-9A-F]{8})"))) << lib.stem;
        const uint32_t end = uint32_t(std::stoul(m[1], nullptr, 16));
        ASSERT_GT(end, lib.pc);
        // BIOS functions are named by the bytes of the BIOS, the others by the ROM's.
        const std::string& code = lib.pc < 0x4000 ? bios : image;
        const uint32_t at = lib.pc < 0x4000 ? lib.pc : lib.pc - 0x08000000u;
        ASSERT_LE(size_t(end - lib.pc) + at, code.size()) << lib.stem;
        EXPECT_EQ(lib.crc, tolvane::crc32(code.data() + at, end - lib.pc)) << lib.stem;
        EXPECT_TRUE(fs::exists(folder / (lib.stem + ".log"))) << lib.stem;
    }

    // Natives dispatch into pcs the bridge never handed over; a run that
    // heals each miss at once puts all of them into the cache (the tiny
    // compiler's folder, which every start loads as well).
    std::vector<std::pair<std::string, std::string>> complete = base;
    complete.push_back({"TOLVANE_SYNC_OVERLAY_HEAL", "1"});
    complete.push_back({"TOLVANE_HEAL_BACKEND", "tcc"});
    ASSERT_EQ(run(dir / "complete", rom, complete, false).result.exit_code, 0);
    // The next run loads them and needs no compiler for them: this one fails
    // if run. (A loaded machine can leave heals the first run asked for, or
    // this one asks for, that no run has made: those it compiles.)
    const fs::path marker = dir / "compiler-ran";
    const fs::path script = dir / "no-compiler.sh";
    std::ofstream(script) << "#!/bin/sh\necho ran >> '" << marker.string() << "'\nexit 1\n";
    fs::permissions(script, fs::perms::owner_all);
    std::vector<std::pair<std::string, std::string>> again = base;
    again.push_back({"TOLVANE_HEAL_CXX", script.string()});
    std::set<std::string> cached_pcs;
    for (const fs::path& cached : {folder, folder.parent_path().parent_path().parent_path() / "tcc" / "linux-x64" /
                                              folder.filename()})
        for (const CachedLibrary& lib : cached_libraries(cached)) cached_pcs.insert(lib.stem.substr(0, 8));
    ASSERT_FALSE(cached_pcs.empty());
    const Outcome second = run(dir / "second", rom, again, false);
    ASSERT_EQ(second.result.exit_code, 0) << second.result.err;
    std::smatch warm;
    const std::string line = second.result.out_line("self_heal_recompile=");
    ASSERT_TRUE(std::regex_search(line, warm, std::regex("warm_loaded=([0-9]+)$"))) << line;
    EXPECT_GE(std::stoi(warm[1]), 1);
    const std::string& err = second.result.err;
    const std::regex failed("compile FAILED for 0x([0-9A-F]{8})");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), failed); it != std::sregex_iterator(); ++it)
        EXPECT_FALSE(cached_pcs.count((*it)[1].str())) << "a cached heal compiled again: " << err;
    // A background heal may land after the first run's last call on a loaded
    // machine; the warm start calls its natives from the first miss on.
    const std::string warm_json = read_text(dir / "coverage.json");
    std::smatch calls;
    ASSERT_TRUE(std::regex_search(warm_json, calls, std::regex("\"healed_native\":[0-9]+,\"native_calls\":([0-9]+)")));
    EXPECT_GT(std::stoull(calls[1]), 0u) << warm_json;

    // Natives and the bridge leave the same memories.
    const Outcome bridged = run(dir / "bridged", rom, {{"TOLVANE_SELFHEAL_RECOMPILE", "off"}}, false);
    ASSERT_EQ(bridged.result.exit_code, 0) << bridged.result.err;
    EXPECT_TRUE(bridged.result.has_out_line("self_heal_recompile=DISABLED (TOLVANE_SELFHEAL_RECOMPILE=0"));
    ASSERT_FALSE(bridged.ewram.empty());
    const Outcome bridged_long = run(dir / "bridged-long", rom, {{"TOLVANE_SELFHEAL_RECOMPILE", "off"}}, false,
                                     HARROWFEN_PROGRAM, frames);
    ASSERT_FALSE(bridged_long.ewram.empty());
    EXPECT_EQ(first.ewram, bridged_long.ewram);
    EXPECT_EQ(first.iwram, bridged_long.iwram);
    EXPECT_EQ(second.ewram, bridged.ewram);
    EXPECT_EQ(second.iwram, bridged.iwram);
}

TEST_F(SelfHealProgram, SynchronousAndTinyCompilerHealsLeaveTheInterpretersMemory) {
    const fs::path rom = guest("vblank_wait");
    const Outcome bridged = run(dir / "bridged", rom, {{"TOLVANE_SELFHEAL_RECOMPILE", "0"}}, false);
    ASSERT_EQ(bridged.result.exit_code, 0) << bridged.result.err;
    const Outcome synced = run(dir / "sync", rom,
                         {{"TOLVANE_HEAL_CACHE", (dir / "sync-cache").string()}, {"TOLVANE_SYNC_OVERLAY_HEAL", "1"}},
                         false);
    ASSERT_EQ(synced.result.exit_code, 0) << synced.result.err;
    EXPECT_NE(synced.result.out.find(" [HEALED->native]"), std::string::npos) << synced.result.out;
    EXPECT_EQ(synced.ewram, bridged.ewram);
    EXPECT_EQ(synced.iwram, bridged.iwram);

    const Outcome tcc = run(dir / "tcc", rom,
                        {{"TOLVANE_HEAL_CACHE", (dir / "tcc-cache").string()}, {"TOLVANE_HEAL_BACKEND", "tcc"},
                         {"TOLVANE_SYNC_OVERLAY_HEAL", "1"}},
                        false);
    ASSERT_EQ(tcc.result.exit_code, 0) << tcc.result.err;
    EXPECT_NE(tcc.result.out_line("self_heal_recompile=").find("backend=tcc"), std::string::npos);
    EXPECT_NE(tcc.result.out.find(" [HEALED->native]"), std::string::npos) << tcc.result.out << tcc.result.err;
    EXPECT_EQ(tcc.ewram, bridged.ewram);
    EXPECT_EQ(tcc.iwram, bridged.iwram);
}

// The forced interpreter runs every instruction itself: a miss on its way
// (the vector of an interrupt) asks for no heal, and no cache is made.
TEST_F(SelfHealProgram, TheForcedInterpreterAsksForNoHeal) {
    const fs::path cache = dir / "cache";
    const ProgramResult r = run(dir / "forced", guest("vblank_wait"),
                                {{"TOLVANE_HEAL_CACHE", cache.string()}, {"TOLVANE_FORCE_INTERP", "1"}}, false)
                                .result;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out_line("self_heal_recompile=").rfind("self_heal_recompile=DISABLED (TOLVANE_FORCE_INTERP=1", 0), 0u)
        << r.out;
    const std::string coverage = r.out_line("self_heal_coverage=");
    EXPECT_NE(coverage.find(" inflight=0 "), std::string::npos) << coverage;
    EXPECT_NE(coverage.find(" healed_native=0 "), std::string::npos) << coverage;
    EXPECT_FALSE(fs::exists(cache));
}

// A handler that switches IME off and spins never returns: at the next
// VBlank it is left to the run loop, whose frames then come as the spin goes
// on, and the bounded run ends at its limit on both back ends.
TEST_F(SelfHealProgram, AHandlerSpinningWithInterruptsOffIsLeftToTheRunLoop) {
    const fs::path rom = guest("irq_handler_spin");
    for (const char* force : {"0", "1"}) {
        SCOPED_TRACE(force);
        const ProgramResult r = run(dir / force, rom,
                                    {{"TOLVANE_HEAL_CACHE", (dir / "cache").string()}, {"TOLVANE_FORCE_INTERP", force}},
                                    false)
                                    .result;
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out_line("bounded_run ").rfind("bounded_run start_frame=0 end_frame=300 ", 0), 0u) << r.out;
        EXPECT_EQ(count_lines_starting(r.err, "runtime_irq: handler at depth 1 still running at the next VBlank"), 1u)
            << r.err;
    }
}

// A compile still running at exit is not waited for, and not lost: it
// finishes on its own after the session and the next session commits its
// library at start. The compiler here blocks until the test lets it go, so
// the first session cannot have waited for it; the second session's
// compiler always fails, so its natives are the first session's.
TEST_F(SelfHealProgram, ExitLeavesACompileToFinishForTheNextSession) {
    const fs::path marker = dir / "compiler-ran";
    const fs::path go = dir / "go";
    const fs::path script = dir / "slow-compiler.sh";
    std::ofstream(script) << "#!/bin/sh\necho started >> '" << marker.string() << "'\nwhile [ ! -e '" << go.string()
                          << "' ]; do sleep 0.05; done\necho finished >> '" << marker.string() << "'\nexec g++ \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    const fs::path cache = dir / "cache";
    const ProgramResult first = run(dir / "first", guest("vblank_wait"),
                                    {{"TOLVANE_HEAL_CACHE", cache.string()},
                                     {"TOLVANE_HEAL_BACKEND", "gcc"},
                                     {"TOLVANE_HEAL_CXX", script.string()}},
                                    false)
                                    .result;
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // Each slot may have started a compile; none was waited for.
    const std::string ran = read_text(marker);
    EXPECT_GE(count_lines_starting(ran, "started"), 1u) << ran;
    EXPECT_EQ(ran.find("finished"), std::string::npos) << ran;
    EXPECT_EQ(first.err.find("compile FAILED"), std::string::npos) << first.err;
    EXPECT_NE(first.out_line("self_heal_coverage=").find(" healed_native=0 "), std::string::npos) << first.out;

    const auto files_ending = [&](const std::string& suffix) {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(cache)) {
            const std::string name = e.path().filename().string();
            n += name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
        return n;
    };
    const size_t left = files_ending(".unit");
    ASSERT_GE(left, 1u);
    // The heat sampled while the compiles ran is kept for the next session.
    size_t heat_files = 0;
    for (const auto& e : fs::recursive_directory_iterator(cache))
        if (e.path().filename() == "heat") {
            ++heat_files;
            EXPECT_TRUE(std::regex_match(read_text(e.path()), std::regex("([0-9a-f]+ [1-9][0-9]*\n)+")))
                << read_text(e.path());
        }
    EXPECT_EQ(heat_files, 1u);
    std::ofstream(go) << "go\n";
    for (int i = 0; i < 1200 && files_ending(".done") < left; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(files_ending(".done"), left);

    const ProgramResult second = run(dir / "second", guest("vblank_wait"),
                                     {{"TOLVANE_HEAL_CACHE", cache.string()},
                                      {"TOLVANE_HEAL_BACKEND", "gcc"},
                                      {"TOLVANE_HEAL_CXX", "/bin/false"}},
                                     false)
                                     .result;
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out_line("self_heal_coverage=").find(" healed_native=0 "), std::string::npos) << second.out;
    EXPECT_EQ(files_ending(".done"), 0u);
}

// Natives that pass control to each other by BX for ever. Built without
// sibling calls (the tiny compiler), each pass nests a dispatch: at the host
// stack's budget dispatch gives way (with the unwind report) and the run loop
// goes on from R15, where the stack would overflow. Built with them (g++), a
// native ends in the dispatcher's tail and the dispatcher calls the next in
// its own: one host frame, no unwind at all. Either way the run ends at its
// limit with the interpreter's memory.
TEST_F(SelfHealProgram, NativesPassingControlOnForEverStayWithinTheHostStack) {
    const fs::path rom = guest("native_chain");
    const Outcome interp = run(dir / "interp", rom, {{"TOLVANE_FORCE_INTERP", "1"}}, false);
    for (const auto& [backend, unwinds] : {std::pair<std::string, bool>{"tcc", true}, {"gcc", false}}) {
        SCOPED_TRACE(backend);
        const Outcome native = run(dir / backend, rom,
                                   {{"TOLVANE_HEAL_CACHE", (dir / ("cache-" + backend)).string()},
                                    {"TOLVANE_HEAL_BACKEND", backend},
                                    {"TOLVANE_SYNC_OVERLAY_HEAL", "1"}},
                                   false);
        ASSERT_EQ(native.result.exit_code, 0) << native.result.err.substr(0, 2000);
        EXPECT_EQ(native.result.out_line("bounded_run ").rfind("bounded_run start_frame=0 end_frame=300 ", 0), 0u)
            << native.result.out;
        EXPECT_EQ(native.result.has_err_line("runtime: present-in-place host-stack unwind used="), unwinds)
            << native.result.err;
        expect_same_memories(native, interp);
    }
}

// Natives of BIOS code leave what the bus's fetches of its instructions
// leave: the BIOS's open-bus latch, which the guest's handler and main loop
// read from outside the BIOS into its log (EWRAM), and the last BIOS word,
// which the IRQ dispatcher's return leaves in the saved state.
TEST_F(SelfHealProgram, BiosNativesLeaveTheLatchAndTheLastBiosWordAsTheInterpreter) {
    const fs::path rom = guest("bios_latch");
    const Outcome interp = run(dir / "interp", rom, {{"TOLVANE_FORCE_INTERP", "1"}}, false);
    const Outcome native = run(dir / "native", rom,
                               {{"TOLVANE_HEAL_CACHE", (dir / "cache").string()}, {"TOLVANE_SYNC_OVERLAY_HEAL", "1"}},
                               false);
    ASSERT_EQ(native.result.exit_code, 0) << native.result.err;
    // The dispatcher's pushes and its return both ran as natives.
    EXPECT_NE(native.result.out.find("bridged 0x00000128 (arm) x1 [HEALED->native]"), std::string::npos)
        << native.result.out;
    EXPECT_NE(native.result.out.find("bridged 0x00000138 (arm) x1 [HEALED->native]"), std::string::npos)
        << native.result.out;
    expect_same_memories(native, interp);
    EXPECT_NE(interp.last_bios_word, 0u);
    EXPECT_EQ(native.last_bios_word, interp.last_bios_word) << std::hex << native.last_bios_word;
}

// A function without a native, called from a native, is bridged as a call;
// a native for the routine it calls in turn is entered from the bridge, as
// translated code would call it, and the memories stay the interpreter's.
TEST_F(SelfHealProgram, ABridgedCallCallsTheNativesItMeets) {
    const fs::path rom = guest("bridged_call_chain");
    const fs::path cache = dir / "cache";
    ASSERT_EQ(run(dir / "fill", rom,
                  {{"TOLVANE_HEAL_CACHE", cache.string()},
                   {"TOLVANE_HEAL_BACKEND", "tcc"},
                   {"TOLVANE_SYNC_OVERLAY_HEAL", "1"}},
                  false)
                  .result.exit_code,
              0);
    // The middle function's library goes (it lies last in the image), and
    // nothing can be compiled.
    const fs::path folder = fs::absolute(cache) / test_support::file_sha1(rom) / "tcc" / "linux-x64" / ("abi" + std::to_string(armv4t::kOverlayAbi) + "-ram3");
    std::vector<CachedLibrary> libraries = cached_libraries(folder);
    ASSERT_GE(libraries.size(), 2u);
    std::sort(libraries.begin(), libraries.end(), [](auto& a, auto& b) { return a.pc < b.pc; });
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(libraries.back().stem, 0) == 0) fs::remove(entry.path());
    const fs::path script = dir / "no-compiler.sh";
    std::ofstream(script) << "#!/bin/sh\nexit 1\n";
    fs::permissions(script, fs::perms::owner_all);

    const Outcome healed = run(dir / "healed", rom,
                               {{"TOLVANE_HEAL_CACHE", cache.string()},
                                {"TOLVANE_HEAL_BACKEND", "gcc"},
                                {"TOLVANE_HEAL_CXX", script.string()},
                                {"TOLVANE_COVERAGE_JSON", (dir / "coverage.json").string()}},
                               false);
    ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
    const std::string json = read_text(dir / "coverage.json");
    std::smatch calls;
    ASSERT_TRUE(std::regex_search(json, calls, std::regex("\"healed_native\":[0-9]+,\"native_calls\":([0-9]+)")))
        << json;
    EXPECT_GT(std::stoull(calls[1]), 1000u) << json;

    expect_same_memories(healed, run(dir / "interp", rom, {{"TOLVANE_FORCE_INTERP", "1"}}, false));
}

#ifdef HARROWFEN_RAM_PRODUCT
// The misses a coverage report lists: pc -> (healed, native calls).
std::map<uint32_t, std::pair<bool, uint64_t>> misses_in(const std::string& json) {
    std::map<uint32_t, std::pair<bool, uint64_t>> out;
    const std::regex entry("\\{\"pc\":\"0x([0-9A-F]{8})\",\"mode\":\"(arm|thumb)\",\"bridged\":[0-9]+,\"healed\":(true|false),"
                           "\"native_calls\":([0-9]+)");
    for (std::sregex_iterator it(json.begin(), json.end(), entry), end; it != end; ++it)
        out[uint32_t(std::stoul((*it)[1], nullptr, 16))] = {(*it)[3] == "true", std::stoull((*it)[4])};
    return out;
}

// A product without the routines that run from RAM: each call into IWRAM or
// EWRAM misses, heals from the bytes RAM holds then, and is called from then
// on; the copy whose code the guest keeps patching falls back to the bridge,
// and the memories stay the interpreter's.
TEST_F(SelfHealProgram, RamRoutinesHealToNativesAndLeaveTheInterpretersMemory) {
    const fs::path rom = guest("ram_fragments");
    const Outcome healed = run(dir / "ram", rom,
                               {{"TOLVANE_HEAL_CACHE", (dir / "cache").string()},
                                {"TOLVANE_COVERAGE_JSON", (dir / "coverage.json").string()},
                                {"TOLVANE_RAM_OVERLAY_HEAL", "1"},
                                {"TOLVANE_SYNC_OVERLAY_HEAL", "1"},
                                {"TOLVANE_SELFHEAL_VERBOSE", "1"}},
                               false, HARROWFEN_RAM_PRODUCT);
    ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
    const std::map<uint32_t, std::pair<bool, uint64_t>> misses = misses_in(read_text(dir / "coverage.json"));
    // The ARM routine at its three places (crt0's IWRAM copy, two in EWRAM)
    // and the Thumb routine after each.
    const uint32_t arm_routines[] = {0x02010000u, 0x02018400u};
    size_t iwram = 0, ewram = 0;
    for (const auto& [pc, state] : misses) {
        const bool ram = (pc >> 24) == 0x02 || (pc >> 24) == 0x03;
        if (!ram) continue;
        SCOPED_TRACE(pc);
        EXPECT_TRUE(state.first);
        EXPECT_GT(state.second, 0u);
        ((pc >> 24) == 0x03 ? iwram : ewram) += 1;
        char line[96];
        std::snprintf(line, sizeof line, "self_heal: HEALED RAM 0x%08X (", pc);
        EXPECT_NE(healed.result.err.find(line), std::string::npos) << healed.result.err;
    }
    EXPECT_GE(iwram, 2u);
    EXPECT_GE(ewram, 4u);
    for (uint32_t pc : arm_routines) EXPECT_TRUE(misses.count(pc)) << std::hex << pc;
    // Copy A's first instruction changes every round: its native ran only
    // on the bytes it was made from, the bridge ran the rest.
    const auto patched = misses.find(arm_routines[0]), kept = misses.find(arm_routines[1]);
    ASSERT_TRUE(patched != misses.end() && kept != misses.end());
    EXPECT_LT(patched->second.second, kept->second.second);

    expect_same_memories(
        healed, run(dir / "bridged", rom, {{"TOLVANE_SELFHEAL_RECOMPILE", "off"}}, false, HARROWFEN_RAM_PRODUCT));
}

// Without the switch IWRAM code is healed (under its byte guard) and EWRAM
// code stays on the bridge.
TEST_F(SelfHealProgram, IwramRoutinesHealWithoutTheSwitch) {
    const fs::path rom = guest("ram_fragments");
    const Outcome healed = run(dir / "ram", rom,
                               {{"TOLVANE_HEAL_CACHE", (dir / "cache").string()},
                                {"TOLVANE_COVERAGE_JSON", (dir / "coverage.json").string()},
                                {"TOLVANE_SYNC_OVERLAY_HEAL", "1"}},
                               false, HARROWFEN_RAM_PRODUCT);
    ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
    size_t iwram = 0, ewram = 0;
    for (const auto& [pc, state] : misses_in(read_text(dir / "coverage.json"))) {
        SCOPED_TRACE(pc);
        if ((pc >> 24) == 0x03) {
            EXPECT_TRUE(state.first);
            ++iwram;
        } else if ((pc >> 24) == 0x02) {
            EXPECT_FALSE(state.first);
            ++ewram;
        }
    }
    EXPECT_GE(iwram, 2u);
    EXPECT_GE(ewram, 1u);
    const Outcome bridged =
        run(dir / "bridged", rom, {{"TOLVANE_SELFHEAL_RECOMPILE", "off"}}, false, HARROWFEN_RAM_PRODUCT);
    expect_same_memories(healed, bridged);

    // The next run maps the IWRAM libraries at its start and calls them from
    // the cache, with no compiler to make them again.
    const Outcome warm = run(dir / "warm", rom,
                             {{"TOLVANE_HEAL_CACHE", (dir / "cache").string()},
                              {"TOLVANE_COVERAGE_JSON", (dir / "warm.json").string()},
                              {"TOLVANE_HEAL_CXX", (dir / "no-compiler").string()}},
                             false, HARROWFEN_RAM_PRODUCT);
    ASSERT_EQ(warm.result.exit_code, 0) << warm.result.err;
    EXPECT_NE(warm.result.out_line("self_heal_recompile=").find(" warm_loaded=" + std::to_string(iwram)),
              std::string::npos)
        << warm.result.out;
    const std::string warm_json = read_text(dir / "warm.json");
    std::smatch totals;
    ASSERT_TRUE(std::regex_search(warm_json, totals, std::regex("\"healed_native\":([0-9]+),\"native_calls\":([0-9]+)")))
        << warm_json;
    EXPECT_EQ(std::stoul(totals[1]), iwram) << warm_json;
    EXPECT_GT(std::stoull(totals[2]), 0u);
    // Called from the first dispatch on: no IWRAM pc misses.
    for (const auto& [pc, state] : misses_in(warm_json)) EXPECT_NE(pc >> 24, 0x03u) << std::hex << pc;
    expect_same_memories(warm, bridged);
}
#endif

#ifdef HARROWFEN_PARTIAL_PRODUCT
TEST_F(SelfHealProgram, AProductWithoutTwoFunctionsHealsJustThose) {
    const fs::path rom = guest("vblank_wait");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"TOLVANE_HEAL_CACHE", (dir / "cache").string()}, {"TOLVANE_COVERAGE_JSON", (dir / "coverage.json").string()},
        {"TOLVANE_SYNC_OVERLAY_HEAL", "1"}};
    const Outcome healed = run(dir / "healed", rom, env, false, HARROWFEN_PARTIAL_PRODUCT);
    ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
    const std::string json = read_text(dir / "coverage.json");
    std::smatch distinct;
    ASSERT_TRUE(std::regex_search(json, distinct, std::regex("\"distinct_misses\":([0-9]+)")));
    EXPECT_EQ(distinct[1], "2") << json;
    EXPECT_NE(json.find("\"healed\":true,\"native_calls\":"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"healed\":false"), std::string::npos) << json;
    const Outcome bridged =
        run(dir / "bridged", rom, {{"TOLVANE_SELFHEAL_RECOMPILE", "false"}}, false, HARROWFEN_PARTIAL_PRODUCT);
    ASSERT_EQ(bridged.result.exit_code, 0) << bridged.result.err;
    ASSERT_FALSE(bridged.ewram.empty());
    EXPECT_EQ(healed.ewram, bridged.ewram);
    EXPECT_EQ(healed.iwram, bridged.iwram);
}
#endif

}  // namespace
