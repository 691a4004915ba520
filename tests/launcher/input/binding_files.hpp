#pragma once
// Small file helpers of the binding-file tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace binding_files {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void put(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace binding_files
