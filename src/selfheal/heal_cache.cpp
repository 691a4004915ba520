// Private folders of the heal cache: libraries found there are loaded into
// the process, so nobody but this user may place files in them.
#include "selfheal/heal_cache.hpp"

#include <filesystem>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

void heal_cache_make_private(const std::string& folder) {
    if (folder.empty()) return;
    fs::path path = fs::absolute(fs::path(folder)).lexically_normal();
    std::vector<fs::path> missing;
    for (fs::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) ::mkdir(it->c_str(), 0700);
}

bool heal_cache_folder_private(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
