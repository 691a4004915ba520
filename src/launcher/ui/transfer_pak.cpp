/*
 * Draws one player's Transfer Pak: a picture, the cartridge's name and save, and buttons to
 * insert, change or remove the cartridge and choose its battery save. transfer_pak_lines turns the
 * model's path and report into two texts and an icon number, and pak_body_transfer lays them out
 * at fixed offsets from where the cursor stood. File picks come back through callbacks that store
 * the path in the model for that player. The player index p selects the entry in each of the
 * model's pak arrays.
 */
#include "launcher/ui/transfer_pak.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/launcher_texture.hpp"

namespace tolvane {
namespace {

bool cartridge_present(const LauncherModel* m, int p) { return m->settings.pak_rom_path[p][0] != 0; }

// A report copied out with every text ended inside its field.
LauncherPakInfo read_report(const uint8_t* record) {
    LauncherPakInfo r;
    // The record is raw bytes, so it is copied into a real structure and not read through a cast
    // pointer. The three texts are then ended by force, since the bytes may lack a terminator and
    // are later printed with "%s".
    std::memcpy(&r, record, sizeof r);
    r.label[sizeof r.label - 1] = 0;
    r.save_title[sizeof r.save_title - 1] = 0;
    r.save_id[sizeof r.save_id - 1] = 0;
    return r;
}

void line_at(ImVec2 at, const char* text, float width, const LauncherColor& color) {
    char fitted[384];
    fit_text_left(text, width, fitted, sizeof fitted);
    ImGui::SetCursorPos(at);
    ImGui::TextColored(theme_color(color), "%s", fitted);
}

void request_cartridge(LauncherModel* m, int p) {
    // The callback holds the model pointer and a copy of the player index, so the model must
    // outlive the pick. A null path changes nothing.
    pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
              [m, p](const char* path) {
                  if (path) launcher_model_set_pak_cartridge(m, p, path);
              });
}

} // namespace

void transfer_pak_remove(LauncherModel* m, int p) {
    // The removal comes first, because the kind is then read for a slot without its cartridge.
    launcher_model_remove_pak_cartridge(m, p);
    // An automatic slot would read None without its cartridge; it stays a Transfer Pak, now empty.
    if (launcher_model_get_pak_kind(m, p) == 0) launcher_model_toggle_pak_kind(m, p);
}

// Returns a pointer into the given path, not a copy. Both separators count, so "roms/gb\a.gb"
// gives "a.gb"; a path that ends in a separator gives an empty name.
const char* path_file_name(const char* path) {
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

float transfer_pak_column_width(float available_width) { return std::min(available_width, 420.0f); }

// Takes off the 100 that the picture column uses: 500 available is capped to 420 and gives 320. At
// 150 the result would be 50, so the floor of 80 applies.
float transfer_pak_button_width(float available_width) {
    return std::max(transfer_pak_column_width(available_width) - 100, 80.0f);
}

TransferPakLines transfer_pak_lines(const LauncherModel* m, int p) {
    TransferPakLines lines{};
    lines.cart_icon = 0;
    if (!cartridge_present(m, p)) {
        std::snprintf(lines.first, sizeof lines.first, "Empty");
        lines.first_muted = true;
        std::snprintf(lines.second, sizeof lines.second, "No cartridge");
        return lines;
    }
    // The file name and "No save data" are the defaults; a valid report below replaces just the
    // parts it has texts for.
    std::snprintf(lines.first, sizeof lines.first, "%s", path_file_name(m->settings.pak_rom_path[p]));
    std::snprintf(lines.second, sizeof lines.second, "No save data");
    if (!m->pak_info_valid[p]) return lines;
    const LauncherPakInfo report = read_report(m->pak_info_records[p]);
    // A colour outside 1 to 4 keeps icon 0, which also keeps the later index into the cart
    // textures within bounds.
    if (report.colour >= 1 && report.colour <= 4) lines.cart_icon = report.colour;
    if (report.label[0]) std::snprintf(lines.first, sizeof lines.first, "%s", report.label);
    if (report.save_title[0]) {
        if (report.save_id[0])
            std::snprintf(lines.second, sizeof lines.second, "%s  \xc2\xb7  ID %s", report.save_title, report.save_id);
        else
            std::snprintf(lines.second, sizeof lines.second, "%s", report.save_title);
    }
    return lines;
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme& theme, int p) {
    // The index is used on the model's arrays without further checks below, so anything outside
    // the four slots stops here.
    if (!m || p < 0 || p > 3) return;
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorPos();
    const float line = ImGui::GetTextLineHeight();
    // Several players' paks can be on one page with the same button labels; the index keeps their
    // ids apart.
    ImGui::PushID(p);
    const LauncherTexture& pak = g_launcher_textures.tpak_empty;
    if (pak.name && pak.width > 0 && pak.height > 0) {
        // The smaller ratio fits the whole picture into 88 by 112 without distortion: a texture of
        // 176 by 112 is scaled by 0.5 to 88 by 56.
        float s = std::min(88.0f / float(pak.width), 112.0f / float(pak.height));
        ImGui::Image(ImTextureID(uintptr_t(pak.name)), ImVec2(float(pak.width) * s, float(pak.height) * s));
    } else {
        // Without a texture, the same space is reserved.
        ImGui::Dummy(ImVec2(88, 112));
    }
    const float x = origin.x + 100, b = transfer_pak_column_width(avail), t = transfer_pak_button_width(avail);
    // The 28-wide icon and a gap of 4 come off the text width.
    const float u = t - 32;
    TransferPakLines lines = transfer_pak_lines(m, p);
    const LauncherTexture& icon = g_launcher_textures.cart[lines.cart_icon];
    ImGui::SetCursorPos(ImVec2(x, origin.y));
    draw_scaled_image(icon.name, icon.width, icon.height, 28, 28);
    line_at(ImVec2(x + 32, origin.y + 2), launcher_text(lines.first), u, lines.first_muted ? theme.text_muted : theme.text);
    line_at(ImVec2(x + 32, origin.y + 2 + line + 4), launcher_text(lines.second), u, theme.text_muted);
    ImGui::SetCursorPos(ImVec2(x, origin.y + 48));
    if (!cartridge_present(m, p)) {
        if (ImGui::Button(launcher_text("Insert cartridge..."), ImVec2(t, 28))) request_cartridge(m, p);
        // Puts the cursor at the fixed body height, since the items above were placed by hand and
        // the last one does not mark the bottom. The id must be popped on this early return as
        // well.
        ImGui::SetCursorPos(ImVec2(origin.x, origin.y + kTransferPakBodyHeight));
        ImGui::PopID();
        return;
    }
    if (ImGui::Button(launcher_text("Change cartridge..."), ImVec2(t, 28))) request_cartridge(m, p);
    ImGui::SetCursorPos(ImVec2(x, origin.y + 80));
    if (ImGui::Button(launcher_text("Remove"), ImVec2(t, 26))) transfer_pak_remove(m, p);
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + kTransferPakBodyHeight));
    ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text("Battery save"));
    const char* save = m->settings.pak_save_path[p];
    char fitted[384];
    fit_text_left(save[0] ? path_file_name(save) : "Default (runtime chooses)", b, fitted, sizeof fitted);
    ImGui::TextUnformatted(fitted);
    // Two buttons and one gap fill the column: 420 with a spacing of 8 gives 206 each.
    const float half = (b - theme.spacing_s) / 2;
    if (ImGui::Button(launcher_text("Browse save..."), ImVec2(half, 26)))
        pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, p](const char* path) {
            if (path) launcher_model_set_pak_battery_save(m, p, path);
        });
    ImGui::SameLine(0, theme.spacing_s);
    // An empty path stands for the default, which the line above the buttons then names.
    if (ImGui::Button(launcher_text("Use default"), ImVec2(half, 26))) launcher_model_set_pak_battery_save(m, p, "");
    ImGui::PopID();
}

} // namespace tolvane
