/*
 * Shows the host's credits inside a bordered child window as tall as its content, with a fixed
 * note taking the place of a missing model or of null or empty text.
 */
#include "launcher/ui/credits_page.hpp"

#include <imgui.h>

#include "launcher/ui/drawing.hpp"
#include "launcher/ui/settings_rows.hpp"

namespace tolvane {

const char* credits_page_text(const LauncherModel* m) {
    return m && m->credits_text && *m->credits_text ? m->credits_text
                                                     : "Credits have not been supplied for this title.";
}

void draw_credits_page(LauncherModel* m, const LauncherTheme& theme) {
    begin_child_window("credits_page", ImVec2(0, 0), kChildBorders | kChildAutoResizeY);
    draw_section_header("CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme.text));
    ImGui::PushTextWrapPos(0);
    // Unformatted output keeps a percent sign in the text literal.
    ImGui::TextUnformatted(credits_page_text(m));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    end_child_window();
}

} // namespace tolvane
