/*
 * Turns mod-supplied addresses into links that open in the browser only after the player confirms.
 * A click stores the address in one shared pending string, the modal shows it on the following
 * draws, and the answer empties the string and may call SDL. The page must therefore call
 * draw_mod_link_confirm each frame, after its links. Addresses that fail the check are drawn as
 * plain text.
 */
#include "launcher/ui/mod_links.hpp"

#include <SDL.h>
#include <imgui.h>

#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/hosted_widgets.hpp"

namespace tolvane {
namespace {

constexpr const char* kConfirmId = "Open link?##mod_link";

std::string g_pending_link;

// The prefix must be lower case, as only the text is folded. A shorter text stops at its
// terminator, which differs from the prefix character.
bool starts_nocase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
        if (c != *prefix) return false;
    }
    return true;
}

void link_text(const char* label, const char* url, const LauncherTheme& theme) {
    if (!mod_link_openable(url)) {
        colored_text(theme.text_muted, label);
        hover_tooltip(url, false);
        return;
    }
    colored_text(theme.focus, label);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(theme_color(theme.focus)));
        ImGui::SetTooltip("%s", url);
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) mod_link_request(url);
}

} // namespace

bool mod_link_openable(const char* url) {
    if (!url) return false;
    const char* rest = starts_nocase(url, "https://") ? url + 8 : starts_nocase(url, "http://") ? url + 7 : nullptr;
    if (!rest || !*rest || *rest == '/') return false;
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F) return false;
    return true;
}

const std::string& mod_link_pending() { return g_pending_link; }

void mod_link_request(const char* url) {
    // A refused address leaves an already pending one in place.
    if (mod_link_openable(url)) g_pending_link = url;
}

bool mod_link_answer(bool open) {
    std::string url;
    // The swap empties the pending link first, so the dialog goes away after Cancel or a failed
    // open as well.
    url.swap(g_pending_link);
    return open && mod_link_openable(url.c_str()) && SDL_OpenURL(url.c_str()) == 0;
}

void draw_mod_link_confirm(const LauncherTheme& theme) {
    if (g_pending_link.empty()) return;
    // Opened just once; later frames find it open and only draw it.
    if (!ImGui::IsPopupOpen(kConfirmId)) ImGui::OpenPopup(kConfirmId);
    if (!ImGui::BeginPopupModal(kConfirmId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(launcher_text("Open this address in your web browser?"));
    wrapped_text(theme.url_text, g_pending_link.c_str(), ImGui::GetCursorPosX() + 480);
    ImGui::Spacing();
    if (ImGui::Button(launcher_text("Open"), ImVec2(110, 0))) {
        mod_link_answer(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_text("Cancel"), ImVec2(110, 0))) {
        mod_link_answer(false);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const ModAuthorUrl* urls, int32_t count) {
    std::vector<ModAuthorPiece> pieces;
    if (!author || !*author) return pieces;
    const std::string text = author;
    if (count < 1 || !urls) return {{text, ""}};
    if (count > 8) count = 8;
    size_t position = 0;
    while (position < text.size()) {
        size_t best = std::string::npos;
        int32_t chosen = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (!urls[i].name[0] || !urls[i].url[0]) continue;
            size_t at = text.find(urls[i].name, position);
            // The earliest name wins, and on a tie the lower index. npos is the largest value, so
            // a name not found never passes. With links for Red and Blue, \"Red, Blue\" becomes
            // link \"Red\", plain \", \", link \"Blue\".
            if (at < best) best = at, chosen = i;
        }
        if (chosen < 0) {
            pieces.push_back({text.substr(position), ""});
            break;
        }
        if (best > position) pieces.push_back({text.substr(position, best - position), ""});
        pieces.push_back({urls[chosen].name, urls[chosen].url});
        // Empty names were skipped above, so this moves forward each time and the loop ends.
        position = best + std::strlen(urls[chosen].name);
    }
    return pieces;
}

void draw_mod_link(const char* label, const char* url, const LauncherTheme& theme) { link_text(label, url, theme); }

void draw_mod_author_line(const char* author, const ModAuthorUrl* urls, int32_t count, const LauncherTheme& theme) {
    if (!author || !*author) return;
    colored_text(theme.text_muted, launcher_text("by: "));
    for (const ModAuthorPiece& piece : mod_author_pieces(author, urls, count)) {
        ImGui::SameLine(0, 0);
        if (piece.url.empty()) colored_text(theme.text_muted, piece.text.c_str());
        else link_text(piece.text.c_str(), piece.url.c_str(), theme);
    }
}

} // namespace tolvane
