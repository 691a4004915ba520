#pragma once
// Writing a whole file in one go for the session's own files.
#include <cstddef>
#include <string>

namespace tolvane {

enum class FileWrite { ok, open_failed, write_failed };

// Creates or truncates path and writes the bytes. A failing close counts as a
// failed write, so a full disk is never reported as a written file.
FileWrite write_new_file(const std::string& path, const void* data, size_t size);

} // namespace tolvane
