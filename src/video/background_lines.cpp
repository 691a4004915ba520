#include "video/background_lines.hpp"

#include <cstddef>
#include <cstring>

#include "video/background.hpp"
#include "video/io_registers.hpp"
#include "video/line_compositor.hpp"

namespace gba {

namespace {

template <bool Windowed, bool KeepBehind>
struct RowSink {
    BackgroundLines& lines;
    const uint8_t* window;
    uint8_t bg;
    uint8_t bit;

    void operator()(uint32_t i, uint16_t c) const {
        if (Windowed && !(window[i] & bit)) return;
        if (KeepBehind) lines.behind[i] = lines.front[i];
        lines.front[i] = row_pixel(c, bg);
    }
};

template <bool Windowed, bool KeepBehind>
void paint(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
           const uint16_t* palette, const uint8_t* window) {
    // The mode's enabled backgrounds, farthest (highest key) first.
    struct Drawn {
        uint32_t bg;
        bool transformed;
        int32_t key;
    } drawn[4];
    uint32_t count = 0;
    auto add = [&](uint32_t n, bool transformed) {
        const int32_t key = background_key(io16(io, kRegBg0Cnt + 2 * n) & 3, n);
        uint32_t j = count++;
        for (; j > 0 && drawn[j - 1].key < key; --j) drawn[j] = drawn[j - 1];
        drawn[j] = Drawn{n, transformed, key};
    };
    draw_mode_backgrounds(dispcnt, [&](uint32_t n) { add(n, false); }, [&](uint32_t n) { add(n, true); });
    // Runs of equal window bytes: a text background is walked over the runs
    // that show it, with no test per pixel, unless the runs are many (an
    // OBJ window).
    constexpr uint32_t kMaxRuns = 8;
    uint32_t run_first[kMaxRuns + 1], run_end[kMaxRuns + 1], runs = 0;
    uint8_t run_bits[kMaxRuns + 1];
    if (Windowed) {
        for (uint32_t i = 0; i < 240 && runs <= kMaxRuns;) {
            uint32_t j = i + 1;
            while (j < 240 && window[j] == window[i]) ++j;
            run_first[runs] = i;
            run_end[runs] = j;
            run_bits[runs++] = window[i];
            i = j;
        }
    }
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t n = drawn[j].bg;
        const RowSink<Windowed, KeepBehind> sink{lines, window, uint8_t(n), uint8_t(1u << n)};
        if (!drawn[j].transformed) {
            const TextLayer layer = text_layer(n, line, io);
            if (!Windowed || runs > kMaxRuns) {
                walk_text_row(layer, vram, palette, 0, 240, 0, [&](uint32_t i, uint16_t c, uint32_t) { sink(i, c); });
                continue;
            }
            const RowSink<false, KeepBehind> shown{lines, window, uint8_t(n), uint8_t(1u << n)};
            for (uint32_t r = 0; r < runs; ++r)
                if (run_bits[r] & shown.bit)
                    walk_text_row(layer, vram, palette, run_first[r], run_end[r], 0,
                                  [&](uint32_t i, uint16_t c, uint32_t) { shown(i, c); });
            continue;
        }
        int32_t x, y;
        affine_start(io, n, line, 0, &x, &y);
        const uint32_t mode = dispcnt & 7;
        if (mode >= 3) walk_bitmap_row(mode, dispcnt, x, y, 240, io, vram, palette, sink);
        else walk_affine_row(n, x, y, 240, io, vram, palette, sink);
    }
}

} // namespace

void draw_background_lines(BackgroundLines& lines, int line, uint16_t dispcnt, const uint8_t* io,
                           const uint8_t* vram, const uint16_t* palette, const uint8_t* window, bool keep_behind) {
    const uint32_t backdrop = row_pixel(palette[0], kLayerBackdrop);
    for (uint32_t x = 0; x < 240; ++x) lines.front[x] = backdrop;
    if (keep_behind)
        for (uint32_t x = 0; x < 240; ++x) lines.behind[x] = row_pixel(0, kRowEmpty);
    if (window) {
        if (keep_behind) paint<true, true>(lines, line, dispcnt, io, vram, palette, window);
        else paint<true, false>(lines, line, dispcnt, io, vram, palette, window);
    } else {
        if (keep_behind) paint<false, true>(lines, line, dispcnt, io, vram, palette, window);
        else paint<false, false>(lines, line, dispcnt, io, vram, palette, window);
    }
}

void merge_background_lines(const BackgroundLines& lines, const LayerSample& backdrop, const uint8_t* io,
                            LineTargets& t) {
    // Each sample is stored as two words: colour and key, then layer, first
    // target, second target and opaque, indexed by layer number (BG0-BG3,
    // unused, the backdrop, empty). Without the window's effects bit the
    // first-target byte is cleared.
    static_assert(offsetof(LayerSample, key) == 4 && offsetof(LayerSample, layer) == 8 &&
                  offsetof(LayerSample, opaque) == 11 && sizeof(LayerSample) == 12);
    auto tail = [](const LayerSample& s) {
        return uint32_t(s.layer) | (uint32_t(s.first_target) << 8) | (uint32_t(s.second_target) << 16) |
               (uint32_t(s.opaque) << 24);
    };
    uint64_t keys[7];
    uint32_t tails[7];
    for (uint32_t n = 0; n < 4; ++n) {
        keys[n] = uint64_t(uint32_t(background_key(io16(io, kRegBg0Cnt + 2 * n) & 3, n))) << 32;
        tails[n] = n | (((t.bldcnt >> n) & 1u) << 8) | (((t.bldcnt >> (8 + n)) & 1u) << 16) | (1u << 24);
    }
    keys[4] = keys[kRowEmpty] = uint64_t(uint32_t(kEmptyKey)) << 32;
    tails[4] = tails[kRowEmpty] = tail(kEmptySample);
    keys[kLayerBackdrop] = uint64_t(uint32_t(backdrop.key)) << 32;
    tails[kLayerBackdrop] = tail(backdrop);
    auto store = [&](LayerSample& out, uint32_t layer, uint16_t colour, uint32_t keep) {
        const uint64_t head = keys[layer] | colour;
        const uint32_t rest = tails[layer] & keep;
        std::memcpy(reinterpret_cast<uint8_t*>(&out), &head, 8);
        std::memcpy(reinterpret_cast<uint8_t*>(&out) + 8, &rest, 4);
    };
    for (uint32_t x = 0; x < t.count; ++x) {
        const uint32_t keep = (t.window[x] & kWindowEffects) ? ~0u : ~0xFF00u;
        const uint32_t front = lines.front[x], behind = lines.behind[x];
        store(t.front[x], front >> 16, uint16_t(front), keep);
        store(t.behind[x], behind >> 16, uint16_t(behind), keep);
    }
}

} // namespace gba
