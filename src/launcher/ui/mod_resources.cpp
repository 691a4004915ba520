/*
 * Lets the user choose the files and folders that mod features need and passes the chosen paths to
 * the mod service table. pick_mod_feature_resource opens a file or folder request; its callback
 * either sets the path or starts a content import, then tells the caller's done function. Picks
 * start from a feature's file rows, from a chain that asks for missing required files one after
 * another, and from the lobby modal. Two globals decide when that modal opens: the missing list it
 * last saw and whether it is still wanted.
 */
#include "launcher/ui/mod_resources.hpp"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "launcher/core/file_url.hpp"
#include "launcher/core/launcher_job.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/netplay_table.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/netplay_records.hpp"

namespace tolvane {
namespace {

constexpr const char* kFilesNeeded = "Mod files needed";
// Compared with the resource's own description text, so it must match that text exactly and stay
// untranslated.
constexpr const char* kTexturePack = "HD texture pack";
constexpr float kModalWrap = 520;

// The lobby modal's auto-open state: the missing list it last saw.
std::string g_missing_signature;
// Also handed to ImGui as the modal's open flag, so the title bar's close button clears it.
bool g_files_needed_wanted = false;

// Both spellings mean a folder; any other kind is picked as a file.
bool wants_folder(const SarvikLauncherCModResource& r) {
    return std::strcmp(r.kind, "directory") == 0 || std::strcmp(r.kind, "folder") == 0;
}

bool is_texture_pack(const SarvikLauncherCModResource& r) {
    return std::strcmp(r.pattern_description, kTexturePack) == 0;
}

// Translates the format, then fills in the label, so a format needs exactly one %s. The label goes
// in untranslated, and text beyond the buffer is cut.
void set_status(LauncherModel* m, const char* format, const char* label) {
    char text[256];
    std::snprintf(text, sizeof text, launcher_text(format), label);
    launcher_copy_text(m->mods_message, text);
}

void open_folder(LauncherModel* m, const SarvikLauncherCModResource& r) {
    std::string url, error;
    if (make_folder_url(r.path, &url, &error) && SDL_OpenURL(url.c_str()) == 0) {
        set_status(m, "%s opened.", r.label);
        return;
    }
    // Takes the most specific reason available: the one from building the URL, then SDL's, then a
    // general sentence.
    if (error.empty()) error = SDL_GetError();
    if (error.empty()) error = launcher_text("The system folder opener failed.");
    set_status(m, "Could not open folder: %s", error.c_str());
}

// The order of the tests matters. A satisfied resource never shows a warning, and the two "nothing
// installed" texts stay muted even for a required one. After that, a required resource or one with
// a path that did not satisfy gets the warning colour, and an optional one without a path stays
// muted.
ImVec4 status_color(const SarvikLauncherCModResource& r, const LauncherTheme& theme) {
    if (r.satisfied) return is_texture_pack(r) ? ImVec4(0.25f, 0.8f, 0.35f, 1.0f) : theme_color(theme.url_text);
    if (std::strcmp(r.status, "Not installed") == 0 || std::strcmp(r.status, "No texture pack installed") == 0)
        return theme_color(theme.text_muted);
    return theme_color(r.required || r.path[0] ? theme.warning : theme.text_muted);
}

void draw_resource(LauncherModel* m, const LauncherTheme& theme, const ModFeatureInfo& f,
                   const SarvikLauncherCModResource& r) {
    ImGui::PushID(r.id);
    if (r.required) {
        ImGui::TextUnformatted(r.label);
    } else {
        ImGui::Text("%s %s", r.label, launcher_text("(optional)"));
    }
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    ImGui::PushStyleColor(ImGuiCol_Text, status_color(r, theme));
    ImGui::TextWrapped("%s", r.status[0] ? r.status : launcher_text("Not selected"));
    ImGui::PopStyleColor();
    if (r.path[0]) {
        colored_text(theme.text_muted, launcher_file_name_of(r.path));
        hover_tooltip(r.path, false);
    }
    // The labels come back as untranslated keys, so they pass through launcher_text when drawn.
    const ModResourceButtons buttons = mod_resource_buttons(r);
    // Needs no done function, because the row is drawn from a freshly read record in later frames.
    if (ImGui::Button(launcher_text(buttons.select))) pick_mod_feature_resource(m, f.package_id, f.feature_id, r, nullptr);
    if (buttons.clear) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Clear selection"))) mod_clear_resource(m, f, r);
    }
    if (buttons.open_folder) {
        ImGui::SameLine();
        if (ImGui::Button(launcher_text("Open folder"))) open_folder(m, r);
    }
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 4));
}

} // namespace

// An optional folder with a path gets "Change folder" with both extra buttons; a required file
// with a path gets "Change file" and neither. A required resource can be changed but not cleared,
// and a texture pack keeps one label whether or not a path is set.
ModResourceButtons mod_resource_buttons(const SarvikLauncherCModResource& r) {
    const bool folder = wants_folder(r), chosen = r.path[0] != 0;
    const char* select = is_texture_pack(r) ? "Select Texture Pack Folder"
                         : chosen           ? (folder ? "Change folder" : "Change file")
                                            : (folder ? "Select folder" : "Select file");
    return {select, !r.required && chosen, folder && chosen};
}

// Does nothing, and says nothing, when the table cannot set resources; a refusal is reported.
void mod_clear_resource(LauncherModel* m, const ModFeatureInfo& f, const SarvikLauncherCModResource& r) {
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    if (!t || !t->set_resource) return;
    if (t->set_resource(t->context, f.package_id, f.feature_id, r.id, ""))
        set_status(m, "%s selection cleared. Changes apply on PLAY.", r.label);
    else
        report_mod_error(m);
}

bool mod_table_offers_resources(const ModServiceTable* t) {
    return t && t->resource_count && t->get_resource && t->set_resource;
}

// Empty pieces are dropped, so "*.bin,;*.iso" gives two patterns. Blanks are kept: "a, b" gives
// "a" and " b". Null text gives an empty list.
std::vector<std::string> split_nonempty(const char* text, const char* separators) {
    std::vector<std::string> patterns;
    std::string piece;
    for (const char* p = text ? text : "";; ++p) {
        // The terminator counts as a separator, so the last piece is stored before the loop ends.
        if (*p == '\0' || std::strchr(separators, *p)) {
            if (!piece.empty()) patterns.push_back(piece);
            piece.clear();
            if (!*p) break;
        } else {
            piece += *p;
        }
    }
    return patterns;
}

std::vector<std::string> mod_resource_patterns(const char* text) { return split_nonempty(text, ",;"); }

// `done` may be empty. It gets a null path on cancel, the path with true once the table accepted
// it, and the path with false when the table refused it or an import was started.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const SarvikLauncherCModResource& r, ModResourceDone done) {
    if (!m || !m->mod_table || !m->mod_table->set_resource) return;
    const bool import = r.import_as_content && m->mod_table->import_content;
    // Copies the ids and the label, because the callback may run after the caller's record is
    // gone: draw_mod_feature_files frees its record on return. The model is held by pointer and
    // must outlive the request.
    auto finish = [m, package = std::string(package_id), feature = std::string(feature_id), id = std::string(r.id),
                   label = std::string(r.label), import, done](const char* path) {
        if (!path) {
            if (done) done(nullptr, false);
            return;
        }
        if (import) {
            launcher_model_start_content_import(m, package.c_str(), feature.c_str(), id.c_str(), path);
            // False because the import has only been started here, so a chain of prompts stops at
            // this resource.
            if (done) done(path, false);
            return;
        }
        const ModServiceTable* t = m->mod_table;
        const bool ok = t->set_resource(t->context, package.c_str(), feature.c_str(), id.c_str(), path) != 0;
        if (ok) set_status(m, "%s verified. Changes apply on PLAY.", label.c_str());
        else report_mod_error(m);
        if (done) done(path, ok);
    };
    if (wants_folder(r)) pick_folder(m, r.label, finish);
    else pick_file(m, r.label, mod_resource_patterns(r.patterns), r.pattern_description, finish);
}

// Opens at most one request per call and continues from its callback. With resource 0 set and 1
// and 2 missing, it asks for 1; once that is accepted it restarts at 2 and asks for it, then
// restarts at 3 and finds nothing more. A cancel, a refusal or an import ends the chain.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int32_t start) {
    if (!m || !mod_table_offers_resources(m->mod_table)) return;
    const ModServiceTable* t = m->mod_table;
    const int32_t count = t->resource_count(t->context, package_id, feature_id);
    auto r = std::make_unique<SarvikLauncherCModResource>();
    for (int32_t i = start < 0 ? 0 : start; i < count; ++i) {
        std::memset(r.get(), 0, sizeof *r);
        if (!t->get_resource(t->context, package_id, feature_id, i, r.get())) continue;
        // Only an empty path counts as missing here; a path that is set but not satisfied is
        // passed over.
        if (!r->required || r->path[0]) continue;
        auto next = [m, package = std::string(package_id), feature = std::string(feature_id), i,
                     label = std::string(r->label)](const char* path, bool ok) {
            if (ok) prompt_missing_mod_resources(m, package.c_str(), feature.c_str(), i + 1);
            else if (!path) set_status(m, "%s not selected. Select it under Files before PLAY.", label.c_str());
        };
        pick_mod_feature_resource(m, package_id, feature_id, *r, next);
        return;
    }
}

void draw_mod_feature_files(LauncherModel* m, const LauncherTheme& theme, const ModFeatureInfo& f) {
    if (!m || !mod_table_offers_resources(m->mod_table)) return;
    const ModServiceTable* t = m->mod_table;
    const int32_t count = t->resource_count(t->context, f.package_id, f.feature_id);
    // Leaves before the separator and the heading, so a feature without files adds nothing to the
    // page.
    if (count <= 0) return;
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    colored_text(theme.accent, launcher_text("Files"));
    auto r = std::make_unique<SarvikLauncherCModResource>();
    for (int32_t i = 0; i < count; ++i) {
        // The record is reused, so clearing it keeps one resource's fields from showing up in the
        // next.
        std::memset(r.get(), 0, sizeof *r);
        if (t->get_resource(t->context, f.package_id, f.feature_id, i, r.get())) draw_resource(m, theme, f, *r);
    }
}

// Walks the lobby's mods, their features and the resources of each, and keeps the required ones
// not yet satisfied. It only reads, so it does not ask for set_resource. A mod that is not
// installed is skipped.
std::vector<LobbyModResource> collect_missing_lobby_mod_resources(LauncherModel* m, LauncherNetplayTable* n) {
    std::vector<LobbyModResource> missing;
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    if (!t || !t->resource_count || !t->get_resource || !n || !n->lobby_mod_count || !n->get_lobby_mod) return missing;
    const int32_t mods = n->lobby_mod_count(n->context);
    auto r = std::make_unique<SarvikLauncherCModResource>();
    for (int32_t i = 0; i < mods; ++i) {
        NetplayLobbyModRecord mod{};
        if (!n->get_lobby_mod(n->context, i, &mod) || !mod.installed) continue;
        // Terminates the fixed-size fields before they are used as C strings, so a completely
        // filled field cannot be read past its end.
        mod.package_id[sizeof mod.package_id - 1] = mod.name[sizeof mod.name - 1] = 0;
        mod.feature_ids[sizeof mod.feature_ids - 1] = 0;
        for (const std::string& feature : split_nonempty(mod.feature_ids, ",")) {
            const int32_t count = t->resource_count(t->context, mod.package_id, feature.c_str());
            for (int32_t k = 0; k < count; ++k) {
                std::memset(r.get(), 0, sizeof *r);
                if (!t->get_resource(t->context, mod.package_id, feature.c_str(), k, r.get())) continue;
                // Tests satisfaction and not the path, so a chosen file that does not satisfy the
                // resource still counts as missing.
                if (!r->required || r->satisfied) continue;
                bool listed = false;
                // Resources with equal labels are listed once, under the first mod and feature
                // that asked for them; a pick from the modal sets the path for that one.
                for (const LobbyModResource& e : missing) listed |= std::strcmp(e.resource.label, r->label) == 0;
                if (!listed) missing.push_back({mod.package_id, feature, mod.name, *r});
            }
        }
    }
    return missing;
}

// Joins the missing entries into a signature and wants the modal when that text is new or has
// grown. After a dismissal, going from "p/f/a;p/f/b;" to "p/f/a;" leaves it closed, while a later
// longer list brings it back. Lengths of text are compared, not counts of entries. An empty list
// resets both globals, so the next missing file opens the modal again.
bool mod_files_needed_wanted(const std::vector<LobbyModResource>& missing) {
    if (missing.empty()) {
        g_missing_signature.clear();
        g_files_needed_wanted = false;
        return false;
    }
    std::string signature;
    for (const LobbyModResource& e : missing) signature += e.package_id + "/" + e.feature_id + "/" + e.resource.id + ";";
    if (signature != g_missing_signature && (signature.size() > g_missing_signature.size() || g_missing_signature.empty()))
        g_files_needed_wanted = true;
    g_missing_signature = signature;
    return g_files_needed_wanted;
}

// Keeps the signature, so the same list does not reopen the modal on the next frame.
void mod_files_needed_dismiss() { g_files_needed_wanted = false; }

void draw_mod_files_needed_modal(LauncherModel* m, const LauncherTheme& theme, LauncherNetplayTable* n, bool host) {
    const std::vector<LobbyModResource> missing = collect_missing_lobby_mod_resources(m, n);
    // Waits while the built-in browser is open; the wanted flag stays set, so the modal opens once
    // the browser has closed.
    if (mod_files_needed_wanted(missing) && !g_builtin_browser.open && !ImGui::IsPopupOpen(kFilesNeeded))
        ImGui::OpenPopup(kFilesNeeded);
    // When the last missing file is settled, the check above has cleared the flag, and ImGui
    // closes the modal on its own.
    if (!ImGui::BeginPopupModal(kFilesNeeded, &g_files_needed_wanted, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const float wrap = ImGui::GetCursorPosX() + kModalWrap;
    wrapped_text(theme.text,
                 launcher_text(host ? "Mods enabled for this lobby use files from your own copy of other games. "
                                      "Select them before you start the match."
                                    : "The host enabled mods that use files from your own copy of other games. "
                                      "Select them so the match can start."),
                 wrap);
    ImGui::Spacing();
    for (const LobbyModResource& e : missing) {
        // Combines all three ids, since different packages or features may use the same resource
        // id.
        ImGui::PushID((e.package_id + "/" + e.feature_id + "/" + e.resource.id).c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(e.resource.label);
        ImGui::SameLine();
        ImGui::TextColored(theme_color(theme.text_muted), "(%s)", e.mod_name.c_str());
        if (e.resource.description[0]) wrapped_text(theme.text_muted, e.resource.description, wrap);
        wrapped_text(theme.warning, e.resource.status[0] ? e.resource.status : launcher_text("Not selected"), wrap);
        if (ImGui::Button(launcher_text(e.resource.path[0] ? "Change file" : "Select file")))
            pick_mod_feature_resource(m, e.package_id.c_str(), e.feature_id.c_str(), e.resource, nullptr);
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button(launcher_text("Later"), ImVec2(120, 0))) {
        // Both calls are needed: closing the popup alone would leave the flag set, and the next
        // frame would open it again.
        mod_files_needed_dismiss();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace tolvane
