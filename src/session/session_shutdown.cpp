// Session shut-down: hooks cleared, dumps, battery flush, the summary lines,
// the final state and image dumps.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/image_writers.hpp"
#include "host/touch_state.hpp"
#include "machine/bus.hpp"
#include "machine/mmio_capture.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/machine_port.hpp"
#include "selfheal/self_heal.hpp"
#include "session/session.hpp"
#include "session/session_replay.hpp"
#include "session/widescreen_probes.hpp"
#include "session/windowed_run.hpp"
#include "state/session_diagnostics.hpp"
#include "state/snapshot_file.hpp"
#include "state/state_paths.hpp"
#include "video/hires_frame.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

size_t count_nonzero(const uint8_t* data, size_t size) {
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) n += data[i] != 0;
    return n;
}

// Writes a CSV only when the variable holds a non-empty path. A file that cannot be opened drops
// the dump without a message, and shut-down carries on.
void write_mmio_dump() {
    const char* path = std::getenv("TOLVANE_MMIO_DUMP");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "w");
    if (!f) return;
    std::fputs("idx,cycle,pc,addr,value,size\n", f);
    // Both bounds are taken once, so the loop has a fixed end and works through the range in
    // batches of up to 1024 records.
    const uint64_t first = gba::mmio_capture_first();
    const uint64_t end = gba::mmio_capture_count();
    std::vector<gba::MmioCaptureRecord> records(1024);
    for (uint64_t index = first; index < end;) {
        uint64_t start = index;
        // The reader can move start past index, so the idx column and the next position both count
        // from start. With start 5000 and got 1024, the next read begins at 6024. A read of zero
        // records must leave the loop, since index would no longer advance.
        const uint64_t got = gba::mmio_capture_read(index, records.size(), records.data(), &start);
        if (got == 0) break;
        for (uint64_t i = 0; i < got; ++i) {
            const gba::MmioCaptureRecord& r = records[i];
            std::fprintf(f, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", static_cast<unsigned long long>(start + i),
                         static_cast<unsigned long long>(r.cycle), r.pc, r.addr, r.value, unsigned(r.size));
        }
        index = start + got;
    }
    std::fclose(f);
    std::fprintf(stderr, "[mmio-dump] wrote %llu..%llu -> %s\n", static_cast<unsigned long long>(first),
                 static_cast<unsigned long long>(end), path);
}

// The last frame as RGB24: the finished front buffer, or a fresh render
// (always after the sidecar filled the margins again).
std::vector<uint8_t> final_frame(const Session& s, bool margins_filled) {
    const gba::GbaPpu& ppu = *s.ppu;
    gba::GbaBus& bus = *s.bus;
    // Three bytes per pixel over the whole frame, margins included: 240x160 needs 115200 bytes,
    // 288x160 needs 138240.
    std::vector<uint8_t> rgb(size_t(ppu.frame_width()) * ppu.frame_height() * 3);
    // The front buffer is the picture as it was finished. The other branch draws from the
    // registers and video memory as they stand now, which is what makes newly filled margins
    // visible.
    if (ppu.frame_ready && !margins_filled) {
        std::copy_n(ppu.front_buffer(), rgb.size(), rgb.begin());
    } else {
        ppu.render_frame(rgb.data(), bus.io.read16(0), bus.io.regs, bus.vram, bus.oam,
                         reinterpret_cast<const uint16_t*>(bus.palette));
    }
    return rgb;
}

void write_final_images(const Session& s, bool margins_filled) {
    const LaunchOptions& o = s.options;
    // With neither path set, nothing is copied or rendered.
    if (o.dump_bmp_path.empty() && o.dump_png_path.empty()) return;
    const std::vector<uint8_t> rgb = final_frame(s, margins_filled);
    const uint8_t* image = rgb.data();
    uint32_t w = s.ppu->frame_width(), h = s.ppu->frame_height();
    // A whole high-resolution picture is written instead, at its own size.
    if (gba::GbaHighResolutionFrame* hd = s.ppu->high_resolution_frame()) {
        // Without a surface the native picture in rgb stays selected. With one, image points into
        // memory that hd owns, and the size grows with it: 240x160 at scale 4 is written as
        // 960x640.
        if (const uint8_t* surface = hd->rgb_surface()) {
            image = surface;
            w = hd->width * hd->scale;
            h = hd->height * hd->scale;
        }
    }
    // The two formats are independent: a failed BMP is reported and the PNG is still tried.
    // Neither failure changes the exit code.
    if (!o.dump_bmp_path.empty() && !write_bmp(o.dump_bmp_path, image, w, int32_t(h)))
        std::fprintf(stderr, "[tolvane:runtime] failed to write %s\n", o.dump_bmp_path.c_str());
    if (!o.dump_png_path.empty() && !write_png_rgb(o.dump_png_path, image, w, h))
        std::fprintf(stderr, "[tolvane:runtime] failed to write %s\n", o.dump_png_path.c_str());
}

void print_presentation(const Session& s) {
    const gba::GbaHighResolutionFrame* hd = s.ppu->high_resolution_frame();
    if (!hd) return;
    // An incomplete high-resolution frame is reported at the native frame size, as nothing larger
    // was finished.
    const bool active = hd->complete;
    std::printf("presentation scale=%u effective=%ux%u complete_frames=%llu affine_lines=%llu samples=%llu "
                "hd_presented=%llu\n",
                hd->scale, active ? hd->width * hd->scale : s.ppu->frame_width(),
                active ? hd->height * hd->scale : s.ppu->frame_height(),
                static_cast<unsigned long long>(hd->complete_frames), static_cast<unsigned long long>(hd->affine_lines),
                static_cast<unsigned long long>(hd->samples), static_cast<unsigned long long>(s.hd_presented));
    std::printf("presentation_jobs deferred=%u captured_lines=%llu cpu_materializations=%llu "
                "canonical_shared_lines=%llu\n",
                unsigned(hd->deferred), static_cast<unsigned long long>(hd->captured_lines),
                static_cast<unsigned long long>(hd->cpu_materializations),
                static_cast<unsigned long long>(hd->canonical_shared_lines));
}

} // namespace

// Takes the run's exit code and returns the one for the process. The steps are ordered: callbacks
// are cleared, the save is flushed, the replay verdict is taken, the state is saved before the
// margins are refilled, and the session is detached after the last report that reads the machine.
int session_shutdown(Session& s, int exit_code) {
    const LaunchOptions& o = s.options;
    // Emptied before anything is closed, so the steps below cannot come back through either
    // callback.
    runtime_set_present_hook({});
    runtime_set_host_pulse_callback({});
    write_mmio_dump();
    windowed_shutdown(s);

    // The result is kept until the end, where a 2 can still turn a successful exit into a failure.
    const int flush = session_flush_save(s);
    s.bus->apu.shadow.print_stats("exit");
    // Only a suspend state written by the host-services pump keeps its marker.
    if (!s.suspend_written) suspend_pending_clear(o);

    // Only a run with a frame limit prints this line. 600 guest frames in 2.5 seconds give
    // guest_fps=240.000; a run of zero length prints 0.0 instead of dividing by zero.
    if (o.frames >= 0) {
        const double seconds = double(s.end_ns - s.start_ns) / 1e9;
        const uint64_t frames = s.end_frame - s.start_frame;
        std::printf("%s start_frame=%llu end_frame=%llu presented=%llu view_width=%u uncapped=%u seconds=%.6f "
                    "guest_fps=%.3f present_fps=%.3f\n",
                    o.window ? "bounded_window" : "bounded_run", static_cast<unsigned long long>(s.start_frame),
                    static_cast<unsigned long long>(s.end_frame),
                    static_cast<unsigned long long>(s.presented_frames), s.ppu->frame_width(),
                    unsigned(o.uncapped), seconds, seconds > 0 ? double(frames) / seconds : 0.0,
                    seconds > 0 ? double(s.presented_frames) / seconds : 0.0);
    }

    SessionDiagnosticsSource diagnostics;
    diagnostics.enabled = s.descriptor.touch_handler != nullptr;
    diagnostics.touch_json = [] { return touch_snapshot_json(touch_state()); };
    write_session_diagnostics(diagnostics, "exit", s.frame_counter());
    // A non-zero verdict replaces the code passed in; zero leaves that code alone.
    if (const int verdict = session_replay_finish(s); verdict != 0) exit_code = verdict;

    bool final_state_ok = true;
    if (!o.dump_state_path.empty()) {
        std::string error;
        // Saved ahead of session_widescreen_final_fill, so the snapshot holds the machine as the
        // run left it.
        if (!snapshot_save_file(o.dump_state_path, s.snapshot_context(), &error)) {
            std::fprintf(stderr, "Final diagnostic snapshot failed: %s\n", error.c_str());
            // A replay verdict (3 diverged, 4 stopped early) outranks the snapshot failure.
            if (exit_code != 3 && exit_code != 4) exit_code = 1;
            final_state_ok = false;
        }
    }
    // After a failed snapshot the images, the summary and the exit dumps are skipped, but the
    // closing steps below still run.
    if (final_state_ok) {
        // The fill runs as the argument is evaluated, so it is finished before the image is drawn.
        // It runs even when no image path is set.
        write_final_images(s, session_widescreen_final_fill(s));
        print_presentation(s);
        const gba::GbaBus& bus = *s.bus;
        std::printf("\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u "
                    "ppu_frames=%llu frames_presented=%d\n",
                    g_cpu.R[15], size_t(bus.unmapped_count), size_t(bus.io.io_unhandled),
                    static_cast<unsigned long long>(s.steps), static_cast<unsigned long long>(s.halt_cycles),
                    unsigned(s.ppu->vcount), static_cast<unsigned long long>(s.ppu->frame_count),
                    s.presented_frames);
        std::printf("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
                    count_nonzero(bus.palette, sizeof bus.palette), count_nonzero(bus.vram, sizeof bus.vram),
                    count_nonzero(bus.oam, sizeof bus.oam));
        if (bus.matrix.enabled) {
            std::printf("matrix_maps=%u matrix_highest_physical_end=0x%08x\n", bus.matrix.map_count,
                        bus.matrix.high_water);
        }
        session_widescreen_reports(s);
        // Has to come before self_heal_shutdown, because these dumps include self-heal's own
        // reports.
        session_write_exit_dumps(s);
    }
    std::fflush(stdout);
    self_heal_shutdown();
    s.detach();
    // Only a run that otherwise succeeded is changed: 0 with a flush result of 2 becomes 1, while
    // a replay verdict of 3 stays 3.
    if (exit_code == 0 && flush == 2) exit_code = 1;
    return exit_code;
}

} // namespace tolvane
