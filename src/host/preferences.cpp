/*
 * Keeps the window's choices in config.ini and changes single launcher settings in the file that
 * launcher_config names. Loading stores the folder and fills HostPreferences, where a saved mark
 * beside a choice tells that it was in the file or has been made since. The store functions change
 * the value and its mark in memory first and then have host_window_save_prefs rewrite the file.
 * That rewrite copies foreign sections from the old text and builds its own sections anew from the
 * marked choices, so an unmarked choice leaves no line behind.
 */
#include "host/preferences.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "common/backup_write.hpp"
#include "common/file_io.hpp"
#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "host/ini_reader.hpp"
#include "launcher/input/ini_lines.hpp"

namespace tolvane {
namespace {

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// The header's name decides: "[Touch]", "[Audio]" and "[Display]" (exact
// case) are ours.
enum class Header { none, ours, other };
// Compares only the start of the line, so "[Touch] ; note" is ours while "[touch]" is another's.
// Header::none means the line belongs to the section above it.
Header header_kind(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '[') return Header::none;
    const std::string rest = line.substr(first);
    for (const char* ours : {"[Touch]", "[Audio]", "[Display]"})
        if (rest.rfind(ours, 0) == 0) return Header::ours;
    return Header::other;
}

using Choice = bool HostPreferences::*;

// A choice stored with its saved mark, then the file written.
bool store_choice(HostWindow& w, Choice value, Choice saved, bool on) {
    if (!w.enabled || !w.state) return false;
    // Memory is changed before the file is written, so the choice holds for this session even when
    // the result is false.
    w.state->prefs.*value = on;
    w.state->prefs.*saved = true;
    return host_window_save_prefs(*w.state);
}

bool saved_choice(const HostWindow& w, Choice value, Choice saved, bool* on) {
    // Without a saved mark the caller's value is left as it was, so a default put there beforehand
    // survives.
    if (!w.enabled || !w.state || !(w.state->prefs.*saved)) return false;
    if (on) *on = w.state->prefs.*value;
    return true;
}

void report_not_saved(const std::string& error) {
    std::fprintf(stderr, "host_window: preferences not saved (%s); the change holds for this session\n",
                 error.c_str());
}

// Default stream formatting gives up to six significant digits and no trailing zeros: 0.5 stays
// "0.5" and 0.1234567 becomes "0.123457".
std::string fraction(float value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

} // namespace

std::string host_preference_folder() {
    const std::string exe = executable_path();
    // Falls back to the working directory when the program's path is unknown.
    return exe.empty() ? "." : std::filesystem::path(exe).parent_path().string();
}

void host_window_load_prefs(HostWindow& w, const char* folder) {
    if (!w.enabled || !w.state || !folder) return;
    HostWindowState& st = *w.state;
    HostPreferences& p = st.prefs;
    // Stored before anything is read, so a later save has a place to write even if there is no
    // config.ini yet.
    p.folder = folder;
    const std::string path = p.folder + "/config.ini";
    for (const auto& [key, value] : ini_read_section(path, "Touch")) {
        if (ini_key_is(key, "pad_visible")) {
            // A saved 1 shows the pad only with touch controls on, so st.touch_controls has to be
            // set before loading.
            st.pad_visible = st.touch_controls && std::strtol(value.c_str(), nullptr, 10) != 0;
            p.pad_visible_saved = true;
        } else if (ini_key_is(key, "toggle_x")) {
            // Positions are held to 0 to 1, the range pad_layout expects; text that is no number
            // reads as 0. Either coordinate alone sets the mark, and the other keeps the value it
            // had.
            p.toggle_x = std::clamp(std::strtof(value.c_str(), nullptr), 0.0f, 1.0f);
            p.toggle_saved = true;
        } else if (ini_key_is(key, "toggle_y")) {
            p.toggle_y = std::clamp(std::strtof(value.c_str(), nullptr), 0.0f, 1.0f);
            p.toggle_saved = true;
        }
    }
    for (const auto& [key, value] : ini_read_section(path, "Audio")) {
        if (ini_key_is(key, "enhanced")) {
            // Any integer but zero turns the choice on. A word such as "true" parses as 0 and
            // turns it off.
            p.audio_enhanced = std::strtol(value.c_str(), nullptr, 10) != 0;
            p.audio_enhanced_saved = true;
        }
    }
    for (const auto& [key, value] : ini_read_section(path, "Display")) {
        if (ini_key_is(key, "fps_readout")) {
            p.fps_readout = std::strtol(value.c_str(), nullptr, 10) != 0;
            p.fps_readout_saved = true;
        }
    }
}

// Builds the new file text from the old one without touching the disk. The pad's visibility is a
// separate argument because its current value lives in HostWindowState, not in the preferences.
std::string preferences_file_text(const std::string& previous, const HostPreferences& p, bool pad_visible) {
    std::vector<std::string> kept;
    bool dropping = false;
    std::istringstream in(previous);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const Header h = header_kind(line);
        // Dropping lasts from one of our headers to the next foreign one, so unknown keys and
        // comments inside our sections are lost on a save. Lines before the first header are kept.
        if (h == Header::ours) dropping = true;
        else if (h == Header::other) dropping = false;
        if (!dropping) kept.push_back(line);
    }
    while (!kept.empty() && blank(kept.back())) kept.pop_back();

    std::string out;
    for (const std::string& line : kept) out += line + "\n";
    // Trailing blank lines were trimmed above and exactly one is put back here, so repeated saves
    // do not make the file grow.
    if (!kept.empty()) out += "\n";
    out += "[Touch]\n";
    if (p.pad_visible_saved) out += std::string("pad_visible = ") + (pad_visible ? "1" : "0") + "\n";
    // The two coordinates share one mark and are written as a pair.
    if (p.toggle_saved) {
        out += "toggle_x = " + fraction(p.toggle_x) + "\n";
        out += "toggle_y = " + fraction(p.toggle_y) + "\n";
    }
    if (p.audio_enhanced_saved) out += std::string("\n[Audio]\nenhanced = ") + (p.audio_enhanced ? "1" : "0") + "\n";
    if (p.fps_readout_saved) out += std::string("\n[Display]\nfps_readout = ") + (p.fps_readout ? "1" : "0") + "\n";
    return out;
}

bool host_window_save_prefs(HostWindowState& st) {
    const HostPreferences& p = st.prefs;
    // Without a folder nothing is tried and no message is printed.
    if (p.folder.empty()) return false;
    const std::string path = p.folder + "/config.ini";
    std::string error;
    const std::vector<uint8_t> bytes = read_whole_file(path, &error);
    std::error_code ec;
    // A file that is there but cannot be read would lose its other sections.
    bool saved = false;
    // A read error is accepted when the file does not exist: the text then starts out empty and a
    // new file is written.
    if (error.empty() || !std::filesystem::exists(path, ec)) {
        // Drops the read error of a missing file, so that a report below names only a failed
        // write.
        error.clear();
        const std::string text = preferences_file_text(std::string(bytes.begin(), bytes.end()), p, st.pad_visible);
        saved = write_file_keep_backup(path, text, &error);
    }
    if (!saved) report_not_saved(error);
    return saved;
}

bool host_window_set_audio_enhanced(HostWindow& w, bool on) {
    return store_choice(w, &HostPreferences::audio_enhanced, &HostPreferences::audio_enhanced_saved, on);
}

bool host_window_saved_audio_enhanced(const HostWindow& w, bool* on) {
    return saved_choice(w, &HostPreferences::audio_enhanced, &HostPreferences::audio_enhanced_saved, on);
}

bool host_window_store_fps_readout(HostWindow& w, bool on) {
    return store_choice(w, &HostPreferences::fps_readout, &HostPreferences::fps_readout_saved, on);
}

bool host_window_saved_fps_readout(const HostWindow& w, bool* on) {
    return saved_choice(w, &HostPreferences::fps_readout, &HostPreferences::fps_readout_saved, on);
}

// Changes one key in the launcher's file and leaves the running window's state alone; the caller
// applies the value itself if it should take effect now.
bool host_window_store_launcher_setting(HostWindow& w, const char* key, int32_t value) {
    if (!w.enabled || !w.state || !key || w.state->prefs.launcher_config.empty()) return false;
    const std::string& path = w.state->prefs.launcher_config;
    std::vector<std::string> lines;
    std::string error;
    // A file that is there but cannot be read would lose its other lines.
    if (read_text_lines(path, lines, &error) == TextFileRead::failed) {
        report_not_saved(error);
        return false;
    }
    // Sets the key's whole line in the section, for example "scale = 3"; the other lines go back
    // into the text below.
    ini_lines_set(lines, "Launcher", key, std::string(key) + " = " + std::to_string(value));
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (!write_file_keep_backup(path, text, &error)) {
        report_not_saved(error);
        return false;
    }
    return true;
}

// Keys that are absent leave the defaults of SavedDisplaySettings in place, so the result can be
// used even when the section is empty.
SavedDisplaySettings read_saved_display_settings(const std::string& config_path) {
    SavedDisplaySettings saved;
    for (const auto& [key, value] : ini_read_section(config_path, "Launcher")) {
        const int32_t n = int32_t(std::strtol(value.c_str(), nullptr, 10));
        // Scale and volume are pulled to the nearest limit, a scale of 12 becoming 8 and 0
        // becoming 1, but a fullscreen value outside 0 to 2 falls back to 0, so 5 does not turn
        // into 2.
        if (ini_key_is(key, "scale")) saved.scale = std::clamp(n, 1, 8);
        else if (ini_key_is(key, "volume")) saved.volume = std::clamp(n, 0, 100);
        else if (ini_key_is(key, "fullscreen")) saved.fullscreen = n >= 0 && n <= 2 ? n : 0;
        else if (ini_key_is(key, "linear_filter")) saved.linear_filter = n != 0;
    }
    return saved;
}

} // namespace tolvane
