#pragma once
// The launcher's fonts and ImGui style, and the glyph cache that gives each
// colour emoji sequence a private code point whose picture sits in the font
// atlas as a custom glyph.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// Cached glyphs take private code points from U+F0000 where the font atlas
// holds every plane. An atlas of 16-bit characters holds only the Basic
// Multilingual Plane; its private-use area (U+E000 to U+F8FF, 6,400 points)
// serves there instead.
constexpr uint32_t kEmojiFirstCodePoint = 0xF0000;
constexpr uint32_t kEmojiFirstPlaneZeroCodePoint = 0xE000;
constexpr uint32_t kEmojiLastPlaneZeroCodePoint = 0xF8FF;
constexpr size_t kEmojiCacheEntries = 1024;
static_assert(kEmojiFirstPlaneZeroCodePoint + kEmojiCacheEntries - 1 <= kEmojiLastPlaneZeroCodePoint);
// The first code point for an atlas whose highest character is `atlas_last`.
constexpr uint32_t emoji_first_code_point(uint32_t atlas_last) {
    return atlas_last >= kEmojiFirstCodePoint + kEmojiCacheEntries - 1 ? kEmojiFirstCodePoint
                                                                       : kEmojiFirstPlaneZeroCodePoint;
}
// The first code point for this build's font atlas.
uint32_t emoji_atlas_first_code_point();
constexpr size_t kEmojiCacheBytes = 8388608;

struct EmojiGlyph {
    std::string sequence;
    uint32_t code_point;  // the cache's first code point + the entry's index
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // RGBA, row-major
    bool rendered = false;
    bool handed_out = false;  // the code point reached a text at least once
    int rect_id = -1;
};

// The colour emoji scanner and renderer, supplied by the emoji glyph code.
// Until they are installed every sequence stays text.
struct EmojiRenderer {
    // Offset and length of the next sequence at or after `from`; false when none.
    bool (*find_next)(const char* text, size_t from, size_t* start, size_t* length) = nullptr;
    // Draws the sequence at `pixel_size` into an RGBA image; false when it cannot.
    bool (*render)(const std::string& sequence, int pixel_size, int* width, int* height,
                   std::vector<uint8_t>* pixels) = nullptr;
    const char* backend_name = "none";
};

struct EmojiGlyphCache {
    uint32_t first_code_point = emoji_atlas_first_code_point();
    std::vector<EmojiGlyph> entries;
    std::unordered_map<std::string, size_t> index;
    size_t pixel_bytes = 0;
    int pixel_size = 0;  // 0 before the first font set-up
    bool atlas_dirty = false;
    bool backend_printed = false;
    EmojiRenderer renderer;

    // The rendered glyph's code point for the sequence, made when there is
    // room; 0 when the sequence stays text.
    uint32_t code_point_for(const std::string& sequence);
    // The sequence a code point this cache handed out stands for; null for
    // any other point, so user text holding a private-use character keeps it.
    const std::string* sequence_for(uint32_t code_point) const;
    // Renders every entry again at a new size; code points stay.
    void rerender(int size);
};
extern EmojiGlyphCache g_emoji_glyph_cache;

// Copies text into out (always terminated), each emoji sequence replaced by
// its cache code point; returns the terminator's position.
size_t emoji_encode_text(const char* text, char* out, size_t size);

// What draw_flag_glyph shows for a two-letter country code (either case):
// 0 nothing (not two letters A to Z), 1 the "[XX]" stand-in when the flag
// sheet lacks the flag, 2 the flag's regional-indicator pair encoded for
// the glyph cache. `out` (32 bytes) receives the text.
int flag_glyph_text(const char* code, char out[32]);
// The flag at the cursor (tooltip: the two letters), followed on the same
// line by 6 units of space; nothing for a code that is not two letters.
void draw_flag_glyph(const LauncherTheme& theme, const char* code);

// The font atlas alone (main font, three merged fallbacks, cached emoji),
// rasterised at `density` pixels per logical unit (0 or less: 1); a missing
// font file is skipped.
void build_font_atlas(const LauncherTheme& theme, float density, const char* main_font, const char* font2,
                      const char* font3, const char* font4);
// The atlas, its OpenGL texture and the style from the theme.
void apply_fonts_and_style(const LauncherTheme& theme, float density, const char* main_font, const char* font2,
                           const char* font3, const char* font4);

} // namespace tolvane
