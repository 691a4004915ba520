#pragma once
// The lobby room's "Lobby Mods" dialog: the host picks the features every
// player runs; a guest sees the host's plan, what is missing here, and may
// fetch missing mods from the host where the netplay table offers it.
#include <string>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

namespace tolvane {

struct LauncherNetplayTable;
struct NetplayLobbyModRecord;

void draw_lobby_mods_dialog(LauncherModel* model, const LauncherTheme& theme, LauncherNetplayTable* netplay,
                            bool local_is_host);
// The plan row's text after the name: version, a note and the built-in mark.
std::string lobby_mod_row_text(const NetplayLobbyModRecord& mod, int32_t download_state);
// A guest's download of one lobby mod; the outcome goes to the status line.
void lobby_download_mod(LauncherModel* model, LauncherNetplayTable* netplay, int32_t index, const char* name);
// A host's switch of one feature for the lobby.
void lobby_set_feature(LauncherModel* model, LauncherNetplayTable* netplay, const char* package_id,
                       const char* feature_id, bool enable);

} // namespace tolvane
