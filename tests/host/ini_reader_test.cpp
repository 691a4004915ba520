// The preference reader takes a section from a regular file and nothing from
// a FIFO (an open would wait for a writer) or a device that never ends.
#include "host/ini_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(IniReader, ReadsRegularFilesOnly) {
    const fs::path dir = fs::path(HARROWFEN_TEST_BINARY_DIR) / "ini_reader_kinds";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "config.ini") << "[Other]\na = 0\n[touch]\nPad = 1 # shown\n";
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);

    const tolvane::IniEntries entries = tolvane::ini_read_section((dir / "config.ini").string(), "Touch");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "Pad");
    EXPECT_EQ(entries[0].second, "1");
    for (const fs::path& special : {dir / "fifo.ini", fs::path("/dev/zero"), dir})
        EXPECT_TRUE(tolvane::ini_read_section(special.string(), "Touch").empty()) << special;
    fs::remove_all(dir);
}

} // namespace
