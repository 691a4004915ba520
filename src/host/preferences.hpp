#pragma once
// The touch, audio and display preferences of config.ini's [Touch], [Audio]
// and [Display] sections: read once after the window is made, written back
// whenever the player changes one. Only values marked saved are ever
// written. The display settings the launcher also offers (scale, volume,
// display mode, linear filter) are kept in its [Launcher] section instead,
// where both read them.
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

struct HostWindow;
struct HostWindowState;

struct HostPreferences {
    std::string folder;  // empty: nothing is written
    bool pad_visible_saved = false;
    bool toggle_saved = false;
    float toggle_x = 0.0f, toggle_y = 0.0f;  // fractions of the usable width and height
    bool audio_enhanced = false;
    bool audio_enhanced_saved = false;
    bool fps_readout = false;
    bool fps_readout_saved = false;
    std::string launcher_config;  // the config file holding [Launcher]; empty: not stored
};

// The folder of the preference files: the real executable's, or "." when
// it cannot be told.
std::string host_preference_folder();

// Stores the folder and reads folder + "/config.ini".
void host_window_load_prefs(HostWindow& window, const char* folder);
// Rewrites config.ini: every other section kept, then [Touch] and [Audio]
// with the saved values. The new file replaces the old one only once
// complete (config.ini.tmp, the old one kept as config.ini.bak); a failure
// prints one notice and the change holds for the session. True when saved.
bool host_window_save_prefs(HostWindowState& state);
bool host_window_set_audio_enhanced(HostWindow& window, bool on);
// True with the value when the preferences held an enhanced-audio choice.
bool host_window_saved_audio_enhanced(const HostWindow& window, bool* on);
// The FPS readout choice, kept in [Display].
bool host_window_store_fps_readout(HostWindow& window, bool on);
bool host_window_saved_fps_readout(const HostWindow& window, bool* on);

// One [Launcher] display setting ("scale", "volume", "fullscreen",
// "linear_filter") set in place in the launcher's config file, every other
// line kept. True when the file was written; a failure prints one notice.
bool host_window_store_launcher_setting(HostWindow& window, const char* key, int32_t value);

// The [Launcher] display settings a config file holds, limited as the
// launcher limits them; a key that is not there stays unset.
struct SavedDisplaySettings {
    std::optional<int32_t> scale, volume, fullscreen;
    std::optional<bool> linear_filter;
};
SavedDisplaySettings read_saved_display_settings(const std::string& config_path);

// config.ini's new text from its current text and the preferences.
std::string preferences_file_text(const std::string& previous, const HostPreferences& prefs, bool pad_visible);

} // namespace tolvane
