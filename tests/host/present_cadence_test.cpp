// Present-cadence statistics: the summary line every 360 presents and the
// CSV of the last 16,384 presents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/host_window_state.hpp"
#include "support/output_capture.hpp"

namespace {

using tolvane::HostWindowState;

// Feeds the present recorder a made-up clock and checks what it prints and what it dumps. The
// state is armed with a full-size ring of blank records, present() adds evenly spaced presents
// while catching stderr, and the CSV is read back line by line. The caller owns the clock, so one
// call to present() continues the timeline of the last.
HostWindowState armed_state() {
    HostWindowState st;
    st.cadence.assign(tolvane::kCadenceRingSize, tolvane::PresentRecord{});
    st.counter_frequency = 1000000;  // counter in microseconds
    st.cadence_armed = true;
    return st;
}

// Presents every 16,742 us, each taking 500 us.
std::string present(HostWindowState& st, uint64_t count, uint64_t* clock) {
    return test_support::capture_output([&] {
        for (uint64_t i = 0; i < count; ++i) {
            tolvane::present_cadence_record(st, *clock, *clock + 500);
            *clock += 16742;
        }
    }).err;
}

TEST(PresentCadence, TheThreeHundredSixtiethPresentPrintsTheLine) {
    HostWindowState st = armed_state();
    uint64_t clock = 5000000;
    EXPECT_EQ(present(st, 359, &clock), "");
    EXPECT_EQ(st.cadence[0].gap_us, 0u) << "the first record has no gap";
    // fps is 1,000,000 / 16742 = 59.73. The state has no refresh counts here, so all 360 records
    // land under na.
    EXPECT_EQ(present(st, 1, &clock),
              "[present-cadence] n=360 fps=59.73 block_us p50=500 p95=500 max=500 gap_us p50=16742 "
              "rdel{0:0 1:0 2:0 3:0 4:0 5+:0 na:360} dwm_hz=0.00 fs=0/360\n");
    st.display_mode = 1;
    // n runs on to 720, while fs covers the latest 360 presents alone.
    const std::string second = present(st, 360, &clock);
    EXPECT_NE(second.find("n=720 "), std::string::npos) << second;
    EXPECT_NE(second.find(" fs=360/360\n"), std::string::npos) << second;
}

TEST(PresentCadence, TheDumpKeepsTheLastRingfulOldestFirst) {
    HostWindowState st = armed_state();
    uint64_t clock = 1;
    present(st, 20000, &clock);
    const std::filesystem::path path = std::filesystem::path(HARROWFEN_TEST_OUTPUT_DIR) / "cadence_20000.csv";
    ASSERT_TRUE(tolvane::present_cadence_dump(st, path.string()));
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen");
    std::getline(in, line);
    // 20000 - 16384 = 3616 is the oldest index kept. Times count from that row, but its gap was
    // measured when it was recorded, so it is still 16742 although the record before it is gone.
    EXPECT_EQ(line, "3616,0.000,16742,500,0,-1,0");
    size_t rows = 1;
    std::string last = line;
    while (std::getline(in, line)) {
        last = line;
        ++rows;
    }
    EXPECT_EQ(rows, 16384u);
    // 16383 gaps of 16742 us make 274,284,186 us.
    EXPECT_EQ(last, "19999,274284.186,16742,500,0,-1,0");
    EXPECT_FALSE(tolvane::present_cadence_dump(st, "/nonexistent-folder/c.csv"));
}

} // namespace
