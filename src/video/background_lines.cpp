#include "video/background_lines.hpp"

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
    uint32_t source; // row_word of colour 0
    uint8_t bit;

    void operator()(uint32_t i, uint16_t c) const {
        if (Windowed && !(window[i] & bit)) return;
        if (KeepBehind) lines.behind[i] = lines.front[i];
        lines.front[i] = source | c;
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
            const uint64_t same = 0x0101010101010101ull * window[i];
            for (uint64_t eight; j + 8 <= 240; j += 8) {
                std::memcpy(&eight, window + j, 8);
                if (eight != same) break;
            }
            while (j < 240 && window[j] == window[i]) ++j;
            run_first[runs] = i;
            run_end[runs] = j;
            run_bits[runs++] = window[i];
            i = j;
        }
    }
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t n = drawn[j].bg;
        const RowSink<Windowed, KeepBehind> sink{lines, window, row_word(0, uint32_t(drawn[j].key)), uint8_t(1u << n)};
        if (!drawn[j].transformed) {
            const TextLayer layer = text_layer(n, line, io);
            if (!Windowed || runs > kMaxRuns) {
                walk_text_row(layer, vram, palette, 0, 240, 0, [&](uint32_t i, uint16_t c, uint32_t) { sink(i, c); });
                continue;
            }
            const RowSink<false, KeepBehind> shown{lines, window, row_word(0, uint32_t(drawn[j].key)), uint8_t(1u << n)};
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
    const uint32_t backdrop = row_word(palette[0], kOrderBackdrop);
    for (uint32_t x = 0; x < 240; ++x) lines.front[x] = backdrop;
    if (keep_behind)
        for (uint32_t x = 0; x < 240; ++x) lines.behind[x] = row_word(0, kOrderEmpty);
    if (window) {
        if (keep_behind) paint<true, true>(lines, line, dispcnt, io, vram, palette, window);
        else paint<true, false>(lines, line, dispcnt, io, vram, palette, window);
    } else {
        if (keep_behind) paint<false, true>(lines, line, dispcnt, io, vram, palette, window);
        else paint<false, false>(lines, line, dispcnt, io, vram, palette, window);
    }
}

} // namespace gba
