#pragma once
// manifest.toml of one installed package version: read in file order and
// checked as a whole. The first problem is the one error text.
#include <string>

#include "mods/mod_records.hpp"

namespace tolvane {

// `manifest` is a freshly constructed record; on failure its content is not
// to be used.
bool parse_mod_manifest(const std::filesystem::path& path, ModPackageManifest& manifest, std::string* error);

// Whether `value` is allowed for the option; the error names the label.
bool mods_validate_option_value(const ModOption& option, const std::string& value, std::string* error);

} // namespace tolvane
