/*
 * Keeps three process-wide pointers to caller-owned records and applies two of them: one moves,
 * scales or hides sprites, the other blends a small picture into a composed row. The setters store
 * whatever they are given, and the plain getters return it unchecked. Checking happens on use, in
 * valid_obj_view_policy and usable_tile_layer_policy, which turn a malformed record into null. The
 * record must therefore outlive its installation, and a change made to it in place counts from the
 * next check. obj_view_remap_with and apply_tile_layer_overlay check nothing themselves and rely
 * on a record that has passed.
 */
#include "video/view_policy.hpp"

#include <algorithm>

namespace gba {

const ObjViewPolicy* g_ppu_obj_view_policy = nullptr;
const uint16_t* g_ppu_replacement_image = nullptr;
const TileLayerPolicy* g_ppu_tile_layer_policy = nullptr;

void ppu_set_replacement_image(const uint16_t* image) { g_ppu_replacement_image = image; }
void ppu_set_obj_view_policy(const ObjViewPolicy* policy) { g_ppu_obj_view_policy = policy; }
void ppu_set_tile_layer_policy(const TileLayerPolicy* policy) { g_ppu_tile_layer_policy = policy; }
const uint16_t* ppu_replacement_image() { return g_ppu_replacement_image; }
const ObjViewPolicy* ppu_obj_view_policy() { return g_ppu_obj_view_policy; }
const TileLayerPolicy* ppu_tile_layer_policy() { return g_ppu_tile_layer_policy; }

void ppu_clear_view_policies() {
    g_ppu_obj_view_policy = nullptr;
    g_ppu_replacement_image = nullptr;
    g_ppu_tile_layer_policy = nullptr;
}

namespace {

// The last tile may be 1023: first 1023 with count 1 passes, with count 2 it fails. A count of 0
// passes here, so callers test for it.
bool tile_range_valid(uint32_t first, uint32_t count) {
    return first <= 1023 && first + count <= 1024;
}

bool in_range(uint32_t tile, uint32_t first, uint32_t count) {
    return tile >= first && tile < first + count;
}

// Nearest position of an offset scaled by s/256, halves away from zero.
int scaled_position(int dest, int offset, int s) {
    // The sign is split off because a right shift alone rounds towards minus infinity. At s = 128,
    // offsets 3 and -3 give d = 384 and -384, and so dest + 2 and dest - 2.
    int d = offset * s;
    return d >= 0 ? dest + ((d + 128) >> 8) : dest - ((128 - d) >> 8);
}

} // namespace

bool ppu_obj_view_policy_valid(const ObjViewPolicy* p) {
    if (!p || p->kind != 9 || p->half_width > 240 || p->half_height > 160) return false;
    // A scale is accepted only together with tile ranges; zero leaves sprites at full size.
    if (p->scale != 0 && !(p->scale >= 128 && p->scale <= 256 && (p->flags & kObjViewRanges))) return false;
    if (p->reserved0 != 0) return false;
    if (p->box_layers > 15 || p->box_enabled > 1 || p->reserved1 != 0) return false;
    if (p->box_enabled) {
        if (p->box_layers == 0 || p->box_tile_width == 0 || p->box_tile_height == 0) return false;
        if (p->box_tile_x > 63 || p->box_tile_y > 63) return false;
        // The 16-bit fields are added as int, so the sums cannot wrap.
        if (p->box_tile_x + p->box_tile_width > 64 || p->box_tile_y + p->box_tile_height > 64) return false;
        if (p->box_screen_width == 0 || p->box_screen_height == 0) return false;
        if (p->box_screen_x > 239 || p->box_screen_y > 159) return false;
        if (p->box_screen_x + p->box_screen_width > 240 || p->box_screen_y + p->box_screen_height > 160)
            return false;
    } else if (p->box_layers || p->box_tile_x || p->box_tile_y || p->box_tile_width ||
               p->box_tile_height || p->box_screen_x || p->box_screen_y || p->box_screen_width ||
               p->box_screen_height) {
        // A disabled box must have all its fields zero; leftover values reject the whole policy.
        return false;
    }
    if (p->flags > 63) return false;
    // Without ranges the range fields go unchecked, but the keep mask is refused because no sprite
    // would be unselected.
    if (!(p->flags & kObjViewRanges)) return (p->flags & kObjViewKeepMask) == 0;
    if (p->range1_count == 0 || !tile_range_valid(p->range1_first, p->range1_count)) return false;
    if (p->range2_count != 0 && !tile_range_valid(p->range2_first, p->range2_count)) return false;
    return true;
}

const ObjViewPolicy* valid_obj_view_policy() {
    return ppu_obj_view_policy_valid(g_ppu_obj_view_policy) ? g_ppu_obj_view_policy : nullptr;
}

// Position and size decide together with the tile number; x and y are written only when the result
// is kObjViewMoved.
int obj_view_remap_with(const ObjViewPolicy& p, int* x, int* y, int width, int height,
                        uint32_t tile, bool allow_scale, uint32_t oam_index, int* scale) {
    *scale = 256;
    // Both edges belong to the box: centre 100 and half width 8 cover columns 92 to 108.
    const int left = p.center_x - p.half_width, right = p.center_x + p.half_width;
    const int top = p.center_y - p.half_height, bottom = p.center_y + p.half_height;
    auto in_box = [&](int px, int py) { return px >= left && px <= right && py >= top && py <= bottom; };
    const bool origin_in = in_box(*x, *y);
    const bool centre_in = in_box(*x + width / 2, *y + height / 2);

    bool selected = false, scalable = false;
    if (p.range2_count != 0 && in_range(tile, p.range2_first, p.range2_count)) {
        selected = true;
        scalable = (p.flags & kObjViewRanges) != 0;
    } else if (!(p.flags & kObjViewRanges)) {
        // With no ranges in force every sprite is selected, but none is scalable.
        selected = true;
    } else if (in_range(tile, p.range1_first, p.range1_count)) {
        selected = scalable = true;
    }

    if (!selected) {
        // The mask decides alone, wherever the sprite lies, and the hide flags are not consulted.
        // Entry 70 is bit 6 of word 1; an index past 127 is hidden.
        if (p.flags & kObjViewKeepMask) {
            bool keep = oam_index < 128 && ((p.keep_mask[oam_index >> 6] >> (oam_index & 63)) & 1);
            return keep ? kObjViewUnchanged : kObjViewHidden;
        }
        if (!origin_in && !centre_in) return kObjViewUnchanged;
        if ((p.flags & kObjViewHideOthers) || ((p.flags & kObjViewHideLarge) && (width > 31 || height > 31)))
            return kObjViewHidden;
        return kObjViewUnchanged;
    }
    if (!origin_in && ((p.flags & kObjViewOriginOnly) || !centre_in)) return kObjViewUnchanged;
    // The top-left corner's distance from the source centre shrinks with the sprite. With centre
    // 100, destination 120 and scale 128, x = 90 becomes 120 - 5 = 115.
    const int s = (allow_scale && scalable && p.scale != 0) ? p.scale : 256;
    *x = scaled_position(p.dest_x, *x - p.center_x, s);
    *y = scaled_position(p.dest_y, *y - p.center_y, s);
    *scale = s;
    return kObjViewMoved;
}

int ppu_obj_view_remap(int* x, int* y, int width, int height, uint32_t tile, bool allow_scale,
                       uint32_t oam_index, int* scale) {
    // Set before the checks, so an early return still leaves full size.
    if (scale) *scale = 256;
    if (!x || !y || !scale || width <= 0 || height <= 0) return kObjViewUnchanged;
    const ObjViewPolicy* policy = valid_obj_view_policy();
    if (!policy) return kObjViewUnchanged;
    return obj_view_remap_with(*policy, x, y, width, height, tile, allow_scale, oam_index, scale);
}

const TileLayerPolicy* usable_tile_layer_policy() {
    const TileLayerPolicy* p = g_ppu_tile_layer_policy;
    if (!p || p->kind != 1 || !p->colors || !p->alphas) return nullptr;
    if (p->columns < 1 || p->columns > 64 || p->rows < 1 || p->rows > 64) return nullptr;
    if (p->stride < p->columns || p->stride > 64) return nullptr;
    if (p->reserved0 != 0 || p->reserved1 != 0) return nullptr;
    return p;
}

void apply_tile_layer_overlay(const TileLayerPolicy& p, int line, int column_offset,
                              LineTargets& t) {
    const int j = line - p.origin_y;
    if (j < 0 || j >= p.rows) return;
    for (int k = 0; k < p.columns; ++k) {
        const int x = p.origin_x + k + column_offset;
        // Window bit 2 admits layer 2, the layer the overlay's samples are labelled with below.
        if (x < 0 || x >= int(t.count) || !(t.window[x] & (1u << 2))) continue;
        const uint32_t index = uint32_t(j) * p.stride + uint32_t(k);
        const uint32_t a = p.alphas[index];
        // A weight above 16 would make the unsigned 16 - a wrap.
        if (a < 1 || a > 16) continue;
        const uint32_t c = p.colors[index];
        const uint32_t under = t.front[x].color;
        // The weights add up to 16 and the 8 rounds to nearest: 31 over 0 at weight 8 gives 256 >>
        // 4 = 16.
        auto mix5 = [&](uint32_t shift) {
            uint32_t v = (((c >> shift) & 31) * a + ((under >> shift) & 31) * (16 - a) + 8) >> 4;
            return std::min<uint32_t>(v, 31);
        };
        // Green is mixed with bit 15 as its lowest bit; the result keeps only the upper five bits,
        // leaving bit 15 clear.
        auto green6 = [](uint32_t colour) { return (((colour >> 5) & 31) << 1) | ((colour >> 15) & 1); };
        uint32_t g6 = std::min<uint32_t>((green6(c) * a + green6(under) * (16 - a) + 8) >> 4, 63);
        LayerSample sample = kEmptySample;
        sample.color = uint16_t(mix5(0) | ((g6 >> 1) << 5) | (mix5(10) << 10));
        sample.key = kReplacementKey;
        sample.layer = 2;
        sample.first_target = (t.window[x] & kWindowEffects) ? ((t.bldcnt >> 2) & 1) : 0;
        sample.second_target = (t.bldcnt >> 10) & 1;
        sample.opaque = 1;
        // The covered sample moves back before it is replaced, and the former second sample is
        // dropped. No keys are compared, so the overlay covers whatever the row already holds.
        t.behind[x] = t.front[x];
        t.front[x] = sample;
    }
}

} // namespace gba
