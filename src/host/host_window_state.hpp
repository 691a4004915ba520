#pragma once
// The host window's state record, shared by the window's own files and by
// tests that drive presentation statistics without a display.
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_presentation.hpp"
#include "host/hd_gpu.hpp"
#include "host/host_audio.hpp"
#include "host/input_state.hpp"
#include "host/menu_input.hpp"
#include "host/pad_pointers.hpp"
#include "host/preferences.hpp"
#include "host/session_health.hpp"
#include "host/window_policies.hpp"
#include "video/lcd_colour.hpp"

struct ImGuiContext;

namespace tolvane {

struct SettingsMenuModel;
class HostOverlay;

// The clocks the window reads; tests replace them.
struct HostClock {
    uint64_t (*counter)() = nullptr;    // performance counter
    uint64_t (*frequency)() = nullptr;  // its ticks a second
    uint32_t (*ticks_ms)() = nullptr;   // milliseconds since start
};
HostClock host_system_clock();

constexpr float kDefaultPixelsPerMm = 3.7795277f;  // 96 dpi
constexpr uint32_t kCadenceRingSize = 16384;

struct PresentRecord {
    uint64_t counter = 0;
    uint64_t refresh = 0;  // compositor refresh count; none on this host
    uint32_t block_us = 0;
    uint32_t gap_us = 0;
    uint8_t fullscreen = 0;
};

struct HostWindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame_texture = nullptr;
    // The OpenGL compositor of high-resolution frames; nothing fills it.
    HdGpuSlot hd_gpu;

    // Upload.
    uint32_t upload_format = SDL_PIXELFORMAT_RGB24;
    std::vector<uint32_t> texels;
    int32_t last_frame_width = 0, last_frame_height = 0;
    int32_t upload_width = 0, upload_height = 0;
    std::vector<uint8_t> downscale;

    // Sharp scaler.
    SDL_Texture* prescale_texture = nullptr;
    int32_t prescale_width = 0, prescale_height = 0;
    bool prescale_fallback_logged = false;

    // Density and insets.
    float touch_px_per_mm = kDefaultPixelsPerMm;
    float display_px_per_mm = kDefaultPixelsPerMm;
    bool touch_dpi_overridden = false;
    int32_t safe_insets[4] = {0, 0, 0, 0};   // left, top, right, bottom
    int32_t view_margins[4] = {0, 0, 0, 0};  // left, right, top, bottom
    bool touch_controls = false;
    bool pad_visible = false;
    PadPointerSlot pad_pointers[kPadPointers];
    // After a touch opened the menu: pointers still to be lifted, then a
    // quiet time in which pointer input stays blocked.
    int32_t menu_held_pointers = 0;
    uint32_t menu_quiet_until = 0;  // ticks; 0 none
    // The game's own marks over the picture; none in this game.
    void (*touch_layout)(HostOverlay& overlay) = nullptr;

    PresentLayout layout_cache;
    bool top_align_in_portrait = false;

    SessionHealth health;

    gba::LcdColorModel colour;
    std::vector<uint8_t> mapped;

    // Base size and filters.
    int32_t base_width = 240, base_height = 160;
    bool size_differs = false;
    bool adaptive_view = false;
    bool resizable = false;
    bool linear = false;
    bool sharp = false;

    bool assist_enabled = true;
    int32_t fast_forward_multiplier = 4;

    HostInputState input;
    HostPreferences prefs;
    HostWindowPolicies policies;

    int32_t scale = 1;
    int32_t display_mode = 0;
    int32_t volume = 100;
    HostAudioState audio;

    // Title and frame-rate readout.
    bool fps_readout = false;
    double last_fps = 0.0;
    std::string base_title;
    uint32_t fps_window_start = 0;
    int32_t fps_frames = 0;

    // Present cadence.
    std::vector<PresentRecord> cadence;
    uint64_t presents = 0;
    uint64_t counter_frequency = 0;
    uint64_t previous_present = 0;
    bool cadence_armed = false;
    std::string cadence_dump_path;

    // Settings menu (not owned), the ImGui context that draws it, and its
    // navigation input.
    SettingsMenuModel* settings_menu = nullptr;
    ImGuiContext* imgui = nullptr;
    bool imgui_ready = false;
    MenuInputState menu_input;

    HostClock clock = host_system_clock();
};

// One present's cadence record from the counter before (t0) and after (t1)
// the present call; prints the cadence line at every 360th present.
void present_cadence_record(HostWindowState& state, uint64_t t0, uint64_t t1);
// The kept records as CSV; false when the file cannot be written.
bool present_cadence_dump(const HostWindowState& state, const std::string& path);
// The cadence line over the last min(presents, 360) records.
std::string present_cadence_line(const HostWindowState& state);

} // namespace tolvane
