#pragma once
// The heal cache's folders, created for this user alone (mode 0700) and
// used only while no one else can write to them, and its files: written
// whole or not at all, and digested once per file (the digests kept from one
// session to the next).
#include <cstdint>
#include <string>

// Creates the folder and its missing parents with mode 0700; errors ignored.
void heal_cache_make_private(const std::string& folder);
// The folder exists, belongs to this user and is neither group- nor
// world-writable.
bool heal_cache_folder_private(const std::string& folder);

// Written under a private name and moved into place, so that a reader never
// sees a half-written file.
bool heal_cache_commit_file(const std::string& path, const std::string& text);
std::string heal_cache_read_text(const std::string& path);
// The SHA-1 (hex) of a file's bytes, read once per file identity: a digest
// is trusted only for a file last changed well before it was taken, so a
// file rewritten in place within one tick of the clock is read again.
std::string heal_cache_file_digest(const std::string& path);
std::string heal_cache_text_digest(const std::string& text);
// The wall clock in nanoseconds (the clock of file times).
int64_t heal_cache_wall_ns();
// The digests taken in earlier sessions (the cache folder's "digests"),
// trusted as this session's own are, and those of this session kept for
// the next.
void heal_cache_load_digests(const std::string& cache_dir);
void heal_cache_save_digests(const std::string& cache_dir);

// Calls `line` with each line of `text` (without its newline) until it returns false.
template <typename Line>
void heal_cache_for_each_line(const std::string& text, Line line) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (!line(text.substr(at, end - at))) return;
        at = end + 1;
    }
}
