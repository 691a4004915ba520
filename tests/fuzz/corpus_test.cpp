// A fuzz driver as a unit test: every seed of its corpus goes through
// LLVMFuzzerTestOneInput once. A driver stops the process on a broken
// invariant, so a passing run is one where every seed held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EverySeedHolds) {
    std::vector<fs::path> seeds;
    for (const auto& entry : fs::directory_iterator(HARROWFEN_FUZZ_CORPUS))
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    EXPECT_GE(seeds.size(), 8u) << "corpus " << HARROWFEN_FUZZ_CORPUS;
    for (const fs::path& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        std::ifstream in(seed, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
    }
}

} // namespace
