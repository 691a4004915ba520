#include "video/line_compositor.hpp"

#include <algorithm>
#include <cstring>

#include "video/background.hpp"
#include "video/io_registers.hpp"
#include "video/sprites.hpp"
#include "video/view_policy.hpp"

namespace gba {

namespace {

// Vertical activity of a window: top <= line < bottom; a bottom above 160
// or below top closes the window at the end of the picture.
bool window_active(int line, uint16_t vertical) {
    const int top = vertical >> 8, bottom = vertical & 0xFF;
    if (bottom >= top && bottom <= 160) return line >= top && line < bottom;
    return line >= top && line < 160;
}

void window_span(uint16_t horizontal, uint32_t& left, uint32_t& right) {
    left = horizontal >> 8;
    right = horizontal & 0xFF;
    if (right > 240 || right < left) right = 240;
}

enum EffectMode : uint32_t { kEffectNone = 0, kEffectAlpha = 1, kEffectBrighten = 2, kEffectDarken = 3 };

inline uint32_t green6(uint16_t colour) { return (((colour >> 5) & 31) << 1) | (colour >> 15); }

uint16_t pack(uint32_t r, uint32_t g6, uint32_t b) { return uint16_t(r | ((g6 >> 1) << 5) | (b << 10)); }

uint16_t alpha_blend(uint16_t a, uint16_t b, uint32_t eva, uint32_t evb) {
    auto mix = [&](uint32_t x, uint32_t y, uint32_t max) { return std::min((x * eva + y * evb + 8) >> 4, max); };
    return pack(mix(a & 31, b & 31, 31), mix(green6(a), green6(b), 63), mix((a >> 10) & 31, (b >> 10) & 31, 31));
}

uint16_t brighten(uint16_t c, uint32_t evy) {
    auto up = [&](uint32_t x, uint32_t max) { return x + (((max - x) * evy + 8) >> 4); };
    return pack(up(c & 31, 31), up(green6(c), 63), up((c >> 10) & 31, 31));
}

uint16_t darken(uint16_t c, uint32_t evy) {
    auto down = [&](uint32_t x) { return x - ((x * evy + 7) >> 4); };
    return pack(down(c & 31), down(green6(c)), down((c >> 10) & 31));
}

uint16_t fade(uint16_t c, const ColourEffects& e) {
    if (e.mode == kEffectBrighten) return brighten(c, e.evy);
    if (e.mode == kEffectDarken) return darken(c, e.evy);
    return c & 0x7FFF;
}

} // namespace

WindowSetup window_setup(int line, uint16_t dispcnt, const uint8_t* io) {
    WindowSetup w;
    w.enabled = (dispcnt & (kDispcntWin0 | kDispcntWin1 | kDispcntObjWindow)) != 0;
    if (!w.enabled) return w;
    w.win0 = (dispcnt & kDispcntWin0) && window_active(line, io16(io, kRegWin0V));
    w.win1 = (dispcnt & kDispcntWin1) && window_active(line, io16(io, kRegWin1V));
    window_span(io16(io, kRegWin0H), w.win0_left, w.win0_right);
    window_span(io16(io, kRegWin1H), w.win1_left, w.win1_right);
    const uint16_t winin = io16(io, kRegWinIn), winout = io16(io, kRegWinOut);
    w.win0_bits = winin & 0x3F;
    w.win1_bits = (winin >> 8) & 0x3F;
    w.out_bits = winout & 0x3F;
    w.obj_bits = (winout >> 8) & 0x3F;
    return w;
}

void draw_transformed_background(uint32_t bg, int line, uint16_t dispcnt, const uint8_t* io,
                                 const uint8_t* vram, const uint16_t* palette, LineTargets& targets,
                                 int left_margin) {
    int32_t x, y;
    affine_start(io, bg, line, left_margin, &x, &y);
    const uint32_t mode = dispcnt & 7;
    if (mode >= 3) draw_bitmap_background(mode, dispcnt, x, y, io, vram, palette, targets);
    else draw_affine_background(bg, x, y, io, vram, palette, targets);
}

LayerSample backdrop_sample(const uint16_t* palette, uint16_t bldcnt) {
    LayerSample s = kEmptySample;
    s.color = palette[0];
    s.key = kBackdropKey;
    s.layer = kLayerBackdrop;
    s.first_target = (bldcnt >> 5) & 1; // AND window bit 5, per column
    s.second_target = (bldcnt >> 13) & 1;
    s.opaque = 1;
    return s;
}

ColourEffects colour_effects(const uint8_t* io) {
    ColourEffects e;
    const uint16_t alpha = io16(io, kRegBldAlpha);
    e.mode = (io16(io, kRegBldCnt) >> 6) & 3;
    e.eva = std::min<uint32_t>(alpha & 31, 16);
    e.evb = std::min<uint32_t>((alpha >> 8) & 31, 16);
    e.evy = std::min<uint32_t>(io16(io, kRegBldY) & 31, 16);
    return e;
}

uint16_t shown_colour(const LayerSample& top, const LayerSample& under, const ColourEffects& e) {
    const bool top_sprite = top.layer == kLayerObj;
    const bool blendable_under = under.opaque && under.second_target;
    if (e.mode == kEffectAlpha) {
        if (top.first_target && blendable_under && !(top_sprite && under.layer == kLayerObj))
            return alpha_blend(top.color, under.color, e.eva, e.evb);
        return top.color & 0x7FFF;
    }
    if (!top.first_target) return top.color & 0x7FFF;
    // A semi-transparent sprite blends over a second target in every mode.
    if (top_sprite && blendable_under && under.layer != kLayerObj)
        return alpha_blend(top.color, under.color, e.eva, e.evb);
    if (e.evy != 0) return fade(top.color, e);
    return top.color & 0x7FFF;
}

void ppu_compose_line(uint8_t* rgb_frame, int line, uint16_t dispcnt, const uint8_t* io,
                      const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) {
    if (uint32_t(line) >= 160) return;
    uint8_t* out = rgb_frame + line * 720;
    if (dispcnt & kDispcntForcedBlank) {
        std::memset(out, 0xFF, 720);
        return;
    }
    const uint16_t* replacement = g_ppu_replacement_image;
    const TileLayerPolicy* overlay = replacement ? nullptr : usable_tile_layer_policy();
    const ObjViewPolicy* policy = valid_obj_view_policy();

    uint8_t window[240];
    uint8_t obj_mask[240];
    const WindowSetup windows = window_setup(line, dispcnt, io);
    if (dispcnt & kDispcntObjWindow) {
        std::memset(obj_mask, 0, sizeof obj_mask);
        ppu_build_obj_window_mask(obj_mask, line, dispcnt, vram, oam);
    }
    const uint8_t* mask = (dispcnt & kDispcntObjWindow) ? obj_mask : nullptr;
    for (int x = 0; x < 240; ++x) window[x] = window_byte(windows, x, mask);

    const uint16_t bldcnt = io16(io, kRegBldCnt);
    LayerSample front[240], behind[240], box_layer[240];
    const LayerSample backdrop = backdrop_sample(palette, bldcnt);
    for (int x = 0; x < 240; ++x) {
        front[x] = backdrop;
        front[x].first_target &= (window[x] >> 5) & 1;
        behind[x] = kEmptySample;
    }
    const bool keep_box = replacement && policy && policy->box_enabled;
    if (keep_box) std::fill(box_layer, box_layer + 240, kEmptySample);
    LineTargets t{front, behind, window, 240, bldcnt};

    draw_mode_backgrounds(
        dispcnt,
        [&](uint32_t n) {
            draw_text_background(n, line, io, vram, palette, t, 0, 240, 0, false, keep_box ? box_layer : nullptr, policy);
        },
        [&](uint32_t n) { draw_transformed_background(n, line, dispcnt, io, vram, palette, t, 0); });

    if (replacement) {
        // The image stands in for every background pixel; windows do not hide it.
        const uint16_t* row = replacement + line * 240;
        for (int x = 0; x < 240; ++x) {
            if (keep_box && box_layer[x].opaque) {
                front[x] = box_layer[x];
            } else {
                LayerSample s = kEmptySample;
                s.color = row[x];
                s.key = kReplacementKey;
                s.layer = 2;
                s.first_target = (window[x] & kWindowEffects) ? ((bldcnt >> 2) & 1) : 0;
                s.second_target = (bldcnt >> 10) & 1;
                s.opaque = 1;
                front[x] = s;
            }
            behind[x] = kEmptySample;
        }
    } else if (overlay) {
        apply_tile_layer_overlay(*overlay, line, 0, t);
    }

    if (dispcnt & kDispcntObj)
        draw_sprites(SpritePass{.line = line, .dispcnt = dispcnt, .vram = vram, .oam = oam, .palette = palette,
                                .policy = policy},
                     t);

    const ColourEffects effects = colour_effects(io);
    for (int x = 0; x < 240; ++x) store_rgb24(out + x * 3, shown_colour(front[x], behind[x], effects));
}

} // namespace gba
