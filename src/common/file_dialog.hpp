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
void show_message_box(const std::string& text, const std::string& caption, MessageBoxIcon icon);

// Process-wide switch: when off, no dialog or message box is ever shown.
void set_dialogs_enabled(bool enabled);
// A dialog program and a display are there and dialogs are enabled.
bool dialogs_available();

} // namespace tolvane
