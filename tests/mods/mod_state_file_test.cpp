/*
 * Loads a catalog from disk into the process-wide manager, commits it back and compares state.toml
 * byte by byte. A load reads the package folders and the saved state; a commit writes that state
 * in one fixed layout and publishes the values of enabled features. Because the manager is shared,
 * a test has to load its own root before it looks at the manager. The remaining tests cover failed
 * loads, the ROM digest check, the choice of the current version and the id rule.
 */
#include "mods/mod_state_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "mod_fixture.hpp"
#include "mods/mod_host.hpp"

namespace {

using namespace tolvane;
using namespace mods_test;

// The option names its feature, so it can follow both features in the manifest and still belong to
// "speed".
const std::string kOptions =
    "\n[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
    "step = 5\ndefault = 5\n";

// Prepares files only. The caller still has to load the root, and can place a state.toml in it
// first.
std::filesystem::path catalog_root() {
    const std::filesystem::path root = test_support::fresh_test_folder("state") / "mods";
    install_manifest(root, "pkg", "1.0", manifest_head("pkg", "1.0") + feature("speed") + feature("view") + kOptions);
    return root;
}

TEST(ModStateFile, CommitWritesTheLayoutAndARewriteKeepsTheBytes) {
    const std::filesystem::path root = catalog_root();
    // Lenient input: id before package_id, comments, a quoted value key, an
    // unquoted value, a bad enabled value, an empty asset path.
    write_text(root / "state.toml",
               "format_version = 2\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n"
               "[[feature]]\nid = \"speed\" # the id first\npackage_id = \"pkg\"\nenabled = true\n"
               "[feature.values]\nlevel = \"10\"\n\"quoted\" = \"q\"\nbare = 7\n"
               "[[feature]]\npackage_id = \"pkg\"\nid = \"view\"\nenabled = maybe\n"
               "[[asset]]\npackage_id = \"pkg\"\nid = \"art\"\npath = \"\"\n"
               "[[asset]]\npackage_id = \"other\"\nid = \"tiles\"\npath = \"/x/\\\"t\\\".bin\"\n");
    std::string error;
    ASSERT_TRUE(mods_load_state(root, kGame, kSha1, &error)) << error;
    const ModManager& m = mods_manager();
    // A reference into the manager's own maps, used only before the later load, which may replace
    // them.
    const ModFeatureState& speed = m.package_states.at("pkg").features.at("speed");
    EXPECT_TRUE(speed.enabled && speed.enabled_set);
    // The quotes around a key stay part of the key, and the entry with the unquoted value 7 is
    // dropped.
    EXPECT_EQ(speed.values, (std::map<std::string, std::string>{{"\"quoted\"", "q"}, {"level", "10"}}));
    // "maybe" is neither true nor false, so the feature counts as not set and the commit writes no
    // enabled line for it.
    EXPECT_FALSE(m.package_states.at("pkg").features.at("view").enabled_set);
    EXPECT_EQ(m.package_states.at("pkg").asset_paths.at("art"), "");

    ASSERT_TRUE(mods_commit_state("", false, &error)) << error;
    // Packages come first, then features, then assets, each in id order. "other" has no installed
    // package, yet its asset record is kept and brings a package entry with an empty version. The
    // empty "art" path is left out, and the format number is written as 1 although the input said
    // 2. A quote sorts before a letter, so "quoted" precedes level.
    const std::string expected =
        "format_version = 1\n"
        "\n[[package]]\nid = \"other\"\nversion = \"\"\n"
        "\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n"
        "\n[[feature]]\npackage_id = \"pkg\"\nid = \"speed\"\nenabled = true\n"
        "\n[feature.values]\n\"quoted\" = \"q\"\nlevel = \"10\"\n"
        "\n[[feature]]\npackage_id = \"pkg\"\nid = \"view\"\n"
        "\n[[asset]]\npackage_id = \"other\"\nid = \"tiles\"\npath = \"/x/\\\"t\\\".bin\"\n";
    EXPECT_EQ(read_text(root / "state.toml"), expected);
    EXPECT_EQ(mods_manager().active_values.at("pkg").at("speed").at("level"), "10");
    EXPECT_EQ(mods_manager().active_values.at("pkg").count("view"), 0u);
    // A commit that fails (another ROM) keeps what was published.
    std::ofstream(root / "other.gba", std::ios::binary) << "not the catalog's ROM";
    EXPECT_FALSE(mods_commit_state((root / "other.gba").string(), false, &error));
    EXPECT_EQ(error, "The selected ROM does not match this mod catalog target.");
    EXPECT_EQ(mods_manager().active_values.at("pkg").at("speed").at("level"), "10");
    // Has to go before the listing at the end, which accepts just state.toml and packages.
    std::filesystem::remove(root / "other.gba");

    // Loads the file just written and commits it unchanged: equal bytes show that the layout
    // survives its own reader.
    ASSERT_TRUE(mods_load_state(root, kGame, kSha1, &error)) << error;
    ASSERT_TRUE(mods_commit_state("", false, &error)) << error;
    EXPECT_EQ(read_text(root / "state.toml"), expected);
    // Any temporary file left over from a commit would show up here.
    for (const auto& entry : std::filesystem::directory_iterator(root))
        EXPECT_TRUE(entry.path().filename() == "state.toml" || entry.path().filename() == "packages") << entry.path();
}

TEST(ModStateFile, LoadFailuresLeaveTheCatalogUnavailable) {
    const std::filesystem::path root = catalog_root();
    std::string error;
    // The root is good in both calls; the short digest and then the missing game id are enough to
    // refuse the load.
    EXPECT_FALSE(mods_load_state(root, kGame, "0123", &error));
    EXPECT_EQ(error, "invalid GBA mod target identity");
    EXPECT_FALSE(mods_load_state(root, "", kSha1, &error));
    EXPECT_EQ(error, "invalid GBA mod target identity");

    // A folder in the place of state.toml exists but cannot be read as a file, which forces the
    // read error.
    std::filesystem::create_directories(root / "state.toml");
    EXPECT_FALSE(mods_load_state(root, kGame, kSha1, &error));
    EXPECT_EQ(error, "cannot read mod state");
    EXPECT_FALSE(mods_manager().session_active);
    EXPECT_EQ(mod_host_last_error(), std::string("cannot read mod state"));
    // Without a catalog a commit succeeds and writes nothing.
    EXPECT_TRUE(mods_commit_state("", false, &error));
    EXPECT_TRUE(std::filesystem::is_directory(root / "state.toml"));
}

TEST(ModStateFile, CommitChecksTheRomDigest) {
    const std::filesystem::path root = catalog_root();
    const std::filesystem::path rom = root.parent_path() / "game.gba";
    // The digest used further down belongs to exactly these bytes, so changing this text means
    // computing a new SHA-1.
    write_text(rom, "not the targeted rom");
    std::string error;
    ASSERT_TRUE(mods_load_state(root, kGame, kSha1, &error)) << error;
    EXPECT_FALSE(mods_validate_for_launch(rom, error));
    EXPECT_EQ(error, "The selected ROM does not match this mod catalog target.");
    // The error goes both to the caller and to the manager. The path-only check below has no error
    // argument, so its text can be read only from the manager.
    EXPECT_EQ(mods_manager().last_error, error);
    EXPECT_FALSE(std::filesystem::exists(root / "state.toml"));

    // The digest of the file itself is the target: accepted.
    ASSERT_TRUE(mods_load_state(root, kGame, "a743865aa9b44c70e1b0c3eda19e5abeece65d91", &error)) << error;
    EXPECT_EQ(mods_validate_rom_path(rom.c_str()), 1) << mods_manager().last_error;
    EXPECT_EQ(mods_validate_rom_path((root / "missing.gba").c_str()), 0);
    EXPECT_EQ(mods_manager().last_error, "cannot open " + (root / "missing.gba").string());
}

// Comparison is by bytes, not by number: "1.9" and "1.10" first differ at the third character, and
// '9' is greater than '1', so 1.9 wins.
TEST(ModStateFile, VersionsAreOrderedByteWiseUntilOneIsRecorded) {
    const std::filesystem::path root = test_support::fresh_test_folder("state") / "mods";
    for (const char* v : {"1.9", "1.10"}) install_manifest(root, "pkg", v, manifest_head("pkg", v) + feature("f"));
    // Plain files among the package and version folders must be skipped without failing the load.
    write_text(root / "packages" / "pkg" / "stray-file", "");
    write_text(root / "packages" / "notes.txt", "");
    std::string error;
    ASSERT_TRUE(mods_load_state(root, kGame, kSha1, &error)) << error;
    EXPECT_EQ(mods_current_manifest("pkg")->version, "1.9");
    // A recorded version wins as long as it is installed. Otherwise the choice falls back to the
    // highest by byte order, and an unknown package gives null.
    mods_manager().package_states["pkg"].version = "1.10";
    EXPECT_EQ(mods_current_manifest("pkg")->version, "1.10");
    mods_manager().package_states["pkg"].version = "0.1";  // no longer installed
    EXPECT_EQ(mods_current_manifest("pkg")->version, "1.9");
    EXPECT_EQ(mods_current_manifest("absent"), nullptr);

    // The folder name must equal the manifest id including case, and one mismatch makes the whole
    // load fail.
    install_manifest(root, "Pkg", "1.0", manifest_head("pkg", "1.0") + feature("f"));
    EXPECT_FALSE(mods_load_state(root, kGame, kSha1, &error));
    EXPECT_EQ(error, "package directory does not match manifest: " +
                         (root / "packages" / "Pkg" / "1.0" / "manifest.toml").string());
}

// 96 bytes is the limit. Dots, hyphens and underscores may stand inside an id, but a dot may not
// begin or end it; upper case and spaces are refused.
TEST(ModStateFile, IdRule) {
    const std::pair<std::string, bool> cases[] = {
        {"a.b-c_9", true},          {std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"", false},
        {".a", false},              {"a.", false},                {"aB", false},                 {"a b", false},
        {"quelmarch.adaptive-view", true}};
    for (const auto& [id, ok] : cases) EXPECT_EQ(mod_id_is_valid(id), ok) << id;
}

} // namespace
