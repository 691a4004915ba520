#pragma once
// Process-wide view policies a trusted plugin installs to change what the
// line compositors show without touching guest memory: the sprite view
// policy (move, scale or hide sprites by tile number and screen area, keep
// background areas in front of a replacement picture), the replacement image
// standing in for all background pixels, and the tile-layer overlay blended
// into the background. The globals borrow the plugin's records.
#include <cstddef>
#include <cstdint>

#include "video/layer_sample.hpp"

namespace gba {

// 68 bytes, as the plugin lays it out (the mask words are 4-byte aligned).
#pragma pack(push, 4)
struct ObjViewPolicy {
    uint32_t kind;          // 9
    int16_t center_x;       // centre of the source box, screen x
    int16_t center_y;
    int16_t dest_x;         // where the source centre is placed
    int16_t dest_y;
    uint16_t half_width;    // at most 240
    uint16_t half_height;   // at most 160
    uint32_t flags;         // bits 1-5, at most 63
    uint16_t range1_first;
    uint16_t range1_count;
    uint16_t range2_first;
    uint16_t range2_count;  // 0 = none
    uint16_t scale;         // 0 (none) or 128..256 in 1/256 units
    uint16_t reserved0;
    uint64_t keep_mask[2];  // one bit per OAM entry
    uint8_t box_layers;     // backgrounds kept visible in the box
    uint8_t box_enabled;
    uint16_t reserved1;
    uint16_t box_tile_x;
    uint16_t box_tile_y;
    uint16_t box_tile_width;
    uint16_t box_tile_height;
    uint16_t box_screen_x;
    uint16_t box_screen_y;
    uint16_t box_screen_width;
    uint16_t box_screen_height;
};
#pragma pack(pop)
static_assert(sizeof(ObjViewPolicy) == 68);
static_assert(offsetof(ObjViewPolicy, keep_mask) == 32 && offsetof(ObjViewPolicy, box_layers) == 48 &&
              offsetof(ObjViewPolicy, box_screen_height) == 66);

enum ObjViewFlags : uint32_t {
    kObjViewOriginOnly = 1u << 1,  // move only sprites whose top-left corner is in the box
    kObjViewRanges = 1u << 2,      // tile ranges in force, scaling allowed
    kObjViewHideLarge = 1u << 3,   // hide unselected sprites larger than 31 pixels
    kObjViewHideOthers = 1u << 4,  // hide all unselected sprites in the box
    kObjViewKeepMask = 1u << 5,    // unselected sprites kept or hidden by keep_mask
};

struct TileLayerPolicy {
    uint32_t kind;          // 1
    uint32_t unused;
    const uint16_t* colors; // BGR555 of each overlay pixel
    const uint8_t* alphas;  // weight 0..16 (0 = not drawn)
    int16_t origin_x;       // screen column of overlay column 0
    int16_t origin_y;       // screen line of overlay row 0
    uint16_t columns;       // 1..64
    uint16_t rows;          // 1..64
    uint16_t stride;        // columns..64
    uint16_t reserved0;
    uint32_t reserved1;
};
static_assert(sizeof(void*) != 8 || sizeof(TileLayerPolicy) == 40);

extern const ObjViewPolicy* g_ppu_obj_view_policy;
extern const uint16_t* g_ppu_replacement_image; // 240 x 160 BGR555, row-major
extern const TileLayerPolicy* g_ppu_tile_layer_policy;

void ppu_set_replacement_image(const uint16_t* image);
void ppu_set_obj_view_policy(const ObjViewPolicy* policy);
void ppu_set_tile_layer_policy(const TileLayerPolicy* policy);
const uint16_t* ppu_replacement_image();
const ObjViewPolicy* ppu_obj_view_policy();
const TileLayerPolicy* ppu_tile_layer_policy();
void ppu_clear_view_policies();

bool ppu_obj_view_policy_valid(const ObjViewPolicy* policy);

enum ObjViewResult : int { kObjViewUnchanged = 0, kObjViewMoved = 1, kObjViewHidden = 2 };

// Routes one sprite through the installed policy. On kObjViewMoved, x and y
// hold the new position; `scale` receives the drawing scale (256 unless
// moved with scaling).
int ppu_obj_view_remap(int* x, int* y, int width, int height, uint32_t tile, bool allow_scale,
                       uint32_t oam_index, int* scale);

// The same with a policy already found valid (the line routines check once a line).
int obj_view_remap_with(const ObjViewPolicy& policy, int* x, int* y, int width, int height,
                        uint32_t tile, bool allow_scale, uint32_t oam_index, int* scale);

// The installed sprite policy when valid, else null.
const ObjViewPolicy* valid_obj_view_policy();
// The installed overlay when it passes its checks, else null.
const TileLayerPolicy* usable_tile_layer_policy();

// Blends the overlay rows that fall on `line` into a row of samples whose
// column 0 is native column -column_offset.
void apply_tile_layer_overlay(const TileLayerPolicy& policy, int line, int column_offset,
                              LineTargets& targets);

} // namespace gba
