// Sound out of the windowed program: SDL's disk driver writes what the
// device pulls (65,536 Hz mono S16, paced in real time) into a file, which
// is cut into windows and each window's strongest frequency taken. The
// sound_scale image plays C4..C5 on square 1, then a 1,024 Hz sine through
// direct sound A.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/sha1.hpp"
#include "support/apu_driver.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr double kRate = 65536;
constexpr size_t kWindow = 8192;   // 125 ms
constexpr size_t kHop = 1024;
// 131,072 / (2048 - n) Hz for the scale's register values, then the sine.
const double kExpected[9] = {131072.0 / 501, 131072.0 / 446, 131072.0 / 398, 131072.0 / 375, 131072.0 / 334,
                             131072.0 / 298,  131072.0 / 265, 131072.0 / 250, 1024.0};

std::vector<int16_t> read_raw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return samples;
}

double rms(const int16_t* x, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(x[i]) * x[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// A coarse search, then a fine one around its best.
double pitch(const int16_t* x, size_t n) {
    const double coarse = apu_test::peak_frequency(x, n, kRate, 200, 1300, 4);
    return apu_test::peak_frequency(x, n, kRate, coarse - 4, coarse + 4, 0.25);
}

struct Segment {
    double hz = 0;
    size_t windows = 0;
    double level = 0;   // median window RMS
    double ms() const { return double(windows) * double(kHop) * 1000.0 / kRate; }
};

struct Analysis {
    size_t leading_silence = 0;   // samples before the first non-zero one
    std::vector<Segment> segments;
};

// Each sounding window is given the expected tone nearest its pitch
// (within 2.5 %, else none); runs of one tone are the segments. A run of
// one or two windows (under 47 ms; every note lasts 250 ms or more) is a
// transition or a splice of a dry-spell loop and left out, and what it split
// is joined again. A segment's pitch and level are its
// windows' medians.
Analysis analyse(const std::vector<int16_t>& x) {
    Analysis a;
    while (a.leading_silence < x.size() && x[a.leading_silence] == 0) ++a.leading_silence;
    double loudest = 0;
    std::vector<double> levels;
    for (size_t at = 0; at + kWindow <= x.size(); at += kHop) {
        levels.push_back(rms(x.data() + at, kWindow));
        loudest = std::max(loudest, levels.back());
    }
    struct Run {
        int tone;
        std::vector<double> hz, level;
    };
    std::vector<Run> runs;
    for (size_t w = 0; w < levels.size(); ++w) {
        int tone = -1;
        double hz = 0;
        if (levels[w] >= loudest * 0.1) {
            hz = pitch(x.data() + w * kHop, kWindow);
            for (int k = 0; k < 9; ++k)
                if (std::fabs(hz / kExpected[k] - 1) < 0.025) tone = k;
        }
        if (runs.empty() || runs.back().tone != tone) runs.push_back({tone, {}, {}});
        runs.back().hz.push_back(hz);
        runs.back().level.push_back(levels[w]);
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    std::vector<Run> kept;
    for (Run& r : runs) {
        if (r.tone < 0 || r.hz.size() < 3) continue;
        if (!kept.empty() && kept.back().tone == r.tone) {
            kept.back().hz.insert(kept.back().hz.end(), r.hz.begin(), r.hz.end());
            kept.back().level.insert(kept.back().level.end(), r.level.begin(), r.level.end());
        } else {
            kept.push_back(r);
        }
    }
    for (const Run& r : kept) a.segments.push_back({median(r.hz), r.hz.size(), median(r.level)});
    return a;
}

std::string describe(const Analysis& a) {
    std::ostringstream out;
    for (const Segment& s : a.segments) out << s.hz << " Hz " << s.ms() << " ms level " << s.level << "; ";
    return out.str();
}

// A run the machine could not keep up with: its exit health report shows
// late frames, hitches or missing sound. The device then played dry-spell
// loops, whose splices pull the measured pitch of a window by a percent or
// two and draw notes out.
// A figure of the run's closing health line (a huge one when it is missing).
double health_value(const ProgramResult& r, const char* key) {
    const std::string line = r.err_line("host_window: session_health (exit)");
    const size_t at = line.find(key);
    return at == std::string::npos ? 1e9 : std::atof(line.c_str() + at + std::strlen(key));
}

bool strained(const ProgramResult& r) {
    return health_value(r, " late_frames=") > 2 || health_value(r, " hitches=") > 0 ||
           health_value(r, " audio_dry_ms=") > 0;
}

// The scale and the sine in order, each within 1 % of its pitch (2.5 %,
// the tone match, when the run was strained).
void expect_scale_then_sine(const Analysis& a, bool strained) {
    ASSERT_EQ(a.segments.size(), 9u) << describe(a);
    if (strained) std::printf("note: the machine could not keep up; pitches matched within 2.5 %%\n");
    for (size_t i = 0; i < 9 && !strained; ++i)
        EXPECT_NEAR(a.segments[i].hz, kExpected[i], kExpected[i] * 0.01) << "segment " << i << ": " << describe(a);
}

class SoundProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("sound_program");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        bios_ = test_support::guest_bios_path();
        if (!bios_) GTEST_SKIP() << "guest BIOS not built";
    }
    // A windowed run of `stem` for 240 frames with the disk driver writing
    // out.raw (or `driver` in its place).
    ProgramResult run(const char* stem, std::vector<std::string> extra = {}, Env env = {},
                      const char* driver = "disk") {
        const fs::path rom = test_support::copy_guest_image(stem, dir_);
        std::vector<std::string> args = {"--window", "--frames", "240", "--bios", bios_->string(), "--bios-hle",
                                         "--rom", rom.string(), "--rom-sha1", test_support::file_sha1(rom)};
        args.insert(args.end(), extra.begin(), extra.end());
        fs::remove(raw());
        env.insert(env.end(), {{"SDL_VIDEODRIVER", "dummy"},
                               {"SDL_AUDIODRIVER", driver},
                               {"SDL_DISKAUDIOFILE", raw().string()},
                               {"TOLVANE_WINDOW_HIDDEN", "1"}});
        return test_support::run_program(program_.string(), args, env, dir_);
    }
    fs::path raw() const { return dir_ / "out.raw"; }

    fs::path dir_;
    fs::path program_;
    std::optional<fs::path> bios_;
};

TEST_F(SoundProgram, TheScaleAndTheSinePlayInOrderAfterSilence) {
    const ProgramResult r = run("sound_scale");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<int16_t> x = read_raw(raw());
    // Paced in real time: 240 frames are about four seconds.
    ASSERT_GT(x.size(), size_t(3 * kRate)) << r.err;
    const Analysis a = analyse(x);
    // The stretcher waits for 250 ms of sound before it plays.
    EXPECT_GE(a.leading_silence, size_t(0.25 * kRate));
    expect_scale_then_sine(a, strained(r));
    EXPECT_NE(r.err.find("host_window: session_health (exit)"), std::string::npos) << r.err;
}

TEST_F(SoundProgram, HalfVolumeHalvesTheLevel) {
    const ProgramResult full = run("sound_scale");
    ASSERT_EQ(full.exit_code, 0) << full.err;
    const Analysis a = analyse(read_raw(raw()));
    const ProgramResult half = run("sound_scale", {"--volume", "50"});
    ASSERT_EQ(half.exit_code, 0) << half.err;
    const Analysis b = analyse(read_raw(raw()));
    ASSERT_EQ(a.segments.size(), 9u) << describe(a);
    ASSERT_EQ(b.segments.size(), 9u) << describe(b);
    // The gain is one for every note: the notes' median ratio is a half, and
    // no note keeps more (a window at a note's edge, or a splice of a loaded
    // machine's dry-spell loop, moves a single note's figure by a tenth).
    std::vector<double> ratio;
    for (size_t i = 0; i < 9; ++i) ratio.push_back(b.segments[i].level / a.segments[i].level);
    for (size_t i = 0; i < 9; ++i) EXPECT_LT(ratio[i], 0.7) << "segment " << i << ": " << describe(a) << " / " << describe(b);
    std::nth_element(ratio.begin(), ratio.begin() + 4, ratio.end());
    EXPECT_NEAR(ratio[4], 0.5, 0.02) << describe(a) << " / " << describe(b);
}

TEST_F(SoundProgram, DirectQueueConvertsToTheDeviceRate) {
    const ProgramResult r = run("sound_scale", {}, {{"TOLVANE_AUDIO_DIRECT", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err_line("host_window: audio=direct-queue"),
              "host_window: audio=direct-queue driver=disk device=(default) format=65536Hz mono S16 quantum=1024");
    expect_scale_then_sine(analyse(read_raw(raw())), strained(r));
}

TEST_F(SoundProgram, TheHighestRateKeepsEveryPitchAndNoteLength) {
    const ProgramResult r = run("sound_scale_262k");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Sound the host had to drop to keep its queue bounded cuts notes
    // short and splits them: past a frame's worth the lengths say nothing.
    if (health_value(r, " audio_dropped_ms=") > 20)
        GTEST_SKIP() << "the host dropped sound: " << r.err_line("host_window: session_health (exit)");
    const Analysis a = analyse(read_raw(raw()));
    expect_scale_then_sine(a, strained(r));
    if (strained(r)) return;
    // Each note lasts 15 frames (251 ms), so about that many windows' hops
    // share its pitch, and each note about as many as the others.
    std::vector<double> lengths;
    for (size_t i = 1; i + 1 < a.segments.size(); ++i) lengths.push_back(a.segments[i].ms());
    std::vector<double> sorted = lengths;
    std::sort(sorted.begin(), sorted.end());
    const double typical = sorted[sorted.size() / 2];
    EXPECT_GT(typical, 150) << describe(a);
    EXPECT_LT(typical, 400) << describe(a);
    for (double ms : lengths) EXPECT_TRUE(ms / typical > 0.6 && ms / typical < 1.6) << describe(a);
}

TEST_F(SoundProgram, TheDummyDriverRunsSilentlyWithoutAFile) {
    const ProgramResult r = run("sound_scale", {}, {}, "dummy");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(raw()));
    EXPECT_NE(r.err.find("host_window: session_health (exit)"), std::string::npos) << r.err;
}

TEST_F(SoundProgram, TheProbePrintsALineEveryHundredTwentyPushes) {
    const ProgramResult r = run("sound_scale", {}, {{"TOLVANE_AUDIO_PROBE", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream in(r.err);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[gba-audio-probe] ", 0) == 0) lines.push_back(line);
    ASSERT_GE(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("[gba-audio-probe] pushes=120 audio=", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" overflow_drops=0 "), std::string::npos) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("[gba-audio-probe] pushes=" + std::to_string(120 * (i + 1)) + " ", 0), 0u);
}

} // namespace
