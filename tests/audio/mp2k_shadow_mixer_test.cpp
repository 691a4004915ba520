// The sound-driver re-mix over guest memory of our own making: arming and
// its switch, the envelopes a driver tick derives, looping, the 4-bit delta
// format, the frame timing and the idle state at other rates.
#include "audio/mp2k_shadow_mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/apu.hpp"
#include "support/output_capture.hpp"

namespace {

using gba::GbaApu;
using gba::ShadowChannel;

constexpr uint32_t kInfo = 0x03001000;   // SoundInfo
constexpr uint32_t kWave = 0x02001000;

// Backs guest memory with zeroed buffers: 4 KiB of ROM, 256 KiB of EWRAM and 32 KiB of IWRAM.
// arm() hands raw pointers to them to the mixer and later ticks read what was poked since, so the
// vectors must not be resized after arming.
struct Guest {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x1000, 0);
    std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000, 0);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000, 0);
    // Top byte 3 selects IWRAM and every other address falls into EWRAM, so ROM cannot be reached
    // this way. The masks wrap: 0x03007FF0 becomes IWRAM offset 0x7FF0 and 0x02001000 becomes
    // EWRAM offset 0x1000.
    uint8_t* at(uint32_t address) {
        return (address >> 24) == 3 ? &iwram[address & 0x7FFF] : &ewram[address & 0x3FFFF];
    }
    void u8(uint32_t address, uint8_t v) { *at(address) = v; }
    // Writes little-endian, low byte first, so 0x03001000 is stored as 00 10 00 03. Only the first
    // byte's address is masked, so a word must not straddle the end of a buffer.
    void u32(uint32_t address, uint32_t v) {
        for (int i = 0; i < 4; ++i) at(address)[i] = uint8_t(v >> (8 * i));
    }
};

class ShadowMixer : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment switch outranks the default given to arm(), so a value inherited from
        // the shell would change what the tests arm.
        unsetenv("TOLVANE_AUDIO_SHADOW");
        apu_ = std::make_unique<GbaApu>();
        apu_->set_bias(0x4200);   // resolution 1: 65,536 Hz
    }
    void arm(bool default_on = true, size_t signatures = 1) {
        std::vector<gba::Mp2kSignature> found;
        // Two signatures get the addresses 0x03002001 and 0x03002101. The set low bit is the Thumb
        // marker; driver_pcs() reports the same entries with it cleared.
        for (size_t i = 0; i < signatures; ++i) found.push_back({64 + 20 * i, 0x03002001u + 0x100u * uint32_t(i)});
        // The announcement goes to stderr. Each call replaces log_, so a caller sees only the
        // output of its latest arming.
        log_ = test_support::capture_output([&] {
                   apu_->shadow.arm(found, g_.rom.data(), g_.rom.size(), g_.ewram.data(), g_.ewram.size(),
                                    g_.iwram.data(), g_.iwram.size(), default_on);
               }).err;
    }
    // A busy SoundInfo (master 15, 13,379 Hz) with one channel record.
    void sound_info(uint8_t status, uint8_t attack, uint8_t decay, uint8_t sustain, uint8_t release, uint8_t envelope,
                    uint8_t echo = 0, uint8_t type = 0) {
        // Builds the chain a tick follows: the word at 0x03007FF0 points to the info block, and
        // the channel record inside that points to the wave.
        g_.u32(0x03007FF0, kInfo);
        g_.u32(kInfo, gba::kMp2kIdentBusy);
        g_.u8(kInfo + 6, 1);
        g_.u8(kInfo + 7, 15);
        g_.u32(kInfo + 16, 224);
        g_.u32(kInfo + 20, 13379);
        const uint32_t ch = kInfo + 80;
        g_.u8(ch, status);
        g_.u8(ch + 1, type);
        // The two sides get different volumes so that swapping them would show up in the expected
        // values.
        g_.u8(ch + 2, 255);
        g_.u8(ch + 3, 128);
        g_.u8(ch + 4, attack);
        g_.u8(ch + 5, decay);
        g_.u8(ch + 6, sustain);
        g_.u8(ch + 7, release);
        g_.u8(ch + 9, envelope);
        g_.u8(ch + 12, echo);
        // At the 65,536 Hz output rate chosen in SetUp, a frequency of 65536 * 2 means two source
        // samples per output sample, hence the step of 2.0 checked below.
        g_.u32(ch + 32, 65536 * 2);
        g_.u32(ch + 36, kWave);
        // The wave header: the loop starts at sample 0 and the length is 200 samples. The sample
        // data follows at kWave + 16.
        g_.u32(kWave + 8, 0);
        g_.u32(kWave + 12, 200);
    }
    Guest g_;
    std::unique_ptr<GbaApu> apu_;
    std::string log_;
};

// An unset switch leaves the choice to the default. Once set, exactly "0" means off and other text
// means on, even "" and "00" against a default of off. Without a signature nothing arms, whatever
// the switch says, and the announcement must appear in just the cases that arm.
TEST_F(ShadowMixer, ArmingFollowsTheSwitchTheDefaultAndTheDriver) {
    struct Case {
        const char* env;   // null = unset
        bool default_on;
        size_t signatures;
        bool on;
    };
    const Case cases[] = {{nullptr, true, 1, true}, {nullptr, false, 1, false}, {nullptr, true, 0, false},
                          {"0", true, 1, false},    {"00", false, 1, true},     {"", false, 1, true},
                          {"1", true, 0, false}};
    for (const Case& c : cases) {
        if (c.env) setenv("TOLVANE_AUDIO_SHADOW", c.env, 1);
        else unsetenv("TOLVANE_AUDIO_SHADOW");
        arm(c.default_on, c.signatures);
        EXPECT_EQ(apu_->shadow_enabled, c.on) << (c.env ? c.env : "unset") << " " << c.default_on;
        EXPECT_EQ(log_.find("[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
                            "divergence)\n") != std::string::npos,
                  c.on);
    }
    unsetenv("TOLVANE_AUDIO_SHADOW");
}

// Switching off and on again has to bring back the state right after arming: both entries as
// candidates, no ticks counted and the channel idle, although a driver call had narrowed the list
// in between.
TEST_F(ShadowMixer, ThePlayersSwitchRearmsFromScratch) {
    arm(true, 2);
    uint32_t pcs[4] = {};
    EXPECT_EQ(apu_->shadow.driver_pcs(pcs, 4), 2);
    EXPECT_EQ(pcs[0], 0x03002000u);
    EXPECT_EQ(pcs[1], 0x03002100u);
    sound_info(0x80, 255, 0, 0, 0, 0);
    // The call address has the Thumb bit clear while the stored entry keeps it, so 0x03002100 has
    // to match 0x03002101.
    apu_->shadow.note_driver_call(0x03002100, true);
    EXPECT_EQ(apu_->shadow.entry_count, 1) << "the called entry becomes the only one";
    EXPECT_EQ(apu_->shadow.driver_entries[0], 0x03002101u);
    EXPECT_EQ(apu_->shadow.driver_pcs(pcs, 4), 2) << "both signatures are still reported";
    std::string out = test_support::capture_output([&] { apu_->shadow.set_player_enabled(false); }).err;
    EXPECT_EQ(out, "[audio] MP2K shadow mixer off by the player\n");
    out = test_support::capture_output([&] { apu_->shadow.set_player_enabled(true); }).err;
    EXPECT_EQ(out, "[audio] MP2K shadow mixer ARMED by the player\n");
    EXPECT_EQ(apu_->shadow.driver_ticks, 0u);
    EXPECT_EQ(apu_->shadow.entry_count, 2);
    EXPECT_FALSE(apu_->shadow.channels[0].active);
}

TEST_F(ShadowMixer, DriverTicksDeriveTheEnvelopeOfEachPhase) {
    struct Case {
        const char* what;
        uint8_t status, attack, decay, sustain, release, envelope, echo;
        uint32_t x, y;   // envelope now and next
    };
    // Attack adds: 100 + 50 = 150, then 200; 100 + 200 is capped at 255, and the following step
    // already decays to (255 * 128) >> 8 = 127. Decay and release multiply: (200 * 128) >> 8 =
    // 100, then 50. A floor stops them: decay to 100 is held at the sustain of 120, and release to
    // 50 at the echo of 60.
    const Case cases[] = {
        {"start, full attack", 0x80, 255, 128, 64, 0, 0, 0, 255, 127},
        {"start, slow attack", 0x80, 100, 0, 0, 0, 0, 0, 100, 200},
        {"attack", 0x03, 50, 0, 0, 0, 100, 0, 150, 200},
        {"attack reaching the top", 0x03, 200, 128, 100, 0, 100, 0, 255, 127},
        {"decay", 0x02, 0, 128, 50, 0, 200, 0, 100, 50},
        {"decay onto the sustain", 0x02, 0, 128, 120, 0, 200, 0, 120, 120},
        {"sustain", 0x01, 0, 0, 0, 0, 90, 0, 90, 90},
        {"release", 0x41, 0, 0, 0, 128, 100, 0, 50, 25},
        {"release onto the echo", 0x41, 0, 0, 0, 128, 100, 60, 60, 60},
    };
    for (const Case& c : cases) {
        // Running SetUp again gives each case a new GbaApu, so no channel state leaks from one row
        // to the next. The new mixer is unarmed, which is why arm() has to follow.
        SetUp();
        arm();
        // A note start first, so that the phase under test finds the channel playing.
        sound_info(0x80, 255, 0, 0, 0, 0);
        apu_->shadow.driver_tick(0x03002001, 0);
        sound_info(c.status, c.attack, c.decay, c.sustain, c.release, c.envelope, c.echo);
        apu_->shadow.driver_tick(0x03002001, 1000);
        const ShadowChannel& ch = apu_->shadow.channels[0];
        ASSERT_TRUE(ch.active) << c.what;
        // Master 15: v(e) = e; right volume 255, left 128.
        EXPECT_FLOAT_EQ(ch.volume_now[0], float((c.x * 255) >> 8) / 256.0f) << c.what;
        // For x = 100 the left side is (100 * 128) >> 8 = 50, and the right side (100 * 255) >> 8
        // = 99. The shift drops the fraction before the division by 256, so computing in floats
        // throughout would not match.
        EXPECT_FLOAT_EQ(ch.volume_now[1], float((c.x * 128) >> 8) / 256.0f) << c.what;
        EXPECT_FLOAT_EQ(ch.volume_next[0], float((c.y * 255) >> 8) / 256.0f) << c.what;
        EXPECT_DOUBLE_EQ(ch.step, 2.0) << c.what;
    }
}

// The wave is a loop of one constant value, so a falling output can only come from the gain and
// not from the waveform or from the sample running out.
TEST_F(ShadowMixer, AFreedChannelFadesThroughItsSmoothing) {
    arm();
    sound_info(0x80, 255, 0, 255, 0, 0);
    g_.u8(kWave + 3, 0x40);   // looped
    for (uint32_t i = 0; i < 200; ++i) g_.u8(kWave + 16 + i, 100);
    apu_->shadow.driver_tick(0x03002001, 0);
    // Renders as many samples as the next tick's timestamp claims have passed, so the channel is
    // sounding when its record is cleared.
    for (int i = 0; i < 2000; ++i) apu_->shadow.render(apu_->views, 0, 0);
    sound_info(0x00, 0, 0, 0, 0, 0);
    apu_->shadow.driver_tick(0x03002001, 2000);
    const ShadowChannel& ch = apu_->shadow.channels[0];
    EXPECT_TRUE(ch.releasing);
    const float before = apu_->shadow.render(apu_->views, 0, 0).a;
    const float next = apu_->shadow.render(apu_->views, 0, 0).a;
    EXPECT_GT(next, 0.0f);
    EXPECT_LT(next, before) << "fading, not cut";
    // ch refers to the mixer's own slot, so the loop ends as soon as rendering clears active. The
    // limit of 2,000 makes a fade that never finishes fail the test instead of hanging it.
    for (int i = 0; i < 2000 && ch.active; ++i) apu_->shadow.render(apu_->views, 0, 0);
    EXPECT_FALSE(ch.active);
}

// Calls interpolate() directly on a hand-built channel. Sample i holds the value i, so an expected
// result is simply the position divided by 128.
TEST_F(ShadowMixer, LoopedAndEndedSamples) {
    arm();
    for (uint32_t i = 0; i < 100; ++i) g_.u8(kWave + i, uint8_t(i));
    ShadowChannel ch;
    ch.data = kWave;
    ch.size = 100;
    ch.loop_start = 40;
    ch.loop = true;
    // The loop is 100 - 40 = 60 samples long, so 130.5 wraps to 70.5 before the fetch. The step of
    // 0.25 is added afterwards, leaving 70.75.
    ch.position = 130.5;
    ch.step = 0.25;
    EXPECT_FLOAT_EQ(apu_->shadow.interpolate(ch), 70.5f / 128.0f);
    EXPECT_DOUBLE_EQ(ch.position, 70.75);
    ch.position = 99.5;   // the last sample interpolates towards the loop start
    // Halfway from 99 to 40 is 69.5. Reading on past the end instead would blend in a byte that is
    // not part of the sample.
    EXPECT_FLOAT_EQ(apu_->shadow.interpolate(ch), (99.0f + (40.0f - 99.0f) * 0.5f) / 128.0f);
    ch.loop = false;
    // A position equal to the size already counts as ended; the last valid index is 99.
    ch.position = 100.0;
    EXPECT_EQ(apu_->shadow.interpolate(ch), 0.0f);
    EXPECT_DOUBLE_EQ(ch.position, 100.0) << "an ended sample stays put";
}

// Our own encoder for the driver's 4-bit delta format: each sample takes the
// table entry that lands nearest, so the decoded values are what it tracked.
std::vector<uint8_t> encode(const std::vector<int8_t>& samples, std::vector<int8_t>& decoded) {
    // The index is the 4-bit code: 0 to 7 add the squares 0 to 49, and 8 to 15 subtract the
    // squares 64 down to 1. Only the index is stored, so the order must agree with the decoder's
    // table.
    const int deltas[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};
    std::vector<uint8_t> out;
    // Each block of 64 samples becomes 33 bytes: one raw sample and 63 deltas. There is no check
    // for a short last block, so the input length must be a multiple of 64.
    for (size_t block = 0; block < samples.size(); block += 64) {
        std::vector<uint8_t> b(33, 0);
        int8_t value = samples[block];
        b[0] = uint8_t(value);
        decoded.push_back(value);
        for (int i = 1; i < 64; ++i) {
            int best = 0;
            for (int k = 1; k < 16; ++k) {
                // The sum wraps to eight bits, as in 100 + 49 = 149, which becomes -107.
                // Candidates are therefore judged by the value they would decode to.
                const int8_t try_k = int8_t(uint8_t(value + deltas[k]));
                const int8_t try_best = int8_t(uint8_t(value + deltas[best]));
                if (std::abs(try_k - samples[block + size_t(i)]) < std::abs(try_best - samples[block + size_t(i)]))
                    best = k;
            }
            // Continues from the decoded value and not from the input, so an error made in one
            // step is taken into account by the next instead of building up.
            value = int8_t(uint8_t(value + deltas[best]));
            decoded.push_back(value);
            uint8_t& byte = b[size_t(1 + (i >> 1))];
            // Odd samples use the low half of a byte and even ones the high half. Sample 1 sits in
            // the low half of byte 1, whose high half stays zero; samples 2 and 3 share byte 2,
            // and sample 63 ends in byte 32.
            byte = (i & 1) ? uint8_t((byte & 0xF0) | best) : uint8_t((byte & 0x0F) | best << 4);
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST_F(ShadowMixer, CompressedBlocksDecodeAsOurEncoderTracked) {
    arm();
    std::vector<int8_t> wave(192);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = int8_t(100 * std::sin(double(i) * 0.21));
    std::vector<int8_t> expected;
    const std::vector<uint8_t> bytes = encode(wave, expected);
    for (size_t i = 0; i < bytes.size(); ++i) g_.u8(kWave + uint32_t(i), bytes[i]);
    ShadowChannel ch;
    ch.data = kWave;
    ch.size = 192;
    ch.compressed = true;
    // Visits a raw first sample, both halves of a byte, the change of block from 63 to 64 and the
    // last sample. The final step back from block 2 to sample 5 forces block 0 to be decoded
    // again.
    for (uint32_t k : {0u, 1u, 2u, 63u, 64u, 100u, 191u, 5u})
        EXPECT_EQ(apu_->shadow.fetch_sample(ch, k), expected[k]) << "sample " << k;
    EXPECT_EQ(ch.decoded_block, 0);
}

TEST_F(ShadowMixer, FrameTimingFollowsTicksMoreThan63SamplesApart) {
    arm();
    sound_info(0x80, 255, 0, 0, 0, 0);
    struct Case {
        uint64_t now;
        uint32_t fade_length;
    };
    // 1137 comes only 40 samples after the first tick, so the length stays 1097. The next gap of
    // about 20,000 is capped at 8192, and the last one of 100 is raised to 256.
    const Case cases[] = {{1097, 1097}, {1137, 1097}, {21137, 8192}, {21237, 256}};
    for (const Case& c : cases) {
        apu_->shadow.driver_tick(0x03002001, c.now);
        EXPECT_EQ(apu_->shadow.fade_length, c.fade_length) << c.now;
    }
    EXPECT_EQ(apu_->shadow.last_tick, 21237u);
    EXPECT_EQ(apu_->shadow.stale_ticks, 0u);
    g_.u32(kInfo, 0x68736D53);   // not busy: stale
    apu_->shadow.driver_tick(0x03002001, 30000);
    EXPECT_EQ(apu_->shadow.stale_ticks, 1u);
}

TEST_F(ShadowMixer, AtResolutionZeroTheMixerNeitherTicksNorRenders) {
    arm();
    sound_info(0x80, 255, 0, 0, 0, 0);
    struct Case {
        uint16_t bias;
        bool works;
    };
    // The resolution is in the top two bits of the bias: 0x0200 gives 0 and 0x4200 gives 1. The
    // second case proves that the same setup does tick and render, so the zeros of the first are
    // due to the resolution.
    for (const Case& c : {Case{0x0200, false}, Case{0x4200, true}}) {
        apu_ = std::make_unique<GbaApu>();
        arm();
        apu_->write16(0x84, 0x0080);   // master enable
        apu_->set_bias(c.bias);
        apu_->shadow.note_driver_call(0x03002000, true);
        EXPECT_EQ(apu_->shadow.driver_ticks, c.works ? 1u : 0u) << c.bias;
        apu_->advance(1024 * 8);
        EXPECT_EQ(apu_->shadow_samples > 0, c.works) << c.bias;
    }
}

} // namespace
