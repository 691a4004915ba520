#pragma once
// The sprite candidates of every line of a frame, found in one walk over
// OAM. Most games write OAM once a frame, in VBlank, so the lines of a frame
// share one OAM image: the index is built on the second line that sees an
// image and serves the rest, at the price of one comparison of OAM a line,
// or none while a generation of OAM's contents stays the one the image was
// seen with. A game that rewrites OAM between lines gets a walk of its own
// each line.
#include <cstdint>
#include <memory>

#include "video/sprites.hpp"

namespace gba {

class SpriteLineIndex {
public:
    SpriteLineIndex();

    // The candidates of `line` (0..159) for the OAM image `oam` (1 KiB),
    // equal to find_line_sprites for it. `generation`, where not 0, stands
    // for the image's contents: equal generations, equal images.
    const LineSprites& candidates(int line, const uint8_t* oam, uint64_t generation = 0);

private:
    uint8_t oam_[1024];
    bool seen_ = false;  // oam_ holds the image the last line saw
    bool built_ = false; // lines_ index oam_
    uint64_t generation_ = 0; // of oam_, 0 unknown
    LineSprites single_; // the line of an image seen first
    std::unique_ptr<LineSprites[]> lines_;
};

} // namespace gba
