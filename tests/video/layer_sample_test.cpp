/*
 * Checks the ordering that decides which two samples of a pixel survive for display and blending.
 * Each sample carries a key, lower meaning nearer, and insert_sample keeps the two lowest in front
 * and behind. The key functions must therefore give every source its own place in one order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "video/layer_sample.hpp"

namespace {

using gba::LayerSample;

// Only the key matters to these tests; the colour is derived from it and the other fields stay as
// in the empty sample.
LayerSample sample(int32_t key) {
    LayerSample s = gba::kEmptySample;
    s.key = key;
    s.color = uint16_t(key & 0x7FFF);
    s.opaque = 1;
    return s;
}

TEST(LayerSample, InsertionKeepsTheTwoNearest) {
    struct Case {
        const char* name;
        std::vector<int32_t> keys;  // inserted in this order
        int32_t front, behind;
    } cases[] = {
        {"into an empty pair", {300}, 300, gba::kEmptyKey},
        {"lower key goes in front", {300, 100}, 100, 300},
        {"between the two replaces behind", {100, 300, 200}, 100, 200},
        {"above both is dropped", {100, 200, 300}, 100, 200},
        {"backdrop then layers", {gba::kBackdropKey, gba::background_key(0, 1), gba::background_key(0, 0)},
         gba::background_key(0, 0), gba::background_key(0, 1)},
    };
    for (const auto& c : cases) {
        LayerSample front = gba::kEmptySample, behind = gba::kEmptySample;
        // For 100, 300, 200 the first two fill the pair, then 200 takes the place of 300. The
        // backdrop case also needs the empty key to lie above the backdrop's.
        for (int32_t k : c.keys) gba::insert_sample(front, behind, sample(k));
        EXPECT_EQ(front.key, c.front) << c.name;
        EXPECT_EQ(behind.key, c.behind) << c.name;
    }
    const LayerSample empty = gba::kEmptySample;
    EXPECT_EQ(empty.layer, gba::kLayerBackdrop);
    EXPECT_EQ(empty.opaque, 0);
}

TEST(LayerSample, KeysOrderSourcesWithoutTies) {
    // At equal priority a sprite is in front of a background, whatever the
    // order of insertion; lower OAM index and lower background number first.
    EXPECT_LT(gba::sprite_key(2, 127), gba::background_key(2, 0));
    EXPECT_LT(gba::background_key(1, 3), gba::sprite_key(2, 0));
    EXPECT_LT(gba::sprite_key(0, 5), gba::sprite_key(0, 6));
    EXPECT_LT(gba::background_key(0, 0), gba::background_key(0, 1));
    EXPECT_LT(gba::background_key(3, 3), gba::kReplacementKey);
    EXPECT_LT(gba::kReplacementKey, gba::kBackdropKey);
    // Both insertion orders must give the same front sample.
    for (bool sprite_first : {true, false}) {
        LayerSample front = gba::kEmptySample, behind = gba::kEmptySample;
        const LayerSample a = sample(gba::sprite_key(1, 40)), b = sample(gba::background_key(1, 0));
        gba::insert_sample(front, behind, sprite_first ? a : b);
        gba::insert_sample(front, behind, sprite_first ? b : a);
        EXPECT_EQ(front.key, a.key);
    }
}

} // namespace
