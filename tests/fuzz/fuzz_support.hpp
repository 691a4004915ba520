#pragma once
// What the fuzz drivers share: a broken invariant ends the process with a
// message (libFuzzer then keeps the input), and readers that take a path get
// the input through a scratch file of this process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) broken(what);
}

// A folder of this process in memory-backed storage when there is some,
// removed when the process ends normally.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
        path = base / ("harrowfen-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path, ec);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline const std::filesystem::path& scratch_folder() {
    static const ScratchFolder folder;
    return folder.path;
}

// Writes the input as scratch_folder()/name and returns the path.
inline std::string scratch_file(const char* name, const uint8_t* data, size_t size) {
    const std::string path = (scratch_folder() / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    require(out.good(), "scratch file written");
    return path;
}

} // namespace fuzz
