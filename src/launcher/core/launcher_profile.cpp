/*
 * Loads and saves the launcher's sections of an INI file and looks up a quoted path in a TOML
 * file. Loading streams the file through one section reader, which hands key and value pairs to a
 * lambda that fills the caller's struct; keys that are absent leave the values already there.
 * Saving rereads the file, keeps the lines of other sections, appends its own section at the end
 * and commits the result through a temporary file. The launcher and solar savers both rewrite the
 * same kind of file this way, so two saves to one path must not overlap, or the later one can drop
 * what the earlier one wrote.
 */
#include "launcher/core/launcher_profile.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/file_commit.hpp"
#include "launcher/input/fixed_text.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The position is the number kept in the profile and the name is what goes into the file: 2 is
// stored as "frontlit". The loops and range checks below use a literal 5 and 4, so they must
// change together with this list.
constexpr const char* kScreens[] = {"raw", "unlit", "frontlit", "backlit", "classic"};

// Returns an owned string, so the result stays valid after the temporary substrings passed by the
// callers are gone.
std::string trim(const std::string& text, const char* blanks) { return std::string(strip(text, blanks)); }


// Reads the lines of one section; `apply` gets each key and value.
template <typename Apply>
bool read_section(const std::string& path, const char* header, Apply apply) {
    // Binary mode leaves carriage returns in the lines on every platform; the trimming below
    // removes them.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bool inside = false;
    std::string line;
    size_t header_size = std::char_traits<char>::length(header);
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        size_t end = line.find_last_not_of(" \t\r\n");
        // For a line holding just a carriage return, end is npos and the length wraps round to 0,
        // which gives an empty line that the next test drops.
        line = line.substr(start, end - start + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // Compares only the header's own length, so "[Launcher] ; note" still matches. The
            // closing bracket is part of the header, so "[Launcher2]" does not.
            inside = line.compare(0, header_size, header) == 0;
            continue;
        }
        if (!inside) continue;
        // Splits at the first equals sign, so a value may contain more of them: "rom_patch_path =
        // a=b" yields "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        apply(trim(line.substr(0, eq), " \t"), trim(line.substr(eq + 1), " \t"));
    }
    // True means the file could be opened, even if the section was not in it.
    return true;
}

// A file that cannot be opened gives an empty list, which lets a first save create it. Carriage
// returns are stripped here and the savers write plain line feeds, so a saved file ends up with LF
// endings.
std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool is_header(const std::string& line, const char* header) {
    size_t start = line.find_first_not_of(" \t");
    return start != std::string::npos && line.compare(start, std::char_traits<char>::length(header), header) == 0;
}

bool starts_section(const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    return start != std::string::npos && line[start] == '[';
}

// The whole new file goes to a temporary file first and replaces config.ini
// only once complete, so a failed write never loses the other sections.
bool commit_text(const std::string& path, const std::string& text) {
    // Sits beside the target, so the replacement stays within one folder and need not cross to
    // another volume.
    std::string temp = path + ".tmp";
    {
        // The enclosing block closes the stream before the replacement, since Windows can refuse
        // to move a file that is still open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        // Pushes buffered text out now, so that a full disk shows up in the check below and not
        // after the old file has been replaced.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (replace_file_keep_backup(temp, path, nullptr)) return true;
    std::remove(temp.c_str());
    return false;
}

std::string format_float(float value) {
    char text[32];
    // Writes up to six significant digits without trailing zeros: 1.0 becomes "1" and 1.25 stays
    // "1.25".
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

} // namespace

// An index outside 0 to 4 gives "raw", so the saver writes a name that the loader can read back.
const char* launcher_screen_name(int32_t screen) { return screen >= 0 && screen < 5 ? kScreens[screen] : "raw"; }

// Works in two steps: copy what the section holds, then bring the numbers into range. If the file
// cannot be opened, it returns before the second step and leaves the profile as the caller set it.
void launcher_profile_load(const std::string& path, LauncherProfile& p) {
    bool readable = read_section(path, "[Launcher]", [&](const std::string& key, const std::string& value) {
        // atoi turns text that is not a number into 0, and the range checks after the read settle
        // the result: "scale = abc" becomes 0 and then 1, while "scale = 12" becomes 8.
        const char* v = value.c_str();
        if (key == "scale") p.scale = std::atoi(v);
        else if (key == "fullscreen") p.fullscreen = std::atoi(v);
        else if (key == "linear_filter") p.linear_filter = std::atoi(v);
        else if (key == "sharp_filter") p.sharp_filter = std::atoi(v);
        else if (key == "affine_filter") p.affine_filter = std::atoi(v);
        else if (key == "screen") {
            // Reset first, so an unknown name means "raw" and does not keep the previous value.
            p.screen = 0;
            for (int i = 0; i < 5; ++i)
                if (value == kScreens[i]) p.screen = i;
        } else if (key == "volume") p.volume = std::atoi(v);
        else if (key == "player_source") p.player_source = std::clamp(std::atoi(v), 0, 2);
        else if (key == "player_guid") p.player_guid = value;
        else if (key == "skip_launcher") p.skip_launcher = std::atoi(v);
        else if (key == "widescreen") p.widescreen = std::atoi(v);
        else if (key == "aspect_index") p.aspect_index = std::atoi(v);
        else if (key == "adaptive_view") p.adaptive_view = std::atoi(v);
        else if (key == "netplay_view") p.netplay_view = std::atoi(v);
        else if (key == "gyro_sensitivity") p.gyro_sensitivity = std::strtof(v, nullptr);
        else if (key == "assist_tools") p.assist_tools = std::atoi(v);
        else if (key == "assist_fast_forward_multiplier") p.assist_fast_forward_multiplier = std::atoi(v);
        else if (key == "assist_rewind_key") p.assist_rewind_key = std::atoi(v);
        else if (key == "assist_fast_key") p.assist_fast_key = std::atoi(v);
        else if (key == "assist_rewind_pad") p.assist_rewind_pad = std::atoi(v);
        else if (key == "assist_fast_pad") p.assist_fast_pad = std::atoi(v);
        else if (key == "rom_patch_enabled") p.rom_patch_enabled = std::atoi(v);
        else if (key == "rom_patch_path") p.rom_patch_path = value;
    });
    std::fprintf(stderr, "[tolvane:launcher-profile] load path=\"%s\" readable=%d\n", path.c_str(), readable ? 1 : 0);
    if (!readable) return;
    p.scale = std::clamp(p.scale, 1, 8);
    p.volume = std::clamp(p.volume, 0, 100);
    // Screen and fullscreen are choices, not amounts, so a bad number falls back to 0 where volume
    // is pulled to the nearest limit: fullscreen 5 becomes 0, volume 500 becomes 100.
    if (p.screen < 0 || p.screen > 4) p.screen = 0;
    if (p.fullscreen < 0 || p.fullscreen > 2) p.fullscreen = 0;
    // Written as a negated comparison so that NaN, which strtof accepts as text, also lands on
    // 0.25; a plain "less than" would let it through.
    if (!(p.gyro_sensitivity >= 0.25f)) p.gyro_sensitivity = 0.25f;
    if (p.gyro_sensitivity > 4.0f) p.gyro_sensitivity = 4.0f;
    p.assist_tools = std::clamp(p.assist_tools, -1, 1);
    // Patching stays on only with a path to go with it, and any other non-zero number is
    // normalized to 1.
    if (p.rom_patch_enabled) p.rom_patch_enabled = p.rom_patch_path.empty() ? 0 : 1;
}

// Replaces the whole section with the fields below, so comments and unknown keys inside it are not
// carried over, and the section moves to the end of the file.
void launcher_profile_save(const std::string& path, const LauncherProfile& p) {
    std::vector<std::string> kept;
    bool inside = false;
    for (const std::string& line : read_lines(path)) {
        // Decided afresh at each header, so a repeated [Launcher] section is left out too and a
        // single one remains after the save.
        if (starts_section(line)) inside = is_header(line, "[Launcher]");
        if (!inside) kept.push_back(line);
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();
    std::ostringstream out;
    for (const std::string& line : kept) out << line << '\n';
    // Trailing blank lines were removed just before, so this puts back exactly one separator;
    // without that trimming the gap would grow with each save.
    if (!kept.empty()) out << '\n';
    out << "[Launcher]\n"
        << "scale = " << p.scale << '\n'
        << "fullscreen = " << p.fullscreen << '\n'
        << "linear_filter = " << p.linear_filter << '\n'
        << "sharp_filter = " << p.sharp_filter << '\n'
        << "affine_filter = " << p.affine_filter << '\n'
        << "screen = " << launcher_screen_name(p.screen) << '\n'
        << "volume = " << p.volume << '\n'
        << "player_source = " << p.player_source << '\n'
        << "player_guid = " << p.player_guid << '\n'
        << "skip_launcher = " << p.skip_launcher << '\n'
        << "widescreen = " << p.widescreen << '\n'
        << "aspect_index = " << p.aspect_index << '\n'
        << "adaptive_view = " << p.adaptive_view << '\n'
        << "netplay_view = " << p.netplay_view << '\n'
        << "gyro_sensitivity = " << format_float(p.gyro_sensitivity) << '\n'
        << "assist_tools = " << p.assist_tools << '\n'
        << "assist_fast_forward_multiplier = " << p.assist_fast_forward_multiplier << '\n'
        << "assist_rewind_key = " << p.assist_rewind_key << '\n'
        << "assist_fast_key = " << p.assist_fast_key << '\n'
        << "assist_rewind_pad = " << p.assist_rewind_pad << '\n'
        << "assist_fast_pad = " << p.assist_fast_pad << '\n'
        << "rom_patch_enabled = " << p.rom_patch_enabled << '\n'
        << "rom_patch_path = " << p.rom_patch_path << '\n';
    // A failed save is only logged; the caller gets no result to test.
    if (!commit_text(path, out.str())) {
        std::fprintf(stderr, "[tolvane:launcher-profile] save path=\"%s\" written=0\n", path.c_str());
        return;
    }
    std::fprintf(stderr, "[tolvane:launcher-profile] save path=\"%s\" written=1 volume=%d fullscreen=%d\n",
                 path.c_str(), p.volume, p.fullscreen);
}

// Any source other than "manual" counts as 0, which the saver writes as "live". The read result is
// ignored, so a missing file simply leaves the caller's values.
void launcher_profile_load_solar(const std::string& path, LauncherSolarProfile& s) {
    read_section(path, "[Solar]", [&](const std::string& key, const std::string& value) {
        if (key == "zip") s.zip = value;
        else if (key == "country") s.country = value;
        else if (key == "source") s.source = value == "manual" ? 1 : 0;
        else if (key == "manual_step") s.manual_step = uint32_t(std::atoi(value.c_str()));
        else if (key == "full_sun") s.full_sun = uint32_t(std::atoi(value.c_str()));
    });
}

// Unlike the launcher section, this one keeps keys it does not know: they are set aside and
// written back after its own. kKeys must list every key written below, or the old line would be
// kept beside the new one.
void launcher_profile_save_solar(const std::string& path, const LauncherSolarProfile& s) {
    static const char* const kKeys[] = {"zip", "country", "source", "manual_step", "full_sun"};
    std::vector<std::string> kept, aside;
    bool inside = false;
    for (const std::string& line : read_lines(path)) {
        if (starts_section(line)) {
            inside = is_header(line, "[Solar]");
            // The old header is dropped because a new one is written below.
            if (inside) continue;
        }
        if (!inside) {
            kept.push_back(line);
            continue;
        }
        size_t eq = line.find('=');
        // Blank lines and lines without an equals sign inside the section are dropped. A comment
        // such as "# a = b" has one, so it is kept, though it moves below the known keys.
        if (trim(line, " \t").empty() || eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq), " \t");
        bool ours = false;
        for (const char* k : kKeys) ours |= key == k;
        if (!ours) aside.push_back(line);
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();
    std::ostringstream out;
    for (const std::string& line : kept) out << line << '\n';
    if (!kept.empty()) out << '\n';
    out << "[Solar]\n"
        << "zip = " << s.zip << '\n'
        << "country = " << s.country << '\n'
        << "source = " << (s.source ? "manual" : "live") << '\n'
        << "manual_step = " << s.manual_step << '\n'
        << "full_sun = " << s.full_sun << '\n';
    for (const std::string& line : aside) out << line << '\n';
    commit_text(path, out.str());
}

// Reads just enough TOML for a double-quoted value on one line. It returns an empty string when
// the file, section or key is missing or the value is empty, so callers cannot tell these apart.
std::string game_toml_read_path(const std::string& toml_path, const std::string& section, const std::string& key) {
    std::ifstream in(toml_path, std::ios::binary);
    if (!in) return {};
    std::string current, line, value;
    bool found = false;
    // Stops at the first usable match, whereas in the INI loaders above a repeated key takes its
    // last value.
    while (!found && std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#' || line[start] == ';') continue;
        if (line[start] == '[') {
            size_t close = line.find(']', start + 1);
            // Takes the text between the brackets as it stands, so a dotted header such as [a.b]
            // is matched by passing "a.b". A header without a closing bracket leaves the current
            // section unchanged.
            if (close != std::string::npos) current = line.substr(start + 1, close - start - 1);
            continue;
        }
        if (current != section) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(start, eq - start);
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name != key) continue;
        // The value ends at its closing quote: a comment after it may hold
        // quotes of its own.
        size_t open = line.find('"', eq + 1);
        // A missing opening quote passes its npos on, so the one test below covers both quotes. An
        // unquoted value is skipped and the search goes on.
        size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos) continue;
        value = line.substr(open + 1, close - open - 1);
        found = true;
    }
    if (value.empty()) return {};
    fs::path given = fs::path(value);
    if (given.is_absolute()) return value;
    // Relative paths count from the folder of the TOML file, not the working directory:
    // "../iso/a.bin" in /g/game.toml leads to /iso/a.bin.
    fs::path joined = fs::path(toml_path).parent_path() / given;
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet. The error_code overload
    // reports filesystem errors without throwing, and the plain joined path is then returned.
    fs::path canonical = fs::weakly_canonical(joined, ec);
    return ec ? joined.string() : canonical.string();
}

} // namespace tolvane
