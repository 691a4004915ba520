/*
 * Builds the ImGui font atlas and style, and shows colour emoji through private code points.
 * Encoding text asks the shared cache for a code point per emoji sequence; a new one is rendered
 * to pixels and marks the atlas dirty, since its glyph appears only after the next atlas build.
 * That build reserves a rectangle for each rendered entry, packs the atlas and then copies the
 * pixels in. Until a first build has set the pixel size, the cache hands out no code points and
 * emoji stay as their original text.
 */
#include "launcher/ui/launcher_fonts.hpp"

#include "launcher/ui/emoji.hpp"
#include "launcher/ui/drawing.hpp"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tolvane {

EmojiGlyphCache g_emoji_glyph_cache;

namespace {

// A private code point's UTF-8 length: three bytes in plane 0, four above.
size_t utf8_length(uint32_t cp) { return cp > 0xFFFF ? 4 : 3; }

// Writes no terminator and does not check for room, so the caller must do both. The shortest form
// used is three bytes, which suits private code points: U+E000 becomes EE 80 80, and U+100000
// becomes F4 80 80 80.
size_t put_utf8(uint32_t cp, char* out) {
    if (cp <= 0xFFFF) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// A failure leaves the entry without pixels and not rendered. The byte limit is tested before
// rendering, so the last picture accepted may take the total past it. The old pixels are not
// subtracted from the total, so a caller that renders entries again must reset it first, as
// rerender does.
bool render_entry(EmojiGlyphCache& c, EmojiGlyph& e) {
    e.rendered = false;
    e.pixels.clear();
    if (!c.renderer.render || c.pixel_bytes >= kEmojiCacheBytes) return false;
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!c.renderer.render(e.sequence, c.pixel_size, &w, &h, &pixels) || w <= 0 || h <= 0 ||
        pixels.size() != size_t(w) * size_t(h) * 4)
        return false;
    e.width = w;
    e.height = h;
    e.pixels = std::move(pixels);
    e.rendered = true;
    c.pixel_bytes += e.pixels.size();
    return true;
}

// Tested before a font is added because ImGui asserts on a font file it cannot open.
bool file_opens(const char* path) {
    if (!path || !*path) return false;
    FILE* f = std::fopen(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

void apply_style(const LauncherTheme& t) {
    // Starting from a fresh style drops what an earlier theme set; colours not assigned below keep
    // ImGui's dark defaults.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t.spacing_l, t.spacing_l);
    style.WindowRounding = style.ChildRounding = t.rounding_l;
    style.FramePadding = style.ItemSpacing = ImVec2(t.spacing_m, t.spacing_s);
    style.FrameRounding = style.GrabRounding = t.rounding_s;
    style.ChildBorderSize = style.FrameBorderSize = 1;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme_color(t.text);
    c[ImGuiCol_TextDisabled] = theme_color(t.text_muted);
    c[ImGuiCol_WindowBg] = theme_color(t.window_bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = theme_color(t.panel_bg);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = theme_color(t.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = theme_color(t.control_bg);
    for (ImGuiCol i : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ScrollbarGrabHovered,
                       ImGuiCol_ButtonHovered, ImGuiCol_Header, ImGuiCol_HeaderHovered})
        c[i] = theme_color(t.control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = theme_color(t.accent);
    c[ImGuiCol_NavHighlight] = theme_color(t.focus);
    ImGui::GetStyle() = style;
}

} // namespace

uint32_t emoji_atlas_first_code_point() { return emoji_first_code_point(uint32_t(IM_UNICODE_CODEPOINT_MAX)); }

// Returns 0 when the caller should keep the sequence as text. A failed rendering is stored too, so
// the same sequence is not tried again on each call, only when the pixel size changes. An entry's
// code point is the first one plus its index, so entries must not be removed or reordered.
uint32_t EmojiGlyphCache::code_point_for(const std::string& sequence) {
    if (pixel_size == 0) return 0;
    auto found = index.find(sequence);
    if (found != index.end()) {
        EmojiGlyph& e = entries[found->second];
        if (!e.rendered) return 0;
        e.handed_out = true;
        return e.code_point;
    }
    if (entries.size() >= kEmojiCacheEntries || pixel_bytes >= kEmojiCacheBytes) return 0;
    // A code point the font atlas cannot hold would show as a missing glyph;
    // the sequence stays text instead.
    if (first_code_point + entries.size() > IM_UNICODE_CODEPOINT_MAX) return 0;
    EmojiGlyph glyph;
    glyph.sequence = sequence;
    glyph.code_point = first_code_point + uint32_t(entries.size());
    const bool ok = render_entry(*this, glyph);
    if (ok) atlas_dirty = true;
    glyph.handed_out = ok;
    // The index is taken before the push, while the size still equals the new entry's position.
    index.emplace(sequence, entries.size());
    entries.push_back(std::move(glyph));
    return ok ? entries.back().code_point : 0;
}

const std::string* EmojiGlyphCache::sequence_for(uint32_t code_point) const {
    // The lower bound is tested first, as the unsigned subtraction would wrap for smaller code
    // points.
    if (code_point < first_code_point || code_point - first_code_point >= entries.size()) return nullptr;
    const EmojiGlyph& e = entries[code_point - first_code_point];
    // A code point that was not handed out gives null, so a private character that merely occurs
    // in some text is not taken for an emoji.
    return e.handed_out && e.code_point == code_point ? &e.sequence : nullptr;
}

void EmojiGlyphCache::rerender(int size) {
    pixel_size = size;
    pixel_bytes = 0;
    for (EmojiGlyph& e : entries) render_entry(*this, e);
}

// Returns the bytes written without the terminator, and n stays at most size - 1 so the terminator
// has room. The buffers must not overlap, because the pieces are copied with memcpy. Null or empty
// text gives an empty string.
size_t emoji_encode_text(const char* text, char* out, size_t size) {
    if (!out || size == 0) return 0;
    size_t n = 0;
    auto copy = [&](const char* from, size_t length) {
        size_t room = size - 1 - n;
        size_t take = length < room ? length : room;
        std::memcpy(out + n, from, take);
        n += take;
    };
    if (!text || !*text) return out[0] = 0, 0;
    EmojiGlyphCache& c = g_emoji_glyph_cache;
    const size_t length = std::strlen(text);
    size_t at = 0, start = 0, seq = 0;
    // A match of zero length or one before the current position ends the search; otherwise the
    // loop might not advance.
    while (c.renderer.find_next && c.renderer.find_next(text, at, &start, &seq) && seq > 0 && start >= at) {
        copy(text + at, start - at);
        const uint32_t cp = c.code_point_for(std::string(text + start, seq));
        // With size 8 and n = 5, a three-byte code point would need 8 of the 7 usable bytes, so
        // the text ends here.
        if (cp && n + utf8_length(cp) > size - 1) {
            // The code point does not fit: the text ends before it.
            out[n] = 0;
            return n;
        }
        if (cp) n += put_utf8(cp, out + n);
        else copy(text + start, seq);
        at = start + seq;
    }
    copy(text + at, length - at);
    out[n] = 0;
    return n;
}

// Returns 0 for anything but two ASCII letters, 1 for bracketed letters when the flag sheet lacks
// the pair, and 2 for a flag sequence. The tests run left to right, so code[2] is read only once
// two letters are known to precede it.
int flag_glyph_text(const char* code, char out[32]) {
    out[0] = 0;
    if (!code) return 0;
    const char a = char(std::toupper(static_cast<unsigned char>(code[0])));
    const char b = a ? char(std::toupper(static_cast<unsigned char>(code[1]))) : 0;
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z' || code[2]) return 0;
    if (!flag_sheet_has(a, b)) {
        std::snprintf(out, 32, "[%c%c]", a, b);
        return 1;
    }
    // Regional indicators U+1F1E6 + the letter's offset from "A": F0 9F 87 A6+n.
    const char pair[9] = {'\xF0', '\x9F', '\x87', char(0xA6 + (a - 'A')),
                          '\xF0', '\x9F', '\x87', char(0xA6 + (b - 'A')), 0};
    emoji_encode_text(pair, out, 32);
    return 2;
}

void draw_flag_glyph(const LauncherTheme& theme, const char* code) {
    char text[32];
    const int kind = flag_glyph_text(code, text);
    // Nothing is drawn and SameLine is skipped, so the next item keeps its normal place.
    if (kind == 0) return;
    if (kind == 1) {
        ImGui::TextColored(theme_color(theme.text_muted), "%s", text);
    } else {
        ImGui::TextUnformatted(text);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%c%c", std::toupper(static_cast<unsigned char>(code[0])),
                              std::toupper(static_cast<unsigned char>(code[1])));
    }
    ImGui::SameLine(0, 6);
}

void build_font_atlas(const LauncherTheme& theme, float density, const char* main_font, const char* font2,
                      const char* font3, const char* font4) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const float size = theme.font_size;
    // This ImGui has no per-font rasteriser density: the fonts are drawn
    // `density` times larger and scaled back, so a dense display gets sharp
    // glyphs at the same logical size.
    const float d = density > 0 ? density : 1;
    const float raster = size * d;
    ImFontConfig config;
    config.OversampleH = config.OversampleV = 2;
    // ImGui keeps the pointers to these ranges until the atlas is built, so they must outlive the
    // calls that add fonts; each list is made of first and last pairs and ends in 0.
    static const ImWchar kMain[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    static const ImWchar kSymbols[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                       0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    static const ImWchar kEmoji[] = {0x2600, 0x27BF, 0};  // the planes above U+FFFF need a wider ImWchar
    ImFont* font = file_opens(main_font) ? io.Fonts->AddFontFromFileTTF(main_font, raster, &config, kMain) : nullptr;
    if (!font) {
        ImFontConfig builtin = config;
        builtin.SizePixels = raster;
        font = io.Fonts->AddFontDefault(&builtin);
    }
    ImFontConfig merge = config;
    // Merged fonts add their glyphs to the font added before them, so the main font or its
    // built-in substitute must come first.
    merge.MergeMode = true;
    if (file_opens(font2)) io.Fonts->AddFontFromFileTTF(font2, raster, &merge, io.Fonts->GetGlyphRangesJapanese());
    merge.PixelSnapH = true;
    if (file_opens(font3)) io.Fonts->AddFontFromFileTTF(font3, raster, &merge, kSymbols);
    if (file_opens(font4)) io.Fonts->AddFontFromFileTTF(font4, raster, &merge, kEmoji);

    EmojiGlyphCache& c = g_emoji_glyph_cache;
    const int whole = int(std::lround(size));
    // The emoji are drawn again only when the rounded size changes; a rebuild at the same size
    // reuses the stored pixels.
    if (whole != c.pixel_size) c.rerender(whole);
    for (EmojiGlyph& e : c.entries) {
        // Clearing the atlas made the old rectangle ids meaningless, and an entry without pixels
        // must keep -1 so the copy loop skips it.
        e.rect_id = -1;
        if (e.rendered)
            e.rect_id = io.Fonts->AddCustomRectFontGlyph(font, ImWchar(e.code_point), e.width, e.height,
                                                         float(e.width + 1), ImVec2(0, (size - float(e.height)) / 2));
    }
    // Rectangles get their positions during Build, so they must be added before it and read after
    // it.
    io.Fonts->Build();
    // At size 16 and density 2 the font is rasterised at 32 and scaled by 0.5, which gives 16
    // again.
    font->Scale = 1 / d;
    unsigned char* atlas = nullptr;
    int aw = 0, ah = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
    for (const EmojiGlyph& e : c.entries) {
        const ImFontAtlasCustomRect* r = e.rect_id >= 0 ? io.Fonts->GetCustomRectByIndex(e.rect_id) : nullptr;
        if (!r || !atlas) continue;
        // Copies row by row because the atlas is wider than the glyph. In an atlas 512 wide, a
        // rectangle at X 10, Y 3 starts at byte (3 * 512 + 10) * 4 = 6184.
        for (int y = 0; y < e.height && y < r->Height; ++y)
            std::memcpy(atlas + (size_t(r->Y + y) * size_t(aw) + r->X) * 4, &e.pixels[size_t(y) * size_t(e.width) * 4],
                        size_t(std::min<int>(e.width, r->Width)) * 4);
    }
    c.atlas_dirty = false;
    if (!c.backend_printed) {
        std::fprintf(stderr, "[vondra] color emoji backend: %s; flags: %s\n", c.renderer.backend_name,
                     flag_sheet_loaded() ? "bundled sheet" : "provider");
        c.backend_printed = true;
    }
}

// Call this outside an ImGui frame, as the atlas is locked between NewFrame and Render, and with
// the OpenGL context current. The texture is recreated after the build so that it holds the new
// glyphs and the copied emoji pixels.
void apply_fonts_and_style(const LauncherTheme& theme, float density, const char* main_font, const char* font2,
                           const char* font3, const char* font4) {
    build_font_atlas(theme, density, main_font, font2, font3, font4);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    apply_style(theme);
}

} // namespace tolvane
