/*
 * Checks the package list and its actions, the wording for errors and package types, the author
 * line, and the opening of web links. The package tests install manifests or archives into the
 * fixture's folder, load them and act through the service table, then compare the selection, the
 * status text and the package count. The selection is a catalogue index and not a row number, so
 * searches and removals are checked against it. Links take two steps: a request makes an address
 * pending, and an answer opens or drops it.
 */
#include "launcher/ui/mod_packages_page.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/mod_links.hpp"
#include "mod_pages_fixture.hpp"
#include "mods/mod_manager.hpp"

namespace {

using namespace tolvane;
namespace fs = std::filesystem;

// The folder of prepared archives, supplied by the build as a macro.
const std::string kArchives = HARROWFEN_MOD_ARCHIVES;

class ModPackagesPage : public ::testing::Test, public launcher_test::ModPages {
protected:
    void three_packages() {
        add("alpha", "1.0", mods_test::feature("a"));
        std::string beta = mods_test::manifest_head("beta", "2.0") + mods_test::feature("b");
        // The position found is that of the blank line before the first target section. Adding 1
        // puts the two keys after the first line break, still among the package's own keys; placed
        // after the section header they would belong to the target.
        beta.insert(beta.find("\n\n[[target]]") + 1, "author = \"Ann Smith\"\ndescription = \"Makes the Lava Cooler\"\n");
        mods_test::install_manifest(root, "beta", "2.0", beta);
        add("gamma", "1.0", mods_test::feature("c"));
        ASSERT_TRUE(load());
    }
    // Returns the catalogue index of each row shown. Building the rows can also correct the
    // model's selection, and one test calls this for that effect alone.
    std::vector<int32_t> indexes(bool feature_mode = false) {
        std::vector<int32_t> out;
        for (const ModPackageRow& row : mod_package_rows(model.get(), feature_mode)) out.push_back(row.index);
        return out;
    }
};

TEST_F(ModPackagesPage, AnEmptyCatalogueHasNoRowsAndNoSelectedPackage) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(mod_package_rows(model.get(), false).empty());
    ModPackageInfo p{};
    EXPECT_FALSE(mod_selected_package(model.get(), &p));
}

TEST_F(ModPackagesPage, RowsShowNameVersionAndTheSwitchOutsideFeatureMode) {
    three_packages();
    ASSERT_EQ(table.set_package_enabled(nullptr, "beta", 1), 1);
    std::vector<ModPackageRow> rows = mod_package_rows(model.get(), false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Package alpha\n1.0  [disabled]");
    EXPECT_EQ(rows[1].label, "Package beta\n2.0  [enabled]");
    // In feature mode the label ends at the version, because the switch belongs to the features
    // and not to the package.
    EXPECT_EQ(mod_package_rows(model.get(), true)[1].label, "Package beta\n2.0");
    EXPECT_TRUE(mod_table_feature_mode(&table));
}

TEST_F(ModPackagesPage, SearchIgnoresCaseAndNeverMovesTheSelection) {
    three_packages();
    model->mod_package_selection = 2;
    // The first two searches hit the author and the description, which only beta has. "PACKAGE" is
    // part of every name, and an empty search shows all three.
    const std::pair<const char*, std::vector<int32_t>> cases[] = {
        {"ANN SMITH", {1}}, {"lava cooler", {1}}, {"GAMMA", {2}}, {"PACKAGE", {0, 1, 2}}, {"nothing", {}}, {"", {0, 1, 2}},
    };
    for (const auto& [search, expected] : cases) {
        std::strcpy(model->mod_search, search);
        EXPECT_EQ(indexes(), expected) << search;
        // Package 2 stays selected even where the search hides its row.
        EXPECT_EQ(model->mod_package_selection, 2) << search;
    }
}

TEST_F(ModPackagesPage, ASelectionPastTheCatalogueMovesToTheFirstPackage) {
    three_packages();
    model->mod_package_selection = 7;
    indexes();
    // An index past the end goes back to 0 here; it is not clamped to the last package.
    EXPECT_EQ(model->mod_package_selection, 0);
}

TEST_F(ModPackagesPage, RemovingTheFirstKeepsTheSelectionAndAnyOtherMovesItUp) {
    three_packages();
    ModPackageInfo p{};
    ASSERT_TRUE(mod_selected_package(model.get(), &p));
    mod_remove_package(model.get(), p);
    // The selection stays at 0, which now means beta, because the remaining packages move up by
    // one.
    EXPECT_EQ(model->mod_package_selection, 0);
    EXPECT_EQ(table.package_count(nullptr), 2);
    // After the first removal the catalogue is beta, gamma, so index 1 is gamma. Removing it has
    // to move the selection up, as 1 would be past the end.
    model->mod_package_selection = 1;
    ASSERT_TRUE(mod_selected_package(model.get(), &p));
    EXPECT_STREQ(p.id, "gamma");
    mod_remove_package(model.get(), p);
    EXPECT_EQ(model->mod_package_selection, 0);
    EXPECT_EQ(status(), "");
}

TEST_F(ModPackagesPage, ARefusedRemovalReportsTheServiceText) {
    three_packages();
    // alpha's features have to be on for the service to refuse the removal.
    ASSERT_EQ(table.set_package_enabled(nullptr, "alpha", 1), 1);
    ModPackageInfo p{};
    ASSERT_TRUE(mod_selected_package(model.get(), &p));
    mod_remove_package(model.get(), p);
    EXPECT_EQ(status(), "Disable this package's features before removing it.");
    EXPECT_EQ(table.package_count(nullptr), 3);
}

TEST_F(ModPackagesPage, SwitchAndVersionsGoThroughTheTable) {
    three_packages();
    ModPackageInfo p{};
    ASSERT_TRUE(mod_selected_package(model.get(), &p));
    mod_set_package_enabled(model.get(), p, true);
    // Switching the package on switches on its feature, which is index 0 as alpha comes first.
    EXPECT_TRUE(feature_enabled(0));
    // No package here has version 9.9, so the service refuses and its text becomes the status.
    mod_select_package_version(model.get(), p, "9.9");
    EXPECT_EQ(status(), "Unknown package version.");
}

TEST_F(ModPackagesPage, InstallReportsSuccessOrTheRefusal) {
    ASSERT_TRUE(load());
    mod_install_package_file(model.get(), (kArchives + "/pkg-1.0.gbamod").c_str());
    EXPECT_EQ(status(), "Package installed. Changes apply when you press PLAY.");
    EXPECT_EQ(table.package_count(nullptr), 1);
    // This archive holds an entry that points outside its folder. It is refused as a whole, and
    // the count stays at 1.
    mod_install_package_file(model.get(), (kArchives + "/slip.gbamod").c_str());
    EXPECT_EQ(status(), "unsafe ZIP path: ../evil.txt");
    EXPECT_EQ(table.package_count(nullptr), 1);
    // The previous refusal is cleared so that an empty status proves that a cancelled dialog
    // reports nothing.
    model->mods_message[0] = 0;
    mod_install_package_file(model.get(), nullptr);  // cancelled
    EXPECT_EQ(status(), "");
}

TEST_F(ModPackagesPage, AnEmptyErrorTextReadsAsTheGenericFailure) {
    ASSERT_TRUE(load());
    mods_manager().last_error.clear();
    report_mod_error(model.get());
    EXPECT_EQ(status(), "The mod operation failed.");
    // Without the operation there is no way to ask for the text, so the manager's message must not
    // show up.
    table.last_error = nullptr;
    mods_manager().last_error = "ignored without the operation";
    report_mod_error(model.get());
    EXPECT_EQ(status(), "The mod operation failed.");
}

TEST(ModPackageWords, AnEmptyExtensionWordFallsBackToTheDefaultPackageType) {
    // All entries are null at first; an empty word set further down must give the same default as
    // a null one.
    ModServiceTable t{};
    EXPECT_EQ(mod_package_extension(&t), ".redozo");
    EXPECT_EQ(mod_package_description(&t), "Corvath mod package (.redozo)");
    t.package_extension = "";
    t.package_description = "";
    EXPECT_EQ(mod_package_extension(&t), ".redozo");
    EXPECT_EQ(mod_package_extension(mods_service_table()), ".gbamod");
    EXPECT_EQ(mod_package_description(mods_service_table()), "GBA mod package");
}

ModAuthorUrl url(const char* name, const char* address) {
    ModAuthorUrl u{};
    // The name and the address are copied into fixed arrays, so both must fit together with their
    // terminators.
    std::strcpy(u.name, name);
    std::strcpy(u.url, address);
    return u;
}

TEST(ModAuthorLine, NamedLinksBecomeLinkPiecesInTextOrder) {
    // Bo is listed before Ann, to show that the pieces follow the text and not this array. The
    // empty third name must be skipped, since it would match at every position.
    const ModAuthorUrl urls[3] = {url("Bo", "https://b.example"), url("Ann", "https://a.example"), url("", "https://x")};
    auto pieces = mod_author_pieces("Ann and Bo, with Ann", urls, 3);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& p : pieces) got.push_back({p.text, p.url});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Ann", "https://a.example"}, {" and ", ""}, {"Bo", "https://b.example"}, {", with ", ""},
        {"Ann", "https://a.example"}};
    EXPECT_EQ(got, expected);
    // With a count of 0 the array is ignored and the whole text is one piece without a link; an
    // empty text gives no pieces at all.
    EXPECT_EQ(mod_author_pieces("Ann", urls, 0).size(), 1u);
    EXPECT_EQ(mod_author_pieces("Ann", urls, 0)[0].url, "");
    EXPECT_TRUE(mod_author_pieces("", urls, 3).empty());
}

// The scheme must be http or https in either case, a host must follow the slashes, and a space
// anywhere rejects the address.
TEST(ModLinks, OnlyWebAddressesCanBeOpened) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/mod", true}, {"HTTP://example.org", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},    {"https://", false},          {"http:///etc", false},
        {"https://a.example/x y", false},  {"ftp://example.org", false}, {"steam://run/1", false},
    };
    for (const auto& [address, openable] : cases) EXPECT_EQ(mod_link_openable(address), openable) << address;
}

// A stand-in desktop opener on PATH that records the address it was given.
TEST(ModLinks, ALinkOpensOnlyAfterTheUserSaysYes) {
    fs::path dir = test_support::fresh_test_folder("mod_links");
    fs::path log = dir / "opened.txt";
    {
        // The inner block closes the file before it is used, so the script is completely written
        // and no longer open for writing when it is run.
        std::ofstream script(dir / "xdg-open");
        // The script appends, so a second opening would add a line and not hide the first.
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    // The folder goes in front of the existing PATH, so this script is found before a real opener.
    const std::string path = dir.string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);

    mod_link_request("file:///etc/passwd");
    // An address that cannot be opened never becomes pending, so the yes on the next line has
    // nothing to act on.
    EXPECT_EQ(mod_link_pending(), "");
    EXPECT_FALSE(mod_link_answer(true));

    mod_link_request("https://example.org/first");
    EXPECT_EQ(mod_link_pending(), "https://example.org/first");
    EXPECT_FALSE(mod_link_answer(false));
    // Saying no also forgets the address, so a later yes cannot open it.
    EXPECT_EQ(mod_link_pending(), "");

    mod_link_request("https://example.org/second");
    EXPECT_TRUE(mod_link_answer(true));
    std::string opened;
    // The opener runs as a separate process, so the log is polled every 25 ms, 200 times at most,
    // which is about five seconds.
    for (int i = 0; i < 200 && opened.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // Opened anew on each try because the log may not exist yet; a failed read leaves the
        // string empty and the loop goes on.
        std::ifstream in(log);
        std::getline(in, opened);
    }
    EXPECT_EQ(opened, "https://example.org/second");
    std::ifstream in(log);
    // Reads the whole log, because a single line would not show whether the declined address had
    // been opened as well.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "https://example.org/second\n") << "only the confirmed address is opened";
}

} // namespace
