/*
 * Shows the covers found for the current disc, with arrows to step through them and a larger view
 * in a popup. All state is in one process-wide cache keyed by the disc's serial. Drawing first
 * refreshes that cache, which loads textures only when the serial has changed, then draws the
 * cover at the cache's index. Without covers of its own the disc gets the launcher's general cover
 * texture, or drawn box art if that is missing too.
 */
#include "launcher/ui/cover_gallery.hpp"

#include <imgui.h>

#include <algorithm>

#include "launcher/core/cover_art.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/game_panel.hpp"

namespace tolvane {

// Holds the loaded textures until cover_gallery_release gives them back, so the list must not be
// cleared in any other way.
CoverGalleryCache g_cover_gallery;

namespace {

namespace fs = std::filesystem;

void image(const LauncherTexture& t, float width, float height) {
    ImGui::Image(ImTextureID(uintptr_t(t.name)), ImVec2(width, height));
}

void draw_popup(const LauncherTexture& t) {
    CoverGalleryCache& c = g_cover_gallery;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Applied only when the popup appears, so a size the player gives it afterwards stays.
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Cover gallery", &c.popup_open, ImGuiWindowFlags_NoSavedSettings)) return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Two rows are kept free below the picture for the Close button. With 800 by 600 available and
    // rows of 25, the room is 550 high: a cover of 500 by 700 is scaled by 0.786 to about 393 by
    // 550.
    const float room = avail.y - 2 * ImGui::GetFrameHeightWithSpacing();
    const float scale = std::min(room / float(t.height), avail.x / float(t.width));
    const float w = float(t.width) * scale, h = std::max(1.0f, float(t.height) * scale);
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (avail.x - w) / 2), at.y));
    image(t, w, h);
    ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (avail.x - w) / 2), at.y));
    // An image has no id of its own, so a drag on it would move the window. This button over the
    // same area takes the mouse instead.
    ImGui::InvisibleButton("##large_cover", ImVec2(std::max(1.0f, w), h));
    if (ImGui::Button("Close")) {
        c.popup_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

fs::path cover_artwork_folder(const char* artwork_base) {
    // The base is taken as UTF-8, whatever the system's narrow encoding is. Null or empty means
    // the launcher's asset folder.
    fs::path base = artwork_base && *artwork_base ? fs::path(std::u8string(reinterpret_cast<const char8_t*>(artwork_base)))
                                                   : fs::path(launcher_asset_path(""));
    base = base.lexically_normal();
    // Drops a trailing separator, so "a/b/" becomes "a/b" and the result "a/b/artwork". A bare
    // root is kept as it is.
    if (!base.has_filename() && base.has_parent_path() && base != base.root_path()) base = base.parent_path();
    return base / "artwork";
}

void cover_gallery_release(const CoverTextureLoader& loader) {
    // The textures go back to the loader before the reset, which drops the only list of them. The
    // reset also clears the key, the index and the popup flag.
    for (LauncherTexture& t : g_cover_gallery.textures) loader.release(&t);
    g_cover_gallery = CoverGalleryCache{};
}

void cover_gallery_refresh(const std::string& serial, const fs::path& artwork, const CoverTextureLoader& loader) {
    CoverGalleryCache& c = g_cover_gallery;
    if (serial == c.key) return;
    cover_gallery_release(loader);
    // The key is set before the search, so a disc without covers is not searched for again in
    // every frame. A change of the artwork folder alone does not reload anything.
    c.key = serial;
    c.paths = find_cover_art(artwork, serial);
    uint64_t pixels = 0;
    for (const fs::path& path : c.paths) {
        LauncherTexture t = loader.load(path.string().c_str());
        if (!t.name || t.width <= 0 || t.height <= 0) continue;
        const uint64_t size = uint64_t(t.width) * uint64_t(t.height);
        // A cover over the pixel budget is given back, but the loop goes on, as a smaller one may
        // still fit: with a budget of 10, sizes 6, 5 and 4 keep the first and the third.
        if (pixels + size > kCoverPixelBudget) {
            loader.release(&t);
            continue;
        }
        pixels += size;
        c.textures.push_back(t);
    }
}

void cover_gallery_step(int direction) {
    CoverGalleryCache& c = g_cover_gallery;
    const uint64_t count = c.textures.size();
    if (count == 0) return;
    // Adding the count before subtracting keeps the unsigned index from wrapping below zero: with
    // 3 covers, a step back from 0 gives (0 + 2) % 3 = 2. A direction of 0 counts as forward.
    c.index = direction < 0 ? (c.index + count - 1) % count : (c.index + 1) % count;
}

void draw_cover_gallery(LauncherModel* m, const LauncherTheme& theme, float t, float w) {
    // This program's hosts give no artwork base: the folder beside the program serves.
    cover_gallery_refresh(m->disc_info.serial, cover_artwork_folder(nullptr));
    CoverGalleryCache& c = g_cover_gallery;
    const LauncherTexture& box_art = g_launcher_textures.cover;
    if (c.textures.empty() && !(box_art.name && box_art.width > 0 && box_art.height > 0)) {
        draw_box_art(theme, nullptr, t, w);
        ImGui::TextDisabled("No readable cover images in this folder.");
        return;
    }
    // The lower bound of 1 covers the empty list, where the index is simply 0.
    if (c.index >= std::max<size_t>(c.textures.size(), 1)) c.index = 0;
    const LauncherTexture& shown = c.textures.empty() ? box_art : c.textures[c.index];
    const bool several = c.textures.size() > 1;
    const float frame = ImGui::GetFrameHeight();
    // Room for an arrow and a gap of 4 on each side. With a frame of 20 that is 24, so a width of
    // 300 leaves 252. A cover of 500 by 700 in a height of 280 is scaled by min(0.4, 0.504) to 200
    // by 280 and starts at 24 + 26 = 50.
    const float v = several ? 4 + frame : 0;
    const float scale = std::min(t / float(shown.height), std::max(1.0f, w - 2 * v) / float(shown.width));
    const float iw = float(shown.width) * scale, ih = float(shown.height) * scale;
    const ImVec2 origin = ImGui::GetCursorPos();
    const ImVec2 at(origin.x + v + std::max(0.0f, (w - 2 * v - iw) / 2), origin.y);
    ImGui::SetCursorPos(at);
    image(shown, iw, ih);
    ImGui::SetCursorPos(at);
    // An invisible button over the picture makes it clickable. ImGui does not accept a size of
    // zero, hence the minimum of 1.
    if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(1.0f, iw), std::max(1.0f, ih)))) {
        c.popup_open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click to enlarge");
    if (several) {
        ImGui::SetCursorPos(ImVec2(origin.x, origin.y + (ih - frame) / 2));
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) cover_gallery_step(-1);
        ImGui::SetCursorPos(ImVec2(origin.x + w - frame, origin.y + (ih - frame) / 2));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) cover_gallery_step(1);
    }
    // The arrows left the cursor beside the picture, so it is put below the cover again before the
    // counter.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + ih));
    ImGui::Dummy(ImVec2(w, 0));
    if (several) {
        const std::string counter = std::to_string(c.index + 1) + " / " + std::to_string(c.textures.size());
        ImGui::SetCursorPosX(origin.x + std::max(0.0f, (w - ImGui::CalcTextSize(counter.c_str()).x) / 2));
        ImGui::TextDisabled("%s", counter.c_str());
    }
    // The popup has to be drawn in every frame while it is open, and in the same window and id
    // scope as the OpenPopup call above, or ImGui would not match the two.
    if (c.popup_open) draw_popup(c.textures.empty() ? box_art : c.textures[c.index]);
}

} // namespace tolvane
