// The program's windowed runs: SDL's dummy driver where no display is
// needed, Xvfb where a real X11 window, its picture and its key events are.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using Env = std::vector<std::pair<std::string, std::string>>;

const Env kDummy = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"TOLVANE_WINDOW_HIDDEN", "1"}};
using test_support::kXvfbRun;

using test_support::file_sha1;

Env with(Env env, const Env& more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

Picture load_png(const fs::path& path) {
    Picture p;
    int channels = 0;
    if (uint8_t* data = stbi_load(path.string().c_str(), &p.w, &p.h, &channels, 3)) {
        p.rgb.assign(data, data + size_t(p.w) * p.h * 3);
        stbi_image_free(data);
    }
    return p;
}

// Lines of standard output that begin with prefix, in order.
std::vector<std::string> out_lines(const ProgramResult& r, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

class WindowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("window");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        bios_ = test_support::guest_bios_path();
        if (!bios_) GTEST_SKIP() << "guest BIOS not built";
    }
    fs::path image(const char* stem) { return test_support::copy_guest_image(stem, dir_); }
    std::vector<std::string> args(const fs::path& rom, std::vector<std::string> extra) const {
        std::vector<std::string> a = {"--bios", bios_->string(), "--bios-hle", "--rom", rom.string(),
                                      "--rom-sha1", file_sha1(rom)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    ProgramResult run(const std::vector<std::string>& a, const Env& env = kDummy) {
        return test_support::run_program(program_.string(), a, env, dir_);
    }
    // The program under a fresh X server; `script` runs in sh with $HARROWFEN set.
    // The search for a free display starts at a number of this process's
    // own, so test processes started together do not race for one.
    ProgramResult xvfb(const std::string& script) {
        const std::string first = std::to_string(100 + getpid() % 20000);
        return test_support::run_program(kXvfbRun, {"-a", "-n", first, "sh", "-c", script},
                                         {{"HARROWFEN", program_.string()}}, dir_);
    }
    fs::path dir_;
    fs::path program_;
    std::optional<fs::path> bios_;
};

TEST_F(WindowProgram, DummyDriverRunShowsAndCountsEveryFrame) {
    const fs::path rom = image("demo_bars");
    ProgramResult r = run(args(rom, {"--window", "--frames", "120"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("host_window: renderer=software flags=0x0000000d vsync=yes scaler=nearest")) << r.err;
    EXPECT_TRUE(r.has_err_line("host_window: upload_format=SDL_PIXELFORMAT_ARGB8888 packing=1 hidden=1 focused=0"));
    EXPECT_TRUE(r.has_out_line("bounded_window start_frame=0 end_frame=120 presented=120 view_width=240 ")) << r.out;
    EXPECT_TRUE(r.has_err_line("host_window: session_health (exit) frames=120 late_frames=")) << r.err;
    EXPECT_TRUE(r.has_out_line("final_pc=0x")) << "a windowed run is quiet, not silent";
    EXPECT_FALSE(r.has_out_line("bios_loaded")) << "--window sets quiet";
}

TEST_F(WindowProgram, WithoutADisplayTheRunFailsAndTheSaveIsKept) {
    const fs::path rom = image("save_sram");
    const fs::path sav = dir_ / "kept.sav";
    std::ofstream(sav, std::ios::binary) << std::string(32768, '\x5A');
    const std::string before = file_sha1(sav);
    ProgramResult r = run(args(rom, {"--save", sav.string()}), {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":97531"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.has_err_line("host_window: SDL_InitSubSystem(VIDEO) failed: ")) << r.err;
    EXPECT_EQ(file_sha1(sav), before);
}

TEST_F(WindowProgram, PresentsFromTheLoopWhenNotInPlace) {
    const fs::path rom = image("demo_bars");
    ProgramResult r = run(args(rom, {"--window", "--frames", "30"}), with(kDummy, {{"TOLVANE_PRESENT_IN_PLACE", "0"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.has_err_line("[tolvane:runtime] present-in-place ON"));
    EXPECT_TRUE(r.has_out_line("bounded_window start_frame=0 end_frame=30 presented=30 ")) << r.out;
    EXPECT_TRUE(r.has_err_line("host_window: session_health (exit) frames=30 ")) << r.err;
}

TEST_F(WindowProgram, FrameDumpsOfTheLoopEqualHeadlessFramesAndEndTheRun) {
    const fs::path rom = image("demo_bars");
    const fs::path dumps = dir_ / "dumps";
    fs::create_directories(dumps);
    const Env env = with(kDummy, {{"TOLVANE_PRESENT_IN_PLACE", "0"},
                                  {"TOLVANE_FRAMEDUMP_DIR", dumps.string()},
                                  {"TOLVANE_FRAMEDUMP_COUNT", "2"}});
    ProgramResult r = run(args(rom, {"--window"}), env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<fs::path> written;
    for (const auto& e : fs::directory_iterator(dumps)) written.push_back(e.path().filename());
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written, (std::vector<fs::path>{"f_000001.png", "f_000002.png"}));
    for (int frame : {1, 2}) {
        const fs::path headless = dir_ / ("headless" + std::to_string(frame) + ".png");
        ProgramResult h = run(args(rom, {"--no-window", "--frames", std::to_string(frame), "--dump-png",
                                         headless.string()}));
        ASSERT_EQ(h.exit_code, 0) << h.err;
        const Picture a = load_png(dumps / written[frame - 1]), b = load_png(headless);
        ASSERT_EQ(a.w, 240);
        EXPECT_EQ(a.rgb, b.rgb) << "frame " << frame;
    }

    // Served in place, the frames are never dumped: a frame limit ends the run.
    fs::remove_all(dumps);
    fs::create_directories(dumps);
    const Env in_place = with(kDummy, {{"TOLVANE_FRAMEDUMP_DIR", dumps.string()}, {"TOLVANE_FRAMEDUMP_COUNT", "2"}});
    ProgramResult p = run(args(rom, {"--window", "--frames", "5"}), in_place);
    ASSERT_EQ(p.exit_code, 0) << p.err;
    EXPECT_TRUE(fs::is_empty(dumps));
}

TEST_F(WindowProgram, AssistScriptSavesAndLoadsASlot) {
    const fs::path rom = image("demo_bars");
    ProgramResult r = run(args(rom, {"--window", "--frames", "120", "--uncapped"}),
                          with(kDummy, {{"TOLVANE_ASSIST_SCRIPT", "30:save3;90:load3"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = out_lines(r, "savestate_");
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("savestate_saved slot=3 path=\"", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("savestate_loaded slot=3 path=\"", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" frame=29"), std::string::npos) << "the slot holds the frame it was saved at";
    EXPECT_TRUE(r.has_out_line("assist_script_event pump=30 action=save3"));
    EXPECT_TRUE(r.has_out_line("assist_script_event pump=90 action=load3"));
    // The load went back 60 frames: 120 frames are presented over 180.
    EXPECT_TRUE(r.has_out_line("bounded_window start_frame=0 end_frame=")) << r.out;
    EXPECT_EQ(r.out_line("bounded_window").find(" presented=120 "), r.out_line("bounded_window").find(" presented="));
}

TEST_F(WindowProgram, LoadingAnEmptySlotFailsAndChangesNothing) {
    const fs::path rom = image("demo_bars");
    const std::vector<std::string> a = args(rom, {"--window", "--frames", "60", "--uncapped"});
    ProgramResult plain = run(a);
    ProgramResult r = run(a, with(kDummy, {{"TOLVANE_ASSIST_SCRIPT", "20:load4"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("[tolvane:runtime] savestate load (slot 4) failed: ")) << r.err;
    EXPECT_FALSE(r.has_out_line("savestate_loaded"));
    EXPECT_EQ(r.out_line("final_pc="), plain.out_line("final_pc="));
    EXPECT_EQ(r.out_line("pal_nonzero="), plain.out_line("pal_nonzero="));
}

// Self-heal's compile time shows in the frame phases (the time spent since
// the record before) and in the audio probe's running total; without heals
// both stay 0. The heals compile in the session's own time, so that their
// answers come within its 240 frames on a busy machine too.
TEST_F(WindowProgram, HealCompileTimeShowsInFramePhasesAndTheAudioProbe) {
    const fs::path rom = image("demo_bars");
    for (const char* interp : {"0", "1"}) {
        SCOPED_TRACE(std::string("TOLVANE_FORCE_INTERP=") + interp);
        const fs::path phase = dir_ / (std::string("phase") + interp + ".csv");
        ProgramResult r = run(args(rom, {"--window", "--frames", "240"}),
                              with(kDummy, {{"TOLVANE_FORCE_INTERP", interp},
                                            {"TOLVANE_SYNC_OVERLAY_HEAL", "1"},
                                            {"TOLVANE_HEAL_CACHE", (dir_ / "cache").string()},
                                            {"TOLVANE_FRAME_PHASE", phase.string()},
                                            {"TOLVANE_AUDIO_PROBE", "1"}}));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::ifstream in(phase);
        std::string line;
        std::getline(in, line);
        uint64_t compile_us = 0, rows = 0;
        while (std::getline(in, line)) {
            compile_us += std::stoull(line.substr(line.rfind(',') + 1));
            ++rows;
        }
        EXPECT_EQ(rows, 240u);
        std::istringstream err(r.err);
        std::string probe;
        for (std::string l; std::getline(err, l);)
            if (l.rfind("[gba-audio-probe] ", 0) == 0) probe = l;
        ASSERT_FALSE(probe.empty()) << r.err;
        const double total_ms = std::stod(probe.substr(probe.find(" gt_compile=") + 12));
        if (*interp == '1') {
            EXPECT_EQ(compile_us, 0u);
            EXPECT_NE(probe.find(" gt_compile=0.0ms(+0.0ms)"), std::string::npos) << probe;
        } else {
            EXPECT_GT(compile_us, 0u) << "the heals of the default back end took time";
            // The probe's total comes at its last line, the phases run to the end.
            EXPECT_GT(total_ms, 0.0) << probe;
            EXPECT_LE(total_ms, double(compile_us) / 1000.0 + 1.0) << probe;
        }
    }
}

TEST_F(WindowProgram, FastForwardPresentsAndPacesOneFrameInFour) {
    const fs::path rom = image("demo_bars");
    const fs::path phase = dir_ / "phase.csv";
    // Fast-forward is on for frames 8 to 12.
    ProgramResult r = run(args(rom, {"--window", "--frames", "10"}),
                          with(kDummy, {{"TOLVANE_ASSIST_SCRIPT", "8:fast_on;13:fast_off"},
                                        {"TOLVANE_FRAME_PHASE", phase.string()}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_out_line("bounded_window start_frame=0 end_frame=13 presented=10 ")) << r.out;
    std::ifstream in(phase);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us");
    std::map<uint64_t, std::vector<uint64_t>> rows;
    while (std::getline(in, line)) {
        std::vector<uint64_t> v;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) v.push_back(std::stoull(f));
        rows[v[0]] = v;
    }
    ASSERT_EQ(rows.size(), 13u);
    for (uint64_t frame = 8; frame <= 12; ++frame) {
        const bool shown = frame == 8 || frame == 12;
        SCOPED_TRACE(frame);
        EXPECT_EQ(rows[frame][3] > 0, shown) << "present_us";
        // A skipped frame never reaches the pacer: what is left between the
        // pump and the frame's end is bookkeeping, far below the half period
        // a pacer wait would take even on a loaded machine.
        if (!shown) {
            EXPECT_LT(rows[frame][6], 8000u) << "pacer_us";
        }
    }
    // Ten presented frames are nine pacer periods apart at least.
    const std::string bounded = r.out_line("bounded_window");
    const double seconds = std::stod(bounded.substr(bounded.find(" seconds=") + 9));
    EXPECT_GE(seconds, 9 * 0.0167427) << bounded;
    EXPECT_TRUE(r.has_err_line("[frame-phase] dumped 13 frames -> " + phase.string()));
}

TEST_F(WindowProgram, OpenGlRendererUnderXvfb) {
    if (!fs::exists(kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
    const fs::path rom = image("demo_bars");
    std::string script = "exec \"$HARROWFEN\"";
    for (const std::string& a : args(rom, {"--window", "--frames", "30"})) script += " '" + a + "'";
    ProgramResult r = xvfb(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("host_window: renderer=opengl flags=0x0000000a vsync=no scaler=nearest")) << r.err;
    EXPECT_TRUE(r.has_out_line("bounded_window start_frame=0 end_frame=30 presented=30 "));
}

// The window under Xvfb at scale 3 shows the headless frame enlarged 3x;
// SDL turns SIGTERM into a quit.
TEST_F(WindowProgram, ScreenshotEqualsTheHeadlessFrame) {
    if (!fs::exists(kXvfbRun) || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/import"))
        GTEST_SKIP() << "xvfb-run, xdotool or imagemagick not installed";
    const fs::path rom = image("demo_bars");
    const fs::path headless = dir_ / "headless.png", shot = dir_ / "window_x3.png";
    ProgramResult h = run(args(rom, {"--no-window", "--frames", "120", "--dump-png", headless.string()}));
    ASSERT_EQ(h.exit_code, 0) << h.err;

    std::string script = "\"$HARROWFEN\"";
    for (const std::string& a : args(rom, {"--window", "--scale", "3", "--frames", "3000"}))
        script += " '" + a + "'";
    script += " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); sleep 3; "
              "import -window \"$id\" '" + shot.string() + "'; kill -TERM $pid; wait $pid";
    ProgramResult r = xvfb(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_out_line("bounded_window start_frame=0 ")) << r.out;
    EXPECT_FALSE(r.has_out_line("bounded_window start_frame=0 end_frame=3000 ")) << "the signal ended the run";

    const Picture frame = load_png(headless), window = load_png(shot);
    ASSERT_EQ(frame.w, 240);
    ASSERT_EQ(window.w, 720);
    ASSERT_EQ(window.h, 480);
    size_t differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x)
            for (int c = 0; c < 3; ++c)
                differing += window.rgb[(size_t(y) * 720 + x) * 3 + c] != frame.rgb[(size_t(y / 3) * 240 + x / 3) * 3 + c];
    EXPECT_EQ(differing, 0u);
}

// The key-input trace's records after its two header lines: (frame, keys).
std::vector<std::pair<uint64_t, unsigned>> trace_records(const fs::path& path) {
    std::vector<std::pair<uint64_t, unsigned>> records;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        unsigned long long frame = 0;
        unsigned keys = 0;
        if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "%llu,0x%x", &frame, &keys) != 2) continue;
        records.emplace_back(frame, keys);
    }
    return records;
}

// Under Xvfb, keys held with xdotool reach the game through SDL's keyboard
// state: the game mirrors KEYINPUT into its boxes and the trace records it;
// F turns the frame-rate readout on in the title.
TEST_F(WindowProgram, HeldKeysReachTheGameTheTraceAndTheScreen) {
    if (!fs::exists(kXvfbRun) || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/import") ||
        !fs::exists("/usr/bin/xprop"))
        GTEST_SKIP() << "xvfb-run, xdotool, imagemagick or xprop not installed";
    const fs::path rom = image("key_mirror");
    const fs::path trace = dir_ / "keys.txt", shot = dir_ / "held.png", title = dir_ / "title.txt";
    const fs::path badge = dir_ / "badge.png";
    std::string script = "TOLVANE_INPUT_RECORD='" + trace.string() + "' \"$HARROWFEN\"";
    for (const std::string& a : args(rom, {"--window", "--scale", "2", "--frames", "600"})) script += " '" + a + "'";
    script += " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); sleep 2; "
              "xdotool windowfocus --sync \"$id\" keydown x keydown Right; sleep 0.5; "
              "import -window \"$id\" '" + shot.string() + "'; sleep 0.5; xdotool keyup x keyup Right; "
              "xdotool key f; sleep 1.5; xprop -id \"$id\" WM_NAME > '" + title.string() + "'; "
              "import -window \"$id\" '" + badge.string() + "'; wait $pid";
    ProgramResult r = xvfb(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_out_line("bounded_window start_frame=0 end_frame=600 presented=600 ")) << r.out;

    const auto records = trace_records(trace);
    ASSERT_GE(records.size(), 3u) << "released, held, released";
    EXPECT_EQ(records.front(), std::make_pair(uint64_t(0), 0x3FFu));
    size_t held = 0;
    while (held < records.size() && records[held].second != 0x3EE) ++held;
    ASSERT_LT(held, records.size()) << "x (A) and Right held together";
    EXPECT_EQ(records.back().second, 0x3FFu) << "then both released";
    // A second of holding is many frames even on a loaded machine (the two
    // keys may come up a frame apart).
    EXPECT_GT(records.back().first - records[held].first, 10u);
    EXPECT_LE(records.size(), held + 3);

    const Picture p = load_png(shot);
    ASSERT_EQ(p.w, 480);
    // Box i of the row at (5 + 23 i .. + 16, 72 .. 88), twice the size.
    auto box_level = [&](int i) { return p.rgb[(size_t(160) * 480 + (5 + 23 * i + 8) * 2) * 3]; };
    for (int i = 0; i < 10; ++i) {
        const bool lit = i == 0 || i == 4;
        EXPECT_EQ(box_level(i) > 200, lit) << "box " << i << " level " << int(box_level(i));
        EXPECT_EQ(box_level(i) < 80, !lit) << "box " << i;
    }

    // The frame-rate badge's white text in the top-left corner, over the
    // black picture, only once F has turned the readout on.
    auto corner_brightest = [](const Picture& q) {
        int best = 0;
        for (int y = 4; y < 40; ++y)
            for (int x = 4; x < 120; ++x) best = std::max(best, int(q.rgb[(size_t(y) * q.w + x) * 3 + 1]));
        return best;
    };
    EXPECT_LT(corner_brightest(p), 80) << "no badge before F";
    const Picture with_badge = load_png(badge);
    ASSERT_EQ(with_badge.w, 480);
    EXPECT_GT(corner_brightest(with_badge), 200) << "the badge's text";

    // xprop shows the title's UTF-8 dash as escaped Latin-1 bytes.
    std::ifstream title_in(title);
    std::string shown;
    std::getline(title_in, shown);
    const size_t name = shown.find(") = \"Quelmarch ");
    const size_t fps = shown.rfind(" fps\"");
    ASSERT_NE(name, std::string::npos) << shown;
    ASSERT_NE(fps, std::string::npos) << shown;
    const size_t number = shown.rfind(' ', fps - 1) + 1;
    double rate = 0;
    EXPECT_EQ(std::sscanf(shown.c_str() + number, "%lf fps\"", &rate), 1) << shown;
    EXPECT_GT(rate, 1.0) << shown;
    EXPECT_EQ(shown.substr(fps - 2, 1), ".") << "one decimal: " << shown;
}

// The preference files beside the program: keybinds.ini moves A to Space,
// config.ini puts the solar override on three keys.
TEST_F(WindowProgram, KeybindsAndSolarHotkeysFromThePreferenceFiles) {
    if (!fs::exists(kXvfbRun) || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xvfb-run or xdotool not installed";
    std::ofstream(dir_ / "keybinds.ini") << "[player1]\nA = space\n";
    std::ofstream(dir_ / "config.ini") << "[KeyMap]\nSolarBrighter = K\nSolarDimmer = J\nSolarLive = L\n";
    const fs::path rom = image("key_mirror");
    const fs::path trace = dir_ / "keys.txt";
    std::string script = "TOLVANE_SOLAR=1 TOLVANE_INPUT_RECORD='" + trace.string() + "' \"$HARROWFEN\"";
    for (const std::string& a : args(rom, {"--window", "--frames", "420"})) script += " '" + a + "'";
    script += " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); sleep 2; "
              "xdotool windowfocus --sync \"$id\" key --delay 300 k k l j; "
              "xdotool keydown space; sleep 0.5; xdotool keyup space; wait $pid";
    ProgramResult r = xvfb(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> solar = out_lines(r, "solar_level="), off = out_lines(r, "solar_override=");
    ASSERT_EQ(off.size(), 1u) << r.out;
    ASSERT_EQ(solar.size(), 3u) << r.out;
    solar.insert(solar.begin() + 2, off[0]);
    EXPECT_EQ(solar,
              (std::vector<std::string>{"solar_level=1/9 brightness=0 (override; SolarLive releases)",
                                        "solar_level=2/9 brightness=8 (override; SolarLive releases)",
                                        "solar_override=off (no provider, sensor dark)",
                                        "solar_level=9/9 brightness=159 (override; SolarLive releases)"}))
        << r.out;
    std::vector<unsigned> states;
    for (const auto& [frame, keys] : trace_records(trace)) states.push_back(keys);
    EXPECT_EQ(states, (std::vector<unsigned>{0x3FF, 0x3FE, 0x3FF})) << "Space is A; x is nothing now";
}

// The default Fullscreen hotkey, Alt+Return, with the settings menu attached
// and closed: the first press goes borderless, the second back to a window.
TEST_F(WindowProgram, AltReturnTogglesFullscreen) {
    if (!fs::exists(kXvfbRun) || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xvfb-run or xdotool not installed";
    const fs::path rom = image("demo_bars");
    std::string script = "\"$HARROWFEN\"";
    for (const std::string& a : args(rom, {"--window", "--frames", "20000"})) script += " '" + a + "'";
    script += " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); sleep 2; "
              "xdotool windowfocus --sync \"$id\" key alt+Return; sleep 1; xdotool key alt+Return; sleep 1; "
              "kill -TERM $pid; wait $pid";
    ProgramResult r = xvfb(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t full = r.err.find("host_window: fullscreen-borderless display=");
    ASSERT_NE(full, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("host_window: windowed display=", full), std::string::npos) << r.err;
}

TEST_F(WindowProgram, TouchEmulationPolicyAndTheBindingFileBesideTheProgram) {
    const fs::path rom = image("demo_bars");
    ProgramResult r = run(args(rom, {"--window", "--frames", "3", "--touch-emulation"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line("host_window: touch policy=none claims=0x0 pad=hidden(default) emulation=on "
                               "px_per_mm=3.78 insets=0,0,0,0")) << r.err;
    // A missing input.ini is created in the program's folder: the section and ten inputs.
    std::ifstream in(dir_ / "input.ini");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "[mapping]");
    EXPECT_EQ(lines[1], "up          = dpup");
    EXPECT_EQ(lines[10], "select      = back");
    EXPECT_EQ(lines[11], "");
}

// The settings menu over the running game under Xvfb. `keys` are xdotool
// key names sent after Escape opened it; the screenshot is taken before
// them, a second one after; "alive" is printed when the program was still
// running before the signal that ends it.
struct MenuRun {
    ProgramResult result;
    Picture open, after;
};

bool window_background(const uint8_t* p) { return std::abs(p[0] - 12) <= 3 && std::abs(p[2] - 24) <= 3; }

class MenuWindow : public WindowProgram {
protected:
    void SetUp() override {
        WindowProgram::SetUp();
        if (!fs::exists(kXvfbRun) || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/import"))
            GTEST_SKIP() << "xvfb-run, xdotool or imagemagick not installed";
    }
    MenuRun run_menu(int scale, const std::string& keys) {
        const fs::path rom = image("demo_bars");
        const fs::path open = dir_ / ("menu_x" + std::to_string(scale) + ".png");
        const fs::path after = dir_ / ("after_x" + std::to_string(scale) + ".png");
        const std::vector<std::string> options = {"--window", "--scale", std::to_string(scale), "--frames", "20000"};
        std::string script = "\"$HARROWFEN\"";
        for (const std::string& a : args(rom, options)) script += " '" + a + "'";
        script += " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); sleep 2; "
                  "xdotool windowfocus --sync \"$id\" key Escape; sleep 1; import -window \"$id\" '" + open.string() +
                  "'; xdotool " + keys + "; sleep 1; import -window \"$id\" '" + after.string() +
                  "'; kill -0 $pid && echo alive; kill -TERM $pid; wait $pid";
        MenuRun run{xvfb(script), load_png(open), load_png(after)};
        // Kept for looking at.
        const fs::path kept = fs::path(HARROWFEN_TEST_OUTPUT_DIR);
        fs::copy_file(open, kept / open.filename(), fs::copy_options::overwrite_existing);
        return run;
    }
};

// Escape opens the menu: the game dimmed to 105/255 around a centred window
// of 780 x 592 with two panes at scale 4 (one pane at scale 2).
TEST_F(MenuWindow, EscapeOpensTheMenuOverTheDimmedGame) {
    struct Case {
        int scale;
        int window_w, window_h;
        int panes;
    } cases[] = {{4, 780, 592, 2}, {2, 432, 272, 1}};
    for (const Case& c : cases) {
        MenuRun run = run_menu(c.scale, "key Escape");
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        EXPECT_TRUE(run.result.has_out_line("alive")) << "Escape never quits with a menu attached";
        const Picture& p = run.open;
        ASSERT_EQ(p.w, 240 * c.scale);
        ASSERT_EQ(p.h, 160 * c.scale);
        auto at = [&](int x, int y) { return &p.rgb[(size_t(y) * p.w + x) * 3]; };
        // The bars at the top are 0 or 255 in each channel: dimmed, 0 or 105.
        for (auto [x, y] : {std::pair{3, 3}, {p.w - 4, 3}, {3, p.h / 4}, {p.w - 4, p.h / 4}})
            for (int ch = 0; ch < 3; ++ch) {
                const int v = at(x, y)[ch];
                EXPECT_TRUE(v == 0 || std::abs(v - 105) <= 2) << x << "," << y << " channel " << ch << " = " << v;
            }
        const int x0 = (p.w - c.window_w) / 2, y0 = (p.h - c.window_h) / 2;
        const int mid_y = y0 + c.window_h / 2, mid_x = p.w / 2;
        EXPECT_FALSE(window_background(at(x0 - 3, mid_y)));
        EXPECT_TRUE(window_background(at(x0 + 4, mid_y)));
        EXPECT_FALSE(window_background(at(x0 + c.window_w + 2, mid_y)));
        EXPECT_TRUE(window_background(at(x0 + c.window_w - 5, mid_y)));
        EXPECT_FALSE(window_background(at(mid_x, y0 - 3)));
        EXPECT_TRUE(window_background(at(mid_x, y0 + 4)));
        EXPECT_FALSE(window_background(at(mid_x, y0 + c.window_h + 2)));
        EXPECT_TRUE(window_background(at(mid_x, y0 + c.window_h - 5)));
        // Panes: where the window's background gives way along a line through them.
        int panes = 0;
        const int line = y0 + c.window_h * 3 / 4;
        for (int x = x0 + 2; x < x0 + c.window_w - 2; ++x)
            panes += window_background(at(x, line)) && !window_background(at(x + 1, line));
        EXPECT_EQ(panes, c.panes) << "scale " << c.scale;
        // Back at the section list closes the menu: the game shows undimmed.
        const uint8_t* corner = &run.after.rgb[0];
        EXPECT_TRUE(corner[0] == 0 || corner[0] == 255) << int(corner[0]);
    }
}

// Window scale, Show FPS and Volume changed in the menu are kept: they reach
// config.ini beside the program, and the next session (started the same
// way, without --scale) opens at the new scale with the readout on.
TEST_F(MenuWindow, SettingsChangedInTheMenuHoldInTheNextSession) {
    std::ofstream(dir_ / "config.ini") << "[KeyMap]\nPause = Shift+P\n";
    const fs::path rom = image("demo_bars");
    const fs::path shot = dir_ / "next_session.png";
    std::string run = "\"$HARROWFEN\"";
    for (const std::string& a : args(rom, {"--window", "--frames", "20000"})) run += " '" + a + "'";
    // Display: Window scale +1, Show FPS on; Audio: Volume -5; then closed.
    const std::string first = run + " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); sleep 2; "
                              "xdotool windowfocus --sync \"$id\" key --delay 150 Escape Right Down Right Down Return "
                              "Escape Down Down Right Down Left Escape Escape; sleep 1; kill -TERM $pid; wait $pid";
    ProgramResult r = xvfb(first);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(dir_ / "config.ini");
    const std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(config, "[KeyMap]\nPause = Shift+P\n\n[Launcher]\nscale = 4\nvolume = 95\n\n[Touch]\n\n[Display]\n"
                      "fps_readout = 1\n");

    // The readout shows once the loop has measured a while, later on a loaded
    // machine: a shot a second, and the first that shows it is looked at.
    const int kShots = 15;
    const std::string next = run + " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); "
                             "for i in $(seq 1 " + std::to_string(kShots) + "); do sleep 1; import -window \"$id\" '" +
                             (dir_ / "next_").string() + "'$i.png; done; kill -TERM $pid; wait $pid";
    r = xvfb(next);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The badge at the top left: its dark fill over the white bar (255 at
    // a third), with the digits in white.
    struct Readout {
        int badge = 0, text = 0;
    };
    const auto readout = [](const Picture& p) {
        Readout o;
        for (int y = 6; y < 24; ++y)
            for (int x = 8; x < 70; ++x) {
                const uint8_t* c = &p.rgb[(size_t(y) * p.w + x) * 3];
                o.badge += std::abs(c[0] - 85) < 10 && std::abs(c[1] - 85) < 10 && std::abs(c[2] - 85) < 10;
                o.text += c[0] > 200 && c[1] > 200 && c[2] > 200;
            }
        return o;
    };
    Picture p;
    Readout o;
    for (int i = 1; i <= kShots && o.badge <= 500; ++i) {
        const fs::path at = dir_ / ("next_" + std::to_string(i) + ".png");
        if (!fs::exists(at)) continue;
        p = load_png(at);
        o = readout(p);
        fs::copy_file(at, shot, fs::copy_options::overwrite_existing);
    }
    fs::copy_file(shot, fs::path(HARROWFEN_TEST_OUTPUT_DIR) / shot.filename(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(p.w, 4 * 240);
    EXPECT_EQ(p.h, 4 * 160);
    EXPECT_GT(o.badge, 500) << "the readout is on";
    EXPECT_GT(o.text, 50) << "with its digits";
}

TEST_F(MenuWindow, SaveStateFromTheMenuSavesTheSlotAndCloses) {
    MenuRun run = run_menu(4, "key Down Down Down Return Down Return");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const std::vector<std::string> saved = out_lines(run.result, "savestate_saved ");
    ASSERT_EQ(saved.size(), 1u) << run.result.out;
    EXPECT_EQ(saved[0].rfind("savestate_saved slot=1 path=\"", 0), 0u) << saved[0];
    EXPECT_TRUE(fs::exists(dir_ / "demo_bars.state1"));
    const uint8_t* corner = &run.after.rgb[0];
    EXPECT_TRUE(corner[0] == 0 || corner[0] == 255) << "the menu closed: " << int(corner[0]);
}

// The key trace records the keys the game sees: a held x (A) while the menu
// is open adds nothing; after it closes, the same key is recorded. Keys are
// held for a second and a half, so that a loaded machine's late frame still
// sees them down.
TEST_F(MenuWindow, KeysHeldUnderTheMenuNeverReachTheGame) {
    const fs::path trace = dir_ / "keys.txt";
    std::string script = "TOLVANE_INPUT_RECORD='" + trace.string() + "' \"$HARROWFEN\"";
    const fs::path rom = image("demo_bars");
    for (const std::string& a : args(rom, {"--window", "--scale", "2", "--frames", "20000"})) script += " '" + a + "'";
    script += " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); sleep 2; "
              "xdotool windowfocus --sync \"$id\" key Escape keydown x sleep 1.5 keyup x key Escape; sleep 1.5; "
              "cp '" + trace.string() + "' '" + (dir_ / "under_menu.txt").string() + "'; "
              "xdotool keydown x sleep 1.5 keyup x; sleep 1.5; kill -TERM $pid; wait $pid";
    ProgramResult r = xvfb(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto keys_of = [](const fs::path& p) {
        std::vector<unsigned> keys;
        for (const auto& [frame, k] : trace_records(p)) keys.push_back(k);
        return keys;
    };
    EXPECT_EQ(keys_of(dir_ / "under_menu.txt"), std::vector<unsigned>{0x3FF});
    EXPECT_EQ(keys_of(trace), (std::vector<unsigned>{0x3FF, 0x3FE, 0x3FF}));
}

} // namespace

namespace {

// Asks the observe server for one touch report and writes the reply line.
constexpr const char* kTouchClient =
    "import socket, sys\n"
    "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=20)\n"
    "s.sendall(('{\"cmd\":\"%s\"}\\n' % sys.argv[2]).encode())\n"
    "reply = b''\n"
    "while not reply.endswith(b'\\n'):\n"
    "    chunk = s.recv(65536)\n"
    "    if not chunk: break\n"
    "    reply += chunk\n"
    "open(sys.argv[3], 'wb').write(reply)\n";

int unused_port() {
    for (int port = 20000 + getpid() % 20000;; port = 20000 + (port + 7) % 40000) {
        const fs::path probe = "/proc/net/tcp";
        std::ifstream in(probe);
        std::ostringstream text;
        text << in.rdbuf();
        char hex[8];
        std::snprintf(hex, sizeof hex, ":%04X ", port);
        if (text.str().find(hex) == std::string::npos) return port;
    }
}

} // namespace

// With touch emulation and the pad shown from config.ini, the pad is drawn
// over the picture, and the mouse held on A (SDL makes it a finger) presses
// A in the game.
TEST_F(WindowProgram, TheOnScreenPadIsDrawnAndTheMousePressesItsButtons) {
    if (!fs::exists(kXvfbRun) || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/import"))
        GTEST_SKIP() << "xvfb-run, xdotool or imagemagick not installed";
    std::ofstream(dir_ / "config.ini") << "[Touch]\npad_visible = 1\n";
    const fs::path rom = image("key_mirror");
    const fs::path trace = dir_ / "keys.txt", shot = dir_ / "pad.png", log = dir_ / "err.txt";
    std::string script = "TOLVANE_INPUT_RECORD='" + trace.string() + "' \"$HARROWFEN\"";
    for (const std::string& a : args(rom, {"--window", "--scale", "3", "--frames", "900", "--touch-emulation"}))
        script += " '" + a + "'";
    // The shot and the press wait until the pad is laid out (however loaded
    // the machine), then a second for it to be drawn.
    script += " 2>'" + log.string() + "' & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); "
              "for i in $(seq 600); do grep -q ' a=[0-9]*,[0-9]*' '" + log.string() + "' && break; sleep 0.1; done; "
              "sleep 1; "
              "a=$(grep -o ' a=[0-9]*,[0-9]*' '" + log.string() + "' | head -1 | cut -d= -f2); "
              "import -window \"$id\" '" + shot.string() + "'; "
              "xdotool mousemove --window \"$id\" ${a%,*} ${a#*,} mousedown 1; sleep 1; xdotool mouseup 1; "
              "wait $pid";
    ProgramResult r = xvfb(script);
    std::ifstream log_in(log);
    std::ostringstream err;
    err << log_in.rdbuf();
    ASSERT_EQ(r.exit_code, 0) << err.str();
    // The policy is set before config.ini is read, which then shows the pad.
    const std::string policy = "host_window: touch policy=none claims=0x0 pad=hidden(default) emulation=on";
    EXPECT_NE(err.str().find(policy), std::string::npos) << err.str();
    const size_t pad = err.str().find("host_window: pad insets=0,0,0,0 dpad=");
    ASSERT_NE(pad, std::string::npos) << err.str();
    float dx = 0, dy = 0, half = 0, ax = 0, ay = 0, bx = 0, by = 0, radius = 0;
    ASSERT_EQ(std::sscanf(err.str().c_str() + pad, "host_window: pad insets=0,0,0,0 dpad=%f,%f r=%f a=%f,%f b=%f,%f r=%f",
                          &dx, &dy, &half, &ax, &ay, &bx, &by, &radius),
              8);

    // The key-input trace: A held, then released.
    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(",0x03FE\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 7), "0x03FF\n") << text;

    // The picture (black apart from the key boxes) with the pad over it:
    // each fill blended over black, away from the labels.
    const Picture p = load_png(shot);
    ASSERT_EQ(p.w, 720);
    auto at = [&](float x, float y) { return &p.rgb[(size_t(y) * p.w + size_t(x)) * 3]; };
    auto expect_blend = [&](float x, float y, uint32_t colour, const char* what) {
        const uint8_t* c = at(x, y);
        const int alpha = int(colour >> 24);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(int(c[k]), int((colour >> (8 * k)) & 0xFF) * alpha / 255, 6) << what << " channel " << k;
    };
    expect_blend(ax - 0.6f * radius, ay, 0xBE4034C4, "A");
    expect_blend(bx + 0.6f * radius, by, 0xBEC87828, "B");
    expect_blend(dx, dy + 0.7f * half, 0x961C100C, "d-pad arm");
    // Labels: bright pixels in the A and B circles where the plain fill is dark.
    auto brightest = [&](float cx, float cy) {
        int best = 0;
        for (float y = cy - 0.5f * radius; y < cy + 0.5f * radius; ++y)
            for (float x = cx - 0.5f * radius; x < cx + 0.5f * radius; ++x) best = std::max(best, int(at(x, y)[1]));
        return best;
    };
    EXPECT_GT(brightest(ax, ay), 200) << "the A label";
    EXPECT_GT(brightest(bx, by), 200) << "the B label";
}

// With the pad hidden, the mouse is touch emulation's: a left click is a tap
// made of mouse events, a right click a two-finger tap, as the observe
// server's touch commands report.
TEST_F(WindowProgram, MouseClicksBecomeTouchGesturesWithTheEmulation) {
    if (!fs::exists(kXvfbRun) || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "xvfb-run, xdotool or python3 not installed";
    std::ofstream(dir_ / "client.py") << kTouchClient;
    const fs::path rom = image("key_mirror");
    const std::string port = std::to_string(unused_port());
    const fs::path events = dir_ / "events.json", gestures = dir_ / "gestures.json";
    std::string script = "\"$HARROWFEN\"";
    for (const std::string& a :
         args(rom, {"--window", "--scale", "3", "--frames", "1200", "--touch-emulation", "--tcp-observe", port}))
        script += " '" + a + "'";
    // The clicks wait until the window has shown 30 frames (however loaded
    // the machine), so that the view the mouse maps into is in place.
    script += " & pid=$!; id=$(xdotool search --sync --name Quelmarch | head -1); "
              "for i in $(seq 600); do python3 client.py " + port + " frame '" + (dir_ / "frame.json").string() +
              "' 2>/dev/null && grep -qE '\"frame\":([3-9][0-9]|[0-9]{3,})' '" + (dir_ / "frame.json").string() +
              "' && break; sleep 0.1; done; "
              "xdotool mousemove --window \"$id\" 360 240 click 1; sleep 0.5; xdotool click 3; sleep 0.5; "
              "python3 client.py " + port + " touch_events '" + events.string() + "'; "
              "python3 client.py " + port + " touch_gestures '" + gestures.string() + "'; "
              "wait $pid";
    ProgramResult r = xvfb(script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream ein(events), gin(gestures);
    const std::string e((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
    const std::string g((std::istreambuf_iterator<char>(gin)), std::istreambuf_iterator<char>());
    EXPECT_NE(e.find("\"phase\":\"down\",\"source\":\"mouse\",\"dx\":360.0,\"dy\":240.0,\"vx\":120.00,\"vy\":80.00,"
                     "\"in_view\":true}"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("\"phase\":\"up\",\"source\":\"mouse\""), std::string::npos) << e;
    const size_t tap = g.find("\"kind\":\"tap\"");
    const size_t two = g.find("\"kind\":\"two_finger_tap\"");
    ASSERT_NE(tap, std::string::npos) << g;
    ASSERT_NE(two, std::string::npos) << g;
    EXPECT_LT(tap, two);
    EXPECT_NE(g.find("\"fingers\":2,\"start_in_view\":true,\"source\":\"mouse\"}"), std::string::npos) << g;
}
