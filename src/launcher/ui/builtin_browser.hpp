#pragma once
// The launcher's own file browser: serves a FileRequest inside the window
// when no desktop dialog can. One process-wide browser; opening it for a new
// request replaces the old one without calling the old callback.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/ui/file_request.hpp"

namespace tolvane {

constexpr size_t kBrowserFieldSize = 1024;

struct BuiltinBrowserState {
    bool open = false;
    bool embedded = false;
    bool focus_name = false;
    int32_t kind = kFileRequestOpen;
    std::string title = "Select file";
    char folder[kBrowserFieldSize] = {};
    char name[kBrowserFieldSize] = {};
    std::string error;
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string description;
    FileRequestCallback callback;
};
extern BuiltinBrowserState g_builtin_browser;

struct BuiltinBrowserEntry {
    std::filesystem::path path;
    bool folder;
};

void open_builtin_browser(LauncherModel* model, FileRequest&& request);
// Draws the open browser's body inside the host's window; `in_popup` closes
// the host's popup when the request finishes.
void draw_builtin_browser(const LauncherTheme& theme, bool in_popup);
// Resets the browser, then calls the callback with the path (null: Cancel).
void complete_file_request(const char* path);
bool builtin_filter_matches(const std::filesystem::path& entry);
bool builtin_entry_less(const BuiltinBrowserEntry& a, const BuiltinBrowserEntry& b);

// The steps behind the browser's controls, for the drawing and its tests.
// The shown folder's kept entries, sorted; sets the error line when the
// folder cannot be opened.
std::vector<BuiltinBrowserEntry> builtin_browser_list();
void builtin_browser_folder_entered();
void builtin_browser_go_up();
void builtin_browser_go_home();
void builtin_browser_choose(const BuiltinBrowserEntry& entry);
// The path to finish with, or nullopt with the reason in the error line.
std::optional<std::string> builtin_browser_confirm();

} // namespace tolvane
