// Rate-correcting resampler: a polyphase windowed-sinc filter over a float
// ring, a proportional fill controller run once per pull, and a loop-back
// stretch that covers short dry spells.
#include "host/audio_stretcher.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tolvane {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills one row per fractional read position with a Blackman-windowed sinc low-pass. The cutoff
// follows the lower of the two rates, so reducing the rate does not fold high frequencies back:
// 65536 to 48000 gives 0.92 * 0.732, about 0.674 of the input's Nyquist limit.
void build_coefficients(AudioStretcher& s) {
    const AudioStretcherConfig& c = s.config;
    const int32_t h = s.half_taps;
    const double fc = 0.92 * std::min(1.0, c.output_rate / c.input_rate);
    for (int32_t p = 0; p < c.phases; ++p) {
        float* row = s.coefficients + size_t(p) * size_t(c.taps);
        double sum = 0;
        for (int32_t k = 0; k < c.taps; ++k) {
            // Tap h - 1 sits on the frame at or before the read position, which is why evaluate_at
            // starts at n - h + 1. Changing one without the other shifts the sound.
            const double x = double(k + 1 - h) - double(p) / double(c.phases);
            const double r = x / double(h);
            double w = 0;
            if (r > -1.0 && r < 1.0) {
                const double theta = kPi * (r + 1.0);
                w = 0.42 - 0.5 * std::cos(theta) + 0.08 * std::cos(2.0 * theta);
            }
            const double arg = x * fc;
            // At the centre the sinc would be 0 / 0; its limit there is 1, leaving fc.
            const double v = std::fabs(arg) < 1e-9 ? fc : std::sin(kPi * arg) / (kPi * arg) * fc;
            row[k] = float(w * v);
            sum += double(row[k]);
        }
        // Each row is scaled to sum to 1, so a constant input keeps its level whichever phase is
        // picked.
        if (sum > 1e-12) {
            const double scale = 1.0 / sum;
            for (int32_t k = 0; k < c.taps; ++k) row[k] = float(double(row[k]) * scale);
        }
    }
}

int64_t floor_frame(double position) { return int64_t(std::floor(position)); }

// Turns the fraction of the position into a row by truncation: with 512 phases, 10.25 gives row
// 128. The clamp keeps a fraction that rounds up to 1 inside the table.
int32_t phase_row(const AudioStretcher& s, double position, int64_t n) {
    const int32_t row = int32_t((position - double(n)) * double(s.config.phases));
    return std::clamp(row, 0, s.config.phases - 1);
}

// Sums one coefficient row against ring frames m .. m + taps - 1.
void evaluate(const AudioStretcher& s, int64_t m, int32_t row, float& left, float& right) {
    const float* coeff = s.coefficients + size_t(row) * size_t(s.config.taps);
    const int64_t cap = s.capacity;
    float l = 0, r = 0;
    if (s.config.channels == 1) {
        for (int32_t k = 0; k < s.config.taps; ++k) {
            const int64_t frame = m + k;
            l += coeff[k] * s.ring[frame < 0 ? 0 : frame % cap];
        }
    } else {
        for (int32_t k = 0; k < s.config.taps; ++k) {
            const int64_t frame = m + k;
            const size_t slot = size_t(frame < 0 ? 0 : frame % cap) * 2;
            l += coeff[k] * s.ring[slot];
            r += coeff[k] * s.ring[slot + 1];
        }
    }
    left = l;
    right = r;
}

// Needs frames n - half_taps + 1 through n + half_taps, so the caller must stay that far behind
// the write position.
void evaluate_at(const AudioStretcher& s, double position, float& left, float& right) {
    const int64_t n = floor_frame(position);
    evaluate(s, n - s.half_taps + 1, phase_row(s, position, n), left, right);
}

// The frame must not be negative, because the remainder would be negative too. The bound checked
// in lag_search keeps its frames above zero.
float channel0(const AudioStretcher& s, int64_t frame) {
    return s.ring[size_t(frame % s.capacity) * size_t(s.config.channels)];
}

// Once per dry spell: the loop length whose lagged window best matches the
// newest filterable sound.
void lag_search(AudioStretcher& s) {
    const AudioStretcherConfig& c = s.config;
    const int64_t h = s.half_taps;
    // The shortest lag doubles as the comparison window. With 5 and 25 ms at 48000 Hz the window
    // is 240 frames and lags run from 240 to 1200.
    const int64_t window = std::max<int64_t>(1, int64_t(c.min_lag_ms * c.input_rate / 1000.0));
    int64_t max_lag = std::max<int64_t>(window, int64_t(c.max_lag_ms * c.input_rate / 1000.0));
    // The filter reaches h frames ahead, so write_pos - h - 1 is the newest centre whose taps have
    // all been written.
    const int64_t end = h + 1 < s.write_pos - h - 1 ? s.write_pos - h - 1 : h + 2;
    // Stays a filter's reach above the oldest frame the ring still holds, since older slots have
    // been overwritten.
    const int64_t oldest = std::max<int64_t>(h, s.write_pos - s.capacity + h + 2);
    while (end - window - max_lag < oldest && max_lag > window) --max_lag;
    int64_t best_lag = window;
    // When even the shortest lag does not fit in the history, the search is skipped and the window
    // length itself becomes the loop.
    if (end - window - max_lag >= oldest) {
        double best = 0;
        bool have = false;
        for (int64_t lag = window; lag <= max_lag; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (int64_t f = end - window + 1; f <= end; ++f) {
                const double x = channel0(s, f);
                const double y = channel0(s, f - lag);
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
            // Normalised correlation: loudness cancels out and only the shape counts. The small
            // constant makes silence score 0 instead of dividing by zero.
            const double score = xy / (std::sqrt(xx * yy) + 1e-9);
            if (!have || score > best) {
                best = score;
                best_lag = lag;
                have = true;
            }
        }
    }
    s.segment_lag = double(best_lag);
    // The loop covers the newest best_lag frames, so after the jump from its end to its start the
    // wave continues at a similar point.
    s.segment_start = double(std::max(h, end - best_lag));
    s.stretch_pos = s.segment_start;
    s.segment_valid = 1;
    ++s.lag_searches;
}

double move_toward(double value, double goal, double by) {
    if (value < goal) return std::min(goal, value + by);
    return std::max(goal, value - by);
}

// A full-scale 1.0 would give 32768, one more than int16_t holds, so the clamp must come before
// the conversion.
int16_t to_sample(float value, double fade) {
    const double v = std::clamp(double(value) * fade * 32768.0, -32768.0, 32767.0);
    return int16_t(std::nearbyint(v));
}

// Runs once per pull, whatever the frame count. Too much buffered sound raises the step, which
// eats input faster, and too little lowers it, so the fill drifts back to the target.
void control_rate(AudioStretcher& s) {
    const AudioStretcherConfig& c = s.config;
    const double fill = audio_stretcher_buffered_ms(&s);
    s.fill_ms = fill;
    // Started latches: a later dry spell does not bring back the wait for the start level.
    if (!s.started && fill >= s.start_ms) s.started = 1;
    const double error =
        (fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms) ? 0.0
                                                                                   : (fill - c.target_ms) / c.target_ms;
    // A one-pole low-pass over the error. With 75 ms of smoothing each pull moves it by 12 / 87,
    // about 14 percent of the difference.
    s.filtered_error += 12.0 / (c.smoothing_ms + 12.0) * (error - s.filtered_error);
    // With a target of 60 ms and gain 0.02, a lasting fill of 75 ms is an error of 0.25 and asks
    // for 0.005, exactly the default cap.
    const double wanted = std::clamp(c.gain * s.filtered_error, -c.max_correction, c.max_correction);
    // The rate also changes gradually, to avoid audible pitch jumps. A slew rate of 0.75 allows
    // 0.00009 per pull, so going from 0 to 0.005 takes 56 pulls.
    s.correction = move_toward(s.correction, wanted, c.slew_rate / 100.0 * 0.012);
    s.last_correction = s.correction;
    s.step = (c.input_rate / c.output_rate) * (1.0 + s.correction);
}

} // namespace

void audio_stretcher_default_config(AudioStretcherConfig* c) {
    if (!c) return;
    *c = AudioStretcherConfig{2,    48000.0, 48000.0, 32,   512, 50.0, 150.0, 0.02, 0.005, 75.0,
                              0.75, 1.0,     12.0,    105.0, 0.0, 1,    5.0,   25.0, 4.0,   80.0};
}

AudioStretcherConfig audio_stretcher_host_config(double output_rate) {
    AudioStretcherConfig c;
    audio_stretcher_default_config(&c);
    c.channels = 1;
    c.input_rate = 65536.0;
    c.output_rate = output_rate;
    c.target_ms = 60.0;
    c.prefill_ms = 250.0;
    return c;
}

// Validates first, so codes 1 to 5 leave the stretcher untouched. After that the memory is cleared
// without releasing old buffers, so a stretcher in use must go through audio_stretcher_free before
// it is initialised again.
int audio_stretcher_init(AudioStretcher* s, const AudioStretcherConfig* config) {
    if (!s || !config) return 1;
    const AudioStretcherConfig c = *config;   // the config may live inside the stretcher
    if (c.channels != 1 && c.channels != 2) return 2;
    if (c.taps < 4 || (c.taps & 1)) return 3;
    if (c.phases < 16) return 4;
    // The negated comparisons also reject NaN.
    if (!(c.input_rate > 0) || !(c.output_rate > 0)) return 5;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->config = c;
    s->half_taps = c.taps / 2;
    s->coefficients = static_cast<float*>(std::calloc(size_t(c.phases) * size_t(c.taps), sizeof(float)));
    if (!s->coefficients) return 6;
    // The ring must hold more than the start level, or playback could never begin. The host
    // settings give max(100, 150, 290) = 290 ms, which is 19005 frames, and 19039 with the
    // filter's margin.
    const double span_ms = std::max({c.target_ms + 40.0, c.max_ms, c.prefill_ms + 40.0});
    const double frames = std::trunc(span_ms * c.input_rate / 1000.0);
    // Also catches NaN and infinity, which must not reach the integer conversion below.
    if (!(frames >= 0 && frames < 1e15)) {
        audio_stretcher_free(s);
        return 7;
    }
    s->capacity = int64_t(frames) + c.taps + 2;
    s->ring = static_cast<float*>(std::calloc(size_t(s->capacity) * size_t(c.channels), sizeof(float)));
    if (!s->ring) {
        audio_stretcher_free(s);
        return 7;
    }
    build_coefficients(*s);
    s->start_ms = std::max(c.prefill_ms, c.target_ms);
    // With this start position the first filter window begins at frame 0, so no tap falls before
    // the sound.
    s->read_pos = double(s->half_taps - 1);
    s->step = c.input_rate / c.output_rate;
    return 0;
}

// The pointers are cleared, so a second call does nothing and push and pull skip the sample work.
void audio_stretcher_free(AudioStretcher* s) {
    if (!s) return;
    std::free(s->coefficients);
    std::free(s->ring);
    s->coefficients = nullptr;
    s->ring = nullptr;
}

void audio_stretcher_push(AudioStretcher* s, const int16_t* frames, int count) {
    if (!s) return;
    if (count > 0 && frames && s->ring) {
        const int32_t channels = s->config.channels;
        for (int i = 0; i < count; ++i) {
            if (double(s->write_pos) - s->read_pos >= double(s->capacity - 1)) {
                // Full: the oldest frame goes, the read fraction stays.
                s->read_pos += 1.0;
                ++s->overflow_drops;
            }
            float* slot = s->ring + size_t(s->write_pos % s->capacity) * size_t(channels);
            for (int32_t ch = 0; ch < channels; ++ch) slot[ch] = float(frames[i * channels + ch]) * (1.0f / 32768.0f);
            ++s->write_pos;
        }
    }
    s->frames_pushed += uint64_t(int64_t(count));
}

// Fixes the rate for the whole call, then gives each output frame one of four sources: the held
// sample before the start, the ring, the replayed loop, or the held sample of an underrun. All of
// them go through the same fade.
int audio_stretcher_pull(AudioStretcher* s, int16_t* out, int count) {
    if (!s) return 0;
    control_rate(*s);
    if (count <= 0 || !out || !s->ring) {
        s->frames_pulled += uint64_t(int64_t(count));
        return count;
    }
    const AudioStretcherConfig& c = s->config;
    const int64_t h = s->half_taps;
    // A full fade takes 3 ms, which is 144 frames at 48000 Hz.
    const double fade_step = 1.0 / (0.003 * c.output_rate);
    const double crossfade = std::max(1.0, c.crossfade_ms * c.input_rate / 1000.0);
    // Zero means no limit on stretching. The default 80 ms is 3840 output frames at 48000 Hz.
    const uint64_t gap_limit = c.max_stretch_ms > 0 ? uint64_t(c.max_stretch_ms * c.output_rate / 1000.0) : 0;
    const bool mono = c.channels == 1;

    for (int i = 0; i < count; ++i) {
        // Branches that produce no sound keep these values, so the last played sample is held
        // while the fade falls, instead of dropping to zero with a click.
        float left = s->last_left, right = s->last_right;
        double goal = 0.0;
        const int64_t n = floor_frame(s->read_pos);
        if (!s->started) {
            // Waiting for the start level: hold, fading out.
        } else if (n + h < s->write_pos && n - h >= -1) {
            // Fresh sound ends the dry spell: the next one searches for a new loop and gets the
            // full stretch allowance again.
            s->segment_valid = 0;
            s->gap_frames = 0;
            evaluate(*s, n - h + 1, phase_row(*s, s->read_pos, n), left, right);
            s->read_pos += s->step;
            goal = 1.0;
        } else if (c.stretch && (gap_limit == 0 || s->gap_frames < gap_limit) && s->write_pos > 2 * h + 4) {
            if (!s->segment_valid) lag_search(*s);
            evaluate_at(*s, s->stretch_pos, left, right);
            const double loop_end = s->segment_start + s->segment_lag;
            // The loop's tail blends into the sound one lag earlier, so the jump back lands on
            // what is already playing. For a loop from 5000 to 6000 with a crossfade of 192,
            // blending starts at 5808; position 5904 mixes frames 5904 and 4904 equally.
            if (s->stretch_pos > loop_end - crossfade && s->segment_lag > crossfade) {
                float left2 = 0, right2 = 0;
                evaluate_at(*s, s->stretch_pos - s->segment_lag, left2, right2);
                const float a = float(std::min(1.0, (s->stretch_pos - (loop_end - crossfade)) / crossfade));
                left = left * (1.0f - a) + left2 * a;
                right = right * (1.0f - a) + right2 * a;
            }
            // Only the loop position moves here. read_pos stays put, so ordinary playback resumes
            // without skipping sound pushed meanwhile.
            s->stretch_pos += s->step;
            if (s->stretch_pos >= loop_end) s->stretch_pos -= s->segment_lag;
            ++s->stretched_frames;
            ++s->gap_frames;
            goal = 1.0;
        } else if (n + h >= s->write_pos) {
            ++s->underrun_frames;
        }
        // Only audible frames are remembered, so a hold repeats the last real sample.
        if (goal > 0) {
            s->last_left = left;
            s->last_right = right;
        }
        s->fade = move_toward(s->fade, goal, fade_step);
        if (mono) {
            out[i] = to_sample(left, s->fade);
        } else {
            out[2 * i] = to_sample(left, s->fade);
            out[2 * i + 1] = to_sample(right, s->fade);
        }
    }
    s->frames_pulled += uint64_t(count);
    return count;
}

// Measured in input time from the read position, hence without the frames already passed. It is
// also what the start level and the rate controller compare against.
double audio_stretcher_buffered_ms(const AudioStretcher* s) {
    if (!s || !(s->config.input_rate > 0)) return 0.0;
    return 1000.0 * std::max(0.0, double(s->write_pos) - s->read_pos) / s->config.input_rate;
}

// The fill and the correction are those of the last pull, not measured at this moment.
void audio_stretcher_stats(const AudioStretcher* s, AudioStretcherStats* out) {
    if (!s || !out) return;
    *out = {s->frames_pushed,    s->frames_pulled, s->underrun_frames, s->overflow_drops,
            s->stretched_frames, s->lag_searches,  s->fill_ms,         s->last_correction};
}

} // namespace tolvane
