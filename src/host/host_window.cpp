// The host window: creation, teardown, display modes, the window scale and
// the plain accessors.
#include "host/host_window.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_switch.hpp"
#include "host/host_window_state.hpp"
#include "host/menu_presentation.hpp"

namespace tolvane {
namespace {

// Borrowed pointer to a handle owned elsewhere. A successful creation sets it as its last step,
// and destroying that same handle clears it, so the handle must stay at its address while it is
// open.
HostWindow* g_current_window = nullptr;

// Indexed by the display mode number, so the order must match kDisplayWindowed, kDisplayBorderless
// and kDisplayExclusive.
const char* const kDisplayModeNames[] = {"windowed", "fullscreen-borderless", "fullscreen-exclusive"};

// "Set, not empty and not '0'": TOLVANE_WINDOW_HIDDEN and TOLVANE_TOUCH_CONTROLS.
bool env_set_not_zero(const char* name) {
    const char* v = std::getenv(name);
    // The whole string is compared, so "00" and "false" both count as set.
    return v && *v && std::strcmp(v, "0") != 0;
}

// Diagnostic output: when SDL cannot name the display or its mode, nothing is printed and the
// caller carries on.
void print_display_mode(SDL_Window* window, const char* what) {
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return;
    std::fprintf(stderr, "host_window: %s display=%d mode=%dx%d@%dHz\n", what, display, mode.w, mode.h,
                 mode.refresh_rate);
}

// Fills two densities in pixels per millimetre, the display's own and the one for touch. A
// diagonal DPI below 40 is treated as unusable and replaced by the default; a reading of 160 gives
// 160 / 25.4, about 6.3 px/mm.
void query_density(HostWindowState& st) {
    const int display = SDL_GetWindowDisplayIndex(st.window);
    float dpi = 0;
    if (display >= 0 && SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi >= 40.0f) {
        st.display_px_per_mm = dpi / 25.4f;
    } else {
        st.display_px_per_mm = kDefaultPixelsPerMm;
    }
    // Copied before the override is read, so TOLVANE_TOUCH_DPI changes the touch density and
    // leaves display_px_per_mm as measured.
    st.touch_px_per_mm = st.display_px_per_mm;
    if (const char* v = std::getenv("TOLVANE_TOUCH_DPI")) {
        // Text that is not a number parses as 0 and so falls under the same 40 DPI floor, which
        // keeps the measured value.
        const float forced = std::strtof(v, nullptr);
        if (forced >= 40.0f) {
            st.touch_px_per_mm = forced / 25.4f;
            st.touch_dpi_overridden = true;
        }
    }
}

// Tries renderers from most to least wanted: synchronized, plain accelerated, then software. Null
// comes back when the software renderer fails too, with SDL's error still set for the caller to
// print.
SDL_Renderer* create_renderer(SDL_Window* window) {
    // TOLVANE_NO_VSYNC wins when both switches are on; with neither, presentation is
    // unsynchronized.
    if (env_enabled("TOLVANE_VSYNC") && !env_enabled("TOLVANE_NO_VSYNC")) {
        if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC))
            return r;
        std::fprintf(stderr, "host_window: synchronized renderer unavailable; falling back to unsynchronized "
                             "presentation: %s\n", SDL_GetError());
    }
    if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) return r;
    std::fprintf(stderr, "host_window: accelerated renderer failed: %s\n", SDL_GetError());
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// Picks a 32-bit format that the renderer lists itself, so that the colour table can produce
// finished texels. ARGB8888 ends the search at once, while ABGR8888 is only remembered, so a list
// of ABGR then ARGB still yields ARGB. RGB24 is the answer when neither is listed or the query
// fails.
uint32_t choose_upload_format(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return SDL_PIXELFORMAT_RGB24;
    bool abgr = false;
    for (uint32_t i = 0; i < info.num_texture_formats; ++i) {
        if (info.texture_formats[i] == SDL_PIXELFORMAT_ARGB8888) return SDL_PIXELFORMAT_ARGB8888;
        abgr |= info.texture_formats[i] == SDL_PIXELFORMAT_ABGR8888;
    }
    return abgr ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_RGB24;
}

// Must agree with choose_upload_format: the two 32-bit formats have a packing, and RGB24 gets
// none.
int texel_packing(uint32_t format) {
    if (format == SDL_PIXELFORMAT_ARGB8888) return gba::kLcdPackingArgb8888;
    if (format == SDL_PIXELFORMAT_ABGR8888) return gba::kLcdPackingAbgr8888;
    return gba::kLcdPackingNone;
}

// Builds the colour table for the chosen screen model. It depends on upload_format being final,
// because the table's packing is derived from it, so it has to run after the RGB24 retry in
// host_window_create.
void build_colour_model(HostWindowState& st, const char* screen_model) {
    gba::LcdScreen screen = gba::LcdScreen::raw;
    if (screen_model) gba::parse_lcd_model_name(screen_model, std::strlen(screen_model), &screen);
    // Parsed after the caller's name and into the same variable, so a model set by the environment
    // replaces the one passed in.
    if (const char* v = std::getenv("TOLVANE_SCREEN")) gba::parse_lcd_model_name(v, std::strlen(v), &screen);
    gba::LcdModelConfig config;
    config.screen = screen;
    gba::lcd_build_color_table(st.colour, config, texel_packing(st.upload_format));
    // Three bytes a pixel, 240 x 160 x 3 = 115200 at the default size. The cast comes first so
    // that the product is computed in size_t and not in int32_t. A raw model leaves the buffer
    // empty.
    if (!st.colour.raw) st.mapped.assign(size_t(st.base_width) * st.base_height * 3, 0);
}

// Takes things down in reverse order of dependence: textures belong to the renderer, and the
// renderer draws to the window. The null checks let a half-built state pass through, which the
// failure paths of host_window_create rely on.
void release(HostWindowState& st) {
    hd_gpu_destroy(&st.hd_gpu);
    if (st.prescale_texture) SDL_DestroyTexture(st.prescale_texture);
    if (st.frame_texture) SDL_DestroyTexture(st.frame_texture);
    if (st.renderer) SDL_DestroyRenderer(st.renderer);
    if (st.window) SDL_DestroyWindow(st.window);
    st.prescale_texture = st.frame_texture = nullptr;
    st.renderer = nullptr;
    st.window = nullptr;
}

// The gate of the accessors below: null for a disabled handle, which makes setters return and
// getters answer a default. It hands out mutable state even from a const handle, since unique_ptr
// does not pass constness on.
HostWindowState* live(const HostWindow& w) { return w.enabled ? w.state.get() : nullptr; }

} // namespace

// Both are defined here because the header only forward-declares HostWindowState, and unique_ptr
// needs the complete type to delete it.
HostWindow::HostWindow() = default;
HostWindow::~HostWindow() { host_window_close(*this); }

HostWindow* host_window_current() { return g_current_window; }

bool parse_safe_insets(const char* text, int32_t out[4]) {
    int v[4];
    // Parsed into a local array first, so out keeps its old contents when fewer than four numbers
    // are found. "10,-5,0,20" stores 10, 0, 0, 20.
    if (!text || std::sscanf(text, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
    for (int i = 0; i < 4; ++i) out[i] = std::max(v[i], 0);
    return true;
}

bool host_window_create(HostWindow& w, int32_t scale, int32_t width, int32_t height, const char* title,
                        const char* screen_model, bool linear, bool sharp, bool adaptive_view, bool resizable) {
    // An open window is left as it is: the call succeeds and the new arguments have no effect.
    if (w.enabled) return true;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "host_window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
        return false;
    }
    // Unlike video, a failure of audio or of the controllers is logged and creation goes on.
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        std::fprintf(stderr, "host_window: SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
    // Both bits must be set to skip this; if one subsystem is missing, the pair is requested
    // again. The hints come before the init call because SDL's controller drivers consult them
    // while starting.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != (SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR)) {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0)
            std::fprintf(stderr, "host_window: SDL controller/sensor init failed: %s\n", SDL_GetError());
    }

    // Built in a local owner and moved into the handle at the very end, so an early return leaves
    // the handle disabled and untouched.
    auto st = std::make_unique<HostWindowState>();
    // A scale outside the window's range is clamped here, whatever the caller passed.
    st->scale = std::clamp(scale, 1, 8);
    st->base_width = width < 1 ? 240 : width;
    st->base_height = height < 1 ? 160 : height;
    st->size_differs = st->base_width != 240 || st->base_height != 160;
    st->adaptive_view = adaptive_view;
    st->resizable = resizable;
    st->sharp = sharp;
    // Sharp takes precedence: when both are requested, linear is stored as false and the frame
    // texture is sampled with nearest.
    st->linear = linear && !sharp;
    st->base_title = title ? title : "tolvane";

    // An unset variable keeps the default of false; an empty one or "0" turns the controls off
    // explicitly.
    if (const char* v = std::getenv("TOLVANE_TOUCH_CONTROLS")) st->touch_controls = *v && std::strcmp(v, "0") != 0;
    st->pad_visible = st->touch_controls;
    parse_safe_insets(std::getenv("TOLVANE_SAFE_INSETS"), st->safe_insets);

    // SDL reads this hint when a texture is created, so it has to be set before the textures. The
    // frame texture gets its own mode further down, which overrides the hint.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear ? "linear" : "nearest");
    // A base size other than 240x160, or an adaptive view, means that the picture is not tied to
    // one fixed logical size. Such a window is also resizable, even if the caller did not ask for
    // it.
    const bool free_size = st->size_differs || adaptive_view;
    uint32_t flags = env_set_not_zero("TOLVANE_WINDOW_HIDDEN") ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (free_size || resizable) flags |= SDL_WINDOW_RESIZABLE;
    st->window = SDL_CreateWindow(st->base_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  st->scale * st->base_width, st->scale * st->base_height, flags);
    if (!st->window) {
        std::fprintf(stderr, "host_window: SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    query_density(*st);

    st->renderer = create_renderer(st->window);
    if (!st->renderer) {
        std::fprintf(stderr, "host_window: SDL_CreateRenderer failed: %s\n", SDL_GetError());
        release(*st);
        return false;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(st->renderer, &info) == 0) {
        std::fprintf(stderr, "host_window: renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n",
                     info.name ? info.name : "unknown", info.flags,
                     (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no", adaptive_view ? " (adaptive)" : "",
                     st->sharp ? "sharp" : st->linear ? "linear" : "nearest");
    }
    print_display_mode(st->window, "open");

    // The ring is allocated at its full 16384 records, and only when measuring is switched on.
    // cadence_armed is what host_window_destroy checks before it writes the dump.
    if (env_enabled("TOLVANE_PRESENT_CADENCE")) {
        st->cadence.assign(kCadenceRingSize, PresentRecord{});
        st->counter_frequency = st->clock.frequency();
        const char* dump = std::getenv("TOLVANE_PRESENT_CADENCE_DUMP");
        st->cadence_dump_path = dump && *dump ? dump : "_present_cadence.csv";
        st->cadence_armed = true;
    }

    // With a fixed size, SDL scales and letterboxes through the logical size. Otherwise no logical
    // size is set, drawing stays in output pixels, and the draw colour is made black.
    if (free_size) {
        SDL_SetRenderDrawColor(st->renderer, 0, 0, 0, 255);
    } else {
        SDL_RenderSetLogicalSize(st->renderer, st->base_width, st->base_height);
    }

    st->upload_format = choose_upload_format(st->renderer);
    st->frame_texture = SDL_CreateTexture(st->renderer, st->upload_format, SDL_TEXTUREACCESS_STREAMING,
                                          st->base_width, st->base_height);
    // A listed format can still fail to give a streaming texture, so RGB24 is tried once more. The
    // retry is skipped if RGB24 was what just failed. upload_format changes along with the texture
    // because later steps read it.
    if (!st->frame_texture && st->upload_format != SDL_PIXELFORMAT_RGB24) {
        st->upload_format = SDL_PIXELFORMAT_RGB24;
        st->frame_texture = SDL_CreateTexture(st->renderer, st->upload_format, SDL_TEXTUREACCESS_STREAMING,
                                              st->base_width, st->base_height);
    }
    if (!st->frame_texture) {
        std::fprintf(stderr, "host_window: SDL_CreateTexture failed: %s\n", SDL_GetError());
        release(*st);
        return false;
    }
    // The frame is copied as opaque; its alpha is not used for blending.
    SDL_SetTextureBlendMode(st->frame_texture, SDL_BLENDMODE_NONE);
    st->upload_width = st->base_width;
    st->upload_height = st->base_height;
    const uint32_t window_flags = SDL_GetWindowFlags(st->window);
    std::fprintf(stderr, "host_window: upload_format=%s packing=%u hidden=%u focused=%u\n",
                 SDL_GetPixelFormatName(st->upload_format), unsigned(st->upload_format != SDL_PIXELFORMAT_RGB24),
                 unsigned((window_flags & SDL_WINDOW_HIDDEN) != 0),
                 unsigned((window_flags & SDL_WINDOW_INPUT_FOCUS) != 0));
    SDL_SetTextureScaleMode(st->frame_texture, st->linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);

    // The last step that can fail. Input and audio are opened after it, so no failure path has to
    // close them.
    if (!host_imgui_create(*st)) {
        release(*st);
        return false;
    }
    host_input_open(*st);
    build_colour_model(*st, screen_model);
    host_audio_open(*st);

    w.state = std::move(st);
    w.enabled = true;
    g_current_window = &w;
    return true;
}

// Teardown in a fixed order: the reports come first, while the state they read still exists, and
// the window and renderer go last. A second call finds the handle disabled and merely resets it
// again.
void host_window_destroy(HostWindow& w) {
    HostWindowState* st = w.state.get();
    if (w.enabled && st) {
        if (st->cadence_armed && st->presents > 0) {
            if (present_cadence_dump(*st, st->cadence_dump_path)) {
                // The count is capped by the ring: after 20000 presents the message says 16384.
                std::fprintf(stderr, "[present-cadence] dumped %llu presents -> %s\n",
                             static_cast<unsigned long long>(std::min<uint64_t>(st->presents, kCadenceRingSize)),
                             st->cadence_dump_path.c_str());
            } else {
                std::fprintf(stderr, "[present-cadence] cannot write %s\n", st->cadence_dump_path.c_str());
            }
        }
        host_audio_close_device(*st);
        session_health_report(*st, "exit");
        host_audio_release(*st);
        host_input_close(*st);
        host_policies_close(*st);
        // Another handle may have become the current one since, and its pointer must survive this
        // teardown.
        if (g_current_window == &w) g_current_window = nullptr;
        // ImGui goes before release, while the renderer and window it was created with are still
        // there.
        host_imgui_destroy(*st);
        release(*st);
    }
    w.state.reset();
    w.enabled = false;
}

// Called by the destructor, where an escaping exception would end the process. Whatever teardown
// throws is swallowed, and the handle still ends up disabled.
void host_window_close(HostWindow& w) noexcept {
    try {
        host_window_destroy(w);
    } catch (...) {
        w.state.reset();
        w.enabled = false;
    }
}

void host_window_set_title(HostWindow& w, const char* title) {
    HostWindowState* st = live(w);
    if (!st) return;
    st->base_title = title ? title : "";
    SDL_SetWindowTitle(st->window, st->base_title.c_str());
}

bool host_window_assist_enabled(const HostWindow& w) {
    const HostWindowState* st = live(w);
    // The defaults for a disabled handle here and in the getters below equal the initial values in
    // HostWindowState, so callers see the same answer as from an untouched window.
    return st ? st->assist_enabled : true;
}

int32_t host_window_fast_forward_multiplier(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st ? st->fast_forward_multiplier : 4;
}

// Out-of-range modes are clamped, so 5 means exclusive. Asking for the current mode returns early
// and spares a needless switch.
void host_window_set_fullscreen(HostWindow& w, int32_t mode) {
    HostWindowState* st = live(w);
    if (!st) return;
    mode = std::clamp(mode, 0, 2);
    if (mode == st->display_mode) return;
    const uint32_t flags[] = {0, SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN};
    // display_mode is updated only after SDL accepts the change, so on failure it still names the
    // mode in force.
    if (SDL_SetWindowFullscreen(st->window, flags[mode]) != 0) return;
    st->display_mode = mode;
    print_display_mode(st->window, kDisplayModeNames[mode]);
}

int32_t host_window_fullscreen(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st ? st->display_mode : 0;
}

void host_window_step_scale(HostWindow& w, int32_t delta) {
    HostWindowState* st = live(w);
    if (!st || st->display_mode != kDisplayWindowed) return;
    // From scale 3, a delta of 2 gives 5 and a 1200x800 window at the default base size; a delta
    // of 9 stops at 8. At a limit the result equals the current scale, and the window is neither
    // resized nor recentred.
    const int32_t scale = std::clamp(st->scale + delta, 1, 8);
    if (scale == st->scale) return;
    st->scale = scale;
    SDL_SetWindowSize(st->window, scale * st->base_width, scale * st->base_height);
    SDL_SetWindowPosition(st->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

int32_t host_window_scale(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st ? st->scale : 1;
}

void host_window_set_volume(HostWindow& w, int32_t volume) {
    // Stores a percentage, so 130 becomes 100; no SDL call is made here.
    if (HostWindowState* st = live(w)) st->volume = std::clamp(volume, 0, 100);
}

int32_t host_window_volume(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st ? st->volume : 100;
}

// Switching linear on also ends sharp scaling, because the two exclude each other. Switching it
// off leaves sharp as it was.
void host_window_set_linear_filter(HostWindow& w, bool on) {
    HostWindowState* st = live(w);
    if (!st) return;
    if (on) {
        st->sharp = false;
        if (st->prescale_texture) SDL_DestroyTexture(st->prescale_texture);
        st->prescale_texture = nullptr;
        // Cleared together with the texture, so that no size is left describing one that has been
        // destroyed.
        st->prescale_width = st->prescale_height = 0;
    }
    st->linear = on;
    if (st->frame_texture)
        SDL_SetTextureScaleMode(st->frame_texture, on ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool host_window_linear_filter(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st ? st->linear : false;
}

void host_window_set_audio_paused(HostWindow& w, bool enabled) {
    HostWindowState* st = live(w);
    // SDL's second argument means "pause", hence the inversion: true passes 0 and resumes. Device
    // 0 stands for none open.
    if (st && st->audio.device != 0) SDL_PauseAudioDevice(st->audio.device, enabled ? 0 : 1);
}

bool host_window_audio_playing(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st && st->audio.device != 0 && SDL_GetAudioDeviceStatus(st->audio.device) == SDL_AUDIO_PLAYING;
}

void host_window_set_pad_insets(HostWindow& w, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    HostWindowState* st = live(w);
    if (!st) return;
    // The order here is left, right, top, bottom, unlike safe_insets, which runs left, top, right,
    // bottom.
    st->view_margins[0] = left;
    st->view_margins[1] = right;
    st->view_margins[2] = top;
    st->view_margins[3] = bottom;
}

void host_window_set_touch_layout(HostWindow& w, void (*layout)(HostOverlay& overlay)) {
    if (HostWindowState* st = live(w)) st->touch_layout = layout;
}

float host_window_px_per_mm(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st ? st->touch_px_per_mm : kDefaultPixelsPerMm;
}

void host_window_set_overlay_flag(HostWindow& w, bool top_align_in_portrait) {
    if (HostWindowState* st = live(w)) st->top_align_in_portrait = top_align_in_portrait;
}

void host_window_set_fps_readout(HostWindow& w, bool on) {
    HostWindowState* st = live(w);
    // Repeating the current setting must not restart a measurement in progress, so it returns
    // before the counters are reset.
    if (!st || st->fps_readout == on) return;
    st->fps_readout = on;
    st->fps_window_start = 0;
    st->fps_frames = 0;
    st->last_fps = 0.0;
    // Puts the plain title back, so no frame rate stays in the title bar.
    if (!on) SDL_SetWindowTitle(st->window, st->base_title.c_str());
}

bool host_window_fps_readout(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st ? st->fps_readout : false;
}

void host_window_set_settings_menu(HostWindow& w, SettingsMenuModel* menu) {
    // The pointer is borrowed: the menu has to outlive its attachment or be detached with null
    // first.
    if (HostWindowState* st = live(w)) st->settings_menu = menu;
}

SettingsMenuModel* host_window_settings_menu(const HostWindow& w) {
    const HostWindowState* st = live(w);
    return st ? st->settings_menu : nullptr;
}

void host_window_pump_events(HostWindow& w) {
    // Pumping moves events into SDL's queue without removing them, so they wait there for whoever
    // polls next. SDL requires this on the thread that set up video.
    if (live(w)) SDL_PumpEvents();
}

} // namespace tolvane
