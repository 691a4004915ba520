// The shadow/hardware monitor fed a second at a time: agreement goes live,
// a constant level difference is calibrated once, divergence reverts, and
// silence gives no verdict.
#include "audio/shadow_canon_monitor.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using gba::ShadowCanonMonitor;

constexpr int kSecond = 65536;

// One second of a loudness-modulated tone on both sides; the canon is the
// hardware times `canon_level`, `shift` samples early. The verdicts seen.
std::vector<int> feed(ShadowCanonMonitor& m, double canon_level, double hardware_level = 0.5, int shift = 0) {
    std::vector<int> verdicts;
    static int64_t t = 0;
    const auto value = [](int64_t n, double level) {
        const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * double(n) / 9000.0);
        return float(level * envelope * std::sin(2 * M_PI * 440.0 * double(n) / 65536.0));
    };
    for (int i = 0; i < kSecond; ++i, ++t) {
        const float hw = value(t, hardware_level);
        const float canon = value(t + shift, hardware_level * canon_level);
        const int v = gba::shadow_canon_monitor(m, hw, hw, canon, canon);
        if (v != 0 || (m.histories[0].empty() && m.window_count == 0)) verdicts.push_back(v);
    }
    return verdicts;
}

TEST(ShadowCanonMonitor, AnIdenticalMixGoesLiveAtTheFirstVerdict) {
    ShadowCanonMonitor m;
    EXPECT_EQ(feed(m, 1.0), std::vector<int>{1});
    EXPECT_TRUE(m.live);
    // A canon leading by 20 entries' worth still correlates.
    ShadowCanonMonitor lead;
    feed(lead, 1.0, 0.5, 64 * 20);
    EXPECT_TRUE(lead.live);
}

TEST(ShadowCanonMonitor, HalfLevelCalibratesTheGainAfterThreeRatios) {
    ShadowCanonMonitor m;
    for (int second = 0; second < 3; ++second) EXPECT_EQ(feed(m, 0.5), std::vector<int>{0}) << second;
    EXPECT_TRUE(m.calibrated);
    EXPECT_NEAR(m.mix_gain, 2.0f, 0.02f);
    EXPECT_FALSE(m.live);
    // Calibrated: a ratio within 0.55..1.6 with good correlation is good.
    EXPECT_EQ(feed(m, 1.0), std::vector<int>{1});
    EXPECT_TRUE(m.live);
}

TEST(ShadowCanonMonitor, ThreeBadVerdictsRevertAndDoubleTheNeed) {
    ShadowCanonMonitor m;
    feed(m, 1.0);
    ASSERT_TRUE(m.live);
    for (int second = 0; second < 2; ++second) {
        EXPECT_EQ(feed(m, 6.0), std::vector<int>{2});
        EXPECT_TRUE(m.live) << second;
        EXPECT_TRUE(m.message.empty());
    }
    EXPECT_EQ(feed(m, 6.0), std::vector<int>{2});
    EXPECT_FALSE(m.live);
    EXPECT_EQ(m.reverts, 1u);
    EXPECT_EQ(m.needed, 2u);
    EXPECT_EQ(m.message.rfind("shadow/canon correlation 1.00, level ratio 6.00 (driver variant", 0), 0u) << m.message;
    // Two good seconds in a row are needed now.
    feed(m, 1.0);
    EXPECT_FALSE(m.live);
    feed(m, 1.0);
    EXPECT_TRUE(m.live);
}

TEST(ShadowCanonMonitor, SilenceNeitherHelpsNorHurts) {
    ShadowCanonMonitor m;
    feed(m, 1.0);
    ASSERT_TRUE(m.live);
    feed(m, 6.0);
    ASSERT_EQ(m.bad_count, 1u);
    EXPECT_EQ(feed(m, 1.0, 0.0), std::vector<int>{0});
    EXPECT_EQ(m.bad_count, 1u);
    EXPECT_TRUE(m.live);
    EXPECT_TRUE(m.histories[0].empty()) << "the silent second is discarded";
}

TEST(ShadowCanonMonitor, DecisionTable) {
    struct Case {
        double c, r;
        int verdict;
        bool probe;
    };
    // Not calibrated, not live.
    const Case cases[] = {{0.9, 1.0, 1, false}, {0.9, 0.1, 2, false}, {0.9, 6.0, 2, false},
                          {0.6, 1.0, 1, false}, {0.4, 1.0, 2, true},  {0.4, 2.0, 2, false}};
    for (const Case& k : cases) {
        ShadowCanonMonitor m;
        m.needed = 5;   // keep it from going live
        EXPECT_EQ(gba::shadow_canon_decide(m, k.c, k.r), k.verdict) << k.c << " " << k.r;
        EXPECT_EQ(m.probe, k.probe) << k.c << " " << k.r;
    }
}

} // namespace
