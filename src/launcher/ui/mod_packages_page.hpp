#pragma once
// The installed mod packages: a searchable list, the selected package's
// details (links, switch, installed versions, removal) and package options.
// Every change goes through the mod service table; nothing of the catalogue
// is kept between frames.
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
bool mod_package_matches_search(const char* search, const ModPackageInfo& package);

// The package file type the table installs: ".gbamod" and its description,
// or the defaults when the table names none.
std::string mod_package_extension(const ModServiceTable* table);
std::string mod_package_description(const ModServiceTable* table);
// "Install <extension>": asks for a package file and installs it.
void draw_mod_install_button(LauncherModel* model);
// What the install button does with the chosen file (null: cancelled).
void mod_install_package_file(LauncherModel* model, const char* path);

// The list rows of one frame, after the selection moved onto a usable package.
struct ModPackageRow {
    int32_t index;
    std::string label;
    bool needs_attention;
    std::string status;
};
std::vector<ModPackageRow> mod_package_rows(LauncherModel* model, bool feature_mode);
// Whether the table offers the per-feature operations, which replace the
// package switch and options.
bool mod_table_feature_mode(const ModServiceTable* table);
// The selected package when it is usable.
bool mod_selected_package(LauncherModel* model, ModPackageInfo* out);
// Removes the selected package's version; on success the selection moves up one.
void mod_remove_package(LauncherModel* model, const ModPackageInfo& package);
void mod_set_package_enabled(LauncherModel* model, const ModPackageInfo& package, bool enabled);
void mod_select_package_version(LauncherModel* model, const ModPackageInfo& package, const char* version);

} // namespace tolvane
