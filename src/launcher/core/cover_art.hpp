#pragma once
// Cover pictures of an identified disc: the picture files in the folder
// named after its serial inside the launcher's artwork folder.
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

// Gallery order: front covers, back covers, disc art, then the rest.
std::vector<std::filesystem::path> find_cover_art(const std::filesystem::path& artwork, const std::string& stem);
int cover_art_rank(const std::filesystem::path& path);
bool cover_art_less(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace tolvane
