// The run loop's side of session replays: the recorder's view of this
// session's machine (its host callbacks), the recording's identity and side
// files, the choice between verification, capture and neither, the frame
// step of a verification without the present hook, and the verdict's exit
// code.
#include "session/session_replay.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "common/file_io.hpp"
#include "diagnostics/replay_recorder.hpp"
#include "machine/bus.hpp"
#include "mods/mod_host.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/machine_port.hpp"
#include "selfheal/self_heal.hpp"
#include "session/session.hpp"
#include "session/view_state.hpp"
#include "session/windowed_run.hpp"
#include "state/snapshot.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using debug::DiagnosticFrameInput;
using debug::DiagnosticRegion;

// Falls back to the current folder when the executable's path is unknown.
fs::path executable_folder() {
    const std::string exe = executable_path();
    return exe.empty() ? fs::path(".") : fs::path(exe).parent_path();
}

// The five numbers and their order are a format shared with clock_restore; a change here must be
// made there too.
std::string clock_text() {
    RuntimeClockState c{};
    runtime_save_clock(c);
    char text[128];
    std::snprintf(text, sizeof text, "%llu %llu %llu %llu %lld", static_cast<unsigned long long>(c.cycles),
                  static_cast<unsigned long long>(c.vblank_count), static_cast<unsigned long long>(c.presented_vblank),
                  static_cast<unsigned long long>(c.pending_cycles), static_cast<long long>(c.event_countdown));
    return text;
}

bool clock_restore(const std::string& text) {
    unsigned long long cycles = 0, vblanks = 0, presented = 0, pending = 0;
    long long countdown = 0;
    // All five numbers must parse before the runtime's clock is touched, so a damaged record
    // leaves it as it was.
    if (std::sscanf(text.c_str(), "%llu %llu %llu %llu %lld", &cycles, &vblanks, &presented, &pending, &countdown) != 5)
        return false;
    runtime_restore_clock({cycles, vblanks, presented, pending, countdown});
    return true;
}

// Gathers what reached the guest from outside in this frame; apply_input is its counterpart. A
// sensor or clock that is not enabled leaves its field as the caller passed it.
void capture_input(const Session& s, DiagnosticFrameInput& in) {
    const gba::GbaBus& bus = *s.bus;
    const gba::GbaPpu& ppu = *s.ppu;
    // Both key words are active low, so the AND holds a key down when either source does: host
    // 0x3FE with synthetic 0x3FD gives 0x3FC, two keys down.
    in.keys = uint16_t(bus.io.host_keys & bus.io.synthetic_keys & 0x3FF);
    if (bus.gyro.is_enabled()) in.gyro = bus.gyro.rate_offset;
    if (bus.solar.is_enabled()) in.solar = bus.solar.light_level();
    // The user's offset is taken out again: a current time of 1000 with an offset of 100 is
    // recorded as 900. The subtraction is unsigned so that extreme values wrap instead of
    // overflowing a signed type.
    if (bus.rtc.is_enabled()) in.rtc_time = int64_t(uint64_t(bus.rtc.current_time()) - uint64_t(bus.rtc.offset_seconds));
    in.view_width = uint16_t(ppu.frame_width());
    in.view_height = uint16_t(ppu.frame_height());
    in.margin_left = uint16_t(ppu.margin_left());
    in.margin_right = uint16_t(ppu.margin_right());
    in.margin_top = uint16_t(ppu.margin_top());
    in.margin_bottom = uint16_t(ppu.margin_bottom());
}

void apply_input(Session& s, const DiagnosticFrameInput& in) {
    gba::GbaBus& bus = *s.bus;
    bus.io.set_keys(in.keys);
    // The recorded keys already combine host and synthetic keys. Releasing the synthetic ones
    // keeps a live touch key from being added to the replayed input.
    bus.io.set_synthetic_keys(0x3FF);
    if (bus.gyro.is_enabled()) bus.gyro.set_rate_offset(in.gyro);
    if (bus.solar.is_enabled()) bus.solar.override_level = in.solar;
    // The lowest int64 value stands for no recorded time and leaves the clock without an override.
    if (bus.rtc.is_enabled() && in.rtc_time != std::numeric_limits<int64_t>::min()) {
        bus.rtc.replay_override = true;
        bus.rtc.override_seconds = in.rtc_time;
    }
    // The initialiser follows the field order of ViewGeometry, which puts width, left and right
    // before height, top and bottom.
    const ViewGeometry g{in.view_width, in.margin_left, in.margin_right, in.view_height, in.margin_top, in.margin_bottom};
    if (s.windowed) {
        apply_view_geometry(s, g);
    } else if (g.width != s.ppu->frame_width() || g.height != s.ppu->frame_height()) {
        s.ppu->set_margins(g.left, g.right, g.top, g.bottom);
        // The launch options and the view globals repeat the PPU's size, so they are brought up to
        // date after the margins change.
        s.options.view_width = int32_t(s.ppu->frame_width());
        set_view_globals(*s.ppu);
    }
}

// Loads a snapshot for the recorder and drops what the window loop had built on the old position.
// The rewind history belongs to the timeline just left, and the next capture is due at the loaded
// frame; with the old value it could lie far ahead after a jump back.
bool load_machine(Session& s, const std::vector<uint8_t>& bytes, std::string& error) {
    if (!load_savestate_bytes(s, bytes, error)) return false;
    if (s.windowed) {
        WindowedRun& r = *s.windowed;
        if (r.pacer.open) frame_pacer_reset(r.pacer);
        r.rewind.history.clear();
        r.rewind.next_capture = s.frame_counter();
    }
    return true;
}

// The callbacks hold the session by reference, so they must not be called once it is gone. The
// session owns the recorder that receives them.
debug::ReplayHostCallbacks host_callbacks(Session& s) {
    debug::ReplayHostCallbacks cb;
    cb.frame_counter = [&s] { return s.frame_counter(); };
    cb.state_generation = [] { return g_runtime_state_generation; };
    cb.save_machine = [&s](std::vector<uint8_t>& out, std::string& error) {
        return snapshot_write(&out, s.snapshot_context(), &error);
    };
    cb.load_machine = [&s](const std::vector<uint8_t>& bytes, std::string& error) {
        return load_machine(s, bytes, error);
    };
    cb.scheduling_record = clock_text;
    cb.apply_scheduling_record = clock_restore;
    // The entries point into live memory and are not copies, so the list describes the machine
    // only at the moment it is read. The call stack's size changes with its depth, at 4 bytes an
    // entry, which is why the list is built anew on each call.
    cb.regions = [&s](std::vector<DiagnosticRegion>& out) {
        gba::GbaBus& b = *s.bus;
        b.io.settle_timers();  // the image's timer counters as they stand
        out.clear();
        out.push_back({"EWRAM", b.ewram, sizeof b.ewram, false});
        out.push_back({"IWRAM", b.iwram, sizeof b.iwram, false});
        out.push_back({"CPU", reinterpret_cast<const uint8_t*>(&g_cpu), sizeof g_cpu, false});
        out.push_back({"IO", b.io.regs, sizeof b.io.regs, false});
        out.push_back({"call-stack", reinterpret_cast<const uint8_t*>(runtime_call_stack_data()),
                       uint64_t(runtime_call_stack_depth()) * 4, true});
        out.push_back({"VRAM", b.vram, sizeof b.vram, false});
        out.push_back({"palette", b.palette, sizeof b.palette, false});
        out.push_back({"OAM", b.oam, sizeof b.oam, false});
    };
    cb.save_image = [&s](std::vector<uint8_t>& out) { out = replay_save_media_image(s.bus->save_media); };
    cb.save_writes = [&s] { return s.bus->save_media.write_count; };
    cb.capture_input = [&s](DiagnosticFrameInput& in) { capture_input(s, in); };
    cb.apply_input = [&s](const DiagnosticFrameInput& in) { apply_input(s, in); };
    cb.request_unwind = [] { runtime_request_present_stop(); };
    // Which healed natives are live changes timing, so a recording names
    // them and a verification makes exactly those live.
    cb.commit_natives = [] { return native_set_text(self_heal_commit_staged()); };
    cb.native_set = [] { return native_set_text(self_heal_native_keys()); };
    cb.on_capture_stopped = [] { self_heal_set_install_mode(0); };
    cb.install_native_set = [](const std::string& text, std::string& error) {
        std::vector<uint64_t> keys;
        // The text is parsed completely before anything is installed, so an invalid record leaves
        // the live natives unchanged.
        if (!parse_native_set(text, keys)) {
            error = "invalid native-set record";
            return false;
        }
        return self_heal_install_native_set(keys, &error);
    };
    return cb;
}

// One argument per line, the program name first; a null entry becomes an empty line.
std::string args_text(const Session& s) {
    std::string text;
    for (int i = 0; i < s.argc; ++i) text += std::string(s.argv[i] ? s.argv[i] : "") + "\n";
    return text;
}

debug::ReplayConfig replay_config(const Session& s) {
    const fs::path exe_dir = executable_folder();
    debug::ReplayConfig c;
    const char* dir = std::getenv("TOLVANE_DIAGNOSTICS_DIR");
    // The environment's folder wins when it is set and not empty; otherwise recordings go below
    // the executable's folder.
    c.diagnostics_dir = dir && *dir ? std::string(dir) : (exe_dir / "diagnostics" / "replays").string();
    const std::string exe = executable_path();
    c.program_name = exe.empty() ? std::string() : fs::path(exe).stem().string();
    if (c.program_name.empty()) c.program_name = "tolvane";
    // The loop's range is the assignment itself: the digest is copied into the config first, then
    // lowered in place, and the session's own text keeps its case.
    for (char& ch : c.rom_sha1 = s.rom_sha1) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    c.revision = debug::build_revision();
    c.fingerprint = debug::exe_fingerprint();
    c.title = s.descriptor.title && *s.descriptor.title ? s.descriptor.title : "tolvane";
    c.checkpoint_budget = debug::replay_checkpoint_budget(std::getenv("TOLVANE_DIAGNOSTICS_HISTORY_MIB"));
    c.copy_attachments = {{(exe_dir / "config.ini").string(), ".config.ini"},
                          {s.options.config_path, ".game.toml"},
                          {(exe_dir / "mods" / "state.toml").string(), ".mods.toml"},
                          {s.options.save_path, ".sav"}};
    c.write_attachments = {{args_text(s), ".args.txt"}};
    return c;
}

// The sources are asked from weakest to strongest: the game's default, config.ini, a request by a
// loaded mod, then TOLVANE_DIAGNOSTICS. Of the last only the first character counts, so "0" and
// "01" switch capture off while "no" switches it on.
bool capture_wanted(const Session& s) {
    bool preference = debug::read_replay_capture_setting((executable_folder() / "config.ini").string(),
                                                         s.descriptor.replay_capture_default != 0);
    // A negative request means the mods have no opinion, and the setting read above stands.
    if (s.mods_loaded && mod_host_flag_request() >= 0) preference = mod_host_flag_request() != 0;
    const char* v = std::getenv("TOLVANE_DIAGNOSTICS");
    if (v && *v) return v[0] != '0';
    return preference;
}

} // namespace

// The first enabled kind decides, in this order. A game without save media gives an empty image.
std::vector<uint8_t> replay_save_media_image(const gba::GbaSaveMedia& media) {
    if (media.eeprom_enabled) return media.eeprom_image();
    if (media.flash_enabled) return media.flash_image();
    if (media.sram_enabled) return media.sram_image();
    return {};
}

// Writes the keys as lower-case hex with single spaces: 26 and 255 become "1a ff". The order is
// kept as given, and no keys give an empty text.
std::string native_set_text(const std::vector<uint64_t>& keys) {
    std::string text;
    // One item needs at most 18 bytes: a space, 16 digits and the terminator.
    char item[24];
    for (uint64_t key : keys) {
        std::snprintf(item, sizeof item, "%s%" PRIx64, text.empty() ? "" : " ", key);
        text += item;
    }
    return text;
}

// Reads what native_set_text writes, and also accepts upper case, a 0x prefix and repeated spaces:
// "0x1A  ff" gives 26 and 255. Empty text is a valid empty set. After a false return, keys may
// hold the items read before the bad one, so the caller must not use it.
bool parse_native_set(std::string_view text, std::vector<uint64_t>& keys) {
    keys.clear();
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) at += 2;
        uint64_t key = 0;
        size_t digits = 0;
        for (; at < text.size() && text[at] != ' '; ++at, ++digits) {
            const char c = text[at];
            const int v = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            // A 17th digit is refused because the shift would push the first one out of the 64-bit
            // key. Leading zeros count as digits too.
            if (v < 0 || digits == 16) return false;
            key = (key << 4) | uint64_t(v);
        }
        // Catches a prefix with nothing behind it, such as "0x".
        if (digits == 0) return false;
        keys.push_back(key);
    }
    return true;
}

// Verification is tried first and its failures end the program with 2, since the user asked for it
// by option. Capture is an extra: whatever prevents it, the result is -1 and the game runs without
// a recording.
int session_replay_setup(Session& s) {
    const LaunchOptions& o = s.options;
    s.recorder = debug::replay_recorder_init();
    if (!o.replay_diagnostic_path.empty()) {
        if (!s.present_in_place || o.tcp_port >= 1) {
            std::fputs("[tolvane:diagnostics] --replay-diagnostic needs present-in-place and no --tcp\n", stderr);
            return 2;
        }
        if (!debug::replay_diagnostic_main(*s.recorder, o.replay_diagnostic_path, replay_config(s),
                                           host_callbacks(s)))
            return 2;
        // Natives come only from the recording's sets from here on.
        self_heal_set_install_mode(2);
        return -1;
    }
    if (!capture_wanted(s)) return -1;
    // Cheats write guest RAM from outside, and capture_input does not record those writes, so a
    // replay of such a run would drift from its recording.
    if (!s.cheats.empty()) {
        std::fputs("[tolvane:diagnostics] replay capture disabled while TOLVANE_CHEATS is active\n", stderr);
        return -1;
    }
    if (s.mod_cheats) {
        std::fputs("[tolvane:diagnostics] replay capture disabled while mod cheats are enabled\n", stderr);
        return -1;
    }
    // Runs without a window or with the debug server are not recorded, and no message is printed.
    if (!o.window || o.tcp_port >= 1) return -1;
    // Frames are recorded at the present hook's frame boundaries only.
    if (!s.present_in_place) {
        std::fputs("[tolvane:diagnostics] replay capture needs present-in-place; not recording\n", stderr);
        return -1;
    }
    // A start that fails has said why.
    if (!debug::replay_capture_start(*s.recorder, replay_config(s), host_callbacks(s))) return -1;
    // Finished heals wait for the recorder, which commits them between frames.
    self_heal_set_install_mode(1);
    return -1;
}

bool session_replay_verifying(const Session& s) { return s.recorder && s.recorder->verifying; }

bool session_replay_capturing(const Session& s) { return s.recorder && s.recorder->capturing; }

// A failed verification counts as done just like a finished one; a capture never does.
bool session_replay_done(const Session& s) {
    return session_replay_verifying(s) && (s.recorder->finished || s.recorder->failed);
}

bool session_replay_fingerprint(Session& s) {
    if (!s.recorder) return false;
    // Asked before the fingerprint is recorded, so the answer describes the recorder as it stood
    // when this frame arrived.
    const bool expected = s.recorder->at_expected_frame();
    debug::replay_record_fingerprint(*s.recorder);
    return expected;
}

void session_replay_input(Session& s, char site) {
    if (!s.recorder) return;
    debug::replay_record_input(*s.recorder, site);
    // Recording the input can complete or fail a verification, so the check comes after it and
    // ends the run loop at this frame.
    if (session_replay_done(s)) s.quit = true;
}

void replay_frame_tick(Session& s, char site) {
    // Noted before the early return, so the frame service sees this VBlank as served even when the
    // frame was already handled.
    s.served_vblank = g_runtime_presented_vblank;
    const uint64_t frame = s.frame_counter();
    // The frame counter guards against a second call for the same frame, which would record its
    // fingerprint and input twice.
    if (frame == s.last_hook_frame) return;
    session_replay_fingerprint(s);
    session_replay_input(s, site);
    s.last_hook_frame = frame;
    // A negative count means no limit. The count is relative to the start frame: starting at 100
    // with 60 frames, the run quits at frame 160.
    if (s.options.frames >= 0 && frame - s.start_frame >= uint64_t(s.options.frames)) s.quit = true;
    session_stop_on_signal(s, frame);
}

bool replay_frame_hook(Session& s) {
    replay_frame_tick(s, 'h');
    return s.quit;
}

// Closes the recorder for captures and verifications alike, but only a verification affects the
// exit code: 0 when it finished, 3 when it failed, 4 when it stopped before its end. Failure is
// tested first, so it wins over an early stop.
int session_replay_finish(Session& s) {
    if (!s.recorder) return 0;
    debug::ReplayRecorder& r = *s.recorder;
    debug::replay_finish(r);
    if (!r.verifying) return 0;
    if (r.failed) return 3;
    if (!r.finished) {
        std::fprintf(stderr, "[tolvane:diagnostics] replay stopped early after %llu matched frames\n",
                     static_cast<unsigned long long>(r.matched_frames));
        return 4;
    }
    return 0;
}

} // namespace tolvane
