#include "state/state_paths.hpp"

#include <unistd.h>

#include <filesystem>

namespace tolvane {

namespace {

// "name" in the state directory, else the ROM path with its last extension
// replaced by "." + name.
std::string state_file(std::string_view state_dir, std::string_view rom_path, const std::string& name) {
    if (!state_dir.empty()) return (std::filesystem::path(state_dir) / name).string();
    return std::filesystem::path(rom_path).replace_extension("." + name).string();
}

} // namespace

std::string suspend_state_path(std::string_view state_dir, std::string_view rom_path) {
    return state_file(state_dir, rom_path, "suspend.state");
}

std::string suspend_pending_path(std::string_view state_dir, std::string_view rom_path) {
    return state_file(state_dir, rom_path, "suspend.pending");
}

std::string savestate_slot_path(std::string_view state_dir, std::string_view rom_path, int32_t slot) {
    return state_file(state_dir, rom_path, "state" + std::to_string(slot));
}

bool client_state_path(std::string_view state_dir, std::string_view rom_path, std::string_view name,
                       std::string& path, std::string& error) {
    const std::filesystem::path relative{std::string(name)};
    bool escapes = name.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory();
    for (const std::filesystem::path& part : relative) escapes = escapes || part == "..";
    if (escapes) {
        error = "path must name a file inside the state folder";
        return false;
    }
    const std::filesystem::path folder = !state_dir.empty() ? std::filesystem::path(state_dir)
                                                            : std::filesystem::path(rom_path).parent_path();
    path = (folder / relative).string();
    return true;
}

void suspend_pending_clear(std::string_view state_dir, std::string_view rom_path) {
    ::unlink(suspend_pending_path(state_dir, rom_path).c_str());
}

} // namespace tolvane
