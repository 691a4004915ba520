#pragma once
// A float ring of pushed samples drained through a windowed-sinc resampler
// whose rate is nudged so that the buffered amount stays near a target. When
// the ring runs dry it replays the most recent stretch of sound for a while
// instead of going silent. Not thread-safe: the caller locks.
#include <cstdint>

namespace tolvane {

struct AudioStretcherConfig {
    int32_t channels;
    double input_rate;
    double output_rate;
    int32_t taps;
    int32_t phases;
    double target_ms;
    double max_ms;
    double gain;
    double max_correction;
    double smoothing_ms;
    double slew_rate;
    double deadband_ms;
    double reserved_a;
    double reserved_b;
    double prefill_ms;
    int32_t stretch;
    double min_lag_ms;
    double max_lag_ms;
    double crossfade_ms;
    double max_stretch_ms;
};

struct AudioStretcher {
    AudioStretcherConfig config;
    int32_t half_taps;
    float* coefficients;
    float* ring;
    int64_t capacity;
    int64_t write_pos;
    double read_pos;
    double step;
    double filtered_error;
    double correction;
    double fade;
    int32_t started;
    double start_ms;
    float last_left;
    float last_right;
    int32_t segment_valid;
    double segment_start;
    double segment_lag;
    double stretch_pos;
    uint64_t gap_frames;
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underrun_frames;
    uint64_t overflow_drops;
    uint64_t stretched_frames;
    uint64_t lag_searches;
    double fill_ms;
    double last_correction;
};

struct AudioStretcherStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underrun_frames;
    uint64_t overflow_drops;
    uint64_t stretched_frames;
    uint64_t lag_searches;
    double fill_ms;
    double last_correction;
};

void audio_stretcher_default_config(AudioStretcherConfig* config);
// The host window's settings: mono, 65,536 Hz in, the given device rate out,
// 60 ms target and 250 ms of sound before output starts.
AudioStretcherConfig audio_stretcher_host_config(double output_rate);
// 0 on success; 1 null argument, 2 channels, 3 taps, 4 phases, 5 rate,
// 6 and 7 allocation of the table and of the ring.
int audio_stretcher_init(AudioStretcher* stretcher, const AudioStretcherConfig* config);
void audio_stretcher_free(AudioStretcher* stretcher);
void audio_stretcher_push(AudioStretcher* stretcher, const int16_t* frames, int count);
int audio_stretcher_pull(AudioStretcher* stretcher, int16_t* out, int count);
double audio_stretcher_buffered_ms(const AudioStretcher* stretcher);
void audio_stretcher_stats(const AudioStretcher* stretcher, AudioStretcherStats* stats);

} // namespace tolvane
