// The plugin mixer: voice stealing, volume clamps, the stream's callback
// and token rules, and the conversion to the rate of the game samples.
#include "audio/host_audio_api.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tolvane;

// The mixer's voices, slots and stream are global, so each test resets them before and after.
// Without that, a looping voice or a raised master setting would carry over into the next test.
class HostAudioApi : public ::testing::Test {
protected:
    void SetUp() override { audio_api_reset(); }
    void TearDown() override { audio_api_reset(); }
    // A registered, enabled slot holding `count` copies of `value`.
    static int slot_of(int16_t value, uint32_t count = 4096) {
        const std::vector<int16_t> pcm(count, value);
        const int slot = audio_api_register_sample(pcm.data(), count, 65536);
        // A new slot is off and refuses to play, so it is switched on here.
        EXPECT_EQ(audio_api_set_slot_enabled(slot, 1), 1);
        return slot;
    }
    // `count` game samples of `value` at `rate` after mixing.
    static std::vector<int16_t> mix(size_t count, uint32_t rate, int16_t value = 0) {
        std::vector<int16_t> x(count, value);
        // Mixing is done in place: the buffer holds the game samples on entry and the sum with the
        // plugin sound on return.
        audio_api_mix(x.data(), x.size(), rate);
        return x;
    }
};

// Registration returns 0 on failure, so valid slots start at 1. The rate must be 65,536 Hz; 48,000
// is refused.
TEST_F(HostAudioApi, RegistrationRefusesBadArguments) {
    const int16_t pcm[4] = {1, 2, 3, 4};
    EXPECT_EQ(audio_api_register_sample(pcm, 4, 48000), 0);
    EXPECT_EQ(audio_api_register_sample(pcm, 0, 65536), 0);
    EXPECT_EQ(audio_api_register_sample(nullptr, 4, 65536), 0);
    const int slot = audio_api_register_sample(pcm, 4, 65536);
    EXPECT_GE(slot, 1);
    EXPECT_EQ(audio_api_play(slot, 100, 0), 0) << "a new slot is off";
    EXPECT_EQ(audio_api_set_slot_enabled(65, 1), 0);
    EXPECT_EQ(audio_api_set_slot_enabled(0, 1), 0);
}

TEST_F(HostAudioApi, TheNinthPlayStealsVoicesInTurn) {
    const int a = slot_of(1);
    const int b = slot_of(2);
    // Looping plays fill all eight voices, so none becomes free by itself and the next play has to
    // steal.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(audio_api_play(a, 100, 1), 1);
    const int expected_voice[10] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
    for (int k = 0; k < 10; ++k) {
        // The volume 100 + k marks which play owns a voice. Play 8 takes voice 0 back from play 0,
        // so its volume goes from 100 to 108: the turn wraps and ignores whose voice it is.
        ASSERT_EQ(audio_api_play(b, 100 + k, 1), 1);
        EXPECT_EQ(g_audio_api_voices[expected_voice[k]].slot, b) << "steal " << k;
        EXPECT_EQ(g_audio_api_voices[expected_voice[k]].volume, 100 + k) << "steal " << k;
    }
    // Switching the slot off frees its voices.
    audio_api_set_slot_enabled(b, 0);
    for (const AudioApiVoice& v : g_audio_api_voices) EXPECT_NE(v.slot, b);
}

TEST_F(HostAudioApi, VolumeIsClampedToTwoHundredPercent) {
    struct Case {
        int volume;
        int16_t expected;
    };
    const Case cases[] = {{250, 2000}, {200, 2000}, {50, 500}, {-5, 0}};
    const int slot = slot_of(1000);
    for (const Case& c : cases) {
        // The voices loop, so without this stop the previous case would still be added to the sum.
        audio_api_stop_voices();
        ASSERT_EQ(audio_api_play(slot, c.volume, 1), 1);
        // At 65,536 Hz one plugin sample goes into one game sample. 1000 at 250 % is held to 200 %
        // and gives 2000, and -5 gives silence.
        EXPECT_EQ(mix(16, 65536)[7], c.expected) << c.volume;
    }
}

TEST_F(HostAudioApi, ANonLoopingVoiceEndsWithItsSample) {
    const int slot = slot_of(300, 10);
    ASSERT_EQ(audio_api_play(slot, 100, 0), 1);
    const std::vector<int16_t> x = mix(16, 65536, 5);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(x[i], i < 10 ? 305 : 5) << i;
    // Slot 0 marks a free voice.
    EXPECT_EQ(g_audio_api_voices[0].slot, 0);
}

int g_frames_given = 0;
int g_calls = 0;
// Fills every frame asked for but reports g_frames_given, so a mixer that ignored the returned
// count would let 700 through where silence is expected.
int short_stream(void*, int16_t* buffer, int frames) {
    ++g_calls;
    for (int i = 0; i < frames; ++i) buffer[i] = 700;
    return g_frames_given;
}

TEST_F(HostAudioApi, AStreamShortOfFramesStopsUntilItsVolumeIsSetAgain) {
    audio_api_enter();
    // A stream can only be opened between enter and leave, which stand for a plugin callback.
    const uint64_t token = audio_api_open_stream(short_stream, nullptr);
    audio_api_leave();
    ASSERT_NE(token, 0u);
    EXPECT_GT(token, 0xFFFFu);
    EXPECT_EQ(audio_api_stream_volume(token, 100), 0) << "the stream is not enabled yet";
    ASSERT_EQ(audio_api_stream_enable(token, 1), 1);
    ASSERT_EQ(audio_api_stream_volume(token, 100), 1);
    g_frames_given = 300;   // of 1,024 asked
    g_calls = 0;
    // The 300 frames delivered are still played; the rest of the buffer is silent and the stream
    // stops.
    std::vector<int16_t> x = mix(1024, 65536);
    EXPECT_EQ(x[299], 700);
    EXPECT_EQ(x[300], 0);
    EXPECT_FALSE(g_audio_api_stream.stream_running);
    x = mix(1024, 65536);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(g_calls, 1) << "a stopped stream is not asked again";
    // Setting the volume starts the stream again. At 50 % a played frame would read 350, so the 0
    // below shows that the overlong answer was dropped whole.
    ASSERT_EQ(audio_api_stream_volume(token, 50), 1);
    g_frames_given = 5000;   // more than asked: dropped and stopped
    x = mix(1024, 65536);
    EXPECT_EQ(x[0], 0);
    EXPECT_FALSE(g_audio_api_stream.stream_running);
}

// A token is drawn in one outermost callback. Asking again inside it, even nested, returns the
// same token, while a later callback gets 0 until a reset.
TEST_F(HostAudioApi, StreamTokensBelongToTheCallbackThatDrewThem) {
    EXPECT_EQ(audio_api_open_stream(short_stream, nullptr), 0u) << "outside any callback";
    audio_api_enter();
    EXPECT_EQ(audio_api_open_stream(nullptr, nullptr), 0u);
    const uint64_t token = audio_api_open_stream(short_stream, nullptr);
    ASSERT_NE(token, 0u);
    audio_api_enter();   // nested: the same generation
    EXPECT_EQ(audio_api_open_stream(short_stream, nullptr), token);
    audio_api_leave();
    audio_api_leave();
    audio_api_enter();
    EXPECT_EQ(audio_api_open_stream(short_stream, nullptr), 0u) << "a later callback";
    audio_api_leave();
    // A wrong token and a volume above 100 are both refused and leave the master volume alone.
    EXPECT_EQ(audio_api_master_volume(token + 1, 0), 0);
    EXPECT_EQ(audio_api_master_volume(token, 101), 0);
    ASSERT_EQ(audio_api_master_volume(token, 0), 1);
    const int slot = slot_of(40);
    audio_api_play(slot, 100, 1);
    // The master volume scales the game samples only: 1000 * 0 + 40 = 40.
    EXPECT_EQ(mix(4, 65536, 1000)[0], 40) << "only the plugins reach the host at master 0";
    // Stopping everything frees the voices and puts the master volume back to 100, but keeps the
    // stream's token. Only the reset below retires it.
    audio_api_stop_all();
    EXPECT_EQ(audio_api_master(), 100);
    EXPECT_EQ(g_audio_api_voices[0].slot, 0);
    EXPECT_EQ(g_audio_api_stream.token, token) << "the token survives a stop";
    audio_api_reset();
    audio_api_enter();
    const uint64_t fresh = audio_api_open_stream(short_stream, nullptr);
    audio_api_leave();
    EXPECT_NE(fresh, 0u);
    EXPECT_NE(fresh, token) << "a retired token is not drawn again";
}

TEST_F(HostAudioApi, PluginSoundFollowsTheGameRate) {
    // A looping ramp 100, 101, 102, ... so each game sample shows which
    // plugin samples it took.
    std::vector<int16_t> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(100 + i);
    const int slot = audio_api_register_sample(ramp.data(), uint32_t(ramp.size()), 65536);
    audio_api_set_slot_enabled(slot, 1);
    struct Case {
        uint32_t rate;
        std::vector<int16_t> first;
    };
    // Game samples at 32,768 Hz step over every second plugin sample; at 131,072 and 262,144 Hz
    // each one is held 2 or 4 times. 44,100 Hz is taken one for one, like 65,536.
    const Case cases[] = {
        {32768, {100, 102, 104, 106}},
        {65536, {100, 101, 102, 103}},
        {131072, {100, 100, 101, 101}},
        {262144, {100, 100, 100, 100, 101, 101, 101, 101, 102}},
        {44100, {100, 101, 102, 103}},
    };
    for (const Case& c : cases) {
        audio_api_stop_voices();
        ASSERT_EQ(audio_api_play(slot, 100, 1), 1);
        const std::vector<int16_t> x = mix(c.first.size(), c.rate);
        EXPECT_EQ(x, c.first) << c.rate;
    }
    // The timeline carries across calls and rates: 3 held samples at
    // 262,144 Hz, then the next plugin samples at 65,536 Hz.
    audio_api_stop_voices();
    audio_api_play(slot, 100, 1);
    EXPECT_EQ(mix(3, 262144), (std::vector<int16_t>{100, 100, 100}));
    // The fourth sample completes the hold of 100 begun in the call before, so the next call
    // starts at 101.
    EXPECT_EQ(mix(1, 262144), (std::vector<int16_t>{100}));
    EXPECT_EQ(mix(2, 65536), (std::vector<int16_t>{101, 102}));
    // Clamped at the top.
    audio_api_stop_voices();
    audio_api_play(slot, 100, 1);
    // 32760 + 100 = 32860 does not fit 16 bits and must stop at 32767 rather than wrap negative.
    EXPECT_EQ(mix(1, 65536, 32760)[0], 32767);
}

} // namespace
