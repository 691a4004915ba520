#pragma once
// The host end of the sound path: one SDL output device at 65,536 Hz mono
// S16, fed either through the rate-correcting stretcher from SDL's audio
// thread (the callback) or straight through SDL's queue from the guest
// thread (TOLVANE_AUDIO_DIRECT).
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/audio_stretcher.hpp"

namespace tolvane {

struct HostWindow;
struct HostWindowState;

// Converts a stream of samples at one rate to another by linear
// interpolation, carrying its position across blocks.
struct DirectRateConverter {
    double position = 0;   // source position of the next output sample, from `previous`
    int16_t previous = 0;  // last source sample of the previous block
    bool primed = false;
};

struct HostAudioState {
    SDL_AudioDeviceID device = 0;
    bool direct = false;
    bool playing = false;            // direct-queue mode only
    int32_t direct_rate = 65536;     // the device's rate in direct-queue mode
    uint32_t direct_input_rate = 65536;
    DirectRateConverter converter;
    std::vector<int16_t> converted;
    uint64_t pushes = 0;
    uint64_t samples = 0;
    uint64_t direct_underruns = 0;
    // Probe accumulators since the last line.
    uint64_t probe_samples = 0;
    uint64_t probe_nonzero = 0;
    long double probe_sum_squares = 0;
    uint32_t probe_peak = 0;
    uint32_t queued_min = 0xFFFFFFFFu;
    uint32_t queued_max = 0;
    std::vector<int16_t> scratch;    // volume-scaled copy, grown as needed
    AudioStretcher stretcher{};
    bool stretcher_ready = false;    // read atomically by the callback on SDL's thread
    SDL_mutex* mutex = nullptr;
};

// SDL's audio callback; userdata is the HostWindowState.
void host_audio_callback(void* userdata, Uint8* stream, int len);
// Hands one frame's samples, at `rate` Hz (0 keeps the current rate), to
// the device. Does nothing without a window or an open device.
void host_window_push_audio(HostWindow& window, const int16_t* samples, size_t count, unsigned rate);

// Device opening, part of window creation: never fails the window; without
// a device the session runs silent.
void host_audio_open(HostWindowState& state);
// Teardown in two halves around the exit health report: the device is
// closed first, the stretcher and the mutex released after.
void host_audio_close_device(HostWindowState& state);
void host_audio_release(HostWindowState& state);

// The stretcher's underrun and overflow counters, read under the mutex;
// false when the stretcher is not ready.
bool host_audio_counters(HostWindowState& state, uint64_t& underruns, uint64_t& overflows);

// Appends `count` samples at `from` Hz to `out` as samples at `to` Hz.
void direct_rate_convert(DirectRateConverter& converter, const int16_t* samples, size_t count, uint32_t from,
                         uint32_t to, std::vector<int16_t>& out);

} // namespace tolvane
