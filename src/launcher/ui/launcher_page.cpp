/*
 * Holds the fixed table of launcher pages and answers which of them a profile may show. A lookup
 * first checks that the profile's list names the id, then finds the row and asks its predicate,
 * and the row it returns can be handed to the draw function. The predicates read the model afresh
 * on each call, so a page can appear or vanish as the model changes.
 */
#include "launcher/ui/launcher_page.hpp"

#include <imgui.h>

#include <cstring>

#include "launcher/core/content_identity.hpp"
#include "launcher/ui/audio_page.hpp"
#include "launcher/ui/binding_editor.hpp"
#include "launcher/ui/controller_page.hpp"
#include "launcher/ui/display_page.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/game_panel.hpp"
#include "launcher/ui/saves_page.hpp"
#include "launcher/ui/system_page.hpp"
#include "launcher/ui/hotkeys_page.hpp"
#include "launcher/ui/input_page.hpp"
#include "launcher/ui/netplay_identity.hpp"
#include "launcher/ui/pak_panels.hpp"
#include "launcher/ui/solar_page.hpp"

namespace tolvane {
namespace {

bool bios_unverified(const LauncherModel* model) { return launcher_model_bios_unverified(model) != 0; }

// Fields follow LauncherPage: id, group, placement, predicate, drawer. The scan in
// launcher_page_lookup stops at the null id, so new rows go above the last one.
const LauncherPage kPages[] = {
    {"game", 0, 0, nullptr, draw_game_page},
    {"controller", 0, 1, nullptr, draw_controller_page},
    {"identity", 0, 1, identity_page_available, draw_identity_section},
    {"save", 0, 2, save_page_available, draw_saves_page},
    {"tpak", 0, 1, tpak_page_available, draw_pak_panels},
    {"video", 1, 0, nullptr, draw_video_page},
    {"audio", 1, 1, nullptr, draw_audio_page},
    {"input", 1, 1, input_page_available, draw_input_page},
    {"system", 1, 1, bios_unverified, draw_system_page},
    {"solar", 1, 1, solar_page_available, draw_solar_page},
    {"hotkeys", 1, 2, nullptr, draw_hotkeys_page},
    {"controller_config", 2, 2, nullptr, draw_controller_config_page},
    {nullptr, 0, 0, nullptr, nullptr},
};

} // namespace

const LauncherPage* launcher_page_table() { return kPages; }

const LauncherPage* launcher_page_lookup(const char* const* list, const char* id, const LauncherModel* model) {
    if (!list || !id) return nullptr;
    bool listed = false;
    for (const char* const* name = list; *name && !listed; ++name) listed = std::strcmp(*name, id) == 0;
    if (!listed) return nullptr;
    for (const LauncherPage* page = kPages; page->id; ++page) {
        if (std::strcmp(page->id, id) != 0) continue;
        // A hidden page gives the same null as an unknown or unlisted id, so callers cannot tell
        // these cases apart.
        return !page->visible || page->visible(model) ? page : nullptr;
    }
    return nullptr;
}

void launcher_page_draw(const LauncherPage* page, LauncherModel* model, const LauncherTheme& theme) {
    // A null page draws nothing, so a lookup result can be passed in unchecked.
    if (page && page->draw) page->draw(model, theme);
}

bool save_page_available(const LauncherModel* model) {
    if (!model || !model->profile) return false;
    // Kind 2 shows the page always, kind 1 only when the model has a save path, and any other kind
    // hides it.
    if (model->profile->save_page_kind == 2) return true;
    return model->profile->save_page_kind == 1 && model->has_save_path;
}

bool solar_page_available(const LauncherModel* model) { return model && model->offers_solar; }

bool identity_page_available(const LauncherModel* model) { return model && model->offers_identity_page; }

} // namespace tolvane
