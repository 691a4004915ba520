/*
 * Names the folder after the running gtest test, or "outside" when none is running; remove_all
 * accepts a folder that does not exist yet.
 */
#include "test_folder.hpp"

#include <gtest/gtest.h>

namespace test_support {

std::filesystem::path fresh_test_folder(const std::filesystem::path& base, const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = base / (prefix + "_" + (info ? info->name() : "outside"));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace test_support
