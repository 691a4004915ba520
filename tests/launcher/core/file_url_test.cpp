/*
 * Checks how path text becomes a file URL and when a folder is given one. The first test covers
 * the plain text conversion, which needs nothing on disk; the second makes a real folder, because
 * make_folder_url also demands that it exists.
 */
#include "launcher/core/file_url.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_folder.hpp"

namespace {

using tolvane::path_to_file_url;

TEST(FileUrl, PathsBecomeEscapedFileUrls) {
    // A drive letter keeps its colon when a slash follows, while in C:x the colon becomes %3A.
    // Server paths put the server in the host position, so two slashes come before it rather than
    // three.
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"/home/ana/mods", "file:///home/ana/mods"},
        {"/home/ana/a b#c%d", "file:///home/ana/a%20b%23c%25d"},
        {"/tmp/./x/../y", "file:///tmp/y"},
        {"C:/Games/Mod Pack", "file:///C:/Games/Mod%20Pack"},
        {"C:x", "file:///C%3Ax"},
        {"\\\\server\\share\\mods", "file://server/share/mods"},
        {"//server/share", "file://server/share"},
        {"relative/dir", "file:///relative/dir"},
        {"/caf\xc3\xa9", "file:///caf%C3%A9"},
        {"", "file:///"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_to_file_url(c.path), c.url) << c.path;
}

TEST(FileUrl, OnlyAnExistingFolderGetsAUrl) {
    std::filesystem::path dir = test_support::fresh_test_folder("folder_url") / "a b#c";
    std::filesystem::create_directories(dir);
    std::string url = "stale", error;
    ASSERT_TRUE(tolvane::make_folder_url(dir.c_str(), &url, &error)) << error;
    EXPECT_EQ(url, path_to_file_url(dir.string()));
    EXPECT_TRUE(url.ends_with("/a%20b%23c")) << url;
    struct Case {
        std::string folder;
        const char* error;
    } refused[] = {{(dir / "missing").string(), "The selected folder does not exist."},
                   {"", "No folder selected."}};
    for (const Case& c : refused) {
        // The old text shows that a refused call empties url itself.
        url = "stale";
        EXPECT_FALSE(tolvane::make_folder_url(c.folder.c_str(), &url, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(url, "");
    }
}

} // namespace
