// The rate-correcting stretcher on its own: configuration checks, the start
// level, the fill controller, the dry-spell loop and the full-ring rule.
#include "host/audio_stretcher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using tolvane::AudioStretcher;
using tolvane::AudioStretcherConfig;

// Drives the stretcher by its plain calls: init from a config, push blocks of input samples, pull
// output frames, then read the struct's own counters and positions to see what happened. The
// wrapper starts from a zeroed struct and frees it when the scope ends, even after a refused init,
// so the free call has to accept a struct that was never set up. The timing tests run at 65,536
// Hz, where 1 ms is 65.536 frames, and their expected counts follow from that rate.
struct Stretcher {
    AudioStretcher s{};
    ~Stretcher() { tolvane::audio_stretcher_free(&s); }
};

// A sine of `hz` at 65,536 Hz, continuing from sample `t`.
std::vector<int16_t> sine(double hz, int count, int64_t& t, double amplitude = 12000) {
    // Advances t by count, so calls made one after another with the same hz join without a jump in
    // phase. The cast drops the fraction, rounding towards zero.
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (auto& v : out) v = int16_t(amplitude * std::sin(2 * M_PI * hz * double(t++) / 65536.0));
    return out;
}

TEST(AudioStretcher, InitRefusesEachBadSettingWithItsCode) {
    struct Case {
        const char* what;
        std::function<void(AudioStretcherConfig&)> change;
        int code;
    };
    // Each case starts from the defaults, which the first case shows to be accepted, so the code
    // comes from the changed setting alone. The table case uses 0x7FFFFFFE taps because that
    // number is even: an odd one would risk the refusal with code 3 before the table size is
    // looked at.
    const Case cases[] = {
        {"defaults", [](AudioStretcherConfig&) {}, 0},
        {"no channels", [](AudioStretcherConfig& c) { c.channels = 0; }, 2},
        {"three channels", [](AudioStretcherConfig& c) { c.channels = 3; }, 2},
        {"two taps", [](AudioStretcherConfig& c) { c.taps = 2; }, 3},
        {"odd taps", [](AudioStretcherConfig& c) { c.taps = 33; }, 3},
        {"few phases", [](AudioStretcherConfig& c) { c.phases = 15; }, 4},
        {"no input rate", [](AudioStretcherConfig& c) { c.input_rate = 0; }, 5},
        {"negative output rate", [](AudioStretcherConfig& c) { c.output_rate = -48000; }, 5},
        {"table too large", [](AudioStretcherConfig& c) { c.phases = 0x7FFFFFFF; c.taps = 0x7FFFFFFE; }, 6},
        {"ring too large", [](AudioStretcherConfig& c) { c.max_ms = 1e13; }, 7},
    };
    for (const Case& k : cases) {
        AudioStretcherConfig c;
        tolvane::audio_stretcher_default_config(&c);
        k.change(c);
        Stretcher st;
        EXPECT_EQ(tolvane::audio_stretcher_init(&st.s, &c), k.code) << k.what;
        // The ring is refused after the coefficient table has been dealt with, so this failure
        // path has a table to give back.
        if (k.code == 7) { EXPECT_EQ(st.s.coefficients, nullptr) << "the table is freed again"; }
    }
    AudioStretcherConfig c;
    tolvane::audio_stretcher_default_config(&c);
    // Both pointers share code 1, whichever of them is null.
    EXPECT_EQ(tolvane::audio_stretcher_init(nullptr, &c), 1);
    Stretcher st;
    EXPECT_EQ(tolvane::audio_stretcher_init(&st.s, nullptr), 1);
}

TEST(AudioStretcher, HostSettingsGiveTheRingAndStartLevel) {
    const AudioStretcherConfig c = tolvane::audio_stretcher_host_config(65536);
    Stretcher st;
    ASSERT_EQ(tolvane::audio_stretcher_init(&st.s, &c), 0);
    // 19,039 frames are about 290 ms, so the 250 ms start level (16,384 frames) fits in the ring
    // before it counts as full.
    EXPECT_EQ(st.s.capacity, 19039);
    EXPECT_EQ(st.s.start_ms, 250.0);
    // Reading starts at frame 15, not 0. The overflow and controller tests below add this offset
    // to their frame counts.
    EXPECT_EQ(st.s.read_pos, 15.0);
    EXPECT_EQ(st.s.step, 1.0);
    // Every row of the table sums to one: a constant passes unchanged.
    for (int p = 0; p < c.phases; p += 37) {
        double sum = 0;
        // Rows lie end to end, so tap k of phase p is at p * taps + k. Stepping p by 37 samples
        // the table instead of summing each row.
        for (int k = 0; k < c.taps; ++k) sum += st.s.coefficients[p * c.taps + k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
    }
}

TEST(AudioStretcher, SilentUntilTheStartLevelThenSettlesNearTheTarget) {
    const AudioStretcherConfig c = tolvane::audio_stretcher_host_config(65536);
    Stretcher st;
    ASSERT_EQ(tolvane::audio_stretcher_init(&st.s, &c), 0);
    int64_t t = 0;
    std::vector<int16_t> out(1024);
    // 15 blocks of 1,024 are 234 ms: still silent.
    for (int i = 0; i < 15; ++i) {
        tolvane::audio_stretcher_push(&st.s, sine(440, 1024, t).data(), 1024);
        tolvane::audio_stretcher_pull(&st.s, out.data(), 256);
        for (int16_t v : out) ASSERT_EQ(v, 0) << "block " << i;
    }
    EXPECT_FALSE(st.s.started);
    // This makes 17,408 frames, 266 ms, which passes the start level only if the silent pulls
    // consumed nothing. Had they taken their 15 x 256 = 3,840 frames, about 207 ms would be left
    // and playback would stay off.
    tolvane::audio_stretcher_push(&st.s, sine(440, 2048, t).data(), 2048);
    tolvane::audio_stretcher_pull(&st.s, out.data(), 1024);
    EXPECT_TRUE(st.s.started);
    int peak = 0;
    for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 11000);

    // A producer 0.24 % faster than the device: the fill drains from about
    // 250 ms and holds where the correction balances the surplus.
    int64_t t0 = 0;
    const std::vector<int16_t> tone = sine(512, 2048, t0);   // whole periods
    double max_correction = 0;
    for (int block = 0; block < 8000; ++block) {
        // The surplus is 5 frames in 2,048, or 0.0024, which is the correction expected once the
        // fill holds steady. Restarting the tone each time leaves a small phase jump at block
        // edges, which the fill and correction checks don't notice.
        const int n = 1026 + (block % 2);   // 2,053 per 2,048 pulled
        tolvane::audio_stretcher_push(&st.s, tone.data(), n);
        tolvane::audio_stretcher_pull(&st.s, out.data(), 1024);
        max_correction = std::max(max_correction, std::fabs(st.s.last_correction));
    }
    EXPECT_LE(max_correction, 0.005 + 1e-12);
    EXPECT_GT(st.s.fill_ms, 60.0);
    EXPECT_LT(st.s.fill_ms, 80.0);
    EXPECT_NEAR(st.s.last_correction, 0.0024, 0.0006);
    EXPECT_EQ(st.s.underrun_frames, 0u);
    // Without correction the 8,000 blocks would pile up 4,000 x 5 = 20,000 extra frames, more than
    // the whole ring, so zero drops proves that the controller absorbs them.
    EXPECT_EQ(st.s.overflow_drops, 0u);

    // Matched rates settle into the dead band around 60 ms.
    for (int block = 0; block < 2000; ++block) {
        tolvane::audio_stretcher_push(&st.s, tone.data(), 1024);
        tolvane::audio_stretcher_pull(&st.s, out.data(), 1024);
    }
    EXPECT_NEAR(st.s.fill_ms, 60.0, 2.5);
    EXPECT_LT(std::fabs(st.s.last_correction), 0.0005);
}

TEST(AudioStretcher, DrySpellLoopsAtMostEightyMsThenFadesInThreeMs) {
    const AudioStretcherConfig c = tolvane::audio_stretcher_host_config(65536);
    Stretcher st;
    ASSERT_EQ(tolvane::audio_stretcher_init(&st.s, &c), 0);
    int64_t t = 0;
    // 18,000 frames are 274 ms, above the start level, so the first pull already plays.
    tolvane::audio_stretcher_push(&st.s, sine(1000, 18000, t).data(), 18000);
    std::vector<int16_t> out(20000);
    // Drain everything that can be filtered, then 200 ms more.
    tolvane::audio_stretcher_pull(&st.s, out.data(), 17900);
    EXPECT_EQ(st.s.stretched_frames, 0u);
    std::vector<int16_t> dry(13107);
    tolvane::audio_stretcher_pull(&st.s, dry.data(), int(dry.size()));

    const int limit = int(80 * 65536 / 1000);   // 5,242 output frames
    EXPECT_EQ(st.s.stretched_frames, uint64_t(limit));
    EXPECT_EQ(st.s.lag_searches, 1u);
    // The dry output is made of three runs in order: normal frames, stretched frames, then
    // underrun frames. Taking the last two counts from the size gives the index where the stretch
    // begins, which the checks below build on.
    const int normal = int(dry.size() - st.s.stretched_frames - st.s.underrun_frames);
    EXPECT_LT(normal, 200) << "only the filterable rest plays normally";
    // The loop keeps the tone: 1 kHz lags are multiples of 65.5 frames.
    const double off = std::fmod(st.s.segment_lag, 65.536);
    // The lag may lie just below a multiple of the period, where the remainder is nearly a whole
    // period, so the distance to the nearer multiple is used. A lag of 655 leaves 65.176, which is
    // 0.36 from the next multiple.
    EXPECT_LT(std::min(off, 65.536 - off), 1.0) << st.s.segment_lag;
    int loud = 0;
    for (int i = normal; i < normal + limit - 40; ++i) loud = std::max(loud, std::abs(int(dry[size_t(i)])));
    EXPECT_GT(loud, 10000) << "the stretch plays sound";
    EXPECT_NE(dry[size_t(normal + limit + 100)], 0) << "the fade takes 3 ms";
    // 3 ms are 196.6 frames, so from 197 frames after the limit the output must be exactly zero.
    for (int i = normal + limit + 197; i < int(dry.size()); ++i) ASSERT_EQ(dry[size_t(i)], 0) << "frame " << i;

    // New sound resumes where reading stopped, with no new search until the
    // next dry spell.
    tolvane::audio_stretcher_push(&st.s, sine(1000, 4096, t).data(), 4096);
    tolvane::audio_stretcher_pull(&st.s, out.data(), 2048);
    EXPECT_EQ(st.s.gap_frames, 0u);
    EXPECT_EQ(st.s.segment_valid, 0);
    // The two samples are 16 frames apart, about a quarter of the 65.5-frame period. When one is
    // near a zero crossing the other is near a peak, so the sum is large at any phase.
    EXPECT_GT(std::abs(int(out[1000])) + std::abs(int(out[1016])), 1000);
}

TEST(AudioStretcher, AFullRingDropsTheOldestFrameOneByOne) {
    const AudioStretcherConfig c = tolvane::audio_stretcher_host_config(65536);
    Stretcher st;
    ASSERT_EQ(tolvane::audio_stretcher_init(&st.s, &c), 0);
    // Frames write_pos - read_pos >= capacity - 1 ahead are full: with the
    // read position at 15 that is reached after capacity + 14 frames.
    std::vector<int16_t> block(size_t(st.s.capacity) + 114, 1000);
    block.back() = -1000;
    tolvane::audio_stretcher_push(&st.s, block.data(), int(block.size()));
    // 19,153 frames are pushed and the ring is full after 19,053. Each of the last 100 pushes the
    // read position on by one, from 15 to 115, although nothing was pulled.
    EXPECT_EQ(st.s.overflow_drops, 100u);
    EXPECT_EQ(st.s.read_pos, 115.0);
    EXPECT_EQ(st.s.frames_pushed, block.size());
    // The newest frame must survive the drops, which is why the last sample has its own value.
    // write_pos counts on without wrapping, so the slot is its remainder: 19,152 % 19,039 = 113.
    EXPECT_FLOAT_EQ(st.s.ring[(st.s.write_pos - 1) % st.s.capacity], -1000.0f / 32768.0f);
    // Zero and negative counts change nothing but the counter.
    tolvane::audio_stretcher_push(&st.s, block.data(), 0);
    EXPECT_EQ(st.s.write_pos, int64_t(block.size()));
}

TEST(AudioStretcher, ControllerStepsFollowFillError) {
    struct Case {
        double fill_ms;
        double expected_sign;   // of the first correction
    };
    const Case cases[] = {{60.5, 0}, {59.2, 0}, {120, +1}, {20, -1}};
    for (const Case& k : cases) {
        AudioStretcherConfig c = tolvane::audio_stretcher_host_config(65536);
        // Without a prefill even the 20 ms case is past the start level, so the controller can act
        // on it.
        c.prefill_ms = 0;
        Stretcher st;
        ASSERT_EQ(tolvane::audio_stretcher_init(&st.s, &c), 0);
        // The 15 extra frames make up for the starting read position. For 20 ms that is 1,310 + 15
        // = 1,325 frames.
        const int frames = int(k.fill_ms * 65.536) + 15;
        std::vector<int16_t> block(size_t(frames), 0);
        tolvane::audio_stretcher_push(&st.s, block.data(), frames);
        // A pull of zero frames has nothing to write, so null is accepted as the output, and the
        // correction can be read before any frame is consumed.
        tolvane::audio_stretcher_pull(&st.s, nullptr, 0);
        if (k.expected_sign == 0) {
            EXPECT_EQ(st.s.correction, 0.0) << k.fill_ms;
        } else {
            // Limited by the slew: 0.75 / 100 x 0.012 per call.
            EXPECT_NEAR(st.s.correction, k.expected_sign * 0.00009, 1e-12) << k.fill_ms;
            // Input and output rates are equal here, so the base step is 1. A fill above the
            // target gives a step over 1, which reads faster and drains the ring.
            EXPECT_DOUBLE_EQ(st.s.step, 1.0 + st.s.correction);
        }
    }
}

} // namespace
