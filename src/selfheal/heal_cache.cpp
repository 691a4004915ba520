// Private folders of the heal cache (libraries found there are loaded into
// the process, so nobody but this user may place files in them) and the
// cache's files.
#include "selfheal/heal_cache.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "common/file_io.hpp"
#include "common/sha1.hpp"

namespace fs = std::filesystem;

// Climbs from the folder towards the root, collecting what is missing, until the first path that
// exists. An existing folder keeps the mode it has, so heal_cache_folder_private still has to
// judge the result.
void heal_cache_make_private(const std::string& folder) {
    if (folder.empty()) return;
    fs::path path = fs::absolute(fs::path(folder)).lexically_normal();
    std::vector<fs::path> missing;
    for (fs::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
    }
    // Collected leaf first, so created in reverse: with only /a present, /a/b/c gives the list
    // /a/b/c, /a/b, and /a/b must be made before /a/b/c.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) ::mkdir(it->c_str(), 0700);
}

bool heal_cache_folder_private(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // stat follows links, so a symbolic link is judged by the folder it leads to. Others may read:
    // mode 0755 passes, 0775 does not.
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

bool write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wbe");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes the
    // buffer, so a full disk may show only here.
    return std::fclose(f) == 0 && written;
}

} // namespace

bool heal_cache_commit_file(const std::string& path, const std::string& text) {
    const std::string temp = tolvane::unique_temp_path(path);
    if (!write_file(temp, text) || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

namespace {

// Digests of the files read so far, by file identity: the members of one
// unit are links to one library, read once at a warm start.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t changed_ns;
    // All four fields take part: one left out would let a changed file find the digest of its
    // former content.
    bool operator<(const FileIdentity& o) const {
        return std::tie(device, inode, size, changed_ns) < std::tie(o.device, o.inode, o.size, o.changed_ns);
    }
};
struct TakenDigest {
    std::string digest;
    int64_t taken_ns;
};
constexpr int64_t kDigestSettleNs = 100000000;
// Guards g_digests, but is not held while a file is read: two threads may digest the same file at
// once, and the later one stores its result.
std::mutex g_digest_lock;
std::map<FileIdentity, TakenDigest> g_digests;

} // namespace

int64_t heal_cache_wall_ns() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string heal_cache_file_digest(const std::string& path) {
    struct stat st {};
    const bool known = ::stat(path.c_str(), &st) == 0;
    // After a failed stat this is built from zeros; `known` keeps it out of the map.
    const FileIdentity id{st.st_dev, st.st_ino, st.st_size, int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    if (known) {
        std::lock_guard<std::mutex> lock(g_digest_lock);
        auto it = g_digests.find(id);
        // Changed at 1.00 s and taken at 1.05 s, a digest is not reused, as 1.10 < 1.05 fails; the
        // file is read again, and a digest taken at 1.20 s replaces it and is reused from then on.
        if (it != g_digests.end() && id.changed_ns + kDigestSettleNs < it->second.taken_ns) return it->second.digest;
    }
    // Read before the bytes are: a time taken afterwards would let a slow read pass for a settled
    // file.
    const int64_t taken = heal_cache_wall_ns();
    const std::vector<uint8_t> bytes = tolvane::read_whole_file(path);
    std::string digest = tolvane::sha1_hex(tolvane::sha1_digest(bytes.data(), bytes.size()));
    if (known) {
        std::lock_guard<std::mutex> lock(g_digest_lock);
        g_digests[id] = {digest, taken};
    }
    return digest;
}

std::string heal_cache_text_digest(const std::string& text) { return tolvane::sha1_hex(tolvane::sha1_digest(text.data(), text.size())); }

std::string heal_cache_read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = tolvane::read_whole_file(path);
    return std::string(bytes.begin(), bytes.end());
}

namespace {

// "digests" in the cache folder: a line "<device> <inode> <size> <changed>
// <taken> <digest>" per library digested, the settled ones only.
std::string digests_path(const std::string& cache_dir) { return (fs::path(cache_dir) / "digests").string(); }
constexpr size_t kDigestsKept = 8192;

} // namespace

// A digest loaded here can later be returned without its file being read, hence the folder test
// first.
void heal_cache_load_digests(const std::string& cache_dir) {
    if (!heal_cache_folder_private(cache_dir)) return;
    std::FILE* f = std::fopen(digests_path(cache_dir).c_str(), "re");
    if (!f) return;
    unsigned long long device = 0, inode = 0;
    long long size = 0, changed = 0, taken = 0;
    char digest[41];
    std::lock_guard<std::mutex> lock(g_digest_lock);
    // Stops at the first line that does not parse, keeping the entries before it. The width 40
    // leaves room for the terminator in digest[41].
    while (std::fscanf(f, "%llu %llu %lld %lld %lld %40s", &device, &inode, &size, &changed, &taken, digest) == 6)
        if (std::strlen(digest) == 40)
            g_digests[{dev_t(device), ino_t(inode), off_t(size), changed}] = {digest, taken};
    std::fclose(f);
}

// Replaces the whole file with what the map holds, so the earlier sessions' digests survive only
// if they were loaded before.
void heal_cache_save_digests(const std::string& cache_dir) {
    if (!heal_cache_folder_private(cache_dir)) return;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(g_digest_lock);
        // The latest taken, when there are too many (most are of files long gone).
        std::vector<int64_t> times;
        for (const auto& [id, taken] : g_digests) times.push_back(taken.taken_ns);
        std::sort(times.begin(), times.end(), std::greater<>());
        // Times run newest first, so with 10000 entries this is the 8192nd newest; entries that
        // tie with it are kept too.
        const int64_t oldest = times.size() > kDigestsKept ? times[kDigestsKept - 1] : INT64_MIN;
        for (const auto& [id, taken] : g_digests) {
            // The reverse of the reuse test in heal_cache_file_digest: an unsettled digest would
            // not be reused after loading either.
            if (id.changed_ns + kDigestSettleNs >= taken.taken_ns || taken.taken_ns < oldest) continue;
            char line[160];
            // At most 147 bytes: five numbers of up to 20 characters, five spaces, 40 digits, the
            // newline and the terminator.
            std::snprintf(line, sizeof line, "%llu %llu %lld %lld %lld %s\n", (unsigned long long)id.device,
                          (unsigned long long)id.inode, (long long)id.size, (long long)id.changed_ns,
                          (long long)taken.taken_ns, taken.digest.c_str());
            text += line;
        }
    }
    heal_cache_commit_file(digests_path(cache_dir), text);
}

