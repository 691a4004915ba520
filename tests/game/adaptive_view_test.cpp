// The game's adaptive-view plugin as the mods host sees it: registered
// before main, its activation switching the request on and its reset
// switching it off again.
#include <gtest/gtest.h>

#include "game/adaptive_view.hpp"
#include "mods/mod_host.hpp"

namespace {

using namespace tolvane;

void another_activation() {}

TEST(AdaptiveView, ThePluginIsRegisteredBeforeMainAndKeepsItsFunction) {
    EXPECT_EQ(mod_host_trusted_plugin("quelmarch.adaptive-view"), &adaptive_view_enable);
    EXPECT_EQ(mod_host_register_trusted_plugin("quelmarch.adaptive-view", adaptive_view_enable), 1);
    EXPECT_EQ(mod_host_register_trusted_plugin("quelmarch.adaptive-view", another_activation), 0);
    EXPECT_EQ(mod_host_trusted_plugin("quelmarch.adaptive-view"), &adaptive_view_enable);
    EXPECT_EQ(mod_host_register_reset_callback(adaptive_view_reset), 1);
}

TEST(AdaptiveView, ActivationAndResetSetTheHostRequest) {
    mod_host_set_adaptive_view(0);
    mod_host_trusted_plugin("quelmarch.adaptive-view")();
    EXPECT_EQ(mod_host_adaptive_view(), 1);
    adaptive_view_reset();
    EXPECT_EQ(mod_host_adaptive_view(), 0);
}

} // namespace
