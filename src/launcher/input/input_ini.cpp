// The store's file, "input.ini": reading it into a store, and writing the
// store's own sections ([gamepads], [mapping], [mapping.<guid>]) while
// keeping every other line of the previous file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/backup_write.hpp"
#include "common/file_io.hpp"
#include "launcher/input/pad_binds.hpp"
#include "launcher/input/pad_binding_rules.hpp"

namespace tolvane {
namespace {

using namespace pad_rules;

// Moves pad bindings between the store and its INI file. Reading first resets the store to the
// spec's defaults, then walks the file with a current section and a current device that decide
// where each "key = value" line goes, and returns what it learned about the file. Writing reads
// the old file again, keeps the lines of foreign sections, and generates the store's own sections
// anew after them. Comments and unknown keys inside the store's sections therefore do not survive
// a write, and the kept lines come first whatever their old place was.
enum class Section { other, mapping, device, gamepads };

// A value as an entry: the first of a comma list, trimmed and lower-cased;
// "none" and "disabled" leave the entry unset.
std::string entry_from_text(std::string_view value) {
    // The length cut comes before the comma split. " A , B" gives "a"; an empty result is how the
    // store marks an input as unset, and append_entries writes it back as "none".
    std::string_view v = std::string_view(value).substr(0, kEntryChars);
    v = v.substr(0, v.find(','));
    std::string text = lower(std::string(trim_right(trim_left(v))));
    return text == "none" || text == "disabled" ? std::string() : text;
}

// The section name of a header line: up to "]", cut and lower-cased.
std::string section_name(std::string_view header) {
    // The caller has to pass text that starts with "[", since that character is removed unchecked.
    // Lower-casing here makes section names match in whatever case the user typed them.
    header.remove_prefix(1);
    return lower(cut(header.substr(0, header.find(']')), kSectionChars));
}

bool begins_with_prefix(const PadBindingSpec& spec, std::string_view line) {
    if (!spec.required_prefixes) return false;
    // The prefix list ends with a null pointer. The comparison respects case, and a line shorter
    // than the prefix simply does not match.
    for (const char* const* p = spec.required_prefixes; *p; ++p)
        if (line.substr(0, std::strlen(*p)) == *p) return true;
    return false;
}

int32_t clamp_percent(std::string_view value) {
    // strtol needs a terminated string, which a view does not promise, hence the copy. "150" gives
    // 100, "-5" gives 0, and text without a leading number gives 0.
    const long v = std::strtol(std::string(value).c_str(), nullptr, 10);
    return int32_t(std::clamp(v, 0L, 100L));
}

int key_width(const PadBindingSpec& spec) {
    if (spec.key_width >= 1) return spec.key_width;
    // The longest fixed key sets the minimum, so the "=" signs line up even when the input names
    // are short. A width of 1 or more in the spec overrides this.
    size_t width = 11;  // "name_custom"
    for (int i = 0; i < input_count(spec); ++i)
        if (spec.input_names && spec.input_names[i]) width = std::max(width, std::strlen(spec.input_names[i]));
    return int(width);
}

void append_key_line(std::string& out, int width, const char* key, const std::string& value) {
    char line[160];
    // The width only pads and never cuts the key: with width 11, "deadzone" gets three blanks and
    // then " = ".
    std::snprintf(line, sizeof line, "%-*s = %s\n", width, key, value.c_str());
    out += line;
}

void append_entries(std::string& out, const PadBindingSpec& spec, int width, const PadBindingEntries& entries) {
    for (int i = 0; i < input_count(spec); ++i) {
        const char* name = spec.input_names && spec.input_names[i] ? spec.input_names[i] : "";
        append_key_line(out, width, name, entries[i].empty() ? "none" : entries[i]);
    }
}

// The previous file's lines outside the store's sections, each ending in a
// line feed; empty lines are dropped.
std::string kept_lines(const std::vector<uint8_t>& bytes) {
    std::string kept;
    // Lines before the first header belong to no section and are kept. The flag changes only at a
    // header, and it is set before the test below, so an owned header is dropped along with its
    // lines.
    bool dropping = false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed runs to the end of the text; it gains one when kept, so
        // the first generated section starts on a line of its own.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line[first] == '[') {
            const std::string name = section_name(line.substr(first));
            // The dot is part of the prefix, so a section such as "[mappings]" is foreign and
            // stays.
            dropping = name == "mapping" || name.rfind("mapping.", 0) == 0 || name == "gamepads";
        }
        if (dropping) continue;
        kept.append(line);
        kept += '\n';
    }
    return kept;
}

} // namespace

PadFileRead pad_binds_read(PadBindingStore& store, const char* path) {
    const PadBindingSpec& spec = *store.spec;
    // Defaults go in before the file is opened, so a missing file, or one without some of the
    // keys, still leaves a usable mapping. Slots past the spec's input count are emptied.
    for (int i = 0; i < kPadMaxInputs; ++i)
        store.default_mapping[i] = i < input_count(spec) ? default_binding(spec, i) : std::string();
    for (PadDeviceProfile& p : store.profiles) p = PadDeviceProfile{};

    PadFileRead result;
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        // ENOTDIR means part of the path is not a folder, so the file cannot be there either.
        // Other errors, such as denied access, report it as existing, which lets the caller tell
        // it from a missing one.
        result.exists = errno != ENOENT && errno != ENOTDIR;
        if (result.exists)
            std::fprintf(stderr, "[pad_binds] cannot read %s: %s (file left unchanged)\n", path, std::strerror(errno));
        return result;
    }
    result.exists = result.readable = true;
    Section section = Section::other;
    PadDeviceProfile* device = nullptr;
    // Lines of at most 255 characters; a longer one reads as several.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) {
        // The views taken from here on point into buffer and hold only until the next fgets; what
        // the store keeps has to be copied.
        const std::string_view line = trim_right(trim_left(buffer));
        // This runs before comments are skipped, so a required prefix may itself be a comment
        // line.
        if (begins_with_prefix(spec, line)) result.prefix_seen = true;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::string name = section_name(line);
            // Forgetting the device at each header keeps the lines of a later section from
            // reaching the previous pad.
            device = nullptr;
            if (name == "mapping") {
                section = Section::mapping;
            } else if (name == "gamepads") {
                section = Section::gamepads;
            } else if (name.rfind("mapping.", 0) == 0 && name.size() > 8) {
                // "mapping." has 8 characters, so "[mapping.]" without a guid does not get here
                // and is treated as a foreign section while reading.
                section = Section::device;
                device = pad_binds_profile_for_guid(store, cut(std::string_view(name).substr(8), kGuidChars));
            } else {
                section = Section::other;
            }
            continue;
        }
        const size_t eq = line.find('=');
        // The split is at the first "=", so a value may contain more of them: "a = b=c" gives
        // "b=c".
        if (eq == std::string_view::npos) continue;
        const std::string_view raw_key = trim_right(line.substr(0, eq));
        const std::string_view value = trim_left(line.substr(eq + 1));
        switch (section) {
        case Section::mapping:
            if (const int i = input_index(spec, lower(cut(raw_key, kKeyChars))); i >= 0)
                store.default_mapping[i] = entry_from_text(value);
            break;
        case Section::device: {
            if (!device) break;
            const std::string key = lower(cut(raw_key, kKeyChars));
            // The fixed keys are tested before the input names, so they win if a spec names an
            // input the same.
            if (key == "deadzone") {
                device->deadzone = clamp_percent(value);
            } else if (key == "name_custom") {
                device->name_custom = std::strtol(std::string(value).c_str(), nullptr, 10) != 0;
            } else if (key == "name") {
                // Only fills a gap: a name from [gamepads] overwrites unconditionally, so it wins
                // whichever section comes first. The writer puts names in [gamepads] alone.
                if (device->name.empty()) device->name = cut(value, kNameChars);
            } else if (const int i = input_index(spec, key); i >= 0) {
                device->entries[i] = entry_from_text(value);
            }
            break;
        }
        case Section::gamepads:
            if (PadDeviceProfile* p = pad_binds_profile_for_guid(store, lower(cut(raw_key, kGuidChars))))
                p->name = cut(value, kNameChars);
            break;
        case Section::other: break;
        }
    }
    // fgets returns null both at the end and on an error, and only ferror tells them apart. What
    // was read before the error stays in the store.
    if (std::ferror(f)) {
        result.readable = false;
        std::fprintf(stderr, "[pad_binds] cannot read %s: %s (file left unchanged)\n", path, std::strerror(errno));
    }
    std::fclose(f);
    return result;
}

bool pad_binds_write(const PadBindingStore& store, const char* path) {
    const PadBindingSpec& spec = *store.spec;
    std::string read_error;
    const std::vector<uint8_t> previous = read_whole_file(path, &read_error);
    std::error_code ec;
    // A file that is there but cannot be read would lose its other lines.
    if (!read_error.empty() && std::filesystem::exists(path, ec)) {
        std::fprintf(stderr, "[pad_binds] %s; %s left unchanged\n", read_error.c_str(), path);
        return false;
    }
    // The old lines come from the file as it is now, not from the earlier load, so edits made to
    // foreign sections in between are kept.
    std::string out = kept_lines(previous);
    // The header text is used only when nothing was kept, so it is not added again while lines
    // from it, or from foreign sections, remain.
    if (out.empty() && spec.new_file_header) out = spec.new_file_header;

    const int width = key_width(spec);
    bool any_named = false;
    // Looks through the profiles first so that no empty [gamepads] section is written.
    for (const PadDeviceProfile& p : store.profiles) any_named |= p.in_use && !p.name.empty();
    if (any_named) {
        out += "[gamepads]\n";
        for (const PadDeviceProfile& p : store.profiles)
            if (p.in_use && !p.name.empty()) out += p.guid + " = " + p.name + "\n";
        out += "\n";
    }
    out += "[mapping]\n";
    append_entries(out, spec, width, store.default_mapping);
    out += "\n";
    for (const PadDeviceProfile& p : store.profiles) {
        if (!p.in_use) continue;
        out += "[mapping." + p.guid + "]\n";
        append_key_line(out, width, "deadzone", std::to_string(p.deadzone));
        append_key_line(out, width, "name_custom", p.name_custom ? "1" : "0");
        append_entries(out, spec, width, p.entries);
        out += "\n";
    }
    return write_file_keep_backup(path, out, nullptr);
}

} // namespace tolvane
