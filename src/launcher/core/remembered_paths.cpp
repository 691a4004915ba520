/*
 * Stores the picked content, disc and BIOS paths as small text files and reads them back. Saving
 * collects the paths from the model, writes the files unless the host keeps selections itself, and
 * then calls a host callback if one is set. A separate path records a ROM for launchers without
 * build tools, and exporting the settings triggers it.
 */
#include "launcher/core/remembered_paths.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/media_slots.hpp"

namespace tolvane {
namespace {

// Leaves out untouched on failure, so the caller can try another place. Only the first line
// counts: for a disc set that is the first slot, and an empty first slot makes the read fail.
bool read_first_line(const char* path, char* out, size_t cap) {
    FILE* file = std::fopen(path, "r");
    if (!file) return false;
    char line[1024];
    bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!got) return false;
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (!n || !launcher_file_opens(line)) return false;
    launcher_copy_text(out, cap, line);
    return true;
}

} // namespace

int read_cfg_path(const char* name, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    out[0] = 0;
    if (name && *name && read_first_line(name, out, cap)) return 1;
    std::string folder = launcher_program_folder();
    char joined[1100];
    if (launcher_path_join(folder.c_str(), name, joined, sizeof joined) && read_first_line(joined, out, cap)) return 1;
    return 0;
}

// The folder of the program a build produced, when it names one.
static std::string built_program_folder(const LauncherModel* m) {
    const char* path = m->built_program_path;
    const char* slash = std::strrchr(path, '/');
    // "/out/bin/game" gives "/out/bin". A path without a slash, or with its only slash in front,
    // gives an empty string.
    if (!slash || slash == path || size_t(slash - path) >= 1024) return {};
    return std::string(path, slash);
}

void launcher_model_save_content_paths(LauncherModel* m) {
    std::string folder = launcher_program_folder();
    const char* names[] = {"rom.cfg", "disc.cfg", "bios.cfg"};
    if (!m) {
        for (const char* name : names) {
            write_text_file_or_remove(nullptr, name, nullptr);
            write_text_file_or_remove(folder.c_str(), name, nullptr);
        }
        return;
    }
    const char* rom = m->content_path[0] ? m->content_path : nullptr;
    const char* bios = m->bios_step && m->settings.bios_path[0] ? m->settings.bios_path : nullptr;
    // A disc set is remembered slot by slot, one line each.
    const int32_t slots = std::min(launcher_model_get_disc_count(m), 8);
    const bool disc_set = slots >= 2;
    const char* slot_paths[8] = {};
    std::string joined;
    for (int32_t i = 0; i < slots; ++i) {
        slot_paths[i] = launcher_model_get_disc_path(m, i);
        // An empty slot still gets its line, so line numbers match slots: paths a, none, c become
        // "a", "", "c".
        if (i) joined += '\n';
        joined += slot_paths[i];
    }
    // Without a located set, disc.cfg receives the same path as rom.cfg. The pointer refers into
    // joined, which must not change from here on.
    const char* disc = disc_set && launcher_model_count_located_discs(m) > 0 ? joined.c_str() : rom;
    const char* texts[] = {rom, disc, bios};
    if (!m->host_persists_selections) {
        const std::string built = built_program_folder(m);
        const char* dirs[] = {nullptr, folder.c_str(), built.empty() ? nullptr : built.c_str()};
        for (int d = 0; d < 3; ++d) {
            // A null folder stands for the working folder, so a missing build folder must be
            // skipped here, not passed on.
            if (d == 2 && built.empty()) break;
            for (int i = 0; i < 3; ++i) write_text_file_or_remove(dirs[d], names[i], texts[i]);
        }
    }
    // A set without the disc callback still reaches the plain one, which gets just the content
    // path. Both receive empty strings in place of null.
    if (disc_set && m->save_disc_selections)
        m->save_disc_selections(m->selections_context, slot_paths, slots, bios ? bios : "");
    else if (m->save_selections)
        m->save_selections(m->selections_context, rom ? rom : "", bios ? bios : "");
}

void launcher_model_save_rom_cfg(LauncherModel* m) {
    if (!m || m->build_tools_present || launcher_model_get_disc_count(m) >= 2 || (m->profile && m->profile->kind == 1))
        return;
    if (!m->content_path[0] || !launcher_file_opens(m->content_path)) return;
    // Content that has a known identity is remembered only after it verified.
    if (launcher_model_has_content_identity(m) && !launcher_model_is_content_verified(m)) return;
    char full[1024];
    // The full path keeps the entry valid when the program next starts from another folder.
    launcher_full_path(m->content_path, full, sizeof full);
    if (!full[0]) return;
    const char* name = m->content_cfg_name && *m->content_cfg_name ? m->content_cfg_name : "rom.cfg";
    write_text_file_or_remove(nullptr, name, full);
    std::string folder = launcher_program_folder();
    char beside[1100];
    if (launcher_path_join(folder.c_str(), name, beside, sizeof beside)) write_text_file_or_remove(nullptr, beside, full);
}

void launcher_model_export_settings(LauncherModel* m, LauncherSettings* out) {
    if (!m) return;
    // A null out skips the copy, but the ROM path is still saved.
    if (out) *out = m->settings;
    launcher_model_save_rom_cfg(m);
}

} // namespace tolvane
