/*
 * Checks which pictures find_cover_art returns for a disc's folder and in what order. The tests
 * build an artwork folder on disk, ask for one stem and compare file names. A stem becomes part of
 * a path, so unsuitable ones must yield an empty list.
 */
#include "launcher/core/cover_art.hpp"

#include <gtest/gtest.h>

#include "launcher_fixture.hpp"

namespace {

using launcher_test::WorkingFolder;
namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(CoverArt, GalleryOrderAndWhatIsLeftOut) {
    WorkingFolder folder("cover_order");
    fs::path disc = folder.path / "artwork" / "SLUS-00001";
    fs::create_directories(disc / "front.png");  // a folder, not a picture
    for (const char* name : {"Front.PNG", "backdrop.jpg", "cd_disc.jpeg", "frontback.tga", "cover.png", "notes.gif"})
        launcher_test::write_text((disc / name).string(), "x");
    // The link points at a valid picture and is still left out.
    fs::create_symlink(disc / "cover.png", disc / "front_link.png");
    {
        // Seeking to the last byte and writing it gives a file of exactly 40 MiB, already too
        // large to be listed.
        std::ofstream big(disc / "back_big.png", std::ios::binary);
        big.seekp((40 << 20) - 1);
        big.put(0);
    }
    auto found = tolvane::find_cover_art(folder.path / "artwork", "SLUS-00001");
    // Names with front come first, then back, then disc, then the rest; frontback.tga matches two
    // groups and takes the earlier.
    EXPECT_EQ(names(found),
              (std::vector<std::string>{"Front.PNG", "frontback.tga", "backdrop.jpg", "cd_disc.jpeg", "cover.png"}));
    EXPECT_TRUE(found.front().is_absolute());
}

TEST(CoverArt, StemsThatCouldLeaveTheFolderAreRefused) {
    WorkingFolder folder("cover_stems");
    fs::create_directories(folder.path / "artwork" / "ok");
    launcher_test::write_text((folder.path / "artwork" / "ok" / "a.png").string(), "x");
    launcher_test::write_text((folder.path / "outside.png").string(), "x");
    // The limit shows at 65 characters; the other stems hold dots, spaces, a colon or slashes.
    for (const std::string& stem : std::vector<std::string>{"", std::string(65, 'a'), ".hidden", "..", "../artwork/ok", "a b", "c:x", "a/b"})
        EXPECT_TRUE(tolvane::find_cover_art(folder.path / "artwork", stem).empty()) << stem;
    EXPECT_EQ(tolvane::find_cover_art(folder.path / "artwork", "ok").size(), 1u);
    EXPECT_TRUE(tolvane::find_cover_art(folder.path / "artwork", "missing").empty());
    EXPECT_EQ(tolvane::cover_art_rank("dir/BACK.png"), 1);
    // An empty file name ranks with the rest.
    EXPECT_EQ(tolvane::cover_art_rank("dir/"), 3);
}

} // namespace
