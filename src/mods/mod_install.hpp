#pragma once
// Installing a package version from a .gbamod archive, removing one and
// choosing the current one. An install extracts into a staging folder of its
// own inside the mods root and publishes it with one rename; any failure
// removes the staging folder, so nothing of a refused archive remains.
#include <string>

namespace tolvane {

// Each returns 1 on success (last_error emptied) or 0 with last_error set;
// a missing argument returns 0 and leaves last_error alone.
int mods_install_archive(const char* archive_path);
int mods_remove_package_version(const char* package_id, const char* version);
int mods_select_package_version(const char* package_id, const char* version);

} // namespace tolvane
