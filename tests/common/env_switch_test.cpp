/*
 * Checks the environment switch helpers by changing the real process environment and looking at
 * the result. A table sets three rules for "on" against the same values, a second test covers
 * numbers, and the last one takes a single EnvWatch through a chain of changes. The tests share
 * one variable name, so each sets or clears it before its first lookup.
 */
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

// An address may be hexadecimal with 0x or plain decimal, so "250" reads as 250 either way, while
// a count rejects the 0x form. Trailing letters, as in "12abc", make the address invalid instead
// of yielding 12.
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

// Every change of the environment is seen on the next lookup, whichever
// variables change around the switch and in whatever order.
TEST(EnvSwitch, WatchFollowsEveryChange) {
    tolvane::EnvWatch presence(kName);
    // putenv() places this very array in the environment without copying it, so it needs static
    // storage.
    static char put_entry[] = "HARROWFEN_TEST_SWITCH=put";
    struct Step {
        void (*change)();
        bool present;
    };
    // The steps build on each other: every one starts from the environment its predecessor left,
    // so reordering them changes the expected answers.
    const Step steps[] = {
        {[] { unsetenv(kName); }, false},
        {[] { setenv(kName, "0", 1); }, true},
        {[] { setenv("HARROWFEN_TEST_OTHER_A", "1", 1); }, true},
        {[] { setenv(kName, "", 1); }, true},
        {[] { unsetenv(kName); }, false},
        // One variable goes and the switch comes: the array keeps its length.
        {[] { unsetenv("HARROWFEN_TEST_OTHER_A"); setenv(kName, "1", 1); }, true},
        {[] { setenv("HARROWFEN_TEST_OTHER_B", "1", 1); unsetenv(kName); }, false},
        {[] { unsetenv("HARROWFEN_TEST_OTHER_B"); putenv(put_entry); }, true},
        {[] { setenv("HARROWFEN_TEST_OTHER_C", "1", 1); }, true},
        {[] { unsetenv(kName); unsetenv("HARROWFEN_TEST_OTHER_C"); }, false},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        step.change();
        EXPECT_EQ(presence.present(), step.present);
        EXPECT_EQ(presence.present(), std::getenv(kName) != nullptr) << "a repeated lookup answers the same";
        // EXPECT_STREQ accepts two null pointers as equal, so this also covers the steps where the
        // variable is unset.
        EXPECT_STREQ(presence.value(), std::getenv(kName));
    }
}

} // namespace
