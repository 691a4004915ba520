#pragma once
// Settings files shared with the console runtimes and the user, edited one
// line at a time: every other line, comment and section stays in order.
// Files are read whole as bytes and written through a temporary file that
// replaces the old one, with LF line ends.
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum class TextFileRead { ok, missing, failed };

// The file's lines, split at "\n" with a "\r" before it removed; a final
// piece after the last "\n" is a line only when it is not empty. A missing
// file gives no lines; any other failure gives `failed` and *error.
TextFileRead read_text_lines(const std::string& path, std::vector<std::string>& lines, std::string* error);
// Every line followed by "\n"; false (and the old file kept) on failure.
bool write_text_lines(const std::string& path, const std::vector<std::string>& lines);

// Header or line text with CR, LF and other control characters made blanks,
// so a value can never add lines of its own.
std::string ini_single_line(std::string_view text);

// Puts `line` in place of the first active line of `key` inside the first
// section named `section` (both ignoring case), else in place of the first
// commented line of that key, else after the section's last non-blank
// line; a missing section is appended after one empty line.
void ini_lines_set(std::vector<std::string>& lines, std::string_view section, std::string_view key,
                   const std::string& line);

// Sets "key = value" in [section] of the file and keeps every other line.
// A file that exists but cannot be read is left as it is and reported.
void ini_set_value(const char* path, const char* section, const char* key, const char* value);

} // namespace tolvane
