#pragma once
// The text a frame drew, read back from its draw data: every glyph quad is
// matched to its font glyph by its texture coordinates, and the glyphs of
// one window on one baseline make a line (a wide gap reads as a space). A
// glyph cut by a clip rectangle is not recognised.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

inline void append_utf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One line of text as drawn, with where each of its characters stands.
struct DrawnLine {
    std::string text;
    float y0 = 0, y1 = 0;
    std::vector<std::pair<size_t, float>> starts;  // byte offset of a glyph, its left edge
    std::vector<float> ends;                       // its right edge
    std::vector<ImU32> colors;                     // its colour
    // The screen middle of the first occurrence of `part`; false when absent.
    bool middle_of(const std::string& part, ImVec2* out) const {
        const size_t at = text.find(part);
        if (at == std::string::npos || part.empty()) return false;
        float left = -1, right = -1;
        for (size_t i = 0; i < starts.size(); ++i) {
            if (starts[i].first < at || starts[i].first >= at + part.size()) continue;
            if (left < 0) left = starts[i].second;
            right = ends[i];
        }
        if (left < 0) return false;
        *out = ImVec2((left + right) / 2, (y0 + y1) / 2);
        return true;
    }
    // The colour of the first glyph of `part`; 0 when absent.
    ImU32 color_of(const std::string& part) const {
        const size_t at = text.find(part);
        if (at == std::string::npos) return 0;
        for (size_t i = 0; i < starts.size(); ++i)
            if (starts[i].first >= at) return colors[i];
        return 0;
    }
};

inline std::vector<DrawnLine> drawn_lines(const ImDrawData* data) {
    std::vector<DrawnLine> lines;
    if (!data) return lines;
    struct Glyph {
        float u1, v1;
        unsigned code;
        float x0, x1, advance, space;  // in the font's own units
    };
    std::map<std::pair<float, float>, Glyph> by_uv;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        const ImFontGlyph* blank = font->FindGlyphNoFallback(' ');
        const float space = blank ? blank->AdvanceX : font->FontSize / 4;
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) by_uv[{g.U0, g.V0}] = Glyph{g.U1, g.V1, g.Codepoint, g.X0, g.X1, g.AdvanceX, space};
    }
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        struct Placed {
            float x0, x1, y0, y1;
            unsigned code;
            float pen, next_pen;  // where the glyph's advance starts and ends on screen
            float space;          // the width of a blank at this size
            ImU32 color;
            float middle() const { return (y0 + y1) / 2; }
        };
        std::vector<Placed> placed;
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
            if (it == by_uv.end()) continue;
            const Glyph& g = it->second;
            if (v[i + 1].uv.x != g.u1 || v[i + 1].uv.y != v[i].uv.y || v[i + 2].uv.x != g.u1 || v[i + 2].uv.y != g.v1)
                continue;
            const float x0 = v[i].pos.x, x1 = v[i + 2].pos.x;
            const float scale = g.x1 > g.x0 ? (x1 - x0) / (g.x1 - g.x0) : 1;
            const float pen = x0 - g.x0 * scale;
            placed.push_back({x0, x1, v[i].pos.y, v[i + 2].pos.y, g.code, pen, pen + g.advance * scale, g.space * scale,
                              v[i].col});
            i += 3;
        }
        // A glyph that shares a good part of its height with a line so far is on it.
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.middle() < b.middle(); });
        for (size_t start = 0; start < placed.size();) {
            float top = placed[start].y0, bottom = placed[start].y1;
            size_t end = start + 1;
            for (; end < placed.size(); ++end) {
                const Placed& p = placed[end];
                if (std::min(p.y1, bottom) - std::max(p.y0, top) <= 0.3f * std::min(p.y1 - p.y0, bottom - top)) break;
                top = std::min(top, p.y0);
                bottom = std::max(bottom, p.y1);
            }
            std::sort(placed.begin() + long(start), placed.begin() + long(end),
                      [](const Placed& a, const Placed& b) { return a.x0 < b.x0; });
            DrawnLine line;
            line.y0 = top;
            line.y1 = bottom;
            for (size_t i = start; i < end; ++i) {
                const Placed& p = placed[i];
                // A skip of most of a blank's width is a blank the font drew nothing for.
                if (i > start && p.pen - placed[i - 1].next_pen > 0.6f * p.space) line.text += ' ';
                line.starts.emplace_back(line.text.size(), p.x0);
                line.ends.push_back(p.x1);
                line.colors.push_back(p.color);
                append_utf8(line.text, p.code);
            }
            lines.push_back(std::move(line));
            start = end;
        }
    }
    return lines;
}

inline std::vector<std::string> drawn_text_lines(const ImDrawData* data) {
    std::vector<std::string> text;
    for (const DrawnLine& line : drawn_lines(data)) text.push_back(line.text);
    return text;
}

// Where `part` was drawn; false when no line holds it.
inline bool drawn_text_position(const ImDrawData* data, const std::string& part, ImVec2* out) {
    for (const DrawnLine& line : drawn_lines(data))
        if (line.middle_of(part, out)) return true;
    return false;
}

} // namespace test_support
