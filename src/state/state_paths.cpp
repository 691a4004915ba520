/*
 * Builds the file names for snapshots and vets the one name that comes from outside. The fixed
 * names go through state_file and are pure text work, while client_state_path first checks the
 * name as text, then resolves it on disk and compares the result with the resolved folder.
 */
#include "state/state_paths.hpp"

#include <unistd.h>

#include <filesystem>

namespace tolvane {

namespace {

// "name" in the state directory, else the ROM path with its last extension
// replaced by "." + name.
std::string state_file(std::string_view state_dir, std::string_view rom_path, const std::string& name) {
    if (!state_dir.empty()) return (std::filesystem::path(state_dir) / name).string();
    // Only the last extension goes: "a.b.gba" with "suspend.state" gives "a.b.suspend.state".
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
    namespace fs = std::filesystem;
    const fs::path relative{std::string(name)};
    // A name ending in a slash has no filename and is refused here too.
    bool escapes = name.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory() ||
                   !relative.has_filename();
    for (const fs::path& part : relative) escapes = escapes || part == ".." || part == ".";
    if (escapes) {
        error = "path must name a file inside the state folder";
        return false;
    }
    // A bare ROM name such as "game.gba" has an empty parent path, so the current directory stands
    // in for it below.
    const fs::path folder_name = !state_dir.empty() ? fs::path(state_dir) : fs::path(rom_path).parent_path();
    std::error_code ec;
    const fs::path folder = fs::canonical(folder_name.empty() ? fs::path(".") : folder_name, ec);
    if (ec) {
        error = "state folder unavailable: " + folder_name.string();
        return false;
    }

    // Every symbolic link on the way is resolved; what is left must lie in
    // the folder and be a regular file, or a name not taken yet.
    fs::path target = fs::canonical(folder / relative.parent_path(), ec);
    // Stays at type none when the parent folder cannot be resolved, which the usable test then
    // refuses.
    fs::file_status status;
    if (!ec) {
        target /= relative.filename();
        status = fs::symlink_status(target, ec);  // not_found for a new name
        if (fs::is_symlink(status)) {
            // A link to nothing fails to resolve and leaves type none, so a dangling link is not
            // taken for a new name.
            target = fs::canonical(target, ec);
            status = ec ? fs::file_status() : fs::status(target, ec);
        }
    }
    const fs::file_type type = status.type();
    auto inside = [&folder](const fs::path& p) {
        auto f = folder.begin(), q = p.begin();
        // Compared part by part, since as plain text "/data/state2/x" would also begin with
        // "/data/state".
        for (; f != folder.end(); ++f, ++q)
            if (q == p.end() || *q != *f) return false;
        // At least one part must remain, so the folder itself does not count.
        return q != p.end();
    };
    const bool usable = type == fs::file_type::regular || type == fs::file_type::not_found;
    if (!usable || !inside(target)) {
        error = "path must name a regular file inside the state folder";
        return false;
    }
    path = target.string();
    return true;
}

void suspend_pending_clear(std::string_view state_dir, std::string_view rom_path) {
    ::unlink(suspend_pending_path(state_dir, rom_path).c_str());
}

} // namespace tolvane
