// The Join Direct port rule.
#include <gtest/gtest.h>

#include "launcher/ui/netplay_dialogs.hpp"

using namespace tolvane;

TEST(NetplayDialogs, JoinDirectNeedsAHostAndAPortInRange) {
    struct Case {
        const char* host;
        const char* port;
        bool enabled;
    } cases[] = {
        {"192.168.1.20", "0", false},     {"192.168.1.20", "65536", false}, {"192.168.1.20", "12a", false},
        {"192.168.1.20", "", false},      {"192.168.1.20", "0080", true},   {"192.168.1.20", "65535", true},
        {"192.168.1.20", "1", true},      {"", "7778", false},              {"host", "99999999999999999999", false},
        {"host", "-1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(join_direct_enabled(c.host, c.port), c.enabled) << c.host << ":" << c.port;
}
