#pragma once
// The session's one host window: an SDL window with its renderer and the
// streaming texture that receives the game's picture. Every operation takes
// the handle and does nothing (or answers its default) while it is disabled,
// so a headless session can hold a cleared handle and call any of them.
#include <cstdint>
#include <memory>

namespace tolvane {

struct HostWindowState;
struct SettingsMenuModel;
class HostOverlay;

struct HostWindow {
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool enabled = false;
    std::unique_ptr<HostWindowState> state;
    uint8_t hint = 0;  // the game's first window hint, stored before the window is made
};

// Display modes of host_window_set_fullscreen.
enum : int32_t { kDisplayWindowed = 0, kDisplayBorderless = 1, kDisplayExclusive = 2 };

// Opens the window, renderer and frame texture; scale is clamped to 1..8 and
// a base width or height below 1 becomes 240 or 160. All or nothing: on
// failure everything made so far is released and false returned.
bool host_window_create(HostWindow& window, int32_t scale, int32_t width, int32_t height, const char* title,
                        const char* screen_model, bool linear, bool sharp, bool adaptive_view, bool resizable);
// Dumps the present-cadence file when armed, prints the exit health report
// and releases everything; harmless on a disabled handle.
void host_window_destroy(HostWindow& window);
// The same, for scope exits; never throws.
void host_window_close(HostWindow& window) noexcept;

void host_window_set_title(HostWindow& window, const char* title);
bool host_window_assist_enabled(const HostWindow& window);
int32_t host_window_fast_forward_multiplier(const HostWindow& window);
void host_window_set_fullscreen(HostWindow& window, int32_t mode);
int32_t host_window_fullscreen(const HostWindow& window);
// Only while windowed: scale + delta within 1..8, the window resized to it
// and centred.
void host_window_step_scale(HostWindow& window, int32_t delta);
int32_t host_window_scale(const HostWindow& window);
void host_window_set_volume(HostWindow& window, int32_t volume);
int32_t host_window_volume(const HostWindow& window);
void host_window_set_linear_filter(HostWindow& window, bool on);
bool host_window_linear_filter(const HostWindow& window);
// The SDL audio device: resumed (true) or paused (false), when one is open;
// playing is true while an open device's status is playing.
void host_window_set_audio_paused(HostWindow& window, bool enabled);
bool host_window_audio_playing(const HostWindow& window);
void host_window_set_pad_insets(HostWindow& window, int32_t left, int32_t right, int32_t top, int32_t bottom);
float host_window_px_per_mm(const HostWindow& window);
// The game's own drawing over the picture, given the overlay; null for none.
void host_window_set_touch_layout(HostWindow& window, void (*layout)(HostOverlay& overlay));
void host_window_set_overlay_flag(HostWindow& window, bool top_align_in_portrait);
void host_window_set_fps_readout(HostWindow& window, bool on);
bool host_window_fps_readout(const HostWindow& window);
// Attaches the settings menu (not owned); null detaches it.
void host_window_set_settings_menu(HostWindow& window, SettingsMenuModel* menu);
SettingsMenuModel* host_window_settings_menu(const HostWindow& window);
// Lets SDL collect events while guest code runs between presents.
void host_window_pump_events(HostWindow& window);

// The process-wide window of the last successful creation, or null.
HostWindow* host_window_current();

// "l,t,r,b": four numbers or nothing; negative values count as 0.
bool parse_safe_insets(const char* text, int32_t out[4]);

} // namespace tolvane
