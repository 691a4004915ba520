/*
 * Turns a manifest.toml into a ModPackageManifest and refuses sections and keys it does not know.
 * parse goes line by line: a [[name]] header makes Reader start a new block, and each key = value
 * line fills in the current one. Rules that need more than one line, such as unique ids or a
 * default that fits its option, wait for validate, which runs after the last line and also turns
 * cheat codes into operations. The first failure ends the work with one error text.
 */
#include "mods/mod_manifest.hpp"

#include <fstream>

#include "mods/toml_values.hpp"

namespace tolvane {

namespace {

// Letters and digits only, 1 to 16 of them: png passes, .png does not.
bool is_extension(const std::string& text) {
    if (text.empty() || text.size() > 16) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// `package` is the state before the first header. No header leads back to it, so the package's own
// fields must come first in the file.
enum class Section { package, target, feature, option, choice, plugin, asset, cheat };

// Borrows the manifest it fills. `section` decides which keys are accepted. For sections kept as
// lists, field writes to the last record without testing for an empty list; header keeps that
// valid by adding a record whenever it enters such a section.
struct Reader {
    ModPackageManifest& m;
    Section section = Section::package;
    // A plugin has no record of its own, only an id in a feature's list, so both texts wait here
    // until the block ends. That lets the feature and id keys come in either order.
    std::string plugin_feature, plugin_id;

    // Searches the features read so far, so a plugin block must come after the feature it names.
    // Success clears the held texts, or the next block could inherit one of them. With neither
    // text given, nothing is added.
    bool attach_plugin(std::string& error) {
        if (plugin_feature.empty() && plugin_id.empty()) return true;
        for (ModFeature& f : m.features) {
            if (f.id != plugin_feature) continue;
            if (!mod_id_is_valid(plugin_id)) break;
            f.plugins.push_back(plugin_id);
            plugin_feature.clear();
            plugin_id.clear();
            return true;
        }
        error = "plugin has an invalid feature or id";
        return false;
    }

    bool header(const std::string& name, std::string& error) {
        // The next header is what ends a plugin block; without this step a following plugin block
        // would overwrite the held texts.
        if (section == Section::plugin && !attach_plugin(error)) return false;
        if (name == "target") { section = Section::target; m.targets.emplace_back(); }
        else if (name == "feature") { section = Section::feature; m.features.emplace_back(); }
        else if (name == "option") { section = Section::option; m.options.emplace_back(); }
        else if (name == "option.choice") {
            // A choice joins the option read last, so there has to be one. Keys after this header
            // go to the choice, so an option's own keys must come before its choices.
            if (m.options.empty()) {
                error = "option.choice appears before option";
                return false;
            }
            section = Section::choice;
            m.options.back().choices.emplace_back();
        }
        else if (name == "plugin") section = Section::plugin;
        else if (name == "asset") { section = Section::asset; m.assets.emplace_back(); }
        else if (name == "cheat") { section = Section::cheat; m.cheats.emplace_back(); }
        else {
            error = "unsupported manifest section [[" + name + "]]";
            return false;
        }
        return true;
    }

    // False when the section does not know the key or the value has the wrong form.
    bool field(const std::string& key, const std::string& value) {
        std::string s;
        // Tried once for the string keys. Failure is no error yet, since number, boolean and array
        // keys parse the raw value themselves.
        const bool is_string = toml_parse_string(value, s);
        auto text = [&](std::string& to) {
            if (!is_string) return false;
            to = s;
            return true;
        };
        int64_t n = 0;
        bool b = false;
        switch (section) {
        case Section::package:
            if (key == "format_version") {
                if (!toml_parse_integer(value, n) || n != 1) return false;
                m.format_version = 1;
                return true;
            }
            if (key == "id") return text(m.id);
            if (key == "version") return text(m.version);
            if (key == "name") return text(m.name);
            if (key == "author") return text(m.author);
            if (key == "description") return text(m.description);
            if (key == "license") return text(m.license);
            // Checked but not stored: the resolver has to be "declarative", while
            // save_compatibility may be any string.
            if (key == "resolver") return is_string && s == "declarative";
            if (key == "save_compatibility") return is_string;
            return false;
        case Section::target: {
            ModTarget& t = m.targets.back();
            if (key == "game_id") return text(t.game_id);
            if (key == "rom_sha1") return text(t.rom_sha1);
            return false;
        }
        case Section::feature: {
            ModFeature& f = m.features.back();
            if (key == "id") return text(f.id);
            if (key == "name") return text(f.name);
            if (key == "description") return text(f.description);
            if (key == "group") return text(f.group);
            if (key == "default_enabled") {
                if (!toml_parse_boolean(value, b)) return false;
                f.default_enabled = b;
                return true;
            }
            return false;
        }
        case Section::option: {
            ModOption& o = m.options.back();
            if (key == "feature") return text(o.feature);
            if (key == "id") return text(o.id);
            if (key == "label") return text(o.label);
            if (key == "description") return text(o.description);
            if (key == "group") return text(o.group);
            if (key == "type") {
                if (!is_string) return false;
                if (s == "boolean") o.type = ModOptionType::boolean;
                else if (s == "choice") o.type = ModOptionType::choice;
                else if (s == "integer") o.type = ModOptionType::integer;
                else return false;
                return true;
            }
            // Kept as text whatever form it was written in: true becomes "true" and 5 becomes "5".
            // Whether it fits is left to validate, since the type, the limits or the choices may
            // come on later lines.
            if (key == "default") {
                if (is_string) o.default_value = s;
                else if (toml_parse_boolean(value, b)) o.default_value = b ? "true" : "false";
                else if (toml_parse_integer(value, n)) o.default_value = std::to_string(n);
                else return false;
                return true;
            }
            int64_t* target = key == "min" ? &o.min : key == "max" ? &o.max : key == "step" ? &o.step : nullptr;
            if (!target || !toml_parse_integer(value, n)) return false;
            *target = n;
            return true;
        }
        case Section::choice: {
            ModOptionChoice& c = m.options.back().choices.back();
            if (key == "value") return text(c.value);
            if (key == "label") return text(c.label);
            return false;
        }
        case Section::plugin:
            if (key == "feature") return text(plugin_feature);
            if (key == "id") return text(plugin_id);
            return false;
        case Section::asset: {
            ModAsset& a = m.assets.back();
            if (key == "feature") return text(a.feature);
            if (key == "id") return text(a.id);
            if (key == "name") return text(a.name);
            if (key == "sha1") return text(a.sha1);
            if (key == "purpose") return text(a.purpose);
            if (key == "size") {
                if (!toml_parse_integer(value, n) || n <= 0) return false;
                a.size = n;
                return true;
            }
            if (key == "extensions") return toml_parse_string_array(value, a.extensions);
            return false;
        }
        case Section::cheat: {
            ModCheat& c = m.cheats.back();
            if (key == "feature") return text(c.feature);
            if (key == "format") return text(c.format);
            if (key == "codes") return toml_parse_string_array(value, c.codes);
            return false;
        }
        }
        return false;
    }
};

bool validate(ModPackageManifest& m, std::string& error) {
    if (m.format_version != 1 || !mod_id_is_valid(m.id) || m.version.empty() || m.name.empty() ||
        m.targets.empty() || m.features.empty()) {
        error = "manifest is missing required package fields";
        return false;
    }
    if (m.version.size() > kModVersionMaxBytes) {
        error = "manifest version is longer than 31 bytes";
        return false;
    }
    for (const ModTarget& t : m.targets) {
        if (t.game_id.empty() || !mod_sha1_text_is_valid(t.rom_sha1)) {
            error = "manifest has an invalid target";
            return false;
        }
    }
    // Each feature is compared with the earlier ones, which is enough to find any pair: the later
    // of two equal ids fails.
    for (size_t i = 0; i < m.features.size(); ++i) {
        const ModFeature& f = m.features[i];
        bool duplicate = false;
        for (size_t k = 0; k < i; ++k) duplicate |= m.features[k].id == f.id;
        if (!mod_id_is_valid(f.id) || f.name.empty() || duplicate) {
            error = "manifest has an invalid or duplicate feature";
            return false;
        }
    }
    for (size_t i = 0; i < m.options.size(); ++i) {
        const ModOption& o = m.options[i];
        bool duplicate = false;
        // Option ids are unique within a feature, not within the package: two features may each
        // have an option called speed.
        for (size_t k = 0; k < i; ++k) duplicate |= m.options[k].feature == o.feature && m.options[k].id == o.id;
        if (!mods_find_feature(m, o.feature) || !mod_id_is_valid(o.id) || o.label.empty() || duplicate) {
            error = "manifest has an invalid option";
            return false;
        }
        if (!mods_validate_option_value(o, o.default_value, &error)) return false;
        if (o.type == ModOptionType::choice) {
            bool valid = !o.choices.empty();
            for (const ModOptionChoice& c : o.choices) valid &= !c.value.empty() && !c.label.empty();
            if (!valid) {
                error = "choice option has no valid choices";
                return false;
            }
        }
    }
    for (size_t i = 0; i < m.assets.size(); ++i) {
        const ModAsset& a = m.assets[i];
        bool valid = mods_find_feature(m, a.feature) && mod_id_is_valid(a.id) && !a.name.empty() &&
                     mod_sha1_text_is_valid(a.sha1) && a.size > 0 && !a.extensions.empty() && !a.purpose.empty();
        // Asset ids are unique across the whole package, because mod_host_asset_path looks them up
        // by package and asset id without the feature.
        for (size_t k = 0; k < i; ++k) valid &= m.assets[k].id != a.id;
        for (const std::string& e : a.extensions) valid &= is_extension(e);
        if (!valid) {
            error = "manifest has an invalid or duplicate required asset";
            return false;
        }
    }
    for (ModCheat& c : m.cheats) {
        const ModFeature* f = mods_find_feature(m, c.feature);
        if (!f || c.format != "codebreaker") {
            error = "cheat has an unknown feature or unsupported format";
            return false;
        }
        // With the default forced to off, a cheat's feature counts as enabled only after a stored
        // choice turns it on.
        if (f->default_enabled) {
            error = "cheat feature '" + f->id + "' must have default_enabled = false";
            return false;
        }
        std::string message;
        // Fills the cheat's `ops` from its code texts, so a code that does not parse fails the
        // manifest at load time, with the feature named in the error.
        if (!cheat_parse_codebreaker(c.codes, &c.ops, &message)) {
            error = "cheat feature '" + f->id + "': " + message;
            return false;
        }
    }
    return true;
}

bool parse(const std::filesystem::path& path, ModPackageManifest& m, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open manifest: " + path.string();
        return false;
    }
    Reader reader{m, Section::package, {}, {}};
    std::string raw;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    for (size_t number = 1; std::getline(in, raw); ++number) {
        const std::string line = toml_trim(toml_strip_comment(raw));
        if (line.empty()) continue;
        // At least 4 characters keep the two bracket pairs apart and line.size() - 4 from wrapping
        // around. [[target]] has 10, so substr(2, 6) gives target. A header in single brackets,
        // like [target], is not matched and fails below for lack of an equals sign.
        if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
            if (!reader.header(toml_trim(line.substr(2, line.size() - 4)), error)) return false;
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = "invalid manifest line " + std::to_string(number);
            return false;
        }
        const std::string key = toml_trim(line.substr(0, equals));
        if (!reader.field(key, toml_trim(line.substr(equals + 1)))) {
            error = "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(number);
            return false;
        }
    }
    // No header follows the last block, so a plugin block at the end of the file is completed
    // here.
    if (reader.section == Section::plugin && !reader.attach_plugin(error)) return false;
    return validate(m, error);
}

} // namespace

// Records are appended, not replaced, so pass a fresh manifest; after a failure it may be partly
// filled. `error` may be null and is written only on failure.
bool parse_mod_manifest(const std::filesystem::path& path, ModPackageManifest& manifest, std::string* error) {
    std::string text;
    const bool ok = parse(path, manifest, text);
    if (!ok && error) *error = text;
    return ok;
}

bool mods_validate_option_value(const ModOption& option, const std::string& value, std::string* error) {
    bool ok = false;
    const char* suffix = "";
    switch (option.type) {
    case ModOptionType::boolean:
        ok = value == "true" || value == "false";
        suffix = " must be true or false";
        break;
    case ModOptionType::choice:
        for (const ModOptionChoice& c : option.choices) ok |= c.value == value;
        suffix = " has an unknown choice";
        break;
    case ModOptionType::integer: {
        // With min 10, max 50 and step 5, 20 passes because (20 - 10) % 5 is 0, and 22 fails with
        // a remainder of 2. The step is tested before the remainder is taken, as a step of 0 would
        // divide by zero.
        int64_t n = 0;
        // The distance from min in unsigned 64 bits: it cannot overflow for
        // any min <= n.
        ok = toml_parse_integer(value, n) && option.min <= n && n <= option.max && option.step > 0 &&
             (uint64_t(n) - uint64_t(option.min)) % uint64_t(option.step) == 0;
        suffix = " is outside its allowed range";
        break;
    }
    }
    if (!ok && error) *error = option.label + suffix;
    return ok;
}

} // namespace tolvane
