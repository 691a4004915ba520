// Key synthesis in a headless session whose descriptor has a touch handler
// that presses A while a pointer is down: the policy line, the synthetic
// key in KEYINPUT for exactly the frames held, the key-synthesis samples,
// the suspension under input replay and the "touch" member of the session
// diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/json.hpp"
#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using tolvane::JsonValue;

// A syntax error is recorded as a non-fatal failure with the parser's message and the first 400
// characters; whatever was parsed by then is still returned.
JsonValue parse(const std::string& text) {
    tolvane::JsonParser parser(text);
    JsonValue v;
    EXPECT_TRUE(parser.parse_value(v, 0)) << parser.error << "\n" << text.substr(0, 400);
    return v;
}

// A file that cannot be opened gives an empty string, not an error, so it shows up later as a
// wrong record count or a failed parse.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test runs its own copy of the program in a fresh folder, so a trace or diagnostics file
// left by one test cannot be read by another. Environment variables select the scenario; the
// checks then work on the captured output and the files under dir_.
class TouchSession : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("touch_session");
        program_ = test_support::private_program_copy(TOUCH_DESCRIPTOR_PROGRAM, dir_);
        rom_ = test_support::guest_image_path("key_mirror");
        // Skipping returns from SetUp and keeps the test body from running, so run() can
        // dereference rom_ and the BIOS path without testing them again.
        if (!rom_ || !test_support::guest_bios_path()) GTEST_SKIP() << "guest images not built";
        auto bytes = test_support::read_file_bytes(*rom_);
        sha1_ = tolvane::sha1_hex(tolvane::sha1_digest(bytes->data(), bytes->size()));
    }
    // The 60 frames outlast the scripted holds, which end at 25 or 30, so press and release both
    // fall inside the run.
    ProgramResult run(const std::vector<std::pair<std::string, std::string>>& env, const char* mode = "--no-window") {
        const std::vector<std::string> args = {mode, "--frames", "60", "--bios",
                                               test_support::guest_bios_path()->string(), "--bios-hle", "--rom",
                                               rom_->string(), "--rom-sha1", sha1_};
        return test_support::run_program(program_.string(), args, env, dir_);
    }
    // The samples of the key-synthesis report printed at the end.
    std::vector<JsonValue> samples(const ProgramResult& r, double* total) {
        // The tag with its space is 10 characters long, and the JSON starts right after it. A
        // report without a total yields -1, which cannot pass the minimum of 60 in the first test.
        const std::string line = r.out_line("key_synth ");
        const JsonValue v = parse(line.substr(10));
        *total = v.find("total") ? v.find("total")->number : -1;
        return v.find("samples") ? v.find("samples")->items : std::vector<JsonValue>{};
    }

    fs::path dir_, program_;
    std::optional<fs::path> rom_;
    std::string sha1_;
};

TEST_F(TouchSession, TheHandlersKeyIsPressedForExactlyTheFramesHeld) {
    const fs::path trace = dir_ / "keys.txt";
    // The hold is a pair of script frames, down and up. The claims value is checked twice: as hex
    // in the policy line and as decimal 34 in the diagnostics.
    ProgramResult r = run({{"TOUCH_PROGRAM_HOLD", "10,25"}, {"TOUCH_PROGRAM_CLAIMS", "0x22"},
                           {"TOUCH_PROGRAM_REPORT", "1"}, {"TOLVANE_INPUT_RECORD", trace.string()},
                           {"TOLVANE_SESSION_DIAGNOSTICS", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The newline right after the claims also rules out the "(suspended: ...)" suffix that the
    // replay test expects.
    EXPECT_NE(r.out.find("touch_policy=ENABLED claims=0x22\n"), std::string::npos) << r.out;

    double total = 0;
    const auto list = samples(r, &total);
    EXPECT_GE(total, 60);
    // Equal counts show that the list holds every sample counted, so the tally below covers the
    // whole run.
    ASSERT_EQ(double(list.size()), total);
    int synth_frames = 0;
    double first = -1, last = -1;
    for (const JsonValue& s : list) {
        // Keys are active low: 1023 (0x3FF) is nothing pressed, and 1022 (0x3FE) has bit 0 cleared
        // for A. With the host at 1023, the AND leaves the synthetic value unchanged.
        EXPECT_EQ(s.find("host")->number, 1023);
        const double synth = s.find("synth")->number;
        EXPECT_EQ(s.find("composed")->number, synth) << "host AND synth";
        if (synth == 1022) {
            ++synth_frames;
            // The first pressed sample sets this once, while last moves on with each one. Fifteen
            // samples spanning a difference of 14 leave no room for a gap.
            if (first < 0) first = s.find("frame")->number;
            last = s.find("frame")->number;
        } else {
            EXPECT_EQ(synth, 1023);
        }
    }
    EXPECT_EQ(synth_frames, 15) << "down at script frame 10, up at 25";
    EXPECT_EQ(last - first, 14) << "one run of frames";

    // The game read A through KEYINPUT for as many frames.
    std::istringstream lines(slurp(trace));
    std::vector<std::pair<unsigned long long, unsigned>> records;
    for (std::string line; std::getline(lines, line);) {
        unsigned long long frame = 0;
        unsigned keys = 0;
        // Header lines start with '#'; a line that does not give both a frame and a hex key value
        // is ignored.
        if (!line.empty() && line[0] != '#' && std::sscanf(line.c_str(), "%llu,0x%x", &frame, &keys) == 2)
            records.emplace_back(frame, keys);
    }
    // Over 60 frames there are only three records, because a record marks a change: the initial
    // state, the press and the release. The count must hold before records 1 and 2 are indexed.
    ASSERT_EQ(records.size(), 3u) << slurp(trace);
    EXPECT_EQ(records[1].second, 0x3FEu);
    EXPECT_EQ(records[2].second, 0x3FFu);
    EXPECT_EQ(records[2].first - records[1].first, 15u);

    // The diagnostics file carries the touch state.
    fs::path file;
    // The exit report is found by its suffix, as the rest of its name is not fixed here.
    for (const auto& entry : fs::directory_iterator(dir_ / "diagnostics"))
        if (entry.path().string().find("-exit.json") != std::string::npos) file = entry.path();
    ASSERT_FALSE(file.empty());
    const JsonValue diagnostics = parse(slurp(file));
    const JsonValue* touch = diagnostics.find("touch");
    ASSERT_TRUE(touch && touch->kind == tolvane::kJsonObject);
    EXPECT_EQ(touch->find("status")->find("claims")->number, 34);
    EXPECT_EQ(touch->find("status")->find("drawable")->items[0].number, 960) << "4 × the view";
    EXPECT_EQ(touch->find("status")->find("px_per_mm")->number, 16);
    // The script produced one down and one up event, the down event first.
    EXPECT_EQ(touch->find("events")->find("events")->items.size(), 2u);
    const JsonValue& down = touch->find("events")->find("events")->items[0];
    EXPECT_EQ(down.find("dx")->number, 480) << "view (120, 80) in the 4x geometry";
    EXPECT_EQ(json_get_string(down, "source", ""), "tcp");
    EXPECT_GT(down.find("frame")->number, 0) << "stamped by the frame step";
    EXPECT_EQ(touch->find("key_synth")->find("total")->number, total);
}

TEST_F(TouchSession, InputReplaySuspendsKeySynthesis) {
    const fs::path trace = dir_ / "replay.txt";
    // The temporary stream is closed at the end of this statement, so the trace is complete on
    // disk before the program starts. Its one record holds no key from frame 0 on.
    std::ofstream(trace) << "# tolvane-keyinput-v1\n# frame,keyinput_active_low\n0,0x3FF\n";
    ProgramResult r = run({{"TOUCH_PROGRAM_HOLD", "2,30"}, {"TOUCH_PROGRAM_REPORT", "1"},
                           {"TOLVANE_INPUT_REPLAY", trace.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("touch_policy=ENABLED claims=0x0 (suspended: input replay)\n"), std::string::npos) << r.out;
    double total = 0;
    const auto list = samples(r, &total);
    // Without this check an empty report would let the loop below pass without testing anything.
    ASSERT_FALSE(list.empty());
    for (const JsonValue& s : list) EXPECT_EQ(s.find("synth")->number, 1023);
    const JsonValue status = parse(r.out_line("touch_status ").substr(13));
    EXPECT_EQ(status.find("events")->number, 2) << "the script still plays";
}

TEST_F(TouchSession, AnOpenMenuReleasesEveryKey) {
    const std::vector<std::pair<std::string, std::string>> window = {
        {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"TOLVANE_WINDOW_HIDDEN", "1"},
        {"TOUCH_PROGRAM_HOLD", "10,25"}, {"TOUCH_PROGRAM_REPORT", "1"}};
    // The run without the menu is the control: it shows that the same script does press A in a
    // window, so the zero under the menu means something.
    for (bool menu : {false, true}) {
        auto env = window;
        if (menu) env.emplace_back("TOUCH_PROGRAM_MENU", "1");
        ProgramResult r = run(env, "--window");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        double total = 0;
        const auto list = samples(r, &total);
        ASSERT_FALSE(list.empty()) << r.out;
        int pressed = 0;
        for (const JsonValue& s : list) pressed += s.find("synth")->number == 1022;
        if (menu)
            EXPECT_EQ(pressed, 0) << "the handler's A never reaches the game under the menu";
        else
            EXPECT_EQ(pressed, 15) << "the same run without the menu";
    }
}

} // namespace
