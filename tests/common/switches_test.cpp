#include "common/switches.hpp"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

using tolvane::SwitchRead;

constexpr const char* kName = "HARROWFEN_TEST_RECORD_SWITCH";

void set(const char* value) {
    if (value) setenv(kName, value, 1);
    else unsetenv(kName);
}

// A switch read on every use gives, after each change, what its rule makes
// of the value now; the value is re-derived only when the entry changed.
TEST(Switches, ReadOnEveryUseFollowsEachChangeByItsRule) {
    tolvane::FlagSwitch flag{kName, SwitchRead::EveryUse};
    tolvane::PresenceSwitch presence{kName, SwitchRead::EveryUse};
    tolvane::OnUnlessZeroSwitch unless_zero{kName, SwitchRead::EveryUse};
    tolvane::AddressSwitch address{kName, SwitchRead::EveryUse};
    tolvane::CountSwitch count{kName, SwitchRead::EveryUse};
    tolvane::TextSwitch text{kName, SwitchRead::EveryUse};
    tolvane::Switch<std::optional<bool>, tolvane::switch_set_to_on> chosen{kName, SwitchRead::EveryUse};
    struct Case {
        const char* value;  // null: unset
        bool flag, present, unless_zero;
        std::optional<uint64_t> address, count;
        std::optional<bool> chosen;
    };
    const Case cases[] = {
        {nullptr, false, false, true, {}, {}, {}},
        {"1", true, true, true, 1, 1, true},
        {"0", false, true, false, 0, 0, false},
        {"", false, true, true, {}, {}, true},
        {"0x20", false, true, true, 0x20, {}, true},
        {"yes", true, true, true, {}, {}, true},
        {"12", true, true, true, 12, 12, true},
        {nullptr, false, false, true, {}, {}, {}},
        {"00", false, true, true, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        set(c.value);
        EXPECT_EQ(flag(), c.flag);
        EXPECT_EQ(presence(), c.present);
        EXPECT_EQ(unless_zero(), c.unless_zero);
        EXPECT_EQ(address(), c.address);
        EXPECT_EQ(count(), c.count);
        EXPECT_EQ(text(), c.value ? c.value : "");
        EXPECT_EQ(chosen(), c.chosen);
        EXPECT_EQ(flag(), c.flag) << "a repeated use answers the same";
    }
    unsetenv(kName);
}

// A switch read at its first use keeps that value however the variable
// changes afterwards; now() still shows the variable as it is.
TEST(Switches, ReadAtFirstUseKeepsTheFirstValue) {
    for (const char* first : {"1", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(first ? first : "(unset)");
        tolvane::FlagSwitch once{kName, SwitchRead::FirstUse};
        set(first);
        const bool taken = once();
        EXPECT_EQ(taken, first != nullptr);
        for (const char* later : {"0", "1", static_cast<const char*>(nullptr), "yes"}) {
            set(later);
            EXPECT_EQ(once(), taken);
            EXPECT_EQ(once.now(), tolvane::switch_enabled(later));
            EXPECT_EQ(once.set_now(), later != nullptr);
        }
    }
    unsetenv(kName);
}

TEST(Switches, SignedValuesAreWholeDecimalNumbersOrZero) {
    const std::pair<const char*, int64_t> cases[] = {
        {nullptr, 0}, {"", 0}, {"-250", -250}, {"250", 250}, {"12x", 0}, {"0x10", 0}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(tolvane::switch_signed(value), expected) << (value ? value : "(unset)");
}

} // namespace
