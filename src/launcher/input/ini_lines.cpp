// Reading, editing and writing settings files line by line.
#include "launcher/input/ini_lines.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "common/backup_write.hpp"

namespace tolvane {
namespace {

// Edits settings files as a list of lines in memory: one function splits the file's bytes into
// lines, ini_lines_set changes or adds a single line in that list, and another joins the list and
// hands it to write_file_keep_backup. ini_set_value runs the three steps for one value, while a
// caller with many values can read once, set them in turn and write once. A read that ends in
// `failed` leaves the list empty and has to stop the sequence, since writing that list would
// replace the user's file with almost nothing.
constexpr size_t kHeaderChars = 95;  // "[%s]" in 96 characters
constexpr size_t kLineChars = 767;   // "%s = %s" in 768 characters

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

bool blank(std::string_view line) { return skip_blanks(line).empty(); }

bool equal_nocase(std::string_view a, std::string_view b) {
    // Equal sizes let one index serve both views. The casts below matter because std::tolower is
    // undefined for the negative values a signed char gives for bytes above 127.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The name of a header line ("[" after blanks, up to "]" or the end); false
// when the line is no header.
bool header_name(std::string_view line, std::string_view& name) {
    line = skip_blanks(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    // Without a "]" find gives npos and substr takes the whole rest, so "[video" still names
    // "video". Blanks inside the brackets stay part of the name.
    name = line.substr(0, line.find(']'));
    return true;
}

bool is_header(std::string_view line) {
    std::string_view name;
    return header_name(line, name);
}

// The key, then blanks, then "=": a key that is a prefix of a longer key
// does not match it.
bool starts_with_key(std::string_view text, std::string_view key) {
    // An empty key would match a line that starts with "=", so it is refused. For key "l" and the
    // text "left = X" the prefix matches, but the rest is "eft = X", and the "=" test below
    // rejects it.
    if (key.empty() || text.size() < key.size() || !equal_nocase(text.substr(0, key.size()), key)) return false;
    text = skip_blanks(text.substr(key.size()));
    return !text.empty() && text.front() == '=';
}

bool active_key(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    return !line.empty() && line.front() != '#' && starts_with_key(line, key);
}

bool commented_key(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    if (line.empty() || line.front() != '#') return false;
    // Only one "#" is taken off: "#a = X" and "# a = X" both count as key "a", "## a = X" does
    // not.
    return starts_with_key(skip_blanks(line.substr(1)), key);
}

} // namespace

TextFileRead read_text_lines(const std::string& path, std::vector<std::string>& lines, std::string* error) {
    lines.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // Missing is kept apart from failed, with *error untouched, so that callers can go on with
        // no lines and create the file.
        if (errno == ENOENT) return TextFileRead::missing;
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return TextFileRead::failed;
    }
    // On POSIX systems fopen can open a folder for reading and only the later read fails, so the
    // folder is caught here with a clearer message.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        if (error) *error = "cannot read " + path + ": it is a folder";
        return TextFileRead::failed;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    // Both the error flag and errno are taken before fclose, which may change errno and ends the
    // use of f.
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(read_errno);
        return TextFileRead::failed;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t cut = end;
        // The guard keeps an empty line from looking at the byte before its own start. "a\r\n\nb"
        // gives "a", "" and "b".
        if (cut > start && text[cut - 1] == '\r') --cut;
        lines.push_back(text.substr(start, cut - start));
        start = end + 1;
    }
    return TextFileRead::ok;
}

bool write_text_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return write_file_keep_backup(path, text, nullptr);
}

std::string ini_single_line(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

void ini_lines_set(std::vector<std::string>& lines, std::string_view section, std::string_view key,
                   const std::string& line) {
    const std::string header = "[" + std::string(section.substr(0, kHeaderChars - 2)) + "]";
    size_t begin = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (header_name(lines[i], name) && equal_nocase(name, section)) {
            begin = i;
            break;
        }
    }
    if (begin == lines.size()) {
        // The separator is added only after a last line that has text, so an empty list starts
        // directly with the header.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.push_back(line);
        return;
    }
    // `end` is one past the section's last line: the next header or the end of the list. A second
    // section of the same name further down is not searched.
    size_t end = begin + 1;
    while (end < lines.size() && !is_header(lines[end])) ++end;
    // The whole section is searched for an active line before commented ones are considered.
    // Otherwise a "# a = X" above "a = Y" would be replaced and the key would stand there twice.
    for (size_t i = begin + 1; i < end; ++i)
        if (active_key(lines[i], key)) {
            lines[i] = line;
            return;
        }
    for (size_t i = begin + 1; i < end; ++i)
        if (commented_key(lines[i], key)) {
            lines[i] = line;
            return;
        }
    // With the header at 4, text at 5 and 6, a blank line at 7 and the next header at 8, `at` ends
    // as 7, so the new line goes before the blank separator.
    size_t at = begin + 1;
    for (size_t i = begin + 1; i < end; ++i)
        if (!blank(lines[i])) at = i + 1;
    lines.insert(lines.begin() + std::ptrdiff_t(at), line);
}

void ini_set_value(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !section || !key) return;
    std::vector<std::string> lines;
    std::string error;
    if (read_text_lines(path, lines, &error) == TextFileRead::failed) {
        std::fprintf(stderr, "[launcher] %s; %s = %s not stored, the file is left as it is\n", error.c_str(), key,
                     value ? value : "");
        return;
    }
    std::string line = ini_single_line(std::string(key) + " = " + (value ? value : ""));
    // The limit covers the key, " = " and the value together; what goes beyond it is cut from the
    // value's end when the key itself fits.
    if (line.size() > kLineChars) line.resize(kLineChars);
    ini_lines_set(lines, ini_single_line(section), key, line);
    write_text_lines(path, lines);
}

} // namespace tolvane
