#pragma once
// The heal cache's folders: created for this user alone (mode 0700), and
// used only while no one else can write to them.
#include <string>

// Creates the folder and its missing parents with mode 0700; errors ignored.
void heal_cache_make_private(const std::string& folder);
// The folder exists, belongs to this user and is neither group- nor
// world-writable.
bool heal_cache_folder_private(const std::string& folder);
