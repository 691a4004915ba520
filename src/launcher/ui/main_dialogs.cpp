/*
 * Draws the launcher's modal dialogs: the BIOS switch, the BIOS that is not ready, two FMV
 * rebuilds, skipping the launcher and restoring defaults. A flag in LauncherModel opens each one,
 * and its buttons hand the choice to launcher_model functions. The BIOS and FMV dialogs then read
 * their flag again and close once it is cleared, while the last two close directly on a button
 * press. The draw functions are meant to be called every frame, whether or not a dialog is open.
 */
#include "launcher/ui/main_dialogs.hpp"

#include <imgui.h>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_job.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {
namespace {

// ImGui takes the wrap position in window coordinates, so the width is added to the cursor's
// current x. A null color keeps the style's text color; the color is pushed and popped under the
// same test to keep the stack balanced.
void wrapped(float width, const char* text, const LauncherColor* color = nullptr) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, theme_color(*color));
    ImGui::TextUnformatted(launcher_text(text));
    if (color) ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

bool build_source(const LauncherModel* m) { return m->build_tools_present != 0; }

// The Generate button of the BIOS dialogs; true when pressed while enabled.
bool generate_button(const LauncherModel* m) {
    // A host that can prepare a BIOS itself supplies its own label; the rebuild wording is for a
    // build from source.
    bool can_prepare = launcher_model_can_prepare_bios(m) != 0;
    const char* label = can_prepare ? launcher_model_get_bios_prepare_button(m) : "Generate & rebuild\xE2\x80\xA6";
    const char* tip = generate_button_tooltip(m);
    // The tooltip doubles as the enabled state: null means the button works, and any text is the
    // reason it does not.
    ImGui::BeginDisabled(tip != nullptr);
    bool pressed = ImGui::Button(launcher_text(label), ImVec2(200, 32));
    ImGui::EndDisabled();
    // ImGui reports no hover for a disabled item by default, so the flag is needed to show the
    // reason exactly when the button is greyed out.
    if (tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", launcher_text(tip));
    return pressed && !tip;
}

// A null or empty path shows the "none" text instead of the prefix and path.
void selected_line(const LauncherTheme& theme, const char* prefix, const char* path, const char* none) {
    ImGui::Dummy(ImVec2(0, 8));
    if (path && *path) {
        ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(prefix));
        ImGui::SameLine();
        // The path is passed as an argument, not as the format, so a percent sign in a file name
        // is printed as it stands.
        ImGui::TextWrapped("%s", path);
    } else {
        ImGui::TextColored(theme_color(theme.text_muted), "%s", launcher_text(none));
    }
}

// The status wraps with the dialog's text.
void status_line(const LauncherModel* m, const LauncherTheme& theme, float width) {
    if (m->bios_message[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        wrapped(width, m->bios_message, &theme.warning);
    }
    ImGui::Dummy(ImVec2(0, 12));
}

// "Use OpenBIOS": 130 wide, or as wide as its label needs.
bool use_builtin_button() {
    const char* label = launcher_text("Use OpenBIOS");
    // Button width in ImGui includes the frame padding on both sides. A label 120 wide with a
    // padding of 8 needs 136 and gets it, while one 90 wide stays at 130.
    const float w = ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x;
    return ImGui::Button(label, ImVec2(w > 130 ? w : 130, 32));
}

// Ends the popup as well, so it has to be the last call of a dialog that begin_dialog opened, made
// once. The close comes first because ImGui closes the popup still being built.
void close_when(bool cleared) {
    if (cleared) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Shared body of the FMV prompts. The flag comes as a pointer because the handlers receive only
// the model and may clear it during this call; reading it again at the end lets the dialog close
// in the same frame.
void fmv_dialog(LauncherModel* m, const LauncherTheme& theme, const char* title, uint8_t* flag, const char* text,
                const char* warning, const char* note, const char* start, float start_width,
                void (*on_start)(LauncherModel*), void (*on_cancel)(LauncherModel*)) {
    if (!begin_dialog(title, *flag)) return;
    wrapped(460, text);
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(460, warning, &theme.warning);
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(460, note, &theme.text_muted);
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(launcher_text(start), ImVec2(start_width, 32))) on_start(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_text("Cancel"), ImVec2(100, 32))) on_cancel(m);
    close_when(!*flag);
}

} // namespace

// Returns null when Generate can be used. A host that prepares the BIOS itself passes at once;
// otherwise build tools and a selected disc are both needed. With tools but no disc the text asks
// for a disc, and without tools it says that Generate is unavailable.
const char* generate_button_tooltip(const LauncherModel* m) {
    if (launcher_model_can_prepare_bios(m)) return nullptr;
    if (m->has_content && m->content_path[0] && build_source(m)) return nullptr;
    if (build_source(m)) return "Select a disc image first";
    return "Generate is unavailable (project/SDK not found).\nLaunch from Cindervale Launcher, or run the game from "
           "its source tree (src/current).";
}

void draw_bios_dialogs(LauncherModel* m, const LauncherTheme& theme) {
    if (begin_dialog("Switch BIOS?", m->bios_switch_pending)) {
        wrapped(420, launcher_model_can_prepare_bios(m)
                         ? launcher_model_get_bios_prepare_text(m)
                         : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will "
                           "emit its BIOS C and rebuild the game binary with your current disc and toolchain. "
                           "OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS instead.");
        selected_line(theme, "Selected:", m->bios_pending_path, "Selected: OpenBIOS");
        status_line(m, theme, 420);
        if (generate_button(m)) launcher_model_confirm_bios_switch(m);
        ImGui::SameLine();
        if (use_builtin_button()) {
            // The pending switch is dropped first, then the built-in BIOS is chosen through the
            // ordinary path setter.
            launcher_model_cancel_bios_switch(m);
            launcher_model_set_bios_path(m, launcher_model_builtin_bios_path(m));
        }
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Cancel"), ImVec2(100, 32))) launcher_model_cancel_bios_switch(m);
        // Tested after all the buttons, so whichever of them cleared the flag closes the dialog in
        // this frame.
        close_when(!m->bios_switch_pending);
    }
    // A host with a BIOS file of its own needs no build for a BIOS.
    const bool own_bios = launcher_model_builtin_bios_path(m)[0] != 0;
    if (begin_dialog("BIOS not ready to Play", m->bios_not_ready_prompt)) {
        // The host's own preparation text has priority; only without it does the wording depend on
        // whether the host has a BIOS file of its own.
        wrapped(440, launcher_model_can_prepare_bios(m) ? launcher_model_get_bios_prepare_text(m)
                     : own_bios
                         ? "The selected file is not a retail BIOS of this console. Use OpenBIOS switches to the open "
                           "BIOS that comes with this program, whose BIOS services are emulated, and the game can "
                           "start; or choose a retail BIOS dump on the SYSTEM page, or cancel and keep the current "
                           "selection."
                         : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                           "(same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and "
                           "keep the current selection.");
        // An empty path reads as "none" for a host with its own BIOS file and as OpenBIOS for a
        // build from source.
        selected_line(theme, "Current selection:", m->settings.bios_path,
                      own_bios ? "Current selection: none" : "Current selection: OpenBIOS");
        status_line(m, theme, 440);
        // Leaves out the SameLine together with the button, so that Use OpenBIOS starts the row
        // when Generate is not offered.
        if (!own_bios) {
            if (generate_button(m)) launcher_model_prepare_bios_for_play(m);
            ImGui::SameLine();
        }
        if (use_builtin_button()) launcher_model_play_with_builtin_bios(m);
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Cancel"), ImVec2(100, 32))) launcher_model_dismiss_bios_not_ready(m);
        close_when(!m->bios_not_ready_prompt);
    }
    // This prompt and the next have separate flags and handlers, so starting or cancelling one
    // does not go through the other's functions.
    fmv_dialog(m, theme, "Optimize FMV Playback?", &m->fmv_optimize_prompt,
               "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
               "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
               "generated C is reused; the setup wizard is not run.",
               "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
               "relaunches.",
               "Each peer may run this independently for rollback netplay. Digests must still match.",
               "Start training", 160, launcher_model_start_fmv_optimize, launcher_model_cancel_fmv_optimize);
    fmv_dialog(m, theme, "Apply FMV Timing Opt?", &m->fmv_timing_prompt,
               "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
               "It does not disable load-delay and does not run PGO training.",
               "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
               "Both peers need the same load_charge_batch setting for matching rollback digests.",
               "Generate & rebuild", 180, launcher_model_start_fmv_timing, launcher_model_cancel_fmv_timing);
}

// Either button closes the popup itself, without waiting for the flag to change. EndPopup is
// reached on each path once begin_dialog has returned true, as ImGui requires.
void draw_skip_launcher_dialog(LauncherModel* m, const LauncherTheme&) {
    if (!begin_dialog("Skip the launcher on boot?", m->skip_launcher_confirm)) return;
    wrapped(420, "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
                 "\"SkipLauncher = 0\" in config.ini to bring it back.");
    ImGui::Spacing();
    if (ImGui::Button(launcher_text("Cancel"), ImVec2(120, 0))) {
        launcher_model_cancel_skip_launcher(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The setting changes only through this button; Cancel goes to its own model function. A
    // height of 0 gives ImGui's default button height.
    if (ImGui::Button(launcher_text("Skip on Boot"), ImVec2(140, 0))) {
        launcher_model_confirm_skip_launcher(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Built like the skip dialog above: the flag opens it, and both buttons call the model and then
// close the popup.
void draw_restore_defaults_dialog(LauncherModel* m, const LauncherTheme&) {
    if (!begin_dialog("Restore default settings?", m->restore_defaults_confirm)) return;
    wrapped(420, "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                 "states are not changed.");
    ImGui::Spacing();
    if (ImGui::Button(launcher_text("Cancel"), ImVec2(120, 0))) {
        launcher_model_cancel_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Takes effect at once, with no further question, so this dialog is the only confirmation on
    // this path.
    if (ImGui::Button(launcher_text("Restore Defaults"), ImVec2(150, 0))) {
        launcher_model_restore_default_settings(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace tolvane
