#include "launcher/ui/emoji.hpp"

#include <stb/stb_image.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "launcher/ui/launcher_fonts.hpp"

namespace tolvane {
namespace {

struct Range {
    uint32_t first, last;
};

// Characters that count as emoji on their own, with no variation selector needed. Both ends of a
// range are included.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
    {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Characters that count as emoji only when U+FE0F follows. Without it they stay ordinary text, so
// a plain U+00A9 is left alone.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122}, {0x2139, 0x2139},
    {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF}, {0x23ED, 0x23EF}, {0x23F1, 0x23F2},
    {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FC},
    {0x2600, 0x2604}, {0x260E, 0x260E}, {0x2611, 0x2611}, {0x2618, 0x2618}, {0x261D, 0x261D}, {0x2620, 0x2620},
    {0x2622, 0x2623}, {0x2626, 0x2626}, {0x262A, 0x262A}, {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x265F, 0x2660}, {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668}, {0x267B, 0x267B},
    {0x267E, 0x267E}, {0x2692, 0x2692}, {0x2694, 0x2697}, {0x2699, 0x2699}, {0x269B, 0x269C}, {0x26A0, 0x26A0},
    {0x26A2, 0x26A7}, {0x26B0, 0x26B1}, {0x26C8, 0x26CD}, {0x26CF, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3},
    {0x26E9, 0x26E9}, {0x26EB, 0x26F1}, {0x26F4, 0x26F4}, {0x26F7, 0x26F9}, {0x2702, 0x2704}, {0x2708, 0x2709},
    {0x270C, 0x270D}, {0x270F, 0x270F}, {0x2712, 0x2712}, {0x2714, 0x2714}, {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721}, {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747}, {0x2763, 0x2764}, {0x27A1, 0x27A1},
    {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x3297, 0x3297}, {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

template <size_t N>
bool in(const Range (&ranges)[N], uint32_t c) {
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

bool regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool keycap_base(uint32_t c) { return c == 0x23 || c == 0x2A || (c >= 0x30 && c <= 0x39); }
bool skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool tag(uint32_t c) { return c >= 0xE0020 && c <= 0xE007E; }
bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The next code point at `at`, or 0 past the end.
uint32_t peek(const uint8_t* bytes, size_t available, size_t at, int* length) {
    *length = 0;
    // The length stays 0 here, and code point 0 belongs to none of the classes tested, so callers
    // need no end check of their own.
    if (at >= available) return 0;
    uint32_t c = 0;
    *length = utf8_decode_one(bytes + at, available - at, &c);
    return c;
}

// Rows stand for the first letter and columns for the second, 26 of each. The pixels are four
// bytes each and stay owned here until another sheet replaces them.
struct FlagSheet {
    uint8_t* pixels = nullptr;
    int width = 0, cell_width = 0, cell_height = 0;
    uint8_t present[26][26] = {};
} g_flags;

// Accepts either case and gives 0 to 25. Anything else gives -1, which must be ruled out before
// indexing.
int letter_index(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

} // namespace

int utf8_decode_one(const uint8_t* b, size_t available, uint32_t* out) {
    // Empty, cut or malformed input keeps this U+FFFD and a length of 1, so a caller stepping by
    // the result still moves forward.
    uint32_t c = 0xFFFD;
    int n = 1;
    if (available >= 1) {
        uint8_t lead = b[0];
        // The leading one bits of the first byte give the length. A stray continuation byte, or a
        // lead from 0xF8 up, gives 0 and is refused.
        int need = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        bool ok = need > 0 && size_t(need) <= available;
        for (int i = 1; ok && i < need; ++i) ok = continuation(b[i]);
        if (ok) {
            n = need;
            c = need == 1 ? lead : need == 2 ? lead & 0x1F : need == 3 ? lead & 0x0F : lead & 0x07;
            // Six more bits come in per continuation byte: E2 80 A6 goes from 0x2 to 0x80 to
            // 0x2026.
            for (int i = 1; i < need; ++i) c = c << 6 | (b[i] & 0x3F);
        }
    }
    if (out) *out = c;
    return n;
}

// Measures one emoji at the very start of the bytes, with 0 meaning none. Joined sequences are put
// together by find_next_emoji.
size_t emoji_sequence_length(const uint8_t* bytes, size_t available) {
    if (!bytes || available == 0) return 0;
    int n = 0, m = 0;
    uint32_t base = peek(bytes, available, 0, &n);
    size_t end = size_t(n);
    // Two indicators make one flag of 8 bytes; a lone one still counts, with 4.
    if (regional(base)) return regional(peek(bytes, available, end, &m)) ? end + size_t(m) : end;
    // A digit, "#" or "*" is an emoji only when U+20E3 closes it: "1", U+FE0F, U+20E3 gives 1 + 3
    // + 3 = 7 bytes, while a plain "1" gives 0.
    if (keycap_base(base)) {
        uint32_t next = peek(bytes, available, end, &m);
        if (next == 0xFE0F) {
            end += size_t(m);
            next = peek(bytes, available, end, &m);
        }
        return next == 0x20E3 ? end + size_t(m) : 0;
    }
    if (in(kPresentation, base)) {
        if (peek(bytes, available, end, &m) == 0xFE0F) end += size_t(m);
        // A tone standing alone is itself in the table, through 0x1F300 to 0x1F64F, and must not
        // take a second tone as its modifier.
        if (skin_tone(base)) return end;
        if (skin_tone(peek(bytes, available, end, &m))) end += size_t(m);
        // The tag run is scanned ahead and accepted only if U+E007F closes it. Otherwise the end
        // stays in front of the tags.
        if (tag(peek(bytes, available, end, &m))) {
            size_t scan = end;
            uint32_t c = 0;
            while (tag(c = peek(bytes, available, scan, &m))) scan += size_t(m);
            if (c == 0xE007F) end = scan + size_t(m);
        }
        return end;
    }
    if (in(kTextDefault, base)) {
        if (peek(bytes, available, end, &m) != 0xFE0F) return 0;
        end += size_t(m);
        if (skin_tone(peek(bytes, available, end, &m))) end += size_t(m);
        return end;
    }
    return 0;
}

int find_next_emoji(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length) {
    if (!text || !out_offset || !out_length) return 0;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
    for (size_t at = start; at < length;) {
        size_t n = emoji_sequence_length(b + at, length - at);
        if (n) {
            size_t end = at + n;
            int m = 0;
            // A joiner is taken only together with an emoji after it, so a trailing one stays
            // outside the length. Two 4-byte emoji around a joiner give 4 + 3 + 4 = 11 bytes.
            while (peek(b, length, end, &m) == 0x200D) {
                size_t next = emoji_sequence_length(b + end + size_t(m), length - end - size_t(m));
                if (!next) break;
                end += size_t(m) + next;
            }
            *out_offset = at;
            *out_length = end - at;
            return 1;
        }
        uint32_t c = 0;
        at += size_t(utf8_decode_one(b + at, length - at, &c));
    }
    return 0;
}

void free_emoji_image(EmojiImage* image) {
    if (!image) return;
    // Pixels must therefore come from the malloc family, as in render_flag_emoji. Resetting the
    // picture lets a second call do nothing.
    std::free(image->pixels);
    *image = EmojiImage{0, 0, nullptr};
}

int render_emoji_image(const char* text, size_t length, int pixel_size, EmojiImage* out) {
    if (out) *out = EmojiImage{0, 0, nullptr};
    if (!text || length == 0 || pixel_size <= 0 || !out) return 0;
    char l1 = 0, l2 = 0;
    // The sheet wins when it holds the pair; a pair it lacks goes on to the backend.
    if (flag_pair_letters(text, length, &l1, &l2) && flag_sheet_has(l1, l2))
        return render_flag_emoji(l1, l2, pixel_size, out);
    if (!emoji_backend_available()) return 0;
    return render_color_emoji(text, length, pixel_size, out);
}

int load_flag_sheet_pixels(uint8_t* rgba, int w, int h) {
    // Ownership of the pixels passes in even on refusal, where they are freed and the sheet
    // already loaded stays. Sides must be positive multiples of 26: 1040 by 780 gives cells of 40
    // by 30.
    if (!rgba || w <= 25 || h <= 25 || w % 26 || h % 26) {
        stbi_image_free(rgba);
        return 0;
    }
    stbi_image_free(g_flags.pixels);
    g_flags = FlagSheet{};
    g_flags.pixels = rgba;
    g_flags.width = w;
    g_flags.cell_width = w / 26;
    g_flags.cell_height = h / 26;
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            // A cell with no visible pixel means the sheet has no such flag. The scan stops at the
            // first nonzero alpha.
            bool any = false;
            for (int y = 0; y < g_flags.cell_height && !any; ++y)
                for (int x = 0; x < g_flags.cell_width && !any; ++x)
                    any = rgba[(size_t(r * g_flags.cell_height + y) * size_t(w) + size_t(c * g_flags.cell_width + x)) *
                                   4 + 3] != 0;
            g_flags.present[r][c] = any;
        }
    return 1;
}

int load_flag_sheet(const char* path) {
    if (!path || !*path) return 0;
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels gives RGBA whatever the picture holds, which the alpha scan relies on.
    uint8_t* rgba = stbi_load(path, &w, &h, &channels, 4);
    if (!rgba) return 0;
    return load_flag_sheet_pixels(rgba, w, h);
}

int flag_sheet_loaded() { return g_flags.pixels != nullptr; }

int flag_sheet_has(char l1, char l2) {
    int a = letter_index(l1), b = letter_index(l2);
    if (a < 0 || b < 0 || !g_flags.pixels) return 0;
    return g_flags.present[a][b];
}

int flag_pair_letters(const char* text, size_t length, char* out1, char* out2) {
    // Exactly two regional indicators, F0 9F 87 followed by A6 to BF. Last bytes A9 and AA give 3
    // and 4, so "D" and "E".
    if (!text || length != 8) return 0;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
    for (int i : {0, 4})
        if (b[i] != 0xF0 || b[i + 1] != 0x9F || b[i + 2] != 0x87 || b[i + 3] < 0xA6 || b[i + 3] > 0xBF) return 0;
    if (out1) *out1 = char('A' + (b[3] - 0xA6));
    if (out2) *out2 = char('A' + (b[7] - 0xA6));
    return 1;
}

int render_flag_emoji(char l1, char l2, int h, EmojiImage* out) {
    if (out) *out = EmojiImage{0, 0, nullptr};
    if (!out || h <= 0 || !flag_sheet_has(l1, l2)) return 0;
    int cw = g_flags.cell_width, ch = g_flags.cell_height;
    // Keeps the cell's aspect, rounded to the nearest pixel: a 40 by 30 cell at height 20 gives
    // 26.67, so 27.
    int w = int(double(cw) * h / ch + 0.5);
    if (w <= 0) return 0;
    // Zeroed memory leaves the pixels skipped below fully transparent.
    uint8_t* pixels = static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(h), 4));
    if (!pixels) return 0;
    int x0 = letter_index(l2) * cw, y0 = letter_index(l1) * ch;
    // Maps an output pixel to the source pixels it covers, end excluded. Going from 30 rows to 20,
    // row 1 covers 1 and 2. When enlarging, the range would be empty at times, so it is widened to
    // one pixel.
    auto span = [](int i, int source, int target, int* from, int* to) {
        *from = int(int64_t(i) * source / target);
        int end = int(int64_t(i + 1) * source / target);
        *to = end > *from + 1 ? end : *from + 1;
        if (*to > source) *to = source;
    };
    for (int i = 0; i < h; ++i) {
        int r0, r1;
        span(i, ch, h, &r0, &r1);
        for (int j = 0; j < w; ++j) {
            int c0, c1;
            span(j, cw, w, &c0, &c1);
            double sr = 0, sg = 0, sb = 0, sa = 0;
            int count = 0;
            for (int y = r0; y < r1; ++y)
                for (int x = c0; x < c1; ++x) {
                    const uint8_t* p = g_flags.pixels + (size_t(y0 + y) * size_t(g_flags.width) + size_t(x0 + x)) * 4;
                    double a = p[3] / 255.0;
                    // Colours are weighted by alpha, so clear pixels don't darken the edges: one
                    // opaque red and one clear pixel average to full red at alpha 128.
                    sr += p[0] * a;
                    sg += p[1] * a;
                    sb += p[2] * a;
                    sa += a;
                    ++count;
                }
            uint8_t* o = pixels + (size_t(i) * size_t(w) + size_t(j)) * 4;
            if (count == 0 || sa <= 0) continue;
            o[0] = uint8_t(std::lround(sr / sa));
            o[1] = uint8_t(std::lround(sg / sa));
            o[2] = uint8_t(std::lround(sb / sa));
            o[3] = uint8_t(std::lround(sa / count * 255));
        }
    }
    *out = EmojiImage{w, h, pixels};
    return 1;
}

// ---- The glyph cache's side ----

namespace {

bool cache_find_next(const char* text, size_t from, size_t* start, size_t* length) {
    return text && find_next_emoji(text, std::strlen(text), from, start, length) != 0;
}

bool cache_render(const std::string& sequence, int pixel_size, int* width, int* height,
                  std::vector<uint8_t>* pixels) {
    EmojiImage image{};
    if (!render_emoji_image(sequence.data(), sequence.size(), pixel_size, &image)) return false;
    *width = image.width;
    *height = image.height;
    // The vector gets its own copy, so the picture can be freed right after.
    pixels->assign(image.pixels, image.pixels + size_t(image.width) * size_t(image.height) * 4);
    free_emoji_image(&image);
    return true;
}

} // namespace

EmojiRenderer emoji_glyph_renderer() {
    EmojiRenderer r;
    r.find_next = cache_find_next;
    r.render = cache_render;
    r.backend_name = emoji_backend_name();
    return r;
}

// The buffer must hold kEmojiDecodeSize bytes, terminator included. Null text gives an empty
// string.
void emoji_decode_text(const char* text, char* out) {
    constexpr size_t kLast = kEmojiDecodeSize - 1;
    size_t n = 0;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text ? text : "");
    const EmojiGlyphCache& cache = g_emoji_glyph_cache;
    while (*b) {
        // Peer text: a lead byte takes only the continuation bytes that are
        // really there, so a cut character never reaches past the terminator.
        size_t take = (b[0] & 0xE0) == 0xC0 ? 2 : (b[0] & 0xF0) == 0xE0 ? 3 : (b[0] & 0xF8) == 0xF0 ? 4 : 1;
        for (size_t i = 1; i < take; ++i)
            if (!continuation(b[i])) take = 1;
        const char* piece = reinterpret_cast<const char*>(b);
        size_t piece_length = take;
        // Only characters of three or four bytes are looked up in the cache. Shorter ones, and
        // those the cache doesn't know, are copied as they are.
        if (take >= 3) {
            uint32_t cp = 0;
            utf8_decode_one(b, take, &cp);
            if (const std::string* sequence = cache.sequence_for(cp)) {
                piece = sequence->data();
                piece_length = sequence->size();
            }
        }
        // Stops before a piece that doesn't fit whole, so long text ends early but no sequence is
        // cut in half.
        if (n + piece_length > kLast) break;
        std::memcpy(out + n, piece, piece_length);
        n += piece_length;
        b += take;
    }
    out[n] = 0;
}

} // namespace tolvane
