/*
 * Gives a test its own working folder, writes and reads small files, and puts callbacks controlled
 * by the test in place of the launcher's window. Both structs work by scope: the constructor
 * changes process-wide state, the current folder or the window backend, and the destructor
 * restores or clears it. ScriptedWindow keeps its state in static members because the backend
 * callbacks receive no pointer to the instance, so two live instances would overwrite each other.
 */
#pragma once
// Shared helpers of the launcher tests: a fresh working folder, small files
// and a scripted window backend.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_window.hpp"
#include "support/test_folder.hpp"

namespace launcher_test {

namespace fs = std::filesystem;

// Runs the test inside a fresh folder and returns to the binary folder after.
struct WorkingFolder {
    fs::path path;
    fs::path previous;
    explicit WorkingFolder(const std::string& prefix)
        : path(test_support::fresh_test_folder(prefix)), previous(fs::current_path()) {
        fs::current_path(path);
    }
    ~WorkingFolder() { fs::current_path(previous); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Deterministic pseudo-random bytes.
inline std::vector<uint8_t> pattern_bytes(size_t size, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    // With seed 0 the + 1 makes the start state 1; from state 0 the shifts and xors below would
    // give nothing but zero bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}

// Output of a python3 one-liner fed the file at path (the oracle for digests).
inline std::string python_of_file(const std::string& expression, const std::string& path) {
    // The shell sees expression inside double quotes and path inside single quotes, so neither may
    // contain its own kind of quote. The expression can use d, the file's bytes.
    std::string command = "python3 -c \"import sys,hashlib,zlib; d=open(sys.argv[1],'rb').read(); print(" +
                          expression + ")\" '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char line[256] = {};
    // Keeps the first line of output, up to 255 characters; no output gives an empty string.
    std::string text = std::fgets(line, sizeof line, pipe) ? line : "";
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A window backend whose frame loop is a test function.
struct ScriptedWindow {
    static inline std::function<int(tolvane::LauncherModel*)> script;
    static inline int opened = 0;
    static inline int closed = 0;
    static inline int close_width = 0, close_height = 0;
    static inline std::vector<std::string> icons;  // each window icon set, in order
    static int open(tolvane::LauncherPlatform*, const char*, int, int) { return ++opened, 1; }
    static void close(tolvane::LauncherPlatform*) { ++closed; }
    static int run(tolvane::LauncherPlatform* platform, tolvane::LauncherModel* model, const tolvane::LauncherTheme&) {
        // Set before the script runs. Tests assign close_width and close_height after
        // construction, which zeroes both.
        platform->logical_width = close_width;
        platform->logical_height = close_height;
        return script ? script(model) : tolvane::kActionQuit;
    }
    static void set_icon(tolvane::LauncherPlatform*, const char* path) { icons.push_back(path ? path : "(null)"); }
    static inline const tolvane::LauncherWindowBackend backend{open, close, run, set_icon};

    explicit ScriptedWindow(std::function<int(tolvane::LauncherModel*)> s) {
        script = std::move(s);
        opened = closed = 0;
        close_width = close_height = 0;
        icons.clear();
        tolvane::launcher_set_window_backend(&backend);
    }
    // Counters and icons stay as they are, so a test can still check them after the window is
    // gone.
    ~ScriptedWindow() {
        tolvane::launcher_set_window_backend(nullptr);
        script = nullptr;
    }
};

} // namespace launcher_test
