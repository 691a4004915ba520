// The shadow mixer: arming, the driver tick that reads the channel state,
// and the per-sample render of the re-mix and the canon mix.
#include "audio/mp2k_shadow_mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu.hpp"
#include "common/switches.hpp"

namespace gba {
namespace {

// Rebuilds the MP2K driver's mix from the channel records in guest memory and compares it with the
// two FIFO samples. A call to the driver's routine passes through note_driver_call to driver_tick,
// which turns the records into wave positions, steps and volume targets. render then advances
// those channels by one output sample per call and makes two mixes: a smoothed, interpolated one
// to return, and a canon mix that feeds the reverb ring and the monitor. Ticks have no effect
// until configure has taken at least one entry from the unit's signatures.
constexpr int8_t kDeltas[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};
// Share of the remaining gap closed per output sample: a fade from 1.0 is about half done after 14
// samples and falls below kSilent after 217.
constexpr float kSmoothing = 0.05f;
constexpr float kSilent = 1.0f / 65536.0f;

// Cuts at once, unlike release. Zeroing the smoothed volumes makes the next note on this channel
// ramp up from silence.
void switch_off(ShadowChannel& ch) {
    ch.active = false;
    ch.releasing = false;
    ch.volume_smoothed[0] = ch.volume_smoothed[1] = 0;
}

} // namespace

Mp2kShadowMixer::Mp2kShadowMixer(GbaApu& unit) : unit_(unit) { reset_state(); }

// Clears the mixer's own state only. Since entry_count becomes 0, driver_tick ignores calls until
// configure runs again.
void Mp2kShadowMixer::reset_state() {
    std::memset(driver_entries, 0, sizeof driver_entries);
    entry_count = 0;
    configured = true;
    synced = false;
    driver_ticks = stale_ticks = unsupported_waves = 0;
    for (ShadowChannel& ch : channels) ch = ShadowChannel{};
    fade_counter = 0;
    fade_length = kReverbFrame;
    last_tick = 0;
    reverb_level = 0;
    reverb_frames = 7;
    reverb.assign(size_t(kReverbPairs) * 2, 0.0f);
    reverb_index = 0;
    monitor.reset();
    start_mode = false;
    start_mode_votes = 0;
    // Output samples per driver sample, about 4.9, used until a good tick supplies the real rate.
    driver_rate_ratio = 65536.0 / 13379.0;
}

void Mp2kShadowMixer::configure() {
    const std::vector<Mp2kSignature>& sigs = unit_.signatures;
    entry_count = uint8_t(std::min<size_t>(4, sigs.size()));
    for (uint8_t i = 0; i < entry_count; ++i) {
        const uint32_t ram = uint32_t(sigs[i].sound_main_ram);
        // An odd address is Thumb and keeps its low bits; an even one is ARM and is aligned to a
        // word, so 0x03001002 becomes 0x03001000.
        driver_entries[i] = (ram & 1) ? ram : ram & ~3u;
    }
    configured = true;
}

void Mp2kShadowMixer::arm(const std::vector<Mp2kSignature>& signatures, const uint8_t* rom, size_t rom_size,
                          const uint8_t* ewram, size_t ewram_size, const uint8_t* iwram, size_t iwram_size,
                          bool default_on) {
    // The views hold bare pointers, so the three buffers must outlive every later tick and render.
    unit_.views = Mp2kGuestViews{rom, rom_size, ewram, ewram_size, iwram, iwram_size};
    unit_.signatures = signatures;
    configure();
    unit_.samples_since_arm = 0;
    bool on = entry_count > 0 && default_on;
    // The user's switch overrides default_on in both directions, but cannot turn the mixer on
    // without a detected driver.
    if (const std::optional<bool> chosen = tolvane::switches().audio_shadow()) on = entry_count > 0 && *chosen;
    unit_.shadow_enabled = on;
    if (on)
        std::fputs("[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n",
                   stderr);
}

void Mp2kShadowMixer::set_player_enabled(bool on) {
    if (entry_count == 0 || on == unit_.shadow_enabled) return;
    if (on) {
        // The order matters: reset_state drops the entries and configure takes them again from the
        // signatures. last_tick and samples_since_arm must return to 0 together, or the unsigned
        // gap in driver_tick would wrap.
        reset_state();
        configure();
        unit_.samples_since_arm = 0;
    }
    unit_.shadow_enabled = on;
    std::fprintf(stderr, "[audio] MP2K shadow mixer %s by the player\n", on ? "ARMED" : "off");
}

int Mp2kShadowMixer::driver_pcs(uint32_t* out, int capacity) const {
    if (entry_count == 0 || !out) return 0;
    int n = 0;
    // Reads the signatures, not driver_entries, because the first tick narrows those to a single
    // entry.
    for (const Mp2kSignature& s : unit_.signatures) {
        if (n >= capacity) break;
        out[n++] = uint32_t(s.sound_main_ram) & ~1u;
    }
    return n;
}

void Mp2kShadowMixer::note_driver_call(uint32_t pc, bool thumb) {
    // 256 cycles per sample is 65,536 Hz, the rate that the steps and the hold ratio assume; at
    // other rates the call is ignored.
    if (!unit_.shadow_enabled || unit_.cycles_per_sample() != 256) return;
    driver_tick(pc | (thumb ? 1u : 0u), unit_.samples_since_arm);
}

// The channel stays active with zero targets so that render can fade it out; render switches it
// off once both sides are below kSilent.
void Mp2kShadowMixer::release(ShadowChannel& ch) {
    if (!ch.active) return;
    ch.releasing = true;
    ch.volume_now[0] = ch.volume_now[1] = ch.volume_next[0] = ch.volume_next[1] = 0;
}

// x is the envelope at the start of the fade and y at its end; index 0 is right, 1 is left. The
// integer shifts come before the division: x = 200, master = 7 gives 100, and right = 128 then
// gives 50, or 50/256.
void Mp2kShadowMixer::set_volumes(ShadowChannel& ch, uint32_t x, uint32_t y, uint32_t master, uint8_t right,
                                  uint8_t left) {
    const auto v = [&](uint32_t e) { return (e * (master + 1)) >> 4; };
    ch.releasing = false;
    ch.volume_now[0] = float((v(x) * right) >> 8) / 256.0f;
    ch.volume_now[1] = float((v(x) * left) >> 8) / 256.0f;
    ch.volume_next[0] = float((v(y) * right) >> 8) / 256.0f;
    ch.volume_next[1] = float((v(y) * left) >> 8) / 256.0f;
}

// Every check comes before the first write to ch, so a failed set-up leaves the old wave intact
// for driver_tick to fade out.
bool Mp2kShadowMixer::setup_wave(ShadowChannel& ch, uint32_t wave, uint32_t count, uint8_t type) {
    const Mp2kGuestViews& views = unit_.views;
    const uint8_t* header = mp2k_read_guest(views, wave, 16);
    if (!header) return false;
    const auto word = [&](int at) {
        return header[at] | header[at + 1] << 8 | header[at + 2] << 16 | uint32_t(header[at + 3]) << 24;
    };
    const uint32_t size = word(12), loop_start = word(8);
    // Size 0 wraps to 0xFFFFFFFF in the subtraction and is refused along with oversized waves.
    if (size - 1 >= 0x1000000u || size < loop_start) return false;
    const bool compressed = (type & 0x20) != 0;
    // A compressed block holds 64 samples in 33 bytes, and a partial block is rounded up: 100
    // samples need 33 + 19 = 52 bytes.
    const uint32_t bytes = compressed ? uint32_t((uint64_t(size) * 33 + 63) >> 6) : size;
    if (!mp2k_read_guest(views, wave + 16, bytes)) return false;
    ch.data = wave + 16;
    ch.size = size;
    ch.loop_start = loop_start;
    ch.loop = (header[2] | header[3] << 8) > 0x3FFF;
    ch.compressed = compressed;
    ch.position = start_mode ? double(std::min(size, count)) : 0.0;
    // Block numbers restart with each wave, so a block cached from the previous one would
    // otherwise be taken for this one's.
    ch.decoded_block = -1;
    return true;
}

void Mp2kShadowMixer::driver_tick(uint32_t entry, uint64_t now) {
    if (!configured || entry_count == 0) return;
    ++driver_ticks;
    // With several candidates, the first one actually called becomes the only entry.
    if (entry_count != 1) {
        driver_entries[0] = entry;
        entry_count = 1;
    }
    // Calls fewer than 64 samples after the last counted one belong to the same fade. Otherwise
    // the gap just measured becomes the length of the next fade, within 256 to 8192 samples.
    if (now - last_tick > 63) {
        fade_length = uint32_t(std::clamp<uint64_t>(now - last_tick, 256, 8192));
        last_tick = now;
        fade_counter = 0;
    }
    const Mp2kGuestViews& views = unit_.views;
    uint32_t p = 0, ident = 0, spv = 0, pcm = 0;
    const uint8_t* info = nullptr;
    if (views.iwram_size >= 0x7FF4 && mp2k_read_guest_u32(views, kMp2kSoundInfoPointer, p) &&
        ((p >> 24) == 2 || (p >> 24) == 3))
        info = mp2k_read_guest(views, p, 80);
    if (info) {
        mp2k_read_guest_u32(views, p, ident);
        mp2k_read_guest_u32(views, p + 16, spv);
        mp2k_read_guest_u32(views, p + 20, pcm);
    }
    // A stale tick leaves the channels as they were, so render carries on with the last known
    // notes. pcm must not be 0 because it is a divisor below.
    if (!info || ident != kMp2kIdentBusy || spv == 0 || pcm == 0) {
        ++stale_ticks;
        return;
    }
    reverb_level = info[5] & 0x7F;
    const uint32_t master = info[7] & 0x0F;
    const uint32_t n = std::clamp<uint32_t>(info[6], 1, 12);
    reverb_frames = uint8_t(std::clamp<uint32_t>(info[11], 1, 16));
    synced = true;
    driver_rate_ratio = 65536.0 / double(pcm);

    for (uint32_t c = 0; c < n; ++c) {
        ShadowChannel& ch = channels[c];
        const uint32_t address = p + 80 + 64 * c;
        const uint8_t* r = mp2k_read_guest(views, address, 40);
        if (!r) {
            switch_off(ch);
            continue;
        }
        const uint8_t s = r[0], t = r[1];
        const uint32_t attack = r[4], decay = r[5], sustain = r[6], rel = r[7];
        const uint32_t envelope = r[9], echo = r[12], echo_length = r[13];
        const auto word = [&](int at) { return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | uint32_t(r[at + 3]) << 24; };
        // A channel that has gone idle fades out, while the types refused below are cut at once.
        if ((s & 0xC7) == 0) {
            release(ch);
            continue;
        }
        if (t & 7) {
            switch_off(ch);
            continue;
        }
        if (t & 0x10) {
            switch_off(ch);
            ++unsupported_waves;
            continue;
        }
        bool set = false, off = false;
        // x is the recorded envelope moved on by one step and y by one more; render slides from x
        // to y. Each branch sets at most one of set and off.
        uint32_t x = 0, y = 0;
        if (s & 0x80) {
            if (s & 0x40) {
                off = true;
            } else if (!setup_wave(ch, word(36), word(24), t)) {
                ++unsupported_waves;
                off = true;
            } else if (attack == 255) {
                // Full attack starts at the peak, and y is already the first decay step: decay 200
                // with sustain 0 gives 199.
                x = 255, y = std::max((255 * decay) >> 8, sustain), set = true;
            } else {
                x = attack, y = std::min(255u, 2 * attack), set = true;
            }
        } else if (s & 4) {
            if (echo_length <= 1) off = true;
            else x = y = envelope, set = true;
        } else if (s & 0x40) {
            // Release falls geometrically to the echo level: envelope 200, rel 128 and echo 20
            // give x = 100 and y = 50. At or below echo it holds there, or ends if echo is 0.
            x = (envelope * rel) >> 8;
            if (echo < x) y = std::max((x * rel) >> 8, echo), set = true;
            else if (echo == 0) off = true;
            else x = y = echo, set = true;
        } else {
            switch (s & 3) {
            case 3:
                // Envelope 100 with attack 60 gives x = 160 and y = 220. From 200 the sum passes
                // 254, so x is the peak and y the first decay step.
                if (attack + envelope <= 254) x = attack + envelope, y = std::min(255u, x + attack);
                else x = 255, y = std::max((255 * decay) >> 8, sustain);
                set = true;
                break;
            case 2:
                x = (envelope * decay) >> 8;
                if (sustain < x) y = std::max((x * decay) >> 8, sustain), set = true;
                else if (sustain != 0) x = y = sustain, set = true;
                else if (echo != 0) x = y = echo, set = true;
                else off = true;
                break;
            default:
                x = y = envelope, set = true;
                break;
            }
        }
        if (off) release(ch);
        if (set) {
            set_volumes(ch, x, y, master, r[2], r[3]);
            // Wave samples per output sample: 32,768 Hz gives 0.5. Type bit 3 plays at the
            // driver's own rate instead of the channel's.
            ch.step = double((t & 8) ? pcm : word(32)) / 65536.0;
            ch.active = true;
        }
    }
    for (uint32_t c = n; c < 12; ++c) switch_off(channels[c]);
}

int8_t Mp2kShadowMixer::fetch_sample(ShadowChannel& ch, uint32_t k) {
    const Mp2kGuestViews& views = unit_.views;
    if (!ch.compressed) {
        const uint8_t* p = mp2k_read_guest(views, ch.data + k, 1);
        return p ? int8_t(*p) : 0;
    }
    const int32_t q = int32_t(k / 64);
    // Each sample depends on the one before it, so a whole block is decoded once and kept until
    // playback leaves it.
    if (q != ch.decoded_block) {
        const uint8_t* b = mp2k_read_guest(views, ch.data + 33u * uint32_t(q), 33);
        if (!b) return 0;
        ch.decoded[0] = int8_t(b[0]);
        for (int i = 1; i < 64; ++i) {
            // Byte 0 is the first sample itself. Sample 1 takes the low nibble of byte 1, whose
            // high nibble goes unused; sample 2 takes the high nibble of byte 2.
            const uint8_t byte = b[1 + (i >> 1)];
            const uint8_t nibble = (i & 1) ? (byte & 0x0F) : (byte >> 4);
            // The sum wraps at eight bits: 100 plus a delta of 49 becomes -107.
            ch.decoded[i] = int8_t(uint8_t(ch.decoded[i - 1] + kDeltas[nibble]));
        }
        ch.decoded_block = q;
    }
    return ch.decoded[k % 64];
}

float Mp2kShadowMixer::interpolate(ShadowChannel& ch) {
    if (ch.position >= double(ch.size)) {
        // A finished one-shot stays silent without advancing. A loop start equal to the size
        // passes setup_wave, so it is caught here before fmod could divide by zero.
        if (!ch.loop || ch.loop_start >= ch.size) return 0.0f;
        // Keeps the overshoot and its fraction: with a loop from 100 to 300, position 310.5
        // becomes 110.5.
        ch.position = double(ch.loop_start) + std::fmod(ch.position - double(ch.loop_start), double(ch.size - ch.loop_start));
    }
    const uint32_t k = uint32_t(ch.position);
    const double f = ch.position - double(k);
    const int s0 = fetch_sample(ch, k);
    uint32_t k1 = k + 1;
    if (k1 >= ch.size) k1 = ch.loop ? ch.loop_start : k;
    const int s1 = fetch_sample(ch, k1);
    ch.position += ch.step;
    return float((double(s0) + double(s1 - s0) * f) / 128.0);
}

Mp2kShadowSample Mp2kShadowMixer::render(const Mp2kGuestViews&, int8_t fifo_a, int8_t fifo_b) {
    Mp2kShadowSample out;
    text_.clear();
    const float u = std::min(1.0f, float(fade_counter) / float(fade_length));
    // Stops at the maximum, since wrapping to 0 would replay the fade.
    if (fade_counter != 0xFFFFFFFFu) ++fade_counter;

    const uint64_t w = reverb_index;
    float r = 0;
    if (reverb_level != 0) {
        // Looks back reverb_frames frames from the write position; adding the ring size first
        // keeps the unsigned subtraction from going below 0.
        const uint64_t i = (w + kReverbPairs - (uint64_t(reverb_frames) * kReverbFrame) % kReverbPairs) % kReverbPairs;
        const uint64_t j = (i + 1) % kReverbPairs;
        // The mean of four stored values times level/128, so level 64 returns half. Both sides get
        // the same value.
        r = (reverb[2 * i] + reverb[2 * i + 1] + reverb[2 * j] + reverb[2 * j + 1]) * float(reverb_level) / 512.0f;
    }
    float out_a = r, out_b = r, canon_a = r, canon_b = r;
    const float g = monitor.mix_gain;
    for (ShadowChannel& ch : channels) {
        if (!ch.active) continue;
        const float x = interpolate(ch);
        // Holds each value for one driver sample, as output at the driver's rate would: at 16,384
        // Hz it changes every fourth call. Adding the ratio instead of assigning it carries the
        // fraction over.
        ch.hold_countdown -= 1.0;
        if (ch.hold_countdown <= 0) {
            ch.held = x;
            ch.hold_countdown += driver_rate_ratio;
        }
        for (int side = 0; side < 2; ++side) {
            const float target = ch.volume_now[side] + (ch.volume_next[side] - ch.volume_now[side]) * u;
            ch.volume_smoothed[side] += (target - ch.volume_smoothed[side]) * kSmoothing;
        }
        out_a += x * ch.volume_smoothed[0] * g;
        out_b += x * ch.volume_smoothed[1] * g;
        // The canon mix uses the unsmoothed start volume and drops a released channel at once;
        // only the returned mix carries its fade.
        if (!ch.releasing) {
            canon_a += ch.held * ch.volume_now[0] * g;
            canon_b += ch.held * ch.volume_now[1] * g;
        } else if (ch.volume_smoothed[0] < kSilent && ch.volume_smoothed[1] < kSilent) {
            switch_off(ch);
        }
    }
    // The range of a signed 8-bit sample over 128, matching the FIFO values it is compared with.
    canon_a = std::clamp(canon_a, -1.0f, 0.9921875f);
    canon_b = std::clamp(canon_b, -1.0f, 0.9921875f);
    // The reverb feeds on the clamped canon mix, so smoothing and interpolation never enter the
    // feedback.
    reverb[2 * w] = canon_a;
    reverb[2 * w + 1] = canon_b;
    reverb_index = (w + 1) % kReverbPairs;

    const int verdict = shadow_canon_monitor(monitor, float(fifo_a) / 128.0f, float(fifo_b) / 128.0f, canon_a, canon_b);
    if (verdict == 2 && monitor.probe && !monitor.live) {
        // Two such verdicts without a verdict of 1 between them flip where new notes start, at 0
        // or at the record's count. Notes already playing keep their position.
        if (++start_mode_votes >= 2) {
            start_mode = !start_mode;
            start_mode_votes = 0;
        }
    } else if (verdict == 1) {
        start_mode_votes = 0;
    }
    if (!monitor.message.empty()) {
        text_ = std::move(monitor.message);
        // A moved-from string has unspecified contents, so it is cleared to keep the same message
        // from being reported again.
        monitor.message.clear();
        out.has_text = true;
    }
    out.a = out_a * 0.25f;
    out.b = out_b * 0.25f;
    return out;
}

void Mp2kShadowMixer::print_stats(const char* reason) const {
    // Also keeps the percentage below from dividing by zero.
    if (entry_count == 0 || unit_.shadow_samples == 0) return;
    const double rate = 16777216.0 / double(unit_.cycles_per_sample());
    std::fprintf(stderr,
                 "[audio] MP2K shadow (%s): live %.1f%% of %.1f s, driver ticks %llu (stale %llu), reverts %llu, "
                 "unsupported waves %llu\n",
                 reason, 100.0 * double(unit_.live_samples) / double(unit_.shadow_samples),
                 double(unit_.shadow_samples) / rate, static_cast<unsigned long long>(driver_ticks),
                 static_cast<unsigned long long>(stale_ticks), static_cast<unsigned long long>(monitor.reverts),
                 static_cast<unsigned long long>(unsupported_waves));
}

} // namespace gba
