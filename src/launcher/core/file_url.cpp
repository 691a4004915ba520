/*
 * Turns local paths into percent-encoded "file:" URLs. make_folder_url checks the folder and makes
 * it absolute, then leaves the text work to path_to_file_url, which touches no disk.
 */
#include "launcher/core/file_url.hpp"

#include <cstdio>
#include <filesystem>

namespace tolvane {

namespace fs = std::filesystem;

std::string path_to_file_url(const std::string& path) {
    // Noted before normalizing, which may merge the two leading slashes of "//server/share" into
    // one; the flag lets them be put back below.
    const bool network = path.size() >= 2 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\');
    std::string text = path.empty() ? std::string() : fs::path(path).lexically_normal().string();
    for (char& c : text)
        if (c == '\\') c = '/';
    if (network && !text.starts_with("//")) text = (text.starts_with("/") ? "/" : "//") + text;
    std::string url = text.starts_with("//") ? "file:" : text.starts_with("/") ? "file://" : "file:///";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/' ||
                           (c == ':' && i == 1 && text.size() > 2 && text[2] == '/');
        if (plain) {
            url += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

bool make_folder_url(const char* folder, std::string* url, std::string* error) {
    url->clear();
    error->clear();
    if (!folder || !*folder) {
        *error = "No folder selected.";
        return false;
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) {
        *error = ec.message();
        return false;
    }
    // Also false when the status query itself fails, so such errors give this same message.
    if (!fs::is_directory(absolute, ec)) {
        *error = "The selected folder does not exist.";
        return false;
    }
    *url = path_to_file_url(absolute.string());
    return true;
}

} // namespace tolvane
