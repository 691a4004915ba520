/*
 * Takes a page's wish for a file or folder to the desktop dialog, or to the built-in browser when
 * no dialog can run, and reports the choice through a callback. The pick functions fill a request
 * and pass it to run_file_request, which chooses the route. The desktop pickers share one helper
 * that runs the dialog and copies the path, and their answers reach the callback through one
 * global buffer before run_file_request returns. Handing over to the browser moves the whole
 * request, callback included. Separately, a single slot holds one deferred selection, which must
 * be taken before another can be requested.
 */
#include "launcher/ui/file_request.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "common/file_dialog.hpp"
#include "launcher/ui/builtin_browser.hpp"

namespace tolvane {

// Every desktop request writes here, so a callback that starts another request must copy its path
// first.
char g_picker_result[kPickerResultSize];
bool g_native_picker_failed = false;
PendingFileSelection g_pending_file_selection;

namespace {

// Shown by open_file_picker when the chosen file fails the extension check.
constexpr const char* kTypeRefused =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

// Builds a single filter entry: "*.gba" and "*.gbc" become "*.gba;*.gbc". The joined text is also
// the label when the description is null or empty. Without patterns the filter list stays empty.
DialogFilter filter_of(const std::vector<std::string>& patterns, const char* description) {
    DialogFilter filter;
    if (patterns.empty()) return filter;
    std::string joined;
    for (const std::string& p : patterns) joined += (joined.empty() ? "" : ";") + p;
    std::string label = description && *description ? description : joined;
    filter.emplace_back(label, joined);
    return filter;
}

// The casts matter because tolower is undefined for negative values, which bytes of a UTF-8 name
// can be where char is signed. The loop stops at the first terminator, so the last test rejects a
// string that is only a prefix of the other.
bool ascii_iequal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// Runs one desktop dialog into `out`: 1, 0 or -1 as the wrappers answer.
int run_dialog(DialogKind kind, const char* title, const char* default_title, const std::vector<std::string>& patterns,
               const char* description, const char* start, char* out, size_t size) {
    // The size check also protects the size - 1 below. The buffer is emptied at once, so results 0
    // and -1 leave an empty string.
    if (!out || size == 0) return -1;
    out[0] = 0;
    const std::string shown = title && *title ? title : default_title;
    // The length limit leaves one byte for the terminator that the final memcpy copies too: a
    // 512-byte buffer allows a path of 511 bytes.
    DialogAnswer answer = run_file_dialog(kind, shown, filter_of(patterns, description), start ? start : "", size - 1);
    switch (answer.result) {
    case DialogResult::failed: return -1;
    case DialogResult::cancelled: return 0;
    case DialogResult::too_long:
        // A cut path could name another file; the choice is refused instead.
        show_message_box("That path is too long for this picker.\nPlease choose a file with a shorter path.", shown,
                         MessageBoxIcon::warning);
        // Counts as a cancel, because -1 would make run_file_request ask again in the built-in
        // browser.
        return 0;
    case DialogResult::chosen: break;
    }
    std::memcpy(out, answer.path.c_str(), answer.path.size() + 1);
    return 1;
}

} // namespace

bool picker_extension_allowed(const char* path, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    const char* name = path ? path : "";
    // Cuts at either kind of slash, so a dot in a folder name is not taken for an extension:
    // "/games.old/disc" has none.
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* ext = std::strrchr(name, '.');
    for (const std::string& pattern : patterns) {
        if (pattern == "*" || pattern == "*.*") return true;
        // A usable pattern needs the star, the dot and at least one more character; others are
        // skipped. A file without an extension can pass only through the wildcards above.
        if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.' || !ext) continue;
        // Skipping just the star keeps the dot, so for "disc.CUE" the pattern "*.cue" compares
        // ".cue" with ".CUE" and matches. "*.tar.gz" matches nothing, as ext starts at the last
        // dot.
        if (ascii_iequal(pattern.c_str() + 1, ext)) return true;
    }
    return false;
}

int native_file_picker_available() { return dialogs_available() ? 1 : 0; }

int open_file_picker(const char* title, const std::vector<std::string>& patterns, const char* description, char* out,
                     size_t size) {
    int result = run_dialog(DialogKind::open, title, "Select file", patterns, description, nullptr, out, size);
    if (result != 1 || picker_extension_allowed(out, patterns)) return result;
    show_message_box(kTypeRefused, title && *title ? title : "Select file", MessageBoxIcon::warning);
    // Removes the refused path, so the buffer looks the same as after a cancel.
    out[0] = 0;
    return 0;
}

// Returns the path as the dialog gave it: the patterns only fill the dialog's filter, and no
// extension is checked or added here.
int save_file_picker(const char* title, const std::vector<std::string>& patterns, const char* description, char* out,
                     size_t size) {
    return run_dialog(DialogKind::save, title, "Save file", patterns, description, nullptr, out, size);
}

int folder_picker_at(const char* title, const char* start_folder, char* out, size_t size) {
    return run_dialog(DialogKind::folder, title, "Select folder", {}, nullptr, start_folder, out, size);
}

void run_file_request(LauncherModel* model, FileRequest&& request) {
    if (!native_file_picker_available()) return open_builtin_browser(model, std::move(request));
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    const char* description = request.description.empty() ? nullptr : request.description.c_str();
    // Stays -1 for a kind the switch does not know, which sends the request to the built-in
    // browser.
    int result = -1;
    switch (request.kind) {
    case kFileRequestOpen:
        result = open_file_picker(title, request.patterns, description, g_picker_result, sizeof g_picker_result);
        break;
    case kFileRequestSave:
        result = save_file_picker(title, request.patterns, description, g_picker_result, sizeof g_picker_result);
        break;
    case kFileRequestFolder:
        result = folder_picker_at(title, request.start_path.empty() ? nullptr : request.start_path.c_str(),
                                  g_picker_result, sizeof g_picker_result);
        break;
    default: break;
    }
    // A cancel ends the request here too, so the user is not asked a second time. The callback is
    // tested because calling an empty std::function throws.
    if (result == 1 || result == 0) {
        if (request.callback) request.callback(result == 1 ? g_picker_result : nullptr);
        return;
    }
    // The request is still whole here, since the pickers only borrowed its strings. title and
    // description point into it and must not be used after the move.
    g_native_picker_failed = true;
    open_builtin_browser(model, std::move(request));
}

// Null texts become empty strings, because a std::string must not be built from null.
// run_file_request turns them back into null, which selects the default title.
void pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* description,
               FileRequestCallback callback) {
    FileRequest request;
    request.kind = kFileRequestOpen;
    request.title = title ? title : "";
    request.patterns = std::move(patterns);
    request.description = description ? description : "";
    request.callback = std::move(callback);
    run_file_request(model, std::move(request));
}

void pick_folder(LauncherModel* model, const char* title, FileRequestCallback callback) {
    FileRequest request;
    request.kind = kFileRequestFolder;
    request.title = title ? title : "";
    request.callback = std::move(callback);
    run_file_request(model, std::move(request));
}

// Unset, empty, "0" and "false" switch the test off. The comparison is case-sensitive, so "False"
// runs it.
int picker_self_test() {
    const char* flag = std::getenv("SARVIK_UI_PICKER_SELFTEST");
    if (!flag || !*flag || std::strcmp(flag, "0") == 0 || std::strcmp(flag, "false") == 0) return 0;
    const int available = native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", available);
    static char path[4096];
    path[0] = 0;
    int result = 0;
    if (available) {
        // Calls the dialog directly, without the filter, extension check and messages of
        // open_file_picker. A cancel, a failure and a path that is too long all print result=0.
        DialogAnswer answer = run_file_dialog(DialogKind::open, "Select game file", {}, {}, sizeof path - 1);
        if (answer.result == DialogResult::chosen) {
            std::memcpy(path, answer.path.c_str(), answer.path.size() + 1);
            result = 1;
        }
    }
    std::printf("[picker-selftest] result=%d path=[%s]\n", result, path);
    // Without a desktop dialog the launcher would serve requests itself.
    std::printf("[picker-selftest] builtin_fallback=%s\n", available ? "no" : "yes");
    std::fflush(stdout);
    return 1;
}

// Compares the files themselves, not the text, so two spellings or a link to the same file match.
// A file that does not exist gives false. An absolute candidate replaces the base folder in the
// second try, so it is simply tested again.
bool same_file_path(const std::string& stored, const char* candidate) {
    if (!candidate || !*candidate) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code form reports a missing file through ec instead of throwing, which lets the
    // second try go ahead.
    if (fs::equivalent(fs::path(stored), fs::path(candidate), ec) && !ec) return true;
    char* base = SDL_GetBasePath();
    if (!base) return false;
    fs::path beside = fs::path(base) / candidate;
    SDL_free(base);
    ec.clear();
    return fs::equivalent(fs::path(stored), beside, ec) && !ec;
}

// A refused call leaves the waiting request untouched. pending is set last, so an exception while
// copying the path does not leave a half-filled record marked as waiting.
void request_file_selection(int32_t mode, const std::filesystem::path& start_path,
                            std::function<void(const std::filesystem::path&)> callback) {
    if (g_pending_file_selection.pending) throw std::runtime_error("A file selection is already pending");
    g_pending_file_selection.mode = mode;
    g_pending_file_selection.start_path = start_path;
    g_pending_file_selection.callback = std::move(callback);
    g_pending_file_selection.pending = true;
}

bool take_file_selection(PendingFileSelection* out) {
    if (!g_pending_file_selection.pending) return false;
    *out = std::move(g_pending_file_selection);
    // Moving only copies the pending flag. Without this reset it would stay true and the next
    // request_file_selection would throw.
    g_pending_file_selection = PendingFileSelection{};
    return true;
}

} // namespace tolvane
