/*
 * Takes the pending error key from the host table, puts a readable sentence for it into the model
 * and then clears the key. The two rejected-name errors fill their own error fields and set the
 * flags that open a name prompt or the host dialog. Other keys end in the status line: start
 * errors are tried first, then the matchmaking cooldown, then the fixed table, and last a fallback
 * that shows the key itself.
 */
#include "launcher/ui/lobby_errors.hpp"

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"

namespace tolvane {
namespace {

struct StatusText {
    const char* key;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy sarvik-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

} // namespace

void netplay_handle_lobby_error(LauncherModel* model, LauncherNetplayTable* table) {
    if (!model || !table || !table->last_error) return;
    const char* key = table->last_error(table->context);
    if (!key || !*key) return;
    LauncherNetplayPages& n = model->netplay_pages;
    // The text is built here and copied to the model only when it is not empty, so the two
    // rejected-name branches leave an earlier status standing.
    char status[sizeof model->netplay_status];
    status[0] = 0;
    if (!std::strcmp(key, "name_rejected")) {
        launcher_copy_text(n.player_name_error, "That name can't be used. Please pick another one.");
        // The rejected name is emptied so that netplay_lobby_connect, which skips an empty name,
        // does not send it again.
        model->settings.player_name[0] = 0;
        n.player_name_open = 1;
        n.player_name_prompted = 1;
    } else if (!std::strcmp(key, "lobby_name_rejected")) {
        launcher_copy_text(n.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        n.host_dialog_open = 1;
    } else if (launcher_netplay_start_error_text(key, 0)) {
        // The call in the condition, with flag 0, only tests whether the key is a start error.
        // This branch asks again with the real flag to get the wording to show.
        int flag = table->guest_not_connected ? table->guest_not_connected(table->context, 0) : 0;
        launcher_copy_text(status, launcher_netplay_start_error_text(key, flag));
    } else if (!std::strcmp(key, "cooldown")) {
        const char* why = table->automatch_error ? table->automatch_error(table->context) : nullptr;
        std::snprintf(status, sizeof status, "Matchmaking: %s", why && *why ? why : "Cooldown For Declining");
    } else {
        for (const StatusText& entry : kStatusTexts)
            if (!std::strcmp(key, entry.key)) launcher_copy_text(status, entry.text);
        // An unlisted key stays visible to the player: "room_full" would read "Lobby error:
        // room_full".
        if (!status[0]) std::snprintf(status, sizeof status, "Lobby error: %s", key);
    }
    if (status[0]) launcher_copy_text(model->netplay_status, status);
    // Clearing comes last because key, a pointer obtained from the table, is read throughout the
    // branches above.
    if (table->clear_error) table->clear_error(table->context);
}

} // namespace tolvane
