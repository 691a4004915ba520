#pragma once
// "saves/netplay/network settings": the lobby server URL and the host's
// preferred address and port, kept across runs, three "key=value" lines.
#include "launcher/core/launcher_model.hpp"

namespace tolvane {

extern const char* const kNetworkSettingsPath;

void save_network_settings(const LauncherModel* model);
// Reads the file when it exists, hands the URL to the host, activates the
// host's netplay and its lobby list, and refreshes the local addresses.
void load_network_settings(LauncherModel* model);

} // namespace tolvane
