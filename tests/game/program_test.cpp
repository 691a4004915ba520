// The Harrowfen program run as a user runs it: the command line, the game
// TOML, the BIOS and ROM checks, a bounded headless run with its result
// lines and frame dump, and save states.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/sha1.hpp"
#include "game/game_descriptor.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/snapshot_file.hpp"
#include "support/test_folder.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

constexpr const char* kArmSha1 = "753d7f40f50735bf13faab215cf9268f76cf9065";

using test_support::file_sha1;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Rom {
    const char* name;
    const char* sha1;
};

// The frame arm.gba shows once every test passed ("All tests passed").
const fs::path kPassedReference = fs::path(HARROWFEN_REFERENCE_DIR) / "all_tests_passed.png";

// Empty when both PNG files hold the same picture, else what differs.
std::string frame_difference(const fs::path& actual, const fs::path& expected) {
    int aw = 0, ah = 0, ew = 0, eh = 0, channels = 0;
    unsigned char* a = stbi_load(actual.string().c_str(), &aw, &ah, &channels, 3);
    unsigned char* e = stbi_load(expected.string().c_str(), &ew, &eh, &channels, 3);
    std::string difference;
    if (!a || !e) {
        difference = std::string("unreadable ") + (a ? expected : actual).string();
    } else if (aw != ew || ah != eh) {
        difference = "size " + std::to_string(aw) + "x" + std::to_string(ah) + ", expected " + std::to_string(ew) +
                     "x" + std::to_string(eh);
    } else {
        size_t pixels = 0;
        for (int i = 0; i < aw * ah; ++i) pixels += std::memcmp(a + 3 * i, e + 3 * i, 3) != 0;
        if (pixels) difference = std::to_string(pixels) + " pixels differ";
    }
    stbi_image_free(a);
    stbi_image_free(e);
    return difference;
}

class Program : public ::testing::Test {
protected:
    // Each test runs its own copy of the program: the remembered BIOS and ROM
    // paths live beside the executable, so runs must not share them.
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("program");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
    }
    ProgramResult run(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {}, const fs::path& dir = {}) {
        return test_support::run_program(program_.string(), args, env, dir);
    }
    // The headless run of an image with our own BIOS under service emulation.
    std::vector<std::string> image_run(const fs::path& rom, const std::string& sha1, int frames) {
        auto bios = test_support::guest_bios_path();
        return {"--no-window", "--frames", std::to_string(frames), "--bios", bios ? bios->string() : "missing",
                "--bios-hle", "--rom", rom.string(), "--rom-sha1", sha1};
    }
    // A run with the memory trace of [lo, hi] written to trace.jsonl, on the
    // forced interpreter or not; the trace's lines.
    std::vector<std::string> traced_lines(const std::vector<std::string>& args, const char* lo, const char* hi,
                                          bool force_interp) {
        const fs::path jsonl = dir_ / "trace.jsonl";
        std::vector<std::pair<std::string, std::string>> env = {
            {"TOLVANE_WRAM_TRACE", jsonl.string()}, {"TOLVANE_WRAM_TRACE_LO", lo}, {"TOLVANE_WRAM_TRACE_HI", hi}};
        if (force_interp) env.push_back({"TOLVANE_FORCE_INTERP", "1"});
        ProgramResult traced = run(args, env);
        EXPECT_EQ(traced.exit_code, 0) << traced.err;
        std::ifstream file(jsonl);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    fs::path dir_;
    fs::path program_;
};

TEST_F(Program, HelpAnywhereWinsAndExitsZero) {
    for (const char* help : {"-h", "--help"}) {
        ProgramResult r = run({"--bogus", "--frames", help});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, std::string("Harrowfen (Phase 2 scaffold: BIOS bring-up)\n") + quelmarch::kUsageText);
    }
    // Phase timing is on unless its switch is exactly "0": unset, empty and
    // "00" all report at exit.
    EXPECT_TRUE(run({"-h"}).has_err_line("[phase] render_scanline: 0 ns over 0 calls (avg 0.0 ns/call)"));
    for (const char* on : {"", "00", "1"})
        EXPECT_TRUE(run({"-h"}, {{"TOLVANE_PHASE_PROF", on}}).has_err_line("[phase] render_scanline: 0 ns over 0 calls"))
            << '"' << on << '"';
    EXPECT_FALSE(run({"-h"}, {{"TOLVANE_PHASE_PROF", "0"}}).has_err_line("[phase]"));

    ProgramResult r = run({"-help"});
    EXPECT_NE(r.out.find("Harrowfen (Phase 2 scaffold: BIOS bring-up)\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Both BIOS and ROM"), std::string::npos) << "-help is no help request";
}

TEST_F(Program, ConfigurationFailuresExitOne) {
    write_text(dir_ / "bad.toml", "[save]\ntype = flash\n");
    write_text(dir_ / "tbd.toml", "[rom]\nsha1 = TBD\n");
    auto bios = test_support::guest_bios_path();
    if (!bios) GTEST_SKIP() << "guest BIOS image not built";
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"--frames"}, "[tolvane:runtime] missing value for --frames"},
        {{"-x"}, "[tolvane:runtime] unknown argument -x"},
        {{"--view-width", "239"}, "[tolvane:runtime] invalid --view-width value (expected >= 240)"},
        {{"--widescreen", "-1"}, "[tolvane:runtime] invalid --widescreen value (expected >= 0)"},
        {{"--fullscreen=x"}, "[tolvane:runtime] invalid --fullscreen value (expected 0..2)"},
        {{(dir_ / "bad.toml").string()},
         "[tolvane:runtime] invalid [save].type value \"flash\" in " + (dir_ / "bad.toml").string()},
        {{(dir_ / "tbd.toml").string(), "--bios", bios->string(), "--no-window"},
         "[tolvane:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)"},
        {{"--bios", bios->string(), "--no-window"},
         "[tolvane:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)"},
        // A named configuration file that is missing is dropped without a
        // word: the run goes on with the defaults (and here lacks a digest).
        {{"nope.toml", "--bios", bios->string(), "--no-window"},
         "[tolvane:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)"},
        {{"--tcp", "70000"}, "[tolvane:runtime] invalid --tcp value"},
    };
    // First, while nothing is remembered beside this test's program copy.
    ProgramResult no_bios = run({"--bios", (dir_ / "none.bin").string(), "--no-window"}, {}, dir_);
    EXPECT_EQ(no_bios.exit_code, 1);
    EXPECT_TRUE(no_bios.has_err_line("GBA BIOS: given path " + (dir_ / "none.bin").string() + " does not exist"));
    EXPECT_TRUE(no_bios.has_err_line("[tolvane:runtime] BIOS resolution failed: GBA BIOS: file is missing (no usable "
                                     "given or remembered path, and no file dialog in a headless run)."))
        << no_bios.err;
    for (const auto& c : cases) {
        ProgramResult r = run(c.args, {}, dir_);
        EXPECT_EQ(r.exit_code, 1) << c.line;
        EXPECT_TRUE(r.has_err_line(c.line)) << c.line << "\n--- stderr:\n" << r.err;
        EXPECT_EQ(r.err.find("config file does not exist"), std::string::npos) << r.err;
    }
}

TEST_F(Program, LauncherSwitchStillRunsTheGameWithoutALauncherWindow) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    std::vector<std::string> args = image_run(*rom, file_sha1(*rom), 1);
    args.insert(args.begin(), "--launcher");
    ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("--launcher"), std::string::npos) << r.err;
}

TEST_F(Program, RomChecksRefuseWithTheirTexts) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const std::string sha1 = file_sha1(*rom);

    // First, while no ROM path is remembered beside this test's program copy.
    ProgramResult missing = run(image_run(dir_ / "missing.gba", sha1, 1));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.has_err_line("[tolvane:runtime] ROM resolution failed: Quelmarch: file is missing (no usable "
                                     "given or remembered path, and no file dialog in a headless run)."))
        << missing.err;

    // Once a ROM was accepted, a missing one falls back to it and the line names both.
    ASSERT_EQ(run(image_run(*rom, sha1, 1)).exit_code, 0);
    ProgramResult fallback = run(image_run(dir_ / "missing.gba", sha1, 1));
    EXPECT_EQ(fallback.exit_code, 0) << fallback.err;
    EXPECT_TRUE(fallback.has_err_line("Quelmarch: given path " + (dir_ / "missing.gba").string() +
                                      " does not exist; using the remembered " + rom->string() + " instead"))
        << fallback.err;

    ProgramResult wrong = run(image_run(*rom, std::string(40, '0'), 1));
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_TRUE(wrong.has_err_line("[tolvane:runtime] ROM SHA-1 mismatch: got " + sha1 + " expected " +
                                   std::string(40, '0')))
        << wrong.err;

    ProgramResult upper = run(image_run(*rom, [&] {
        std::string s = sha1;
        for (char& c : s) c = char(toupper(c));
        return s;
    }(), 1));
    EXPECT_EQ(upper.exit_code, 0) << upper.err;

    const fs::path tiny = dir_ / "tiny.gba";
    write_text(tiny, std::string(100, 'x'));
    ProgramResult short_rom = run(image_run(tiny, file_sha1(tiny), 1));
    EXPECT_EQ(short_rom.exit_code, 1);
    EXPECT_TRUE(short_rom.has_err_line("[tolvane:runtime] invalid ROM size: 100 bytes")) << short_rom.err;

    const fs::path headerless = dir_ / "headerless.gba";
    write_text(headerless, std::string(512, '\0'));
    ProgramResult bad_header = run(image_run(headerless, file_sha1(headerless), 1));
    EXPECT_EQ(bad_header.exit_code, 1);
    EXPECT_TRUE(bad_header.has_err_line("[tolvane:runtime] invalid ROM header: ")) << bad_header.err;

}

TEST_F(Program, RefusedBackEndsExitWithTheirCodes) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    std::vector<std::string> replay = image_run(*rom, file_sha1(*rom), 1);
    replay.insert(replay.end(), {"--replay-diagnostic", (dir_ / "x-000000.replay").string()});
    ProgramResult no_present = run(replay, {{"TOLVANE_PRESENT_IN_PLACE", "0"}});
    EXPECT_EQ(no_present.exit_code, 2);
    EXPECT_TRUE(no_present.has_err_line("[tolvane:diagnostics] --replay-diagnostic needs present-in-place and no --tcp"));

    // The run mode is refused before the input trace and the replay diagnostic are set up.
    const std::string sha1 = file_sha1(*rom);
    const auto bios = test_support::guest_bios_path()->string();
    const std::vector<std::string> base = {"--bios", bios, "--bios-hle", "--rom", rom->string(), "--rom-sha1", sha1};
    struct Mode {
        std::vector<std::string> args;
        std::string line;
    };
    // A window without a display to open it on fails the same way.
    const Mode modes[] = {
        {{"--window", "--replay-diagnostic", (dir_ / "x-000000.replay").string()},
         "host_window: SDL_InitSubSystem(VIDEO) failed: "},
        {{"--window"}, "host_window: SDL_InitSubSystem(VIDEO) failed: "},
        {{}, "host_window: SDL_InitSubSystem(VIDEO) failed: "},
    };
    for (const Mode& mode : modes) {
        std::vector<std::string> args = base;
        args.insert(args.end(), mode.args.begin(), mode.args.end());
        const fs::path trace = dir_ / "never.txt";
        fs::remove(trace);
        ProgramResult refused = run(args, {{"TOLVANE_INPUT_RECORD", trace.string()},
                                           {"SDL_VIDEODRIVER", "x11"},
                                           {"DISPLAY", ":97531"}});
        EXPECT_EQ(refused.exit_code, 1) << mode.line;
        EXPECT_TRUE(refused.has_err_line(mode.line)) << refused.err;
        EXPECT_FALSE(fs::exists(trace)) << mode.line;
    }

    ProgramResult r = run(image_run(*rom, file_sha1(*rom), 1),
                          {{"TOLVANE_FORCE_INTERP", "1"}, {"TOLVANE_STRICT_STATIC", "1"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.has_err_line("cpu_backend=interpreter (TOLVANE_FORCE_INTERP)")) << r.err;
    EXPECT_TRUE(r.has_err_line("force_interp=REJECTED strict static mode requires the generated native backend"));
}

TEST_F(Program, BoundedRunOfThePublicArmRom) {
    auto rom = test_support::test_rom_path("arm.gba");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "public test ROMs or guest BIOS absent";
    const fs::path png = fs::path(HARROWFEN_TEST_OUTPUT_DIR) / "program_arm_frame120.png";
    std::vector<std::string> args = image_run(*rom, kArmSha1, 120);
    args.insert(args.end(), {"--dump-png", png.string()});
    ProgramResult r = run(args, {{"TOLVANE_FORCE_INTERP", "1"}}, dir_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_out_line("bios_loaded sha1=" + file_sha1(*test_support::guest_bios_path()) + " size=16384"));
    EXPECT_TRUE(r.has_out_line(std::string("rom_loaded sha1=") + kArmSha1 + " size="));
    EXPECT_TRUE(r.has_out_line("bios_backend=HLE (with LLE fallback)"));
    EXPECT_TRUE(r.has_err_line("cpu_backend=interpreter (TOLVANE_FORCE_INTERP)"));
    EXPECT_TRUE(r.has_out_line("bounded_run start_frame=0 end_frame=120 "));
    EXPECT_TRUE(r.has_out_line("final_pc=0x"));
    EXPECT_TRUE(r.has_out_line("pal_nonzero="));

    EXPECT_EQ(frame_difference(png, kPassedReference), "");
}

TEST_F(Program, AFailedTestIsAnotherPicture) {
    // The save-media ROMs stop at their first failure and draw "Failed test N"
    // where arm.gba draws "All tests passed".
    const Rom roms[] = {{"none.gba", "6ea4c58075159aa51c1feecd04f17efe3050b70a"},
                        {"sram.gba", "4fc95dc85cb68fdbc04c6689c9d62329582a1856"}};
    for (const Rom& rom : roms) {
        SCOPED_TRACE(rom.name);
        auto path = test_support::test_rom_path(rom.name);
        if (!path || !test_support::guest_bios_path()) GTEST_SKIP() << "public test ROMs or guest BIOS absent";
        const fs::path png = fs::path(HARROWFEN_TEST_OUTPUT_DIR) / (std::string("program_failed_") + rom.name + ".png");
        std::vector<std::string> args = image_run(*path, rom.sha1, 60);
        args.insert(args.end(), {"--dump-png", png.string(), "--save", (dir_ / "failed.sav").string()});
        ProgramResult r = run(args, {{"TOLVANE_FORCE_INTERP", "1"}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string difference = frame_difference(png, kPassedReference);
        EXPECT_NE(difference.find(" pixels differ"), std::string::npos) << difference;
    }
}

TEST_F(Program, EveryPublicRomRunsToItsFrameLimit) {
    const Rom roms[] = {
        {"thumb.gba", "bdcf58182e9a99b388acba5fbca87ac31e8f58eb"},
        {"memory.gba", "5f989b9a4017f16a431f76fd78a95e9799aa8fca"},
        {"nes.gba", "e50279a19b56d39773a2dcf8534ef64b71c4515b"},
        {"hello.gba", "813b7910a32be21a7baa08b1afcb7eaaf58a8b58"},
        {"shades.gba", "f4f81d3439c79362f416ccc1e94bac47429015f4"},
        {"stripes.gba", "2c4682c47e19ffa7894399fb84e03b083261e7e7"},
        {"none.gba", "6ea4c58075159aa51c1feecd04f17efe3050b70a"},
        {"sram.gba", "4fc95dc85cb68fdbc04c6689c9d62329582a1856"},
        {"flash64.gba", "354fe3dba476b54b869cb44aeb6968fdd72dabd3"},
        {"flash128.gba", "9396b0525ae548e524d50cd6c48ea3e15b092504"},
    };
    for (const Rom& rom : roms) {
        SCOPED_TRACE(rom.name);
        auto path = test_support::test_rom_path(rom.name);
        if (!path || !test_support::guest_bios_path()) GTEST_SKIP() << "public test ROMs or guest BIOS absent";
        const fs::path png = fs::path(HARROWFEN_TEST_OUTPUT_DIR) / (std::string("program_") + rom.name + ".png");
        std::vector<std::string> args = image_run(*path, rom.sha1, 60);
        args.insert(args.end(), {"--dump-png", png.string(), "--save", (dir_ / (std::string(rom.name) + ".sav")).string()});
        ProgramResult r = run(args, {{"TOLVANE_FORCE_INTERP", "1"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(r.has_out_line(std::string("rom_loaded sha1=") + rom.sha1));
        EXPECT_TRUE(r.has_out_line("bounded_run start_frame=0 end_frame=60 "));
        EXPECT_TRUE(fs::exists(png));
    }
}

TEST_F(Program, WithoutTranslatedCodeTheBridgeRunsTheGuest) {
    auto rom = test_support::test_rom_path("arm.gba");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "public test ROMs or guest BIOS absent";
    ProgramResult r = run(image_run(*rom, kArmSha1, 30));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("cpu_backend=static-recompiled"));
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime] no translated code in this build; guest code runs on the "
                               "interpreter bridge"));
    EXPECT_TRUE(r.has_out_line("bounded_run start_frame=0 end_frame=30 "));
}

TEST_F(Program, InstrumentationSwitches) {
    auto rom = test_support::guest_image_path("demo_bars");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const std::vector<std::string> args = image_run(*rom, file_sha1(*rom), 3);
    const fs::path trace = dir_ / "keys.txt", bad_trace = dir_ / "bad.txt", empty_trace = dir_ / "empty.txt";
    write_text(trace, "# tolvane-keyinput-v1\n# frame,keyinput_active_low\n1,0x3FE\n1,0x3FD\n");
    write_text(bad_trace, "5,0x3FF\n2,0x3FF\n");
    write_text(empty_trace, "# nothing\n");

    ProgramResult both = run(args, {{"TOLVANE_INPUT_RECORD", (dir_ / "rec.txt").string()},
                                    {"TOLVANE_INPUT_REPLAY", trace.string()}});
    EXPECT_EQ(both.exit_code, 1);
    EXPECT_TRUE(both.has_err_line("[tolvane:runtime] TOLVANE_INPUT_RECORD and TOLVANE_INPUT_REPLAY are mutually exclusive"));

    ProgramResult replay = run(args, {{"TOLVANE_INPUT_REPLAY", trace.string()}});
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_TRUE(replay.has_out_line("input_replay=ENABLED path=\"" + trace.string() + "\" events=2"));

    ProgramResult bad = run(args, {{"TOLVANE_INPUT_REPLAY", bad_trace.string()}});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_TRUE(bad.has_err_line("[tolvane:runtime] invalid input trace line: 2,0x3FF")) << bad.err;
    ProgramResult empty = run(args, {{"TOLVANE_INPUT_REPLAY", empty_trace.string()}});
    EXPECT_TRUE(empty.has_err_line("[tolvane:runtime] input trace has no events: " + empty_trace.string()));

    ProgramResult record = run(args, {{"TOLVANE_INPUT_RECORD", (dir_ / "rec.txt").string()}});
    EXPECT_EQ(record.exit_code, 0);
    EXPECT_TRUE(record.has_out_line("input_record=ENABLED path=\""));
    std::ifstream rec(dir_ / "rec.txt");
    std::string first;
    std::getline(rec, first);
    EXPECT_EQ(first, "# tolvane-keyinput-v1");

    ProgramResult cheats = run(args, {{"TOLVANE_CHEATS", "2000000:16:1;;3007FFF:16:1"}});
    EXPECT_EQ(cheats.exit_code, 0);
    EXPECT_TRUE(cheats.has_err_line("[tolvane:runtime] cheat outside RAM ignored: 3007FFF:16:1")) << cheats.err;
    EXPECT_TRUE(cheats.has_err_line("[tolvane:runtime] cheats=ENABLED count=1 (validation only)"));
}

TEST_F(Program, PhaseTimingCountsEveryComposedLine) {
    auto rom = test_support::guest_image_path("demo_bars");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    ProgramResult r = run(image_run(*rom, file_sha1(*rom), 10), {{"TOLVANE_FORCE_INTERP", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t at = r.err.find("[phase] render_scanline: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    unsigned long long ns = 0, calls = 0;
    double average = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "[phase] render_scanline: %llu ns over %llu calls (avg %lf ns/call)", &ns,
                          &calls, &average),
              3);
    // Ten frames and the line count of the frame the run stops in: only some
    // lines are timed, but every one counts, and the time is that of all.
    EXPECT_EQ(calls, 11u * 160u);
    EXPECT_GT(ns, 0u);
    EXPECT_NEAR(average, double(ns) / double(calls), 0.1);
}

TEST_F(Program, MemoryTraceWritesEachChangedByteInItsRange) {
    // vblank_wait stores its count k at 0x06000000 + 4 * k after each VBlankIntrWait.
    auto rom = test_support::guest_image_path("vblank_wait");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const std::vector<std::string> args = image_run(*rom, file_sha1(*rom), 8);
    // The first record only takes the shadow copy (count 1 is already stored);
    // counts above 4 lie past the traced range.
    const std::vector<std::string> expected = {
        R"({"f":1,"adr":"0x06000008","old":"0x00","val":"0x02"})",
        R"({"f":2,"adr":"0x0600000c","old":"0x00","val":"0x03"})",
        R"({"f":3,"adr":"0x06000010","old":"0x00","val":"0x04"})",
    };
    for (bool force_interp : {false, true}) {
        SCOPED_TRACE(force_interp ? "forced interpreter" : "default back end");
        EXPECT_EQ(traced_lines(args, "0x06000004", "0x06000013", force_interp), expected);
    }
}

TEST_F(Program, MemoryTraceShowsTimerCountersAsTheyStand) {
    // timer_free_run's timer 0 counts 280,896 / 1,024 = 274.3 a frame and is
    // never read: each frame's record must show it that much further on.
    auto rom = test_support::guest_image_path("timer_free_run");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const std::vector<std::string> args = image_run(*rom, file_sha1(*rom), 12);
    for (bool force_interp : {false, true}) {
        SCOPED_TRACE(force_interp ? "forced interpreter" : "default back end");
        // The counter after each record; the low byte moves in every one.
        std::vector<std::pair<unsigned long long, uint16_t>> counts;
        uint16_t counter = 0;
        for (const std::string& line : traced_lines(args, "0x04000100", "0x04000101", force_interp)) {
            unsigned long long f = 0;
            unsigned adr = 0, old = 0, val = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), R"({"f":%llu,"adr":"0x%x","old":"0x%x","val":"0x%x"})", &f, &adr,
                                  &old, &val),
                      4)
                << line;
            counter = adr == 0x04000100 ? uint16_t((counter & 0xFF00) | val) : uint16_t((counter & 0xFF) | val << 8);
            if (!counts.empty() && counts.back().first == f) counts.back().second = counter;
            else counts.push_back({f, counter});
        }
        ASSERT_GE(counts.size(), 10u);
        for (size_t i = 1; i < counts.size(); ++i) {
            EXPECT_EQ(counts[i].first, counts[i - 1].first + 1);
            const int step = uint16_t(counts[i].second - counts[i - 1].second);
            EXPECT_TRUE(step == 274 || step == 275) << "record " << counts[i].first << ": +" << step;
        }
    }
}

TEST_F(Program, GuestsAskingForUnboundedServiceWorkEndTheirRun) {
    // BgAffineSet with a count of 0x7FFFFFFF, repeating HBlank DMA of 65,536
    // words alone and beside a second channel, and each decompression service
    // called in a loop on headers claiming 16 MiB: each 60-frame run ends on
    // both back ends. One service call or transfer may take the guest clock
    // past the limit (a 16 MiB Diff8 call is some 540 frames of work).
    for (const char* stem : {"swi_affine_count", "dma_hblank_max", "dma_hblank_pair", "swi_diff8_loop",
                             "swi_diff16_loop", "swi_rl_loop", "swi_huffman_loop", "swi_bitunpack_loop"}) {
        auto rom = test_support::guest_image_path(stem);
        if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
        for (const char* interp : {"0", "1"}) {
            SCOPED_TRACE(std::string(stem) + " TOLVANE_FORCE_INTERP=" + interp);
            ProgramResult r = test_support::run_program(program_.string(), image_run(*rom, file_sha1(*rom), 60),
                                                        {{"TOLVANE_FORCE_INTERP", interp}}, {}, 120);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(r.has_out_line("bounded_run start_frame=0 end_frame=")) << r.out;
        }
    }
}

// Our keypad guest waits for the keypad interrupt in four phases (A or B;
// Start and Select; A again, set while A is held; all ten keys) and notes the
// VBlank count at which each one ended. With the key-input trace below it
// leaves each phase in the VBlank of the frame whose keys first satisfy its
// condition (the guest has then counted frame + 1 VBlanks), on both back
// ends; with keys that never satisfy the first condition it stays there.
TEST_F(Program, TheKeypadInterruptComesAtTheFrameItsConditionHolds) {
    auto rom = test_support::guest_image_path("keypad_irq");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const struct {
        const char* name;
        const char* keys;
        std::vector<uint32_t> ewram;  // phase, VBlanks, the counts phases 1, 2 and 3 ended at
    } cases[] = {
        // A at 10; Start beside it at 20, then Select at 30; all released at 40.
        {"conditions met", "10,0x3FE\n20,0x3F6\n30,0x3F2\n40,0x3FF\n", {4, 61, 11, 31, 31}},
        // Start, then L and R: never A or B.
        {"never met", "10,0x3F7\n20,0x0F7\n40,0x3FF\n", {1, 61, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const fs::path trace = dir_ / "keys.txt";
        std::ofstream(trace) << "# tolvane-keyinput-v1\n# frame,keyinput_active_low\n" << c.keys;
        for (const char* interp : {"0", "1"}) {
            SCOPED_TRACE(std::string(c.name) + " TOLVANE_FORCE_INTERP=" + interp);
            const fs::path state = dir_ / "keypad.state";
            std::vector<std::string> args = image_run(*rom, file_sha1(*rom), 60);
            args.insert(args.end(), {"--dump-state", state.string()});
            ProgramResult r = run(args, {{"TOLVANE_FORCE_INTERP", interp}, {"TOLVANE_INPUT_REPLAY", trace.string()}});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            auto file = test_support::read_file_bytes(state);
            ASSERT_TRUE(file);
            std::vector<uint8_t> bus;
            ASSERT_TRUE(test_support::snapshot_file_section(*file, "BUS0", bus));
            std::vector<uint32_t> words(c.ewram.size());
            std::memcpy(words.data(), bus.data(), 4 * words.size());  // EWRAM opens the section
            EXPECT_EQ(words, c.ewram);
        }
    }
}

TEST_F(Program, SharedDecompressionLoopsEndTheirRun) {
    // The decompression loops of the shared fuzzing finds, when they are here.
    for (const char* name : {"swi_diff16_loop.gba", "swi_huffman_loop.gba"}) {
        const fs::path rom = fs::path(HARROWFEN_FUZZ_FINDS_DIR) / name;
        if (!fs::exists(rom) || !test_support::guest_bios_path()) GTEST_SKIP() << "shared fuzzing finds absent";
        for (const char* interp : {"0", "1"}) {
            SCOPED_TRACE(std::string(name) + " TOLVANE_FORCE_INTERP=" + interp);
            ProgramResult r = test_support::run_program(program_.string(), image_run(rom, file_sha1(rom), 60),
                                                        {{"TOLVANE_FORCE_INTERP", interp}}, {}, 120);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 0) << r.err;
        }
    }
}

TEST_F(Program, SnapshotWithoutAProcessorModeIsRefused) {
    // A state of the public ARM test ROM whose CPSR is 0.
    auto rom = test_support::test_rom_path("arm.gba");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "public test ROMs or guest BIOS absent";
    const fs::path state = fs::path(HARROWFEN_FUZZ_CORPUS_DIR) / "snapshot_reader" /
                           "arm-bad-cpsr.state";
    std::vector<std::string> args = image_run(*rom, kArmSha1, 1);
    args.insert(args.end(), {"--load-state", state.string()});
    ProgramResult r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime] --load-state \"" + state.string() +
                               "\" failed: snapshot: invalid CPU continuation"))
        << r.err;
}

TEST_F(Program, SamplerRunsWheneverItsSwitchIsPresent) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    EXPECT_FALSE(run(image_run(*rom, file_sha1(*rom), 1)).has_err_line("[sample]"));
    // Presence switches it on, even "0"; a live report while the PPU runs names its frame and line.
    // The live report comes once a second of host time: the run must last
    // well over a second however fast the interpreter gets.
    ProgramResult r = run(image_run(*rom, file_sha1(*rom), 20000),
                          {{"TOLVANE_SAMPLE", "0"}, {"TOLVANE_SAMPLE_LIVE_SECONDS", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string live = r.err_line("[sample] live samples=");
    EXPECT_NE(live.find(" ppu_frame="), std::string::npos) << r.err;
    EXPECT_NE(live.find(" vcount="), std::string::npos) << r.err;
    EXPECT_TRUE(r.has_err_line("[sample] exit samples=")) << r.err;
    EXPECT_TRUE(r.has_err_line("  0x080001")) << "the spin loop's pcs are listed\n" << r.err;
}

// The affine filter reaches the compositor from the command line and from
// [video] affine_filter (the command line last): the rotating guest's frame
// is smoothed exactly when the option is on, and no option says it has no
// effect.
TEST_F(Program, AffineFilterOptionSmoothsTheRotatedLayer) {
    auto rom = test_support::guest_image_path("affine_spin");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    write_text(dir_ / "affine.toml", "[video]\naffine_filter = true\n");
    write_text(dir_ / "shadow.toml", "[audio]\nshadow = true\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool smoothed;
    };
    const Case cases[] = {
        {"default", {}, false},
        {"command line", {"--affine-filter", "1"}, true},
        {"game toml", {(dir_ / "affine.toml").string()}, true},
        {"game toml, command line off", {(dir_ / "affine.toml").string(), "--affine-filter", "0"}, false},
        {"shadow", {(dir_ / "shadow.toml").string()}, false},
    };
    std::string frames[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path png = dir_ / "frame.png";
        std::vector<std::string> args = image_run(*rom, file_sha1(*rom), 20);
        args.insert(args.begin(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--dump-png", png.string()});
        ProgramResult r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("has no effect in this build"), std::string::npos) << r.err;
        std::ifstream in(png, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        std::string& first = frames[c.smoothed];
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << "the same option gives the same frame";
    }
    EXPECT_NE(frames[0], frames[1]);
}

TEST_F(Program, StateDumpThenLoadResumes) {
    auto rom = test_support::guest_image_path("hello_loop");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
    const std::string sha1 = file_sha1(*rom);
    const fs::path state = dir_ / "frame5.state";
    std::vector<std::string> args = image_run(*rom, sha1, 5);
    args.insert(args.end(), {"--dump-state", state.string()});
    ProgramResult first = run(args, {{"TOLVANE_FORCE_INTERP", "1"}});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(fs::exists(state));

    args = image_run(*rom, sha1, 3);
    args.insert(args.end(), {"--load-state", state.string()});
    ProgramResult second = run(args, {{"TOLVANE_FORCE_INTERP", "1"}});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(second.has_out_line("savestate_loaded path=\"" + state.string() + "\" pc=0x08")) << second.out;
    EXPECT_TRUE(second.has_out_line("savestate_loaded path=\"" + state.string() + "\" pc=0x"));
    EXPECT_NE(second.out_line("savestate_loaded").find(" frame=5"), std::string::npos) << second.out;
    EXPECT_TRUE(second.has_out_line("bounded_run start_frame=5 end_frame=8 ")) << second.out;

    const fs::path bad = dir_ / "bad.state";
    write_text(bad, "not a snapshot");
    args = image_run(*rom, sha1, 1);
    args.insert(args.end(), {"--load-state", bad.string()});
    ProgramResult refused = run(args);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.has_err_line("[tolvane:runtime] --load-state \"" + bad.string() + "\" failed: "))
        << refused.err;
}

} // namespace
