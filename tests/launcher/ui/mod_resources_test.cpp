/*
 * Checks how a mod feature's missing files are asked for, stored, cleared and gathered for a
 * lobby, using the real mod table with its resource entries replaced by fakes. A prompt opens the
 * global g_builtin_browser; the test answers through complete_file_request, which passes the path
 * to set_resource, sets the status text and may open the next prompt. The fakes keep their data in
 * static members because the table holds plain function pointers. That data outlives a test, so
 * SetUp empties the resource lists, and a test that opens a prompt also answers it.
 */
#include "launcher/ui/mod_resources.hpp"

#include <gtest/gtest.h>

#include "launcher/core/netplay_table.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/mod_features_page.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "mod_pages_fixture.hpp"
#include "mods/mod_manager.hpp"

namespace {

using namespace tolvane;

// The record starts zeroed, so its path is empty and satisfied is 0: a new resource counts as
// missing until a path is accepted. The texts must fit the record's fixed arrays, since strcpy
// does not check.
SarvikLauncherCModResource resource(const char* id, const char* label, bool required, const char* kind = "file") {
    SarvikLauncherCModResource r{};
    std::strcpy(r.id, id);
    std::strcpy(r.label, label);
    std::strcpy(r.kind, kind);
    std::strcpy(r.patterns, "*.bin;*.rom");
    r.required = required;
    return r;
}

// Resources of every feature, kept here; a path ending in ".bad" is refused.
struct Resources {
    // The callbacks ignore the context, and the two readers also ignore package and feature, so
    // any feature that is queried reports this same list.
    static inline std::vector<SarvikLauncherCModResource> list;
    static inline std::vector<std::string> accepted;
    static int32_t count(void*, const char*, const char*) { return int32_t(list.size()); }
    static int32_t get(void*, const char*, const char*, int32_t i, SarvikLauncherCModResource* out) {
        // An index outside the list returns 0 and leaves the output record untouched.
        if (i < 0 || size_t(i) >= list.size()) return 0;
        *out = list[size_t(i)];
        return 1;
    }
    // A refusal leaves its text in the mods manager's last_error and changes neither list. The
    // caller is expected to show that text as the status.
    static int32_t set(void*, const char* package, const char* feature, const char* id, const char* path) {
        if (std::string(path).ends_with(".bad")) {
            mods_manager().last_error = "That file is not the one this mod needs.";
            return 0;
        }
        // Clearing is recorded too: an empty path gives an entry that ends in "=", such as
        // "pkg/voices/opt=".
        accepted.push_back(std::string(package) + "/" + feature + "/" + id + "=" + path);
        // The comma operator keeps both assignments under the one if. A path of "/data/one.bin"
        // sets satisfied to 1, and an empty path sets it back to 0.
        for (auto& r : list)
            if (std::strcmp(r.id, id) == 0) std::strcpy(r.path, path), r.satisfied = path[0] != 0;
        return 1;
    }
};

class ModResources : public ::testing::Test, public launcher_test::ModPages {
protected:
    ModFeatureInfo feature{};
    void SetUp() override {
        Resources::list.clear();
        Resources::accepted.clear();
        // The package must be on disk before load() reads the folder.
        add("pkg", "1.0", mods_test::feature("voices"));
        ASSERT_TRUE(load());
        // Replacing entries after load() still reaches the model, because load() gave it the
        // address of this table and not a copy.
        table.resource_count = Resources::count;
        table.get_resource = Resources::get;
        table.set_resource = Resources::set;
        ASSERT_TRUE(table.get_feature(nullptr, 0, &feature));
    }
};

// The first string has an empty piece between its two commas, so four separators yield three
// patterns only because that piece is dropped. A string of nothing but separators gives an empty
// list.
TEST(ModResourcePatterns, CommasAndSemicolonsSeparateAndEmptyPiecesAreDropped) {
    EXPECT_EQ(mod_resource_patterns("*.bin;*.iso,,*.img"), (std::vector<std::string>{"*.bin", "*.iso", "*.img"}));
    EXPECT_EQ(mod_resource_patterns(";,"), std::vector<std::string>{});
    EXPECT_EQ(mod_resource_patterns("*.wav"), std::vector<std::string>{"*.wav"});
}

TEST_F(ModResources, SwitchingOnAsksForEachMissingRequiredFileInTurn) {
    // The optional file comes first to show that the search passes over index 0 and asks for
    // "First file".
    Resources::list = {resource("opt", "Optional file", false), resource("one", "First file", true),
                       resource("two", "Second file", true)};
    ASSERT_TRUE(set_mod_feature_enabled(model.get(), &feature, true));
    ASSERT_TRUE(g_builtin_browser.open);
    EXPECT_EQ(g_builtin_browser.title, "First file");
    EXPECT_EQ(g_builtin_browser.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    // The answer is handled within this call: the path is stored, the status is set and the prompt
    // for the second file is already open when it returns.
    complete_file_request("/data/one.bin");
    EXPECT_EQ(Resources::accepted, std::vector<std::string>{"pkg/voices/one=/data/one.bin"});
    EXPECT_EQ(status(), "First file verified. Changes apply on PLAY.");
    ASSERT_TRUE(g_builtin_browser.open) << "the next one is asked for at once";
    EXPECT_EQ(g_builtin_browser.title, "Second file");
    // A null path means nothing was chosen. Nothing is stored, the chain stops, and the status
    // names the file still to be selected.
    complete_file_request(nullptr);
    EXPECT_FALSE(g_builtin_browser.open);
    EXPECT_EQ(status(), "Second file not selected. Select it under Files before PLAY.");
}

// The second file is also missing, yet it is not asked for after the refusal, so the refusal text
// stays visible as the status.
TEST_F(ModResources, ARefusedFileEndsTheChainWithTheServiceText) {
    Resources::list = {resource("one", "First file", true), resource("two", "Second file", true)};
    prompt_missing_mod_resources(model.get(), "pkg", "voices", 0);
    ASSERT_TRUE(g_builtin_browser.open);
    complete_file_request("/data/wrong.bad");
    EXPECT_FALSE(g_builtin_browser.open);
    EXPECT_EQ(status(), "That file is not the one this mod needs.");
    EXPECT_TRUE(Resources::accepted.empty());
}

TEST_F(ModResources, AFolderResourceAsksForAFolderAndAStartPastTheEndAsksNothing) {
    Resources::list = {resource("pack", "Texture pack", true, "folder")};
    // The last argument is the index where the search starts. The list has one entry, so 1 is past
    // the end and the missing file at 0 is not seen.
    prompt_missing_mod_resources(model.get(), "pkg", "voices", 1);
    EXPECT_FALSE(g_builtin_browser.open);
    prompt_missing_mod_resources(model.get(), "pkg", "voices", 0);
    ASSERT_TRUE(g_builtin_browser.open);
    EXPECT_EQ(g_builtin_browser.kind, kFileRequestFolder);
    // Answering the request closes the global browser, so it does not stay open for the next test.
    complete_file_request(nullptr);
}

TEST_F(ModResources, WithoutTheResourceWordsNothingIsAsked) {
    Resources::list = {resource("one", "First file", true)};
    // One missing table entry is enough to suppress the prompt. The feature is still switched on
    // although its required file is absent.
    table.set_resource = nullptr;
    ASSERT_TRUE(set_mod_feature_enabled(model.get(), &feature, true));
    EXPECT_FALSE(g_builtin_browser.open);
}

// The resource is taken by value, so the caller's record keeps its own path and the case table can
// be built inline.
SarvikLauncherCModResource with_path(SarvikLauncherCModResource r, const char* path) {
    std::strcpy(r.path, path);
    return r;
}

// Clearing needs a chosen path on an optional resource. Opening needs a chosen path on a folder
// kind, where "folder" and "directory" count alike. A required folder at "/x" can therefore be
// opened but not cleared.
TEST(ModResourceRow, OnlyAChosenPathOffersClearingAndOpening) {
    SarvikLauncherCModResource pack = resource("hd", "Textures", false, "folder");
    // This description switches the button to the texture pack wording, which stays "Select" even
    // when a path is already set.
    std::strcpy(pack.pattern_description, "HD texture pack");
    struct Case {
        SarvikLauncherCModResource r;
        const char* select;
        bool clear, open;
    } cases[] = {
        {resource("a", "A", false), "Select file", false, false},
        {with_path(resource("a", "A", false), "/x/a.bin"), "Change file", true, false},
        {with_path(resource("a", "A", true), "/x/a.bin"), "Change file", false, false},
        {resource("d", "D", true, "directory"), "Select folder", false, false},
        {with_path(resource("d", "D", true, "directory"), "/x"), "Change folder", false, true},
        {with_path(resource("d", "D", false, "folder"), "/x"), "Change folder", true, true},
        {with_path(pack, "/x/pack"), "Select Texture Pack Folder", true, true},
    };
    for (const Case& c : cases) {
        const ModResourceButtons b = mod_resource_buttons(c.r);
        EXPECT_STREQ(b.select, c.select) << c.r.id << " " << c.r.path;
        EXPECT_EQ(b.clear, c.clear) << c.r.id << " " << c.r.path;
        EXPECT_EQ(b.open_folder, c.open) << c.r.id << " " << c.r.path;
    }
}

TEST_F(ModResources, ClearingASelectionGoesThroughTheTable) {
    Resources::list = {with_path(resource("opt", "Extra voices", false), "/data/v.bin")};
    // Clearing is a set_resource call with an empty path, so the fake both records it and empties
    // the path in its list.
    mod_clear_resource(model.get(), feature, Resources::list[0]);
    EXPECT_EQ(Resources::accepted, std::vector<std::string>{"pkg/voices/opt="});
    EXPECT_EQ(status(), "Extra voices selection cleared. Changes apply on PLAY.");
    EXPECT_EQ(Resources::list[0].path[0], 0);
}

TEST_F(ModResources, TheFeaturesPageDrawsTheFilesSection) {
    Resources::list = {with_path(resource("opt", "Extra voices", false), "/data/v.bin"),
                       resource("pack", "Pack", true, "folder")};
    test_support::ImGuiFrame frame;
    const LauncherTheme theme = launcher_theme_for("gba");
    // The second pass draws the page with the selection and state that the first pass left behind.
    for (int i = 0; i < 2; ++i) {
        ImGui::Begin("page");
        draw_mod_features(model.get(), theme);
        ImGui::End();
        frame.next();
    }
    EXPECT_EQ(model->mod_feature_selection, 0);
    EXPECT_FALSE(g_builtin_browser.open) << "drawing asks for nothing";
}

// Lobby mods as a netplay host table reports them.
struct Lobby {
    static inline std::vector<NetplayLobbyModRecord> mods;
    static int32_t count(void*) { return int32_t(mods.size()); }
    static int32_t get(void*, int32_t i, void* out) {
        if (i < 0 || size_t(i) >= mods.size()) return 0;
        // The table passes the output as void*, so the record is copied as raw bytes and the
        // caller's buffer must hold a whole NetplayLobbyModRecord.
        std::memcpy(out, &mods[size_t(i)], sizeof mods[0]);
        return 1;
    }
};

// The feature ids form one comma-separated text; the lobby test passes "voices,,more" to include
// an empty piece.
NetplayLobbyModRecord lobby_mod(const char* package, const char* name, const char* features, bool installed) {
    NetplayLobbyModRecord r{};
    std::strcpy(r.package_id, package);
    std::strcpy(r.name, name);
    std::strcpy(r.feature_ids, features);
    r.installed = installed;
    return r;
}

// The fake list answers alike for "voices", "more" and "tunes", so "rom" turns up once for each of
// them and must be merged. The entry kept is the first one found, pkg/voices. "ok" is already
// satisfied and "opt" is optional, so neither is listed.
TEST_F(ModResources, TheLobbyListsEachMissingFileOnceAndAsksAgainOnlyWhenOneIsAdded) {
    SarvikLauncherCModResource done = resource("ok", "Done file", true);
    done.satisfied = 1;
    Resources::list = {resource("rom", "Other game ROM", true), done, resource("opt", "Extra", false)};
    Lobby::mods = {lobby_mod("pkg", "Voices", "voices,,more", true), lobby_mod("pkg2", "Music", "tunes", true),
                   lobby_mod("pkg3", "Absent", "x", false)};
    LauncherNetplayTable n{};
    n.lobby_mod_count = Lobby::count;
    n.get_lobby_mod = Lobby::get;
    std::vector<LobbyModResource> missing = collect_missing_lobby_mod_resources(model.get(), &n);
    ASSERT_EQ(missing.size(), 1u) << "one entry for a file that several mods need";
    EXPECT_EQ(missing[0].package_id, "pkg");
    EXPECT_EQ(missing[0].feature_id, "voices");
    EXPECT_EQ(missing[0].mod_name, "Voices");

    EXPECT_TRUE(mod_files_needed_wanted(missing));
    // Dismissing takes no list, so the later answers depend on state kept between these calls and
    // their order matters.
    mod_files_needed_dismiss();
    EXPECT_FALSE(mod_files_needed_wanted(missing)) << "Later keeps it closed while the same files are missing";
    Resources::list.push_back(resource("bios", "Other BIOS", true));
    missing = collect_missing_lobby_mod_resources(model.get(), &n);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_TRUE(mod_files_needed_wanted(missing)) << "another missing file asks again";
    mod_files_needed_dismiss();
    missing.pop_back();
    EXPECT_FALSE(mod_files_needed_wanted(missing)) << "a shorter list does not reopen it";
    EXPECT_FALSE(mod_files_needed_wanted({}));
    // Without the function that reads a lobby mod the collection is empty, even though the count
    // function still reports three mods.
    n.get_lobby_mod = nullptr;
    EXPECT_TRUE(collect_missing_lobby_mod_resources(model.get(), &n).empty());
}

} // namespace
