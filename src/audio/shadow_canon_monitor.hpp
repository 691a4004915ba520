#pragma once
// Judges the sound-driver re-mix against the real direct-sound output by
// their loudness envelopes, once a second of audio: the re-mix is used
// only while it is live. It also calibrates a constant level difference
// once and explains a revert.
#include <cstdint>
#include <string>
#include <vector>

namespace gba {

struct ShadowCanonMonitor {
    float followers[4] = {};             // hardware A, B, canon A, B
    std::vector<float> histories[4];
    uint32_t window_count = 0;
    uint32_t bad_count = 0;
    float mix_gain = 1.0f;
    bool calibrated = false;
    float calibration_ratios[3] = {};
    uint32_t calibration_count = 0;
    bool live = false;
    uint32_t needed = 1;
    uint32_t good_count = 0;
    uint64_t reverts = 0;
    std::string message;
    bool probe = false;

    void reset();
};

// One sample: the hardware values are the FIFO bytes / 128. Returns 0 (no
// verdict, or a calibration step), 1 (agree) or 2 (disagree).
int shadow_canon_monitor(ShadowCanonMonitor& monitor, float hardware_a, float hardware_b, float canon_a,
                         float canon_b);
// The verdict over full histories: false for silence (no verdict), else the
// correlation and the level ratio.
bool shadow_canon_verdict(const ShadowCanonMonitor& monitor, double& correlation, double& ratio);
// Applies a verdict; the same results as shadow_canon_monitor.
int shadow_canon_decide(ShadowCanonMonitor& monitor, double correlation, double ratio);

} // namespace gba
