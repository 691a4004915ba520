// TOLVANE_NO_JT counts as on whenever it is set, also to "0"; it turns the
// automatic table patterns off.
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "elf_image.hpp"

namespace armv4t {
namespace {

// Read once, at the first use: set before any test runs.
const bool switch_set = [] { return setenv("TOLVANE_NO_JT", "0", 1) == 0; }();

TEST(JumpTableSwitch, SetToZeroStillDisablesTheAutomaticPatterns) {
    ASSERT_TRUE(switch_set);
    const finder_test::ElfImage image = finder_test::snippet("jump_tables");
    for (const auto& [label, thumb] : {std::pair{"bounded4", false}, std::pair{"thumb_relative", true}}) {
        FunctionFinder finder(image.text.data(), image.text.size(), image.text_address);
        finder.analyze_function(image.at(label), thumb, {}, 0, false);
        ASSERT_EQ(finder.results().size(), 1u) << label;
        EXPECT_TRUE(finder.jump_tables().empty()) << label;
        EXPECT_TRUE(finder.data_ranges().empty()) << label;
        EXPECT_TRUE(finder.branch_seeds().empty()) << label;
        EXPECT_TRUE(finder.results()[0].chunks.empty()) << label;
    }
}

TEST(JumpTableSwitch, DeclaredThumbTablesAreStillUsed) {
    const finder_test::ElfImage image = finder_test::snippet("jump_tables");
    FunctionFinder finder(image.text.data(), image.text.size(), image.text_address);
    finder.add_thumb_relative_table(image.at("thumb_table"), 1, 3, image.at("site") + 4);
    finder.analyze_function(image.at("thumb_relative"), true, {}, 0, false);
    ASSERT_EQ(finder.results().size(), 1u);
    EXPECT_EQ(finder.results()[0].chunks.size(), 3u);
}

} // namespace
} // namespace armv4t
