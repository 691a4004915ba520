#pragma once
// The host table's lobby error keys, turned into the netplay pages' status
// texts once per frame before the lobby list or the room draws.
#include "launcher/core/launcher_model.hpp"

namespace tolvane {

void netplay_handle_lobby_error(LauncherModel* model, LauncherNetplayTable* table);

} // namespace tolvane
