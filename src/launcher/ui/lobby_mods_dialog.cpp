/*
 * Runs the modal dialog for a lobby's mods, with one view for the host and one for guests. The
 * host view toggles features through the mod service table and tells the netplay table about each
 * change. The guest view lists the host's set and starts or cancels downloads. The netplay table
 * is queried afresh every frame, so little is kept here: room_mods_open decides whether the dialog
 * shows, and mods_message carries the outcome of the last action to the line above Close.
 */
#include "launcher/ui/lobby_mods_dialog.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/mod_commit_job.hpp"
#include "launcher/core/netplay_table.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/mod_option_row.hpp"
#include "launcher/ui/mod_resources.hpp"
#include "launcher/ui/netplay_records.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {
namespace {

constexpr const char* kDialog = "Lobby Mods";
constexpr float kWrap = 520;

// The looked-up text is used as a printf format with a single argument, so the message and its
// translations must contain exactly one %s. Results longer than 255 bytes are cut.
void set_status(LauncherModel* m, const char* format, const char* name) {
    char text[256];
    std::snprintf(text, sizeof text, launcher_text(format), name);
    launcher_copy_text(m->mods_message, text);
}

void draw_host_list(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* n) {
    const ModServiceTable* t = m->mod_table;
    wrapped_text(theme.text, launcher_text("Everyone in this lobby runs the mods you pick here."),
                 ImGui::GetCursorPosX() + kWrap);
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
    int32_t available = 0, enabled = 0;
    const int32_t count = t->feature_count ? t->feature_count(t->context) : 0;
    auto f = std::make_unique<ModFeatureInfo>();
    for (int32_t i = 0; t->get_feature && i < count; ++i) {
        // One record is reused for every feature. It is cleared first so that fields the table
        // does not fill cannot show values from the previous feature.
        std::memset(f.get(), 0, sizeof *f);
        // Features that are not available are neither drawn nor counted, so a list made only of
        // those ends with the "No mod features installed" text.
        if (!t->get_feature(t->context, i, f.get()) || !launcher_mod_feature_available(t, f.get())) continue;
        ++available;
        enabled += f->enabled != 0;
        ImGui::PushID(i);
        bool on = f->enabled != 0;
        // The checkbox changes only its local copy. The real state is read from the service table
        // again next frame, so a refused change makes the box fall back to its old value.
        if (ImGui::Checkbox("##en", &on)) lobby_set_feature(m, n, f->package_id, f->feature_id, on);
        if (f->needs_attention) {
            ImGui::SameLine();
            colored_text(theme.warning, "!");
            hover_tooltip(f->status, false);
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(f->name);
        ImGui::SameLine();
        ImGui::TextColored(theme_color(theme.text_muted), "(%s %s)", f->package_name[0] ? f->package_name : f->package_id,
                           f->package_version);
        // Options appear only under enabled features. Each is fetched by its index, and one that
        // cannot be read is left out without hiding the rest.
        if (f->enabled && t->get_option) {
            ImGui::Indent();
            for (int32_t k = 0; k < f->option_count; ++k) {
                ModOptionInfo option{};
                if (t->get_option(t->context, f->package_id, f->feature_id, k, &option))
                    draw_mod_option_row(m, f.get(), &option);
            }
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    if (enabled == 0)
        colored_text(theme.text_muted, launcher_text(available > 0 ? "No mods enabled — vanilla match." : "No mod features installed."));
    ImGui::EndChild();
}

// Draws one of three things at the right edge of a row: a progress square for states 0 to 99, a
// download arrow, or a disabled arrow. Progress is tested first, so a row already downloading
// offers no second click. State 45 fills the square to 0.45, while 100 and the negative states
// fall through to an arrow.
void draw_download_cell(LauncherModel* m, LauncherNetplayTable* n, int32_t index, const NetplayLobbyModRecord& mod,
                        int32_t state, bool can_download) {
    const float side = ImGui::GetTextLineHeight() + 4;
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - side);
    char tip[256];
    if (state >= 0 && state <= 99) {
        char overlay[48];
        std::snprintf(overlay, sizeof overlay, launcher_text("Downloading… %d%%"), state);
        ImGui::ProgressBar(float(state) / 100, ImVec2(side, side), "");
        hover_tooltip(overlay, false);
    } else if (can_download) {
        std::snprintf(tip, sizeof tip,
                      launcher_text(mod.installed ? "Get %s %s from the host again (replaces your copy — use this if "
                                                    "the mod is not working)"
                                                  : "Download %s %s from the host"),
                      mod.name, mod.version);
        // The "##get" label is the same in every row and relies on the PushID made by
        // draw_guest_plan.
        if (ImGui::ArrowButton("##get", ImGuiDir_Down)) lobby_download_mod(m, n, index, mod.name);
        hover_tooltip(tip, false);
    } else {
        std::snprintf(tip, sizeof tip, launcher_text("%s %s cannot be downloaded from the host in this build"), mod.name,
                      mod.version);
        ImGui::BeginDisabled();
        ImGui::ArrowButton("##get", ImGuiDir_Down);
        ImGui::EndDisabled();
        hover_tooltip(tip, true);
    }
}

// Prints one line for each newline-separated part of host_runs and skips empty parts, so "a\n\nb"
// gives two lines. The parts are printed by length straight from the record, which the caller has
// terminated with a zero byte.
void draw_host_runs(const NetplayLobbyModRecord& mod, const LauncherTheme& theme) {
    const char* lines = mod.host_runs;
    ImGui::Indent();
    while (*lines) {
        const char* end = std::strchr(lines, '\n');
        const int length = end ? int(end - lines) : int(std::strlen(lines));
        if (length > 0) ImGui::TextColored(theme_color(theme.text_muted), "host runs: %.*s", length, lines);
        if (!end) break;
        lines = end + 1;
    }
    ImGui::Unindent();
}

// Shows the host's set row by row, then one of three endings chosen by the counts: what is missing
// and how to get it, everything present, or no mods at all.
void draw_guest_plan(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* n) {
    const ModServiceTable* t = m->mod_table;
    const float wrap = ImGui::GetCursorPosX() + kWrap;
    wrapped_text(theme.text,
                 launcher_text("The host picks this lobby's mods. You will run this set when the match starts."), wrap);
    const int32_t count = n->lobby_mod_count ? n->lobby_mod_count(n->context) : 0;
    const int32_t missing = n->missing_mod_count ? n->missing_mod_count(n->context) : 0;
    // -1 stands for no download in progress, and a table without this callback is treated the same
    // way.
    const int32_t progress = n->mod_download_progress ? n->mod_download_progress(n->context) : -1;
    const bool can_download = n->can_download_mods && n->can_download_mods(n->context);
    bool wrong_image = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
    for (int32_t i = 0; n->get_lobby_mod && i < count; ++i) {
        NetplayLobbyModRecord mod{};
        if (!n->get_lobby_mod(n->context, i, &mod)) continue;
        // The text fields are given a closing zero before the search and the drawing below, so
        // reading stops inside each array.
        mod.name[sizeof mod.name - 1] = mod.version[sizeof mod.version - 1] = mod.note[sizeof mod.note - 1] = 0;
        mod.package_id[sizeof mod.package_id - 1] = mod.host_runs[sizeof mod.host_runs - 1] = 0;
        // Installed packages that the mod service does not consider usable get no row. The loop
        // index still counts them, so it remains the right index for the table's state and
        // download calls.
        if (mod.installed && !launcher_mod_package_usable(t, mod.package_id)) continue;
        // The hint about a different dump depends on the table's note containing the lowercase
        // word "image" for a mod that is not installed. Rewording those notes would silence it.
        if (!mod.installed && std::strstr(mod.note, "image")) wrong_image = true;
        const int32_t state = n->mod_download_state ? n->mod_download_state(n->context, i) : -1;
        ImGui::PushID(i);
        colored_text(mod.installed ? theme.success : theme.warning, mod.installed ? "OK" : "--");
        ImGui::SameLine();
        ImGui::TextUnformatted(mod.name);
        ImGui::SameLine();
        colored_text(theme.text_muted, lobby_mod_row_text(mod, state).c_str());
        draw_download_cell(m, n, i, mod, state, can_download);
        draw_host_runs(mod, theme);
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (missing > 0) {
        char text[320];
        std::snprintf(text, sizeof text, launcher_text("%d mod(s) unavailable. The match cannot start until they are."),
                      missing);
        wrapped_text(theme.warning, text, wrap);
        if (wrong_image)
            wrapped_text(theme.warning,
                         launcher_text("One or more mods target a different dump of this game than yours. Downloading "
                                       "will not help — the host and you need the same disc image."),
                         wrap);
        if (can_download) {
            std::snprintf(text, sizeof text,
                          launcher_text("Download All fetches the %d missing mod(s) one after another; the arrow beside "
                                        "a row fetches just that one. Downloading runs the host's code on your machine "
                                        "— only accept mods from a host you trust."),
                          missing);
            wrapped_text(theme.text_muted, text, wrap);
            // While a download runs, its bar and Cancel take the place of the download button, so
            // a second batch cannot be started from here.
            if (progress >= 0) {
                ImGui::ProgressBar(float(progress) / 100, ImVec2(320, 0));
                ImGui::SameLine();
                if (ImGui::Button(launcher_text("Cancel"), ImVec2(100, 0)) && n->cancel_mod_download)
                    n->cancel_mod_download(n->context);
            } else if (ImGui::Button(launcher_text(missing == 1 ? "Download" : "Download All"), ImVec2(200, 0))) {
                // A missing callback and a refused start are reported with the same message.
                if (!n->download_all_mods || !n->download_all_mods(n->context))
                    launcher_copy_text(m->mods_message, "The download did not start. Leave and re-join to be offered "
                                                        "these mods, or install them yourself.");
            }
        } else {
            wrapped_text(theme.text_muted,
                         launcher_text("This build cannot download mods from the host yet. Install them yourself to "
                                       "play. You can stay in the lobby — the match simply will not start until every "
                                       "player has them."),
                         wrap);
        }
        // The buffer starts zeroed, and the error is shown only when the callback returns true and
        // wrote some text. The longest error with its English prefix stays below the 320 bytes of
        // text.
        char error[256] = {};
        if (n->mod_transfer_error && n->mod_transfer_error(n->context, error, sizeof error) && error[0]) {
            error[sizeof error - 1] = 0;
            std::snprintf(text, sizeof text, launcher_text("Transfer failed: %s"), error);
            wrapped_text(theme.warning, text, wrap);
        }
    } else if (count > 0) {
        colored_text(theme.success, launcher_text("You have every mod this lobby needs."));
    } else {
        colored_text(theme.text_muted, launcher_text("The host has not enabled any mods — vanilla match."));
    }
}

} // namespace

// The version is followed by at most one remark: a failed download (-2) outranks the table's note,
// and the note outranks "not installed". Version 1.2 of a built-in mod in state -2 reads "1.2  —
// download failed  [built-in]".
std::string lobby_mod_row_text(const NetplayLobbyModRecord& mod, int32_t state) {
    std::string text = mod.version;
    const char* note = state == -2 ? "download failed" : mod.note[0] ? mod.note : !mod.installed ? "not installed" : "";
    if (*note) text += std::string("  — ") + note;
    if (mod.built_in) text += "  [built-in]";
    return text;
}

// A positive result means the download started and clears the old message. -2 means another one is
// running and must be tested before the general failure case, which would also match it. A missing
// table or callback counts as 0, a failure.
void lobby_download_mod(LauncherModel* m, LauncherNetplayTable* n, int32_t index, const char* name) {
    const int32_t result = n && n->download_mod ? n->download_mod(n->context, index) : 0;
    if (result == -2) set_status(m, "Already downloading — let it finish, then get %s.", name);
    else if (result <= 0) set_status(m, "Could not start the download for %s.", name);
    else m->mods_message[0] = 0;
}

// The service table is changed first. If it refuses, the error is reported and the lobby is not
// told, so guests are not notified of a change that did not happen.
void lobby_set_feature(LauncherModel* m, LauncherNetplayTable* n, const char* package_id, const char* feature_id,
                       bool enable) {
    const ModServiceTable* t = m->mod_table;
    if (!t || !t->set_feature_enabled || !t->set_feature_enabled(t->context, package_id, feature_id, enable ? 1 : 0)) {
        report_mod_error(m);
        return;
    }
    if (n && n->lobby_mods_changed) n->lobby_mods_changed(n->context);
    // Asked only on enabling, and after the lobby has been notified, since the feature is already
    // on at this point.
    if (enable) prompt_missing_mod_resources(m, package_id, feature_id, 0);
}

void draw_lobby_mods_dialog(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* n, bool host) {
    LauncherNetplayPages& pages = m->netplay_pages;
    // While the built-in browser is open the dialog is not drawn, but room_mods_open keeps its
    // value, so the dialog comes back once the browser closes.
    if (!pages.room_mods_open || !m->mod_table || g_builtin_browser.open) return;
    // Opened only when it is not open yet, because this code runs every frame and the popup should
    // be requested once.
    if (!ImGui::IsPopupOpen(kDialog)) ImGui::OpenPopup(kDialog);
    bool open = true;
    if (!ImGui::BeginPopupModal(kDialog, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close button makes ImGui return false with open cleared. The page flag
        // has to be cleared as well, or the next frame would open the dialog again. EndPopup must
        // not be called on this path.
        if (!open) pages.room_mods_open = 0;
        return;
    }
    if (host) draw_host_list(m, theme, n);
    else draw_guest_plan(m, theme, n);
    if (m->mods_message[0]) wrapped_text(theme.warning, m->mods_message, ImGui::GetCursorPosX() + kWrap);
    if (ImGui::Button(launcher_text("Close"), ImVec2(120, 0)) || !open) {
        // The flag and the popup are closed together: with the flag left set, the IsPopupOpen test
        // above would reopen the dialog on the next frame.
        pages.room_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace tolvane
