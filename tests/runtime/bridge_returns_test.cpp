// The bridge's index of the return addresses outside it: exact where it says
// no, and kept right as the stack it answers for grows, shrinks and changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/bridge_returns.hpp"

namespace {

// Every entry is held; a pc the stack does not hold is refused.
void expect_answers_for(const BridgeReturnIndex& index, const std::vector<uint32_t>& stack,
                        const std::vector<uint32_t>& absent) {
    for (uint32_t pc : stack) EXPECT_TRUE(index.may_hold(pc)) << std::hex << pc;
    for (uint32_t pc : absent) EXPECT_FALSE(index.may_hold(pc)) << std::hex << pc;
}

TEST(BridgeReturnIndex, FollowsTheStackItIsSyncedTo) {
    BridgeReturnIndex index;
    EXPECT_FALSE(index.may_hold(0x08000104));

    std::vector<uint32_t> outer{0x08000104, 0x08000230, 0x03000010};
    index.sync(1, outer.data(), outer.size());
    EXPECT_EQ(index.owner(), 1u);
    expect_answers_for(index, outer, {0x08000108, 0x08000100, 0x03000014});
    EXPECT_TRUE(index.may_hold(0x08000105));  // bit 0 is the Thumb bit

    // A nested bridge: the same stack with more entries on top.
    std::vector<uint32_t> nested = outer;
    nested.push_back(0x08000400);
    nested.push_back(0x08000400);
    index.sync(2, nested.data(), nested.size());
    expect_answers_for(index, nested, {0x08000108});

    // Back in the outer one: the nested entries are gone, twice counted or not.
    index.sync(1, outer.data(), outer.size());
    expect_answers_for(index, outer, {0x08000400});

    // A stack that differs below its top (entries evicted, then new ones).
    std::vector<uint32_t> changed{0x08000104, 0x08000500, 0x08000230};
    index.sync(3, changed.data(), changed.size());
    expect_answers_for(index, changed, {0x03000010, 0x08000400});

    index.sync(4, nullptr, 0);
    expect_answers_for(index, {}, {0x08000104, 0x08000500, 0x08000230});
}

TEST(BridgeReturnIndex, AFullStackLeavesMostPcsRefused) {
    // A call-return stack of a thousand entries: the pcs between them are
    // told apart from them in all but a few cases.
    std::vector<uint32_t> stack;
    for (uint32_t i = 0; i < 1000; ++i) stack.push_back(0x08000000 + i * 64 + 4);
    BridgeReturnIndex index;
    index.sync(1, stack.data(), stack.size());
    expect_answers_for(index, stack, {});
    uint32_t held = 0;
    for (uint32_t i = 0; i < 1000; ++i) held += index.may_hold(0x08000000 + i * 64 + 32);
    EXPECT_LT(held, 50u);
}

}  // namespace
