#pragma once
// The touch and audio preferences of config.ini's [Touch] and [Audio]
// sections: read once after the window is made, written back whenever the
// player changes one. Only values marked saved are ever written.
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
};

// Stores the folder and reads folder + "/config.ini".
void host_window_load_prefs(HostWindow& window, const char* folder);
// Rewrites config.ini: every other section kept, then [Touch] and [Audio]
// with the saved values. The new file replaces the old one only once
// complete (config.ini.tmp, the old one kept as config.ini.bak); a failure
// prints one notice and the change holds for the session.
void host_window_save_prefs(HostWindowState& state);
void host_window_set_audio_enhanced(HostWindow& window, bool on);
// True with the value when the preferences held an enhanced-audio choice.
bool host_window_saved_audio_enhanced(const HostWindow& window, bool* on);

// config.ini's new text from its current text and the preferences.
std::string preferences_file_text(const std::string& previous, const HostPreferences& prefs, bool pad_visible);

} // namespace tolvane
