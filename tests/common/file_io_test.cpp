#include "common/file_io.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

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

} // namespace
