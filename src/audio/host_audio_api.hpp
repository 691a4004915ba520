#pragma once
// A small plugin mixer beside the console's sound unit: registered 16-bit
// samples at 65,536 Hz played on up to 8 voices, one streamed source fed by
// a callback, and a master volume over the game's own sound. Its output is
// mixed into the game samples on their way to the host. Process-wide state,
// guest thread only; every result is an integer, 0 meaning failure.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane {

using AudioApiStreamFn = int (*)(void* userdata, int16_t* buffer, int frames);

struct AudioApiSlot {
    std::vector<int16_t> pcm;   // empty = free
    bool enabled = false;
};

struct AudioApiVoice {
    int32_t slot = 0;           // 1..64, 0 = free
    uint32_t position = 0;
    uint8_t volume = 100;       // percent, 0..200
    uint8_t loop = 0;
};

struct AudioApiStream {
    uint64_t token = 0;
    AudioApiStreamFn fn = nullptr;
    void* userdata = nullptr;
    uint32_t generation = 0;    // of the callback that drew the token
    uint8_t volume = 100;
    bool stream_enabled = false;
    bool stream_running = false;
};

constexpr int kAudioApiSlots = 64;
constexpr int kAudioApiVoices = 8;
constexpr int kAudioApiBlock = 1024;

extern AudioApiSlot g_audio_api_slots[kAudioApiSlots];
extern AudioApiVoice g_audio_api_voices[kAudioApiVoices];
extern AudioApiStream g_audio_api_stream;

// Plugin-facing.
int audio_api_register_sample(const int16_t* pcm, uint32_t count, uint32_t rate);
int audio_api_set_slot_enabled(int slot, int on);
int audio_api_play(int slot, int volume, int loop);
void audio_api_stop_slot(int slot);
void audio_api_stop_voices();
uint64_t audio_api_open_stream(AudioApiStreamFn fn, void* userdata);
int audio_api_stream_enable(uint64_t token, int on);
int audio_api_stream_volume(uint64_t token, int volume);
int audio_api_close_stream(uint64_t token);
int audio_api_master_volume(uint64_t token, int volume);

// For the mods host and the run loop.
void audio_api_enter();
void audio_api_leave();
uint32_t audio_api_reset();
void audio_api_stop_all();
// Mixes the plugins' sound into `count` game samples of `rate` Hz in place.
void audio_api_mix(int16_t* samples, size_t count, uint32_t rate);
void audio_api_mix_native(int16_t* samples, size_t count);

// Parts exposed for inspection.
uint64_t audio_api_new_token();
void audio_api_render(int32_t* out, int n);
int32_t audio_api_master();

} // namespace tolvane
