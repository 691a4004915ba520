/*
 * Checks how mod features are listed, searched, selected and switched, mostly against the real
 * service table. Tests install packages through the shared fixture, load them, call the page's
 * functions and then read the selection, the status text and the state of the features. Some
 * replace an entry of the fixture's table with a wrapper that still hands calls on to the real
 * one. Table indexes follow the catalogue (zoom 0, bass 1, aa 2, hud 3), whereas the page's list
 * is sorted by group and name.
 */
#include "launcher/ui/mod_features_page.hpp"

#include <gtest/gtest.h>

#include "mod_pages_fixture.hpp"
#include "mods/mod_manager.hpp"

namespace {

using namespace tolvane;

// Builds one manifest section for a feature. The values go between quotes unescaped, so they must
// hold no quotes or backslashes.
std::string grouped(const std::string& id, const std::string& group, const std::string& name, bool on = false) {
    return "\n[[feature]]\nid = \"" + id + "\"\nname = \"" + name + "\"\ngroup = \"" + group +
           "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n";
}

// The real table with a switch that refuses one feature and records every call.
struct SwitchLog {
    static inline std::vector<std::string> calls;
    // The id of the feature to refuse; left empty, it matches none of the features used here.
    static inline std::string refused;
    static int32_t set(void* c, const char* package, const char* feature, int32_t flag) {
        // Logged before the refusal is tested, so a refused attempt appears in the list as well.
        calls.push_back(std::string(feature) + (flag ? "+" : "-"));
        if (refused == feature) {
            mods_manager().last_error = "refused: " + refused;
            return 0;
        }
        // Calls the real table directly: the fixture's own entry points at this function during
        // these tests and would call itself.
        return mods_service_table()->set_feature_enabled(c, package, feature, flag);
    }
};

class ModFeaturesPage : public ::testing::Test, public launcher_test::ModPages {
protected:
    void SetUp() override {
        // Both are static and would otherwise carry over from the previous test.
        SwitchLog::calls.clear();
        SwitchLog::refused.clear();
    }
    // Gives four features in three groups, three of them on and hud off. A failed ASSERT in here
    // leaves only this helper, not the test that called it.
    void catalogue() {
        add("pa", "1.0", grouped("zoom", "Video", "Zoom", true) + grouped("bass", "Audio", "Bass", true));
        add("pb", "1.0", grouped("aa", "Video", "Anti", true) + grouped("hud", "General", "Hud"));
        ASSERT_TRUE(load());
    }
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (const ModFeatureEntry& e : mod_feature_list(model.get()).entries) names.push_back(e.info->name);
        return names;
    }
};

TEST_F(ModFeaturesPage, FeaturesAreListedByGroupThenNameInByteOrder) {
    catalogue();
    // The group decides first, Audio, General, then Video; inside Video, "Anti" comes before
    // "Zoom" although its package was added later.
    EXPECT_EQ(listed(), (std::vector<std::string>{"Bass", "Hud", "Anti", "Zoom"}));
}

TEST_F(ModFeaturesPage, ASearchThatHidesEverythingKeepsTheSelection) {
    catalogue();
    model->mod_feature_selection = 2;
    std::strcpy(model->mod_search, "no such words");
    ModFeatureList list = mod_feature_list(model.get());
    EXPECT_TRUE(list.entries.empty());
    // Counts the features before the search is applied, which lets the page tell an empty result
    // from an empty catalogue.
    EXPECT_EQ(list.available, 4);
    EXPECT_EQ(model->mod_feature_selection, 2);
    std::strcpy(model->mod_search, "AUDIO");
    // The word occurs only in the group of Bass, so the search covers groups and ignores case.
    EXPECT_EQ(listed(), std::vector<std::string>{"Bass"});
    model->mod_feature_selection = 9;  // past the end: clamped, then kept as the last feature
    mod_feature_list(model.get());
    // The search still leaves one entry, yet 9 becomes 3: the limit is the last of all four
    // features, not of those shown.
    EXPECT_EQ(model->mod_feature_selection, 3);
}

TEST_F(ModFeaturesPage, NoFeaturesResetTheSelection) {
    ASSERT_TRUE(load());
    model->mod_feature_selection = 5;
    ModFeatureList list = mod_feature_list(model.get());
    EXPECT_EQ(list.available, 0);
    EXPECT_EQ(model->mod_feature_selection, 0);
}

TEST_F(ModFeaturesPage, DisableAllSwitchesEveryEnabledFeatureOff) {
    catalogue();
    table.set_feature_enabled = SwitchLog::set;
    mod_disable_all_features(model.get());
    EXPECT_EQ(status(), "All mod features disabled. Changes apply on PLAY.");
    // The calls run in catalogue order, and hud gets none because it is already off.
    EXPECT_EQ(SwitchLog::calls, (std::vector<std::string>{"zoom-", "bass-", "aa-"}));
    for (int32_t i = 0; i < 4; ++i) EXPECT_FALSE(feature_enabled(i)) << i;
}

TEST_F(ModFeaturesPage, AFailedSwitchRollsTheOthersBackInReverseOrder) {
    catalogue();
    table.set_feature_enabled = SwitchLog::set;
    SwitchLog::refused = "aa";
    mod_disable_all_features(model.get());
    // zoom and bass are off when aa is refused, so they are switched on again, the latest first.
    // aa itself never changed and gets no second call.
    EXPECT_EQ(SwitchLog::calls, (std::vector<std::string>{"zoom-", "bass-", "aa-", "bass+", "zoom+"}));
    EXPECT_EQ(status(), "refused: aa");
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(feature_enabled(i)) << i;
}

TEST_F(ModFeaturesPage, ASwitchRefusedWhileModsAreLockedChangesNothing) {
    catalogue();
    ModFeatureInfo f{};
    ASSERT_TRUE(table.get_feature(nullptr, 3, &f));  // hud, off
    model->mods_locked = 1;
    // The manager keeps its last error between operations; once it is cleared, the generic text
    // has to appear.
    mods_manager().last_error.clear();
    EXPECT_FALSE(set_mod_feature_enabled(model.get(), &f, true));
    EXPECT_EQ(status(), "The mod operation failed.");
    EXPECT_FALSE(feature_enabled(3));
    model->mods_locked = 0;
    EXPECT_TRUE(set_mod_feature_enabled(model.get(), &f, true));
    EXPECT_TRUE(feature_enabled(3));
}

// get_feature over the real table, marking every feature whose id holds "q"
// for Quick Mods.
int32_t quick_get_feature(void* c, int32_t index, ModFeatureInfo* out) {
    const int32_t ok = mods_service_table()->get_feature(c, index, out);
    // Of the ids below, "zq" and "aq" are marked and "plain" is not.
    if (ok) out->quick_mod = std::strchr(out->feature_id, 'q') != nullptr;
    return ok;
}

TEST_F(ModFeaturesPage, QuickModsAreTheMarkedFeaturesSorted) {
    add("pa", "1.0", grouped("zq", "B", "Zed") + grouped("plain", "A", "Plain") + grouped("aq", "B", "Ace"));
    ASSERT_TRUE(load());
    table.get_feature = quick_get_feature;
    std::vector<std::string> names;
    for (const ModFeatureEntry& e : mod_quick_features(model.get())) names.push_back(e.info->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Ace", "Zed"}));
}

TEST_F(ModFeaturesPage, ThePagesDrawOverTheRealTable) {
    catalogue();
    test_support::ImGuiFrame frame;
    const LauncherTheme theme = launcher_theme_for("gba");
    model->mod_feature_selection = 9;
    // Drawn over two frames, so that the pages also run with the state that the first one left
    // behind.
    for (int i = 0; i < 2; ++i) {
        ImGui::Begin("page");
        draw_mod_features(model.get(), theme);
        draw_quick_mods(model.get());
        ImGui::End();
        frame.next();
    }
    EXPECT_EQ(model->mod_feature_selection, 3) << "a selection past the end is the last feature";
}

} // namespace
