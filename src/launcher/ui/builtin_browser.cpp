/*
 * Runs one file or folder picker whose whole state sits in g_builtin_browser. Opening it resets
 * that state and picks a starting folder; each draw then reads the folder again, shows its entries
 * and passes clicks to small step functions that change the folder field, the name field or the
 * error line. Confirming yields a path, or leaves a reason in the error line and keeps the picker
 * open. Finishing or cancelling clears the state first and runs the stored callback last, so a
 * callback may open the next request.
 */
#include "launcher/ui/builtin_browser.hpp"
#include "launcher/ui/drawing.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <system_error>

#include "menu/imgui_compat.hpp"

namespace tolvane {

BuiltinBrowserState g_builtin_browser;

namespace fs = std::filesystem;

namespace {

// Shared by the code that sets it and the code that clears it: the listing compares the error line
// with this text, so it removes only its own message.
constexpr const char* kUnableToOpen = "Unable to open this folder.";

// Works on single bytes. The cast matters because tolower is undefined for negative char values,
// which bytes above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The error_code form turns a failed lookup into false instead of an exception, so callers treat
// an unreadable path like a missing one.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Links are followed, so a link to a regular file counts as a file.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Falls back to "." when the working directory cannot be read, for instance after it was deleted.
fs::path current_folder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? fs::path(".") : p;
}

// Fields hold at most 1,023 bytes; a longer path is refused, not cut.
bool set_field(char* field, const std::string& text) {
    // The comparison leaves room for the closing zero: 1,023 bytes fit, 1,024 do not. On refusal
    // the field keeps its old text, and callers test the result before clearing the name or the
    // error.
    if (text.size() >= kBrowserFieldSize) {
        g_builtin_browser.error = "That path is too long to use here.";
        return false;
    }
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

// A typed name is taken relative to the folder the browser shows.
fs::path typed_path(const char* text) {
    // With "/home/a" shown, "b.mcs" becomes "/home/a/b.mcs", while "/tmp/b.mcs" stays as typed.
    fs::path p(text);
    return p.is_absolute() ? p : fs::path(g_builtin_browser.folder) / p;
}

} // namespace

// Compares without regard to case. A pattern starting with '*' is matched as a plain ending, and
// one without it must equal the whole file name; no patterns at all accept everything.
bool builtin_filter_matches(const fs::path& entry) {
    const auto& patterns = g_builtin_browser.patterns;
    if (patterns.empty()) return true;
    const std::string name = lower(entry.filename().string());
    for (const std::string& raw : patterns) {
        const std::string p = lower(raw);
        // "*.*" has to be caught here, because the ending test below would look for names that
        // literally end in ".*".
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const std::string tail = p.substr(1);
            // The length test comes first so the subtraction cannot wrap. For "GAME.MCS" and
            // "*.mcs" the lowered name has 8 bytes and the tail 4, so the comparison starts at
            // byte 4 and matches.
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

// Folders sort ahead of files, then names follow without regard to case. Two names that differ
// only in case count as equal, so their order is left to the sort.
bool builtin_entry_less(const BuiltinBrowserEntry& a, const BuiltinBrowserEntry& b) {
    if (a.folder != b.folder) return a.folder;
    return lower(a.path.filename().string()) < lower(b.path.filename().string());
}

// Tries the requested path, the loaded content, the folder holding the AppImage, HOME and finally
// the working directory, and takes the first that qualifies. A requested path that does not exist
// yet is passed over, so a caller suggesting a new file name must fill in the fields afterwards.
void open_builtin_browser(LauncherModel* model, FileRequest&& request) {
    g_builtin_browser = BuiltinBrowserState{};
    BuiltinBrowserState& b = g_builtin_browser;
    b.open = true;
    b.kind = request.kind;
    b.embedded = request.embedded;
    b.patterns = std::move(request.patterns);
    b.description = std::move(request.description);
    b.callback = std::move(request.callback);
    if (!request.title.empty()) b.title = request.title.substr(0, 95);
    else b.title = b.kind == kFileRequestFolder ? "Select folder" : b.kind == kFileRequestSave ? "Save file" : "Select file";

    fs::path start;
    const char* appimage = std::getenv("SARVIK_APPIMAGE_PATH");
    const char* home = std::getenv("HOME");
    if (!request.start_path.empty() && (is_file(request.start_path) || is_dir(request.start_path)))
        start = request.start_path;
    else if (model && model->content_path[0] && is_file(model->content_path))
        start = model->content_path;
    else if (appimage && *appimage && is_dir(fs::path(appimage).parent_path()))
        start = fs::path(appimage).parent_path();
    else if (home && *home)
        start = home;
    else
        start = current_folder();
    // A starting file is split: its full path goes into the name field and its parent becomes the
    // shown folder. A folder request keeps only the parent.
    if (is_file(start)) {
        if (b.kind != kFileRequestFolder) set_field(b.name, start.string());
        start = start.parent_path();
    }
    // HOME was accepted above without a check, so the result is tested once more here.
    if (start.empty() || !is_dir(start)) start = current_folder();
    if (!set_field(b.folder, start.string())) set_field(b.folder, current_folder().string());
    // set_field may have complained about a path that was then replaced; the browser should open
    // without that message.
    b.error.clear();
    b.focus_name = true;
}

// The callback and the path are taken out before the reset, which would otherwise destroy the
// callback. Calling it after the reset means a browser it opens is not wiped.
void complete_file_request(const char* path) {
    FileRequestCallback callback = std::move(g_builtin_browser.callback);
    std::string chosen = path ? path : "";
    g_builtin_browser = BuiltinBrowserState{};
    if (callback) callback(path ? chosen.c_str() : nullptr);
}

std::vector<BuiltinBrowserEntry> builtin_browser_list() {
    BuiltinBrowserState& b = g_builtin_browser;
    std::vector<BuiltinBrowserEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(fs::path(b.folder), ec);
    if (ec) {
        // An error already on show is kept, because this runs at every draw and would otherwise
        // replace the reason a button press left.
        if (ec != std::errc::permission_denied && b.error.empty()) b.error = kUnableToOpen;
        return entries;
    }
    // A folder typed one letter at a time could not be opened on the way.
    if (b.error == kUnableToOpen) b.error.clear();
    // Steps with increment(ec) because the plain ++ of a range loop can throw. If reading fails
    // midway, the entries gathered so far are still sorted and returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        fs::file_type type = it->symlink_status(type_ec).type();
        // The first lookup does not follow links, so links and unknown types get a second one that
        // does. A link to a folder is thus listed as a folder, and one whose target is gone is
        // dropped.
        if (type_ec || type == fs::file_type::symlink || type == fs::file_type::none ||
            type == fs::file_type::unknown) {
            type_ec.clear();
            type = it->status(type_ec).type();
            if (type_ec) continue;  // its status cannot be read: not listed
        }
        const bool folder = type == fs::file_type::directory;
        if (b.kind == kFileRequestFolder && !folder) continue;
        // Devices, sockets and the like fail the regular-file test; folders skip the filter so
        // they can still be entered.
        if (!folder && (type != fs::file_type::regular || !builtin_filter_matches(it->path()))) continue;
        entries.push_back({it->path(), folder});
    }
    std::sort(entries.begin(), entries.end(), builtin_entry_less);
    return entries;
}

// Runs on Enter in the folder field. Only the message changes here, since the listing reads the
// field by itself at the next call.
void builtin_browser_folder_entered() {
    BuiltinBrowserState& b = g_builtin_browser;
    b.error = is_dir(b.folder) ? "" : "That folder does not exist or cannot be opened.";
}

void builtin_browser_go_up() {
    BuiltinBrowserState& b = g_builtin_browser;
    fs::path parent = fs::path(b.folder).parent_path();
    // A bare relative name has no parent and is left alone; at "/" the parent is "/" again, so the
    // folder stays the same.
    if (parent.empty()) return;
    // The old name belonged to the folder being left. Clearing only on success keeps the "too
    // long" message visible.
    if (set_field(b.folder, parent.string())) {
        b.name[0] = 0;
        b.error.clear();
    }
}

void builtin_browser_go_home() {
    BuiltinBrowserState& b = g_builtin_browser;
    const char* home = std::getenv("HOME");
    if (!home) return;
    if (set_field(b.folder, home)) {
        b.name[0] = 0;
        b.error.clear();
    }
}

// A folder click moves the browser there; a file click only fills in the name, and the request
// still waits for the confirm button.
void builtin_browser_choose(const BuiltinBrowserEntry& entry) {
    BuiltinBrowserState& b = g_builtin_browser;
    if (entry.folder) {
        if (set_field(b.folder, entry.path.string())) {
            b.name[0] = 0;
            b.error.clear();
        }
    } else if (set_field(b.name, entry.path.string())) {
        b.error.clear();
        // The overwrite question was answered for the earlier name, so a newly picked file has to
        // be asked about again.
        b.overwrite_armed = false;
    }
}

std::optional<std::string> builtin_browser_confirm() {
    BuiltinBrowserState& b = g_builtin_browser;
    if (b.kind == kFileRequestFolder) {
        if (is_dir(b.folder)) return std::string(b.folder);
        b.error = "Open an existing folder first.";
        return std::nullopt;
    }
    if (b.kind == kFileRequestSave) {
        fs::path target = b.name[0] ? typed_path(b.name) : fs::path();
        // A path ending in a slash has no file name and is refused like an empty field.
        if (target.empty() || !target.has_filename()) {
            b.error = "Type a file name to save as.";
            return std::nullopt;
        }
        fs::path folder = target.parent_path().empty() ? fs::path(b.folder) : target.parent_path();
        if (!is_dir(folder)) {
            b.error = "That folder does not exist.";
            return std::nullopt;
        }
        std::error_code ec;
        // Looks at the link itself, so a link with a missing target still counts as existing. A
        // missing file may set ec too, which is why ec alone does not refuse the save.
        const fs::file_status status = fs::symlink_status(target, ec);
        const bool exists = status.type() != fs::file_type::not_found;
        if (ec && exists) {
            // Unreadable is not absent: an existing file must not be replaced unasked.
            b.error = "Cannot check that file: " + ec.message() + ".";
            return std::nullopt;
        }
        // Saving over a file takes two presses: the first arms the flag and returns nothing, the
        // second finds it set and returns the path.
        if (!exists || b.overwrite_armed) return target.string();
        b.overwrite_armed = true;
        b.error = "That file already exists. Press Overwrite to replace it.";
        return std::nullopt;
    }
    fs::path chosen = b.name[0] ? typed_path(b.name) : fs::path();
    // The filter applies to typed names as well: with only "*.mcs" allowed, "notes.txt" is refused
    // even if it exists.
    if (!chosen.empty() && is_file(chosen) && builtin_filter_matches(chosen)) return chosen.string();
    b.error = b.description.empty() ? "Select an existing file of the right type."
                                    : "Select an existing file matching: " + b.description;
    if (b.error.size() > 255) b.error.resize(255);
    return std::nullopt;
}

void draw_builtin_browser(const LauncherTheme& theme, bool in_popup) {
    BuiltinBrowserState& b = g_builtin_browser;
    if (!b.open) return;
    ImGui::TextColored(theme_color(theme.accent), "%s", b.title.c_str());
    ImGui::TextColored(theme_color(theme.text_muted), "Built-in browser (no desktop file-picker service required)");
    if (!b.description.empty()) ImGui::TextColored(theme_color(theme.text_muted), "Showing: %s", b.description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Folder");
    ImGui::SameLine();
    // 500 wide, less when Up and Home would not fit beside it.
    const float buttons = 2 * 82 + 2 * ImGui::GetStyle().ItemSpacing.x;
    // With an item spacing of 8 the buttons need 180, so 600 available leaves 420 for the field.
    ImGui::SetNextItemWidth(std::min(500.0f, ImGui::GetContentRegionAvail().x - buttons));
    if (ImGui::InputText("##builtin_picker_directory", b.folder, sizeof b.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_browser_folder_entered();
    ImGui::SameLine();
    if (ImGui::Button("Up", ImVec2(82, 30))) builtin_browser_go_up();
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) builtin_browser_go_home();

    // Listed after the folder controls, so a press on Up or Home already shows in this draw.
    std::vector<BuiltinBrowserEntry> entries = builtin_browser_list();
    imgui_compat::begin_child("##builtin_picker_entries", ImVec2(0, 300), true);
    for (const BuiltinBrowserEntry& e : entries) {
        const std::string file_name = e.path.filename().string();
        // ImGui hides what follows "##" but uses it for the widget's identity, so the full path
        // keeps entries apart.
        const std::string label = (e.folder ? "[Folder] " + file_name : file_name) + "##" + e.path.string();
        const bool selected = !e.folder && e.path.string() == b.name;
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            builtin_browser_choose(e);
            break;  // the listing changed under the loop
        }
    }
    ImGui::EndChild();

    if (b.kind != kFileRequestFolder) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(b.kind == kFileRequestSave ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // Focus is requested once; leaving the flag set would pull the keyboard back to this field
        // at every draw.
        if (b.focus_name) {
            ImGui::SetKeyboardFocusHere();
            b.focus_name = false;
        }
        if (ImGui::InputText("##builtin_picker_selected", b.name, sizeof b.name)) b.overwrite_armed = false;
    }
    if (!b.error.empty()) ImGui::TextColored(theme_color(theme.warning), "%s", b.error.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    const char* confirm = b.kind == kFileRequestFolder ? "Use this folder"
                          : b.kind == kFileRequestSave ? (b.overwrite_armed ? "Overwrite" : "Save here")
                                                       : "Use selected file";
    bool finish = false;
    std::optional<std::string> path;
    if (ImGui::Button(confirm, ImVec2(180, 34))) {
        // No path means a refusal: the browser stays open, and the reason appears at the next draw
        // because the error line is already past.
        path = builtin_browser_confirm();
        finish = path.has_value();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(110, 34))) {
        finish = true;
        path.reset();
    }
    if (!finish) return;
    // ImGui closes the popup that is current, so this must happen before the callback gets a
    // chance to open anything else.
    if (in_popup) ImGui::CloseCurrentPopup();
    complete_file_request(path ? path->c_str() : nullptr);
}

} // namespace tolvane
