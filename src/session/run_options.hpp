#pragma once
// The hosted game's descriptor: filled once by the program entry and passed
// by const reference to the launcher front end and to run_game.
#include <cstdint>
#include <memory>

#include "host/touch_records.hpp"

namespace tolvane {

// The extended view in console pixels.
struct ViewGeometry {
    uint32_t width, left, right, height, top, bottom;
};

// What the per-game view callback sees at each frame start.
struct ViewFrameInfo {
    uint64_t frame;             // PPU frame counter
    ViewGeometry geometry;      // as the PPU holds it
    const uint8_t* io;          // the I/O register block
    uint64_t io_size;           // 1,024
    uint64_t state_generation;  // g_runtime_state_generation: changes at every state load
};

// A netplay session the front end could hand the launch to; none exists in this build.
struct NetplaySession;
struct SettingsItem;
class HostOverlay;

// What the game's touch handler sees at each VBlank.
struct TouchFrameInput {
    uint64_t frame;
    int32_t clock_ms;     // script or host time of this frame
    uint16_t host_keys;   // active low
    uint16_t reserved;
    uint32_t view_width, view_height;
    uint32_t margin_left, margin_right, margin_top, margin_bottom;
    int32_t drawable_width, drawable_height;
    int32_t layout_x, layout_y, layout_width, layout_height;
    int32_t scale;
    float px_per_mm;
    float view_px_per_mm;
    int32_t insets[4];
    uint8_t pad_visible;
    const TouchEvent* events;
    uint64_t event_count;
    const TouchGesture* gestures;
    uint64_t gesture_count;
    const TouchPoint* points;
    uint64_t point_count;
};

// The synthetic keys (active low; the low 10 bits count).
using TouchHandler = uint32_t (*)(const TouchFrameInput& input);

struct RunOptions {
    std::shared_ptr<NetplaySession> netplay_session;
    const char* title = nullptr;
    const char* rom_sha1 = nullptr;
    uint32_t rom_crc32 = 0;
    const char* short_name = nullptr;
    bool view_follows_mods = false;
    void (*view_geometry_hook)(ViewGeometry*, int, int) = nullptr;
    const void* high_resolution = nullptr;  // layer predicate of the high-resolution frame; null: refused
    uint16_t max_view_width = 0;
    uint16_t resize_max_width = 0;
    uint16_t resize_max_height = 0;
    bool resize_view = false;
    uint8_t view_mode = 0;
    float resize_density = 0.0f;
    void (*view_policy_hook)(uint8_t out[2]) = nullptr;
    bool resume_suspend = false;
    uint8_t window_hints[2] = {0, 0};
    bool fps_readout = false;
    bool assist_tools = false;
    uint8_t assist_tools_default = 0;
    uint8_t replay_capture_default = 0;
    uint8_t fast_forward_default = 0;
    uint8_t state_slots = 0;
    uint8_t rewind_seconds = 0;
    uint8_t rewind_interval = 0;
    uint8_t autosave_seconds = 0;
    void (*view_install)(uint32_t left_margin) = nullptr;
    void (*view_callback)(const ViewFrameInfo*) = nullptr;
    TouchHandler touch_handler = nullptr;
    uint32_t touch_claims = 0;
    int32_t touch_pad_default = 0;
    void (*touch_layout)(HostOverlay& overlay) = nullptr;
    int (*debug_command)(const char* request, void (*sink)(void*, const char*), void* context) = nullptr;
    bool solar_sensor = false;
    int64_t (*solar_light_provider)(const void*, uint64_t, uint64_t, uint64_t) = nullptr;
    const SettingsItem* extra_settings = nullptr;
    uint64_t extra_settings_count = 0;
    bool (*settings_get)(const char* key, int32_t* out) = nullptr;
    bool (*settings_set)(const char* key, int32_t value) = nullptr;
    bool (*settings_action)(const char* key) = nullptr;
    bool (*settings_enabled)(const char* key) = nullptr;
    bool (*settings_get_text)(const char* key, char* buffer, uint64_t capacity) = nullptr;
    bool (*settings_set_text)(const char* key, const char* text) = nullptr;
    bool settings_flag = false;
    float gyro_calibration = 0.0f;
    const char* region = nullptr;
    const char* config_file = nullptr;
    const char* config_ini_name = nullptr;
    const char* keybinds_ini_name = nullptr;
    const char* rom_cfg_name = nullptr;
    const char* bios_cfg_name = nullptr;
    // Read only by the launcher.
    const char* save_file_path = nullptr;
    uint64_t expected_save_size = 0;
    // ROM patching offered: a patched-ROM cache folder, and the launcher
    // shown while a patch is enabled.
    bool rom_patching = false;
    // SHA-1 of the one BIOS the launcher accepts; null: the retail BIOS.
    const char* launcher_bios_sha1 = nullptr;
    bool widescreen_capable = false;
    uint16_t widescreen_width = 0;  // --view-width of the fixed widescreen choice
    bool resize_capable = false;
    bool has_gyro = false;
    bool sharp_filter_capable = false;
    uint8_t sharp_filter_default = 0;
    bool affine_filter_capable = false;
    uint8_t affine_filter_default = 0;
    // Aspect choices with their view widths; offered with widescreen_capable.
    const char* const* aspect_names = nullptr;
    const uint16_t* aspect_view_widths = nullptr;
    int32_t aspect_count = 0;
    bool assist_controls = false;  // the launcher shows the rewind and fast-forward controls
    const char* expected_rom_sha1 = nullptr;  // wins over rom_sha1 as the accepted content digest
    const char* expected_patched_sha1 = nullptr;
    const char* main_page_note = nullptr;
    const char* boxart_path = nullptr;
};

} // namespace tolvane
