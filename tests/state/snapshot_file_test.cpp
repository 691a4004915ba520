/*
 * Tests saving and loading snapshots through real files. Saves are checked for what they leave in
 * the folder: a finished snapshot, a kept temporary, or nothing. Loads are checked for the exact
 * refusal text and for leaving the target machine unchanged. The expected bytes come from
 * snapshot_write on the same machine, so these tests cover the file handling and not the layout of
 * the format.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "state/fake_machine.hpp"
#include "state/mod_state.hpp"
#include "state/snapshot_file.hpp"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class SnapshotFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        dir = fs::path(HARROWFEN_TEST_BINARY_DIR) /
              ("snapshot_file_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file that cannot be opened gives an empty vector, which no written snapshot equals.
    static std::vector<uint8_t> contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists everything left in the folder, so a forgotten .tmp or .bak file fails the comparison.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
};

TEST_F(SnapshotFile, SaveCommitsThroughTemporaryAndReplaces) {
    FakeMachine machine;
    machine.fill(1);
    std::string path = (dir / "slot.state").string();
    // A file already stands under the target name, so the save has to replace it and not merely
    // create it.
    std::ofstream(path) << "an older snapshot";

    std::string error;
    ASSERT_TRUE(snapshot_save_file(path, machine.context(), &error)) << error;
    // Neither the temporary nor a backup of the older file may remain after a successful save.
    EXPECT_EQ(std::vector<std::string>{"slot.state"}, names());
    std::vector<uint8_t> expected;
    ASSERT_TRUE(snapshot_write(&expected, machine.context()));
    EXPECT_EQ(expected, contents(path));

    FakeMachine target;
    ASSERT_TRUE(snapshot_load_file(path, target.context(), &error)) << error;
    // Loading must leave the file itself as it was.
    EXPECT_EQ(expected, contents(path));
    std::vector<uint8_t> reloaded;
    ASSERT_TRUE(snapshot_write(&reloaded, target.context()));
    EXPECT_EQ(expected, reloaded);
}

TEST_F(SnapshotFile, SaveIntoMissingFolderCreatesNothing) {
    FakeMachine machine;
    std::string path = (dir / "missing" / "slot.state").string();
    std::string error;
    EXPECT_FALSE(snapshot_save_file(path, machine.context(), &error));
    // The message names the .tmp path because the temporary is the file that is opened for
    // writing.
    EXPECT_EQ("snapshot: cannot open for write: " + path + ".tmp", error);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(SnapshotFile, FailedWriterTouchesNoFile) {
    FakeMachine machine;
    ModStateRegistry registry;
    ModStateProvider broken;
    broken.id = "broken";
    // The provider fails while the snapshot bytes are being gathered, so neither slot.state nor a
    // temporary may be left behind.
    broken.save = [](void*, std::vector<uint8_t>&, std::string*) { return false; };
    broken.preflight = [](void*, SnapshotReader&, std::string*) { return true; };
    broken.load = [](void*, SnapshotReader&) {};
    ASSERT_TRUE(registry.register_provider(broken, nullptr));
    std::string error;
    EXPECT_FALSE(snapshot_save_file((dir / "slot.state").string(), machine.context(nullptr, &registry), &error));
    EXPECT_TRUE(names().empty());
}

TEST_F(SnapshotFile, FailedCommitKeepsTheNewSnapshotInTemporary) {
    FakeMachine machine;
    // Folders that are not empty under the target's name and its backup's
    // name can neither be replaced nor moved aside.
    fs::create_directories(dir / "slot.state" / "occupied");
    // With the backup name blocked as well, the existing target cannot be moved out of the way, so
    // the commit has no route left.
    fs::create_directories(dir / "slot.state.bak" / "occupied");
    std::string path = (dir / "slot.state").string();
    std::string error;
    EXPECT_FALSE(snapshot_save_file(path, machine.context(), &error));
    EXPECT_EQ(0u, error.rfind("snapshot: cannot replace " + path, 0)) << error;
    EXPECT_NE(std::string::npos, error.find(path + ".tmp")) << error;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(snapshot_write(&expected, machine.context()));
    // The finished bytes stay in the temporary, so the player's state is not lost, and the error
    // text above says where they are.
    EXPECT_EQ(expected, contents(path + ".tmp"));
}

TEST_F(SnapshotFile, LoadRefusals) {
    FakeMachine source;
    source.fill(2);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(snapshot_write(&bytes, source.context()));

    std::string missing = (dir / "missing.state").string();
    std::string empty = (dir / "empty.state").string();
    std::ofstream(empty).close();
    std::string cut = (dir / "cut.state").string();
    // One byte short, so the last section's length reaches past the end. The container reader
    // finds this, which is why that error carries no path.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() - 1));
    // Larger than any snapshot: refused before it is read (the file is sparse).
    std::string huge = (dir / "huge.state").string();
    std::ofstream(huge).close();
    // One byte above the limit is the smallest size that must be refused.
    fs::resize_file(huge, snapshot_size_limit(nullptr) + 1);

    struct Case { std::string path; std::string error; } cases[] = {
        {missing, "snapshot: cannot open for read: " + missing},
        {empty, "snapshot: empty/unreadable: " + empty},
        {cut, "snapshot: section overruns file"},
        {huge, "snapshot: file too large: " + huge},
    };
    for (const Case& c : cases) {
        FakeMachine target;
        // The target is filled differently from the source, so even a partly applied load would
        // change its hash.
        target.fill(3);
        uint64_t before = target.hash();
        std::string error;
        EXPECT_FALSE(snapshot_load_file(c.path, target.context(), &error)) << c.path;
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(before, target.hash()) << c.path;
    }
}

} // namespace
} // namespace tolvane::test
