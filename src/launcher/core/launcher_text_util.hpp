#pragma once
// Small text and file helpers shared by the launcher core. Texts live in
// fixed character arrays and are always truncated to them.
#include <cstddef>
#include <string>

namespace tolvane {

// Every text the launcher shows passes through here, so that a translation
// can take its place; this program shows its own English texts.
const char* launcher_text(const char* text);
// Language of the launcher's texts ("en").
const char* launcher_ui_language();

bool launcher_text_equal(const char* a, const char* b);
// Equal length and characters, ASCII A-Z compared as lowercase.
bool launcher_text_equal_nocase(const char* a, const char* b);
// Compares only the last path components; false when either is empty.
bool launcher_file_name_equal_nocase(const char* a, const char* b);
// Copies at most cap - 1 characters and terminates; returns the length.
size_t launcher_copy_text(char* dest, size_t cap, const char* text);
template <size_t N>
size_t launcher_copy_text(char (&dest)[N], const char* text) {
    return launcher_copy_text(dest, N, text);
}
// Appends printf output after the text already in buf, bounded by cap.
int launcher_appendf(char* buf, size_t cap, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// out = name alone when it has a separator or drive prefix, or dir is empty;
// else "dir/name". False for an empty name or when the result does not fit.
bool launcher_path_join(const char* dir, const char* name, char* out, size_t cap);
// Writes text and "\n" to dir/name, or removes the file for an empty text.
// Paths of 1,100 characters or more are dropped.
void write_text_file_or_remove(const char* dir, const char* name, const char* text);
// Copies in 8,192-byte chunks; true only when everything was copied and the
// target closed cleanly.
bool copy_file(const char* from, const char* to);
// Last path component (after the last '/' or '\').
const char* launcher_file_name_of(const char* path);
bool launcher_file_opens(const char* path);
// Folder of the running program (through /proc/self/exe), or empty.
std::string launcher_program_folder();

} // namespace tolvane
