#include "common/env_switch.hpp"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

constexpr const char* kName = "HARROWFEN_TEST_SWITCH";

struct SwitchCase {
    const char* value;  // null: unset
    bool present, on_unless_zero, enabled;
};

TEST(EnvSwitch, ThreeRulesForOn) {
    const SwitchCase cases[] = {
        {nullptr, false, true, false},
        {"", true, true, false},
        {"0", true, false, false},
        {"00", true, true, false},
        {"1", true, true, true},
        {"yes", true, true, true},
        {"0x10", true, true, false},
    };
    for (const auto& c : cases) {
        if (c.value) setenv(kName, c.value, 1); else unsetenv(kName);
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(tolvane::env_present(kName), c.present);
        EXPECT_EQ(tolvane::env_on_unless_zero(kName), c.on_unless_zero);
        EXPECT_EQ(tolvane::env_enabled(kName), c.enabled);
    }
    unsetenv(kName);
}

TEST(EnvSwitch, AddressesDetectTheBaseCountsAreDecimal) {
    setenv(kName, "0x0800436C", 1);
    EXPECT_EQ(tolvane::env_address(kName), 0x0800436Cu);
    EXPECT_FALSE(tolvane::env_count(kName).has_value());
    setenv(kName, "250", 1);
    EXPECT_EQ(tolvane::env_address(kName), 250u);
    EXPECT_EQ(tolvane::env_count(kName), 250u);
    setenv(kName, "12abc", 1);
    EXPECT_FALSE(tolvane::env_address(kName).has_value());
    unsetenv(kName);
    EXPECT_FALSE(tolvane::env_count(kName).has_value());
}

} // namespace
