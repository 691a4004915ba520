#pragma once
// Rewriting a settings file without ever leaving it half written: the new
// bytes go to path + ".tmp", the previous file is copied to path + ".bak",
// and the temporary file then replaces the target.

#include <string>
#include <string_view>

namespace tolvane {

// True when path holds the new bytes. On failure the target keeps its
// previous content (the commit's own rules, file_commit.hpp) and *error
// (when given) says what failed.
bool write_file_keep_backup(const std::string& path, std::string_view bytes, std::string* error);

} // namespace tolvane
