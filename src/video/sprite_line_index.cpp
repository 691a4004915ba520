/*
 * Keeps a private copy of OAM: a new image is copied and walked for one line, a repeated one
 * indexed once, then looked up.
 */
#include "video/sprite_line_index.hpp"

#include <cstring>

namespace gba {

SpriteLineIndex::SpriteLineIndex() : lines_(new LineSprites[160]) {}

const LineSprites& SpriteLineIndex::candidates(int line, const uint8_t* oam, uint64_t generation) {
    // Negative lines land here too, as huge unsigned values.
    if (uint32_t(line) >= 160) {
        find_line_sprites(oam, line, single_);
        return single_;
    }
    if (seen_ && ((generation && generation == generation_) || std::memcmp(oam, oam_, sizeof oam_) == 0)) {
        if (!built_) {
            index_line_sprites(oam_, lines_.get());
            built_ = true;
        }
        // Taken over after a matching compare too, so later lines with this nonzero generation
        // skip memcmp.
        generation_ = generation;
        return lines_[line];
    }
    std::memcpy(oam_, oam, sizeof oam_);
    seen_ = true;
    built_ = false;
    generation_ = generation;
    find_line_sprites(oam, line, single_);
    return single_;
}

} // namespace gba
