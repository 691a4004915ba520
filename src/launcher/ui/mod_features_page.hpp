#pragma once
// The mod features of every installed package, grouped and searchable, with
// the selected feature's origin, notices, files, findings and options; the
// "Disable all" switch; and the compact Quick Mods panel of the SAVES page.
#include <cstdint>
#include <memory>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);
void draw_quick_mods(LauncherModel* model);

// The one way the launcher switches a feature; false when it failed (the
// reason is in the status line). Switching on asks for missing files.
bool set_mod_feature_enabled(LauncherModel* model, const ModFeatureInfo* feature, bool enable);
// Switches every unlocked feature off; when one switch fails, the ones
// already switched are switched back in reverse order.
void mod_disable_all_features(LauncherModel* model);

// The feature the page shows, by its table index (no check here: the page
// repairs a selection that is not available on its next frame).
void mod_select_feature(LauncherModel* model, int32_t index);
// Fills the selected feature's record; false without a table or feature there.
bool mod_read_selected_feature(LauncherModel* model, ModFeatureInfo* out);

struct ModFeatureEntry {
    int32_t index;  // in the table
    std::shared_ptr<ModFeatureInfo> info;
};
// By group, then name, package id and feature id, byte-wise.
bool mod_feature_less(const ModFeatureEntry& a, const ModFeatureEntry& b);

// The listed features of one frame in display order, after the selection
// repair; `available` counts every available feature, searched or not.
struct ModFeatureList {
    std::vector<ModFeatureEntry> entries;
    int32_t available = 0;
};
ModFeatureList mod_feature_list(LauncherModel* model);
// The features marked for Quick Mods, sorted.
std::vector<ModFeatureEntry> mod_quick_features(LauncherModel* model);

} // namespace tolvane
