// Present-cadence statistics: one record per present in a ring of 16,384, a
// summary line every 360 presents and a CSV dump at teardown. This host has
// no desktop compositor to ask for refresh counts, so those read 0.
#include <algorithm>
#include <cstdio>

#include "host/host_window_state.hpp"

namespace tolvane {
namespace {

// Converts counter ticks to microseconds. The product is taken in 128 bits so that a large tick
// count cannot overflow before the division. Results that do not fit 32 bits (about 71.6 minutes)
// saturate at 0xFFFFFFFF instead of wrapping to a short time, and a zero frequency gives 0.
uint32_t microseconds(uint64_t ticks, uint64_t frequency) {
    if (frequency == 0) return 0;
    const unsigned __int128 us = static_cast<unsigned __int128>(ticks) * 1000000u / frequency;
    return us > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(us);
}

// The compositor's refresh rate; none on this host.
double compositor_refresh_hz() { return 0.0; }

} // namespace

void present_cadence_record(HostWindowState& st, uint64_t t0, uint64_t t1) {
    PresentRecord r;
    r.counter = t0;
    r.block_us = microseconds(t1 - t0, st.counter_frequency);
    // The first present has no predecessor, so its gap is 0. The summary line reads 0 as "no gap"
    // and leaves it out of the rate.
    r.gap_us = st.presents == 0 ? 0 : microseconds(t0 - st.previous_present, st.counter_frequency);
    r.fullscreen = st.display_mode != 0;
    // The running total doubles as the ring index, so it is raised only after the record is
    // stored. The summary below then covers the present just recorded.
    st.cadence[st.presents % kCadenceRingSize] = r;
    st.previous_present = t0;
    ++st.presents;
    if (st.presents % 360 == 0) std::fprintf(stderr, "%s", present_cadence_line(st).c_str());
}

std::string present_cadence_line(const HostWindowState& st) {
    // Covers at most the latest 360 presents, fewer early in the session.
    const uint64_t n = std::min<uint64_t>(st.presents, 360);
    std::vector<uint32_t> blocks, gaps;
    int bins[6] = {0, 0, 0, 0, 0, 0};
    int na = 0, fullscreen = 0;
    uint64_t gap_sum = 0, previous_refresh = 0;
    for (uint64_t i = st.presents - n; i < st.presents; ++i) {
        const PresentRecord& r = st.cadence[i % kCadenceRingSize];
        blocks.push_back(r.block_us);
        if (r.gap_us != 0) {
            gaps.push_back(r.gap_us);
            gap_sum += r.gap_us;
        }
        if (r.refresh == 0) {
            ++na;
        } else if (previous_refresh != 0) {
            ++bins[std::min<uint64_t>(r.refresh - previous_refresh, 5)];
        }
        // A record without a refresh count puts this back to 0, so no delta is taken across it.
        // The CSV dump differs: it keeps the last known count.
        previous_refresh = r.refresh;
        fullscreen += r.fullscreen;
    }
    // The mean rate is gaps over their total time: 360 gaps of 16,743 us each give 59.73.
    const double fps = gap_sum == 0 ? 0.0 : double(gaps.size()) * 1e6 / double(gap_sum);
    const uint32_t block_max = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
    // Each percentile call reorders its list, which is harmless here because only values matter
    // from this point on. With 360 entries, p50 is sorted index 179 and p95 index 341.
    const uint32_t block_p50 = cadence_percentile(blocks, 0.5);
    const uint32_t block_p95 = cadence_percentile(blocks, 0.95);
    const uint32_t gap_p50 = cadence_percentile(gaps, 0.5);
    char line[320];
    std::snprintf(line, sizeof line,
                  "[present-cadence] n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u "
                  "rdel{0:%d 1:%d 2:%d 3:%d 4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
                  static_cast<unsigned long long>(st.presents), fps, block_p50, block_p95, block_max, gap_p50,
                  bins[0], bins[1], bins[2], bins[3], bins[4], bins[5], na, compositor_refresh_hz(), fullscreen,
                  int(n));
    return line;
}

// Writes the records still in the ring as CSV, oldest first. False when the file cannot be opened
// or when closing it fails, since buffered rows may only reach the disk then.
bool present_cadence_dump(const HostWindowState& st, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n", f);
    const uint64_t kept = std::min<uint64_t>(st.presents, kCadenceRingSize);
    // After 20,000 presents the ring holds 16,384, so rows start at present 3,616. Times count
    // from that row's counter, not from the session's start.
    const uint64_t first = st.presents - kept;
    const uint64_t first_counter = kept ? st.cadence[first % kCadenceRingSize].counter : 0;
    uint64_t previous_refresh = 0;
    for (uint64_t i = first; i < st.presents; ++i) {
        const PresentRecord& r = st.cadence[i % kCadenceRingSize];
        const double t_ms =
            st.counter_frequency ? double(r.counter - first_counter) * 1000.0 / double(st.counter_frequency) : 0.0;
        // -1 marks a row with no delta: its own refresh count is missing, or no earlier row had
        // one.
        long long delta = -1;
        if (r.refresh != 0) {
            if (previous_refresh != 0) delta = static_cast<long long>(r.refresh - previous_refresh);
            previous_refresh = r.refresh;
        }
        std::fprintf(f, "%llu,%.3f,%u,%u,%llu,%lld,%u\n", static_cast<unsigned long long>(i), t_ms, r.gap_us,
                     r.block_us, static_cast<unsigned long long>(r.refresh), delta, unsigned(r.fullscreen));
    }
    return std::fclose(f) == 0;
}

} // namespace tolvane
