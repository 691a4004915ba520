// The frame-phase ring: each record's phases from the frame's clock readings,
// and the self-heal compile time spent since the record before.
#include <gtest/gtest.h>

#include "session/windowed_run.hpp"

namespace {

using tolvane::FramePhaseRing;
using tolvane::FramePhaseTimes;

TEST(FramePhase, RecordsPhasesAndTheCompileTimeSinceTheLastRecord) {
    FramePhaseRing ring;
    // start, composed, presented, sound, pumped, end, compile time so far (ns).
    tolvane::frame_phase_push(ring, 7, FramePhaseTimes{1000000, 1003000, 1004000, 1004500, 1006000, 1010000, 0});
    tolvane::frame_phase_push(ring, 8, FramePhaseTimes{1026000, 1027000, 1027000, 1028000, 1029000, 1030000, 2500000});
    tolvane::frame_phase_push(ring, 9, FramePhaseTimes{1040000, 1041000, 1042000, 1043000, 1044000, 1045000, 2500000});
    ASSERT_EQ(ring.count, 3u);
    const tolvane::FramePhaseRecord& a = ring.entries[0];
    EXPECT_EQ(a.frame, 7u);
    EXPECT_EQ(a.guest_us, 0u) << "nothing before the first record";
    EXPECT_EQ(a.render_us, 3u);
    EXPECT_EQ(a.present_us, 1u);
    EXPECT_EQ(a.audio_us, 0u);
    EXPECT_EQ(a.pump_us, 1u);
    EXPECT_EQ(a.pacer_us, 4u);
    EXPECT_EQ(a.compile_us, 0u);
    EXPECT_EQ(ring.entries[1].guest_us, 16u);
    EXPECT_EQ(ring.entries[1].compile_us, 2500u) << "compiled during frame 8";
    EXPECT_EQ(ring.entries[2].compile_us, 0u);
}

} // namespace
