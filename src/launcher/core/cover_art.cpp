/*
 * Finds the cover pictures for one disc and puts them in gallery order. The stem is checked before
 * it becomes part of a path, then the folder is scanned without descending into subfolders, and
 * the pictures kept are sorted by a rank taken from words in their file names. A missing folder or
 * a failed lookup gives an empty list, not an error.
 */
#include "launcher/core/cover_art.hpp"

#include <algorithm>
#include <cctype>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kCoverArtMaxBytes = uintmax_t(32) << 20;

std::string lower(std::string text) {
    // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can
    // be.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Letters, digits, '_', '-' and '.', 1 to 64 of them, not starting with '.':
// no separator, drive or parent reference can reach the folder name.
bool acceptable_stem(const std::string& stem) {
    if (stem.empty() || stem.size() > 64 || stem[0] == '.') return false;
    for (char c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

bool picture_extension(const fs::path& path) {
    std::string ext = lower(path.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

} // namespace

int cover_art_rank(const fs::path& path) {
    std::string name = lower(path.filename().string());
    // The words are tested in this order and match anywhere in the name, so "front_back.png" ranks
    // 0 and "Background.jpg" ranks 1.
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

bool cover_art_less(const fs::path& a, const fs::path& b) {
    int ra = cover_art_rank(a), rb = cover_art_rank(b);
    if (ra != rb) return ra < rb;
    // Equal ranks fall back to the path text, so the order doesn't depend on how the directory
    // lists its files.
    return a.string() < b.string();
}

std::vector<fs::path> find_cover_art(const fs::path& artwork, const std::string& stem) {
    std::vector<fs::path> found;
    if (!acceptable_stem(stem)) return found;
    try {
        std::error_code ec;
        fs::path folder = fs::absolute(artwork / stem, ec).lexically_normal();
        if (ec) return {};
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) return {};
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;  // stepping failed: keep what was gathered
            const fs::directory_entry& entry = *it;
            std::error_code entry_ec;
            // Links are passed over even when they lead to a regular picture file.
            if (entry.is_symlink(entry_ec) || !entry.is_regular_file(entry_ec)) continue;
            if (!picture_extension(entry.path())) continue;
            uintmax_t size = entry.file_size(entry_ec);
            if (entry_ec || size > kCoverArtMaxBytes) continue;
            found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end(), cover_art_less);
    } catch (const std::exception&) {
        return {};
    }
    return found;
}

} // namespace tolvane
