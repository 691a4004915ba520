// Session start-up: configuration layers, BIOS and ROM checks, the machine,
// the back ends, the view geometry, the cartridge devices, the battery save
// and the runtime attachment, in that order.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/env_switch.hpp"
#include "common/file_dialog.hpp"
#include "common/file_io.hpp"
#include "machine/bios_services.hpp"
#include "machine/bus.hpp"
#include "machine/device_scheduler.hpp"
#include "machine/image_locate.hpp"
#include "machine/save_config.hpp"
#include "mods/mod_host.hpp"
#include "mods/mod_state_file.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/trace.hpp"
#include "session/command_line.hpp"
#include "session/game_toml.hpp"
#include "host/preferences.hpp"
#include "host/session_health.hpp"
#include "session/instrumentation.hpp"
#include "session/session.hpp"
#include "session/view_state.hpp"
#include "session/widescreen_probes.hpp"
#include "state/battery_save.hpp"
#include "video/extended_compositor.hpp"
#include "video/lcd_colour.hpp"
#include "video/ppu.hpp"

namespace tolvane {

// Levels 0 to 8 replace the light reading; any other value, such as the -1 set here and again in
// attach_devices, leaves it to the provider.
int32_t g_solar_override_level = -1;
// Asked by solar_light_override when no level is set. It stays null unless the sensor is enabled
// and the descriptor supplies a function.
int64_t (*g_solar_light_provider)(const void*, uint64_t, uint64_t, uint64_t) = nullptr;

// Out-of-range indexes take the nearest end of the table: -3 gives 0, 4 gives 31 and 12 gives 159.
uint32_t solar_override_brightness(int32_t index) {
    static constexpr uint32_t kBrightness[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
    return kBrightness[std::clamp(index, 0, 8)];
}

namespace {

namespace fs = std::filesystem;

// 64 MiB, or 67108864 bytes; a ROM of exactly this size is still accepted.
constexpr uint64_t kMaxRomSize = 64ull << 20;

// "(on/off rule)": a set switch overrides the option with its on-ness.
template <class T>
void override_from_env(const char* name, T& field, T on, T off) {
    // An unset variable leaves the field alone, which matters for fields with a third value: a
    // bios_skip_intro of -1 survives unless its switch is set, and then becomes 1 or 0.
    if (std::getenv(name)) field = env_enabled(name) ? on : off;
}

// Headless runs never wait on a dialog: the picker is offered only when the
// run may become windowed.
gba::ImageLocateDialogs dialogs_for(const LaunchOptions& o) {
    // This runs before load_images settles the window question, so it goes by what was asked for:
    // a step or frame count, a TCP port, or an explicit refusal of the window.
    const bool headless = o.steps_set || o.frames_set || o.tcp_port >= 1 || (o.window_set && !o.window);
    gba::ImageLocateDialogs dialogs = gba::host_image_dialogs();
    if (headless) dialogs.open_file = nullptr;
    return dialogs;
}

// Steps 1-6: process state, defaults, descriptor values, game TOML, command line.
int configure(Session& s) {
    // These hooks are process-wide. Clearing them first keeps those of an earlier session in the
    // same process from acting on this one.
    gba::g_bus_rom_half_hook = nullptr;
    gba::g_bus_rom_word_hook = nullptr;
    gba::ppu_reset_view_hooks();
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_immediate_hook = nullptr;
    g_runtime_read_observer = nullptr;

    LaunchOptions& o = s.options;
    const RunOptions& d = s.descriptor;
    // The layers are applied from weakest to strongest: descriptor, game TOML, stored display
    // settings, command line. A null or empty string, or a zero CRC, leaves the option as it was.
    if (d.title && *d.title) o.short_name = d.title;
    if (d.rom_sha1 && *d.rom_sha1) o.rom_sha1 = ascii_lower(d.rom_sha1);
    if (d.rom_crc32 != 0) o.rom_crc32 = d.rom_crc32;

    // The command line is read twice. This first pass finds the config path, because the TOML has
    // to be loaded before the full parse can override it.
    scan_config_path(s.argc, s.argv, o);
    std::string error;
    if (!load_game_config(o, error)) {
        // A file that is not there (or whose status cannot be read) leaves
        // the defaults; one that is there must be read.
        std::error_code ec;
        if (fs::exists(o.config_path, ec) && !ec) {
            std::fprintf(stderr, "[tolvane:runtime] %s\n", error.c_str());
            return 1;
        }
    }
    // The display settings last stored (by the launcher or the in-game
    // menu) stand unless the command line names them.
    const SavedDisplaySettings saved = read_saved_display_settings(
        (fs::path(host_preference_folder()) / (d.config_ini_name && *d.config_ini_name ? d.config_ini_name : "config.ini"))
            .string());
    // A setting that was not stored keeps the value from the layers before it.
    o.scale = saved.scale.value_or(o.scale);
    o.volume = saved.volume.value_or(o.volume);
    o.fullscreen = saved.fullscreen.value_or(o.fullscreen);
    o.linear_filter = saved.linear_filter.value_or(o.linear_filter);
    // Parsed after the TOML and the stored settings so that its values replace theirs.
    if (!parse_command_line(s.argc, s.argv, o, &error)) {
        std::fprintf(stderr, "[tolvane:runtime] %s\n", error.c_str());
        return 1;
    }

    float calibration = d.gyro_calibration;
    // NaN, infinity, zero and negative values count as no calibration. The product is only printed
    // here and the option keeps the user's own figure: 1.50 with a calibration of 0.80 is reported
    // as 1.20.
    if (!std::isfinite(calibration) || calibration <= 0) calibration = 1.0f;
    if (d.has_gyro && calibration != 1.0f) {
        std::fprintf(stderr, "gyro_sensitivity: user=%.2fx calibration=%.2f effective=%.2fx\n",
                     o.gyro_sensitivity, calibration, o.gyro_sensitivity * calibration);
    }

    gba::g_ppu_affine_filter = o.affine_filter;

    // The view choice may be delegated to the mods.
    if (d.view_follows_mods) {
        // No choice on the command line hands the view to the mods. An explicit choice stands only
        // if the game supports it: the resize-driven view needs resize_capable, the fixed one
        // widescreen_capable. An unsupported choice ends up the same as no choice.
        if (!o.resize_view_set) {
            o.resize_view = false;
            s.mods_decide_view = true;
        } else if (!(o.resize_view ? d.resize_capable : d.widescreen_capable)) {
            o.resize_view = false;
            s.mods_decide_view = true;
        }
    }
    // Minus one means go on; session_start takes zero or more as the exit code and stops there.
    // The other steps that return a code follow the same rule.
    return -1;
}

// Step 10: the mod catalog in "mods" beside the real executable. A program
// without that folder runs without mods and leaves no folder behind.
void load_mod_catalog(Session& s) {
    const char* game = s.descriptor.short_name;
    if (!game || !*game) return;
    const std::string exe = executable_path();
    // If the executable's path is unknown, the folder is looked for in the current directory.
    const fs::path root = (exe.empty() ? fs::path(".") : fs::path(exe).parent_path()) / "mods";
    std::error_code ec;
    // The error-code overload does not throw, so a folder whose status cannot be read counts as
    // absent.
    if (!fs::is_directory(root, ec)) return;
    std::string error;
    // A broken mod state does not stop the launch: mods_loaded stays false and
    // apply_mods_for_launch returns at once.
    if (!mods_load_state(root, game, s.options.rom_sha1, &error)) {
        std::fprintf(stderr, "[tolvane:runtime] mods unavailable: %s\n", error.c_str());
        return;
    }
    s.mods_loaded = true;
}

// Step 17: the enabled mods checked against this ROM, then the claimed
// plugins activated and their requests taken over.
int apply_mods_for_launch(Session& s) {
    if (!s.mods_loaded) return -1;
    LaunchOptions& o = s.options;
    std::string error;
    // Checked before mods_activate, so a refused selection ends the launch with no plugin
    // activated by this step.
    if (!mods_validate_for_launch(o.rom_path, error)) {
        std::fprintf(stderr, "[tolvane:runtime] cannot launch with selected mods: %s\n", error.c_str());
        return 1;
    }
    mods_activate();
    // A replay check must see the game alone.
    s.mod_cheats = mods_enabled_cheat_count() != 0 && o.replay_diagnostic_path.empty();
    // A resolution named by the user wins over the mods, and a mod scale below 1 counts as no
    // request.
    if (!o.internal_resolution_set && mod_host_internal_scale() >= 1)
        o.internal_resolution = int32_t(mod_host_internal_scale());
    // This can only switch the view on. When the mods decide, configure has already set
    // resize_view to false, so without an adaptive view it stays off.
    if (s.mods_decide_view && mod_host_adaptive_view() != 0) o.resize_view = true;
    return -1;
}

// Steps 11-13 and 15-16: BIOS, the expected ROM digest, the ROM and its checks.
int load_images(Session& s) {
    LaunchOptions& o = s.options;
    const gba::ImageLocateDialogs dialogs = dialogs_for(o);
    const std::string program = s.argc > 0 && s.argv[0] ? s.argv[0] : "";

    // The digest from the options replaces the built-in one. The request below keeps a pointer
    // into this string, so it has to live until the lookup and the warning are done.
    const std::string bios_sha1 = o.bios_sha1.empty() ? kBuiltinBiosSha1 : o.bios_sha1;
    gba::ImageLocateRequest bios_request;
    bios_request.display_name = "GBA BIOS";
    // Pairs of label and pattern, each ended by a NUL, as Windows file dialogs expect. The
    // literal's own terminator supplies the second NUL that closes the list, so the text must not
    // be handled as an ordinary C string, which would stop at the first label.
    bios_request.filter = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";
    bios_request.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
    bios_request.remember_file = "bios.cfg";
    bios_request.expected_size = gba::kBiosSize;
    bios_request.expected_sha1 = bios_sha1.c_str();
    bios_request.expected_crc32 = o.bios_crc32;
    bios_request.remember = true;
    gba::ImageLoadResult bios = gba::locate_rom_image(o.bios_path, bios_request, program, dialogs);
    if (!bios.ok) {
        std::fprintf(stderr, "[tolvane:runtime] BIOS resolution failed: %s\n", bios.error.c_str());
        return 1;
    }
    // The path actually used replaces the configured one, as the lookup may have settled on
    // another file.
    o.bios_path = bios.path;
    // An accepted image whose digest differs is reported once, not silently used.
    if (!bios.warning.empty()) {
        std::fprintf(stderr, "[tolvane:runtime] BIOS sha1=%s differs from the expected %s; running it anyway\n",
                     bios.sha1.c_str(), bios_sha1.c_str());
    }
    std::string error;
    if (!s.bios.load(bios.bytes.data(), bios.bytes.size(), "", &error)) {
        std::fprintf(stderr, "[tolvane:runtime] %s\n", error.c_str());
        return 1;
    }
    // The translated BIOS unit reads its literals and tables from the image it
    // was made from: with another image its table stays empty.
    if (g_bios_dispatch_count != 0 && !runtime_select_bios_unit(s.bios.sha1_text)) {
        // Only a notice: the launch goes on, and BIOS code runs more slowly through the
        // interpreter instead of the translated unit.
        std::fprintf(stderr,
                     "[tolvane:runtime] translated BIOS unit made from BIOS sha1=%s, loaded BIOS sha1=%s: BIOS code "
                     "runs on the interpreter bridge\n",
                     runtime_bios_unit_source(), s.bios.sha1_text.c_str());
    }

    // Tested before the ROM lookup, so nobody is asked to pick a file that could not be verified
    // afterwards.
    if (o.rom_sha1.empty()) {
        std::fputs("[tolvane:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must set "
                   "[rom].sha1)\n",
                   stderr);
        return 1;
    }

    gba::ImageLocateRequest rom_request;
    rom_request.display_name = o.short_name.empty() ? "game ROM" : o.short_name.c_str();
    rom_request.filter = "GBA ROM (*.gba;*.GBA)\0*.gba;*.GBA\0All Files (*.*)\0*.*\0";
    rom_request.dialog_title = "Select the game ROM (.gba)";
    rom_request.remember_file = "rom.cfg";
    // Unlike the BIOS request, this one names no expected size; the range check further down
    // covers that.
    rom_request.expected_sha1 = o.rom_sha1.c_str();
    rom_request.expected_crc32 = o.rom_crc32;
    rom_request.remember = true;
    gba::ImageLoadResult rom = gba::locate_rom_image(o.rom_path, rom_request, program, dialogs);
    if (!rom.ok) {
        std::fprintf(stderr, "[tolvane:runtime] ROM resolution failed: %s\n", rom.error.c_str());
        return 1;
    }
    // The resolved path matters later: the mods are validated against it and the default save name
    // is derived from it.
    o.rom_path = rom.path;
    // The session now owns the image. build_machine hands out raw pointers into this vector, so it
    // must not be resized or replaced while the machine exists.
    s.rom = std::move(rom.bytes);
    s.rom_sha1 = rom.sha1;

    // Window or headless: a run with nothing else to do is windowed and
    // quiet; --no-window alone runs one frame headless.
    if (!o.steps_set && !(o.frames_set || o.tcp_port >= 1)) {
        // A window is opened unasked only when neither a window option nor a step count, frame
        // count or TCP port was given and the host can show one.
        if (!o.window_set && host_window_available()) {
            o.window = true;
            o.quiet = true;
        } else if (!(o.window || !o.replay_diagnostic_path.empty())) {
            // Reached when there is no window and no replay to check. Without this limit such a
            // run would have no end of its own. A replay check is left without a frame count here.
            o.frames = 1;
            o.frames_set = true;
        }
    }

    // A GBA cartridge header takes up the first 192 bytes, so this has to pass before
    // parse_rom_header reads them.
    if (s.rom.size() < 192 || s.rom.size() > kMaxRomSize) {
        std::fprintf(stderr, "[tolvane:runtime] invalid ROM size: %zu bytes\n", s.rom.size());
        return 1;
    }
    // Both sides are lowered, so the case of the hex digits does not matter. Where a differing
    // BIOS may still run with a warning, a differing ROM ends the launch.
    if (ascii_lower(s.rom_sha1) != ascii_lower(o.rom_sha1)) {
        std::fprintf(stderr, "[tolvane:runtime] ROM SHA-1 mismatch: got %s expected %s\n", s.rom_sha1.c_str(),
                     o.rom_sha1.c_str());
        return 1;
    }
    s.header = gba::parse_rom_header(s.rom.data(), s.rom.size());
    if (!s.header.valid) {
        std::fprintf(stderr, "[tolvane:runtime] invalid ROM header: %s\n", s.header.error.c_str());
        return 1;
    }
    if (!o.quiet) {
        std::printf("bios_loaded sha1=%s size=%zu\n", s.bios.sha1_text.c_str(), size_t(gba::kBiosSize));
        std::printf("rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
                    s.rom_sha1.c_str(), s.rom.size(), s.header.title.c_str(), s.header.game_code.c_str(),
                    s.header.entry_point, gba::save_type_name(s.header.save_type),
                    s.header.save_signature.c_str());
    }
    return -1;
}

// Steps 18-20: the machine, the BIOS mode and the CPU back end.
int build_machine(Session& s) {
    LaunchOptions& o = s.options;
    s.bus = std::make_unique<gba::GbaBus>();
    s.ppu = std::make_unique<gba::GbaPpu>();
    // The mods have had their say by now, so a scale requested by a mod is refused here just like
    // one from the command line. The launch ends instead of falling back to native resolution.
    if (o.internal_resolution >= 2 && !s.descriptor.high_resolution) {
        std::fputs("This game has not enabled higher internal resolution.\n", stderr);
        return 1;
    }
    // The descriptor holds the layer predicate as an untyped pointer, so it has to be cast back to
    // its function type. It may be null at scale 1.
    s.ppu->set_internal_resolution(uint32_t(o.internal_resolution),
                                   reinterpret_cast<gba::PpuLayerPredicate>(const_cast<void*>(s.descriptor.high_resolution)));
    gba::GbaBus& bus = *s.bus;
    // The bus refers to the BIOS and ROM held by the session and does not take them over, so both
    // must outlive it. The I/O block likewise gets plain pointers to the PPU and back to the bus.
    bus.bios = &s.bios;
    bus.rom_data = s.rom.data();
    bus.rom_size = s.rom.size();
    gba::matrix_mapper_reset(bus.matrix, s.rom.data(), s.rom.size());
    bus.io.ppu = s.ppu.get();
    bus.io.bus = &bus;

    // Read after the command line, so a set environment switch has the last word on the BIOS
    // options.
    override_from_env("TOLVANE_BIOS_HLE", o.bios_hle, true, false);
    override_from_env("TOLVANE_BIOS_HLE_KEEP_INTRO", o.bios_hle_keep_intro, true, false);
    override_from_env("TOLVANE_BIOS_SKIP_INTRO", o.bios_skip_intro, 1, 0);
    // The mode has to be set before the lines below, which print the backend names from the BIOS
    // module and not from the options.
    gba::bios_set_mode(o.bios_hle ? 1 : 0);
    if (!o.quiet) {
        std::printf("bios_backend=%s\n", gba::bios_mode_name(gba::bios_mode()));
        std::printf("bios_math_backend=%s\n", gba::bios_hle_math_enabled() ? "HLE (Div/DivArm/ArcTan2)" : "LLE");
    }
    std::puts("scanline_backend=HLE (tile-span native-color composition)");
    std::puts("memory_backend=HLE (native ordinary RAM)");
    if (!o.quiet) std::printf("dma_ram_backend=%s\n", gba::GbaIo::dma_backend_name());
    std::printf("hd_sampler_backend=%s\n", gba::GbaPpu::affine_backend_name());
    std::printf("presentation_backend=%s\n", gba::texture_packing_backend_name());

    g_force_interp = env_enabled("TOLVANE_FORCE_INTERP");
    std::fprintf(stderr, "cpu_backend=%s\n",
                 g_force_interp ? "interpreter (TOLVANE_FORCE_INTERP)" : "static-recompiled");
    // The two switches contradict each other, so the start is refused. Strict mode by itself
    // passes this test.
    if (env_enabled("TOLVANE_STRICT_STATIC") && g_force_interp) {
        std::fputs("force_interp=REJECTED strict static mode requires the generated native backend\n", stderr);
        return 1;
    }
    // Missing translated code is not an error at this point; the message explains why everything
    // will be interpreted.
    if (!g_force_interp && g_generated_dispatch_count == 0) {
        std::fputs("[tolvane:runtime] no translated code in this build; guest code runs on the interpreter "
                   "bridge\n",
                   stderr);
    }
    if (!o.quiet) {
        std::printf("force_interp=%s\n", g_force_interp ? "ENABLED" : "DISABLED");
        if (g_force_interp) std::puts("force-interp: main-thread instructions interpreted (sarvik backend disabled)");
    }
    return -1;
}

// Steps 21-23: view switches, the resize-driven request, width and margins.
void configure_view(Session& s) {
    LaunchOptions& o = s.options;
    const RunOptions& d = s.descriptor;
    // Lifts the game's own width limit further down, leaving only the general range of 240 to
    // 1280.
    s.developer_view = env_enabled("TOLVANE_WS_WIP");
    // When the view follows the mods, this switch is not read, since configure and
    // apply_mods_for_launch have already settled the choice.
    if (!d.view_follows_mods) override_from_env("TOLVANE_RESIZE_VIEW", o.resize_view, true, false);
    override_from_env("TOLVANE_TOUCH_EMULATION", o.touch_emulation, true, false);
    override_from_env("TOLVANE_VIEW_DENSITY", o.view_density, true, false);
    if (const char* v = std::getenv("TOLVANE_TCP_OBSERVE")) {
        // Text that is not a number becomes 0 and fails the range test, as 70000 does; the
        // configured port then stays.
        int port = std::atoi(v);
        if (port >= 1 && port <= 65535) o.tcp_observe_port = port;
    }
    if (const char* v = std::getenv("TOLVANE_VIEW_ZOOM")) {
        double zoom = std::atof(v);
        // Unreadable text becomes 0.0 and falls outside the range, so the earlier zoom is kept.
        if (zoom >= 0.25 && zoom <= 4.0) o.view_zoom = float(zoom);
    }
    // Without a switch that asks for it, the game's default view mode decides.
    s.density_mode = o.view_density || d.view_mode == 1;

    // The resize-driven view follows the host window's drawable: a headless
    // run keeps the configured width.
    const bool capable = d.resize_view && d.resize_max_width > 240;
    const bool requested = o.resize_view;
    // All three must hold: a request, a game that allows more than 240 pixels, and a window to
    // follow.
    const bool active = requested && capable && o.window;
    if (requested && !o.quiet) {
        std::fprintf(stderr,
                     "[tolvane:runtime] resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                     d.resize_view ? "yes" : "no", o.window ? "yes" : "no", unsigned(d.resize_max_width),
                     active ? "yes" : "no");
        if (!active) {
            // The message names the missing condition: a capable game lacks the window, any other
            // has not opted in.
            std::fputs(capable ? "[tolvane:runtime] resize-driven view requires a host window; rendering the "
                                 "configured fixed view\n"
                               : "[tolvane:runtime] resize-driven view requested, but this game has not opted "
                                 "in; rendering faithful/fixed view\n",
                       stderr);
        }
    }

    // An active resize-driven view in fullscreen starts from the plain 240 pixels; every other run
    // starts from the configured width. The environment and the mods can still replace either.
    int64_t request = (active && o.fullscreen != 0) ? 240 : o.view_width;
    bool from_view_width = false;
    if (const char* v = std::getenv("TOLVANE_VIEW_WIDTH")) {
        auto n = parse_int32_clamped(v);
        // Only a valid value sets the flag. An invalid one is ignored, and TOLVANE_WIDESCREEN
        // still gets its turn.
        if (n && *n >= 240) {
            request = *n;
            from_view_width = true;
        } else if (!o.quiet) {
            std::fprintf(stderr, "[tolvane:runtime] ignoring invalid TOLVANE_VIEW_WIDTH='%s' (expected >= 240)\n", v);
        }
    }
    if (!from_view_width) {
        if (const char* v = std::getenv("TOLVANE_WIDESCREEN")) {
            // The command line's range: a negative count would overflow the width.
            auto n = parse_int32_clamped(v);
            // The value counts extra columns on each side: 24 gives 240 + 48 = 288. The largest
            // accepted count, 1073741703, gives 2147483646, which still fits a signed 32-bit
            // integer for the messages below.
            if (n && *n >= 0 && *n < 1073741704) {
                request = 240 + 2 * int64_t(*n);
            } else if (!o.quiet) {
                std::fprintf(stderr, "[tolvane:runtime] ignoring invalid TOLVANE_WIDESCREEN='%s' (expected 0..1073741703)\n", v);
            }
        }
    }
    // A width a mod asks for replaces the request; without one only the
    // adaptive view keeps it.
    if (s.mods_decide_view) {
        // A width from a mod beats the environment and the command line. With neither a width nor
        // an adaptive view, the request drops to 240 even if one of them asked for more.
        if (mod_host_view_width() >= 1) request = mod_host_view_width();
        else if (mod_host_adaptive_view() == 0) request = 240;
    }

    int64_t width;
    if (s.developer_view) {
        width = std::clamp<int64_t>(request, 240, 1280);
    } else {
        // A game that declares 0 gets a maximum of 240. This first clamp also keeps the upper
        // bound of the next one from falling below its lower bound, which std::clamp does not
        // allow. A request of 426 with a maximum of 384 becomes 384.
        const int64_t maximum = std::clamp<int64_t>(d.max_view_width, 240, 1280);
        width = std::clamp<int64_t>(request, 240, maximum);
        if (!o.quiet) {
            // Separates a game that offers no wider view at all from one whose limit was merely
            // exceeded, so the user sees the right reason.
            if (width == 240 && request != 240 && d.max_view_width <= 240) {
                std::fprintf(stderr,
                             "[tolvane:runtime] extended view requested at %dx160, but this game has not opted in; "
                             "rendering faithful 240x160\n",
                             int(request));
            } else if (width < request) {
                std::fprintf(stderr,
                             "[tolvane:runtime] requested view %dx160 exceeds this game's validated maximum; "
                             "clamping to %ux160\n",
                             int(request), unsigned(width));
            }
        }
    }
    // The left margin is half the width less half of 240, and the right takes what remains, so an
    // odd column ends up on the right: 384 gives 72 and 72, 385 gives 72 and 73.
    ViewGeometry geometry{uint32_t(width), uint32_t(width / 2 - 120), 0, 160, 0, 0};
    geometry.right = geometry.width - 240 - geometry.left;
    // The game may change the proposed geometry here, which is why the margins are handed to the
    // PPU only afterwards.
    if (d.view_geometry_hook) d.view_geometry_hook(&geometry, 0, 0);
    s.ppu->set_margins(geometry.left, geometry.right, geometry.top, geometry.bottom);
    // Read back from the PPU, so the option records the width in force and not the one requested.
    o.view_width = int32_t(240 + s.ppu->margin_left() + s.ppu->margin_right());
    set_view_globals(*s.ppu);
    // The game's install function is called only for a view with margins; the plain 240x160
    // picture runs without it.
    if (s.ppu->has_margins()) {
        if (d.view_install) d.view_install(s.ppu->margin_left());
        if (!o.quiet) {
            std::fprintf(stderr, "[tolvane:runtime] extended view ON: requested=%dx160 effective=%ux%u margins=%u/%u; %s\n",
                         int(request), s.ppu->frame_width(), s.ppu->frame_height(), s.ppu->margin_left(),
                         s.ppu->margin_right(),
                         s.mods_decide_view ? "disable the game's view mod for the faithful view"
                                            : "set --view-width 240 for the faithful view");
        }
    }
}

uint32_t solar_light_override(const gba::GbaSolarSensor* sensor, uint8_t pins) {
    // Level 0 is a real override meaning darkness, so the test starts at 0 and not at 1. With
    // neither a level nor a provider the reading is 0.
    if (g_solar_override_level >= 0 && g_solar_override_level <= 8)
        return solar_override_brightness(g_solar_override_level);
    if (g_solar_light_provider) return uint32_t(g_solar_light_provider(sensor, pins, 0, 0));
    return 0;
}

// Each guest entry into the sound driver's mixing routine.
void driver_call_notify(uint32_t pc, bool thumb) {
    // Calls made while no bus is attached are ignored.
    if (gba::GbaBus* bus = runtime_get_bus()) bus->apu.shadow.note_driver_call(pc, thumb);
}

// The sound driver's re-mix, armed from what the ROM holds; dispatch tells
// it about every call of the driver's routines.
void arm_shadow_mixer(Session& s) {
    gba::GbaBus& bus = *s.bus;
    // The scan may find nothing. The mixer is armed with the result all the same, and the watch
    // list then stays empty if no driver address comes back.
    const std::vector<gba::Mp2kSignature> found = gba::mp2k_detect(s.rom.data(), s.rom.size());
    bus.apu.shadow.arm(found, s.rom.data(), s.rom.size(), bus.ewram, gba::GbaBus::kEwramSize, bus.iwram,
                       gba::GbaBus::kIwramSize, s.options.audio_shadow);
    // The list is process-wide, so it is emptied first; otherwise addresses from an earlier ROM
    // could remain. The 4 is the limit passed for the addresses, and the callback is set only when
    // at least one was found.
    g_runtime_watch_pcs = {};
    const int count = bus.apu.shadow.driver_pcs(g_runtime_watch_pcs.pcs, 4);
    if (count > 0) {
        g_runtime_watch_pcs.count = uint32_t(count);
        g_runtime_watch_pcs.callback = driver_call_notify;
    }
}

// Step 24: the cartridge devices.
void attach_devices(Session& s) {
    gba::GbaBus& bus = *s.bus;
    // The environment can add the sensor but cannot remove one the descriptor asks for.
    const bool solar = s.descriptor.solar_sensor || env_enabled("TOLVANE_SOLAR");
    bus.rtc.configure_for_rom(s.rom.data(), s.rom.size());
    // The three devices are attached whatever the ROM turns out to need; each is configured first,
    // the clock and the gyro from the ROM's contents.
    bus.gpio.attach(&bus.rtc);
    bus.gyro.configure_for_rom(s.rom.data(), s.rom.size());
    bus.gpio.attach(&bus.gyro);
    bus.solar.configure(solar);
    bus.gpio.attach(&bus.solar);
    // Cleared so that neither a level nor a provider from an earlier session carries over.
    g_solar_override_level = -1;
    g_solar_light_provider = nullptr;
    if (bus.solar.enabled) {
        g_solar_light_provider = s.descriptor.solar_light_provider;
        // The sensor calls the wrapper instead of the game's provider, so a change to the override
        // level takes effect at the next reading.
        bus.solar.provider = solar_light_override;
    }
    arm_shadow_mixer(s);
    if (bus.matrix.enabled && !s.options.quiet) {
        std::printf("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n", s.rom.size(),
                    size_t(gba::GbaMatrixMapper::kWindowSize), size_t(gba::GbaMatrixMapper::kPageSize));
    }
}

// Every type other than SRAM and EEPROM counts as flash. configure_save returns before this call
// when there is no save medium.
uint64_t medium_size(const gba::GbaSaveMedia& media, int32_t type) {
    switch (type) {
    case gba::kSaveSram: return media.sram_size;
    case gba::kSaveEeprom: return media.eeprom_size;
    default: return media.flash_size;
    }
}

const char* medium_name(int32_t type) {
    switch (type) {
    case gba::kSaveSram: return "SRAM";
    case gba::kSaveEeprom: return "EEPROM";
    default: return "flash";
    }
}

// Step 25: the save media and the battery file.
int configure_save(Session& s) {
    LaunchOptions& o = s.options;
    gba::GbaSaveMedia& media = s.bus->save_media;
    gba::SaveConfig config;
    std::string error;
    std::optional<int32_t> configured;
    // The type is passed on only if it was set explicitly; otherwise the resolver gets an empty
    // option and works from the header and the environment.
    if (o.save_type_set) configured = o.save_type;
    if (!gba::resolve_save_config(s.header.save_type, configured, o.save_size, std::getenv("TOLVANE_SAVE_TYPE"),
                                  &config, &error)) {
        std::fprintf(stderr, "[tolvane:runtime] %s\n", error.c_str());
        return 1;
    }
    if (config.source != gba::kSaveSourceRomSignature) {
        std::printf("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                    gba::save_config_source_name(config.source), gba::save_type_name(config.type),
                    size_t(config.size), gba::save_type_name(s.header.save_type), s.header.save_signature.c_str(),
                    s.header.save_signature_offset);
    }
    // The resolved type and size go back into the options, replacing whatever was configured.
    o.save_type = config.type;
    o.save_size = config.size;
    gba::configure_save_media(media, config);

    // By default the save lies beside the ROM with its extension replaced: game.gba gives
    // game.sav.
    if (o.save_path.empty()) o.save_path = fs::path(o.rom_path).replace_extension(".sav").string();
    // Said before the game runs, not after the session when the save is lost.
    if (config.type != gba::kSaveNone && !battery_save_writable(o.save_path, error)) {
        const std::string notice = "The game's save cannot be written: " + error +
                                   ". What this session saves is lost at exit; name a place that can be written "
                                   "with --save.";
        // The session still starts. A box is shown only for a windowed run that can open dialogs,
        // and the text is cleared because the reader below uses the same string for its own error.
        std::fprintf(stderr, "[tolvane:runtime] %s\n", notice.c_str());
        if (o.window && dialogs_available()) show_message_box(notice, "Save", MessageBoxIcon::warning);
        error.clear();
    }
    // Only a file that is not there is "no save": a path whose status cannot
    // be determined (a symlink loop) goes to the reader, which says why.
    std::error_code ec;
    // A first run has no file yet, and that is not a failure: the media keep the state
    // configure_save_media gave them.
    if (config.type == gba::kSaveNone || (!fs::exists(o.save_path, ec) && !ec)) return -1;

    std::vector<uint8_t> bytes;
    if (!read_save_file(o.save_path, bytes, error)) {
        std::fprintf(stderr, "[tolvane:runtime] %s\n", error.c_str());
        return 1;
    }
    // EEPROM chips come in 512 and 8192 bytes. A file of 8192 bytes shows that the larger one is
    // meant, so the medium grows before the capacity is measured; at 512 bytes the file would be
    // refused as too large.
    if (config.type == gba::kSaveEeprom && bytes.size() == 8192 && media.eeprom_size < 8192)
        media.configure_eeprom(8192);
    const uint64_t capacity = medium_size(media, config.type);
    // An oversized file is refused instead of being cut. A shorter one passes here, and the
    // medium's own load function decides about it.
    if (bytes.size() > capacity) {
        std::fprintf(stderr, "[tolvane:runtime] save file too large: %s (%zu bytes, %s is %zu bytes)\n",
                     o.save_path.c_str(), bytes.size(), medium_name(config.type), size_t(capacity));
        return 1;
    }
    bool loaded = false;
    switch (config.type) {
    case gba::kSaveSram: loaded = media.load_sram(bytes.data(), bytes.size()); break;
    case gba::kSaveEeprom: loaded = media.load_eeprom(bytes.data(), bytes.size()); break;
    default: loaded = media.load_flash(bytes.data(), bytes.size()); break;
    }
    if (!loaded) {
        std::fprintf(stderr, "[tolvane:runtime] failed to load %s save %s\n", medium_name(config.type),
                     o.save_path.c_str());
        return 1;
    }
    if (!o.quiet) {
        std::printf("save_loaded path=\"%s\" size=%zu/%zu\n", o.save_path.c_str(), bytes.size(),
                    size_t(capacity));
    }
    return -1;
}

// Steps 26-27: the runtime attachment, the register file and the BIOS intro.
void attach_runtime(Session& s) {
    // The runtime gets plain pointers to the bus and the PPU, so they must stay alive until the
    // session is detached. This comes before self-heal starts and before the BIOS reset below.
    runtime_attach_bus(s.bus.get());
    runtime_attach_ppu(s.ppu.get());
    runtime_arm_attach_bus();
    s.attached = true;
    runtime_trace_init();

    g_cpu = GbaCpuState{};
    // The stack pointers are the ones the GBA BIOS sets up: 0x03007F00 for user mode, 0x03007FA0
    // for interrupts and 0x03007FE0 for supervisor mode. The status 0xD3 is supervisor mode in ARM
    // state with both interrupt kinds masked, so R13 has to match the supervisor entry.
    g_cpu.R[13] = 0x03007FE0;
    g_cpu.cpsr = 0xD3;
    g_cpu.r13_bank[0] = 0x03007F00;
    g_cpu.r13_bank[2] = 0x03007FA0;
    g_cpu.r13_bank[3] = 0x03007FE0;
    session_start_self_heal(s);

    const LaunchOptions& o = s.options;
    // A setting of -1 means no choice was made, and its effect depends on the BIOS mode: the HLE
    // BIOS skips the intro, the real one plays it. Keeping the intro wins over a skip under HLE,
    // while the real BIOS skips only on an explicit 1.
    const bool skip = o.bios_hle ? (!o.bios_hle_keep_intro && (o.bios_skip_intro == 1 || o.bios_skip_intro == -1))
                                 : o.bios_skip_intro == 1;
    // A run that starts from a saved state gets its registers from there, so no boot is prepared
    // or announced.
    if (o.load_state_path.empty()) {
        // 0x08000000 is the start of the cartridge ROM, where the game takes over after the BIOS.
        if (skip) gba::bios_hle_reset(0x08000000);
        if (!o.quiet) {
            std::printf("bios_boot=%s (%s)\n", o.bios_hle ? "HLE" : "LLE", skip ? "intro skipped" : "real intro");
        }
    }
}

// Mod cheats reach guest memory through the bus, as the game's own accesses do.
CheatBusOps cheat_bus_ops(gba::GbaBus& bus) {
    CheatBusOps ops;
    // The callbacks capture nothing and find the bus through this pointer, so the returned set is
    // usable only as long as the bus lives.
    ops.context = &bus;
    ops.read16 = [](void* c, uint32_t a) { return static_cast<gba::GbaBus*>(c)->read16(a); };
    ops.write8 = [](void* c, uint32_t a, uint8_t v) { static_cast<gba::GbaBus*>(c)->write8(a, v); };
    ops.write16 = [](void* c, uint32_t a, uint16_t v) { static_cast<gba::GbaBus*>(c)->write16(a, v); };
    return ops;
}

// Launch-time cheats and the frame-start callback that writes them and tells
// the game's view callback the frame's view.
void install_cheats(Session& s) {
    const char* text = std::getenv("TOLVANE_CHEATS");
    if (text && *text) {
        const LaunchCheats parsed = parse_launch_cheats(text);
        for (const std::string& message : parsed.messages) std::fprintf(stderr, "%s\n", message.c_str());
        for (const LaunchCheat& cheat : parsed.cheats) {
            // The address is turned into a host pointer once, at launch, and a cheat whose range
            // has none is dropped. Later writes go straight to that memory without passing through
            // the bus.
            uint8_t* target = gba::bus_host_pointer(s.bus.get(), cheat.address, cheat.count);
            if (target) s.cheats.push_back({target, cheat.count, cheat.value});
        }
    }
    if (s.mod_cheats) {
        std::string names;
        for (const std::string& name : mods_collect_enabled_cheats()) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "[tolvane:runtime] mod cheats ENABLED count=%zu: %s\n", mods_enabled_cheat_count(),
                     names.c_str());
    }
    // With nothing to do at the start of a frame, no callback is installed.
    if (s.cheats.empty() && !s.mod_cheats && !s.descriptor.view_callback) return;
    // The session is captured by reference, so it must outlive the callback.
    runtime_set_frame_start_callback([&s] {
        // Mod cheats go first, so where both touch the same byte the launch cheat's value is the
        // one that remains.
        if (s.mod_cheats) {
            mods_apply_cheats(cheat_bus_ops(*s.bus));
            // A plain counter that orders no other data, so relaxed access is enough.
            s.mod_cheat_frames.fetch_add(1, std::memory_order_relaxed);
        }
        for (const FixedRamWrite& w : s.cheats) {
            // Written lowest byte first, the GBA's byte order: the value 0x1234 with a count of 2
            // stores 0x34 and then 0x12.
            for (uint32_t i = 0; i < w.count; ++i) w.target[i] = uint8_t(w.value >> (8 * i));
        }
        notify_view_callback(s);
    });
    // Called once right away, so the game's view callback knows the view before the first frame
    // starts.
    notify_view_callback(s);
}

} // namespace

// Runs the steps in the order their results are needed and stops at the first exit code. The ROM's
// path must be known before the mods are validated, the mods' wishes before the machine and the
// view are built, and the bus must exist before devices, save and runtime are connected to it.
// Cheats come after the save is loaded.
int session_start(Session& s) {
    int code;
    if ((code = configure(s)) >= 0) return code;
    load_mod_catalog(s);
    if ((code = load_images(s)) >= 0) return code;
    if ((code = apply_mods_for_launch(s)) >= 0) return code;
    if ((code = build_machine(s)) >= 0) return code;
    configure_view(s);
    attach_devices(s);
    if ((code = configure_save(s)) >= 0) return code;
    attach_runtime(s);
    install_cheats(s);
    session_arm_widescreen_probes(s);
    // The last step's result is passed on unchanged, so it alone decides the return value once the
    // earlier ones have succeeded.
    return session_instrumentation(s);
}

} // namespace tolvane
