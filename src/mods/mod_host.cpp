/*
 * Keeps what compiled-in plugins register and request, and answers what the session has committed.
 * Registration fills two local registries; the other functions work on the one ModManager or pass
 * a record to the video part. mods_activate ties them together: it puts requests and views back to
 * their defaults, runs the reset callbacks, then calls the claimed activation functions, which may
 * use the setters here again. Setters return 1 when a request is taken and 0 when it is refused,
 * and a refusal leaves the earlier value in place.
 */
#include "mods/mod_host.hpp"

#include <algorithm>
#include <map>

#include "audio/host_audio_api.hpp"
#include "mods/mod_manager.hpp"
#include "runtime/mod_hooks.hpp"
#include "video/view_policy.hpp"

namespace tolvane {

namespace {

// Both registries are filled from static initialisers, so each is built on
// first use rather than depending on the order of static construction.
std::map<std::string, ModActivateFunction>& trusted_plugins() {
    static std::map<std::string, ModActivateFunction> registry;
    return registry;
}

std::vector<ModResetCallback>& reset_callbacks() {
    static std::vector<ModResetCallback> callbacks;
    return callbacks;
}

} // namespace

// emplace does not replace an entry, so the first function registered for an id stays. The same
// pair again still returns 1; a different function under a taken id returns 0.
int mod_host_register_trusted_plugin(const char* id, ModActivateFunction activate) {
    if (!id || !activate || !mod_id_is_valid(id)) return 0;
    const auto [entry, inserted] = trusted_plugins().emplace(id, activate);
    return inserted || entry->second == activate ? 1 : 0;
}

// Adding a callback twice succeeds but stores it once, so it runs one time per activation.
int mod_host_register_reset_callback(ModResetCallback callback) {
    if (!callback) return 0;
    std::vector<ModResetCallback>& list = reset_callbacks();
    if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
    return 1;
}

ModActivateFunction mod_host_trusted_plugin(const std::string& id) {
    const auto entry = trusted_plugins().find(id);
    return entry == trusted_plugins().end() ? nullptr : entry->second;
}

int mod_host_set_adaptive_view(int flag) {
    mods_manager().adaptive_view = flag != 0;
    return 1;
}
int mod_host_adaptive_view() { return mods_manager().adaptive_view ? 1 : 0; }

int mod_host_set_flag_request(uint32_t value) {
    if (value > 1) return 0;
    mods_manager().flag_request = int32_t(value);
    return 1;
}
int32_t mod_host_flag_request() { return mods_manager().flag_request; }

// Besides 240 to 65535, 0 is taken: it is the value activation starts from, so a plugin can
// withdraw its width. 239 is refused.
int mod_host_set_view_width(uint32_t width) {
    if (width != 0 && (width < 240 || width > 65535)) return 0;
    mods_manager().view_width = width;
    return 1;
}
uint32_t mod_host_view_width() { return mods_manager().view_width; }

int mod_host_set_internal_scale(uint32_t scale) {
    if (scale > 128) return 0;
    mods_manager().internal_scale = scale;
    return 1;
}
uint32_t mod_host_internal_scale() { return mods_manager().internal_scale; }

// Each level is searched with find, so a miss adds no entry. The pointer belongs to the string in
// active_values and is good only until that string is changed or removed.
const char* mod_host_option_value(const char* package_id, const char* feature_id, const char* option_id) {
    if (!package_id || !feature_id || !option_id) return nullptr;
    const auto& values = mods_manager().active_values;
    const auto package = values.find(package_id);
    if (package == values.end()) return nullptr;
    const auto feature = package->second.find(feature_id);
    if (feature == package->second.end()) return nullptr;
    const auto option = feature->second.find(option_id);
    return option == feature->second.end() ? nullptr : option->second.c_str();
}

const char* mod_host_asset_path(const char* package_id, const char* asset_id) {
    if (!package_id || !asset_id) return nullptr;
    const auto& paths = mods_manager().active_asset_paths;
    const auto package = paths.find(package_id);
    if (package == paths.end()) return nullptr;
    const auto asset = package->second.find(asset_id);
    return asset == package->second.end() ? nullptr : asset->second.c_str();
}

const char* mod_host_last_error() { return mods_manager().last_error.c_str(); }

// Looks at the claims in `active`, not those in `review`, so a choice that is not committed yet
// gives a plugin no right to hand over views.
bool mod_host_plugin_is_claimed(const char* plugin_id) {
    if (!plugin_id || !mod_id_is_valid(plugin_id)) return false;
    for (const ModPluginClaim& claim : mods_manager().active.plugin_claims)
        if (claim.plugin_id == plugin_id) return true;
    return false;
}

void mod_host_activate() { mods_activate(); }

int mod_host_set_replacement_image(const char* plugin_id, const uint16_t* image) {
    if (!mod_host_plugin_is_claimed(plugin_id)) return 0;
    gba::ppu_set_replacement_image(image);
    return 1;
}

void mod_host_clear_replacement_image() { gba::ppu_set_replacement_image(nullptr); }

int mod_host_set_obj_view_policy(const char* plugin_id, const gba::ObjViewPolicy* policy) {
    if (!gba::ppu_obj_view_policy_valid(policy) || !mod_host_plugin_is_claimed(plugin_id)) return 0;
    gba::ppu_set_obj_view_policy(policy);
    return 1;
}

void mod_host_clear_obj_view_policy() { gba::ppu_set_obj_view_policy(nullptr); }

namespace {

// Rows lie `stride` entries apart: with stride 32, row 2 column 5 is entry 69. The limits of 64
// keep the last index read at 63 * 64 + 63 = 4095. Alphas must be 16 or less, and padding between
// `columns` and `stride` is not looked at.
bool tile_layer_policy_valid(const gba::TileLayerPolicy* p) {
    if (!p || p->kind != 1 || !p->colors || !p->alphas) return false;
    if (p->columns < 1 || p->columns > 64 || p->rows < 1 || p->rows > 64) return false;
    if (p->stride > 64 || p->stride < p->columns) return false;
    if (p->reserved0 != 0 || p->reserved1 != 0) return false;
    for (uint32_t row = 0; row < p->rows; ++row)
        for (uint32_t column = 0; column < p->columns; ++column)
            if (p->alphas[row * p->stride + column] > 16) return false;
    return true;
}

} // namespace

// A null policy fails the check, so withdrawing one goes through the clear function below.
int mod_host_set_tile_layer_policy(const char* plugin_id, const gba::TileLayerPolicy* policy) {
    if (!tile_layer_policy_valid(policy) || !mod_host_plugin_is_claimed(plugin_id)) return 0;
    gba::ppu_set_tile_layer_policy(policy);
    return 1;
}

void mod_host_clear_tile_layer_policy() { gba::ppu_set_tile_layer_policy(nullptr); }

void mods_activate() {
    ModManager& m = mods_manager();
    if (!m.session_active) return;
    // Requests go back to their starting values first, so nothing stays from a plugin that is no
    // longer claimed. -1 lies outside what mod_host_set_flag_request takes, which tells no request
    // from a request for 0.
    m.adaptive_view = false;
    m.view_width = 0;
    m.flag_request = -1;
    m.internal_scale = 0;
    // Ends the video part's hold on borrowed records before plugin code runs, as plugins may
    // release or rebuild them from then on.
    gba::ppu_clear_view_policies();
    gba_mod_hook_disable_all();
    audio_api_reset();
    // The callbacks have to come before the first activation; run later, one could undo what an
    // activation just set up.
    for (const ModResetCallback callback : reset_callbacks())
        if (callback) callback();
    // Each activation runs as a plugin callback of the sound interface; the
    // bracket closes when it throws too.
    struct AudioCallback {
        AudioCallback() { audio_api_enter(); }
        ~AudioCallback() { audio_api_leave(); }
    };
    // A copy: an activation function may re-enter the host.
    const std::vector<ModPluginClaim> claims = m.active.plugin_claims;
    for (const ModPluginClaim& claim : claims) {
        if (!claim.activate) continue;
        // Lives for one pass of the loop, so each activation gets its own enter and leave pair.
        AudioCallback bracket;
        claim.activate();
    }
}

size_t mods_enabled_cheat_count() { return mods_manager().active_cheats.size(); }

std::vector<std::string> mods_collect_enabled_cheats() {
    std::vector<std::string> labels;
    for (const ModCheatEntry& entry : mods_manager().active_cheats)
        labels.push_back(entry.package_id + "/" + entry.feature_id);
    return labels;
}

void mods_apply_cheats(const CheatBusOps& bus) {
    for (const ModCheatEntry& entry : mods_manager().active_cheats) cheat_apply(entry.ops, bus);
}

} // namespace tolvane
