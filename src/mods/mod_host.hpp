#pragma once
// The host side of trusted plugins (code compiled into the program, never
// loaded from a file or a package): their registry and activation-reset
// callbacks, filled by static initialisers, the requests plugins make of the
// session, the lookups of committed values, activation and mod cheats.
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_records.hpp"
#include "video/view_policy.hpp"

namespace tolvane {

using ModResetCallback = void (*)();

int mod_host_register_trusted_plugin(const char* id, ModActivateFunction activate);
int mod_host_register_reset_callback(ModResetCallback callback);
// The registered activation function, or null.
ModActivateFunction mod_host_trusted_plugin(const std::string& id);

int mod_host_set_adaptive_view(int flag);
int mod_host_adaptive_view();
int mod_host_set_flag_request(uint32_t value);
int32_t mod_host_flag_request();
int mod_host_set_view_width(uint32_t width);
uint32_t mod_host_view_width();
int mod_host_set_internal_scale(uint32_t scale);
uint32_t mod_host_internal_scale();

// Committed texts, or null when an argument is missing or a key is absent.
const char* mod_host_option_value(const char* package_id, const char* feature_id, const char* option_id);
const char* mod_host_asset_path(const char* package_id, const char* asset_id);
const char* mod_host_last_error();
// Whether `plugin_id` is valid and claimed by an active feature.
bool mod_host_plugin_is_claimed(const char* plugin_id);
void mod_host_activate();

// View hand-offs to the video part, accepted only from a claimed plugin and
// for a record that passes its checks. The video part borrows the records:
// the plugin keeps them alive until it clears them or the next activation.
int mod_host_set_replacement_image(const char* plugin_id, const uint16_t* image);
void mod_host_clear_replacement_image();
int mod_host_set_obj_view_policy(const char* plugin_id, const gba::ObjViewPolicy* policy);
void mod_host_clear_obj_view_policy();
int mod_host_set_tile_layer_policy(const char* plugin_id, const gba::TileLayerPolicy* policy);
void mod_host_clear_tile_layer_policy();

// Resets the requests, runs the reset callbacks, then activates every
// claimed plugin. Does nothing while no catalog is loaded.
void mods_activate();
size_t mods_enabled_cheat_count();
std::vector<std::string> mods_collect_enabled_cheats();
// Runs every active cheat once through `bus`.
void mods_apply_cheats(const CheatBusOps& bus);

} // namespace tolvane
