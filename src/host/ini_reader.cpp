/*
 * Reads one section of an INI-style text file into key and value strings, in file order. The file
 * is scanned once, line by line, and entries are kept while the latest header matches the wanted
 * section, ignoring case. Repeated keys are all kept, and a section that appears twice contributes
 * both parts; a file that does not open gives an empty list.
 */
#include "host/ini_reader.hpp"

#include <strings.h>

#include <cstdio>
#include <string_view>

#include "common/file_io.hpp"

namespace tolvane {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

} // namespace

bool ini_key_is(const std::string& key, const char* name) { return strcasecmp(key.c_str(), name) == 0; }

IniEntries ini_read_section(const std::string& path, const char* section) {
    IniEntries entries;
    // A regular file only: a FIFO would block the open, a device never end.
    std::FILE* f = open_regular_file(path);
    if (!f) return entries;
    bool inside = false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) {
        const std::string_view line = trim(buffer);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[keys]" the bracket is at 5, so 4 characters are taken. Without a closing
            // bracket the count is huge and substr takes the rest.
            const std::string name(line.substr(1, line.find(']') - 1));
            inside = strcasecmp(name.c_str(), section) == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        // A "#" starts a comment after a blank: the hash key's own name is "#".
        std::string_view value = trim(line.substr(eq + 1));
        // "5 # five" becomes "5", while "a#b" stays whole.
        for (size_t i = 1; i < value.size(); ++i)
            if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
                value = trim(value.substr(0, i));
                break;
            }
        entries.emplace_back(std::string(trim(line.substr(0, eq))), std::string(value));
    }
    std::fclose(f);
    return entries;
}

} // namespace tolvane
