/*
 * Carries settings between LauncherSettings and an INI file, driven by one table that ties a
 * section and key to a field's byte offset, its kind and its limits. Import reads the file line by
 * line, tracks the current section and passes key and value to apply_line, which finds the row and
 * stores the parsed value. Export walks the same table, compares two settings blocks and sends the
 * differences to the input layer's setter. A row whose feature the host descriptor does not offer
 * is skipped both ways. Values that fail to parse or fall out of range leave the field, or the
 * file, as it was.
 */
#include "launcher/core/snes_config.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/input/fixed_text.hpp"

namespace tolvane {
namespace {

// Text fields are char arrays copied as they are. The other kinds are held as int32_t and differ
// just in how the file spells them.
enum class Kind { Text, Boolean, Integer, Renderer, Vsync, Aspect };

// The offset and size let one loop reach any field through a char pointer, so they must describe a
// char array for Kind::Text and an int32_t for the rest.
struct SnesConfigKey {
    const char* section;
    const char* key;
    size_t offset;
    size_t size;
    // Null means the row applies to any host; otherwise the named descriptor member must be
    // nonzero.
    int32_t LauncherHostDescriptor::*gate;
    Kind kind;
    // Inclusive limits, not used for Text rows. On export they also keep the index into the
    // renderer and aspect name tables in bounds.
    int32_t min, max;
};

// Expands to two initialisers, offset then size, so one use fills two members of a row.
#define FIELD(f) offsetof(LauncherSettings, f), sizeof(LauncherSettings::f)
// Picks element n of a per-player int32_t array: n = 1 adds 4 bytes to the array's offset.
#define PLAYER(f, n) offsetof(LauncherSettings, f) + (n) * sizeof(int32_t), sizeof(int32_t)
#define GUID(n) offsetof(LauncherSettings, player_guid) + (n) * sizeof(LauncherSettings::player_guid[0]), \
                sizeof(LauncherSettings::player_guid[0])

// Import and export both walk this table, so a new setting needs just a row here, as long as its
// kind is handled in parse_value and in the export formatting.
const SnesConfigKey kKeys[] = {
    {"Graphics", "WindowScale", FIELD(scale), nullptr, Kind::Integer, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), nullptr, Kind::Integer, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), nullptr, Kind::Boolean, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filter), nullptr, Kind::Boolean, 0, 1},
    {"Graphics", "OutputMethod", FIELD(output_method), nullptr, Kind::Renderer, 0, 2},
    {"Graphics", "Shader", FIELD(shader_path), &LauncherHostDescriptor::offers_shader, Kind::Text, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(aspect_index), &LauncherHostDescriptor::offers_display_aspect, Kind::Aspect, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), &LauncherHostDescriptor::offers_frame_blend, Kind::Boolean, 0, 1},
    {"Graphics", "VSync", FIELD(vsync), &LauncherHostDescriptor::offers_vsync, Kind::Vsync, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer_name), &LauncherHostDescriptor::offers_renderer, Kind::Text, 0, 0},
    {"Sound", "EnableAudio", FIELD(audio_enabled), nullptr, Kind::Boolean, 0, 1},
    {"Sound", "AudioFreq", FIELD(sample_rate), nullptr, Kind::Integer, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), nullptr, Kind::Integer, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), &LauncherHostDescriptor::offers_msu1, Kind::Boolean, 0, 1},
    {"Sound", "Msu1Dir", FIELD(msu1_folder), &LauncherHostDescriptor::offers_msu1, Kind::Text, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), nullptr, Kind::Boolean, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), &LauncherHostDescriptor::offers_run_ahead, Kind::Integer, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind), &LauncherHostDescriptor::offers_rewind, Kind::Boolean, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_buffer), &LauncherHostDescriptor::offers_rewind, Kind::Integer, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), &LauncherHostDescriptor::offers_rewind, Kind::Integer, 1, 60},
    {"Controller", "SourceP1", PLAYER(player_source, 0), nullptr, Kind::Integer, 0, 2},
    {"Controller", "SourceP2", PLAYER(player_source, 1), nullptr, Kind::Integer, 0, 2},
    {"GamepadMap", "Deadzone", PLAYER(player_deadzone, 0), nullptr, Kind::Integer, 0, 100},
    {"GamepadMap", "DeadzoneP2", PLAYER(player_deadzone, 1), nullptr, Kind::Integer, 0, 100},
    {"Controller", "GuidP1", GUID(0), nullptr, Kind::Text, 0, 0},
    {"Controller", "GuidP2", GUID(1), nullptr, Kind::Text, 0, 0},
};

#undef FIELD
#undef PLAYER
#undef GUID

// The position is the stored setting value: "OpenGL" is 2. Reordering the names would change the
// meaning of saved settings.
const char* const kRendererNames[] = {"SDL", "SDL-Software", "OpenGL"};
const char* const kAspectNames[] = {"4:3", "8:7", "1:1"};

bool gate_open(const SnesConfigKey& row, const LauncherHostDescriptor& d) { return !row.gate || d.*row.gate != 0; }

const char* config_file(const LauncherHostDescriptor& d) {
    return d.config_path && *d.config_path ? d.config_path : "config.ini";
}

std::string trimmed(const char* begin, const char* end) { return std::string(strip(std::string_view(begin, end - begin))); }

// Accepts decimal text only when the whole string is used and the number lies within the limits,
// so "12x" and an empty string fail. The output is untouched on failure.
bool parse_integer(const std::string& text, int32_t min, int32_t max, int32_t* out) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || *end || value < min || value > max) return false;
    *out = int32_t(value);
    return true;
}

// Turns the file's spelling into the stored number and returns false for an unknown word. Text
// rows never come here with a result, because apply_line copies them itself.
bool parse_value(const SnesConfigKey& row, const std::string& text, int32_t* out) {
    auto is = [&](const char* word) { return launcher_text_equal_nocase(text.c_str(), word); };
    switch (row.kind) {
    case Kind::Boolean:
        if (is("true")) return *out = 1, true;
        if (is("false")) return *out = 0, true;
        // Numbers work too, limited by the row to 0 and 1, so "2" is refused.
        return parse_integer(text, row.min, row.max, out);
    case Kind::Integer: return parse_integer(text, row.min, row.max, out);
    case Kind::Renderer:
        for (int32_t i = 0; i < 3; ++i)
            if (is(kRendererNames[i])) return *out = i, true;
        return false;
    case Kind::Vsync:
        // The stored numbers differ from the file's: 1 is on, 2 is off and 3 is adaptive. The
        // file's "0" therefore becomes 2, and export turns 2 back into "0".
        if (is("adaptive")) return *out = 3, true;
        if (is("0") || is("false")) return *out = 2, true;
        if (is("1") || is("true")) return *out = 1, true;
        return false;
    case Kind::Aspect:
        if (is("4:3") || is("CRT") || is("0")) return *out = 0, true;
        if (is("8:7") || is("SquarePixels") || is("1")) return *out = 1, true;
        if (is("1:1") || is("SquareFrame") || is("2")) return *out = 2, true;
        return false;
    case Kind::Text: return false;
    }
    return false;
}

// Stores one key's value in the matching row. Unknown keys and rows with a closed gate fall
// through the loop and change nothing.
void apply_line(LauncherSettings* s, const LauncherHostDescriptor& d, const std::string& section,
                const std::string& key, const std::string& value) {
    for (const SnesConfigKey& row : kKeys) {
        if (!launcher_text_equal_nocase(row.section, section.c_str()) || !launcher_text_equal_nocase(row.key, key.c_str()) ||
            !gate_open(row, d))
            continue;
        char* field = reinterpret_cast<char*>(s) + row.offset;
        if (row.kind == Kind::Text) {
            // Text that does not fit with its terminator is dropped, not cut: a 64-byte field
            // takes 63 characters and ignores 64.
            if (value.size() < row.size) std::memcpy(field, value.c_str(), value.size() + 1);
            return;
        }
        // A trailing comment is cut from numeric values, so "48000 ; rate" parses as 48000. Text
        // values keep these characters, since a path may contain them.
        std::string number = value.substr(0, value.find_first_of("#;"));
        number = trimmed(number.data(), number.data() + number.size());
        int32_t parsed;
        if (parse_value(row, number, &parsed)) std::memcpy(field, &parsed, sizeof parsed);
        return;
    }
}

// Without registered services or their setter the write is silently dropped.
void write_value(const char* path, const char* section, const char* key, const char* value) {
    const LauncherInputServices* services = launcher_input_services();
    if (services && services->ini_set_value) services->ini_set_value(path, section, key, value);
}

} // namespace

bool descriptor_is_super_nintendo(const LauncherHostDescriptor* d) {
    return d && d->platform_name && launcher_text_equal_nocase(d->platform_name, "SUPER NINTENDO");
}

// A missing file leaves the settings as they are. Lines apply in file order, so the last valid
// copy of a repeated key wins.
void snes_config_import(LauncherSettings* s, const LauncherHostDescriptor* d) {
    if (!s || !descriptor_is_super_nintendo(d)) return;
    FILE* file = std::fopen(config_file(*d), "r");
    if (!file) return;
    std::string section;
    bool in_section = false;
    char line[2048];
    while (std::fgets(line, sizeof line, file)) {
        size_t length = std::strlen(line);
        // A full buffer without a newline is either a cut line or one of exactly 2,047 characters.
        // Reading one more character tells them apart: a newline or end of file means the line is
        // whole and is still used.
        if (length == sizeof line - 1 && line[length - 1] != '\n') {
            // A line longer than 2,047 characters is skipped to its end.
            int c = std::fgetc(file);
            if (c != '\n' && c != EOF) {
                while ((c = std::fgetc(file)) != EOF && c != '\n') {
                }
                continue;
            }
        }
        std::string text = trimmed(line, line + length);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text[0] == '[') {
            size_t close = text.find(']');
            // A header without a closing bracket ends the current section, so the keys below it
            // are ignored until a valid header comes.
            in_section = close != std::string::npos;
            if (in_section) {
                section = trimmed(text.data() + 1, text.data() + close);
                if (section.size() > 63) section.resize(63);
            }
            continue;
        }
        // The first equals sign splits the line, so later ones stay part of the value.
        size_t equals = text.find('=');
        if (equals == std::string::npos || !in_section) continue;
        apply_line(s, *d, section, trimmed(text.data(), text.data() + equals),
                   trimmed(text.data() + equals + 1, text.data() + text.size()));
    }
    std::fclose(file);
}

// Only changed values are written, which leaves the rest of the user's file alone.
void snes_config_export(const LauncherSettings* now, const LauncherSettings* before, const LauncherHostDescriptor* d) {
    if (!now || !before || !descriptor_is_super_nintendo(d)) return;
    const char* path = config_file(*d);
    for (const SnesConfigKey& row : kKeys) {
        if (!gate_open(row, *d)) continue;
        const char* new_field = reinterpret_cast<const char*>(now) + row.offset;
        const char* old_field = reinterpret_cast<const char*>(before) + row.offset;
        if (row.kind == Kind::Text) {
            // A field with no terminator inside its own bytes is skipped, because strcmp and
            // strpbrk would read past it.
            if (!std::memchr(new_field, 0, row.size) || !std::memchr(old_field, 0, row.size)) continue;
            // A line break in the value would split the entry into two INI lines.
            if (std::strcmp(new_field, old_field) == 0 || std::strpbrk(new_field, "\r\n")) continue;
            write_value(path, row.section, row.key, new_field);
            continue;
        }
        int32_t value, old_value;
        std::memcpy(&value, new_field, sizeof value);
        std::memcpy(&old_value, old_field, sizeof old_value);
        // This check must come before the name tables are indexed with the value.
        if (value == old_value || value < row.min || value > row.max) continue;
        char text[16];
        if (row.kind == Kind::Renderer) std::snprintf(text, sizeof text, "%s", kRendererNames[value]);
        else if (row.kind == Kind::Aspect) std::snprintf(text, sizeof text, "%s", kAspectNames[value]);
        else if (row.kind == Kind::Vsync) std::snprintf(text, sizeof text, "%s", value == 1 ? "1" : value == 2 ? "0" : "adaptive");
        else std::snprintf(text, sizeof text, "%d", value);
        write_value(path, row.section, row.key, text);
    }
    // These two switches have no table row, so import does not read them. They follow the player
    // source: 2 writes "true", anything else "false".
    for (int player = 0; player < 2; ++player) {
        if (now->player_source[player] == before->player_source[player]) continue;
        write_value(path, "GamepadMap", player == 0 ? "EnableGamepad1" : "EnableGamepad2",
                    now->player_source[player] == 2 ? "true" : "false");
    }
}

} // namespace tolvane
