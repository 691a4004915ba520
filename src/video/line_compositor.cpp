#include "video/line_compositor.hpp"

#include <algorithm>
#include <cstring>

#include "video/background.hpp"
#include "video/background_lines.hpp"
#include "video/io_registers.hpp"
#include "video/sprites.hpp"
#include "video/text_row_cache.hpp"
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

namespace {

// The window control bytes of a native line: the outside value, then the
// OBJ window's sprites, WIN1 and WIN0 over it, the nearer window last.
void line_window_bytes(uint8_t* window, const WindowSetup& w, int line, uint16_t dispcnt, const uint8_t* vram,
                       const uint8_t* oam, const LineSprites& sprites) {
    if (!w.enabled) {
        std::memset(window, kWindowAll, 240);
        return;
    }
    std::memset(window, w.out_bits, 240);
    if (dispcnt & kDispcntObjWindow) mark_obj_window(window, w.obj_bits, line, dispcnt, vram, oam, sprites);
    if (w.win1 && w.win1_left < w.win1_right)
        std::memset(window + w.win1_left, w.win1_bits, w.win1_right - w.win1_left);
    if (w.win0 && w.win0_left < w.win0_right)
        std::memset(window + w.win0_left, w.win0_bits, w.win0_right - w.win0_left);
}

// `colour` in the columns of a mode 4 line whose entry is 0.
void show_backdrop(const uint8_t* entries, uint16_t colour, uint16_t* shown) {
    for (uint32_t i = 0; i < 240; i += 8) {
        if constexpr (kLanePaths) {
            const Bytes16 clear = Bytes16(load_bytes8(entries + i) == 0);
            const Halves8 backdrop = widen_to_halves(clear, clear);
            store_lanes(shown + i, (load_lanes<Halves8>(shown + i) & ~backdrop) | ((Halves8{} + colour) & backdrop));
        } else {
            for (uint32_t k = 0; k < 8; ++k)
                if (entries[i + k] == 0) shown[i + k] = colour;
        }
    }
}

// A bitmap mode (BG2 on) with the identity matrix: the line is a span of
// one bitmap row, the backdrop either side, read straight from VRAM. In mode
// 4 a texel of entry 0 shows the backdrop, palette entry 0 as well. Where
// `fades` the bitmap's pixels (BLDCNT bit 2) and the backdrop's (bit 5)
// that are first targets are brightened or darkened. False when the line is
// not of that kind.
bool compose_bitmap_span_line(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                              const uint16_t* palette, bool fades, uint16_t bldcnt, const ColourEffects& effects,
                              FadedPalette* faded_palette) {
    const uint32_t mode = dispcnt & 7;
    if (mode < 3 || mode > 5 || io16(io, kRegBg2Pa) != 256 || io16(io, kRegBg2Pa + 4) != 0) return false;
    const bool bitmap_fades = bldcnt & 0x04, backdrop_fades = bldcnt & 0x20;
    // Mode 4 where the bitmap or the backdrop fades: the entries of the
    // palette the bitmap shows, then the backdrop's colour where it shows.
    const bool palette_fades = fades && (bitmap_fades || backdrop_fades) && mode == 4 && faded_palette;
    const uint16_t* faded_colours = palette_fades ? faded_palette->faded(palette, 0, effects) : nullptr;
    const uint16_t* unfaded = palette;
    if (palette_fades && bitmap_fades) palette = faded_colours;
    int32_t x, y;
    affine_start(io, 2, line, 0, &x, &y);
    const BitmapSpan span = bitmap_identity_span(mode, dispcnt, x, y, 240);
    // Mode 4: the line's entries, 0 where the backdrop shows.
    uint8_t entries[240];
    const uint8_t* texels = entries;
    if (mode == 4 && span.first == 0 && span.end == 240) {
        texels = vram + span.start;
        palette_row<0xFF>(texels, palette, shown, 240);
    } else if (mode == 4) {
        std::memset(entries, 0, span.first);
        std::memcpy(entries + span.first, vram + span.start, span.end - span.first);
        std::memset(entries + span.end, 0, 240 - span.end);
        palette_row<0xFF>(entries, palette, shown, 240);
    } else {
        std::fill(shown, shown + span.first, palette[0]);
        std::memcpy(shown + span.first, vram + span.start, 2 * (span.end - span.first));
        if constexpr (std::endian::native == std::endian::big)
            for (uint32_t i = span.first; i < span.end; ++i) shown[i] = __builtin_bswap16(shown[i]);
        std::fill(shown + span.end, shown + 240, palette[0]);
    }
    if (palette_fades) {
        if (bitmap_fades != backdrop_fades) show_backdrop(texels, backdrop_fades ? faded_colours[0] : unfaded[0], shown);
        return true;
    }
    if (!fades || !(bitmap_fades || backdrop_fades)) return true;
    uint16_t faded[240];
    fade_colours(shown, 240, effects, faded);
    if (bitmap_fades && backdrop_fades) {
        std::memcpy(shown, faded, sizeof faded);
        return true;
    }
    if (mode != 4) {
        // Modes 3 and 5: the bitmap across its span.
        std::memset(entries, 0, 240);
        std::memset(entries + span.first, 1, span.end - span.first);
    }
    // One of the two fades: a column takes the faded colour where it shows
    // the bitmap (entry not 0) and the bitmap fades, or the backdrop and it does.
    for (uint32_t i = 0; i < 240; i += 8) {
        if constexpr (kLanePaths) {
            const Bytes16 bitmap = Bytes16(load_bytes8(texels + i) != 0);
            const Halves8 on_bitmap = widen_to_halves(bitmap, bitmap);
            const Halves8 take = bitmap_fades ? on_bitmap : ~on_bitmap;
            store_lanes(shown + i, (load_lanes<Halves8>(faded + i) & take) | (load_lanes<Halves8>(shown + i) & ~take));
        } else {
            for (uint32_t k = 0; k < 8; ++k)
                if ((texels[i + k] != 0) == bitmap_fades) shown[i + k] = faded[i + k];
        }
    }
    return true;
}

// A line of compose_plain_line's kind without its sprites shows its nearest
// background (or the backdrop), brightened or darkened where it is a first
// target: no samples are needed.
void compose_plain_backgrounds(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                               const uint16_t* palette, uint16_t bldcnt, const ColourEffects& effects,
                               TextRowCache* text_rows, FadedPalette* faded_palette) {
    bool any_background = false;
    draw_mode_backgrounds(dispcnt, [&](uint32_t) { any_background = true; }, [&](uint32_t) { any_background = true; });
    if (!any_background) {
        // The backdrop alone, over nothing: one colour the whole line.
        std::fill(shown, shown + 240, shown_colour(backdrop_sample(palette, bldcnt), kEmptySample, effects));
        return;
    }

    // Only a background or the backdrop selected as a first target fades
    // (bit 4, the sprites, has no pixel on this line).
    const bool fades = effects_fade(effects) && (bldcnt & 0x2F);
    if (!fades && (dispcnt & 7) == 0) {
        if (!text_rows || !text_rows->paint(shown, line, dispcnt, io, vram, palette))
            paint_text_colours(shown, line, dispcnt, io, vram, palette);
        return;
    }
    if (compose_bitmap_span_line(shown, line, dispcnt, io, vram, palette, fades, bldcnt, effects, faded_palette))
        return;
    BackgroundLines lines;
    draw_background_lines(lines, line, dispcnt, io, vram, palette, nullptr, false);
    if (fades) {
        shown_word_colours(lines.front, kEmptyWordRow.words, kEveryWindowRow.bytes(), palette, effects, shown);
    } else if (direct_colour_mode(dispcnt)) {
        // A direct-colour word's low half is its colour.
        for (uint32_t x = 0; x < 240; ++x) shown[x] = uint16_t(lines.front[x]);
    } else {
        word_colours(lines.front, palette, (dispcnt & 7) != 0, shown);
    }
}

// A line of compose_plain_line's kind whose sprites all lie in front of its
// backgrounds: no semi-transparent sprite and no candidate of a priority
// behind an enabled background. Its backgrounds are the plain line's; a
// column a sprite reaches shows the front-most sprite pixel, faded where the
// sprites are a first target. False when the line is not of that kind.
bool compose_sprites_over_plain_line(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io,
                                     const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                                     const LineSprites& sprites, uint16_t bldcnt, const ColourEffects& effects,
                                     TextRowCache* text_rows, FadedPalette* faded_palette) {
    uint32_t nearest = 3;
    auto background = [&](uint32_t n) { nearest = std::min<uint32_t>(nearest, io16(io, kRegBg0Cnt + 2 * n) & 3); };
    draw_mode_backgrounds(dispcnt, background, background);
    if (!line_sprites_within(sprites, oam, nearest)) return false;
    compose_plain_backgrounds(shown, line, uint16_t(dispcnt & ~kDispcntObj), io, vram, palette, bldcnt, effects,
                              text_rows, faded_palette);
    uint32_t obj_row[kPaddedRow];
    const auto [from, to] = sprite_word_row(SpritePass{.line = line, .dispcnt = dispcnt, .vram = vram, .oam = oam,
                                                       .palette = palette, .candidates = &sprites},
                                            bldcnt, obj_row);
    if (from >= to) return true;
    const uint32_t* obj = obj_row + kRowMargin;
    // Eight columns at a time: where a sprite pixel lies, the sprite colours,
    // faded where they fade, over the backgrounds'; eight columns no sprite
    // reached (the gaps between scattered sprites) keep the backgrounds'.
    bool fades = effects_fade(effects) && (bldcnt & 0x10);
    // The sprites' faded colours: the faded palette's entries.
    const uint16_t* sprite_palette = fades && faded_palette ? faded_palette->faded(palette, 1, effects) : palette;
    if (sprite_palette != palette) fades = false;
    for (uint32_t x = from; x < to; x += 8) {
        uint16_t colours[8], faded[8];
        if constexpr (kLanePaths) {
            const Halves8 empty = low_halves(Words4(load_lanes<Words4>(obj + x) == kEmptyWord),
                                             Words4(load_lanes<Words4>(obj + x + 4) == kEmptyWord));
            if ((Doubles2(empty)[0] & Doubles2(empty)[1]) == ~uint64_t(0)) continue;
            palette_row<0x1FF>(obj + x, sprite_palette, colours, 8);
            if (fades) fade_colours(colours, 8, effects, faded);
            const Halves8 sprite = load_lanes<Halves8>(fades ? faded : colours);
            store_lanes(shown + x, (load_lanes<Halves8>(shown + x) & empty) | (sprite & ~empty));
        } else {
            palette_row<0x1FF>(obj + x, sprite_palette, colours, 8);
            if (fades) fade_colours(colours, 8, effects, faded);
            for (uint32_t k = 0; k < 8; ++k)
                if (obj[x + k] != kEmptyWord) shown[x + k] = fades ? faded[k] : colours[k];
        }
    }
    return true;
}

// A line without windows, a replacement image, an overlay or alpha blending
// whose sprites, if any, lie in front of its backgrounds: composed without
// samples. False when the line is not of that kind.
bool compose_plain_line(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const uint8_t* oam, const uint16_t* palette, const LineSprites& sprites,
                        TextRowCache* text_rows, FadedPalette* faded_palette) {
    if (dispcnt & (kDispcntWin0 | kDispcntWin1 | kDispcntObjWindow)) return false;
    const uint16_t bldcnt = io16(io, kRegBldCnt);
    const ColourEffects effects = colour_effects(io);
    if (effects.mode == kEffectAlpha && (bldcnt & 0x3F) && (bldcnt & 0x3F00)) return false;
    if (g_ppu_replacement_image || usable_tile_layer_policy()) return false;
    if (dispcnt & kDispcntObj) {
        if (valid_obj_view_policy()) return false;
        if (line_has_sprites(sprites, line, dispcnt, oam))
            return compose_sprites_over_plain_line(shown, line, dispcnt, io, vram, oam, palette, sprites, bldcnt,
                                                   effects, text_rows, faded_palette);
    }
    compose_plain_backgrounds(shown, line, dispcnt, io, vram, palette, bldcnt, effects, text_rows, faded_palette);
    return true;
}

// A line without a replacement image or an overlay, on row words.
// The pixels behind the front ones are kept only where the line may blend,
// and the effect stage runs only where it may blend or fade.
void compose_word_line(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                       const uint8_t* oam, const uint16_t* palette, const LineSprites& sprites) {
    const uint16_t bldcnt = io16(io, kRegBldCnt);
    const ColourEffects effects = colour_effects(io);
    const ObjViewPolicy* policy = valid_obj_view_policy();
    const bool objects = dispcnt & kDispcntObj;
    // Semi-transparent sprites are first targets and blend in every mode.
    const bool semi = objects && (policy || line_has_semi_transparent(sprites, oam));
    const bool blends = (bldcnt & 0x3F00) && (semi || (effects.mode == kEffectAlpha && (bldcnt & 0x1F)));
    const bool fades = effects_fade(effects) && ((bldcnt & 0x3F) || semi);

    const WindowSetup setup = window_setup(line, dispcnt, io);
    WindowRow window;
    const uint8_t* window_bytes = kEveryWindowRow.bytes();
    if (setup.enabled) {
        line_window_bytes(window.bytes, setup, line, dispcnt, vram, oam, sprites);
        window_bytes = window.bytes;
    }
    BackgroundLines lines;
    draw_background_lines(lines, line, dispcnt, io, vram, palette, setup.enabled ? window.bytes : nullptr, blends);
    if (objects)
        draw_sprite_words(SpritePass{.line = line, .dispcnt = dispcnt, .vram = vram, .oam = oam, .palette = palette,
                                     .policy = policy, .candidates = &sprites},
                          window_bytes, bldcnt, lines.front, blends ? lines.behind : nullptr);
    if (blends || fades)
        shown_word_colours(lines.front, blends ? lines.behind : kEmptyWordRow.words, window_bytes, palette, effects,
                           shown);
    else
        word_colours(lines.front, palette, (dispcnt & 7) != 0, shown);
}

// Every stage for one line in range and not blanked.
void compose_full_line(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                       const uint8_t* oam, const uint16_t* palette, const LineSprites& sprites) {
    const uint16_t* replacement = g_ppu_replacement_image;
    const TileLayerPolicy* overlay = replacement ? nullptr : usable_tile_layer_policy();
    const ObjViewPolicy* policy = valid_obj_view_policy();

    uint8_t window[240];
    line_window_bytes(window, window_setup(line, dispcnt, io), line, dispcnt, vram, oam, sprites);

    const uint16_t bldcnt = io16(io, kRegBldCnt);
    LayerSample front[240], behind[240], box_layer[240];
    const LayerSample backdrop = backdrop_sample(palette, bldcnt);
    LineTargets t{front, behind, window, 240, bldcnt};
    for (int x = 0; x < 240; ++x) {
        front[x] = backdrop;
        front[x].first_target &= (window[x] >> 5) & 1;
        behind[x] = kEmptySample;
    }
    const bool keep_box = replacement && policy && policy->box_enabled;
    if (keep_box) std::fill(box_layer, box_layer + 240, kEmptySample);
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
                                .policy = policy, .candidates = &sprites},
                     t);
    shown_colours(front, behind, 240, colour_effects(io), shown);
}

} // namespace

uint16_t without_uniform_windows(int line, uint16_t dispcnt, const uint8_t* io) {
    if (!(dispcnt & (kDispcntWin0 | kDispcntWin1 | kDispcntObjWindow))) return dispcnt;
    const WindowSetup w = window_setup(line, dispcnt, io);
    const uint32_t relevant = ((dispcnt >> 8) & 0x1F) | kWindowEffects;
    const uint32_t shown = w.out_bits & relevant;
    if (!(shown & kWindowEffects)) return dispcnt;
    if ((dispcnt & kDispcntObjWindow) && (w.obj_bits & relevant) != shown) return dispcnt;
    if (w.win1 && w.win1_left < w.win1_right && (w.win1_bits & relevant) != shown) return dispcnt;
    if (w.win0 && w.win0_left < w.win0_right && (w.win0_bits & relevant) != shown) return dispcnt;
    const uint32_t hidden = (~shown & 0x1F) << 8;
    return uint16_t(dispcnt & ~(kDispcntWin0 | kDispcntWin1 | kDispcntObjWindow | hidden));
}

namespace {

// Composes through every stage, or through the shorter paths where the
// line allows.
template <bool Generic>
void compose_colours(uint16_t* shown, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                     const uint8_t* oam, const uint16_t* palette, const LineSprites& sprites,
                     TextRowCache* text_rows = nullptr, FadedPalette* faded_palette = nullptr) {
    if (dispcnt & kDispcntForcedBlank) {
        std::fill(shown, shown + 240, uint16_t(0x7FFF)); // white
        return;
    }
    if (Generic || g_ppu_replacement_image || usable_tile_layer_policy()) {
        compose_full_line(shown, line, dispcnt, io, vram, oam, palette, sprites);
        return;
    }
    dispcnt = without_uniform_windows(line, dispcnt, io);
    if (!compose_plain_line(shown, line, dispcnt, io, vram, oam, palette, sprites, text_rows, faded_palette))
        compose_word_line(shown, line, dispcnt, io, vram, oam, palette, sprites);
}

template <bool Generic>
void compose_rgb24(uint8_t* rgb_frame, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                   const uint8_t* oam, const uint16_t* palette) {
    if (uint32_t(line) >= 160) return;
    uint8_t* out = rgb_frame + line * 720;
    if (dispcnt & kDispcntForcedBlank) {
        std::memset(out, 0xFF, 720);
        return;
    }
    LineSprites sprites;
    line_sprites(sprites, line, dispcnt, oam);
    uint16_t shown[240];
    compose_colours<Generic>(shown, line, dispcnt, io, vram, oam, palette, sprites);
    store_rgb24_row(out, shown, 240);
}

} // namespace

void line_sprites(LineSprites& sprites, int line, uint16_t dispcnt, const uint8_t* oam) {
    if (dispcnt & (kDispcntObj | kDispcntObjWindow)) {
        find_line_sprites(oam, line, sprites);
    } else {
        sprites.sprite_count = 0;
        sprites.window_count = 0;
    }
}

void compose_line_colours(uint16_t* colours, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint16_t* palette, const LineSprites& sprites,
                          TextRowCache* text_rows, FadedPalette* faded_palette) {
    compose_colours<false>(colours, line, dispcnt, io, vram, oam, palette, sprites, text_rows, faded_palette);
}

void ppu_compose_line(uint8_t* rgb_frame, int line, uint16_t dispcnt, const uint8_t* io,
                      const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) {
    compose_rgb24<false>(rgb_frame, line, dispcnt, io, vram, oam, palette);
}

void ppu_compose_line_generic(uint8_t* rgb_frame, int line, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint8_t* oam, const uint16_t* palette) {
    compose_rgb24<true>(rgb_frame, line, dispcnt, io, vram, oam, palette);
}

} // namespace gba
