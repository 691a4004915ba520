/*
 * Lays out and draws one memory-card cell with ImGui, from top to bottom: the picture with the
 * card's state beside it, the block bar, then the two file buttons. The model is read again on
 * each draw and nothing is cached here, so a changed path or mask shows on the next frame. Edits
 * go back through launcher_model calls, directly for the switch and from file request callbacks
 * for the buttons. The grid, box, name and count helpers just compute and draw nothing.
 */
#include "launcher/ui/memcard_slot.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "launcher/ui/saves_page.hpp"

namespace tolvane {
namespace {

constexpr int kBlocks = 15;

// GetColorU32 multiplies in the current style alpha, which is how the dimming pushed around the
// block bar reaches these raw draw-list shapes.
ImU32 packed(const LauncherColor& c) { return ImGui::GetColorU32(theme_color(c)); }

void draw_block_bar(uint16_t mask, const LauncherTheme& theme) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // The 56 is the 14 gaps of 4 pixels between 15 blocks: 206 available gives (206 - 56) / 15 =
    // 10 a side, and from 326 up the cap of 18 holds. At 56 or less no block is drawn.
    const float side = std::min((avail - 56) / kBlocks, 18.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (int i = 0; i < kBlocks && side > 0; ++i) {
        const ImVec2 a(at.x + float(i) * (side + 4), at.y);
        const ImVec2 b(a.x + side, a.y + side);
        draw->AddRectFilled(a, b, packed((mask >> i) & 1 ? theme.accent : theme.control_bg), 3);
        draw->AddRect(a, b, packed(theme.border), 3, 0, 1);
    }
    // Draw-list shapes do not move the cursor, so this reserves their area for the layout.
    ImGui::Dummy(ImVec2(kBlocks * std::max(side, 0.0f) + 56, std::max(side, 0.0f)));
}

} // namespace

int memcard_slot_count(const LauncherModel* m) {
    const uint32_t slots = m && m->profile ? m->profile->memcard_slots : 0;
    return slots == 1 || slots == 2 ? int(slots) : 2;
}

int memcard_cell_count(const LauncherModel* m) { return memcard_slot_count(m) + (m && m->quick_mods_offered ? 1 : 0); }

MemcardGrid memcard_grid(float width, float gap, int cells) {
    auto columns_for = [&](float cell) {
        // n cells need n * cell + (n - 1) * gap, so one extra gap on the width evens out the
        // division: 940 wide with gap 20 gives 960 / 320 = 3 columns.
        int n = std::max(1, int(std::floor((gap + width) / (gap + cell))));
        return std::min(n, std::max(cells, 1));
    };
    MemcardGrid grid{columns_for(300), 300};
    if (grid.columns == 1) {
        grid.cell_width = std::min(width, 300.0f);
        grid.columns = columns_for(grid.cell_width);
    }
    return grid;
}

MemcardBox memcard_picture_box(bool fill, float avail_w, float avail_h) {
    if (!fill) return {97.4634f, 108};
    // Half the width at 41 : 37, unless keeping 110 pixels free below is tighter: 300 x 300 gives
    // min(166.2, 190), so 166.2 tall and 150 wide.
    float h = std::min(avail_w * 0.5f * 1.1081081f, avail_h - 110);
    if (h < 92) return {83.02439f, 92};
    h = std::min(h, 200.0f);
    return {0.902439f * h, h};
}

std::string memcard_slot_name(const LauncherModel* m, int32_t slot) {
    const char* path = m && slot >= 0 && slot <= 1 ? m->settings.memcard_path[slot] : "";
    std::string name = launcher_file_name_of(path);
    if (name.empty()) {
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "%s %d", launcher_text("Memory Card"), int(slot) + 1);
        name = fallback;
    }
    if (name.size() > 39) name.resize(utf8_char_start(name, 39));
    return name;
}

// Bit 15 is masked off because a card has 15 blocks: 0x8003 counts as 2.
int memcard_used_blocks(uint16_t mask) { return std::popcount(unsigned(mask & 0x7FFF)); }

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& theme, int32_t slot) {
    if (!m || slot < 0 || slot > 1) return;
    ImGui::PushID(slot);
    const bool enabled = launcher_model_memcard_slot_enabled(m, slot) != 0;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 origin = ImGui::GetCursorPos();
    const uint16_t mask = launcher_model_get_memcard_block_mask(m, slot);
    const bool fill = saves_fill_height;

    const MemcardBox box = memcard_picture_box(fill, avail.x, avail.y);
    const LauncherTexture& card = g_launcher_textures.memcard;
    float picture_width = box.width;
    if (card.name && card.width > 0 && card.height > 0) {
        picture_width = box.height * float(card.width) / float(card.height);
        ImGui::Image(ImTextureID(uintptr_t(card.name)), ImVec2(picture_width, box.height));
    } else {
        ImGui::Dummy(ImVec2(box.width, box.height));
    }

    const float x = origin.x + picture_width + 14;
    ImGui::SetCursorPos(ImVec2(x, origin.y));
    bool on = enabled;
    // The click changes the local copy and the model; `enabled` keeps the value read at the start,
    // so the name's colour and the bar's dimming follow one frame later.
    if (ImGui::Checkbox(launcher_text("Enabled"), &on)) launcher_model_toggle_memcard_slot(m, slot);
    ImGui::SetCursorPos(ImVec2(x, origin.y + ImGui::GetFrameHeight() + 10));
    ImGui::TextColored(theme_color(enabled ? theme.accent : theme.text_muted), "%s", memcard_slot_name(m, slot).c_str());
    ImGui::SetCursorPosX(x);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
    ImGui::TextColored(theme_color(theme.text_muted), "%d / 15", memcard_used_blocks(mask));

    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + box.height + 14));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    draw_block_bar(mask, theme);
    ImGui::PopStyleVar();

    const float room = ImGui::GetContentRegionAvail().y;
    // In the fill layout the spacer takes the remaining height less the 32-pixel buttons, which
    // pushes them to the bottom: 100 left gives 68.
    ImGui::Dummy(ImVec2(0, fill ? std::max(room - 32, 16.0f) : 16.0f));
    const float gap = theme.spacing_s;
    const float button = (ImGui::GetContentRegionAvail().x - gap) / 2;
    if (ImGui::Button(launcher_text("Browse"), ImVec2(button, 32))) {
        pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                  [m, slot](const char* path) {
                      // A null path leaves the slot unchanged. The model is captured as a bare
                      // pointer, so it must outlive the request.
                      if (path) launcher_model_set_memcard_path(m, slot, path);
                  });
    }
    ImGui::SameLine(0, gap);
    if (ImGui::Button(launcher_text("New"), ImVec2(button, 32))) {
        FileRequest request;
        request.kind = kFileRequestSave;
        request.title = "Create new memory card";
        request.patterns = {"*.mcd", "*.mcr", "*.mc"};
        request.description = "PS1 memory card (.mcd)";
        request.callback = [m, slot](const char* path) {
            if (path) launcher_model_create_memcard(m, slot, path);
        };
        run_file_request(m, std::move(request));
    }
    ImGui::PopID();
}

} // namespace tolvane
