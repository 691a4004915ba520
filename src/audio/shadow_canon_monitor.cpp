// Envelope followers, one entry per 64 samples, a lagged correlation once
// 1,024 entries (a second at 65,536 Hz) are in, and the live decision.
#include "audio/shadow_canon_monitor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gba {
namespace {

// With 64 samples an entry, 1,024 entries cover 65,536 samples, and the largest lead of 56 entries
// is 3,584 samples, about 55 ms.
constexpr uint32_t kWindow = 64;
constexpr size_t kEntries = 1024;
constexpr size_t kMaxLead = 56;   // entries the canon may lead by
// Share of the gap a follower closes per sample. After a step it has covered about 38% of the gap
// by the end of one 64-sample window, so one stored entry already smooths over the waveform's own
// swings.
constexpr float kFollow = 0.0075f;

double mean(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += v[i];
    return sum / double(to - from);
}

// Correlation of hardware entries kMaxLead.. with canon entries `lag` earlier.
bool side_correlation(const std::vector<float>& hw, const std::vector<float>& canon, size_t lag, double& out) {
    // The first kMaxLead hardware entries are left out for each lag, so canon[i - lag] never
    // reaches below index 0 and each lag is scored over the same 968 hardware entries.
    const size_t n = kEntries - kMaxLead;
    double mx = 0, my = 0;
    for (size_t i = kMaxLead; i < kEntries; ++i) {
        mx += hw[i];
        my += canon[i - lag];
    }
    mx /= double(n);
    my /= double(n);
    double sxx = 0, syy = 0, sxy = 0;
    for (size_t i = kMaxLead; i < kEntries; ++i) {
        const double dx = hw[i] - mx, dy = canon[i - lag] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // A flat side has no defined correlation, and dividing by its near-zero spread would give
    // noise. The negated test also turns NaN away.
    if (!(sxx > 1e-12 && syy > 1e-12)) return false;
    out = sxy / std::sqrt(sxx * syy);
    return true;
}

// While live, an agreement only takes back one earlier disagreement; otherwise it adds to the run
// that must reach `needed` before the re-mix goes live.
int good(ShadowCanonMonitor& m) {
    if (m.live) {
        if (m.bad_count > 0) --m.bad_count;
    } else if (++m.good_count >= m.needed) {
        m.live = true;
        m.bad_count = 0;
    }
    m.probe = false;
    return 1;
}

int bad(ShadowCanonMonitor& m, double c, double r, bool probe) {
    if (!m.live) {
        // Before going live the agreements must be consecutive, so one disagreement restarts the
        // count.
        m.good_count = 0;
    } else if (++m.bad_count > 2) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", c, r);
        m.message = text;
        // Each revert doubles the agreements required for the next start, 1, 2, 4, 8 and then 16
        // at most, so a mix that keeps failing switches in and out less often.
        m.needed = std::min(2 * m.needed, 16u);
        m.live = false;
        m.bad_count = m.good_count = 0;
        ++m.reverts;
    }
    m.probe = probe;
    return 2;
}

bool plausible(double r) { return r >= 0.55 && r <= 1.6; }

} // namespace

void ShadowCanonMonitor::reset() { *this = ShadowCanonMonitor{}; }

bool shadow_canon_verdict(const ShadowCanonMonitor& m, double& correlation, double& ratio) {
    const std::vector<float>* h = m.histories;
    const double mha = mean(h[0], 0, kEntries), mhb = mean(h[1], 0, kEntries);
    const double mca = mean(h[2], 0, kEntries), mcb = mean(h[3], 0, kEntries);
    const double level = (mha + mhb) / 2;
    // Near silence the ratio would divide by almost nothing. Both outputs are still unset on this
    // return, so callers must not read them.
    if (level < 0.002) return false;
    ratio = ((mca + mcb) / 2) / level;
    double deviation = 0;
    for (size_t i = 0; i < kEntries; ++i) {
        deviation += (h[0][i] - mha) * (h[0][i] - mha) + (h[1][i] - mhb) * (h[1][i] - mhb);
    }
    if (deviation / double(kEntries) <= 1e-10) {
        correlation = 1.0;   // a steady level: nothing to correlate
        return true;
    }
    // The best lag wins, because the canon's lead over the hardware is not known beforehand. A
    // side without variation is left out of the average instead of pulling it down.
    bool any = false;
    double best = 0;
    for (size_t lag = 0; lag <= kMaxLead; lag += 2) {
        double sum = 0, value = 0;
        int sides = 0;
        if (side_correlation(h[0], h[2], lag, value)) sum += value, ++sides;
        if (side_correlation(h[1], h[3], lag, value)) sum += value, ++sides;
        if (sides == 0) continue;
        const double v = sum / sides;
        if (!any || v > best) best = v;
        any = true;
    }
    correlation = any ? best : 0.0;
    return true;
}

// Until calibrated, a well correlated second with a level off by more than 15% is collected as a
// calibration step instead of being judged. Ratios of 0.50, 0.52 and 0.48 average 0.50 and each
// lies within 10% of that, so a mix_gain of 1 becomes 2.
int shadow_canon_decide(ShadowCanonMonitor& m, double c, double r) {
    if (!m.calibrated && c >= 0.7) {
        if (r >= 0.85 && r <= 1.15) return good(m);
        if ((r >= 0.2 && r < 0.85) || (r > 1.15 && r <= 5)) {
            // The array is a ring of the latest three ratios, tested from the third on. After six
            // without agreement calibration is given up, and the ratio is judged by the wider
            // limits: 0.6 passes, 0.3 does not.
            if (m.calibration_count < 6) {
                m.calibration_ratios[m.calibration_count % 3] = float(r);
                ++m.calibration_count;
                if (m.calibration_count < 3) return 0;
                const float mean_ratio =
                    (m.calibration_ratios[0] + m.calibration_ratios[1] + m.calibration_ratios[2]) / 3.0f;
                bool agree = true;
                for (float ri : m.calibration_ratios) agree &= std::fabs(ri / mean_ratio - 1.0f) < 0.1f;
                if (agree) {
                    m.mix_gain = std::clamp(m.mix_gain / mean_ratio, 0.25f, 4.0f);
                    m.calibrated = true;
                    m.bad_count = 0;
                }
                return 0;
            }
            return plausible(r) ? good(m) : bad(m, c, r, false);
        }
        return bad(m, c, r, false);
    }
    if (plausible(r) && c >= 0.5) return good(m);
    // The probe flag marks a second whose level fits but whose shape does not.
    return bad(m, c, r, plausible(r) && c < 0.5);
}

int shadow_canon_monitor(ShadowCanonMonitor& m, float ha, float hb, float ca, float cb) {
    const float in[4] = {ha, hb, ca, cb};
    for (int i = 0; i < 4; ++i) m.followers[i] += (std::fabs(in[i]) - m.followers[i]) * kFollow;
    if (++m.window_count < kWindow) return 0;
    m.window_count = 0;
    for (int i = 0; i < 4; ++i) m.histories[i].push_back(m.followers[i]);
    if (m.histories[0].size() < kEntries) return 0;
    double c = 0, r = 0;
    const bool verdict = shadow_canon_verdict(m, c, r);
    // Emptied even when silence gave no verdict, so each verdict covers a fresh second. The
    // followers carry on, which spares the next second a new rise from zero.
    for (std::vector<float>& h : m.histories) h.clear();
    return verdict ? shadow_canon_decide(m, c, r) : 0;
}

} // namespace gba
