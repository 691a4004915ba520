// Sound from a guest program on the whole machine: sound_scale.gba plays a
// C major scale on square channel 1, then a sine through direct sound A fed
// by sound DMA on timer 0. The host takes the output once a frame, as the
// run loop does, writes it to guest_sound_scale.wav for listening and checks
// each note's pitch, the sine's pitch and the order of its samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/apu_driver.hpp"
#include "support/guest_boot.hpp"

namespace {

using test_support::MachineRun;

constexpr uint32_t kPhaseAddress = 0x0203FF00;  // what sound_scale.c is playing
constexpr uint32_t kPhaseSine = 9;
constexpr uint32_t kPhaseDone = 10;
constexpr uint32_t kDefaultRate = 32768;        // SOUNDBIAS 0x0200
constexpr int8_t kSine[16] = {0, 49, 90, 117, 127, 117, 90, 49, 0, -49, -90, -117, -127, -117, -90, -49};
// Direct sound A at 100 % on both sides: 24 x (4 x sample) per side.
constexpr int kDirectGain = 2 * 24 * 4;

// The whole run, taken once a frame, with what the program was playing at
// the end of each frame.
struct Recording {
    std::vector<int16_t> samples;
    std::vector<uint32_t> phase;      // per frame
    std::vector<size_t> frame_end;    // sample count at the end of each frame
    std::vector<uint32_t> rates;      // rate of each run popped
};

uint32_t ewram_word(const MachineRun& run, uint32_t address) {
    const uint8_t* p = run.bus->ewram + (address & 0x3FFFF);
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

Recording record(MachineRun& run) {
    Recording rec;
    int16_t buf[2048];
    // A few silent frames after the program finishes; a cap in case it never does.
    for (int frame = 0, done_frames = 0; frame < 600 && done_frames < 4; ++frame) {
        run.run_frames(1);
        uint32_t rate = 0;
        for (size_t n; (n = run.bus->apu.pop_samples(buf, 2048, rate)) > 0;) {
            rec.samples.insert(rec.samples.end(), buf, buf + n);
            rec.rates.push_back(rate);
        }
        rec.phase.push_back(ewram_word(run, kPhaseAddress));
        rec.frame_end.push_back(rec.samples.size());
        if (rec.phase.back() == kPhaseDone) ++done_frames;
    }
    return rec;
}

// The samples of the frames that ended in `phase`, less the first and the
// last such frame, where the change may fall mid-frame.
std::vector<int16_t> settled_samples(const Recording& rec, uint32_t phase) {
    size_t first = rec.phase.size(), last = 0;
    for (size_t f = 0; f < rec.phase.size(); ++f) {
        if (rec.phase[f] != phase) continue;
        first = std::min(first, f);
        last = f;
    }
    if (first + 2 > last) return {};
    return {rec.samples.begin() + ptrdiff_t(rec.frame_end[first]),
            rec.samples.begin() + ptrdiff_t(rec.frame_end[last - 1])};
}

int peak_amplitude(const std::vector<int16_t>& x) {
    int peak = 0;
    for (int16_t s : x) peak = std::max(peak, std::abs(int(s)));
    return peak;
}

class GuestSound : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MachineRun run;
        if (!test_support::boot_guest(run, "sound_scale", skip_reason_)) return;
        recording_ = new Recording(record(run));
        const std::string path = std::string(HARROWFEN_TEST_OUTPUT_DIR) + "/guest_sound_scale.wav";
        // The program keeps one rate throughout; the first test checks it.
        const uint32_t rate = recording_->rates.empty() ? kDefaultRate : recording_->rates.front();
        wav_written_ = apu_test::write_wav(path, recording_->samples, rate);
    }
    static void TearDownTestSuite() {
        delete recording_;
        recording_ = nullptr;
    }
    void SetUp() override {
        if (!recording_) GTEST_SKIP() << skip_reason_;
    }

    static inline Recording* recording_ = nullptr;
    static inline std::string skip_reason_;
    static inline bool wav_written_ = false;
};

TEST_F(GuestSound, RunsToTheEndAtTheDefaultRateAndWritesTheWav) {
    const Recording& rec = *recording_;
    ASSERT_EQ(rec.phase.back(), kPhaseDone) << "the program never finished";
    EXPECT_TRUE(wav_written_);
    for (uint32_t rate : rec.rates) ASSERT_EQ(rate, kDefaultRate);
    // One sample per 512 cycles: 280,896 cycles a frame, 548.6 samples.
    const double per_frame = double(rec.samples.size()) / double(rec.frame_end.size());
    EXPECT_NEAR(per_frame, 280896.0 / 512.0, 1.0);
    // Nothing sounds before the first note, nor once the master enable is off.
    ASSERT_EQ(rec.phase[0], 0u);
    EXPECT_EQ(peak_amplitude({rec.samples.begin(), rec.samples.begin() + ptrdiff_t(rec.frame_end[0])}), 0);
    const size_t done = size_t(std::find(rec.phase.begin(), rec.phase.end(), kPhaseDone) - rec.phase.begin());
    ASSERT_LT(done, rec.phase.size());
    EXPECT_EQ(peak_amplitude({rec.samples.begin() + ptrdiff_t(rec.frame_end[done]), rec.samples.end()}), 0);
}

TEST_F(GuestSound, SquareOneSoundsEachNoteOfTheScale) {
    // Register value n sounds at 131,072 / (2048 - n) Hz.
    const uint16_t values[8] = {1547, 1602, 1650, 1673, 1714, 1750, 1783, 1798};
    const double notes[8] = {261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88, 523.25};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("note " + std::to_string(i + 1));
        const std::vector<int16_t> x = settled_samples(*recording_, i + 1);
        ASSERT_GT(x.size(), 5000u);
        // Envelope 15 held, 50 % duty, PSG at 100 % with both volumes 7.
        EXPECT_EQ(peak_amplitude(x), 600 * 15);
        const double expected = 131072.0 / (2048 - values[i]);
        const double peak = apu_test::peak_frequency(x.data(), x.size(), kDefaultRate, 150, 2000, 0.5);
        EXPECT_NEAR(peak, expected, expected * 0.01);
        EXPECT_NEAR(peak, notes[i], notes[i] * 0.015);
    }
}

TEST_F(GuestSound, DirectSoundPlaysTheSineThroughSoundDma) {
    const std::vector<int16_t> x = settled_samples(*recording_, kPhaseSine);
    ASSERT_GT(x.size(), 10000u);
    EXPECT_EQ(peak_amplitude(x), 127 * kDirectGain);
    // 16 samples a period at 16,384 samples a second.
    const double peak = apu_test::peak_frequency(x.data(), x.size(), kDefaultRate, 150, 4000, 0.5);
    EXPECT_NEAR(peak, 1024.0, 1024.0 * 0.01);

    // Each FIFO sample lasts two output samples; with repeats folded the
    // output walks the table in order, each word's lowest byte first.
    std::vector<int> steps;
    for (size_t i = 0; i < x.size(); ++i)
        if (i == 0 || x[i] != x[i - 1]) steps.push_back(x[i]);
    ASSERT_GT(steps.size(), 2u);
    size_t start = 0;
    while (start < 16 && (steps[0] != kSine[start] * kDirectGain || steps[1] != kSine[(start + 1) % 16] * kDirectGain))
        ++start;
    ASSERT_LT(start, 16u) << "first values " << steps[0] << ", " << steps[1] << " are not in the table";
    for (size_t k = 0; k < steps.size(); ++k)
        ASSERT_EQ(steps[k], kSine[(start + k) % 16] * kDirectGain) << "step " << k;
    EXPECT_NEAR(double(x.size()) / double(steps.size()), 2.0, 0.01);
}

} // namespace
