/*
 * Checks how a finished temporary file takes the place of a save file, and what is left on disk
 * when steps of that fail. The fixture prepares the paths in a fresh folder and writes "new" to
 * the temporary file; a test adds the old target or a stale backup and runs the commit with the
 * host's operations or with kScripted. The script lives in two globals, so the error list and the
 * call counter must be set together before each scripted commit.
 */
#include "common/file_commit.hpp"
#include "support/test_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tolvane::FileCommitOps;
using tolvane::replace_file_keep_backup;

// Rename calls fail by number (0 = first call) with a chosen error; the rest
// go to the host.
std::vector<std::errc> g_rename_errors;  // errc{} = pass through
size_t g_rename_calls = 0;

// An injected failure sets ec and leaves the disk alone, so whatever a test finds afterwards is
// the commit's own doing. Calls that pass through are counted too, which keeps list positions
// equal to call numbers.
void scripted_rename(const std::string& from, const std::string& to, std::error_code& ec) {
    size_t call = g_rename_calls++;
    if (call < g_rename_errors.size() && g_rename_errors[call] != std::errc{}) {
        ec = std::make_error_code(g_rename_errors[call]);
        return;
    }
    tolvane::host_file_commit_ops().rename(from, to, ec);
}

// Only rename is scripted. Removal and existence checks act on the real folder, so the commit's
// decisions rest on actual files.
const FileCommitOps kScripted{scripted_rename, tolvane::host_file_commit_ops().remove,
                              tolvane::host_file_commit_ops().exists};

// The expected texts come from the same error codes that the script injects, because their wording
// depends on the platform.
const std::string kDenied = std::make_error_code(std::errc::permission_denied).message();
const std::string kFull = std::make_error_code(std::errc::no_space_on_device).message();

class FileCommit : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path dir = test_support::fresh_test_folder("commit");
        target = (dir / "game.sav").string();
        temp = target + ".tmp";
        backup = target + ".bak";
        write(temp, "new");
        // The script is global and outlives the fixture, so a previous test's errors would
        // otherwise be injected here.
        g_rename_errors.clear();
        g_rename_calls = 0;
    }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the commit runs.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

public:
    // These are public because the captureless lambdas in the failure table read them through a
    // FileCommit reference, which protected access would not allow from the derived test class.
    std::string target, temp, backup;
};

TEST_F(FileCommit, TargetAbsentOneRename) {
    // A marker text: success must leave the caller's error string as it was, not clear it.
    std::string error = "untouched";
    EXPECT_TRUE(replace_file_keep_backup(temp, target, &error, kScripted));
    EXPECT_EQ(read(target), "new");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(g_rename_calls, 1u);
    EXPECT_EQ(error, "untouched");
}

TEST_F(FileCommit, ReplacingRenameLeavesStaleBackupAlone) {
    write(target, "old");
    write(backup, "stale");
    EXPECT_TRUE(replace_file_keep_backup(temp, target, nullptr));
    EXPECT_EQ(read(target), "new");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read(backup), "stale") << "the first rename touches no backup";
}

TEST_F(FileCommit, FallbackSucceedsAndRemovesBackup) {
    write(target, "old");
    write(backup, "stale");
    // Refusing only the first rename forces the fallback: the old target is moved aside to the
    // backup name, then the temporary file is renamed again. Both passes go to the host, and the
    // backup is removed once the new data is in place.
    g_rename_errors = {std::errc::permission_denied};
    EXPECT_TRUE(replace_file_keep_backup(temp, target, nullptr, kScripted));
    EXPECT_EQ(read(target), "new");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(g_rename_calls, 3u);  // replace, aside, again
}

struct FailureCase {
    const char* what;
    bool target_present;
    std::vector<std::errc> renames;
    // A function and not a fixed string, since the message contains paths that are known only once
    // the fixture has its folder.
    std::string (*error)(const FileCommit&);
    const char* target_after;  // null: no target
    bool backup_after;
};

TEST_F(FileCommit, FailuresKeepEveryByte) {
    // In the last row call 0 is denied, call 1 moves "old" aside, call 2 finds the disk full and
    // call 3, the move back, fails too. So no target remains, the backup holds "old", and the
    // message gives the error of call 2. With no target there is nothing to move aside, so in the
    // second row call 1 is already the retry.
    const FailureCase cases[] = {
        {"target cannot be moved aside", true, {std::errc::permission_denied, std::errc::operation_not_permitted},
         [](const FileCommit& f) { return "cannot replace " + f.target + " (" + kDenied + "); new data kept in " + f.temp; },
         "old", false},
        {"second rename fails, target was absent", false, {std::errc::permission_denied, std::errc::no_space_on_device},
         [](const FileCommit& f) { return "cannot replace " + f.target + " (" + kFull + "); new data kept in " + f.temp; },
         nullptr, false},
        {"second rename fails, moved back", true, {std::errc::permission_denied, std::errc{}, std::errc::no_space_on_device},
         [](const FileCommit& f) { return "cannot replace " + f.target + " (" + kFull + "); new data kept in " + f.temp; },
         "old", false},
        {"second rename and move back fail", true,
         {std::errc::permission_denied, std::errc{}, std::errc::no_space_on_device, std::errc::io_error},
         [](const FileCommit& f) {
             return "cannot replace " + f.target + " (" + kFull + "); new data kept in " + f.temp +
                    ", previous copy in " + f.backup;
         },
         nullptr, true},
    };
    for (const FailureCase& c : cases) {
        for (bool with_text : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (with_text ? "" : ", no error text"));
            // Each round rebuilds all three files, because the one before may have left "old"
            // under the backup name.
            fs::remove(target);
            fs::remove(backup);
            write(temp, "new");
            if (c.target_present) write(target, "old");
            write(backup, "stale");
            g_rename_errors = c.renames;
            g_rename_calls = 0;
            std::string error;
            EXPECT_FALSE(replace_file_keep_backup(temp, target, with_text ? &error : nullptr, kScripted));
            // With a null error pointer the local string is never passed in and must stay empty;
            // the results on disk have to be the same either way.
            EXPECT_EQ(error, with_text ? c.error(*this) : "");
            EXPECT_EQ(read(temp), "new");
            if (c.target_after) EXPECT_EQ(read(target), c.target_after);
            else EXPECT_FALSE(fs::exists(target));
            if (c.backup_after) EXPECT_EQ(read(backup), "old");
            else EXPECT_FALSE(fs::exists(backup)) << "the stale backup is gone once the commit falls back";
        }
    }
}


// A folder could itself be renamed, so the fallback would be able to move it aside and put the
// file in its place. The missing backup shows that the kind of target is checked before that.
TEST_F(FileCommit, AFolderUnderTheTargetNameIsNeverReplaced) {
    // Empty or not, the folder stays where it is and nothing is moved aside.
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty folder" : "folder with a file");
        fs::remove_all(target);
        fs::create_directory(target);
        if (!empty) write(target + "/keep", "kept");
        std::string error;
        EXPECT_FALSE(replace_file_keep_backup(temp, target, &error));
        EXPECT_EQ(error, "cannot replace " + target + ": it is a folder; new data kept in " + temp);
        EXPECT_TRUE(fs::is_directory(target));
        if (!empty) {
            EXPECT_EQ(read(target + "/keep"), "kept");
        }
        EXPECT_FALSE(fs::exists(backup));
        EXPECT_EQ(read(temp), "new");
    }
    // Nor a FIFO, as a device would not be (a save path of /dev/null).
    fs::remove_all(target);
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(replace_file_keep_backup(temp, target, &error));
    EXPECT_EQ(error, "cannot replace " + target + ": it is not a regular file; new data kept in " + temp);
    // Only the file type is checked, because opening a FIFO for reading would block without a
    // writer.
    EXPECT_TRUE(fs::is_fifo(target));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(read(temp), "new");
    fs::remove(target);
}

} // namespace
