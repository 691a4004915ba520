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

void suspend_pending_clear(std::string_view state_dir, std::string_view rom_path) {
    ::unlink(suspend_pending_path(state_dir, rom_path).c_str());
}

} // namespace tolvane
