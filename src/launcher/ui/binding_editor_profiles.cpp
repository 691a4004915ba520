/*
 * Draws the buttons that save, rename and delete the selected player's controller profile, and the
 * dialogs behind the rename buttons. Save and delete act on the click, while a rename takes two
 * steps: open_rename copies the current name into a global RenameDialog and marks it open, then
 * draw_rename shows it and passes the edited name on. Both public functions must therefore run
 * while the editor is drawn, since the buttons alone never show a dialog.
 */
#include "launcher/ui/binding_editor_profiles.hpp"

#include <imgui.h>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/input/adapter/controller_assignment.hpp"
#include "launcher/input/adapter/snes_gamepad_map.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

// One rename dialog per profile family, kept for the process.
struct RenameDialog {
    const char* title;
    const char* prompt;
    const char* field;
    // Takes the player number counted from 1, hence p + 1 at the call, while the model's arrays
    // are indexed from 0.
    void (*rename)(LauncherModel*, int32_t, const char*);
    char name[64];
    uint8_t open;
};
RenameDialog g_snes_rename{"Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                           snes_set_controller_name, {}, 0};
RenameDialog g_n64_rename{"Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", n64_controller_rename,
                          {}, 0};
RenameDialog g_psx_rename{"Rename Gamepad", "Display name for this gamepad:", "##rename_pad", psx_controller_rename, {},
                          0};
// ImGui time at which the notice disappears; a save at 10.0 s sets 12.5, and the initial 0 shows
// nothing.
double g_n64_saved_until = 0;

// Refers to the item drawn just before the call. AllowWhenDisabled keeps the explanation available
// while the buttons are greyed out.
void hover(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", launcher_text(text));
}

void open_rename(RenameDialog& d, const LauncherModel* m, int p) {
    launcher_copy_text(d.name, m->device_name[p]);
    d.open = 1;
}

// "Delete" 130 wide, 130 before the right edge when the line has not passed it.
bool right_button(const char* label) {
    ImGui::SameLine();
    const float x = ImGui::GetWindowContentRegionMax().x - 130;
    // Only ever moves right: with the content ending at 800 the button starts at 670, but a line
    // already at 700 stays there, so earlier buttons are not covered.
    if (ImGui::GetCursorPosX() < x) ImGui::SetCursorPosX(x);
    return ImGui::Button(launcher_text(label), ImVec2(130, 0));
}

void draw_rename(RenameDialog& d, LauncherModel* m, int p) {
    // EndPopup may only run after a successful begin, hence the early return.
    if (!begin_dialog(d.title, d.open)) return;
    ImGui::TextUnformatted(launcher_text(d.prompt));
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText(d.field, d.name, sizeof d.name, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(launcher_text("Cancel"), ImVec2(120, 0))) close_dialog(&d.open);
    ImGui::SameLine();
    ImGui::BeginDisabled(!d.name[0]);
    const bool ok = ImGui::Button(launcher_text("OK"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter in the text field does not go through the disabled OK button, so the empty name is
    // tested again here.
    if ((ok || enter) && d.name[0]) {
        d.rename(m, p + 1, d.name);
        close_dialog(&d.open);
    }
    ImGui::EndPopup();
}

} // namespace

void draw_controller_profile_buttons(LauncherModel* m, const LauncherTheme& theme, int p) {
    const bool snes = profile_is(m, "snes"), n64 = profile_is(m, "n64"), psx = is_psx(m);
    if (!snes && !n64 && !psx) return;
    // Source 2 with an empty guid has no controller to act on, so the buttons stay visible but
    // disabled.
    const bool usable = m->settings.player_source[p] == 2 && m->settings.player_guid[p][0];
    ImGui::BeginDisabled(!usable);
    if (snes) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Save Profile"))) snes_save_controller_profile(m, p + 1);
        hover("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Rename"))) open_rename(g_snes_rename, m, p);
        if (right_button("Delete Profile")) snes_clear_controller_profile(m, p + 1);
        hover("Forget this controller's saved profile. The mapping in use is not changed.");
    } else if (n64) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Save Profile"))) {
            n64_controller_save_profile(m, p + 1);
            g_n64_saved_until = ImGui::GetTime() + 2.5;
        }
        hover("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Rename Gamepad"))) open_rename(g_n64_rename, m, p);
        if (right_button("Delete Gamepad")) n64_controller_forget(m, p + 1);
        hover("Forget this controller's saved mapping, name and deadzone.");
    } else {
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Rename Gamepad"))) open_rename(g_psx_rename, m, p);
        if (right_button("Delete Gamepad")) psx_controller_forget(m, p + 1);
    }
    ImGui::EndDisabled();
    if (n64 && ImGui::GetTime() < g_n64_saved_until)
        ImGui::TextColored(theme_color(theme.url_text), "%s", launcher_text("Input Profile Saved!"));
}

void draw_controller_rename_dialogs(LauncherModel* m, int p) {
    draw_rename(g_snes_rename, m, p);
    draw_rename(g_n64_rename, m, p);
    draw_rename(g_psx_rename, m, p);
}

} // namespace tolvane
