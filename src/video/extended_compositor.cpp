/*
 * Composes one output row by collecting, for each column, the two nearest layer samples and then
 * blending that pair into a colour. Window bytes are settled first because the layers and the
 * blending consult them; backgrounds, the tile overlay and sprites then go into the shared front
 * and behind arrays. Text backgrounds are split between a direct walk of the map and a column loop
 * that asks the hooks. When a high-resolution frame is passed, it must already have captured the
 * line, and it receives windows, samples and black columns before its raster() runs.
 */
#include "video/extended_compositor.hpp"

#include <algorithm>
#include <cstring>

#include "video/background.hpp"
#include "video/hires_frame.hpp"
#include "video/io_registers.hpp"
#include "video/line_compositor.hpp"
#include "video/view_policy.hpp"

namespace gba {

PpuMarginTileHook g_ppu_margin_tile_hook = nullptr;
PpuMarginObjHook g_ppu_margin_obj_hook = nullptr;
// Bit n stands for background n, so 15 (binary 1111) lists all four. The mask has no effect while
// the column hook is null.
uint32_t g_ppu_margin_obj_layers = 15;
PpuEntityXHook g_ppu_entity_x_hook = nullptr;
int g_ppu_authentic_margins = 0;
int g_ppu_pillarbox = 0;
bool g_ppu_affine_filter = false;
int g_ppu_blank_left_margin = 0;
int g_ppu_blank_right_margin = 0;

// The values repeat the initialisers above, so a changed default has to be changed in both places.
void ppu_reset_view_hooks() {
    g_ppu_margin_tile_hook = nullptr;
    g_ppu_margin_obj_hook = nullptr;
    g_ppu_margin_obj_layers = 15;
    g_ppu_entity_x_hook = nullptr;
    g_ppu_authentic_margins = 0;
    g_ppu_pillarbox = 0;
    g_ppu_affine_filter = false;
    g_ppu_blank_left_margin = 0;
    g_ppu_blank_right_margin = 0;
}

namespace {

// Size of the per-row arrays on the stack. A larger row_width is clamped to this for drawing but
// still sets the row stride, so the columns past 1280 are left unwritten.
constexpr uint32_t kMaxRow = 1280;

// Takes a column relative to the console picture, not to the row: with a left margin of 40, row
// column 39 is -1 and row column 280 is 240, both margin.
bool margin_column(int c) { return c < 0 || c > 239; }

// Inputs shared by the text backgrounds of one row. The pointers refer to locals and arguments of
// ppu_compose_line_extended, so a Row must not outlive that call.
struct Row {
    int line;
    bool native_line;
    int left;
    uint32_t width;
    const uint8_t* io;
    const uint8_t* vram;
    const uint16_t* palette;
    const WindowSetup* windows;
    const uint8_t* obj_mask;
    LineTargets* targets;
    bool* changed;
};

// Text background n over the row: the direct part walks the map as the
// native routine does; the column part asks the game's hooks pixel by pixel.
void draw_extended_text(const Row& row, uint32_t n) {
    LineTargets& t = *row.targets;
    const bool authentic = g_ppu_authentic_margins != 0;
    const PpuMarginTileHook tile_hook = g_ppu_margin_tile_hook;
    const PpuMarginObjHook obj_hook = g_ppu_margin_obj_hook;
    const bool listed = obj_hook && ((g_ppu_margin_obj_layers >> n) & 1);

    // The half-open range of row columns left to the direct walk. It stays empty on lines outside
    // the picture and for listed layers, which sends the whole row through the column loop below.
    uint32_t direct_first = 0, direct_end = 0;
    if (row.native_line && !listed) {
        if (tile_hook) {
            // With a tile hook the direct walk covers just the console picture, clipped to the
            // row. For left 40 and width 320 that is columns 40 to 279, leaving 0 to 39 and 280 to
            // 319 to the hook.
            direct_first = std::min<uint32_t>(uint32_t(row.left), row.width);
            direct_end = std::min<uint32_t>(uint32_t(row.left) + 240, row.width);
        } else {
            direct_end = row.width;
        }
        draw_text_background(n, row.line, row.io, row.vram, row.palette, t, direct_first,
                             direct_end - direct_first, row.left, authentic, nullptr, nullptr);
    }

    const TextLayer layer = text_layer(n, row.line, row.io);
    const uint8_t bit = uint8_t(1u << n);
    for (uint32_t i = 0; i < row.width; ++i) {
        if (i >= direct_first && i < direct_end) continue;
        int c = int(i) - row.left;
        const bool margin = margin_column(c);
        uint8_t window = t.window[i];
        // Authentic margins ignore the layer's window bit in margin columns and on lines outside
        // the picture. Inside the picture the window still decides.
        if (!(window & bit) && !(authentic && (margin || !row.native_line))) continue;
        if (listed) {
            int column = c;
            // The hook receives the row column i but answers with a picture column, preset here to
            // c. On a result of 0 whatever it wrote to column is dropped.
            const int result = obj_hook(int(n), int(i), row.line, &column);
            if (result < 0) {
                *row.changed = true;
                continue;
            }
            if (result > 0) {
                *row.changed = true;
                c = column;
                // A margin pixel that now shows a picture column takes that column's window byte,
                // for visibility here and for colour effects further down.
                if (margin && c >= 0 && c <= 239) {
                    window = window_byte(*row.windows, c, row.obj_mask);
                    if (!(window & bit)) continue;
                }
            }
        }
        // The mask wraps the sum, negative values included: with hofs 0, c = -8 and a mask of 255,
        // x is 248.
        const uint32_t x = uint32_t(int(layer.hofs) + c) & layer.x_mask;
        uint16_t entry = text_map_entry(layer, x, row.vram);
        // This tests the column after remapping, so a margin pixel redirected into the picture on
        // a native line reads the map in VRAM and does not ask the tile hook.
        if ((margin_column(c) || !row.native_line) && tile_hook) {
            uint16_t supplied = 0;
            const int answer = tile_hook(int(n), c, row.line, &supplied);
            if (answer == 1) entry = supplied;
            else if (answer != 2) continue;
        }
        const uint32_t index = text_texel(layer, entry, x, row.vram);
        // Index 0 is transparent, so the pixel leaves both sample slots as they were.
        if (!index) continue;
        LayerSample s = layer.sample;
        s.color = row.palette[index];
        s.first_target = (window & kWindowEffects) ? ((t.bldcnt >> n) & 1) : 0;
        insert_sample(t.front[i], t.behind[i], s);
    }
}

} // namespace

void ppu_compose_line_extended(uint8_t* rgb_frame, int line, uint16_t dispcnt, const uint8_t* io,
                               const uint8_t* vram, const uint8_t* oam, const uint16_t* palette,
                               uint32_t row_width, uint32_t left_margin, uint32_t top_margin,
                               GbaHighResolutionFrame* hd_frame, bool* plain_line,
                               const LineSprites* sprites) {
    const uint32_t width = std::min(row_width, kMaxRow);
    // The sum must not be negative, since it is converted to size_t. Line -8 with a top margin of
    // 8 lands in row 0.
    uint8_t* out = rgb_frame + size_t(line + int(top_margin)) * row_width * 3;
    const bool native_line = line >= 0 && line <= 159;
    bool changed = false;
    // Set before the early returns below, so a forced-blank native line still reports itself as
    // plain.
    if (plain_line) *plain_line = native_line && row_width == 240 && left_margin == 0 && top_margin == 0;

    // Lines above or below the picture have no native content: without authentic margins and a
    // tile hook to supply it, or with pillarboxing on, the row is black.
    if (!native_line && !(g_ppu_authentic_margins && g_ppu_margin_tile_hook && !g_ppu_pillarbox)) {
        std::memset(out, 0, size_t(width) * 3);
        return;
    }
    if (dispcnt & kDispcntForcedBlank) {
        std::memset(out, 0xFF, size_t(width) * 3);
        return;
    }

    const int left = int(left_margin);
    const WindowSetup windows = window_setup(line, dispcnt, io);
    uint8_t obj_mask[240];
    const uint8_t* mask = nullptr;
    LineSprites found;
    // The search runs if either sprite bit is set, which guarantees that sprites is not null where
    // the window marking below dereferences it.
    if (native_line && !sprites && (dispcnt & (kDispcntObj | kDispcntObjWindow))) {
        find_line_sprites(oam, line, found);
        sprites = &found;
    }
    if (native_line && (dispcnt & kDispcntObjWindow)) {
        std::memset(obj_mask, 0, sizeof obj_mask);
        mark_obj_window(obj_mask, 1, line, dispcnt, vram, oam, *sprites);
        mask = obj_mask;
    }

    // Window control bytes. With the game's tile hook, margin columns follow
    // the native line only where it is uniform; elsewhere they stay empty
    // and are shown black.
    uint8_t window[kMaxRow];
    bool margins_empty = false;
    for (uint32_t i = 0; i < width; ++i) window[i] = window_byte(windows, int(i) - left, mask);
    if (g_ppu_margin_tile_hook && !g_ppu_authentic_margins) {
        bool uniform = true;
        uint8_t value = kWindowAll;
        if (windows.enabled) {
            // Column 0 is the reference and the loop stops at the first difference. With windows
            // off the value stays kWindowAll, so the margins remain visible.
            value = window_byte(windows, 0, mask);
            for (int c = 1; c < 240 && uniform; ++c) uniform = window_byte(windows, c, mask) == value;
        }
        margins_empty = !uniform;
        for (uint32_t i = 0; i < width; ++i)
            if (margin_column(int(i) - left)) window[i] = uniform ? value : 0;
    }
    if (hd_frame)
        for (uint32_t i = 0; i < width; ++i) hd_frame->set_window(i, window[i]);

    const uint16_t bldcnt = io16(io, kRegBldCnt);
    LayerSample front[kMaxRow], behind[kMaxRow];
    const LayerSample backdrop = backdrop_sample(palette, bldcnt);
    for (uint32_t i = 0; i < width; ++i) {
        front[i] = backdrop;
        // Bit 5 of the window byte permits colour effects; where it is clear the backdrop loses
        // its first-target flag.
        front[i].first_target &= (window[i] >> 5) & 1;
        behind[i] = kEmptySample;
    }
    LineTargets t{front, behind, window, width, bldcnt};
    const Row row{line, native_line, left, width, io, vram, palette, &windows, mask, &t, &changed};

    // Affine and bitmap layers exist on native lines only. Layers the
    // high-resolution frame samples itself are drawn after the frame has
    // taken the row's other samples.
    const uint32_t captured = hd_frame ? hd_frame->captured_layers : 0;
    draw_mode_backgrounds(
        dispcnt, [&](uint32_t n) { draw_extended_text(row, n); },
        [&](uint32_t n) {
            if (native_line && !((captured >> n) & 1))
                draw_transformed_background(n, line, dispcnt, io, vram, palette, t, left);
        });

    // The replacement image belongs to the native view; while one is set
    // the overlay is left out as well.
    if (!g_ppu_replacement_image) {
        if (const TileLayerPolicy* overlay = usable_tile_layer_policy())
            apply_tile_layer_overlay(*overlay, line, left, t);
    }

    if (native_line && (dispcnt & kDispcntObj))
        draw_sprites(SpritePass{.line = line, .dispcnt = dispcnt, .vram = vram, .oam = oam, .palette = palette,
                                .column_offset = left, .policy = valid_obj_view_policy(), .candidates = sprites,
                                .entity_x_hook = g_ppu_entity_x_hook, .moved = &changed},
                     t);

    if (hd_frame) {
        // The two nearest samples are the two lowest keys, whatever the
        // order of insertion: hand over everything but the backdrop.
        for (uint32_t i = 0; i < width; ++i) {
            for (const LayerSample* s : {&front[i], &behind[i]})
                if (s->opaque && s->layer != kLayerBackdrop)
                    hd_frame->record_sample(i, s->color, s->key, s->layer, s->first_target, s->second_target,
                                            s->semi_transparent);
        }
        // These layers wait until now because each column keeps two samples: drawn earlier, they
        // could have pushed out a sample that the high-resolution frame needs. They still have to
        // be drawn for the ordinary row.
        for (uint32_t n = 2; n <= 3; ++n)
            if ((captured >> n) & 1) draw_transformed_background(n, line, dispcnt, io, vram, palette, t, left);
    }

    uint16_t shown[kMaxRow];
    shown_colours(front, behind, width, colour_effects(io), shown);
    // Pillarboxing needs at least one background enable bit, 8 to 11, in dispcnt.
    const bool pillarbox = g_ppu_pillarbox && (dispcnt & 0x0F00);
    for (uint32_t i = 0; i < width; ++i) {
        const int c = int(i) - left;
        // A zero window byte counts as black only when the picture's windows were not uniform. The
        // 240 picture columns are exempt from every one of these conditions.
        const bool black = margin_column(c) && (pillarbox || (margins_empty && window[i] == 0) ||
                                                (c < 0 && g_ppu_blank_left_margin) ||
                                                (c > 239 && g_ppu_blank_right_margin));
        if (black) {
            std::memset(out + i * 3, 0, 3);
            if (hd_frame) hd_frame->set_black(i);
            continue;
        }
        store_rgb24(out + i * 3, shown[i]);
    }
    // Known only after the layers are drawn, because the column hook and the sprite pass report
    // changes while drawing.
    if (plain_line && changed) *plain_line = false;
    // Has to come last: it consumes the windows, samples and black columns set above.
    if (hd_frame) hd_frame->raster();
}

} // namespace gba
