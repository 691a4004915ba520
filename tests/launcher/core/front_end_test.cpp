#include "launcher/core/front_end.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LauncherFrontEnd, FiltersItsOwnSwitchesAndStartsTheGame) {
    std::vector<std::string> args{"Harrowfen", "--launcher", "--rom", "x.gba", "--no-launcher", "game.toml"};
    tolvane::RunOptions options;
    EXPECT_EQ(tolvane::run_with_launcher(args, options), 0);
    EXPECT_EQ(args, (std::vector<std::string>{"Harrowfen", "--rom", "x.gba", "game.toml"}));
    std::vector<std::string> empty;
    EXPECT_EQ(tolvane::run_with_launcher(empty, options), 0);
}

} // namespace
