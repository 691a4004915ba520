#include "common/file_io.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using tolvane::read_whole_file;

std::string temp_path(const char* name) { return std::string(HARROWFEN_TEST_BINARY_DIR) + "/" + name; }

TEST(ReadWholeFile, ReadsBinaryBytesWhole) {
    std::string path = temp_path("whole_file.bin");
    const char bytes[] = {'a', '\r', '\n', '\0', '\x1a', 'z'};
    std::ofstream(path, std::ios::binary).write(bytes, sizeof bytes);
    std::string error = "untouched";
    auto got = read_whole_file(path, &error);
    EXPECT_EQ(got, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_EQ(error, "untouched");
}

TEST(ReadWholeFile, FailuresGiveNoBytesAndTheirText) {
    std::string missing = temp_path("no_such_file.bin");
    std::string error;
    EXPECT_TRUE(read_whole_file(missing, &error).empty());
    EXPECT_EQ(error, "open failed: " + missing);
    EXPECT_TRUE(read_whole_file(missing).empty()) << "no error text asked for";

    std::string dir = temp_path("whole_file_dir");
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(read_whole_file(dir, &error).empty());
    EXPECT_EQ(error, "open failed: " + dir);
}

TEST(ReadWholeFile, EmptyFileIsNoError) {
    std::string path = temp_path("empty_file.bin");
    std::ofstream(path, std::ios::binary).close();
    std::string error = "untouched";
    EXPECT_TRUE(read_whole_file(path, &error).empty());
    EXPECT_EQ(error, "untouched");
}

TEST(ReadRegularFile, OnlyRegularFilesWithinTheLimitAreRead) {
    namespace fs = std::filesystem;
    using tolvane::FileReadStatus;
    const std::string dir = temp_path("regular_file_kinds");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/four", std::ios::binary) << "abcd";
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(dir + "/four", dir + "/link");
    // A 1 GiB file without blocks: refused from its size alone, never read.
    { std::ofstream(dir + "/huge", std::ios::binary); }
    fs::resize_file(dir + "/huge", uint64_t(1) << 30);
    struct Case {
        std::string path;
        uint64_t limit;
        FileReadStatus status;
        uint64_t size;
    } cases[] = {
        {dir + "/four", 4, FileReadStatus::ok, 4},
        {dir + "/link", 4, FileReadStatus::ok, 4},
        {dir + "/four", 3, FileReadStatus::too_large, 4},
        {dir + "/huge", uint64_t(64) << 20, FileReadStatus::too_large, uint64_t(1) << 30},
        {dir + "/fifo", 4, FileReadStatus::not_regular, 0},  // opened without waiting for a writer
        {"/dev/zero", 4, FileReadStatus::not_regular, 0},
        {dir, 4, FileReadStatus::not_regular, 0},
        {dir + "/missing", 4, FileReadStatus::open_failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes = {1, 2, 3};
        const tolvane::FileRead read = tolvane::read_regular_file(c.path, c.limit, bytes);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.size, c.size);
        EXPECT_EQ(bytes.size(), c.status == FileReadStatus::ok ? 4u : 0u);
        // The stream form takes the same kinds, and any size.
        std::FILE* stream = tolvane::open_regular_file(c.path);
        const bool regular = c.status == FileReadStatus::ok || c.status == FileReadStatus::too_large;
        EXPECT_EQ(stream != nullptr, regular);
        if (stream) {
            char first = 0;
            EXPECT_EQ(std::fread(&first, 1, 1, stream), 1u);
            EXPECT_EQ(first, c.size == 4 ? 'a' : '\0');
            std::fclose(stream);
        }
    }
    std::string error;
    EXPECT_TRUE(read_whole_file(dir + "/huge", &error, 4096).empty());
    EXPECT_EQ(error, "too large: " + dir + "/huge");
    EXPECT_TRUE(read_whole_file(dir + "/fifo", &error).empty());
    EXPECT_EQ(error, "open failed: " + dir + "/fifo");
}

TEST(FileStatus, RegularFileExistsOnlyForRegularFiles) {
    namespace fs = std::filesystem;
    const std::string dir = temp_path("file_status_kinds");
    fs::remove_all(dir);
    fs::create_directories(dir + "/folder");
    std::ofstream(dir + "/file") << "x";
    fs::create_symlink(dir + "/file", dir + "/link");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool exists, regular;
    } cases[] = {
        {dir + "/file", true, true},   {dir + "/link", true, true},     {dir + "/folder", true, false},
        {dir + "/fifo", true, false},  {dir + "/missing", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tolvane::path_exists(c.path), c.exists);
        EXPECT_EQ(tolvane::regular_file_exists(c.path), c.regular);
    }
}

} // namespace
