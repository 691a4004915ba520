/*
 * Draws the launcher's full-viewport window once per call and routes the current view to the
 * function that draws its page. The netplay room state settles the view first, then the header,
 * navigation, body, action bar and dialogs follow in that order inside one ImGui window.
 * model->view is the shared switch: the navigation buttons and the room tracking set it, and the
 * header and body read it. The dashboard has its own layout code, which picks one column or two
 * from the logical width and publishes two layout globals before it draws its pages.
 */
#include "launcher/ui/main_window.hpp"

#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/mod_commit_job.hpp"
#include "mods/mod_service_table.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/ui/action_bar.hpp"
#include "launcher/ui/assist_tools_page.hpp"
#include "launcher/ui/automatch.hpp"
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/card_service.hpp"
#include "launcher/ui/credits_page.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/host_lobby.hpp"
#include "launcher/ui/launcher_page.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "launcher/ui/lobby_list.hpp"
#include "launcher/ui/lobby_room.hpp"
#include "launcher/ui/main_dialogs.hpp"
#include "launcher/ui/moderation_menu.hpp"
#include "launcher/ui/mods_page.hpp"
#include "launcher/ui/saves_page.hpp"
#include "launcher/ui/netplay_dialogs.hpp"
#include "launcher/ui/netplay_identity.hpp"
#include "launcher/ui/netplay_landing.hpp"
#include "launcher/ui/room_dialogs.hpp"
#include "launcher/ui/settings_page.hpp"
#include "launcher/ui/setup_wizard.hpp"

namespace tolvane {

// Height of the ImGui window that is current when draw_dashboard starts, so it is a panel's height
// when the dashboard is drawn inside one.
float g_dashboard_height = 0;
// True when the two-column layout has a game page but no save page; the left panel then fills the
// height instead of shrinking to its content. The one-column layout clears it.
bool game_panel_alone = false;

namespace {

// kNavWidth and kNavGap feed both the button positions and the right-aligned start of the row, so
// the two stay in step when a value changes here.
constexpr float kNavWidth = 110, kNavHeight = 34, kNavGap = 6, kNameWidth = 170;

// Places the button at window-local coordinates rather than in ImGui's flow, which leaves the
// cursor wherever the last button ended. draw_main_window saves and restores the cursor around the
// navigation for that reason.
bool nav_button(const char* label, float x, float y) {
    ImGui::SetCursorPos(ImVec2(x, y));
    return ImGui::Button(launcher_text(label), ImVec2(kNavWidth, kNavHeight));
}

bool has_credits(const LauncherModel* model) { return model->credits_text && *model->credits_text; }

// Height is not part of this test, so draw_brand checks it separately before dividing by it.
bool loaded(const LauncherTexture& t) { return t.name != 0 && t.width > 0; }

// Centres the brand image on the title block and leaves the cursor to its right at y0, ready for
// the title. Without a loaded texture it returns with the cursor untouched, so the title starts at
// the left edge.
void draw_brand(const LauncherModel* model, float y0) {
    const LauncherTexture& brand = g_launcher_textures.brand;
    if (!loaded(brand)) return;
    float box_w = 44, box_h = 33;
    if (model->profile && model->profile->brand_image && *model->profile->brand_image && brand.height > 0) {
        box_h = 32;
        // The width follows the image's own ratio at a height of 32: 400x100 gives 128, while
        // 500x100 gives 160 and is capped at 130.
        box_w = float(brand.width) * 32 / float(brand.height);
        if (box_w > 130) box_w = 130;
    }
    float font = ImGui::GetFontSize();
    // Expected height of the title block: one line at the 1.55 scale used for the title, the item
    // spacing, and one normal line for the subtitle. Change it together with the title's font
    // scale.
    float block = font * 1.55f + ImGui::GetStyle().ItemSpacing.y + font;
    float drawn = box_h;
    if (brand.height > 0) {
        // The smaller of the two scales is the one that fits the box. The capped 500x100 image
        // gets min(0.26, 0.32), so it is centred as 26 high and not as the full 32.
        float s = box_w / float(brand.width) < box_h / float(brand.height) ? box_w / float(brand.width)
                                                                          : box_h / float(brand.height);
        drawn = float(brand.height) * s;
    }
    ImGui::SetCursorPosY(y0 + (block - drawn) / 2);
    draw_scaled_image(brand.name, brand.width, brand.height, box_w, box_h);
    ImGui::SameLine(0, 12);
    ImGui::SetCursorPosY(y0);
}

// Lays the header controls out leftwards from `right`. The dashboard gets its page buttons, the
// lobby a label, and the other views "< Back", with the player name beside it on the two netplay
// views when netplay is offered.
void draw_navigation(LauncherModel* model, const LauncherTheme& theme, float right, float top) {
    if (model->view == kViewDashboard) {
        int n = dashboard_nav_count(model);
        // Works back from the right edge by the width of the whole row: three buttons take 2 * 6 +
        // 3 * 110 = 342. The count must match the buttons drawn below, or the row ends short of
        // the edge or runs past it.
        float x = right - (float(n - 1) * kNavGap + float(n) * kNavWidth);
        if (nav_button("Settings", x, top)) launcher_model_set_view(model, kViewSettings);
        x += kNavWidth + kNavGap;
        if (model->mod_table) {
            bool editable = launcher_model_can_edit_mods(model) != 0;
            ImGui::BeginDisabled(!editable);
            if (nav_button("Mods", x, top)) launcher_model_set_view(model, kViewMods);
            ImGui::EndDisabled();
            // A disabled item does not count as hovered by default, so the flag is needed for the
            // tooltip to explain why the button is off.
            if (!editable && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", launcher_text("Please select a valid game disc first."));
            x += kNavWidth + kNavGap;
        }
        if (model->offers_assist) {
            if (nav_button("Assist Tools", x, top)) launcher_model_set_view(model, kViewAssistTools);
            x += kNavWidth + kNavGap;
        }
        if (has_credits(model) && nav_button("Credits", x, top)) launcher_model_set_view(model, kViewCredits);
        return;
    }
    // The lobby has no "< Back" button: track_netplay_room would return the view to the lobby
    // while the room lasts, so the way out is to leave the room.
    if (model->view == kViewLobby) {
        const std::string label = lobby_header_label(model);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        ImGui::SetCursorPos(ImVec2(right - size.x, top + (kNavHeight - size.y) / 2));
        ImGui::TextColored(theme_color(theme.url_text), "%s", label.c_str());
        return;
    }
    if ((model->view == kViewNetplay || model->view == kViewNetplayMode) && model->netplay_offered) {
        const std::string name = netplay_display_name(model);
        char label[96];
        emoji_encode_text(name.empty() ? launcher_text("Set player name") : name.c_str(), label, sizeof label);
        ImGui::SetCursorPos(ImVec2(right - kNavWidth - kNameWidth - kNavGap, top));
        // The label is the player's name, and ImGui derives a button's id from its label. The
        // pushed id keeps this button apart from another widget that happens to carry the same
        // text.
        ImGui::PushID("player_name_button");
        if (ImGui::Button(label, ImVec2(kNameWidth, kNavHeight))) open_player_name_editor(model);
        ImGui::PopID();
    }
    if (nav_button("< Back", right - kNavWidth, top)) launcher_model_set_view(model, back_view_of(model->view));
}

void draw_divider(const LauncherTheme& theme) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImU32 left = ImGui::GetColorU32(theme_color(theme.url_text, 0.9f));
    ImU32 right = ImGui::GetColorU32(theme_color(theme.url_text, 0.15f));
    draw->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), left, right, right, left);
    // Three widening rectangles over the left half make a soft glow. The widest comes first and is
    // the faintest: margin 6 at alpha 0.017, then 4 at 0.033, then 2 at 0.05.
    for (int i = 3; i >= 1; --i) {
        float g = 2.0f * float(i);
        draw->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(p.x + w / 2 + g, p.y + 2 + g),
                            ImGui::GetColorU32(theme_color(theme.url_text, float(4 - i) * 0.05f / 3)), g);
    }
    // Draw list calls do not move the cursor, so this reserves the divider's space in the layout.
    ImGui::Dummy(ImVec2(0, 12));
}

const char* const* dashboard_list(const LauncherModel* model) {
    return model->profile ? model->profile->dashboard_tabs : nullptr;
}

void draw_in_panel(const char* id, ImVec2 size, int child_flags, const LauncherPage* page, LauncherModel* model,
                   const LauncherTheme& theme) {
    begin_panel(id, size, child_flags);
    launcher_page_draw(page, model, theme);
    end_panel();
}

void draw_body(LauncherModel* model, const LauncherTheme& theme, int logical_width) {
    switch (model->view) {
    case kViewDashboard: draw_dashboard(model, theme, logical_width); break;
    case kViewSettings: draw_settings_page(model, theme); break;
    case kViewController:
        launcher_page_draw(launcher_page_lookup(model->profile ? model->profile->controller_sections : nullptr,
                                                "controller_config", model),
                           model, theme);
        break;
    case kViewMods: draw_mods_page(model, theme); break;
    case kViewNetplay: draw_lobby_list_page(model, theme); break;
    case kViewAssistTools: draw_assist_tools_page(model, theme); break;
    case kViewCredits: draw_credits_page(model, theme); break;
    case kViewLobby: draw_lobby_room(model, theme); break;
    case kViewNetplayMode: draw_netplay_landing(model, theme); break;
    case kViewSignIn: draw_sign_in_page(model, theme); break;
    default: break;  // pages whose drawers are not part of this build
    }
}

// The built-in browser as a modal over the window, unless the setup wizard hosts it.
void host_builtin_browser(const LauncherTheme& theme) {
    // The card manager stacks its own, over its modal.
    if (!g_builtin_browser.open || g_builtin_browser.embedded || g_card_manager.open) return;
    const char* id = "##builtin_picker_modal";
    // Opened only when not already open, because this runs on each frame while the browser is up
    // and the popup needs opening once.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A height of 0 leaves the vertical size to the content, while the width stays at 720.
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (ImGui::BeginPopupModal(id, nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        draw_builtin_browser(theme, true);
        ImGui::EndPopup();
    }
}

// In the order they stack when several are raised at once.
void draw_dialogs(LauncherModel* model, const LauncherTheme& theme) {
    draw_setup_wizard_modal(model, theme);
    draw_bios_dialogs(model, theme);
    draw_skip_launcher_dialog(model, theme);
    draw_player_name_modal(model, theme);
    draw_network_settings_dialog(model, theme);
    draw_host_lobby_modal(model, theme);
    draw_join_dialogs(model, theme);
    draw_automatch_modals(model, theme);
    draw_moderation_dialog(model, theme);
    draw_report_modal(model, theme);
    draw_restore_defaults_dialog(model, theme);
}

} // namespace

// Acts only when room state and view disagree, so settled frames change nothing. While in a room,
// a switch to another view is undone at the next call. draw_main_window calls it before the header
// and body, which both read the view.
void track_netplay_room(LauncherModel* model) {
    if (!model->netplay_offered) return;
    const LauncherNetplayTable* t = model->netplay;
    LauncherNetplayPages& n = model->netplay_pages;
    // The table's in_room hook decides when there is one; the lan_room flag counts only in its
    // absence.
    const bool in_room = t && t->in_room ? t->in_room(t->context) != 0 : n.lan_room != 0;
    if (in_room && model->view != kViewLobby) {
        launcher_model_set_view(model, kViewLobby);
        room_settings_forget_sync();
    } else if (!in_room && model->view == kViewLobby) {
        // Clears the room flag and both room dialogs' open flags, so none of them carries over
        // into the next room.
        n.lan_room = n.room_settings_open = n.room_mods_open = 0;
        room_settings_forget_sync();
        launcher_model_set_view(model, kViewNetplay);
        n.lobby_list_started = 0;
    }
}

// Counts the features that are both enabled and available, and names the first. With "A", "B" and
// "C" enabled the label is "Mods: A +2 more". A table lacking either feature hook reads as a
// vanilla match.
std::string lobby_header_label(const LauncherModel* model) {
    const ModServiceTable* t = model->mod_table;
    if (!t) return launcher_text("LOBBY");
    if (!t->feature_count || !t->get_feature) return launcher_text("Mods: vanilla match");
    std::string first;
    int enabled = 0;
    const int32_t count = t->feature_count(t->context);
    ModFeatureInfo info{};
    for (int32_t i = 0; i < count; ++i) {
        // Reset per feature, so a field the hook leaves unset cannot keep the previous feature's
        // value.
        info = ModFeatureInfo{};
        if (!t->get_feature(t->context, i, &info) || !info.enabled || !launcher_mod_feature_available(t, &info)) continue;
        if (enabled++ == 0) first = info.name;
    }
    char text[192];
    if (enabled == 0) launcher_copy_text(text, launcher_text("Mods: vanilla match"));
    else if (enabled == 1) std::snprintf(text, sizeof text, launcher_text("Mods: %s"), first.c_str());
    else std::snprintf(text, sizeof text, launcher_text("Mods: %s +%d more"), first.c_str(), enabled - 1);
    return text;
}

// Settings always counts; the other three follow the same conditions as the buttons in
// draw_navigation. Change both together.
int dashboard_nav_count(const LauncherModel* model) {
    return 1 + (model->mod_table ? 1 : 0) + (model->offers_assist ? 1 : 0) + (has_credits(model) ? 1 : 0);
}

// Netplay and sign-in step back to the netplay landing view, and that view, like the rest, to the
// dashboard. From the lobby list it therefore takes two steps to get home.
int32_t back_view_of(int32_t view) {
    return view == kViewNetplay || view == kViewSignIn ? kViewNetplayMode : kViewDashboard;
}

// Looks up the five possible pages and lays out those that exist. Up to a logical width of 819
// they stack in one column. Above that, the game page gets a fixed 400 on the left and the others
// share the right column, whose shape depends on the save page and the number of players.
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int logical_width) {
    g_dashboard_height = ImGui::GetWindowHeight();
    const char* const* list = dashboard_list(model);
    const LauncherPage* game = launcher_page_lookup(list, "game", model);
    const LauncherPage* controller = launcher_page_lookup(list, "controller", model);
    const LauncherPage* save = launcher_page_lookup(list, "save", model);
    const LauncherPage* tpak = launcher_page_lookup(list, "tpak", model);
    const LauncherPage* identity = launcher_page_lookup(list, "identity", model);
    float gap = theme.spacing_m;
    // Measured before a panel takes any space, since the tall right column further down is sized
    // from it.
    float start_height = ImGui::GetContentRegionAvail().y;

    if (logical_width <= 819) {
        game_panel_alone = false;
        launcher_page_draw(game, model, theme);
        if (game && controller) ImGui::Spacing();
        launcher_page_draw(controller, model, theme);
        for (const LauncherPage* page : {tpak, identity, save}) {
            if (!page) continue;
            ImGui::Spacing();
            launcher_page_draw(page, model, theme);
        }
        return;
    }
    if (game) {
        game_panel_alone = !save;
        draw_in_panel("dash_l", ImVec2(400, 0), save ? kChildAutoResizeY : kChildNone, game, model, theme);
        if (!controller) return;
        ImGui::SameLine(0, gap);
    } else if (!controller) {
        return;
    }
    // The optional pages, each with a gap above it, shared by the three right-column variants
    // below.
    auto extras = [&] {
        for (const LauncherPage* page : {tpak, identity}) {
            if (!page) continue;
            ImGui::Dummy(ImVec2(0, gap));
            launcher_page_draw(page, model, theme);
        }
    };
    if (!save) {
        begin_panel("dash_r", ImVec2(0, 0));
        launcher_page_draw(controller, model, theme);
        extras();
        end_panel();
        return;
    }
    // With one or two players the right column simply grows with its content. From three on, it
    // becomes a fixed-height column in which the controller panel has its own height and the save
    // page is told to fill.
    if (launcher_model_get_max_players(model) < 3) {
        begin_panel("dash_r", ImVec2(0, 0), kChildAutoResizeY);
        launcher_page_draw(controller, model, theme);
        extras();
        ImGui::Dummy(ImVec2(0, gap));
        launcher_page_draw(save, model, theme);
        end_panel();
        return;
    }
    begin_panel("dash_r", ImVec2(0, start_height > 80 ? start_height : 80), kChildNone,
                ImGuiWindowFlags_NoScrollbar);
    // Sets aside 300 for the save page and one gap: 700 available with a gap of 16 leaves 384 for
    // the controllers. The panel never gets less than 100.
    float ctrl = ImGui::GetContentRegionAvail().y - 300 - gap;
    draw_in_panel("dash_ctrl", ImVec2(0, ctrl > 100 ? ctrl : 100), kChildNone, controller, model, theme);
    extras();
    ImGui::Dummy(ImVec2(0, gap));
    // A shared flag, raised for this one draw. Left set, it would also apply to the save page in
    // the other layouts on later frames.
    saves_fill_height = true;
    launcher_page_draw(save, model, theme);
    saves_fill_height = false;
    end_panel();
}

void draw_main_window(LauncherModel* model, const LauncherTheme& theme, int logical_width) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(viewport->Size);
    draw_window_background(viewport->Pos, viewport->Size);
    // A transparent window colour keeps the background drawn just above visible. It is popped
    // right after Begin, which has used it by then, so later windows and popups keep the theme's
    // colour.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    track_netplay_room(model);

    float y0 = ImGui::GetCursorPosY();
    draw_brand(model, y0);
    // The group fixes the left edge, so the wordmark or region line starts under the title rather
    // than under the brand image.
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(model->title[0] ? model->title : "(null)");
    ImGui::SetWindowFontScale(1);
    const LauncherTexture& wordmark = g_launcher_textures.wordmark;
    if (loaded(wordmark)) {
        ImGui::Dummy(ImVec2(0, 2));
        draw_scaled_image(wordmark.name, wordmark.width, wordmark.height, 240, 20);
    } else if (model->region[0]) {
        ImGui::TextColored(theme_color(theme.text_muted), "%s", model->region);  // the subtitle
    }
    ImGui::EndGroup();
    // The navigation moves the cursor to the far right, so it is saved here and put back for the
    // divider to start below the header.
    ImVec2 after = ImGui::GetCursorPos();
    draw_navigation(model, theme, ImGui::GetWindowContentRegionMax().x, y0 + 6);
    ImGui::SetCursorPos(after);
    ImGui::Dummy(ImVec2(0, 8));
    draw_divider(theme);

    // Leaves 92 below the body for the action bar: 600 available gives a body of 508. The floor of
    // 80 keeps the panel usable in a very short window.
    float avail = ImGui::GetContentRegionAvail().y - 92;
    begin_panel("body", ImVec2(0, avail > 80 ? avail : 80));
    draw_body(model, theme, logical_width);
    end_panel();
    draw_action_bar(model, theme);
    draw_dialogs(model, theme);
    host_builtin_browser(theme);
    ImGui::End();
}

} // namespace tolvane
