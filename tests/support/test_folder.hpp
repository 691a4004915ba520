#pragma once
// A fresh, empty folder per running test under the test binary folder, so
// tests that write files can run in parallel.

#include <filesystem>
#include <string>

namespace test_support {

// <base>/<prefix>_<test name>, emptied and created.
std::filesystem::path fresh_test_folder(const std::filesystem::path& base, const std::string& prefix);

#ifdef HARROWFEN_TEST_BINARY_DIR
inline std::filesystem::path fresh_test_folder(const std::string& prefix) {
    return fresh_test_folder(HARROWFEN_TEST_BINARY_DIR, prefix);
}
#endif

}  // namespace test_support
