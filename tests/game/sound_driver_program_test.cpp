// The sound driver's re-mix in the headless program, on mp2k_fixture (a
// guest whose driver lays out its SoundInfo, channels and waves as the
// driver does and mixes each frame into the FIFO A buffer) and on its
// variant that mixes at the wrong level after three seconds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using Env = std::vector<std::pair<std::string, std::string>>;

const char kArmed[] = "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)";

// The figures of the exit report
// "[audio] MP2K shadow (exit): live L% of S s, driver ticks T (stale X), reverts R, unsupported waves U".
struct ExitReport {
    bool found = false;
    double live = -1, seconds = -1;
    unsigned long long ticks = 0, stale = 0, reverts = 0, unsupported = 0;
};

ExitReport exit_report(const ProgramResult& r) {
    ExitReport e;
    const std::string line = r.err_line("[audio] MP2K shadow (exit): ");
    e.found = std::sscanf(line.c_str(),
                          "[audio] MP2K shadow (exit): live %lf%% of %lf s, driver ticks %llu (stale %llu), "
                          "reverts %llu, unsupported waves %llu",
                          &e.live, &e.seconds, &e.ticks, &e.stale, &e.reverts, &e.unsupported) == 6;
    return e;
}

class SoundDriverProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("sound_driver_program");
        program_ = test_support::private_program_copy(HARROWFEN_PROGRAM, dir_);
        bios_ = test_support::guest_bios_path();
        if (!bios_) GTEST_SKIP() << "guest BIOS not built";
    }
    ProgramResult run(const char* stem, int frames, Env env) {
        const fs::path rom = test_support::copy_guest_image(stem, dir_);
        return test_support::run_program(program_.string(),
                                         {"--frames", std::to_string(frames), "--bios", bios_->string(), "--bios-hle",
                                          "--rom", rom.string(), "--rom-sha1", test_support::file_sha1(rom)},
                                         env, dir_);
    }

    fs::path dir_;
    fs::path program_;
    std::optional<fs::path> bios_;
};

TEST_F(SoundDriverProgram, TheFoundDriverIsArmedTicksOnceAFrameAndGoesLive) {
    const ProgramResult shorter = run("mp2k_fixture", 300, {{"TOLVANE_AUDIO_SHADOW", "1"}});
    const ProgramResult longer = run("mp2k_fixture", 600, {{"TOLVANE_AUDIO_SHADOW", "1"}});
    ASSERT_EQ(shorter.exit_code, 0) << shorter.err;
    ASSERT_EQ(longer.exit_code, 0) << longer.err;
    EXPECT_TRUE(longer.has_err_line(kArmed)) << longer.err;
    const ExitReport a = exit_report(shorter), b = exit_report(longer);
    ASSERT_TRUE(a.found) << shorter.err;
    ASSERT_TRUE(b.found) << longer.err;
    // The driver is entered once a frame: 300 more frames, 300 more ticks.
    EXPECT_EQ(b.ticks - a.ticks, 300u);
    // Every tick found the SoundInfo busy and readable, every wave was
    // rendered, and the monitor trusted the re-mix from its first verdict
    // (one second in) to the end.
    EXPECT_EQ(b.stale, 0u);
    EXPECT_EQ(b.unsupported, 0u);
    EXPECT_EQ(b.reverts, 0u);
    EXPECT_NEAR(b.seconds - a.seconds, 300 / 59.7275, 0.15);
    EXPECT_NEAR(b.live, 100.0 * (b.seconds - 1.0) / b.seconds, 1.5);
    EXPECT_EQ(longer.err.find("DEGRADED"), std::string::npos) << longer.err;
}

TEST_F(SoundDriverProgram, WithoutTheSwitchOrThePreferenceTheMixerStaysOff) {
    const ProgramResult r = run("mp2k_fixture", 120, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.has_err_line("[audio] MP2K shadow")) << r.err;
}

TEST_F(SoundDriverProgram, AMixAtTheWrongLevelIsDroppedAfterThreeBadSeconds) {
    const ProgramResult r = run("mp2k_fixture_wrong_level", 600, {{"TOLVANE_AUDIO_SHADOW", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.has_err_line(kArmed)) << r.err;
    // The guest mixes an eighth of the level from three seconds on: the
    // shapes still agree, the levels do not.
    const std::string degraded = r.err_line("[audio] MP2K shadow DEGRADED: ");
    double correlation = 0, ratio = 0;
    ASSERT_EQ(std::sscanf(degraded.c_str(),
                          "[audio] MP2K shadow DEGRADED: shadow/canon correlation %lf, level ratio %lf (driver "
                          "variant or unsupported feature)",
                          &correlation, &ratio),
              2)
        << r.err;
    EXPECT_GT(correlation, 0.7);
    EXPECT_NEAR(ratio, 8, 1);
    const ExitReport e = exit_report(r);
    ASSERT_TRUE(e.found) << r.err;
    EXPECT_EQ(e.reverts, 1u);
    EXPECT_EQ(e.stale, 0u);
    // Live from the first verdict until the third bad one (six seconds in).
    EXPECT_NEAR(e.live, 100.0 * 5.0 / e.seconds, 3);
}

} // namespace
