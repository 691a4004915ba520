/*
 * Compares, copies, joins and stores the launcher's short texts and file paths with plain C
 * strings and stdio. Null texts and paths are tested before use, so optional values can be passed
 * straight in. The file name comparison is built from two other helpers: one cuts off the folders,
 * the other compares what is left without regard to case.
 */
#include "launcher/core/launcher_text_util.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/file_io.hpp"

namespace tolvane {

const char* launcher_text(const char* text) { return text ? text : ""; }

const char* launcher_ui_language() { return "en"; }
namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
} // namespace

bool launcher_text_equal(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

bool launcher_text_equal_nocase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // The loop stops at the first terminator, so the strings match only if both ended together:
    // "gb" against "gba" compares 0 with 'a' and fails.
    return *a == *b;
}

const char* launcher_file_name_of(const char* path) {
    if (!path) return "";
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

bool launcher_file_name_equal_nocase(const char* a, const char* b) {
    if (!a || !b || !*a || !*b) return false;
    return launcher_text_equal_nocase(launcher_file_name_of(a), launcher_file_name_of(b));
}

size_t launcher_copy_text(char* dest, size_t cap, const char* text) {
    if (!dest || cap == 0) return 0;
    size_t n = text ? std::strlen(text) : 0;
    if (n > cap - 1) n = cap - 1;
    // With cap 4, "launch" gives n = 3 and leaves "lau". memmove keeps the copy correct when text
    // points into dest.
    if (n) std::memmove(dest, text, n);
    dest[n] = 0;
    return n;
}

int launcher_appendf(char* buf, size_t cap, const char* format, ...) {
    if (!buf || cap == 0) return 0;
    size_t used = strnlen(buf, cap);
    if (used >= cap - 1) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf + used, cap - used, format, args);
    va_end(args);
    // vsnprintf reports the length the output needed, so n can exceed what was stored, and it is
    // negative on a formatting error.
    return n;
}

bool launcher_path_join(const char* dir, const char* name, char* out, size_t cap) {
    if (!out || cap == 0) return false;
    out[0] = 0;
    if (!name || !*name) return false;
    bool stands_alone = std::strchr(name, '/') || std::strchr(name, '\\') ||
                        (std::strlen(name) > 2 && name[1] == ':') || !dir || !*dir;
    int n = stands_alone ? std::snprintf(out, cap, "%s", name)
                         : std::snprintf(out, cap, "%s/%s", dir, name);
    // snprintf returns the untruncated length. A result of exactly cap characters already fails,
    // because the terminator needs a byte; out then holds the shortened path.
    return n > 0 && size_t(n) < cap;
}

void write_text_file_or_remove(const char* dir, const char* name, const char* text) {
    if (!name || !*name) return;
    std::string path;
    if (dir && *dir) {
        path = dir;
        if (path.back() != '/' && path.back() != '\\') path += '/';
    }
    path += name;
    if (path.size() >= 1100) return;
    if (!text || !*text) {
        std::remove(path.c_str());
        return;
    }
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fprintf(file, "%s\n", text);
        std::fclose(file);
    }
}

bool copy_file(const char* from, const char* to) {
    FILE* in = from ? std::fopen(from, "rb") : nullptr;
    if (!in) return false;
    // The target is opened only after the source, because "wb" empties it: a missing source leaves
    // an existing target as it was.
    FILE* out = to ? std::fopen(to, "wb") : nullptr;
    if (!out) {
        std::fclose(in);
        return false;
    }
    bool ok = true;
    char chunk[8192];
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, in);
        if (n && std::fwrite(chunk, 1, n, out) != n) ok = false;
        // A short read means end of file or a read error; ferror after the loop tells them apart.
        if (n < sizeof chunk) break;
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // Buffered data may be written only at fclose, so a full disk can first show up here.
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

bool launcher_file_opens(const char* path) {
    if (!path || !*path) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

std::string launcher_program_folder() {
    std::string exe = executable_path();
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

} // namespace tolvane
