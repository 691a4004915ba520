#pragma once
// The sound driver's mix re-created at 65,536 Hz from the driver's own
// channel state in guest memory, read at each entry into its mixing
// routine: per-channel envelopes across the frame, linearly interpolated
// instruments and the driver's reverb. Beside it a driver-faithful "canon"
// mix feeds the monitor that decides whether the re-mix replaces the FIFOs.
// Idle at any other output rate. Guest thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/mp2k_detect.hpp"
#include "audio/shadow_canon_monitor.hpp"

namespace gba {

class GbaApu;

struct ShadowChannel {
    bool active = false;
    uint32_t data = 0;          // guest address of sample 0
    uint32_t size = 0;          // samples
    uint32_t loop_start = 0;
    bool loop = false;
    bool compressed = false;
    double position = 0;        // source samples
    double step = 0;            // source samples per output sample
    float volume_now[2] = {};   // A (right), B (left)
    float volume_next[2] = {};
    int32_t decoded_block = -1;
    int8_t decoded[64] = {};
    float held = 0;
    double hold_countdown = 0;
    float volume_smoothed[2] = {};
    bool releasing = false;
};

// One output sample's FIFO replacements.
struct Mp2kShadowSample {
    float a = 0;
    float b = 0;
    bool has_text = false;      // a degradation text waits in text()
};

class Mp2kShadowMixer {
public:
    static constexpr uint32_t kReverbFrame = 1097;
    static constexpr uint32_t kReverbPairs = 16 * kReverbFrame;   // 17,552

    explicit Mp2kShadowMixer(GbaApu& unit);

    void arm(const std::vector<Mp2kSignature>& signatures, const uint8_t* rom, size_t rom_size, const uint8_t* ewram,
             size_t ewram_size, const uint8_t* iwram, size_t iwram_size, bool default_on);
    void set_player_enabled(bool on);
    // The detected routines' RAM addresses, bit 0 cleared; 0 unless configured.
    int driver_pcs(uint32_t* out, int capacity) const;
    void note_driver_call(uint32_t pc, bool thumb);
    Mp2kShadowSample render(const Mp2kGuestViews& views, int8_t fifo_a, int8_t fifo_b);
    void print_stats(const char* reason) const;

    void configure();
    void driver_tick(uint32_t entry, uint64_t now);
    bool setup_wave(ShadowChannel& ch, uint32_t wave, uint32_t count, uint8_t type);
    float interpolate(ShadowChannel& ch);
    int8_t fetch_sample(ShadowChannel& ch, uint32_t k);
    // The live flag the sound unit follows.
    bool live() const { return configured && synced && monitor.live; }
    const std::string& text() const { return text_; }

    uint32_t driver_entries[4] = {};
    uint8_t entry_count = 0;
    bool configured = true;
    bool synced = false;
    uint64_t driver_ticks = 0;
    uint64_t stale_ticks = 0;
    uint64_t unsupported_waves = 0;
    ShadowChannel channels[12];
    uint32_t fade_counter = 0;
    uint32_t fade_length = kReverbFrame;
    uint64_t last_tick = 0;
    uint8_t reverb_level = 0;
    uint8_t reverb_frames = 7;
    std::vector<float> reverb;   // A, B pairs
    uint64_t reverb_index = 0;
    ShadowCanonMonitor monitor;
    bool start_mode = false;
    uint32_t start_mode_votes = 0;
    double driver_rate_ratio = 65536.0 / 13379.0;

private:
    void reset_state();
    void release(ShadowChannel& ch);
    void set_volumes(ShadowChannel& ch, uint32_t x, uint32_t y, uint32_t master, uint8_t right, uint8_t left);

    GbaApu& unit_;
    std::string text_;
};

} // namespace gba
