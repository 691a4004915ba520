// The plugin mixer: slots, voices, the stream and the conversion of the
// 65,536 Hz plugin timeline to the rate of the game samples.
#include "audio/host_audio_api.hpp"

#include <algorithm>
#include <random>

namespace tolvane {

// Slots, voices and the one stream are shared by the control calls and by audio_api_render. Slot
// numbers handed out are index + 1, which leaves 0 to mean failure or a free voice.
AudioApiSlot g_audio_api_slots[kAudioApiSlots];
AudioApiVoice g_audio_api_voices[kAudioApiVoices];
AudioApiStream g_audio_api_stream;

namespace {

int g_steal_index = 0;
int32_t g_master = 100;
// The last 64 tokens dropped by audio_api_reset, as a ring. audio_api_new_token refuses them, so a
// holder of an old token cannot match a newer stream.
uint64_t g_retired[64] = {};
uint32_t g_retired_index = 0;
uint32_t g_nesting = 0;
uint32_t g_generation = 1;

// Plugin samples rendered ahead of the game samples they are mixed into.
struct Conversion {
    // Entries read..fill-1 are still to be used. held and hold outlive a mix call, so a repeated
    // sample can span two calls.
    int32_t buffer[kAudioApiBlock] = {};
    int fill = 0;
    int read = 0;
    int32_t held = 0;
    int hold = 0;
};
Conversion g_conversion;

void free_voice(AudioApiVoice& v) { v = AudioApiVoice{}; }

bool slot_playable(int slot) {
    return slot >= 1 && slot <= kAudioApiSlots && !g_audio_api_slots[slot - 1].pcm.empty() &&
           g_audio_api_slots[slot - 1].enabled;
}

void advance_generation() {
    // Wraps to 1, so the generation is never 0.
    g_generation = g_generation == 0xFFFFFFFFu ? 1 : g_generation + 1;
}

bool token_ok(uint64_t token) {
    return token != 0 && token == g_audio_api_stream.token && g_audio_api_stream.fn;
}

void clear_voices_and_buffer() {
    for (AudioApiVoice& v : g_audio_api_voices) free_voice(v);
    g_conversion = Conversion{};
    g_steal_index = 0;
}

// The next plugin sample; `needed` is how many this call still takes.
int32_t take(size_t needed) {
    if (g_conversion.read >= g_conversion.fill) {
        // Rendering no more than the call still needs leaves no rendered sample over at its end,
        // so a voice started between calls is heard from the next call on.
        const int n = int(std::clamp<size_t>(needed, 1, kAudioApiBlock));
        audio_api_render(g_conversion.buffer, n);
        g_conversion.fill = n;
        g_conversion.read = 0;
    }
    return g_conversion.buffer[g_conversion.read++];
}

int16_t mixed(int16_t x, int32_t p) {
    // The master volume scales only the game sample; plugin sound is added unscaled. With master
    // 50, x = -32768 and p = -20000 give -16384 - 20000 = -36384, clamped to -32768.
    return int16_t(std::clamp(int32_t(x) * g_master / 100 + p, -32768, 32767));
}

} // namespace

int audio_api_register_sample(const int16_t* pcm, uint32_t count, uint32_t rate) {
    if (!pcm || count == 0 || rate != 65536) return 0;
    for (int i = 0; i < kAudioApiSlots; ++i) {
        if (!g_audio_api_slots[i].pcm.empty()) continue;
        g_audio_api_slots[i].pcm.assign(pcm, pcm + count);
        return i + 1;
    }
    return 0;
}

int audio_api_set_slot_enabled(int slot, int on) {
    if (slot < 1 || slot > kAudioApiSlots || g_audio_api_slots[slot - 1].pcm.empty()) return 0;
    g_audio_api_slots[slot - 1].enabled = on != 0;
    if (!on) audio_api_stop_slot(slot);
    return 1;
}

int audio_api_play(int slot, int volume, int loop) {
    if (!slot_playable(slot)) return 0;
    AudioApiVoice* voice = nullptr;
    for (AudioApiVoice& v : g_audio_api_voices) {
        if (v.slot == 0) {
            voice = &v;
            break;
        }
    }
    if (!voice) {
        // With every voice busy, voices are taken over in turn, whatever they are playing.
        voice = &g_audio_api_voices[g_steal_index];
        g_steal_index = (g_steal_index + 1) % kAudioApiVoices;
    }
    voice->slot = slot;
    voice->position = 0;
    voice->volume = uint8_t(std::clamp(volume, 0, 200));
    voice->loop = loop ? 1 : 0;
    return 1;
}

void audio_api_stop_slot(int slot) {
    for (AudioApiVoice& v : g_audio_api_voices)
        if (v.slot == slot) free_voice(v);
}

void audio_api_stop_voices() {
    clear_voices_and_buffer();
    g_audio_api_stream.stream_running = false;
}

uint64_t audio_api_new_token() {
    try {
        std::random_device device("default");
        for (int attempt = 0; attempt < 32; ++attempt) {
            const uint64_t high = uint32_t(device());
            const uint64_t low = uint32_t(device());
            const uint64_t token = high << 32 | low;
            // Small values are refused, which also keeps 0 free to mean "no token".
            if (token <= 0xFFFF || token == g_audio_api_stream.token) continue;
            if (std::find(std::begin(g_retired), std::end(g_retired), token) != std::end(g_retired)) continue;
            return token;
        }
    } catch (...) {
        // No usable random device: no token.
    }
    return 0;
}

uint64_t audio_api_open_stream(AudioApiStreamFn fn, void* userdata) {
    // A stream can only be opened between audio_api_enter and audio_api_leave.
    if (g_nesting == 0 || !fn) return 0;
    AudioApiStream& s = g_audio_api_stream;
    if (s.token != 0) {
        // A token can be opened again, with a new callback, only within the outermost enter that
        // created it. Later ones get 0 until audio_api_reset clears the token.
        if (s.generation != g_generation) return 0;
    } else {
        const uint64_t token = audio_api_new_token();
        if (token == 0) return 0;
        s.token = token;
        s.generation = g_generation;
    }
    s.fn = fn;
    s.userdata = userdata;
    // Opening leaves the stream stopped: audio_api_stream_enable must come next, then
    // audio_api_stream_volume, which is what sets it running.
    s.stream_enabled = false;
    s.stream_running = false;
    s.volume = 100;
    return s.token;
}

int audio_api_stream_enable(uint64_t token, int on) {
    if (!token_ok(token)) return 0;
    g_audio_api_stream.stream_enabled = on != 0;
    if (!on) g_audio_api_stream.stream_running = false;
    return 1;
}

int audio_api_stream_volume(uint64_t token, int volume) {
    if (!token_ok(token) || !g_audio_api_stream.stream_enabled) return 0;
    g_audio_api_stream.volume = uint8_t(std::clamp(volume, 0, 200));
    g_audio_api_stream.stream_running = true;
    return 1;
}

int audio_api_close_stream(uint64_t token) {
    if (!token_ok(token)) return 0;
    // Token, callback and enable flag stay, so a later audio_api_stream_volume starts the stream
    // again.
    g_audio_api_stream.stream_running = false;
    return 1;
}

int audio_api_master_volume(uint64_t token, int volume) {
    // Out-of-range values are refused here, not clamped as the voice and stream volumes are.
    if (!token_ok(token) || volume > 100 || volume < 0) return 0;
    g_master = volume;
    return 1;
}

void audio_api_enter() {
    // Nested enters keep the generation, so they count as the same call for audio_api_open_stream.
    if (g_nesting++ == 0) advance_generation();
}

void audio_api_leave() {
    // The count may already be 0 when audio_api_reset ran between enter and leave; going below
    // would wrap it.
    if (g_nesting > 0) --g_nesting;
}

uint32_t audio_api_reset() {
    clear_voices_and_buffer();
    // The PCM stays registered, so slot numbers remain valid but must be enabled again before they
    // play.
    for (AudioApiSlot& slot : g_audio_api_slots) slot.enabled = false;
    if (g_audio_api_stream.token != 0) {
        g_retired[g_retired_index] = g_audio_api_stream.token;
        g_retired_index = (g_retired_index + 1) % 64;
    }
    g_audio_api_stream = AudioApiStream{};
    g_master = 100;
    g_nesting = 0;
    advance_generation();
    return g_generation;
}

void audio_api_stop_all() {
    // Unlike audio_api_reset, this keeps the slots enabled and the stream's token usable.
    clear_voices_and_buffer();
    g_audio_api_stream.stream_running = false;
    g_master = 100;
}

int32_t audio_api_master() { return g_master; }

void audio_api_render(int32_t* out, int n) {
    n = std::clamp(n, 0, kAudioApiBlock);
    int16_t stream[kAudioApiBlock];
    int stream_frames = 0;
    AudioApiStream& s = g_audio_api_stream;
    if (s.stream_running && s.stream_enabled && s.fn) {
        std::fill(stream, stream + n, int16_t(0));
        // The callback runs before the voices are mixed, so a voice it starts already sounds in
        // this block.
        const int produced = s.fn(s.userdata, stream, n);
        if (produced > n) {
            s.stream_running = false;   // over-delivered: dropped
        } else {
            stream_frames = std::max(produced, 0);
            // A short delivery is the stream's end: if 8 frames are asked for and 5 come, those 5
            // are mixed and the stream stops. A negative result counts as 0 frames.
            if (produced < n) s.stream_running = false;
        }
    }
    std::fill(out, out + n, 0);
    for (AudioApiVoice& v : g_audio_api_voices) {
        if (v.slot == 0) continue;
        if (!slot_playable(v.slot) || v.position >= g_audio_api_slots[v.slot - 1].pcm.size()) {
            free_voice(v);
            continue;
        }
        const std::vector<int16_t>& pcm = g_audio_api_slots[v.slot - 1].pcm;
        for (int i = 0; i < n; ++i) {
            // Volume is a percentage up to 200, so the sum can exceed 16 bits; it stays 32-bit
            // until mixed() clamps it.
            out[i] += int32_t(pcm[v.position]) * v.volume / 100;
            // Wrapping right after the step keeps position below the PCM size, so a loop continues
            // without a gap, even within one block.
            if (++v.position >= pcm.size()) {
                if (v.loop) {
                    v.position = 0;
                } else {
                    free_voice(v);
                    break;
                }
            }
        }
    }
    for (int i = 0; i < stream_frames; ++i) out[i] += int32_t(stream[i]) * s.volume / 100;
}

void audio_api_mix(int16_t* samples, size_t count, uint32_t rate) {
    if (!samples) return;
    if (rate == 32768) {
        for (size_t i = 0; i < count; ++i) {
            const size_t needed = 2 * (count - i);
            const int32_t p1 = take(needed);
            const int32_t p2 = take(needed - 1);
            // Two plugin samples cover one game sample at half the rate: 5 and -2 average to 1, as
            // the division truncates.
            samples[i] = mixed(samples[i], (p1 + p2) / 2);
        }
        return;
    }
    if (rate == 131072 || rate == 262144) {
        const int repeat = rate == 131072 ? 2 : 4;
        for (size_t i = 0; i < count; ++i) {
            if (g_conversion.hold == 0) {
                // The count is rounded up to whole plugin samples: 5 game samples at repeat 2 need
                // 3, and the last one's second half carries into the next call.
                g_conversion.held = take((count - i + size_t(repeat) - 1) / size_t(repeat));
                g_conversion.hold = repeat;
            }
            --g_conversion.hold;
            samples[i] = mixed(samples[i], g_conversion.held);
        }
        return;
    }
    // 65,536 Hz, and any rate not handled above, takes one plugin sample per game sample.
    audio_api_mix_native(samples, count);
}

void audio_api_mix_native(int16_t* samples, size_t count) {
    if (!samples) return;
    for (size_t i = 0; i < count; ++i) samples[i] = mixed(samples[i], take(count - i));
}

} // namespace tolvane
