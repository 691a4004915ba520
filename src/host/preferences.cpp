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

namespace tolvane {
namespace {

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// The header's name decides: "[Touch]" and "[Audio]" (exact case) are ours.
enum class Header { none, ours, other };
Header header_kind(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '[') return Header::none;
    const std::string rest = line.substr(first);
    return rest.rfind("[Touch]", 0) == 0 || rest.rfind("[Audio]", 0) == 0 ? Header::ours : Header::other;
}

std::string fraction(float value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

} // namespace

void host_window_load_prefs(HostWindow& w, const char* folder) {
    if (!w.enabled || !w.state || !folder) return;
    HostWindowState& st = *w.state;
    HostPreferences& p = st.prefs;
    p.folder = folder;
    const std::string path = p.folder + "/config.ini";
    for (const auto& [key, value] : ini_read_section(path, "Touch")) {
        if (ini_key_is(key, "pad_visible")) {
            st.pad_visible = st.touch_controls && std::strtol(value.c_str(), nullptr, 10) != 0;
            p.pad_visible_saved = true;
        } else if (ini_key_is(key, "toggle_x")) {
            p.toggle_x = std::clamp(std::strtof(value.c_str(), nullptr), 0.0f, 1.0f);
            p.toggle_saved = true;
        } else if (ini_key_is(key, "toggle_y")) {
            p.toggle_y = std::clamp(std::strtof(value.c_str(), nullptr), 0.0f, 1.0f);
            p.toggle_saved = true;
        }
    }
    for (const auto& [key, value] : ini_read_section(path, "Audio")) {
        if (ini_key_is(key, "enhanced")) {
            p.audio_enhanced = std::strtol(value.c_str(), nullptr, 10) != 0;
            p.audio_enhanced_saved = true;
        }
    }
}

std::string preferences_file_text(const std::string& previous, const HostPreferences& p, bool pad_visible) {
    std::vector<std::string> kept;
    bool dropping = false;
    std::istringstream in(previous);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const Header h = header_kind(line);
        if (h == Header::ours) dropping = true;
        else if (h == Header::other) dropping = false;
        if (!dropping) kept.push_back(line);
    }
    while (!kept.empty() && blank(kept.back())) kept.pop_back();

    std::string out;
    for (const std::string& line : kept) out += line + "\n";
    if (!kept.empty()) out += "\n";
    out += "[Touch]\n";
    if (p.pad_visible_saved) out += std::string("pad_visible = ") + (pad_visible ? "1" : "0") + "\n";
    if (p.toggle_saved) {
        out += "toggle_x = " + fraction(p.toggle_x) + "\n";
        out += "toggle_y = " + fraction(p.toggle_y) + "\n";
    }
    if (p.audio_enhanced_saved) out += std::string("\n[Audio]\nenhanced = ") + (p.audio_enhanced ? "1" : "0") + "\n";
    return out;
}

void host_window_save_prefs(HostWindowState& st) {
    const HostPreferences& p = st.prefs;
    if (p.folder.empty()) return;
    const std::string path = p.folder + "/config.ini";
    std::string error;
    const std::vector<uint8_t> bytes = read_whole_file(path, &error);
    std::error_code ec;
    // A file that is there but cannot be read would lose its other sections.
    bool saved = false;
    if (error.empty() || !std::filesystem::exists(path, ec)) {
        error.clear();
        const std::string text = preferences_file_text(std::string(bytes.begin(), bytes.end()), p, st.pad_visible);
        saved = write_file_keep_backup(path, text, &error);
    }
    if (!saved)
        std::fprintf(stderr, "host_window: preferences not saved (%s); the change holds for this session\n",
                     error.c_str());
}

void host_window_set_audio_enhanced(HostWindow& w, bool on) {
    if (!w.enabled || !w.state) return;
    w.state->prefs.audio_enhanced = on;
    w.state->prefs.audio_enhanced_saved = true;
    host_window_save_prefs(*w.state);
}

bool host_window_saved_audio_enhanced(const HostWindow& w, bool* on) {
    if (!w.enabled || !w.state || !w.state->prefs.audio_enhanced_saved) return false;
    if (on) *on = w.state->prefs.audio_enhanced;
    return true;
}

} // namespace tolvane
