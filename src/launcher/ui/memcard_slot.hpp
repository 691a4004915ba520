#pragma once
// The SAVES page of memory-card consoles: one cell per card slot (its picture,
// the Enabled switch, the card's name, the used blocks and Browse / New) and
// the grid the cells are laid out in.
#include <cstdint>
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int32_t slot);

// Card cells and then Quick Mods when offered: `memcard_slots` of the profile
// (any value other than 1 or 2 counts as 2), plus one.
int memcard_slot_count(const LauncherModel* model);
int memcard_cell_count(const LauncherModel* model);

// Columns of 300-pixel cells `gap` apart in `available_width`, at most `cells`;
// a single column narrower than 300 takes the whole width.
struct MemcardGrid {
    int columns;
    float cell_width;
};
MemcardGrid memcard_grid(float available_width, float gap, int cells);

// The card picture's box: 97.4634 x 108, or in the fill-height layout sized
// from the room (proportion 37 : 41, between 92 and 200 tall).
struct MemcardBox {
    float width, height;
};
MemcardBox memcard_picture_box(bool fill_height, float available_width, float available_height);

// The last element of the slot's card path, else "Memory Card <n>"; at most 39 bytes.
std::string memcard_slot_name(const LauncherModel* model, int32_t slot);
// Set bits among blocks 0-14 of a block mask.
int memcard_used_blocks(uint16_t mask);

} // namespace tolvane
