// Rewriting a settings file through a temporary file with a backup copy.
#include "common/backup_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as written. A missing file reads as an empty string, so existence
// has to be checked separately.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first write has no earlier contents to save, so no backup may appear. The second must leave
// the old text in the backup and no temporary file behind.
TEST(BackupWrite, NewFileThenReplacementKeepsThePreviousCopy) {
    const fs::path dir = test_support::fresh_test_folder("backup_write");
    const fs::path file = dir / "config.ini";
    std::string error;
    ASSERT_TRUE(tolvane::write_file_keep_backup(file.string(), "first\n", &error)) << error;
    EXPECT_EQ(slurp(file), "first\n");
    EXPECT_FALSE(fs::exists(dir / "config.ini.bak"));
    ASSERT_TRUE(tolvane::write_file_keep_backup(file.string(), "second\n", &error)) << error;
    EXPECT_EQ(slurp(file), "second\n");
    EXPECT_EQ(slurp(dir / "config.ini.bak"), "first\n");
    EXPECT_FALSE(fs::exists(dir / "config.ini.tmp"));
}

// The parent folder is never created, so the temporary file next to the target cannot be opened.
// Only the start of the message is compared, because the rest is the system's own wording.
TEST(BackupWrite, AFolderThatCannotTakeTheTemporaryFileFails) {
    const fs::path dir = test_support::fresh_test_folder("backup_write");
    const fs::path file = dir / "missing" / "config.ini";
    std::string error;
    EXPECT_FALSE(tolvane::write_file_keep_backup(file.string(), "x", &error));
    EXPECT_EQ(error.rfind("cannot create " + file.string() + ".tmp: ", 0), 0u) << error;
}

} // namespace
