// The per-frame service of a windowed session: composition, presentation,
// sound, the battery save, the host services pump, pause, input replay, the
// frame limit, pacing and the frame-phase record. The present hook runs it in
// place inside guest execution; the run loop runs the same service for
// frames that were not served in place, with the frame dumps.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cerrno>

#include "audio/host_audio_api.hpp"
#include "common/image_writers.hpp"
#include "host/frame_presentation.hpp"
#include "host/host_audio.hpp"
#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/probes.hpp"
#include "selfheal/self_heal.hpp"
#include "session/session.hpp"
#include "session/session_replay.hpp"
#include "session/windowed_run.hpp"
#include "video/hires_frame.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

uint32_t phase_us(uint64_t from, uint64_t to) { return to > from ? uint32_t((to - from) / 1000) : 0; }

uint64_t phase_now(const WindowedRun& r) { return r.phase.path.empty() ? 0 : runtime_monotonic_ns(); }

void sleep_10ms() {
    timespec req{0, 10000000}, rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void compose(Session& s, bool view_changed) {
    WindowedRun& r = *s.windowed;
    gba::GbaPpu& ppu = *s.ppu;
    gba::GbaBus& bus = *s.bus;
    r.frame_buffer.resize(size_t(ppu.frame_width()) * ppu.frame_height() * 3);
    if (ppu.frame_ready && !view_changed) {
        std::copy_n(ppu.front_buffer(), r.frame_buffer.size(), r.frame_buffer.begin());
    } else {
        ppu.render_frame(r.frame_buffer.data(), bus.io.read16(0), bus.io.regs, bus.vram, bus.oam,
                         reinterpret_cast<const uint16_t*>(bus.palette));
    }
}

// Frames the loop serves itself are written as pictures while dumps are due;
// the last one due ends the session.
void frame_dump(Session& s, uint64_t frame) {
    WindowedRun& r = *s.windowed;
    FrameDumps& d = r.dumps;
    if (d.dir.empty() || frame < d.first || d.written >= d.count) return;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/f_%06llu.png", d.dir.c_str(), static_cast<unsigned long long>(frame));
    if (!write_png_rgb(path, r.frame_buffer.data(), s.ppu->frame_width(), s.ppu->frame_height()))
        std::fprintf(stderr, "[tolvane:runtime] failed to write %s\n", path);
    if (++d.written >= d.count) s.quit = true;
}

bool serve_frame(Session& s, bool loop_service) {
    WindowedRun& r = *s.windowed;
    s.served_vblank = g_runtime_presented_vblank;
    const uint64_t frame = s.frame_counter();
    if (frame == s.last_hook_frame) return s.quit;
    const uint64_t previous = s.last_hook_frame;
    const bool expected = session_replay_fingerprint(s);
    FramePhaseTimes t{};
    t.start = phase_now(r);

    bool presented = false;
    if (r.fast_forward && frame % uint64_t(r.fast_forward_divisor) != 0) {
        t.composed = t.presented = phase_now(r);
    } else {
        compose(s, resize_view_update(s));
        t.composed = phase_now(r);
        present_output(s);
        t.presented = phase_now(r);
        presented = true;
    }
    if (loop_service) frame_dump(s, frame);
    audio_to_host(s);
    autosave_tick(s, frame);
    t.sound = phase_now(r);

    r.replay_frame_expected = expected;
    host_services_pump(s);
    r.replay_frame_expected = false;
    pause_loop(s);
    // A repeated frame of a recording keeps the input already recorded.
    if (!(expected && session_replay_capturing(s))) input_replay_step(s);
    session_replay_input(s, loop_service ? 'l' : 'h');
    s.memory_trace.write();
    t.pumped = phase_now(r);

    // A load in the pump set the frame to serve next; keep it.
    if (s.last_hook_frame == previous) s.last_hook_frame = frame;
    if (presented) {
        ++s.presented_frames;
        if (s.options.frames >= 0 && s.presented_frames >= s.options.frames) s.quit = true;
        if (r.pacer.open) frame_pacer_wait(r.pacer, frame - previous);
    }
    if (!r.phase.path.empty()) {
        t.end = phase_now(r);
        t.compile = self_heal_compile_time_ns();
        frame_phase_push(r.phase, frame, t);
    }
    return s.quit;
}

} // namespace

bool present_frame_hook(Session& s) { return serve_frame(s, false); }

bool windowed_loop_frame_service(Session& s) { return serve_frame(s, true); }

void present_output(Session& s) {
    WindowedRun& r = *s.windowed;
    s.ppu->set_internal_resolution(uint32_t(s.options.internal_resolution),
                                   reinterpret_cast<gba::PpuLayerPredicate>(const_cast<void*>(s.descriptor.high_resolution)));
    // The high-resolution picture when a whole one is ready, else the native one.
    if (gba::GbaHighResolutionFrame* hd = s.ppu->high_resolution_frame()) {
        if (const uint8_t* surface = hd->rgb_surface()) {
            host_window_present(r.window, surface, int32_t(hd->width * hd->scale), int32_t(hd->height * hd->scale));
            ++s.hd_presented;
            return;
        }
    }
    host_window_present(r.window, r.frame_buffer.data(), int32_t(s.ppu->frame_width()),
                        int32_t(s.ppu->frame_height()));
}

// Everything the sound unit made since the last frame goes out, one run of
// one rate at a time: a frame at the higher rates makes more than one buffer
// and a mid-frame rate change splits it, and what stayed behind would pile
// up until the ring dropped it.
void audio_to_host(Session& s) {
    int16_t samples[2048];
    uint32_t rate = 0;
    while (const size_t count = s.bus->apu.pop_samples(samples, 2048, rate)) {
        if (s.windowed->fast_forward) continue;
        audio_api_mix(samples, count, rate);
        host_window_push_audio(s.windowed->window, samples, count, rate);
    }
}

void pause_loop(Session& s) {
    WindowedRun& r = *s.windowed;
    if (s.quit) return;
    bool paused_once = false;
    while (s.options.window && r.paused) {
        host_services_pump(s);
        present_output(s);
        sleep_10ms();
        paused_once = true;
        if (s.quit) break;
    }
    // Time spent paused is not caught up.
    if (paused_once && r.pacer.open) frame_pacer_reset(r.pacer);
}

void frame_phase_push(FramePhaseRing& ring, uint64_t frame, const FramePhaseTimes& t) {
    if (ring.entries.empty()) ring.entries.assign(FramePhaseRing::kSize, FramePhaseRecord{});
    FramePhaseRecord& e = ring.entries[ring.count & (FramePhaseRing::kSize - 1)];
    e.frame = frame;
    e.guest_us = ring.last_end_ns == 0 ? 0 : phase_us(ring.last_end_ns, t.start);
    e.render_us = phase_us(t.start, t.composed);
    e.present_us = phase_us(t.composed, t.presented);
    e.audio_us = phase_us(t.presented, t.sound);
    e.pump_us = phase_us(t.sound, t.pumped);
    e.pacer_us = phase_us(t.pumped, t.end);
    e.compile_us = phase_us(ring.last_compile_ns, t.compile);
    ring.last_end_ns = t.end;
    ring.last_compile_ns = t.compile;
    ++ring.count;
}

bool frame_phase_dump(const FramePhaseRing& ring) {
    if (ring.path.empty() || ring.count == 0) return true;
    std::FILE* f = std::fopen(ring.path.c_str(), "w");
    if (!f) return false;
    std::fputs("frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n", f);
    const uint64_t rows = std::min(ring.count, FramePhaseRing::kSize);
    for (uint64_t i = ring.count - rows; i < ring.count; ++i) {
        const FramePhaseRecord& e = ring.entries[i & (FramePhaseRing::kSize - 1)];
        std::fprintf(f, "%llu,%u,%u,%u,%u,%u,%u,%u\n", static_cast<unsigned long long>(e.frame), e.guest_us,
                     e.render_us, e.present_us, e.audio_us, e.pump_us, e.pacer_us, e.compile_us);
    }
    std::fclose(f);
    std::fprintf(stderr, "[frame-phase] dumped %llu frames -> %s\n", static_cast<unsigned long long>(rows),
                 ring.path.c_str());
    return true;
}

} // namespace tolvane
