/*
 * Draws the mod feature page and the Quick Mods panel from records read out of the host's
 * ModServiceTable, and sends each switch back through it. Every frame reads the features into a
 * sorted snapshot, repairs the selection, then draws the list and the detail pane from that. The
 * shared state is in the model: the selection (a table index, not a display position), the search
 * text and the status message. Table callbacks may be null, so entry points check the ones they
 * need before the helpers below them call any.
 */
#include "launcher/ui/mod_features_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/mod_commit_job.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/mod_error.hpp"
#include "launcher/ui/mod_links.hpp"
#include "launcher/ui/mod_option_row.hpp"
#include "launcher/ui/mod_packages_page.hpp"
#include "launcher/ui/mod_resources.hpp"
#include "launcher/ui/settings_rows.hpp"

namespace tolvane {
namespace {

constexpr const char* kAllDisabled = "All mod features disabled. Changes apply on PLAY.";
constexpr const char* kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
constexpr const char* kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// Reading and switching are both required here, since Quick Mods and \"Disable all\" act on the
// records they read. A table without the setter can still be listed.
bool has_switch(const ModServiceTable* t) { return t && t->feature_count && t->get_feature && t->set_feature_enabled; }

std::shared_ptr<ModFeatureInfo> read_feature(const ModServiceTable* t, int32_t index) {
    auto info = std::make_shared<ModFeatureInfo>();
    // The record is cleared first, so a field the host leaves unset reads as zero or an empty
    // string. Callers must have checked get_feature.
    std::memset(info.get(), 0, sizeof *info);
    if (!t->get_feature(t->context, index, info.get())) return nullptr;
    return info;
}

bool feature_matches(const char* search, const ModFeatureInfo& f) {
    // The fields are joined by spaces into one text, so a single needle can hit any of them, or
    // run from the end of one into the start of the next.
    std::string text = std::string(f.name) + " " + f.feature_id + " " + f.group + " " + f.package_author + " " +
                       f.description + " " + f.package_name + " " + f.package_id + " " + f.status;
    // Lets a player type \"experimental\" or \"developer\" to find features by maturity; the match
    // folds case on both sides.
    if (f.maturity == 1) text += " EXPERIMENTAL";
    if (f.maturity == 2) text += " DEVELOPER";
    return mod_text_matches(search, text);
}

// Falls back to the package id, so a package without a name still has a label.
const char* package_label(const ModFeatureInfo& f) { return f.package_name[0] ? f.package_name : f.package_id; }

void draw_maturity_tag(const ModFeatureInfo& f, const LauncherTheme& theme) {
    if (f.maturity != 1 && f.maturity != 2) return;
    ImGui::SameLine();
    const bool experimental = f.maturity == 1;
    colored_text(experimental ? theme.warning : theme.url_text, experimental ? "EXP" : "DEV");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s\n%s", experimental ? "EXPERIMENTAL" : "DEVELOPER",
                          launcher_text(experimental ? kExperimentalNote : kDeveloperNote));
}

void draw_row(LauncherModel* m, const ModFeatureEntry& e, const LauncherTheme& theme) {
    const ModFeatureInfo& f = *e.info;
    // The widget labels repeat from row to row, and two packages may use the same feature id, so
    // both ids are needed to keep ImGui's widget ids apart.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.feature_id);
    bool enabled = f.enabled != 0;
    // The record is this frame's snapshot: `f.enabled` keeps its old value for the rest of the
    // row, and the new state shows when the table is read again.
    if (ImGui::Checkbox("##enabled", &enabled)) set_mod_feature_enabled(m, &f, enabled);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s\n%s%s%s", launcher_text(f.enabled ? "Disable" : "Enable"), f.name, f.description,
                          f.status[0] ? "\n" : "", f.status);
    if (f.needs_attention) {
        ImGui::SameLine();
        colored_text(theme.warning, "!");
        hover_tooltip(f.status, false);
    }
    draw_maturity_tag(f, theme);
    ImGui::SameLine();
    char label[320];
    // Two lines, name over package and version; the version's separator is left out when there is
    // none. snprintf cuts the text at 319 bytes.
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, package_label(f), f.package_version[0] ? "  " : "",
                  f.package_version);
    if (ImGui::Selectable(label, e.index == m->mod_feature_selection, 0, ImVec2(0, 44)))
        m->mod_feature_selection = e.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_list(LauncherModel* m, const ModFeatureList& list, const LauncherTheme& theme) {
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
    for (size_t start = 0; start < list.entries.size();) {
        const char* group = list.entries[start].info->group;
        // Entries are sorted by group first, so each group is one unbroken run: groups \"\", \"\",
        // \"Video\" give the runs [0, 2) and [2, 3).
        size_t end = start;
        while (end < list.entries.size() && std::strcmp(list.entries[end].info->group, group) == 0) ++end;
        // Ungrouped features get their own id scope, so their \"General\" header does not share
        // its open state with a group really named \"General\".
        ImGui::PushID(group[0] ? group : "##general");
        // Forced open on every frame of a search, so that a hit cannot stay hidden under a header
        // the player collapsed.
        if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(group[0] ? group : launcher_text("General"), ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t i = start; i < end; ++i) draw_row(m, list.entries[i], theme);
        ImGui::PopID();
        start = end;
    }
    if (list.entries.empty())
        colored_text(theme.text_muted, launcher_text(list.available > 0 ? "No matching features." : "No mod features installed."));
    ImGui::EndChild();
}

void draw_validation(const ModServiceTable* t, const ModFeatureInfo& f, const LauncherTheme& theme) {
    if (!t->asset_count || !t->get_asset) return;
    const int32_t count = t->asset_count(t->context, f.package_id, f.feature_id);
    // No findings, no heading: the section leaves no empty space in the pane.
    if (count <= 0) return;
    ImGui::Dummy(ImVec2(0, 4));
    colored_text(theme.accent, launcher_text("Validation"));
    ImGui::Separator();
    for (int32_t i = 0; i < count; ++i) {
        ModAssetInfo a{};
        // A finding the host does not return is skipped and the rest are still shown.
        if (!t->get_asset(t->context, f.package_id, f.feature_id, i, &a)) continue;
        ImGui::PushID(i);
        wrapped_text(a.kind == 2 ? theme.warning : theme.text_muted, a.message, 0);
        if (a.key[0]) ImGui::TextColored(theme_color(theme.text_muted), launcher_text("Resource: %s"), a.key);
        if (a.other_feature_id[0])
            ImGui::TextColored(theme_color(theme.text_muted), launcher_text("Also involved: %s%s%s"), a.other_package_id,
                               a.other_package_id[0] ? " / " : "", a.other_feature_id);
        ImGui::PopID();
    }
}

void draw_options(LauncherModel* m, const ModFeatureInfo& f, const LauncherTheme& theme) {
    const ModServiceTable* t = m->mod_table;
    if (f.option_count <= 0) return;
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    std::string section;
    auto option = std::make_unique<ModOptionInfo>();
    for (int32_t i = 0; i < f.option_count; ++i) {
        // One buffer serves all options, so it is cleared each time to keep text of the previous
        // option from showing up in the next.
        std::memset(option.get(), 0, sizeof *option);
        if (!t->get_option(t->context, f.package_id, f.feature_id, i, option.get())) continue;
        // A heading is drawn when the group differs from the one before, so options must arrive
        // grouped: Video, Video, Audio gives two headings, Video, Audio, Video three.
        if (section != option->group) {
            section = option->group;
            ImGui::Dummy(ImVec2(0, 4));
            colored_text(theme.accent, section.empty() ? launcher_text("Configuration") : section.c_str());
            ImGui::Separator();
        }
        draw_mod_option_row(m, &f, option.get());
    }
}

void draw_detail(LauncherModel* m, const ModFeatureList& list, const LauncherTheme& theme) {
    const ModServiceTable* t = m->mod_table;
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
    auto selected = std::make_unique<ModFeatureInfo>();
    // The record is read from the table again instead of taken from the list, so a selection or
    // switch made in the list earlier in this frame already shows here.
    if (list.available < 1 || !mod_read_selected_feature(m, selected.get()) ||
        !launcher_mod_feature_available(t, selected.get())) {
        colored_text(theme.text_muted, launcher_text("Install or select a feature to configure it."));
        // BeginChild needs its EndChild on this early way out too, or ImGui's window stack is left
        // unbalanced.
        ImGui::EndChild();
        return;
    }
    const ModFeatureInfo& f = *selected;
    colored_text(theme.url_text, f.name);
    if (m->quick_mods_offered && t->set_quick_mod) {
        bool quick = f.quick_mod != 0;
        // The setter runs just on the frame of a click, when `quick` already holds the new value.
        // After a failure the box falls back by itself, as the next frame reads the table again.
        if (ImGui::Checkbox(launcher_text("Show in Quick Mods"), &quick) &&
            !t->set_quick_mod(t->context, f.package_id, f.feature_id, quick ? 1 : 0))
            report_mod_error(m);
    }
    if (f.maturity == 1 || f.maturity == 2) {
        ImGui::SameLine();
        colored_text(f.maturity == 1 ? theme.warning : theme.url_text, f.maturity == 1 ? "EXPERIMENTAL" : "DEVELOPER");
    }
    if (f.group[0]) {
        ImGui::SameLine();
        colored_text(theme.text_muted, f.group);
    }
    ImGui::TextColored(theme_color(theme.text_muted), "%s %s%s%s", launcher_text("From"), package_label(f),
                       f.package_version[0] ? " " : "", f.package_version);
    if (f.package_author[0]) draw_mod_author_line(f.package_author, f.author_urls, f.author_url_count, theme);
    if (f.source_url[0]) {
        colored_text(theme.text_muted, launcher_text("Source: "));
        ImGui::SameLine(0, 0);
        draw_mod_link(f.source_label[0] ? f.source_label : launcher_text("Project page"), f.source_url, theme);
    }
    if (f.maturity == 1 || f.maturity == 2) {
        wrapped_text(f.maturity == 1 ? theme.warning : theme.url_text,
                     launcher_text(f.maturity == 1 ? kExperimentalNote : kDeveloperNote), 0);
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (f.description[0]) {
        ImGui::TextWrapped("%s", f.description);
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (f.camera_controls) {
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 4));
        colored_text(theme.accent, launcher_text("3D camera controls"));
        ImGui::TextWrapped("%s", launcher_text(f.enabled ? "This mod adds live camera input. Review the current "
                                                           "right-stick and keyboard bindings before playing."
                                                         : "Enable this feature to expose its camera bindings on the "
                                                           "Controller page."));
        // The button exists only while the feature is on, matching the text above, which asks for
        // it to be enabled first.
        if (f.enabled && ImGui::Button(launcher_text("Review Camera Bindings"))) launcher_model_configure_player(m, 0);
        ImGui::Dummy(ImVec2(0, 4));
    }
    draw_mod_feature_files(m, theme, f);
    if (f.status[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        colored_text(f.needs_attention ? theme.warning : theme.text_muted, f.status);
    }
    draw_validation(t, f, theme);
    draw_options(m, f, theme);
    ImGui::EndChild();
}

} // namespace

void mod_select_feature(LauncherModel* m, int32_t index) {
    if (m) m->mod_feature_selection = index;
}

bool mod_read_selected_feature(LauncherModel* m, ModFeatureInfo* out) {
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    if (!t || !t->get_feature || !out) return false;
    // Cleared before the call, so a failed read leaves an empty record and not stale text.
    std::memset(out, 0, sizeof *out);
    return t->get_feature(t->context, m->mod_feature_selection, out) != 0;
}

bool mod_feature_less(const ModFeatureEntry& a, const ModFeatureEntry& b) {
    const ModFeatureInfo &x = *a.info, &y = *b.info;
    // The first pair that differs decides: group \"Audio\" comes before \"Video\" whatever the
    // names are. The two ids make the order independent of table order for features with the same
    // group and name.
    for (auto [p, q] : {std::pair{x.group, y.group}, std::pair{x.name, y.name},
                        std::pair{x.package_id, y.package_id}, std::pair{x.feature_id, y.feature_id}}) {
        const int order = std::strcmp(p, q);
        if (order != 0) return order < 0;
    }
    // Equal entries must compare false both ways, as std::stable_sort requires a strict ordering.
    return false;
}

bool set_mod_feature_enabled(LauncherModel* m, const ModFeatureInfo* f, bool enable) {
    if (!m || !f) return false;
    const ModServiceTable* t = m->mod_table;
    // The setter comes last in the chain, so nothing is switched when the callback is absent, mods
    // cannot be edited now or the feature is unavailable. Each of these ends in the same failure
    // path as a refusal by the host.
    const bool ok = t && t->set_feature_enabled && launcher_model_can_edit_mods(m) &&
                    launcher_mod_feature_available(t, f) &&
                    t->set_feature_enabled(t->context, f->package_id, f->feature_id, enable ? 1 : 0);
    if (!ok) report_mod_error(m);
    else if (enable) prompt_missing_mod_resources(m, f->package_id, f->feature_id, 0);
    mod_change_verify_bios(m);
    return ok;
}

void mod_disable_all_features(LauncherModel* m) {
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    if (!has_switch(t)) return;
    const int32_t count = t->feature_count(t->context);
    std::vector<std::shared_ptr<ModFeatureInfo>> features;
    // All records are read before the first switch, so a failed read returns with every feature as
    // it was.
    for (int32_t i = 0; i < count; ++i) {
        features.push_back(read_feature(t, i));
        if (!features.back()) return report_mod_error(m);
    }
    // Borrowed pointers into `features`, which must stay alive and unchanged until the rollback is
    // done.
    std::vector<const ModFeatureInfo*> switched;
    for (const auto& f : features) {
        // Features already off are left out, so a rollback cannot turn on something that was off
        // before.
        if (!f->enabled || launcher_mod_feature_locked(t, f.get())) continue;
        if (t->set_feature_enabled(t->context, f->package_id, f->feature_id, 0)) {
            switched.push_back(f.get());
            continue;
        }
        // The error is copied before the rollback, because the calls below go to the same table
        // and may replace its last error.
        const char* error = t->last_error ? t->last_error(t->context) : nullptr;
        const std::string kept = error ? error : "";
        // Undoes in reverse: with A and B switched off and C failing, B comes back on first, then
        // A.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it)
            t->set_feature_enabled(t->context, (*it)->package_id, (*it)->feature_id, 1);
        if (kept.empty()) report_mod_error(m);
        else launcher_copy_text(m->mods_message, kept.c_str());
        return;
    }
    // Also reached when no feature needed switching; the message is the same then.
    mod_change_verify_bios(m);
    launcher_copy_text(m->mods_message, kAllDisabled);
}

ModFeatureList mod_feature_list(LauncherModel* m) {
    ModFeatureList list;
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    if (!t || !t->feature_count || !t->get_feature) return list;
    const int32_t count = t->feature_count(t->context);
    // Pulls the selection back after features have gone: 7 with 5 features becomes 4, and an empty
    // table resets it to 0.
    if (count < 1) m->mod_feature_selection = 0;
    else if (m->mod_feature_selection >= count) m->mod_feature_selection = count - 1;
    int32_t first_available = -1;
    bool selection_available = false;
    for (int32_t i = 0; i < count; ++i) {
        auto f = read_feature(t, i);
        if (!f || !launcher_mod_feature_available(t, f.get())) continue;
        // Counted before the search filter, as is the selection check below. A selected feature
        // that the search hides therefore stays selected, and the detail pane keeps showing it.
        ++list.available;
        if (first_available < 0) first_available = i;
        selection_available |= i == m->mod_feature_selection;
        if (m->mod_search[0] && !feature_matches(m->mod_search, *f)) continue;
        list.entries.push_back({i, f});
    }
    std::stable_sort(list.entries.begin(), list.entries.end(), mod_feature_less);
    // Must follow the sort, so the replacement is the topmost row on screen. When the search hides
    // every row, the first available feature in table order is taken.
    if (list.available > 0 && !selection_available)
        m->mod_feature_selection = list.entries.empty() ? first_available : list.entries.front().index;
    return list;
}

std::vector<ModFeatureEntry> mod_quick_features(LauncherModel* m) {
    std::vector<ModFeatureEntry> entries;
    const ModServiceTable* t = m ? m->mod_table : nullptr;
    if (!has_switch(t)) return entries;
    const int32_t count = t->feature_count(t->context);
    for (int32_t i = 0; i < count; ++i) {
        auto f = read_feature(t, i);
        // The record is kept only if it could be read, is marked for the panel and is available;
        // the search text plays no part here.
        if (f && f->quick_mod && launcher_mod_feature_available(t, f.get())) entries.push_back({i, f});
    }
    std::stable_sort(entries.begin(), entries.end(), mod_feature_less);
    return entries;
}

void draw_mod_features(LauncherModel* m, const LauncherTheme& theme) {
    // Nothing is drawn while a job runs, so no switch can be made from this page in the meantime.
    if (!m || m->job_running || !mod_table_feature_mode(m->mod_table)) return;
    draw_mod_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button(launcher_text("Disable all"))) mod_disable_all_features(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_text("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", launcher_text("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    // Drawn before the list and detail panes, so a failure raised in those shows on the next
    // frame, while one from \"Disable all\" shows at once.
    if (m->mods_message[0]) wrapped_text(theme.warning, m->mods_message, 0);
    ImGui::Dummy(ImVec2(0, 4));
    // Built after the button and the search box, so both already take effect in this frame's list.
    const ModFeatureList list = mod_feature_list(m);
    draw_list(m, list, theme);
    ImGui::SameLine();
    draw_detail(m, list, theme);
    // Comes after both child windows are closed, so the popup belongs to the page itself; a
    // clicked link has only been stored until here.
    draw_mod_link_confirm(theme);
}

void draw_quick_mods(LauncherModel* m) {
    draw_section_header("Quick Mods");
    if (!m || !has_switch(m->mod_table)) return;
    const std::vector<ModFeatureEntry> entries = mod_quick_features(m);
    // Covers the name text too: ImGui reports disabled items as neither hovered nor clicked, so
    // clicking a name does nothing while mods cannot be edited.
    ImGui::BeginDisabled(!launcher_model_can_edit_mods(m));
    ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
    bool switched = false;
    for (const ModFeatureEntry& e : entries) {
        const ModFeatureInfo& f = *e.info;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.feature_id);
        bool enabled = f.enabled != 0;
        bool toggle = ImGui::Checkbox("##enabled", &enabled);
        bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        ImGui::TextWrapped("%s", f.name);
        toggle |= ImGui::IsItemClicked(ImGuiMouseButton_Left);
        hovered |= ImGui::IsItemHovered();
        const char* tip = f.needs_attention ? f.status : m->mods_message;
        if (hovered && tip[0]) ImGui::SetTooltip("%s", tip);
        // At most one switch a frame: the records were all read before it, and the next frame
        // reads the new state of the others.
        if (toggle && !switched) {
            switched = true;
            // Negates the record and not the local `enabled`, which a click on the name leaves
            // unchanged.
            set_mod_feature_enabled(m, &f, !f.enabled);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::EndDisabled();
}

} // namespace tolvane
