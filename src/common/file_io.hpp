#pragma once
// Whole-file reading for images and configuration files.

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// The file's bytes, read whole without text translation. On failure: no
// bytes, and *error (when given) set to "open failed: ", "ftell failed: " or
// "short read: " followed by the path. An empty file gives no bytes and
// leaves *error alone. Never throws for these cases.
std::vector<uint8_t> read_whole_file(const std::string& path, std::string* error = nullptr);

// Absolute path of the running executable (/proc/self/exe), or empty.
std::string executable_path();

} // namespace tolvane
