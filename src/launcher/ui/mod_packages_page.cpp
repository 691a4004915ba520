/*
 * Shows the installed mod packages as a list beside the details of the selected one, and carries
 * out the user's changes through the mod service table. Each frame builds the filtered rows first,
 * which may also move the selection, then draws the list, then reads the selected package again
 * for the detail pane. What lasts between frames sits in the LauncherModel: the selection index,
 * the search text and the message. In feature mode the package switch and options are left out,
 * while links, versions and removal stay.
 */
#include "launcher/ui/mod_packages_page.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/mod_commit_job.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/mod_links.hpp"
#include "launcher/ui/mod_option_row.hpp"

namespace tolvane {
namespace {

// Serves as both title and popup id, so OpenPopup and BeginPopupModal must use it at the same
// level of the ID stack.
constexpr const char* kRemoveModal = "Remove mod package?";

// Callers test this before read_package, which uses the table without checks of its own.
bool has_catalogue(const ModServiceTable* t) { return t && t->package_count && t->get_package; }

// Clears the record first, so fields the table leaves alone read as empty. A package that is not
// usable counts as absent, though `out` may then still hold its data.
bool read_package(const ModServiceTable* t, int32_t index, ModPackageInfo* out) {
    std::memset(out, 0, sizeof *out);
    return t->get_package(t->context, index, out) && launcher_mod_package_usable(t, out->id);
}

// Appears only when the table has all three version functions and there is more than one version
// to choose from. A click switches at once; `p` keeps the old version until the next frame reads
// the package again.
void draw_version_combo(LauncherModel* m, const ModPackageInfo& p) {
    const ModServiceTable* t = m->mod_table;
    if (!t->package_version_count || !t->get_package_version || !t->select_package_version) return;
    const int32_t count = t->package_version_count(t->context, p.id);
    if (count <= 1) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", p.version)) {
        for (int32_t i = 0; i < count; ++i) {
            ModPackageVersionInfo v{};
            // Skips before PushID, so pushes and pops stay balanced.
            if (!t->get_package_version(t->context, p.id, i, &v)) continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(v.version, v.is_current != 0)) mod_select_package_version(m, p, v.version);
            if (v.is_current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_text("Select an installed version (rollback)"));
}

// The first button only opens the question; the removal happens on the button inside it. Both
// carry the same label, but the popup is a window of its own, so their ids do not clash.
void draw_remove(LauncherModel* m, const ModPackageInfo& p) {
    if (!p.removable) return;
    ImGui::SameLine();
    if (ImGui::Button(launcher_text("Remove"))) ImGui::OpenPopup(kRemoveModal);
    if (!ImGui::BeginPopupModal(kRemoveModal, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char text[320];
    // A translation must keep both %s in this order, name then version. Longer text is cut to the
    // buffer.
    std::snprintf(text, sizeof text, launcher_text("Remove %s %s from this installation?"), p.name, p.version);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    if (ImGui::Button(launcher_text("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(launcher_text("Remove"), ImVec2(110, 0))) {
        mod_remove_package(m, p);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws the options in table order under group headings. A heading appears when the group differs
// from that of the last option shown, so options of one group must be adjacent or their heading
// repeats.
void draw_package_options(LauncherModel* m, const LauncherTheme& theme, const ModPackageInfo& p) {
    const ModServiceTable* t = m->mod_table;
    if (!t->get_package_option) return;
    std::string section;
    auto option = std::make_unique<ModOptionInfo>();
    for (int32_t i = 0; i < p.option_count; ++i) {
        std::memset(option.get(), 0, sizeof *option);
        if (!t->get_package_option(t->context, p.id, i, option.get())) continue;
        if (m->mod_search[0]) {
            // Reuses the package matcher by putting the option's label, description and group into
            // a copy of the package record. The copy keeps the package's id and author, so search
            // text found there matches its options as well.
            auto copy = std::make_unique<ModPackageInfo>(p);
            launcher_copy_text(copy->name, option->label);
            launcher_copy_text(copy->description, (std::string(option->description) + " " + option->group).c_str());
            if (!mod_package_matches_search(m->mod_search, *copy)) continue;
        }
        if (section != option->group) {
            section = option->group;
            ImGui::Dummy(ImVec2(0, 4));
            colored_text(theme.accent, section.empty() ? launcher_text("General") : section.c_str());
            ImGui::Separator();
        }
        ImGui::PushID(option->id);
        char value[128];
        launcher_copy_text(value, option->value);
        // Refers to the current option and package by reference; it must not be kept beyond this
        // pass of the loop.
        ModChoiceSource choices = [&](int32_t index, ModOptionChoiceInfo* out) {
            return t->get_package_option_choice &&
                   t->get_package_option_choice(t->context, p.id, option->id, index, out) != 0;
        };
        // Passing false means that package options never get the audio-buffer slider, whatever
        // their range.
        if (draw_mod_option_widgets(option.get(), choices, value, false)) {
            if (!t->set_package_option || !t->set_package_option(t->context, p.id, option->id, value))
                report_mod_error(m);
            mod_change_verify_bios(m);
        }
        ImGui::PopID();
    }
}

void draw_detail(LauncherModel* m, const LauncherTheme& theme, bool feature_mode) {
    // One snapshot serves the whole pane. After a switch, version change or removal, the rest of
    // this frame still draws from it, and the next frame reads the package again.
    auto p = std::make_unique<ModPackageInfo>();
    if (!mod_selected_package(m, p.get())) {
        colored_text(theme.text_muted, launcher_text("Install or select a package to configure it."));
        return;
    }
    colored_text(theme.url_text, p->name);
    ImGui::SameLine();
    colored_text(theme.text_muted, p->version);
    if (p->author[0]) draw_mod_author_line(p->author, p->author_urls, p->author_url_count, theme);
    // The text comes from the package, so it is passed as an argument; a percent sign in it would
    // otherwise be read as a format.
    if (p->description[0]) ImGui::TextWrapped("%s", p->description);
    if (p->source_url[0]) {
        colored_text(theme.text_muted, launcher_text("Source: "));
        ImGui::SameLine(0, 0);
        draw_mod_link(p->source_label[0] ? p->source_label : launcher_text("Project page"), p->source_url, theme);
    }
    if (p->license[0]) ImGui::TextColored(theme_color(theme.text_muted), launcher_text("License: %s"), p->license);
    ImGui::Dummy(ImVec2(0, 4));
    if (!feature_mode) {
        bool enabled = p->enabled != 0;
        if (ImGui::Checkbox(launcher_text("Enabled"), &enabled)) mod_set_package_enabled(m, *p, enabled);
    }
    draw_version_combo(m, *p);
    draw_remove(m, *p);
    ImGui::Separator();
    if (!feature_mode) draw_package_options(m, theme, *p);
}

} // namespace

// The blanks between the fields keep the end of one from running into the start of the next.
bool mod_package_matches_search(const char* search, const ModPackageInfo& p) {
    return mod_text_matches(search, std::string(p.name) + " " + p.id + " " + p.author + " " + p.description);
}

// One absent function is enough to fall back to the package switch and options.
bool mod_table_feature_mode(const ModServiceTable* t) {
    return t && t->feature_count && t->get_feature && t->get_option && t->set_feature_enabled && t->set_option_value;
}

std::string mod_package_extension(const ModServiceTable* t) {
    return t && t->package_extension && *t->package_extension ? t->package_extension : ".redozo";
}

std::string mod_package_description(const ModServiceTable* t) {
    return t && t->package_description && *t->package_description ? t->package_description
                                                                   : "Corvath mod package (.redozo)";
}

// A cancelled request leaves the message untouched. A table without an installer and a refused
// archive end in the same error report.
void mod_install_package_file(LauncherModel* m, const char* path) {
    if (!m || !path) return;
    const ModServiceTable* t = m->mod_table;
    if (t && t->install_archive && t->install_archive(t->context, path))
        launcher_copy_text(m->mods_message, "Package installed. Changes apply when you press PLAY.");
    else
        report_mod_error(m);
}

void draw_mod_install_button(LauncherModel* m) {
    const std::string extension = mod_package_extension(m->mod_table);
    const std::string label = std::string(launcher_text("Install")) + " " + extension;
    if (!ImGui::Button(label.c_str())) return;
    // The extension becomes a wildcard, ".redozo" giving "*.redozo". The callback holds the model
    // by pointer, so the model must outlive the request.
    pick_file(m, "Install Mod Package", {"*" + extension}, mod_package_description(m->mod_table).c_str(),
              [m](const char* path) { mod_install_package_file(m, path); });
}

// Row indices are table indices, not positions in the filtered list, so a search never shifts what
// the selection means. With package 0 unusable, 1 and 2 usable and the selection on 0, the
// selection moves to 1. If no package is usable it stays put, and mod_selected_package returns
// false.
std::vector<ModPackageRow> mod_package_rows(LauncherModel* m, bool feature_mode) {
    std::vector<ModPackageRow> rows;
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    if (!has_catalogue(t)) return rows;
    const int32_t count = t->package_count(t->context);
    int32_t first_usable = -1;
    bool selection_usable = false;
    auto p = std::make_unique<ModPackageInfo>();
    for (int32_t i = 0; i < count; ++i) {
        if (!read_package(t, i, p.get())) continue;
        if (first_usable < 0) first_usable = i;
        // Checked before the search filter, so a selected package hidden by the search stays
        // selected.
        selection_usable |= i == m->mod_package_selection;
        if (!mod_package_matches_search(m->mod_search, *p)) continue;
        char label[196];
        // The line break puts the version, and outside feature mode the enabled state, under the
        // name.
        std::snprintf(label, sizeof label, "%s\n%s%s", p->name, p->version,
                      feature_mode ? "" : p->enabled ? "  [enabled]" : "  [disabled]");
        rows.push_back({i, label, p->needs_attention != 0, p->status});
    }
    if (!selection_usable && first_usable >= 0) m->mod_package_selection = first_usable;
    return rows;
}

bool mod_selected_package(LauncherModel* m, ModPackageInfo* out) {
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    return has_catalogue(t) && read_package(t, m->mod_package_selection, out);
}

void mod_remove_package(LauncherModel* m, const ModPackageInfo& p) {
    const ModServiceTable* t = m->mod_table;
    if (t && t->remove_package_version && t->remove_package_version(t->context, p.id, p.version)) {
        // A selection of 3 becomes 2, and 0 stays. Should the new index be unusable, the next
        // mod_package_rows call moves it on.
        if (m->mod_package_selection > 0) --m->mod_package_selection;
    } else {
        report_mod_error(m);
    }
    mod_change_verify_bios(m);
}

// Does not touch `p`. The checkbox takes its state from the table again on the next frame, so a
// refused change falls back by itself.
void mod_set_package_enabled(LauncherModel* m, const ModPackageInfo& p, bool enabled) {
    const ModServiceTable* t = m->mod_table;
    if (!t || !t->set_package_enabled || !t->set_package_enabled(t->context, p.id, enabled ? 1 : 0))
        report_mod_error(m);
    mod_change_verify_bios(m);
}

// The page passes version texts read from the table's own list. As with the switch and the
// removal, the closing call runs after a failure too.
void mod_select_package_version(LauncherModel* m, const ModPackageInfo& p, const char* version) {
    const ModServiceTable* t = m->mod_table;
    if (!t || !t->select_package_version || !t->select_package_version(t->context, p.id, version))
        report_mod_error(m);
    mod_change_verify_bios(m);
}

void draw_mod_packages(LauncherModel* m, const LauncherTheme& theme) {
    // Nothing is drawn while a job runs, so the page makes no table calls during that time.
    if (!m || m->job_running || !has_catalogue(m->mod_table)) return;
    const bool feature_mode = mod_table_feature_mode(m->mod_table);
    draw_mod_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", launcher_text("Search mods and options..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->mods_message[0]) {
        ImGui::SameLine();
        colored_text(theme.warning, m->mods_message);
    }
    // Must come before the list and the details, since it may correct the selection that both use.
    const std::vector<ModPackageRow> rows = mod_package_rows(m, feature_mode);
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
    for (const ModPackageRow& row : rows) {
        ImGui::PushID(row.index);
        // A click takes effect before draw_detail runs, so the details follow in the same frame.
        if (ImGui::Selectable(row.label.c_str(), row.index == m->mod_package_selection, 0, ImVec2(0, 52)))
            m->mod_package_selection = row.index;
        if (row.needs_attention) colored_text(theme.warning, row.status.c_str());
        ImGui::PopID();
    }
    if (rows.empty()) colored_text(theme.text_muted, launcher_text("No matching packages."));
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
    draw_detail(m, theme, feature_mode);
    ImGui::EndChild();
    // Drawn after both child windows have ended, so the question belongs to the page and not to
    // the detail pane, where the links are clicked.
    draw_mod_link_confirm(theme);
}

} // namespace tolvane
