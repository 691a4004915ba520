/*
 * Drives the mod function table from archive to removal and checks each step by return value, last
 * error text and files under the mods root. The fixture loads a new folder into the process-wide
 * manager before each of its tests, because the table's functions act on that shared manager and
 * get null as their first argument. Installed packages are then selected, enabled, configured and
 * removed through the same table, with some checks reading the manager directly. The final test
 * stands outside the fixture, does its own load and ends by resetting the manager.
 */
#include "mods/mod_install.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "mod_fixture.hpp"
#include "mods/mod_service_table.hpp"
#include "mods/mod_state_file.hpp"

namespace {

using namespace tolvane;
using namespace mods_test;

const std::string kFixtures = std::string(HARROWFEN_TEST_BINARY_DIR) + "/zip_fixtures/";

// A fatal failure in SetUp makes GoogleTest skip the test body, so no test here runs against a
// catalog that did not load.
class ModInstall : public ::testing::Test {
protected:
    std::filesystem::path root = test_support::fresh_test_folder("install") / "mods";
    const ModServiceTable& table = *mods_service_table();
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mods_load_state(root, kGame, kSha1, &error)) << error;
    }
    // Returns 1 for an installed archive and 0 for a refused one. The temporary path string lives
    // until the call returns, so the pointer stays valid for the whole install.
    int32_t install(const std::string& file) { return table.install_archive(nullptr, (kFixtures + file).c_str()); }
    // Copies the text into a string, so a later table call cannot change a result already taken.
    std::string error() const { return table.last_error(nullptr); }
    // Everything under the mods root, as relative paths.
    std::vector<std::string> tree() const {
        std::vector<std::string> paths;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            paths.push_back(std::filesystem::relative(e.path(), root).string());
        // Directory iteration has no specified order, so the paths are sorted before they are
        // compared with a fixed list.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// The cases share one root, so anything a refused archive left behind would also show in the cases
// after it. Some fail on the file name alone, others only once entries or the manifest have been
// read, and the last one at the publishing step, where a version of ".." would name the packages
// folder itself.
TEST_F(ModInstall, RefusedArchivesLeaveNothingBehind) {
    // The extension is matched with its case, so x.GBAMOD gets the same refusal as x.zip.
    const std::pair<const char*, std::string> cases[] = {
        {"x.GBAMOD", "GBA mod archives must use the .gbamod extension"},
        {"x.zip", "GBA mod archives must use the .gbamod extension"},
        {"nested.gbamod", "archive has no root manifest.toml"},
        {"slip.gbamod", "unsafe ZIP path: ../evil.txt"},
        {"corrupt.gbamod", "ZIP entry checksum failed: data.bin"},
        {"malformed.gbamod", "manifest is missing required package fields"},
        {"dotdot-version.gbamod", "cannot publish installed package: .."},
    };
    for (const auto& [file, text] : cases) {
        SCOPED_TRACE(file);
        EXPECT_EQ(install(file), 0);
        EXPECT_EQ(error(), text);
        EXPECT_EQ(tree(), std::vector<std::string>{"packages"});
    }
    // A null path is refused without setting an error, so the text of the last case above is still
    // there. Reordering the cases changes what the next line must expect.
    EXPECT_EQ(table.install_archive(nullptr, nullptr), 0);
    EXPECT_EQ(error(), "cannot publish installed package: ..");  // unchanged
    // tree() sees only what lies below root, so the folder above it needs a check of its own.
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "evil.txt"));
}

TEST_F(ModInstall, InstallSelectAndRemoveVersions) {
    // The higher version goes in first, so that the later install of 1.0 can show that installing
    // a version makes it the current one.
    ASSERT_EQ(install("pkg-2.0.gbamod"), 1) << error();
    ASSERT_EQ(install("pkg-1.0.gbamod"), 1) << error();
    EXPECT_EQ(error(), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "packages/pkg/1.0/data/readme.txt"));
    EXPECT_EQ(table.package_version_count(nullptr, "pkg"), 2);
    EXPECT_EQ(mods_current_manifest("pkg")->version, "1.0");  // the new one, though 2.0 sorts higher

    EXPECT_EQ(install("pkg-1.0.gbamod"), 0);
    EXPECT_EQ(error(), "pkg 1.0 is already installed");
    // packages, pkg, 1.0 with manifest, data and readme, 2.0 with manifest: no staging folder.
    EXPECT_EQ(tree().size(), 8u);

    ModPackageVersionInfo v{};
    // Index 0 is 1.0 although 2.0 was installed before it. With two versions the valid indexes are
    // 0 and 1, so index 2 is refused below.
    ASSERT_EQ(table.get_package_version(nullptr, "pkg", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.0");
    EXPECT_EQ(v.is_current, 1);
    EXPECT_EQ(table.get_package_version(nullptr, "pkg", 2, &v), 0);

    // A failed selection must leave the recorded version as it was, which the manager's own state
    // confirms.
    EXPECT_EQ(table.select_package_version(nullptr, "pkg", "3.0"), 0);
    EXPECT_EQ(error(), "Unknown package version.");
    EXPECT_EQ(mods_manager().package_states["pkg"].version, "1.0");

    // An enabled feature blocks removal of the current version only: 2.0 can go while 1.0 is in
    // use. Once the feature is disabled 1.0 can be removed too, and a second attempt finds nothing
    // to remove.
    ASSERT_EQ(table.set_feature_enabled(nullptr, "pkg", "feat", 1), 1);
    EXPECT_EQ(table.remove_package_version(nullptr, "pkg", "1.0"), 0);
    EXPECT_EQ(error(), "Disable this package's features before removing it.");
    EXPECT_EQ(table.remove_package_version(nullptr, "pkg", "2.0"), 1) << error();  // not current
    ASSERT_EQ(table.set_feature_enabled(nullptr, "pkg", "feat", 0), 1);
    EXPECT_EQ(table.remove_package_version(nullptr, "pkg", "1.0"), 1) << error();
    EXPECT_EQ(table.remove_package_version(nullptr, "pkg", "1.0"), 0);
    EXPECT_EQ(error(), "Cannot remove package version.");
    // As a version, ".." would lead from packages/pkg up to packages, so it has to be refused and
    // not joined into a path to delete.
    EXPECT_EQ(table.remove_package_version(nullptr, "pkg", ".."), 0);
    EXPECT_EQ(table.package_count(nullptr), 0);

    // Installing again after the last version was removed shows that the packages folder still
    // works. The file must land directly in the version folder, with no folder "a" created on the
    // way.
    ASSERT_EQ(install("normalised.gbamod"), 1) << error();
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "packages/pkg/4.0/b.txt"));
    EXPECT_FALSE(std::filesystem::exists(root / "packages/pkg/4.0/a"));
}

TEST_F(ModInstall, TableRecordsStatusesAndOptions) {
    ASSERT_EQ(install("pkg-1.0.gbamod"), 1) << error();
    EXPECT_STREQ(table.package_extension, ".gbamod");
    EXPECT_STREQ(table.package_description, "GBA mod package");
    // No optional word is offered.
    EXPECT_EQ(table.clear_for_match, nullptr);
    EXPECT_EQ(table.developer_lock, 0u);
    EXPECT_EQ(table.prepare_before_play, 0u);
    EXPECT_EQ(table.prepare, nullptr);
    EXPECT_EQ(table.state_key, nullptr);
    EXPECT_EQ(table.apply_with_progress, nullptr);
    EXPECT_EQ(table.import_content, nullptr);

    ModPackageInfo p;
    // A nonzero fill makes two mistakes visible: a refused call that writes to the record, and an
    // accepted call that leaves fields unset.
    std::memset(&p, 0x5A, sizeof p);
    EXPECT_EQ(table.get_package(nullptr, -1, &p), 0);
    EXPECT_EQ(static_cast<unsigned char>(p.id[0]), 0x5A);  // untouched
    EXPECT_EQ(table.get_package(nullptr, 0, nullptr), 0);
    ASSERT_EQ(table.get_package(nullptr, 0, &p), 1);
    EXPECT_STREQ(p.status, "Installed");
    EXPECT_EQ(p.option_count, 1);
    EXPECT_EQ(p.author_url_count, 0);  // the record is zero-filled first
    EXPECT_EQ(p.author_urls[3].url[0], 0);

    ModOptionInfo o;
    ASSERT_EQ(table.get_option(nullptr, "pkg", "feat", 0, &o), 1);
    EXPECT_STREQ(o.value, "5");
    EXPECT_EQ(table.get_option(nullptr, "pkg", "feat", 1, &o), 0);
    EXPECT_EQ(table.get_option(nullptr, "pkg", "feat", -1, &o), 0);
    // 7 is refused and 10 accepted for the same option. The refusal sets the error text and the
    // next success clears it, so each error() check belongs to the call just before it.
    EXPECT_EQ(table.set_option_value(nullptr, "pkg", "feat", "level", "7"), 0);
    EXPECT_EQ(error(), "Level is outside its allowed range");
    EXPECT_EQ(table.set_option_value(nullptr, "pkg", "feat", "level", "10"), 1);
    EXPECT_EQ(error(), "");
    ASSERT_EQ(table.get_option(nullptr, "pkg", "feat", 0, &o), 1);
    EXPECT_STREQ(o.value, "10");
    EXPECT_EQ(table.set_option_value(nullptr, "pkg", "feat", "absent", "1"), 0);
    EXPECT_EQ(table.set_package_option(nullptr, "pkg", "x", "1"), 0);
    EXPECT_EQ(error(), "Package-level options are not used; edit the feature.");

    // Enabling the package reaches its feature as well: both statuses read "Enabled" afterwards,
    // where the package said "Installed" before.
    ASSERT_EQ(table.set_package_enabled(nullptr, "pkg", 1), 1);
    ModFeatureInfo f;
    ASSERT_EQ(table.get_feature(nullptr, 0, &f), 1);
    EXPECT_STREQ(f.status, "Enabled");
    ASSERT_EQ(table.get_package(nullptr, 0, &p), 1);
    EXPECT_STREQ(p.status, "Enabled");
    EXPECT_EQ(table.feature_count(nullptr), 1);
    EXPECT_EQ(table.asset_count(nullptr, "pkg", "feat"), 0);

    // A null ROM path is accepted here, and the apply is what puts state.toml on disk.
    EXPECT_EQ(table.apply_for_rom(nullptr, nullptr), 1) << error();
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "state.toml"));
}

// Uses ids of 96 bytes, the longest the id rule accepts, and feeds the returned ids back into the
// table. A shorter buffer would cut them and the later lookups would miss.
TEST_F(ModInstall, EveryAcceptedIdComesBackWhole) {
    const std::string id(96, 'p'), feature_id(96, 'f');
    // The description follows the feature's own lines and so belongs to that feature. The package
    // is written straight to disk after SetUp, hence the second load.
    install_manifest(root, id, "1", manifest_head(id, "1", "ffffffffffffffffffffffffffffffffffffffff") +
                                        feature(feature_id) + "description = \"" + std::string(600, 'd') + "\"\n");
    std::string err;
    ASSERT_TRUE(mods_load_state(root, kGame, kSha1, &err)) << err;
    ModFeatureInfo f;
    ASSERT_EQ(table.get_feature(nullptr, 0, &f), 1);
    EXPECT_EQ(std::string(f.package_id), id);
    EXPECT_EQ(std::string(f.feature_id), feature_id);
    // The 600-byte description is cut to 511 bytes, leaving room for the terminator in 512.
    EXPECT_EQ(std::strlen(f.description), 511u);
    ASSERT_EQ(table.set_feature_enabled(nullptr, f.package_id, f.feature_id, 1), 1);
    // Enabled for a ROM the package does not target: the feature needs attention.
    ModAssetInfo issue;
    // The manifest lists no asset, yet the count is 1: the ROM mismatch is reported as an entry of
    // the asset list, with kind 2 and a message.
    ASSERT_EQ(table.asset_count(nullptr, f.package_id, f.feature_id), 1);
    ASSERT_EQ(table.get_asset(nullptr, f.package_id, f.feature_id, 0, &issue), 1);
    EXPECT_EQ(issue.kind, 2);
    EXPECT_STREQ(issue.message, "This feature does not support the selected stock ROM.");
    ASSERT_EQ(table.get_feature(nullptr, 0, &f), 1);
    EXPECT_STREQ(f.status, "Needs attention");
}

TEST(ModServiceTable, TextsAreCutAtACharacterBoundary) {
    const std::filesystem::path root = test_support::fresh_test_folder("install") / "mods";
    // 126 ASCII bytes and a two-byte character: 128 bytes do not fit in 127.
    const std::string name = std::string(126, 'n') + "\xC3\xA9";
    install_manifest(root, "pkg", "1",
                     "format_version = 1\nid = \"pkg\"\nversion = \"1\"\nname = \"" + name + "\"\n" +
                         "[[target]]\ngame_id = \"g\"\nrom_sha1 = \"" + kSha1 + "\"\n" + feature("f"));
    std::string err;
    ASSERT_TRUE(mods_load_state(root, kGame, kSha1, &err)) << err;
    ModPackageInfo p;
    ASSERT_EQ(mods_service_table()->get_package(nullptr, 0, &p), 1);
    // Keeping 127 bytes would leave the first half of the two-byte character, so the whole
    // character is dropped and 126 bytes remain.
    EXPECT_EQ(std::string(p.name), std::string(126, 'n'));
    EXPECT_NE(mod_host_service_table(), nullptr);
    // A default-constructed manager has no loaded catalog, and the host table is then null. It
    // also keeps this test's packages out of whatever runs next in the process.
    mods_manager() = ModManager{};
    EXPECT_EQ(mod_host_service_table(), nullptr);
}

} // namespace
