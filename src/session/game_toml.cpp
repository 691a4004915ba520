/*
 * Turns line-based configuration text into launch options. The main file is read first and may
 * name a region, which selects further files to read on top of it. Each line is cut into section,
 * key and value, and Reader::apply stores the value straight into the shared LaunchOptions, so a
 * later line or file overwrites an earlier one. Unknown sections and keys are passed over. A
 * rejected value ends the load with an error text, while options stored before it keep their new
 * values.
 */
#include "session/game_toml.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/file_io.hpp"
#include "machine/save_config.hpp"
#include "session/command_line.hpp"

namespace tolvane {
namespace fs = std::filesystem;

namespace {

// A game TOML is a few hundred bytes; a larger file is no configuration.
constexpr uint64_t kGameTomlLimit = 1u << 20;

constexpr const char* kBlanks = " \t\r\n\v\f";

// The result is a view into the caller's text, so it lives no longer than that text; all-blank
// input gives an empty view.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Cuts the line at the first '#' outside double quotes.
std::string_view strip_comment(std::string_view line) {
    // Backslash escapes are not known here: each double quote flips the state. The line a = "x#1"
    // # note keeps "x#1" and loses the note.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

// Removes one pair of outer double quotes; "TBD" counts as empty.
std::string text_value(std::string_view raw) {
    std::string_view v = raw;
    // A lone quote character is both front and back, so the length check keeps it from being taken
    // for a pair.
    if (v.size() > 1 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Tested after the quotes are gone, so TBD counts as empty with or without them.
    if (v == "TBD") return {};
    return std::string(v);
}

// The match is exact and case-sensitive; "True" or "yes" reads as false.
bool boolean_value(const std::string& v) { return v == "true" || v == "1"; }

// Base 0 lets the prefix choose the radix: "0x20000" gives 131072 and "010" gives 8. A leading
// sign is refused because strtoull would accept "-1" and wrap it to a huge number.
bool parse_u64_base0(const std::string& v, uint64_t& out) {
    if (v.empty() || v[0] == '-' || v[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v.c_str(), &end, 0);
    // Overflow shows only in errno, hence the reset before the call. The end check rejects
    // trailing text such as "128K", and out is written only on success.
    if (errno != 0 || end == v.c_str() || *end != '\0') return false;
    out = n;
    return true;
}

// Holds references to the caller's options and error text, so it must not outlive the
// read_game_toml call that builds it.
struct Reader {
    LaunchOptions& o;
    std::string* region;
    std::string& error;
    std::string path;       // absolute, normalised
    std::string base_dir;

    bool apply(const std::string& section, std::string_view key, const std::string& v) {
        if (section == "game") {
            if (key == "short_name") o.short_name = v;
            else if (key == "default_region" && region) *region = v;
        } else if (section == "bios") {
            // An empty path leaves the earlier one standing, so an override file cannot erase it.
            // Relative paths start at the folder of the file being read, not at the working
            // directory.
            if (key == "path") { if (!v.empty()) o.bios_path = resolve_against_dir(base_dir, v); }
            else if (key == "sha1") o.bios_sha1 = ascii_lower(v);
            else if (key == "crc32") o.bios_crc32 = parse_hex_u32_or_zero(v);
            else if (key == "hle") o.bios_hle = boolean_value(v);
            else if (key == "hle_keep_intro") o.bios_hle_keep_intro = boolean_value(v);
            else if (key == "skip_intro") o.bios_skip_intro = boolean_value(v) ? 1 : 0;
        } else if (section == "rom") {
            if (key == "path") { if (!v.empty()) o.rom_path = resolve_against_dir(base_dir, v); }
            else if (key == "sha1") o.rom_sha1 = ascii_lower(v);
            else if (key == "crc32") o.rom_crc32 = parse_hex_u32_or_zero(v);
        } else if (section == "save") {
            if (key == "path") {
                if (!v.empty()) o.save_path = resolve_against_dir(base_dir, v);
            } else if (key == "type" && !v.empty()) {
                int32_t code = 0;
                if (!gba::parse_save_type_name(v, &code)) {
                    error = "invalid [save].type value \"" + v + "\" in " + path +
                            " (expected sram|eeprom|flash512|flash1m)";
                    return false;
                }
                o.save_type = code;
                o.save_type_set = true;
            } else if (key == "size" && !v.empty()) {
                if (!parse_u64_base0(v, o.save_size)) {
                    error = "invalid [save].size value in " + path;
                    return false;
                }
            }
        } else if (section == "video") {
            if (key == "screen") o.screen = v;
            else if (key == "view_width") {
                auto n = parse_int32_clamped(v);
                // A width below 240 or an unreadable number is ignored and the earlier width
                // stays.
                if (n && *n >= 240) o.view_width = *n;
            } else if (key == "widescreen") {
                auto n = parse_int32_clamped(v);
                // The value is added on both sides: 24 gives 240 + 48 = 288. The upper bound keeps
                // the sum within int32_t, as 1073741703 gives 2147483646. This key and view_width
                // set the same option, so the later line wins.
                if (n && *n >= 0 && *n <= 1073741703) o.view_width = 240 + 2 * *n;
            } else if (key == "resize_view") o.resize_view = boolean_value(v);
            else if (key == "sharp_filter") o.sharp_filter = boolean_value(v);
            else if (key == "internal_resolution") {
                auto n = parse_int32_clamped(v);
                // Unlike the view width, a bad value here stops the load.
                if (!n || *n < 1 || *n > 128) {
                    error = "video.internal_resolution must be from 1 through 128";
                    return false;
                }
                o.internal_resolution = *n;
            } else if (key == "affine_filter") o.affine_filter = boolean_value(v);
        } else if (section == "audio") {
            if (key == "shadow") o.audio_shadow = boolean_value(v);
        }
        return true;
    }
};

} // namespace

std::string resolve_against_dir(const std::string& base_dir, std::string_view value) {
    fs::path v(value);
    // A path with only a root directory still goes through the join, where operator/ lets it
    // replace the base folder; on Windows it keeps the base's drive.
    fs::path joined = (v.has_root_name() && v.has_root_directory()) ? v : fs::path(base_dir) / v;
    return joined.lexically_normal().string();
}

bool read_game_toml(const std::string& file, LaunchOptions& options, std::string* region, std::string& error) {
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec).lexically_normal();
    Reader r{options, region, error, abs.string(), abs.parent_path().string()};
    std::vector<uint8_t> bytes;
    const FileRead read = read_regular_file(file, kGameTomlLimit, bytes);
    switch (read.status) {
    case FileReadStatus::ok: break;
    case FileReadStatus::not_regular: error = "config is not a regular file: " + r.path; return false;
    case FileReadStatus::too_large: error = "config file too large: " + r.path; return false;
    default: error = "could not open config " + r.path; return false;
    }
    const std::string content(bytes.begin(), bytes.end());

    std::string section;
    size_t start = 0;
    // Equality is allowed so that an empty last line is still visited. Without a final newline,
    // start moves to size + 1, which is what ends the loop.
    while (start <= content.size()) {
        size_t nl = content.find('\n', start);
        std::string_view line(content.data() + start, (nl == std::string::npos ? content.size() : nl) - start);
        start = nl == std::string::npos ? content.size() + 1 : nl + 1;

        // The comment goes first, so that trimming also removes the blanks before it and the
        // carriage return of a CRLF ending.
        line = trim(strip_comment(line));
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = std::string(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string value = text_value(trim(line.substr(eq + 1)));
        if (!r.apply(section, key, value)) return false;
    }
    return true;
}

bool load_game_config(LaunchOptions& options, std::string& error) {
    if (options.config_path.empty()) return true;
    std::error_code ec;
    fs::file_status status = fs::status(options.config_path, ec);
    if (ec || !fs::exists(status)) {
        // Only this exact path may be absent, which leaves the options as they are; any other
        // missing path is an error.
        if (options.config_path == "game.toml") return true;
        error = "config file does not exist: " + options.config_path;
        return false;
    }
    fs::path main_file = fs::absolute(options.config_path, ec).lexically_normal();
    std::string region;
    if (!read_game_toml(main_file.string(), options, &region, error)) return false;
    if (region.empty()) return true;

    const fs::path dir = main_file.parent_path() / "config";
    // Files run from general to specific, and later ones win. For short name "my_game" and region
    // "us" the order is us.toml, my_game_us.toml, mygame_us.toml. The list is complete before any
    // of them is read, so a short_name set in an override does not change it.
    std::vector<fs::path> overrides{dir / (region + ".toml")};
    const std::string& name = options.short_name;
    if (!name.empty()) overrides.push_back(dir / (name + "_" + region + ".toml"));
    if (name.find('_') != std::string::npos) {
        std::string compact;
        for (char c : name) if (c != '_') compact += c;
        overrides.push_back(dir / (compact + "_" + region + ".toml"));
    }
    for (const auto& file : overrides) {
        if (!path_exists(file.string())) continue;
        // With a null region, default_region in an override is ignored and cannot select further
        // files.
        if (!read_game_toml(file.string(), options, nullptr, error)) return false;
    }
    return true;
}

} // namespace tolvane
