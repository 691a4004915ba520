#pragma once
// Open-file dialog and message box of the host desktop. On Linux they run
// zenity or kdialog (whichever is on PATH) as a child process with an
// argument vector. Without a display (DISPLAY and WAYLAND_DISPLAY unset or
// empty), without either program, or with dialogs switched off, the open-file
// dialog returns at once as cancelled and message boxes go to the error
// stream, so a headless run never waits on a dialog.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

enum class MessageBoxIcon { warning, error };

// (description, pattern list) pairs such as ("GBA ROM (*.gba;*.GBA)",
// "*.gba;*.GBA"); patterns are separated by ';'.
using DialogFilter = std::vector<std::pair<std::string, std::string>>;

// Reads a filter list of NUL-terminated strings in pairs ending with an empty
// string; null gives the single pair "All Files", "*.*".
DialogFilter parse_dialog_filter(const char* filter);

// Longest picked name accepted, as the console toolchain's dialog buffer of
// 260 bytes with its terminator; a longer name counts as a failed dialog.
constexpr size_t kDialogNameBufferSize = 260;

// The path of an existing file the user picked; nullopt when cancelled, when
// the dialog failed or when no dialog can be shown.
std::optional<std::string> open_file_dialog(const std::string& title, const DialogFilter& filter);

// Open an existing file, name a file to write, or choose a folder.
enum class DialogKind { open, save, folder };
enum class DialogResult {
    chosen,
    cancelled,
    too_long,  // the answer does not fit the caller's limit; never cut
    failed,    // no dialog could be shown, or the dialog program failed
};
struct DialogAnswer {
    DialogResult result;
    std::string path;  // set only when chosen
};
// One dialog of the given kind. `start` is a folder or file to begin in
// (may be empty); `max_path` is the longest answer accepted in bytes. The
// answer is the program's unchecked choice: callers check what they need.
DialogAnswer run_file_dialog(DialogKind kind, const std::string& title, const DialogFilter& filter,
                             const std::string& start, size_t max_path);
void show_message_box(const std::string& text, const std::string& caption, MessageBoxIcon icon);

// Process-wide switch: when off, no dialog or message box is ever shown.
void set_dialogs_enabled(bool enabled);
// A dialog program and a display are there and dialogs are enabled.
bool dialogs_available();

} // namespace tolvane
