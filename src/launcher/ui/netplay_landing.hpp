#pragma once
// The netplay landing page: "LAN / Direct IP" or "Online Netplay".
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

void draw_netplay_landing(LauncherModel* model, const LauncherTheme& theme);
// What the "Online Netplay" card says and whether it can be clicked, for a
// sign-in state seen for the given number of seconds of waiting.
struct OnlineCard {
    const char* text;
    bool enabled;
};
OnlineCard netplay_online_card(const LauncherModel* model, double waiting_seconds);

} // namespace tolvane
