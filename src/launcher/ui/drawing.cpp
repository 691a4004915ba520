/*
 * Turns file paths, long labels, panels, pictures and the window backdrop into what a page can
 * draw with Dear ImGui. Text is measured with ImGui's current font, so a shortened label fits only
 * where it is drawn with that same font. Both shorteners cut between UTF-8 characters. The
 * backdrop takes its colours from the shared theme pointer, which may be null.
 */
#include "launcher/ui/drawing.hpp"

#include <SDL.h>

#include <cstdint>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"

namespace tolvane {

const LauncherTheme* g_launcher_theme = nullptr;

namespace {

bool continuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

bool fits(const std::string& text, float width) { return ImGui::CalcTextSize(text.c_str()).x <= width; }

// Expects forward slashes, so slashes must run first. "C:/roms" counts as absolute and "C:roms"
// does not.
bool absolute(const std::string& p) {
    if (!p.empty() && p[0] == '/') return true;
    bool letter = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
    return letter && p[1] == ':' && p[2] == '/';
}

void slashes(std::string& s) {
    for (char& c : s)
        if (c == '\\') c = '/';
}

} // namespace

std::string launcher_asset_path(const char* path) {
    std::string p = path ? path : "";
    slashes(p);
    if (absolute(p)) return p;
    std::string base;
    // The string belongs to the caller and is freed once copied. On null the base stays empty and
    // the path comes back relative.
    if (char* b = SDL_GetBasePath()) {
        base = b;
        SDL_free(b);
    }
    slashes(base);
    if (!base.empty() && base.back() != '/') base += '/';
    return base + p;
}

std::string ellipsize_to_width(const char* text, float width) {
    std::string t = text ? text : "";
    if (fits(t, width)) return t;
    while (!t.empty()) {
        if (fits(t + "...", width)) return t + "...";
        // Steps back over continuation bytes to the lead byte, so the resize drops one whole
        // character per pass.
        size_t n = t.size() - 1;
        while (n > 0 && continuation(t[n])) --n;
        t.resize(n);
    }
    return "...";
}

void fit_text_left(const char* text, float width, char* out, size_t capacity) {
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const char* t = text ? text : "";
    if (ImGui::CalcTextSize(t).x <= width) {
        launcher_copy_text(out, capacity, t);
        return;
    }
    size_t length = std::strlen(t);
    char candidate[320];
    // Leaves space for the terminator and the three bytes of the UTF-8 ellipsis: 320 - 1 - 3 =
    // 316.
    constexpr size_t kRoom = sizeof candidate - 1 - 3;
    for (size_t p = 1; p < length; ++p) {
        if (continuation(t[p])) continue;
        size_t take = length - p;
        if (take > kRoom) {
            // Cut where a character begins, never inside one.
            take = kRoom;
            while (take > 0 && continuation(t[p + take])) --take;
        }
        std::memcpy(candidate, kEllipsis, 3);
        std::memcpy(candidate + 3, t + p, take);
        candidate[3 + take] = 0;
        if (ImGui::CalcTextSize(candidate).x <= width) {
            launcher_copy_text(out, capacity, candidate);
            return;
        }
    }
    launcher_copy_text(out, capacity, kEllipsis);
}

bool begin_panel(const char* id, ImVec2 size, int child_flags, ImGuiWindowFlags window_flags) {
    // The colour is pushed whatever the return value, so a begin_panel needs its end_panel to keep
    // the style stack balanced.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    return begin_child_window(id, size, child_flags, window_flags);
}

void end_panel() {
    end_child_window();
    ImGui::PopStyleColor();
}

void draw_scaled_image(unsigned int texture, int width, int height, float box_width, float box_height) {
    if (width > 0 && height > 0 && texture != 0) {
        float sx = box_width / float(width), sy = box_height / float(height);
        // The smaller scale keeps both sides inside the box: 256 by 224 in a 128 by 128 box takes
        // 0.5 and is drawn 128 by 112.
        float s = sx < sy ? sx : sy;
        ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(texture)), ImVec2(float(width) * s, float(height) * s),
                     ImVec2(0, 0), ImVec2(1, 1));
        return;
    }
    ImGui::Dummy(ImVec2(box_width, box_height));
}

float draw_window_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme* t = g_launcher_theme;
    if (!t) return pos.y + size.y;
    ImDrawList* back = ImGui::GetBackgroundDrawList();
    ImU32 edge = ImGui::GetColorU32(theme_color(t->window_bg)), mid = ImGui::GetColorU32(theme_color(t->surface));
    float split = pos.y + 0.42f * size.y;
    back->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, split), edge, edge, mid, mid);
    back->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(pos.x + size.x, pos.y + size.y), mid, mid, edge, edge);
    // Both ends share the accent's red, green and blue, so the glow fades in opacity alone.
    ImU32 glow = ImGui::GetColorU32(theme_color(t->accent, 0.1f)), clear = ImGui::GetColorU32(theme_color(t->accent, 0));
    back->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + 90), glow, glow, clear, clear);
    if (t->scanlines) {
        // The foreground list is drawn over the windows, so the scanlines cover the page as well
        // as the backdrop.
        ImDrawList* front = ImGui::GetForegroundDrawList();
        ImU32 line = ImGui::GetColorU32(theme_color(t->scanline));
        for (float y = pos.y; y < pos.y + size.y; y += 3)
            front->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), line, 1);
    }
    return pos.y + size.y;
}

} // namespace tolvane
