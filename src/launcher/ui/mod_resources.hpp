#pragma once
// Files and folders that mod features need from the user: the "Files"
// section of the features page, the picker for one resource, the chain of
// prompts for missing required ones, and the lobby's "Mod files needed" modal.
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

struct LauncherNetplayTable;

// Runs when a resource request ends: the chosen path or null, and whether
// the path was accepted.
using ModResourceDone = std::function<void(const char* path, bool ok)>;

bool mod_table_offers_resources(const ModServiceTable* table);
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const SarvikLauncherCModResource& resource, ModResourceDone done);
// Asks for the first required resource at or after `start` without a path;
// the next one is asked for once that one is accepted.
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id,
                                  int32_t start);
// The pieces of a text between any of the separator characters, empty
// pieces dropped.
std::vector<std::string> split_nonempty(const char* text, const char* separators);
// Patterns separated by "," or ";", empty pieces dropped.
std::vector<std::string> mod_resource_patterns(const char* text);
// The controls of one resource row: the select button's text, and whether
// the row offers "Clear selection" (an optional resource with a path) and
// "Open folder" (a folder resource with a path).
struct ModResourceButtons {
    const char* select;
    bool clear, open_folder;
};
ModResourceButtons mod_resource_buttons(const SarvikLauncherCModResource& resource);
// "Clear selection": the resource's path set to empty through the table.
void mod_clear_resource(LauncherModel* model, const ModFeatureInfo& feature, const SarvikLauncherCModResource& resource);
// The "Files" section for one feature; nothing without resources.
void draw_mod_feature_files(LauncherModel* model, const LauncherTheme& theme, const ModFeatureInfo& feature);

struct LobbyModResource {
    std::string package_id, feature_id, mod_name;
    SarvikLauncherCModResource resource;
};
// Required, unsatisfied resources of the lobby's installed mods, one per label.
std::vector<LobbyModResource> collect_missing_lobby_mod_resources(LauncherModel* model, LauncherNetplayTable* netplay);
// The auto-open rule of the lobby's modal: true while the modal is wanted.
// A longer list than last time (another file missing) asks again.
bool mod_files_needed_wanted(const std::vector<LobbyModResource>& missing);
void mod_files_needed_dismiss();
void draw_mod_files_needed_modal(LauncherModel* model, const LauncherTheme& theme, LauncherNetplayTable* netplay,
                                 bool local_is_host);

} // namespace tolvane
