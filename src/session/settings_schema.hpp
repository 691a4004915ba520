#pragma once
// run_game's settings menu: the schema for the game descriptor, with the
// settings bridge as the owner of every item.
#include "menu/runtime_settings_schema.hpp"

namespace tolvane {

struct RunOptions;
struct SettingsBridgeState;

// The menu for this descriptor; enhanced_audio adds "Enhanced audio" (the
// sound driver was found). Null when memory runs out.
SettingsMenuModel* build_session_settings_menu(const RunOptions& descriptor, SettingsBridgeState& bridge,
                                               bool enhanced_audio);

} // namespace tolvane
