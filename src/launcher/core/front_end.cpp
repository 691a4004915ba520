/*
 * Decides whether the launcher window opens before the game, and turns its outcome into
 * command-line arguments. The argument list is edited in place: launcher flags are taken out, and
 * ROM, BIOS and display flags are added at the end. Stored choices travel from the profile into
 * LauncherSettings, through the window, and back through copy_back, which brings several of them
 * into range before they are saved and turned into flags. ROM and BIOS paths travel separately,
 * through small files that hold a remembered path, with the game's TOML file as fallback.
 */
#include "launcher/core/front_end.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "launcher/core/launcher_settings.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/run_window.hpp"
#include "machine/bios_image.hpp"
#include "machine/image_locate.hpp"
#include "mods/mod_service_table.hpp"
#include "mods/mod_state_file.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Published SHA-1 of the retail Game Boy Advance BIOS image.
constexpr const char* kRetailBiosSha1 = "300c20df6731a33952ded8c436f7f186d25d3492";

constexpr const char* kAssistHelp =
    "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame limiter. "
    "Keyboard and controller controls can be changed below.";
// Index 0 is rewind and index 1 fast-forward, the same order as assist_keys and assist_pads in the
// settings and the default arrays given to the descriptor. Reordering one means reordering them
// all.
constexpr const char* kAssistNames[] = {"Rewind", "Fast-forward"};

// The project's own BIOS, built beside the program. It implements little of
// the console's BIOS, so the game runs it with BIOS service emulation.
constexpr const char* kOpenBiosFile = "guest/bios.bin";
constexpr const char* kOpenBiosMessage = "This program's open BIOS, with BIOS service emulation (16 KB).";

// What the descriptor's BIOS check compares a file with.
struct GbaBiosCheck {
    // Borrowed from the run options or from kRetailBiosSha1, so it has to stay valid while the
    // window can still call the check.
    const char* retail_sha1;
    std::string open_sha1;  // empty: no open BIOS beside the program
};

// Gives an empty path when the program folder is unknown or the file is not a regular file. That
// leads to an empty hash, which switches off every later use of the open BIOS.
std::string open_bios_path() {
    const std::string folder = launcher_program_folder();
    if (folder.empty()) return {};
    const fs::path path = fs::path(folder) / kOpenBiosFile;
    std::error_code ec;
    return fs::is_regular_file(path, ec) ? path.lexically_normal().string() : std::string();
}

// Compares whole arguments: "--rom" matches, "--rom=game.gba" does not. The front end itself
// appends "--rom", so a list it has already completed would skip the launcher on a second pass.
bool is_automation(const std::string& arg) {
    static const char* const kArgs[] = {"--tcp", "--steps", "--frames", "--dump-bmp", "--dump-png",
                                        "--no-window", "--load-state", "--replay-diagnostic", "--rom",
                                        "--help", "-h"};
    for (const char* a : kArgs)
        if (arg == a) return true;
    return false;
}

// Set when it exists and its first character is neither NUL nor '0'.
bool no_launcher_env() {
    // "1" and "no" both count as set, while "0" and "01" do not.
    const char* value = std::getenv("TOLVANE_NO_LAUNCHER");
    return value && value[0] && value[0] != '0';
}

std::string read_remembered(const std::string& cfg_path) {
    std::ifstream in(cfg_path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // Drops the line ending and trailing blanks. For a line of blanks only, find_last_not_of
    // returns npos, and npos + 1 wraps to 0, so the whole line is erased and the result is an
    // empty path.
    line.erase(line.find_last_not_of("\t\n\r ") + 1);
    return resolve_remembered_path(line, cfg_path);
}

std::string find_game_toml(const std::string& base, const char* config_file) {
    if (!config_file || !*config_file) return {};
    std::error_code ec;
    fs::path given = fs::path(config_file);
    // Tried in order: the name as given, which for a relative one means the current directory,
    // then inside the base folder, then beside it. The first that exists wins.
    const fs::path candidates[] = {given, fs::path(base + "/" + config_file),
                                   fs::path(base).parent_path() / given};
    for (const fs::path& candidate : candidates)
        if (fs::exists(candidate, ec)) return candidate.string();
    return {};
}

void fill_settings(LauncherSettings& s, const LauncherProfile& p, const std::string& bios_path) {
    // Clears every field not set below and leaves the text fields empty. This needs
    // LauncherSettings to stay a plain type: a std::string member would be broken by it.
    std::memset(&s, 0, sizeof s);
    s.output_method = 2;
    s.scale = p.scale;
    s.fullscreen = p.fullscreen;
    s.linear_filter = p.linear_filter;
    s.widescreen = p.widescreen;
    s.audio_enabled = 1;
    s.sample_rate = 32768;
    s.volume = p.volume;
    s.player_source[0] = p.player_source;
    s.skip_launcher = p.skip_launcher;
    s.aspect_index = p.aspect_index;
    s.screen = p.screen;
    launcher_copy_text(s.bios_path, bios_path.c_str());
    s.adaptive_view = p.adaptive_view;
    launcher_copy_text(s.player_guid[0], p.player_guid.c_str());
    s.gyro_sensitivity = p.gyro_sensitivity;
    // Any nonzero value means on, so a stored -1 for "not chosen" would switch the filter on. The
    // caller must put the host's default in place of negative values first.
    s.sharp_filter = p.sharp_filter != 0;
    s.affine_filter = p.affine_filter != 0;
    s.assist_tools = p.assist_tools;
    s.assist_fast_forward_multiplier = p.assist_fast_forward_multiplier;
    s.assist_keys[0] = p.assist_rewind_key;
    s.assist_keys[1] = p.assist_fast_key;
    s.assist_pads[0] = p.assist_rewind_pad;
    s.assist_pads[1] = p.assist_fast_pad;
    s.rom_patch_enabled = p.rom_patch_enabled;
    launcher_copy_text(s.rom_patch_path, p.rom_patch_path.c_str());
}

// Carries the window's settings back into the profile. Out-of-range choices fall back to 0 or to
// the nearest limit, but a scale of 0 or less leaves the old one standing. The BIOS path is not
// copied, since it is remembered in its own file.
void copy_back(LauncherProfile& p, const LauncherSettings& s, const RunOptions& options) {
    if (s.scale > 0) p.scale = s.scale;
    p.fullscreen = s.fullscreen >= 0 && s.fullscreen <= 2 ? s.fullscreen : 0;
    p.linear_filter = s.linear_filter != 0;
    p.widescreen = s.widescreen != 0;
    p.volume = s.volume;
    p.player_source = std::clamp(s.player_source[0], 0, 2);
    p.skip_launcher = s.skip_launcher != 0;
    // With three aspects, indexes 0 to 2 are kept and 3 becomes 0. Without a table the index is
    // reset to 0 too.
    p.aspect_index = options.aspect_count > 0 && s.aspect_index >= 0 && s.aspect_index < options.aspect_count
                         ? s.aspect_index
                         : 0;
    p.screen = s.screen >= 0 && s.screen <= 4 ? s.screen : 0;
    p.adaptive_view = s.adaptive_view != 0;
    // strnlen stops at the end of the field, so a text that fills it without a closing NUL is not
    // read past its end.
    p.player_guid.assign(s.player_guid[0], strnlen(s.player_guid[0], sizeof s.player_guid[0]));
    p.gyro_sensitivity = s.gyro_sensitivity < 0.25f ? 0.25f : s.gyro_sensitivity > 4.0f ? 4.0f : s.gyro_sensitivity;
    p.sharp_filter = s.sharp_filter != 0;
    p.affine_filter = s.affine_filter != 0;
    p.assist_tools = s.assist_tools != 0;
    p.assist_fast_forward_multiplier = std::clamp(s.assist_fast_forward_multiplier, 2, 10);
    p.assist_rewind_key = s.assist_keys[0];
    p.assist_fast_key = s.assist_keys[1];
    p.assist_rewind_pad = s.assist_pads[0];
    p.assist_fast_pad = s.assist_pads[1];
    p.rom_patch_enabled = s.rom_patch_enabled != 0;
    p.rom_patch_path.assign(s.rom_patch_path, strnlen(s.rom_patch_path, sizeof s.rom_patch_path));
}

// The aspect table's width at the profile's index (index 0 when it is out
// of range); 0 without a table.
int aspect_view_width(const LauncherProfile& p, const RunOptions& o) {
    if (o.aspect_count <= 0 || !o.aspect_view_widths) return 0;
    int index = p.aspect_index >= 0 && p.aspect_index < o.aspect_count ? p.aspect_index : 0;
    return o.aspect_view_widths[index];
}

void push_view_width(std::vector<std::string>& args, int width) {
    args.push_back("--view-width");
    args.push_back(std::to_string(width));
}

// Chooses the view flags in three cases. Without adaptive view or resize capability, an aspect
// table gives a fixed width; with no table, widescreen asks for a resizable view if one is
// offered, else for the fixed widescreen width. With adaptive view but no room to resize, only
// fixed widths remain. Otherwise "--resize-view" is passed, joined by a width when not in
// fullscreen.
void append_view_width_args(std::vector<std::string>& args, const LauncherProfile& p, const RunOptions& o) {
    const bool table = o.aspect_count > 0 && o.aspect_view_widths;
    const bool resize_offered = o.resize_view && o.resize_max_width > 240;
    auto aspect_args = [&](bool keep_resize) {
        int width = aspect_view_width(p, o);
        // A table width of 240 is still passed, unlike the fixed widescreen width, which must
        // exceed 240. With widths 240 and 360 and index 1, the result is "--view-width 360",
        // followed by "--no-resize-view" unless resizing is kept.
        if (width <= 239) return;
        push_view_width(args, width);
        if (!keep_resize) args.push_back("--no-resize-view");
    };
    auto fixed_width = [&] {
        if (p.widescreen && o.widescreen_width > 240) push_view_width(args, o.widescreen_width);
    };
    if (!p.adaptive_view || !o.resize_capable) {
        if (table) aspect_args(false);
        else if (p.widescreen && resize_offered) args.push_back("--resize-view");
        else fixed_width();
    } else if (!o.resize_view || o.resize_max_width <= 240) {
        if (table) aspect_args(false);
        else fixed_width();
    } else {
        args.push_back("--resize-view");
        if (p.fullscreen) return;
        if (table) aspect_args(true);
        else fixed_width();
    }
}

} // namespace

// An absolute name is returned unchanged and a relative one is placed under base. A null or empty
// name selects default_name, which is not checked and so must not be null. Whether the file exists
// is not tested.
std::string resolve_config_path(const std::string& base, const char* name, const char* default_name) {
    const char* chosen = name && *name ? name : default_name;
    fs::path path = fs::path(chosen);
    if (path.is_absolute()) return chosen;
    return (fs::path(base) / path).string();
}

// Works on the text alone: "../a.gba" named in "/games/cfg/game.toml" gives "/games/a.gba",
// whether or not that file exists.
std::string resolve_relative_to_file(const std::string& file, const std::string& path) {
    if (path.empty()) return {};
    fs::path given = fs::path(path);
    if (given.is_absolute()) return given.lexically_normal().string();
    return (fs::path(file).parent_path() / given).lexically_normal().string();
}

// Returns an empty path when nothing exists there any more, which lets the front end fall back to
// the game's TOML file. A relative path counts from the folder of the file that remembered it.
std::string resolve_remembered_path(const std::string& path, const std::string& cfg_path) {
    if (path.empty()) return {};
    fs::path given = fs::path(path);
    if (!given.is_absolute()) given = fs::path(cfg_path).parent_path() / given;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // existing.
    if (!fs::exists(fs::symlink_status(given, ec))) return {};
    fs::path canonical = fs::weakly_canonical(given, ec);
    return ec ? given.lexically_normal().string() : canonical.string();
}

// The return value only says whether a result was written: it is 0 for a null result and 1
// otherwise, even for a rejected file. The verdict is in usable, and recognized is set only for
// the open BIOS.
int check_gba_bios_file_against(const char* path, BiosCheckResult* result, const char* expected_sha1,
                                const char* open_bios_sha1) {
    if (!result) return 0;
    std::memset(result, 0, sizeof *result);
    if (!path || !*path) {
        launcher_copy_text(result->message, "Retail Game Boy Advance BIOS required (16 KB).");
        return 1;
    }
    gba::GbaBiosImage image;
    std::string error;
    if (image.load_file(path, expected_sha1 ? expected_sha1 : "", &error)) {
        result->usable = 1;
        // The open BIOS is tested after load_file has already failed against the retail hash, so
        // this relies on sha1_text being filled in even when the hashes differ.
        launcher_copy_text(result->message, "Retail Game Boy Advance BIOS verified (16 KB).");
    } else if (open_bios_sha1 && *open_bios_sha1 && image.sha1_text == open_bios_sha1) {
        result->usable = result->recognized = 1;
        launcher_copy_text(result->message, kOpenBiosMessage);
    } else {
        launcher_copy_text(result->message, error.empty() ? "Invalid Game Boy Advance BIOS." : error.c_str());
    }
    return 1;
}

// An empty path or a failed load gives an empty hash, so callers must rule out empty before they
// treat two equal hashes as the same file.
std::string bios_file_sha1(const std::string& path) {
    gba::GbaBiosImage image;
    if (path.empty() || !image.load_file(path, "", nullptr)) return {};
    return image.sha1_text;
}

int check_gba_bios_file(const char* path, BiosCheckResult* result) {
    return check_gba_bios_file_against(path, result, kRetailBiosSha1);
}

// Used both when the launcher is skipped and after Play, so the two routes pass the same flags for
// the same profile. Sharp, affine and gyro flags are added only for hosts that support them, and a
// filter that is off is passed as "0", not left out.
void append_display_args(std::vector<std::string>& args, const LauncherProfile& p, const RunOptions& options) {
    args.push_back("--scale");
    args.push_back(std::to_string(p.scale));
    args.push_back("--volume");
    args.push_back(std::to_string(p.volume));
    args.push_back("--linear-filter");
    args.push_back(p.linear_filter ? "1" : "0");
    if (options.sharp_filter_capable) {
        args.push_back("--sharp-filter");
        args.push_back(p.sharp_filter ? "1" : "0");
    }
    if (options.affine_filter_capable) {
        args.push_back("--affine-filter");
        args.push_back(p.affine_filter ? "1" : "0");
    }
    args.push_back("--screen");
    args.push_back(launcher_screen_name(p.screen));
    // Mode and flag form a single argument, such as "--fullscreen=2"; mode 0 adds nothing.
    if (p.fullscreen) args.push_back("--fullscreen=" + std::to_string(p.fullscreen));
    if (options.has_gyro) {
        char text[32];
        std::snprintf(text, sizeof text, "%f", double(p.gyro_sensitivity));
        args.push_back("--gyro-sensitivity");
        args.push_back(text);
    }
    append_view_width_args(args, p, options);
}

// Falls back from the program's folder to the folder part of the first argument and then to ".". A
// bare "tolvane" has no folder part and so ends at ".".
std::string launcher_base_folder(const std::vector<std::string>& args) {
    std::string folder = launcher_program_folder();
    if (!folder.empty()) return folder;
    if (!args.empty() && !args.front().empty()) {
        fs::path parent = fs::path(args.front()).parent_path();
        if (!parent.empty()) return parent.string();
    }
    return ".";
}

int launcher_front_end_main(std::vector<std::string>& args, const RunOptions& options) {
    return launcher_front_end_main_in(args, options, launcher_base_folder(args));
}

int launcher_front_end_main_in(std::vector<std::string>& args, const RunOptions& options, const std::string& base) {
    bool force = false, skip = false;
    if (!args.empty()) {
        // The first argument is kept unexamined as the program name. Launcher flags are dropped so
        // the game does not receive them, while automation flags stay in the list.
        std::vector<std::string> filtered{args.front()};
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--launcher") {
                force = true;
                continue;
            }
            if (args[i] == "--no-launcher") {
                skip = true;
                continue;
            }
            if (is_automation(args[i])) skip = true;
            filtered.push_back(args[i]);
        }
        args = std::move(filtered);
    }
    // "--launcher" outweighs "--no-launcher", the automation flags and the environment variable.
    // Returning here adds no display flags, since the profile has not been read yet.
    if (!force && (skip || no_launcher_env())) return kFrontEndStartGame;
    if (options.netplay_session) return kFrontEndStartGame;  // no session type sets a launch flag here

    std::string config_path = resolve_config_path(base, options.config_ini_name, "config.ini");
    std::string keybinds_path = resolve_config_path(base, options.keybinds_ini_name, "keybinds.ini");

    // Stays null when the short name or ROM hash is missing or the mod state cannot be loaded; the
    // launcher then carries on without mods.
    const ModServiceTable* mod_table = nullptr;
    if (options.short_name && *options.short_name && options.rom_sha1 && *options.rom_sha1) {
        std::string error;
        if (mods_load_state(fs::path(base) / "mods", options.short_name, options.rom_sha1, &error))
            mod_table = mods_service_table();
        else
            std::fprintf(stderr, "[tolvane:launcher] mods unavailable: %s\n", error.c_str());
    }

    LauncherProfile profile;
    launcher_profile_load(config_path, profile);
    // Negative values mean that no choice is stored, so the host's defaults step in. This has to
    // come before both fill_settings and append_display_args, which treat any nonzero filter value
    // as on.
    if (profile.sharp_filter < 0) profile.sharp_filter = options.sharp_filter_default;
    if (profile.affine_filter < 0) profile.affine_filter = options.affine_filter_default;
    if (profile.assist_tools < 0) profile.assist_tools = options.assist_tools_default;
    // A stored multiplier outside 2 to 10 gives way to the host's default, itself clamped: a
    // default of 0 becomes 2, and 12 becomes 10.
    if (profile.assist_fast_forward_multiplier < 2 || profile.assist_fast_forward_multiplier > 10)
        profile.assist_fast_forward_multiplier = std::clamp(int(options.fast_forward_default), 2, 10);
    LauncherSolarProfile solar;
    if (options.solar_sensor) launcher_profile_load_solar(config_path, solar);

    // An enabled patch needs the launcher to prepare the patched ROM.
    if (profile.skip_launcher && !force && !(options.rom_patching && profile.rom_patch_enabled)) {
        // Only display flags are added on this route; the remembered ROM and BIOS paths have not
        // been read at this point.
        append_display_args(args, profile, options);
        return kFrontEndStartGame;
    }

    std::string rom_cfg = resolve_config_path(base, options.rom_cfg_name, "rom.cfg");
    std::string bios_cfg = resolve_config_path(base, options.bios_cfg_name, "bios.cfg");
    std::string rom_path = read_remembered(rom_cfg);
    std::string bios_path = read_remembered(bios_cfg);
    // The TOML file is looked up only if a path is still unknown, and it fills just the missing
    // one, so a remembered path always takes precedence.
    if (rom_path.empty() || bios_path.empty()) {
        std::string toml = find_game_toml(base, options.config_file);
        if (!toml.empty()) {
            if (rom_path.empty()) rom_path = resolve_relative_to_file(toml, game_toml_read_path(toml, "rom", "path"));
            if (bios_path.empty()) bios_path = resolve_relative_to_file(toml, game_toml_read_path(toml, "bios", "path"));
        }
    }

    auto settings = std::make_unique<LauncherSettings>();
    fill_settings(*settings, profile, bios_path);
    if (options.solar_sensor) {
        launcher_copy_text(settings->solar_postal_code, solar.zip.c_str());
        launcher_copy_text(settings->solar_country, solar.country.c_str());
        settings->solar_source = int32_t(solar.source);
        settings->solar_level = int32_t(solar.manual_step);
        settings->solar_full_sun = int32_t(solar.full_sun);
    }

    // Stays empty when the folder cannot be created, which later withdraws the ROM patch row from
    // the descriptor.
    std::string patch_cache;
    if (options.rom_patching) {
        const fs::path folder = fs::path(base) / "mods" / "rom-patches";
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) std::fprintf(stderr, "[tolvane:launcher] patch cache unavailable: %s\n", ec.message().c_str());
        else patch_cache = folder.string();
    }

    // The descriptor holds raw pointers into strings and objects of this function, such as
    // save_path, open_bios and bios_check. They must stay alive and unchanged until run_window
    // returns.
    LauncherHostDescriptor descriptor{};
    descriptor.platform_name = "GAME BOY ADVANCE";
    descriptor.platform_short_id = "gba";
    descriptor.content_noun = "ROM";
    descriptor.max_players = 1;
    descriptor.offers_screen_model = 1;
    descriptor.bios_step = 1;
    descriptor.title = options.title ? options.title : "GBA cartridge";
    descriptor.region = options.region;
    const char* expected_sha1[1] = {options.expected_rom_sha1 ? options.expected_rom_sha1 : options.rom_sha1};
    if (expected_sha1[0] && *expected_sha1[0]) {
        descriptor.expected_sha1 = expected_sha1;
        descriptor.expected_sha1_count = 1;
    }
    descriptor.offers_fixed_widescreen = options.widescreen_capable && options.widescreen_width > 240;
    std::string save_path;
    // A path set by the host comes first; otherwise "/roms/game.gba" gives "/roms/game.sav". With
    // neither, the descriptor gets no save path.
    if (options.save_file_path && *options.save_file_path) save_path = options.save_file_path;
    else if (!rom_path.empty()) save_path = fs::path(rom_path).replace_extension(".sav").string();
    if (!save_path.empty()) descriptor.save_path = save_path.c_str();
    descriptor.config_path = config_path.c_str();
    descriptor.keybinds_path = keybinds_path.c_str();
    descriptor.boxart_path = options.boxart_path;
    // The aspect table replaces the simple widescreen switch, so this must run after
    // offers_fixed_widescreen is first set.
    if (options.widescreen_capable && options.aspect_count > 0 && options.aspect_names) {
        descriptor.aspect_names = options.aspect_names;
        descriptor.aspect_count = options.aspect_count;
        descriptor.aspect_experimental = 1;
        descriptor.offers_fixed_widescreen = 0;
    }
    descriptor.offers_solar = options.solar_sensor;
    descriptor.offers_adaptive_view =
        options.resize_capable && options.resize_view && options.resize_max_width > 240;
    const std::string open_bios = open_bios_path();
    GbaBiosCheck bios_check{options.launcher_bios_sha1 ? options.launcher_bios_sha1 : kRetailBiosSha1,
                            bios_file_sha1(open_bios)};
    // The lambda captures nothing, so it converts to a plain function pointer; the hashes reach it
    // through bios_check_context instead.
    descriptor.bios_check_ex = [](void* check, const char* path, const char*, BiosCheckResult* result) {
        const auto* c = static_cast<const GbaBiosCheck*>(check);
        return check_gba_bios_file_against(path, result, c->retail_sha1, c->open_sha1.c_str());
    };
    descriptor.bios_check_context = &bios_check;
    if (!bios_check.open_sha1.empty()) descriptor.builtin_bios_path = open_bios.c_str();
    descriptor.mod_table = mod_table;
    descriptor.offers_gyro = options.has_gyro;
    descriptor.offers_sharp_filter = options.sharp_filter_capable;
    descriptor.offers_affine_filter = options.affine_filter_capable;
    descriptor.offers_assist = options.assist_controls;
    descriptor.assist_count = options.assist_controls ? 2 : 0;
    descriptor.assist_help = kAssistHelp;
    descriptor.assist_names = kAssistNames;
    const uint32_t keys[2] = {30, 31}, pads[2] = {109, 111};
    std::memcpy(descriptor.assist_default_keys, keys, sizeof keys);
    std::memcpy(descriptor.assist_default_pads, pads, sizeof pads);
    // The same limits are applied when the profile is loaded and in copy_back, so a change of
    // range has to be made in all three places.
    descriptor.assist_multiplier_min = 2;
    descriptor.assist_multiplier_max = 10;
    descriptor.expected_save_size = options.expected_save_size;
    descriptor.offers_rom_patch = options.rom_patching && !patch_cache.empty();
    descriptor.main_page_note = options.main_page_note;
    descriptor.patch_cache_dir = patch_cache.c_str();
    descriptor.expected_patched_sha1 = options.expected_patched_sha1;

    std::string title = std::string(descriptor.title) + " \xe2\x80\x94 Launcher";
    char launch_path[1024] = {};
    uint32_t result = run_window(title.c_str(), settings.get(), &descriptor, rom_path.c_str(), launch_path,
                                 sizeof launch_path);
    if (result == kRunWindowHandoffFailed) return kFrontEndFailed;
    // Any other result starts the game with the filtered arguments alone: nothing is saved and no
    // flags are added.
    if (result != kRunWindowPlay && result != kRunWindowQuit) return kFrontEndStartGame;

    // Runs for Quit as well as Play, so changed settings survive leaving the launcher. It must
    // precede append_display_args, which reads the profile and not the settings.
    copy_back(profile, *settings, options);
    launcher_profile_save(config_path, profile);
    if (options.solar_sensor) {
        solar.zip = settings->solar_postal_code;
        solar.country = settings->solar_country[0] ? settings->solar_country : "us";
        solar.source = settings->solar_source != 0;
        solar.manual_step = uint32_t(settings->solar_level);
        solar.full_sun = settings->solar_full_sun > 0 ? uint32_t(settings->solar_full_sun) : 900;
        launcher_profile_save_solar(config_path, solar);
    }
    if (result == kRunWindowQuit) return kFrontEndUserQuit;

    if (launch_path[0]) {
        args.push_back("--rom");
        args.push_back(launch_path);
        // The hash is passed only for an enabled patch with a known SHA-1, and the CRC-32 only
        // together with it.
        if (settings->rom_patch_enabled && settings->launch_rom_sha1[0]) {
            args.push_back("--rom-sha1");
            args.push_back(settings->launch_rom_sha1);
            if (settings->launch_rom_crc32[0]) {
                args.push_back("--rom-crc32");
                args.push_back(settings->launch_rom_crc32);
            }
        }
        // The remembered text can differ from the launched path: launch_rom_cfg_text wins when it
        // is not empty, and the next run reads it back as the ROM path.
        const char* cfg_text = settings->launch_rom_cfg_text[0] ? settings->launch_rom_cfg_text : launch_path;
        gba::remember_rom_path(rom_cfg, cfg_text);
    }
    if (settings->bios_path[0]) {
        args.push_back("--bios");
        args.push_back(settings->bios_path);
        // Compares contents, not paths, so a copy of the open BIOS stored elsewhere also gets the
        // flag. The test for an empty hash matters: without it, an unreadable file and an absent
        // open BIOS would both give empty hashes and count as equal.
        if (!bios_check.open_sha1.empty() && bios_file_sha1(settings->bios_path) == bios_check.open_sha1)
            args.push_back("--bios-hle");
        gba::remember_rom_path(bios_cfg, settings->bios_path);
    }
    append_display_args(args, profile, options);
    return kFrontEndStartGame;
}

int run_with_launcher(std::vector<std::string>& args, const RunOptions& options) {
    return launcher_front_end_main(args, options);
}

} // namespace tolvane
