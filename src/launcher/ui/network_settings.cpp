/*
 * Writes three connection values of the launcher model as "key=value" lines and reads them back
 * into it. Loading also hands the stored URL to the host's netplay table, and it does so before
 * the activate calls. Those calls and the address refresh run even when no file could be opened.
 */
#include "launcher/ui/network_settings.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/lobby_list.hpp"

namespace tolvane {

const char* const kNetworkSettingsPath = "saves/netplay/network settings";

void save_network_settings(const LauncherModel* model) {
    if (!model) return;
    std::error_code ignored;
    std::filesystem::create_directories("saves/netplay", ignored);
    std::FILE* file = std::fopen(kNetworkSettingsPath, "wb");
    if (!file) return;
    const LauncherNetplayPages& n = model->netplay_pages;
    std::fprintf(file, "lobby_url=%s\n", n.lobby_server_url);
    // With no preferred address the advertised one is written, and loading puts the stored address
    // into both fields.
    std::fprintf(file, "preferred_ip=%s\n", n.preferred_address[0] ? n.preferred_address : n.advertised_address);
    std::fprintf(file, "preferred_port=%s\n", model->host_port);
    std::fclose(file);
}

void load_network_settings(LauncherModel* model) {
    if (!model) return;
    LauncherNetplayPages& n = model->netplay_pages;
    if (std::FILE* file = std::fopen(kNetworkSettingsPath, "rb")) {
        char line[320];
        while (std::fgets(line, sizeof line, file)) {
            // The line feed is cut first and then a carriage return, so files with either line
            // ending parse alike.
            line[std::strcspn(line, "\n")] = 0;
            line[std::strcspn(line, "\r")] = 0;
            char* equals = std::strchr(line, '=');
            if (!equals) continue;
            *equals = 0;
            const char* value = equals + 1;
            // A key with an empty value is skipped, so the model keeps what it held before;
            // unknown keys are ignored as well.
            if (!*value) continue;
            if (!std::strcmp(line, "lobby_url")) {
                launcher_copy_text(n.lobby_server_url, value);
            } else if (!std::strcmp(line, "preferred_ip")) {
                launcher_copy_text(n.advertised_address, value);
                launcher_copy_text(n.preferred_address, value);
            } else if (!std::strcmp(line, "preferred_port")) {
                launcher_copy_text(model->host_port, value);
            }
        }
        std::fclose(file);
        LauncherNetplayTable* t = model->netplay;
        if (n.lobby_server_url[0] && t && t->set_lobby_server_url) t->set_lobby_server_url(t->context, n.lobby_server_url);
    }
    // The table and its entries are optional, so each is tested before the call.
    if (LauncherNetplayTable* t = model->netplay) {
        if (t->activate) t->activate(t->context, 1);
        if (t->activate_list) t->activate_list(t->context, 1);
    }
    netplay_refresh_local_addresses(model);
}

} // namespace tolvane
