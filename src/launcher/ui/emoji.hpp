#pragma once
// Colour emoji in UTF-8 text: the sequence scanner, the flag sheet that
// draws country flags from a picture, and the renderer probe. Rendered
// images go into the font atlas through the emoji glyph cache.
#include <cstddef>
#include <cstdint>

namespace tolvane {

struct EmojiImage {
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // width * height RGBA, straight alpha, rows top to bottom
};

// One code point: its length 1..4; U+FFFD with length 1 for a bad or cut sequence.
int utf8_decode_one(const uint8_t* bytes, size_t available, uint32_t* out_code_point);
// Byte length of the emoji sequence starting at `bytes`, or 0.
size_t emoji_sequence_length(const uint8_t* bytes, size_t available);
// The first emoji sequence at or after `start`, joiner continuations included.
int find_next_emoji(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length);

// The colour rasteriser works (probed once, on a grinning face): "freetype",
// else "none" and emoji stay plain text unless the flag sheet draws them.
int emoji_backend_available();
const char* emoji_backend_name();
// A flag from the sheet when it has the cell, else the colour rasteriser.
int render_emoji_image(const char* text, size_t length, int pixel_size, EmojiImage* out);
// The sequence drawn pixel_size high from the colour emoji font; 0 when the
// font cannot draw all of it or a side would pass 1,024.
int render_color_emoji(const char* text, size_t length, int pixel_size, EmojiImage* out);
void free_emoji_image(EmojiImage* image);

// A 26 x 26 grid of flags, row = first letter of the region code, column = second.
int load_flag_sheet(const char* path);
// The same from decoded RGBA pixels; the sheet takes the buffer (stb's allocator).
int load_flag_sheet_pixels(uint8_t* rgba, int width, int height);
int flag_sheet_loaded();
int flag_sheet_has(char letter1, char letter2);
int flag_pair_letters(const char* text, size_t length, char* out_letter1, char* out_letter2);
int render_flag_emoji(char letter1, char letter2, int pixel_height, EmojiImage* out);

constexpr size_t kEmojiDecodeSize = 1024;
// Copies text into out (kEmojiDecodeSize bytes, always terminated), each
// glyph-cache code point turned back into the sequence it stands for.
void emoji_decode_text(const char* text, char* out);

struct EmojiRenderer;
// The scanner and renderer above, as the glyph cache calls them.
EmojiRenderer emoji_glyph_renderer();

} // namespace tolvane
