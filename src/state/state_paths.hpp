#pragma once
// Names of the snapshot files the run loop writes on its own account: the
// suspend state, the suspend marker and the numbered save-state slots. With a
// state directory they are placed in it; otherwise beside the ROM image, named
// after it with its extension replaced. Nothing here looks at the file system
// except client_state_path and suspend_pending_clear. Paths are UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

std::string suspend_state_path(std::string_view state_dir, std::string_view rom_path);
std::string suspend_pending_path(std::string_view state_dir, std::string_view rom_path);
std::string savestate_slot_path(std::string_view state_dir, std::string_view rom_path, int32_t slot);
// A snapshot file named by a debug client, kept inside the state folder (the
// state directory, else the ROM's folder): the name must be relative, may
// hold no "." or ".." part, and must resolve (symbolic links followed) to a
// regular file or a new name inside the folder; path is then the resolved
// name. False with the error text otherwise. Looks at the file system.
bool client_state_path(std::string_view state_dir, std::string_view rom_path, std::string_view name,
                       std::string& path, std::string& error);
// Removes the suspend marker; every error, a missing file included, is ignored.
void suspend_pending_clear(std::string_view state_dir, std::string_view rom_path);

// The same from the launch options (any record with `state_dir` and `rom_path`).
template <class Options>
std::string suspend_state_path(const Options& options) {
    return suspend_state_path(options.state_dir, options.rom_path);
}
template <class Options>
std::string suspend_pending_path(const Options& options) {
    return suspend_pending_path(options.state_dir, options.rom_path);
}
template <class Options>
std::string savestate_slot_path(const Options& options, int32_t slot) {
    return savestate_slot_path(options.state_dir, options.rom_path, slot);
}
template <class Options>
void suspend_pending_clear(const Options& options) {
    suspend_pending_clear(options.state_dir, options.rom_path);
}

} // namespace tolvane
