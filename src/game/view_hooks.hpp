#pragma once
// The game's view-extension hooks: what the margins of the extended view
// show. Two constant overrides widen the game's own screen-width limits, a
// margin tile source draws from the room map in work RAM (placed by the
// room camera), a column remap moves the fixed HUD blocks of background 0
// to the edges of the wider view, and a sprite x resolver moves
// screen-anchored sprites to the edges and puts world sprites on the right
// side of the 9-bit x wrap.
#include <cstdint>

namespace quelmarch {

// The descriptor's view-install callback (the left margin is not used).
void install_view_hooks(uint32_t left_margin);

bool override_view_constant(uint32_t pc, uint32_t immediate, uint32_t* out);
int override_rom_word(uint32_t address, uint32_t word, uint32_t* out, uint64_t* physical);
int margin_bg_tile(int bg, int x, int y, uint16_t* entry);
int margin_anchor_column(int bg, int x, int line, int* column);
int margin_entity_x(int index, uint16_t attr0, uint16_t attr1, uint16_t attr2, int* x);

} // namespace quelmarch
