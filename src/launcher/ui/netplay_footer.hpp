#pragma once
// The action bar on the lobby list: Host Lobby, Network Settings, Refresh,
// and Join Direct (LAN) or the automatch button (online); one "Actions" menu
// when the band is narrower than the four buttons.
#include <cstddef>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

// The host's automatch answers for one frame.
struct AutomatchFrame {
    bool supported = false;  // the table has the offered word
    bool offered = false;
    int state = 0;  // 1 queued, 2 match offered, 3 accepted and waiting
    int waiting = 0, seconds = 0;
    bool match_offered() const { return state == 2 || state == 3; }
};
AutomatchFrame automatch_frame(const LauncherModel* model);
// "⚡ Automatch", or "⚡ Queued m:ss" while queued, through the glyph cache.
void automatch_label(const AutomatchFrame& frame, char* out, size_t size);
const char* automatch_tooltip(const AutomatchFrame& frame);
// Queued: leaves the queue; else the picker for several queues, or the
// server's choice of the only one.
void automatch_action(LauncherModel* model, const AutomatchFrame& frame);

constexpr float kNetplayFooterFullWidth = 708;
void draw_netplay_footer(LauncherModel* model, const LauncherTheme& theme, float x, float y, float width);

} // namespace tolvane
