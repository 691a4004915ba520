// The run loop as a user meets it: a bounded run ends at its limit with its
// result lines whatever the guest does, and the per-frame services (battery
// flush, memory trace, key-input replay) run at the same guest moment on the
// interpreter bridge and on the forced interpreter.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using Env = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> bytes_of(const fs::path& p) {
    return test_support::read_file_bytes(p).value_or(std::vector<uint8_t>{});
}

std::string sha1_of(const std::vector<uint8_t>& bytes) {
    return tolvane::sha1_hex(tolvane::sha1_digest(bytes.data(), bytes.size()));
}

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The bridge alone: natives healed in the background arrive at moments that
// depend on the machine's load, and change the timing from then on.
Env with_back_end(Env env, bool force_interp) {
    if (force_interp) env.push_back({"TOLVANE_FORCE_INTERP", "1"});
    else env.push_back({"TOLVANE_SELFHEAL_RECOMPILE", "off"});
    return env;
}

// The image of mode_spin with its mode word (after the "MODE" tag) replaced.
std::vector<uint8_t> mode_spin_image(uint32_t mode_word) {
    auto path = test_support::guest_image_path("mode_spin");
    std::vector<uint8_t> rom = path ? bytes_of(*path) : std::vector<uint8_t>{};
    for (size_t i = 0; i + 8 <= rom.size(); i += 4) {
        if (std::memcmp(&rom[i], "MODE", 4) != 0) continue;
        for (int b = 0; b < 4; ++b) rom[i + 4 + b] = uint8_t(mode_word >> (8 * b));
        return rom;
    }
    return {};
}

class RunLoop : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("run_loop");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        auto bios = test_support::guest_bios_path();
        if (!bios) GTEST_SKIP() << "guest images not built";
        bios_ = *bios;
    }
    ProgramResult run(const std::vector<std::string>& args, const Env& env = {}) {
        return test_support::run_program(program_.string(), args, env, dir_);
    }
    // A headless run of `rom` under BIOS service emulation with `limit` (for
    // example {"--frames", "10"}) and the battery save in this test's folder.
    std::vector<std::string> image_run(const fs::path& rom, const std::vector<std::string>& limit,
                                       const fs::path& bios = {}) {
        std::vector<std::string> args = {"--no-window", "--bios", (bios.empty() ? bios_ : bios).string(),
                                         "--bios-hle", "--rom", rom.string(), "--rom-sha1", sha1_of(bytes_of(rom)),
                                         "--save-path", (dir_ / "game.sav").string()};
        args.insert(args.end(), limit.begin(), limit.end());
        return args;
    }
    fs::path dir_;
    fs::path program_;
    fs::path bios_;
};

struct HostileGuest {
    const char* name;
    // Builds the image in `dir` and returns its path (empty: not available).
    fs::path (*image)(const fs::path& dir);
    bool zero_bios;
    Env env;
};

fs::path built(const char* stem) { return test_support::guest_image_path(stem).value_or(fs::path()); }

fs::path mode_spin(const fs::path& dir, uint32_t word, const char* name) {
    std::vector<uint8_t> rom = mode_spin_image(word);
    if (rom.empty()) return {};
    write_bytes(dir / name, rom);
    return dir / name;
}

const HostileGuest kHostileGuests[] = {
    // VBlankIntrWait falls back to a BIOS image of zeros, which runs on in Supervisor mode.
    {"svc5_zero_bios", [](const fs::path&) { return built("vblank_wait"); }, true, {}},
    {"supervisor", [](const fs::path& d) { return mode_spin(d, 0xD3, "svc.gba"); }, false, {}},
    {"irq_mode", [](const fs::path& d) { return mode_spin(d, 0xD2, "irq.gba"); }, false, {}},
    {"undefined_mode", [](const fs::path& d) { return mode_spin(d, 0xDB, "und.gba"); }, false, {}},
    {"abort_mode", [](const fs::path& d) { return mode_spin(d, 0xD7, "abt.gba"); }, false, {}},
    {"invalid_mode", [](const fs::path& d) { return mode_spin(d, 0xC5, "bad.gba"); }, false, {}},
    // The VBlank handler never returns.
    {"stuck_handler", [](const fs::path& d) { return mode_spin(d, 0x11F, "stuck.gba"); }, false, {}},
    {"no_yield_on_vblank", [](const fs::path&) { return built("frame_services"); }, false,
     {{"TOLVANE_YIELD_ON_VBLANK", "0"}}},
};

TEST_F(RunLoop, BoundedRunEndsAtItsLimitWhateverTheGuestDoes) {
    const fs::path zero_bios = dir_ / "zero_bios.bin";
    write_bytes(zero_bios, std::vector<uint8_t>(16384, 0));
    for (const HostileGuest& g : kHostileGuests) {
        const fs::path rom = g.image(dir_);
        if (rom.empty()) GTEST_SKIP() << "guest images not built";
        for (bool force_interp : {false, true}) {
            SCOPED_TRACE(std::string(g.name) + (force_interp ? " forced interpreter" : " bridge"));
            const fs::path bios = g.zero_bios ? zero_bios : fs::path();
            ProgramResult r = run(image_run(rom, {"--frames", "10"}, bios), with_back_end(g.env, force_interp));
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.out_line("bounded_run ").rfind("bounded_run start_frame=0 end_frame=10 ", 0), 0u) << r.out;
            EXPECT_TRUE(r.has_out_line("final_pc=")) << r.out;

            // A step limit ends the run as well.
            ProgramResult steps = run(image_run(rom, {"--steps", "3"}, bios), with_back_end(g.env, force_interp));
            EXPECT_EQ(steps.exit_code, 0) << steps.err;
            EXPECT_NE(steps.out_line("final_pc=").find(" steps=3 "), std::string::npos) << steps.out;
        }
    }
}

// Interrupts back to back and nested keep the host stack flat: hundreds of
// frames on both back ends, with the same guest state on both. The fuzz find
// wanders through unmapped memory, a whole interpreter step per open-bus
// opcode (its overflow came within one frame): a hundred frames of it.
struct InterruptGuest {
    const char* name;
    fs::path (*rom)();
    const char* frames;
};

class InterruptRun : public RunLoop, public ::testing::WithParamInterface<InterruptGuest> {};

TEST_P(InterruptRun, HundredsOfFramesOnBothBackEnds) {
    const fs::path rom = GetParam().rom();
    if (rom.empty() || !fs::exists(rom)) GTEST_SKIP() << GetParam().name << " not available";
    const std::string frames = GetParam().frames;
    std::string counters[2];
    for (bool force_interp : {false, true}) {
        SCOPED_TRACE(force_interp ? "forced interpreter" : "bridge");
        const fs::path wram = dir_ / "iwram.jsonl";
        Env env = with_back_end({{"TOLVANE_WRAM_TRACE", wram.string()},
                                 {"TOLVANE_WRAM_TRACE_LO", "0x03000000"},
                                 {"TOLVANE_WRAM_TRACE_HI", "0x03000017"}},
                                force_interp);
        ProgramResult r = run(image_run(rom, {"--frames", frames}), env);
        ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
        EXPECT_EQ(r.out_line("bounded_run ").rfind("bounded_run start_frame=0 end_frame=" + frames + " ", 0), 0u)
            << r.out;
        counters[force_interp] = text_of(wram);
    }
    EXPECT_EQ(counters[0].size(), counters[1].size());
    EXPECT_TRUE(counters[0] == counters[1]) << "the back ends disagree on the guest's counters";
}

INSTANTIATE_TEST_SUITE_P(
    Guests, InterruptRun,
    ::testing::Values(InterruptGuest{"irq_back_to_back", [] { return built("irq_back_to_back"); }, "600"},
                      InterruptGuest{"irq_loop", [] { return fs::path(HARROWFEN_FUZZ_FINDS_DIR) / "irq-loop.gba"; },
                                     "100"},
                      InterruptGuest{"irq_nested", [] { return built("irq_nested"); }, "600"}),
    [](const ::testing::TestParamInfo<InterruptGuest>& info) { return std::string(info.param.name); });

// The last value the memory trace shows for the 32-bit word at `address`.
uint32_t traced_word(const std::string& trace, uint32_t address) {
    uint8_t bytes[4] = {};
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        unsigned adr = 0, old = 0, val = 0;
        unsigned long long f = 0;
        if (std::sscanf(line.c_str(), R"({"f":%llu,"adr":"0x%x","old":"0x%x","val":"0x%x"})", &f, &adr, &old, &val) !=
            4)
            continue;
        if (adr >= address && adr < address + 4) bytes[adr - address] = uint8_t(val);
    }
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

TEST_F(RunLoop, IrqNestedCountsWhatTheConsoleWouldCount) {
    auto rom = test_support::guest_image_path("irq_nested");
    if (!rom) GTEST_SKIP() << "guest images not built";
    const fs::path wram = dir_ / "iwram.jsonl";
    ProgramResult r = run(image_run(*rom, {"--frames", "30"}), {{"TOLVANE_WRAM_TRACE", wram.string()},
                                                                 {"TOLVANE_WRAM_TRACE_LO", "0x03000000"},
                                                                 {"TOLVANE_WRAM_TRACE_HI", "0x03000017"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string trace = text_of(wram);
    const uint32_t outer = traced_word(trace, 0x03000000);
    const uint32_t nested = traced_word(trace, 0x03000008);
    // Timer 0 every 16,384 cycles for 30 frames, each entry waited for a nested timer 1 entry.
    EXPECT_GT(outer, 400u);
    EXPECT_GE(nested, outer - 1);
    EXPECT_LE(nested, outer);
    // Timer 0 never nests inside itself: its depth only moves between 0 and 1,
    // and the deepest depth (1 from the first entry on) never changes.
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        for (const char* depth_max : {"0x03000010", "0x03000011", "0x03000012", "0x03000013"})
            EXPECT_EQ(line.find(depth_max), std::string::npos) << line;
        if (line.find(R"("adr":"0x0300000c")") != std::string::npos) {
            EXPECT_TRUE(line.find(R"("val":"0x00")") != std::string::npos ||
                        line.find(R"("val":"0x01")") != std::string::npos)
                << line;
        }
    }
}

// The guest-visible part of a snapshot: every machine section but META (the
// run-loop step count differs between back ends by design), and of BUS0 only
// the memories (its cartridge clock reads the host's time).
std::vector<uint8_t> guest_state(const std::vector<uint8_t>& state) {
    const char* tags[] = {"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META", "TIME"};
    std::vector<std::pair<size_t, std::string>> at;
    for (const char* tag : tags) {
        const auto it = std::search(state.begin(), state.end(), tag, tag + 4);
        if (it == state.end()) return {};
        at.push_back({size_t(it - state.begin()), tag});
    }
    std::sort(at.begin(), at.end());
    std::vector<uint8_t> out;
    for (size_t i = 0; i < at.size(); ++i) {
        if (at[i].second == "META") continue;
        const size_t begin = at[i].first;
        size_t end = i + 1 < at.size() ? at[i + 1].first : state.size();
        if (at[i].second == "BUS0") end = std::min(end, begin + 8 + 395264);
        out.insert(out.end(), state.begin() + long(begin), state.begin() + long(end));
    }
    return out;
}

TEST_F(RunLoop, FrameServicesAreTheSameOnBothBackEnds) {
    auto rom = test_support::guest_image_path("frame_services");
    if (!rom) GTEST_SKIP() << "guest images not built";
    // The keypad changes at frames 20 and 40; the guest copies it to 0x02000000 each frame.
    const fs::path keys = dir_ / "keys.txt";
    std::ofstream(keys) << "# tolvane-keyinput-v1\n# frame,keyinput_active_low\n0,0x03FF\n20,0x03FE\n40,0x03F7\n";

    // SRAM is written at the guest's frame 30 and flushed 60 frames after the
    // service first sees it: inside a 150-frame run, at the shut-down of a 60-frame one.
    for (const int frames : {150, 60}) {
        struct Outcome {
            std::string flushed, trace, state, picture, save;
        } outcome[2];
        for (bool force_interp : {false, true}) {
            SCOPED_TRACE(std::to_string(frames) + (force_interp ? " frames, forced interpreter" : " frames, bridge"));
            fs::remove(dir_ / "game.sav");
            const fs::path trace = dir_ / "trace.jsonl", state = dir_ / "end.state", png = dir_ / "end.png";
            std::vector<std::string> args = image_run(*rom, {"--frames", std::to_string(frames)});
            args.insert(args.end(), {"--dump-state", state.string(), "--dump-png", png.string()});
            ProgramResult r = run(args, with_back_end({{"TOLVANE_WRAM_TRACE", trace.string()},
                                                       {"TOLVANE_WRAM_TRACE_LO", "0x02000000"},
                                                       {"TOLVANE_WRAM_TRACE_HI", "0x03000103"},
                                                       {"TOLVANE_INPUT_REPLAY", keys.string()}},
                                                      force_interp));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            Outcome& o = outcome[force_interp];
            o.flushed = r.out_line("save_flushed ");
            o.trace = text_of(trace);
            ASSERT_FALSE(guest_state(bytes_of(state)).empty());
            o.state = sha1_of(guest_state(bytes_of(state)));
            o.picture = sha1_of(bytes_of(png));
            o.save = sha1_of(bytes_of(dir_ / "game.sav"));

            EXPECT_EQ(o.flushed, "save_flushed path=\"" + (dir_ / "game.sav").string() + "\" size=32768");
            const std::vector<uint8_t> sav = bytes_of(dir_ / "game.sav");
            ASSERT_EQ(sav.size(), 32768u);
            for (size_t i = 0; i < 64; ++i) EXPECT_EQ(sav[i], uint8_t(i * 5 + 1)) << i;
            // The replayed keys reached the guest at their frames (the trace shows changed bytes only).
            EXPECT_EQ(traced_word(o.trace, 0x02000000) & 0xFF, 0xF7u);
            EXPECT_EQ(traced_word(o.trace, 0x03000100), uint32_t(frames));
        }
        EXPECT_EQ(outcome[0].flushed, outcome[1].flushed);
        EXPECT_EQ(outcome[0].trace, outcome[1].trace);
        EXPECT_FALSE(outcome[0].trace.empty());
        EXPECT_EQ(outcome[0].state, outcome[1].state);
        EXPECT_EQ(outcome[0].picture, outcome[1].picture);
        EXPECT_EQ(outcome[0].save, outcome[1].save);
    }
}

// The guest's VCOUNT poll, an idle loop, runs interpreted on both back ends:
// its repeated passes are skipped to the next event, and the machine ends
// where the run that takes every pass ends.
TEST_F(RunLoop, InterpretedPollLoopsAreSkippedExactly) {
    auto rom = test_support::guest_image_path("frame_services");
    if (!rom) GTEST_SKIP() << "guest images not built";
    for (bool force_interp : {false, true}) {
        std::string state[2];
        for (bool elide : {false, true}) {
            SCOPED_TRACE(std::string(force_interp ? "forced interpreter" : "bridge") + (elide ? ", elided" : ""));
            fs::remove(dir_ / "game.sav");
            const fs::path end = dir_ / "end.state";
            Env env = with_back_end({}, force_interp);
            if (!elide) env.push_back({"TOLVANE_IDLE_ELISION", "0"});
            ProgramResult r = run(image_run(*rom, {"--frames", "90", "--uncapped", "--dump-state", end.string()}), env);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.err.find("[idle] elided") != std::string::npos, elide) << r.err;
            state[elide] = sha1_of(guest_state(bytes_of(end)));
        }
        EXPECT_EQ(state[0], state[1]);
    }
}

// A fatal stop of the guest (an instruction the interpreter cannot run)
// writes the battery save and the crash log before the process aborts.
TEST_F(RunLoop, FatalGuestFaultKeepsTheBatterySave) {
    auto rom = test_support::guest_image_path("save_then_fault");
    if (!rom) GTEST_SKIP() << "guest images not built";
    for (bool force_interp : {false, true}) {
        SCOPED_TRACE(force_interp ? "forced interpreter" : "bridge");
        fs::remove(dir_ / "game.sav");
        fs::remove(dir_ / "crash.log");
        ProgramResult r = run(image_run(*rom, {"--frames", "10"}), with_back_end({}, force_interp));
        EXPECT_EQ(r.exit_code, 128 + SIGABRT) << r.err;
        EXPECT_NE(r.err.find("hit interpreter Undefined at pc="), std::string::npos) << r.err;
        EXPECT_TRUE(r.has_out_line("save_flushed path=\"" + (dir_ / "game.sav").string() + "\" size=32768")) << r.out;
        const std::vector<uint8_t> sav = bytes_of(dir_ / "game.sav");
        ASSERT_EQ(sav.size(), 32768u);
        for (size_t i = 0; i < 64; ++i) EXPECT_EQ(sav[i], uint8_t(i * 5 + 1)) << i;
        EXPECT_NE(text_of(dir_ / "crash.log").find("hit interpreter Undefined"), std::string::npos);
    }
}

// kill -9 at frame ~1,000 of an endless run: the .sav on disk holds what the
// game wrote at frame 30.
TEST_F(RunLoop, KilledRunKeepsTheBatterySave) {
    auto rom = test_support::guest_image_path("frame_services");
    if (!rom) GTEST_SKIP() << "guest images not built";
    for (bool force_interp : {false, true}) {
        SCOPED_TRACE(force_interp ? "forced interpreter" : "bridge");
        fs::remove(dir_ / "game.sav");
        const fs::path trace = dir_ / "frame.jsonl";
        fs::remove(trace);
        const pid_t pid = test_support::start_program(program_.string(), image_run(*rom, {"--frames", "1000000"}),
                                        with_back_end({{"TOLVANE_WRAM_TRACE", trace.string()},
                                                       {"TOLVANE_WRAM_TRACE_LO", "0x03000100"},
                                                       {"TOLVANE_WRAM_TRACE_HI", "0x03000103"}},
                                                      force_interp),
                                        dir_);
        ASSERT_GT(pid, 0);
        // The guest's frame count, as the memory trace shows it each frame.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        uint32_t frame = 0;
        while ((frame = traced_word(text_of(trace), 0x03000100)) < 1000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before it was killed";
        EXPECT_GE(frame, 1000u);
        const std::vector<uint8_t> sav = bytes_of(dir_ / "game.sav");
        ASSERT_EQ(sav.size(), 32768u);
        for (size_t i = 0; i < 64; ++i) EXPECT_EQ(sav[i], uint8_t(i * 5 + 1)) << i;
    }
}

// SIGTERM or SIGINT to a headless run: it stops at the next frame boundary
// with the whole shut-down (the battery save, the result lines), as closing
// the window does, on both back ends.
TEST_F(RunLoop, StopSignalEndsTheRunWithItsShutDown) {
    auto rom = test_support::guest_image_path("save_sram");
    if (!rom) GTEST_SKIP() << "guest images not built";
    for (int number : {SIGTERM, SIGINT}) {
        for (bool force_interp : {false, true}) {
            SCOPED_TRACE(std::string(force_interp ? "forced interpreter " : "bridge ") + strsignal(number));
            fs::remove(dir_ / "game.sav");
            const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
            fs::remove(out);
            fs::remove(err);  // the wait below must see this run's lines only
            const pid_t pid = test_support::start_program(program_.string(), image_run(*rom, {"--frames", "100000000"}),
                                                          with_back_end({}, force_interp), dir_, out.string(),
                                                          err.string());
            ASSERT_GT(pid, 0);
            // The run loop has begun: its first line is out.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (text_of(err).find("headless present-in-place ON") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(pid, number);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text_of(err);
            EXPECT_NE(text_of(err).find("[tolvane:runtime] stopping at frame "), std::string::npos) << text_of(err);
            EXPECT_NE(text_of(out).find("\nbounded_run start_frame=0 end_frame="), std::string::npos) << text_of(out);
            EXPECT_NE(text_of(out).find("\nfinal_pc="), std::string::npos);
            const std::vector<uint8_t> sav = bytes_of(dir_ / "game.sav");
            ASSERT_EQ(sav.size(), 32768u);
            EXPECT_EQ(sav[1], 7 + 3);
            EXPECT_EQ(sav[0x7FFF], 0x5A);
        }
    }
}

// A guest that hangs reaches no frame boundary, where a stop signal is taken
// up: the run still ends with exit 0 and its battery save written, a grace
// period after the signal.
TEST_F(RunLoop, StopSignalEndsAHungRunWithItsSave) {
    auto rom = test_support::guest_image_path("save_sram");
    if (!rom) GTEST_SKIP() << "guest images not built";
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    // The save is written 60 frames after its last change: at frame 2 it is not yet.
    const pid_t pid = test_support::start_program(program_.string(), image_run(*rom, {"--frames", "100000000"}),
                                                  with_back_end({{"TOLVANE_TEST_HANG_AT_FRAME", "2"}}, true), dir_,
                                                  out.string(), err.string());
    ASSERT_GT(pid, 0);
    const auto started = std::chrono::steady_clock::now();
    while (text_of(err).find("test seam: hung at frame 2") == std::string::npos &&
           std::chrono::steady_clock::now() < started + std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the hung run did not end on SIGTERM\n" << text_of(err);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text_of(err);
    EXPECT_NE(text_of(err).find("[tolvane:runtime] stopping on signal 15: no frame boundary came within 2000 ms"),
              std::string::npos)
        << text_of(err);
    const std::vector<uint8_t> sav = bytes_of(dir_ / "game.sav");
    ASSERT_EQ(sav.size(), 32768u);
    EXPECT_EQ(sav[1], 7 + 3);
    EXPECT_EQ(sav[0x7FFF], 0x5A);
}

}  // namespace
