#pragma once
// File and folder choices of the launcher's pages. A page fills a
// FileRequest and hands it to run_file_request; the desktop's dialog serves
// it when one can run, else the built-in browser does in later frames. Either
// way the chosen path, or null for Cancel, arrives through the callback.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

enum FileRequestKind : int32_t { kFileRequestOpen = 0, kFileRequestSave = 1, kFileRequestFolder = 2 };

using FileRequestCallback = std::function<void(const char* path)>;

struct FileRequest {
    int32_t kind = kFileRequestOpen;
    std::string title;                  // empty: the kind's default title
    std::vector<std::string> patterns;  // "*.gba"; empty: no filter
    std::string description;            // one line about the filter
    std::string start_path;             // file or folder to start in
    bool embedded = false;              // the setup wizard hosts the built-in browser
    FileRequestCallback callback;       // once, with the path or null
};

constexpr size_t kPickerResultSize = 512;
// The path a desktop dialog chose, valid only during the callback.
extern char g_picker_result[kPickerResultSize];
// Set the first time a desktop dialog could not run; stays set.
extern bool g_native_picker_failed;

void run_file_request(LauncherModel* model, FileRequest&& request);
void pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* description,
               FileRequestCallback callback);
void pick_folder(LauncherModel* model, const char* title, FileRequestCallback callback);

// A desktop file dialog (zenity or kdialog on a display) can be shown.
int native_file_picker_available();

// Desktop dialog wrappers: 1 chosen (and, for open, of an allowed type),
// 0 cancelled or refused, -1 when no dialog could run or `out` is unusable.
// A path that does not fit `out` is refused with a message, never cut.
int open_file_picker(const char* title, const std::vector<std::string>& patterns, const char* description, char* out,
                     size_t size);
int save_file_picker(const char* title, const std::vector<std::string>& patterns, const char* description, char* out,
                     size_t size);
int folder_picker_at(const char* title, const char* start_folder, char* out, size_t size);

// The extension check of open_file_picker: "*" and "*.*" accept anything,
// "*.ext" accepts a file whose whole last extension is ext (any case).
bool picker_extension_allowed(const char* path, const std::vector<std::string>& patterns);

// SARVIK_UI_PICKER_SELFTEST: 1 when the self-test ran (three lines on
// standard output), 0 when it is switched off.
int picker_self_test();

// The candidate names the stored file, as given or beside the program.
bool same_file_path(const std::string& stored, const char* candidate);

// The one deferred memory-card file request, served between frames.
struct PendingFileSelection {
    bool pending = false;
    int32_t mode = 0;  // 0 open card, 1 save card as, 2 export save, 3 import save
    std::filesystem::path start_path;
    std::function<void(const std::filesystem::path&)> callback;
};
extern PendingFileSelection g_pending_file_selection;
// Throws std::runtime_error("A file selection is already pending") when one waits.
void request_file_selection(int32_t mode, const std::filesystem::path& start_path,
                            std::function<void(const std::filesystem::path&)> callback);
// Takes the waiting request out (the record is empty afterwards); false when none.
bool take_file_selection(PendingFileSelection* out);

} // namespace tolvane
