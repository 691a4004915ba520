// Host audio output: the device, the stretcher-fed callback, the direct
// queue and the probe lines.
#include "host/host_audio.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/env_switch.hpp"
#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "selfheal/self_heal.hpp"

namespace tolvane {
namespace {

// Sends the guest's sound to SDL by one of two paths. host_audio_open picks the path,
// host_window_push_audio then scales a block by the volume and passes it to push_direct or
// push_stretched. The direct path resamples to the device rate, queues, and itself starts and
// pauses the device. The stretched path pushes into the stretcher, which host_audio_callback
// drains on SDL's thread, so that object is shared under the mutex and guarded by stretcher_ready.
// At teardown host_audio_close_device has to run before host_audio_release, since the callback
// uses what the latter frees.
constexpr int kDeviceRate = 65536;
constexpr uint32_t kStartQueuedBytes = 16383;   // 125 ms at 65,536 Hz
constexpr uint64_t kProbeEvery = 120;

// TOLVANE_AUDIO_PROBE, read once per process by each mode.
bool probe_on(int8_t& cached) {
    // A negative value means the variable has not been read yet. The answer is kept, so changing
    // the variable while the program runs has no effect.
    if (cached < 0) cached = env_enabled("TOLVANE_AUDIO_PROBE") ? 1 : 0;
    return cached == 1;
}
int8_t g_direct_probe = -1;
int8_t g_stretch_probe = -1;

// Time self-heal has spent compiling overlays, in milliseconds.
double compile_time_ms() { return double(self_heal_compile_time_ns()) / 1e6; }

// At 100 the caller's own pointer comes back and nothing is copied. Otherwise the result lives in
// scratch and holds only until the next call. The division truncates toward zero: -5 at volume 50
// gives -250 / 100 = -2.
const int16_t* apply_volume(HostAudioState& a, int32_t volume, const int16_t* samples, size_t count) {
    if (volume == 100) return samples;
    if (a.scratch.size() < count) a.scratch.resize(count);
    for (size_t i = 0; i < count; ++i) a.scratch[i] = int16_t(int32_t(samples[i]) * volume / 100);
    return a.scratch.data();
}

void push_direct(HostAudioState& a, const int16_t* samples, size_t count, unsigned rate) {
    // Queued samples play at the device rate: convert first, or another
    // rate would play at the wrong pitch.
    if (rate != 0) a.direct_input_rate = rate;
    if (a.direct_input_rate != uint32_t(a.direct_rate)) {
        // converted holds this block alone, while the position between blocks stays in the
        // converter.
        a.converted.clear();
        direct_rate_convert(a.converter, samples, count, a.direct_input_rate, uint32_t(a.direct_rate), a.converted);
        samples = a.converted.data();
        count = a.converted.size();
        // A short block can yield no output when the rate goes down, because the next output
        // position lies beyond it.
        if (count == 0) return;
    }
    const uint32_t queued = SDL_GetQueuedAudioSize(a.device);
    // An empty queue while playing means the device ran dry. It is paused here and resumes only
    // once the start threshold is queued again, which gives one longer gap instead of a stutter on
    // successive blocks.
    if (a.playing && queued == 0) {
        ++a.direct_underruns;
        a.playing = false;
        SDL_PauseAudioDevice(a.device, 1);
    }
    a.queued_min = std::min(a.queued_min, queued);
    // SDL counts bytes and a mono S16 sample takes two, hence count * 2.
    if (SDL_QueueAudio(a.device, samples, uint32_t(count * 2)) != 0) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::fprintf(stderr, "host_window: SDL_QueueAudio failed: %s\n", SDL_GetError());
        }
        // A failed block is dropped and left out of the counters. The message is printed once per
        // process.
        return;
    }
    const uint32_t queued_after = SDL_GetQueuedAudioSize(a.device);
    a.queued_max = std::max(a.queued_max, queued_after);
    ++a.pushes;
    a.samples += count;
    // At 131,072 bytes per second, the first size above the threshold, 16,384 bytes, holds 125 ms.
    // That reserve absorbs uneven pushes.
    if (!a.playing && queued_after > kStartQueuedBytes) {
        a.playing = true;
        SDL_PauseAudioDevice(a.device, 0);
    }
    if (!probe_on(g_direct_probe)) return;
    for (size_t i = 0; i < count; ++i) {
        // Widened to 32 bits so that negating -32768 for the peak does not overflow.
        const int32_t s = samples[i];
        if (s != 0) ++a.probe_nonzero;
        a.probe_peak = std::max(a.probe_peak, uint32_t(s < 0 ? -s : s));
        a.probe_sum_squares += (long double)(s) * s;
    }
    a.probe_samples += count;
    if (a.pushes % kProbeEvery != 0) return;
    // Bytes per millisecond, two per sample: 131.072 at 65,536 Hz, so 16,384 queued bytes print as
    // 125.0 ms.
    const double per_ms = double(a.direct_rate) * 2.0 / 1000.0;
    const double rms = a.probe_samples ? double(std::sqrt(a.probe_sum_squares / (long double)(a.probe_samples))) : 0.0;
    std::fprintf(stderr,
                 "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
                 "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
                 static_cast<unsigned long long>(a.pushes), double(a.samples) / 65536.0, queued_after / per_ms,
                 a.queued_min / per_ms, a.queued_max / per_ms, static_cast<unsigned long long>(a.direct_underruns),
                 size_t(a.probe_nonzero), size_t(a.probe_samples), rms, int(a.probe_peak));
    std::fflush(stderr);
    a.probe_samples = a.probe_nonzero = 0;
    a.probe_sum_squares = 0;
    a.probe_peak = 0;
    // The next interval starts from the present fill, so its minimum and maximum describe that
    // interval only.
    a.queued_min = a.queued_max = queued_after;
}

void push_stretched(HostAudioState& a, const int16_t* samples, size_t count, unsigned rate) {
    AudioStretcher& s = a.stretcher;
    if (rate != 0 && rate != uint32_t(s.config.input_rate)) {
        SDL_LockMutex(a.mutex);
        // Checks the old rate as well as the new one. With a 48,000 Hz device, 32,768 to 44,100
        // only updates the rate, while 65,536 to 32,768 rebuilds the stretcher, although the new
        // rate is below the device's.
        if (s.config.input_rate > s.config.output_rate || double(rate) > s.config.output_rate) {
            // Above the device rate the filter's cutoff changes: start over.
            AudioStretcherConfig config = s.config;
            config.input_rate = double(rate);
            audio_stretcher_free(&s);
            if (audio_stretcher_init(&s, &config) != 0) {
                audio_stretcher_free(&s);
                // From here pushes, the callback, the counters and the release all skip the
                // stretcher. Only host_audio_open sets the flag again, so sound stays off until
                // then.
                std::atomic_ref<bool>(a.stretcher_ready).store(false);
                SDL_UnlockMutex(a.mutex);
                return;
            }
        } else {
            s.config.input_rate = double(rate);
        }
        SDL_UnlockMutex(a.mutex);
    }
    SDL_LockMutex(a.mutex);
    audio_stretcher_push(&s, samples, int(count));
    SDL_UnlockMutex(a.mutex);

    if (!probe_on(g_stretch_probe)) return;
    static uint64_t pushes = 0;
    static uint64_t pushed = 0;
    static double last_compile_ms = 0;
    ++pushes;
    pushed += count;
    if (pushes % kProbeEvery != 0) return;
    // The figures are copied under the mutex and printed after it is released, so slow output to
    // stderr does not hold up the audio callback.
    SDL_LockMutex(a.mutex);
    const uint64_t underruns = s.underrun_frames;
    const double stretched_ms = double(s.stretched_frames) * 1000.0 / s.config.output_rate;
    const uint64_t searches = s.lag_searches;
    const uint64_t drops = s.overflow_drops;
    const double fill = audio_stretcher_buffered_ms(&s);
    const double correction = s.last_correction;
    SDL_UnlockMutex(a.mutex);
    const double seconds = double(pushed) / 65536.0;
    const double compile_ms = compile_time_ms();
    std::fprintf(stderr,
                 "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
                 "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% gt_compile=%.1fms(+%.1fms)\n",
                 static_cast<unsigned long long>(pushes), seconds, static_cast<unsigned long long>(underruns),
                 seconds > 0 ? double(underruns) / seconds : 0.0, stretched_ms,
                 static_cast<unsigned long long>(searches), static_cast<unsigned long long>(drops), fill,
                 100.0 * correction, compile_ms, compile_ms - last_compile_ms);
    std::fflush(stderr);
    last_compile_ms = compile_ms;
}

} // namespace

void direct_rate_convert(DirectRateConverter& c, const int16_t* samples, size_t count, uint32_t from, uint32_t to,
                         std::vector<int16_t>& out) {
    if (count == 0 || from == 0 || to == 0) return;
    if (!c.primed) {
        c.previous = samples[0];
        // Position 1 is samples[0], so the placeholder in previous is not heard. Going from 32,768
        // to 65,536 Hz the step is 0.5: a first block 100, 200, 300 gives 100, 150, 200, 250, 300
        // and stops at 3.5.
        c.position = 1.0;   // the first output is the first sample
        c.primed = true;
    }
    const double step = double(from) / double(to);
    // Source index i (0 = previous, k + 1 = samples[k]); output while the
    // interpolation span is inside this block.
    const auto at = [&](size_t i) -> double { return i == 0 ? double(c.previous) : double(samples[i - 1]); };
    while (c.position <= double(count)) {
        const size_t i = size_t(c.position);
        const double f = c.position - double(i);
        // With a zero fraction the next sample is not read. This matters at position == count,
        // where at(i + 1) would lie past the end of the block.
        const double v = f == 0.0 ? at(i) : at(i) + (at(i + 1) - at(i)) * f;
        out.push_back(int16_t(std::lround(std::clamp(v, -32768.0, 32767.0))));
        c.position += step;
    }
    // Rebases the position on the new previous sample. In the example 3.5 becomes 0.5, so the next
    // block begins halfway between 300 and its own first sample.
    c.position -= double(count);
    c.previous = samples[count - 1];
}

void host_audio_callback(void* userdata, Uint8* stream, int len) {
    auto* st = static_cast<HostWindowState*>(userdata);
    // The flag is tested before the mutex is touched, because host_audio_open creates the mutex
    // first and sets the flag afterwards.
    if (!st || !std::atomic_ref<bool>(st->audio.stretcher_ready).load()) {
        std::fill(stream, stream + len, Uint8(0));
        return;
    }
    SDL_LockMutex(st->audio.mutex);
    // A failed rate change may have switched sound off meanwhile.
    if (st->audio.stretcher_ready) {
        // len is in bytes, the stretcher counts 16-bit mono samples.
        audio_stretcher_pull(&st->audio.stretcher, reinterpret_cast<int16_t*>(stream), len / 2);
    } else {
        std::fill(stream, stream + len, Uint8(0));
    }
    SDL_UnlockMutex(st->audio.mutex);
}

void host_window_push_audio(HostWindow& window, const int16_t* samples, size_t count, unsigned rate) {
    if (!window.enabled || !window.state || !samples || count == 0) return;
    HostWindowState& st = *window.state;
    HostAudioState& a = st.audio;
    if (a.device == 0) return;
    samples = apply_volume(a, st.volume, samples, count);
    if (a.direct) {
        push_direct(a, samples, count, rate);
    } else if (a.stretcher_ready) {
        push_stretched(a, samples, count, rate);
    }
}

void host_audio_open(HostWindowState& st) {
    HostAudioState& a = st.audio;
    a.direct = env_enabled("TOLVANE_AUDIO_DIRECT");
    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    // Without a callback SDL puts the device in queue mode, which SDL_QueueAudio requires.
    if (!a.direct) {
        want.callback = host_audio_callback;
        want.userdata = &st;
    }
    const char* name = std::getenv("TOLVANE_AUDIO_DEVICE");
    if (name && !*name) name = nullptr;
    SDL_AudioSpec have{};
    // In direct mode no change is allowed, so SDL converts if the hardware differs. In stretcher
    // mode the frequency may change and the stretcher is set up for the rate obtained. Format and
    // channel count stay as requested in both modes.
    a.device = SDL_OpenAudioDevice(name, 0, &want, &have, a.direct ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (a.device == 0) return;
    if (a.direct) {
        a.direct_rate = have.freq;
        const char* driver = SDL_GetCurrentAudioDriver();
        std::fprintf(stderr, "host_window: audio=direct-queue driver=%s device=%s format=%dHz mono S16 quantum=%u\n",
                     driver ? driver : "(unknown)", name ? name : "(default)", have.freq, unsigned(have.samples));
        if (probe_on(g_direct_probe)) {
            const int devices = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < devices; ++i) {
                const char* device = SDL_GetAudioDeviceName(i, 0);
                std::fprintf(stderr, "host_window: audio_device[%d]=%s\n", i, device ? device : "");
            }
        }
        // SDL opens devices paused, and this one stays so until push_direct has queued enough.
        return;
    }
    a.mutex = SDL_CreateMutex();
    const AudioStretcherConfig config = audio_stretcher_host_config(double(have.freq));
    // If the setup fails the flag stays false and the callback plays silence.
    std::atomic_ref<bool>(a.stretcher_ready).store(audio_stretcher_init(&a.stretcher, &config) == 0);
    SDL_PauseAudioDevice(a.device, 0);
}

void host_audio_close_device(HostWindowState& st) {
    if (st.audio.device != 0) SDL_CloseAudioDevice(st.audio.device);
    // Zero makes host_window_push_audio return early and a second close do nothing.
    st.audio.device = 0;
}

void host_audio_release(HostWindowState& st) {
    HostAudioState& a = st.audio;
    // The flag is false after a failed rate change, which has already freed the stretcher, so it
    // is not freed twice.
    if (a.stretcher_ready) audio_stretcher_free(&a.stretcher);
    a.stretcher_ready = false;
    if (a.mutex) SDL_DestroyMutex(a.mutex);
    a.mutex = nullptr;
}

bool host_audio_counters(HostWindowState& st, uint64_t& underruns, uint64_t& overflows) {
    HostAudioState& a = st.audio;
    // In direct mode this is the normal result; both outputs are then left untouched.
    if (!a.stretcher_ready) return false;
    SDL_LockMutex(a.mutex);
    underruns = a.stretcher.underrun_frames;
    overflows = a.stretcher.overflow_drops;
    SDL_UnlockMutex(a.mutex);
    return true;
}

} // namespace tolvane
