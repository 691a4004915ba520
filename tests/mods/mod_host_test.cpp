/*
 * Tests how plugins compiled into the program are registered, claimed by enabled mod features and
 * run. Most tests write manifests into a fresh mods folder, load the catalog, enable features in
 * the shared manager and commit; the activation then clears the previous requests and runs the
 * functions of the claimed plugins. The manager, the host's requests and the audio interface are
 * process-wide, so values left by one test are visible to the next until something resets them.
 * The counters and the stream token below are how the tests observe a callback from outside.
 */
#include "mods/mod_host.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "audio/host_audio_api.hpp"
#include "mod_fixture.hpp"
#include "mods/mod_resolution.hpp"
#include "mods/mod_state_file.hpp"

namespace {

using namespace tolvane;
using namespace mods_test;

int g_activations = 0;
int g_resets = 0;
uint64_t g_stream_token = 0;    // drawn by the activation: only inside a plugin callback
// Makes the activation below throw at its very end, after its requests are made and its stream is
// open.
bool g_throw_on_activate = false;
int render_nothing(void*, int16_t*, int) { return 0; }
// Leaves a trace in each place the tests look at: the counter, the view requests and the stream
// token. The token is taken before the throw, so it is set in the failing case too.
void test_plugin_activate() {
    ++g_activations;
    mod_host_set_view_width(480);
    mod_host_set_adaptive_view(1);
    g_stream_token = audio_api_open_stream(render_nothing, nullptr);
    if (g_throw_on_activate) throw std::runtime_error("plugin failed");
}
void other_activate() {}
void test_reset() { ++g_resets; }

// A trusted plugin compiled into the test program, registered the way the
// game registers its own: from a static initialiser.
const bool g_registered = mod_host_register_trusted_plugin("test.plugin", test_plugin_activate) == 1 &&
                          mod_host_register_reset_callback(test_reset) == 1;

TEST(ModHost, RegistrationKeepsTheFirstFunction) {
    // Set by the static initialiser, so the registration already happened before main.
    EXPECT_TRUE(g_registered);
    // Repeating the same pair succeeds, while another function under a taken name is refused and
    // the first one stays in place.
    EXPECT_EQ(mod_host_register_trusted_plugin("test.plugin", test_plugin_activate), 1);
    EXPECT_EQ(mod_host_register_trusted_plugin("test.plugin", other_activate), 0);
    EXPECT_EQ(mod_host_trusted_plugin("test.plugin"), &test_plugin_activate);
    EXPECT_EQ(mod_host_register_trusted_plugin(nullptr, other_activate), 0);
    EXPECT_EQ(mod_host_register_trusted_plugin("x", nullptr), 0);
    // Names are checked as well: a capital letter and a length of 97 are both refused.
    EXPECT_EQ(mod_host_register_trusted_plugin("Bad", other_activate), 0);
    EXPECT_EQ(mod_host_register_trusted_plugin(std::string(97, 'a').c_str(), other_activate), 0);
    EXPECT_EQ(mod_host_register_reset_callback(nullptr), 0);
    // Registering the same callback again is accepted but must not run it twice; the activation
    // test counts one reset per activation.
    EXPECT_EQ(mod_host_register_reset_callback(test_reset), 1);
}

TEST(ModHost, RequestsAcceptOnlyTheirRanges) {
    // Zero is accepted as well as 240 to 65535, so 1 and 239 fall into the gap and are refused.
    const std::pair<uint32_t, int> widths[] = {{0, 1}, {240, 1}, {65535, 1}, {1, 0}, {239, 0}, {65536, 0}};
    for (const auto& [width, ok] : widths) {
        // Puts a known width in place before each case, so that a refused value shows up as an
        // unchanged 300.
        mod_host_set_view_width(300);
        EXPECT_EQ(mod_host_set_view_width(width), ok) << width;
        EXPECT_EQ(mod_host_view_width(), ok ? width : 300u) << width;
    }
    EXPECT_EQ(mod_host_set_internal_scale(128), 1);
    EXPECT_EQ(mod_host_set_internal_scale(129), 0);
    EXPECT_EQ(mod_host_internal_scale(), 128u);
    EXPECT_EQ(mod_host_set_flag_request(2), 0);
    EXPECT_EQ(mod_host_set_flag_request(uint32_t(-1)), 0);
    EXPECT_EQ(mod_host_set_flag_request(1), 1);
    EXPECT_EQ(mod_host_flag_request(), 1);
    // Unlike the flag request, which refuses 2, this one takes any non-zero value and stores it as
    // 1.
    EXPECT_EQ(mod_host_set_adaptive_view(7), 1);
    EXPECT_EQ(mod_host_adaptive_view(), 1);
}

class ModResolutionTest : public ::testing::Test {
protected:
    std::filesystem::path root = test_support::fresh_test_folder("resolve") / "mods";
    // Writes the choice into the manager in memory only, creating the entries if needed. The tests
    // call it after load(), and the commit is a separate step.
    void enable(const std::string& package, const std::string& feature_id) {
        ModFeatureState& f = mods_manager().package_states[package].features[feature_id];
        f.enabled = f.enabled_set = true;
    }
    void load() {
        std::string error;
        ASSERT_TRUE(mods_load_state(root, kGame, kSha1, &error)) << error;
    }
};

// Covers three reasons for refusal at once: a plugin claimed twice, a plugin the program lacks,
// and a package made for another ROM hash.
TEST_F(ModResolutionTest, PluginClaimsConflictsAndTargets) {
    install_manifest(root, "alpha", "1", manifest_head("alpha", "1") + feature("view") + plugin("view", "test.plugin"));
    install_manifest(root, "beta", "1",
                     manifest_head("beta", "1") + feature("wide") + plugin("wide", "test.plugin") +
                         plugin("wide", "absent.plugin"));
    install_manifest(root, "gamma", "1",
                     manifest_head("gamma", "1", "ffffffffffffffffffffffffffffffffffffffff") + feature("f") +
                         plugin("f", "test.plugin"));
    load();
    EXPECT_TRUE(mods_manager().review.ok);
    // beta is enabled before alpha, yet alpha gets the claim, so the order of enabling does not
    // decide who wins.
    enable("beta", "wide");
    enable("alpha", "view");
    enable("gamma", "f");
    const ModResolution r = mods_resolve_features(mods_manager());
    EXPECT_FALSE(r.ok);
    // Only one claim stands. gamma names the same plugin too, but is reported for its target alone
    // and adds no second conflict.
    ASSERT_EQ(r.plugin_claims.size(), 1u);
    EXPECT_EQ(r.plugin_claims[0].package_id, "alpha");
    ASSERT_EQ(r.issues.size(), 3u);
    EXPECT_EQ(r.issues[0].package_id, "beta");
    EXPECT_EQ(r.issues[0].other_package_id, "alpha");
    EXPECT_EQ(r.issues[0].other_feature_id, "view");
    EXPECT_EQ(r.issues[0].key, "plugin:test.plugin");
    EXPECT_EQ(r.issues[0].message, "Two enabled features claim the same trusted plugin.");
    EXPECT_EQ(r.issues[1].key, "plugin:absent.plugin");
    EXPECT_EQ(r.issues[1].message, "The executable does not provide this trusted plugin.");
    EXPECT_EQ(r.issues[2].package_id, "gamma");
    EXPECT_EQ(r.issues[2].key, std::string("target:") + kGame);
    EXPECT_EQ(r.issues[2].message, "This feature does not support the selected stock ROM.");

    std::string error;
    // The commit resolves again and refuses as a whole. Its text lists the same three issues in
    // the same order, with display names in place of ids and the key in brackets.
    EXPECT_FALSE(mods_commit_state("", false, &error));
    // The refusal names each mod and what is wrong with it.
    EXPECT_EQ(error, "Resolve the highlighted mod conflicts before Play. "
                     "Package beta / Feature wide: Two enabled features claim the same trusted plugin (test.plugin). "
                     "Also claimed by Package alpha / Feature view. "
                     "Package beta / Feature wide: The executable does not provide this trusted plugin "
                     "(absent.plugin). "
                     "Package gamma / Feature f: This feature does not support the selected stock ROM.");
}

TEST_F(ModResolutionTest, ActivationResetsThenRunsClaimedPlugins) {
    install_manifest(root, "alpha", "1", manifest_head("alpha", "1") + feature("view") + plugin("view", "test.plugin"));
    // An empty manager has no catalog, so the activation below must leave the width of 300 and the
    // reset count alone.
    mods_manager() = ModManager{};
    mod_host_set_view_width(300);
    g_resets = 0;
    mods_activate();  // no catalog: nothing is reset
    EXPECT_EQ(mod_host_view_width(), 300u);
    EXPECT_EQ(g_resets, 0);

    load();
    enable("alpha", "view");
    std::string error;
    // Enabling a feature is not enough by itself: the commit comes before the claim is asked for
    // and the plugin is activated.
    ASSERT_TRUE(mods_commit_state("", false, &error)) << error;
    EXPECT_FALSE(mod_host_plugin_is_claimed("other.plugin"));
    EXPECT_TRUE(mod_host_plugin_is_claimed("test.plugin"));
    g_activations = 0;
    mods_activate();
    EXPECT_EQ(g_resets, 1);
    EXPECT_EQ(g_activations, 1);
    // The plugin's 480 survives, which shows that the reset ran before it; the other order would
    // have left 0.
    EXPECT_EQ(mod_host_view_width(), 480u);
    // The plugin does not touch this request, so it shows the reset value: -1 stands for no
    // request, as 0 and 1 are both valid ones.
    EXPECT_EQ(mod_host_flag_request(), -1);

    // With the feature off, the activation still resets, so the 480 of the last run is gone, but
    // the plugin's counter stays at 1.
    mods_manager().package_states["alpha"].features["view"].enabled = false;
    ASSERT_TRUE(mods_commit_state("", false, &error)) << error;
    mods_activate();
    EXPECT_EQ(g_activations, 1);
    EXPECT_EQ(mod_host_view_width(), 0u);
    EXPECT_EQ(mod_host_adaptive_view(), 0);
    EXPECT_EQ(mods_enabled_cheat_count(), 0u);
    EXPECT_TRUE(mods_collect_enabled_cheats().empty());
}

// The plugin sound interface is reset when the catalog loads and at every
// activation, and each activation function runs inside its bracket, also
// when it throws.
TEST_F(ModResolutionTest, ActivationBracketsPluginsInTheAudioInterface) {
    install_manifest(root, "alpha", "1", manifest_head("alpha", "1") + feature("view") + plugin("view", "test.plugin"));
    const int16_t pcm[4] = {100, 200, 300, 400};
    // Slots are numbered from 1 and 0 means failure, hence the slot - 1 when the array is indexed
    // below.
    const int slot = audio_api_register_sample(pcm, 4, 65536);
    ASSERT_NE(slot, 0);
    ASSERT_EQ(audio_api_set_slot_enabled(slot, 1), 1);
    ASSERT_EQ(audio_api_play(slot, 100, 1), 1);
    load();
    // A voice whose slot is 0 is idle.
    EXPECT_EQ(g_audio_api_voices[0].slot, 0) << "loading the catalog stops every voice";
    EXPECT_FALSE(g_audio_api_slots[slot - 1].enabled);

    enable("alpha", "view");
    std::string error;
    ASSERT_TRUE(mods_commit_state("", false, &error)) << error;
    // Loading switched the slot off but kept the sample registered, so the same number can be
    // enabled and played again.
    ASSERT_EQ(audio_api_set_slot_enabled(slot, 1), 1);
    ASSERT_EQ(audio_api_play(slot, 100, 1), 1);
    g_stream_token = 0;
    mods_activate();
    EXPECT_NE(g_stream_token, 0u) << "the activation ran inside a plugin callback";
    // A token of 0 means that the stream was refused, as happens to callers outside a plugin
    // callback.
    EXPECT_EQ(audio_api_open_stream(render_nothing, nullptr), 0u) << "and the callback was left";
    // Also lowers the master volume to 0, so that the 100 expected after the next activation can
    // only come from a reset.
    EXPECT_EQ(audio_api_master_volume(g_stream_token, 0), 1) << "the activation owns the stream";
    EXPECT_EQ(g_audio_api_voices[0].slot, 0) << "the activation reset stopped every voice";
    EXPECT_FALSE(g_audio_api_slots[slot - 1].enabled);

    const uint64_t first = g_stream_token;
    g_throw_on_activate = true;
    // The exception passes through mods_activate to the caller, so leaving the callback has to
    // happen during unwinding.
    EXPECT_THROW(mods_activate(), std::runtime_error);
    g_throw_on_activate = false;
    EXPECT_EQ(audio_api_master(), 100) << "reset before the plugin ran";
    EXPECT_NE(g_stream_token, 0u);
    EXPECT_NE(g_stream_token, first) << "the old token was retired";
    EXPECT_EQ(audio_api_open_stream(render_nothing, nullptr), 0u) << "left even though it threw";
}

TEST_F(ModResolutionTest, ViewHandOffsComeOnlyFromClaimedPlugins) {
    install_manifest(root, "alpha", "1", manifest_head("alpha", "1") + feature("view") + plugin("view", "test.plugin"));
    // Registered but named by no manifest, so the host knows the plugin while no enabled feature
    // claims it.
    mod_host_register_trusted_plugin("idle.plugin", other_activate);
    load();
    enable("alpha", "view");
    std::string error;
    ASSERT_TRUE(mods_commit_state("", false, &error)) << error;

    gba::ObjViewPolicy policy{};
    policy.kind = 9;
    // The scale is valid only together with the flag, so this policy is refused for its content
    // although the plugin is claimed.
    policy.scale = 128;  // scaling without the tile ranges of flag bit 2
    EXPECT_EQ(mod_host_set_obj_view_policy("test.plugin", &policy), 0);
    policy.scale = 0;
    EXPECT_EQ(mod_host_set_obj_view_policy("idle.plugin", &policy), 0);  // registered, not claimed
    EXPECT_EQ(gba::ppu_obj_view_policy(), nullptr);
    EXPECT_EQ(mod_host_set_obj_view_policy("test.plugin", &policy), 1);
    // The same address comes back, so the host keeps the pointer and makes no copy. The policy has
    // to live until it is cleared or replaced.
    EXPECT_EQ(gba::ppu_obj_view_policy(), &policy);

    uint16_t colors[4] = {};
    uint8_t alphas[4] = {16, 16, 16, 17};
    gba::TileLayerPolicy layer{};
    layer.kind = 1;
    layer.colors = colors;
    layer.alphas = alphas;
    // Two by two cells need four entries, which is the size of both arrays above.
    layer.columns = layer.rows = layer.stride = 2;
    EXPECT_EQ(mod_host_set_tile_layer_policy("test.plugin", &layer), 0);  // a weight above 16
    // The layer still points at this array, so correcting the entry is enough for the second
    // attempt to pass.
    alphas[3] = 0;
    EXPECT_EQ(mod_host_set_tile_layer_policy("test.plugin", &layer), 1);
    EXPECT_EQ(mod_host_set_replacement_image("idle.plugin", colors), 0);
    EXPECT_EQ(mod_host_set_replacement_image("test.plugin", colors), 1);

    // Must happen before the test ends, because the policies and arrays handed over are locals of
    // this function.
    mods_activate();  // every hand-off is cleared
    EXPECT_EQ(gba::ppu_obj_view_policy(), nullptr);
    EXPECT_EQ(gba::ppu_tile_layer_policy(), nullptr);
    EXPECT_EQ(gba::ppu_replacement_image(), nullptr);
}

TEST_F(ModResolutionTest, RequiredAssetsNeedAVerifiedFile) {
    const std::filesystem::path art = root.parent_path() / "art.bin";
    // Four bytes, matching the size and the hash that the manifest below asks for.
    write_text(art, "ABCD");
    install_manifest(root, "alpha", "1",
                     manifest_head("alpha", "1") + feature("f") +
                         "\n[[asset]]\nfeature = \"f\"\nid = \"art\"\nname = \"Art\"\nsha1 = \"" +
                         "fb2f85c88567f3c8ce9b799c7c54642d0c7b41f6" +
                         "\"\nsize = 4\nextensions = [\"bin\", \"gba\"]\npurpose = \"Pick the art file.\"\n");
    load();
    enable("alpha", "f");
    ModResolution r = mods_resolve_features(mods_manager());
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].key, "asset:art");
    EXPECT_EQ(r.issues[0].message, "Required asset 'Art' has not been selected. Pick the art file.");

    // Stands in for the user's choice of a file. The resolver then checks the file itself, not
    // just that a path is present.
    mods_manager().package_states["alpha"].asset_paths["art"] = art.string();
    r = mods_resolve_features(mods_manager());
    // The streamed message is evaluated only when the check fails, so indexing the empty list does
    // no harm here.
    EXPECT_TRUE(r.issues.empty()) << r.issues[0].message;
    std::string error;
    ASSERT_TRUE(mods_commit_state("", false, &error)) << error;
    EXPECT_EQ(mod_host_asset_path("alpha", "art"), art.string());
    EXPECT_EQ(mod_host_asset_path("alpha", nullptr), nullptr);

    // Same length as before, so only the hash can tell the files apart. The new result also shows
    // that the file is read again at each resolution.
    write_text(art, "ABCE");
    r = mods_resolve_features(mods_manager());
    ASSERT_EQ(r.issues.size(), 1u);
    // A search limited to position 0 tests for a prefix; the reason that follows it is left open.
    EXPECT_EQ(r.issues[0].message.rfind("Required asset 'Art' is unavailable or invalid: ", 0), 0u)
        << r.issues[0].message;

    ModAssetRequest request;
    mods_select_required_asset(mods_manager().packages["alpha"]["1"].assets[0], request);
    // The filter holds a description and a pattern list, each ended by a zero byte, so the length
    // is passed explicitly: 29 + 1 + 23 + 1 = 54. Without it the string would stop at the first
    // zero. Each extension appears in lower and upper case.
    EXPECT_EQ(request.filter, std::string("Art (*.bin;*.BIN;*.gba;*.GBA)\0*.bin;*.BIN;*.gba;*.GBA\0", 54));
    EXPECT_TRUE(request.request.refuse_on_mismatch);
}

} // namespace
