#include "launcher/ui/lobby_list.hpp"

#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/netplay_records.hpp"

namespace tolvane {
namespace {

LauncherNetplayTable* table_of(LauncherModel* model) {
    return model && model->netplay_offered ? model->netplay : nullptr;
}

void add_address(LauncherNetplayPages& n, const char* address, const char* label) {
    if (!address[0] || n.local_address_count >= 8) return;
    for (int i = 0; i < n.local_address_count; ++i)
        if (!std::strcmp(n.local_addresses[i].address, address)) return;
    NetplayAddress& entry = n.local_addresses[n.local_address_count++];
    launcher_copy_text(entry.address, address);
    launcher_copy_text(entry.label, label);
}

} // namespace

void netplay_lobby_connect(LauncherModel* model) {
    LauncherNetplayTable* t = table_of(model);
    if (!t) return;
    if (t->set_player_name && model->settings.player_name[0]) t->set_player_name(t->context, model->settings.player_name);
    if (t->connected && t->connected(t->context)) {
        if (t->refresh_lobbies) t->refresh_lobbies(t->context);
        model->netplay_pages.lobby_list_started = 1;
        return;
    }
    if (!(t->connecting && t->connecting(t->context)) && t->connect) t->connect(t->context);
    if (t->refresh_lobbies) t->refresh_lobbies(t->context);
    model->netplay_pages.lobby_list_started = 1;
    launcher_copy_text(model->netplay_status, "Connecting to lobby server…");
}

void netplay_refresh_local_addresses(LauncherModel* model) {
    LauncherNetplayTable* t = table_of(model);
    if (!t) return;
    LauncherNetplayPages& n = model->netplay_pages;
    n.local_address_count = 0;
    if (t->get_local_address) {
        for (int i = 0; i < 8; ++i) {
            NetplayAddressRecord record{};
            if (!t->get_local_address(t->context, i, &record)) break;
            record.address[63] = 0;
            record.label[63] = 0;
            add_address(n, record.address, record.label);
        }
    }
    if (n.local_address_count == 0) {
        if (!t->local_address) {
            launcher_copy_text(n.advertised_address, "Unavailable");
            return;
        }
        char address[64] = {};
        t->local_address(t->context, address, sizeof address);
        address[63] = 0;
        add_address(n, address, "Local network");
    }
    if (n.local_address_count == 0) {
        launcher_copy_text(n.advertised_address, "Unavailable");
        return;
    }
    const char* wanted = n.preferred_address[0] ? n.preferred_address : n.advertised_address;
    const NetplayAddress* chosen = &n.local_addresses[0];
    for (int i = 0; i < n.local_address_count; ++i)
        if (!std::strcmp(n.local_addresses[i].address, wanted)) chosen = &n.local_addresses[i];
    char address[64];
    launcher_copy_text(address, chosen->address);
    launcher_copy_text(n.advertised_address, address);
    launcher_copy_text(n.preferred_address, address);
}

} // namespace tolvane
