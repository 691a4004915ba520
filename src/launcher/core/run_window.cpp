/*
 * Runs the launcher from start to finish and reports the outcome as a result code. If the
 * environment names a netplay launch record, run_window passes it to the host's netplay table and
 * returns without opening a window, leaving a small status file beside the record. Otherwise it
 * restores the saved window size, builds the model from the settings, runs the window loop, then
 * saves the size and exports the settings. The order of teardown matters: input closes first, then
 * the background job ends, then the platform closes, while the model outlives them all. The
 * restart path is shared through a global that is valid until the next run.
 */
#include "launcher/core/run_window.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "launcher/core/boot_timing.hpp"
#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/launcher_job.hpp"
#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/core/launcher_window.hpp"
#include "launcher/core/remembered_paths.hpp"
#include "launcher/core/snes_config.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

// Emptied at the start of each run and filled only when a run ends in a restart with a built
// program path, so an empty string means there is nothing to restart into.
char g_launcher_restart_path[512];

namespace {

constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 880;
// Upper bound in bytes (4 MiB, itself still accepted), checked before the record's buffer is
// allocated.
constexpr long kLaunchRecordMax = 4194304;

// One line of compact JSON beside the record. The file is created without
// following a symbolic link planted under its name.
void write_status(const std::string& record_path, const char* reason) {
    // A null reason means success and gives {"ok":true}. Otherwise the reason becomes a JSON
    // string: quotes and backslashes gain a backslash, and control characters become blanks, so a
    // line break in a host's message cannot split the single line.
    std::string status = reason ? "{\"ok\":false,\"why\":\"" : "{\"ok\":true";
    if (reason) {
        for (const char* p = reason; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20) c = ' ';
            if (c == '"' || c == '\\') status += '\\';
            status += char(c);
        }
        status += "\"";
    }
    status += "}\n";
    std::string path = record_path + ".status";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t written = ::write(fd, status.data(), status.size());
    (void)written;
    ::close(fd);
}

// 0 success, 1 refused (reason set).
int netplay_handoff(const char* record_path, LauncherSettings* settings, const LauncherHostDescriptor* d,
                    const char* content_path, char* launch_path, size_t launch_path_size, std::string& reason) {
    // The steps run from harmless to binding: check the table, read the record, let the host apply
    // it, confirm the session, clear the mods, and only then commit. The settings and launch path
    // are written last, so a refusal leaves both as they were.
    LauncherNetplayTable* t = d ? d->netplay : nullptr;
    if (!t || !t->apply_launch_record || !t->session_info) {
        reason = "this build of the game cannot start a match it did not negotiate itself; update the game";
        return 1;
    }
    char text[1200];
    FILE* file = std::fopen(record_path, "rb");
    if (!file) {
        std::snprintf(text, sizeof text, "cannot read the launch record %s", record_path);
        reason = text;
        return 1;
    }
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (size <= 0 || size > kLaunchRecordMax) {
        std::fclose(file);
        std::snprintf(text, sizeof text, "the launch record %s is empty or too large", record_path);
        reason = text;
        return 1;
    }
    // One byte more than the file, left at zero, so the host receives the record as terminated
    // text although no length is passed.
    std::vector<char> record(size_t(size) + 1, 0);
    bool read = std::fread(record.data(), 1, size_t(size), file) == size_t(size);
    std::fclose(file);
    if (!read) {
        std::snprintf(text, sizeof text, "cannot read the launch record %s", record_path);
        reason = text;
        return 1;
    }
    char host_reason[512] = {};
    // A nonzero return means refusal. The last byte is forced to zero in case the host filled the
    // whole buffer, and an empty reason gets a general one.
    if (t->apply_launch_record(t->context, record.data(), host_reason, sizeof host_reason)) {
        host_reason[511] = 0;
        reason = host_reason[0] ? host_reason : "the game refused the launch record";
        return 1;
    }
    uint8_t session[248] = {};
    uint32_t settled = 0;
    // The first four bytes of the session block tell whether the match is settled. They are read
    // only if the call succeeds, so a failed call and a zero value take the same refusal path.
    if (t->session_info(t->context, session)) std::memcpy(&settled, session, 4);
    if (!settled) {
        const char* error = t->last_error ? t->last_error(t->context) : nullptr;
        bool has_error = error && *error;
        std::snprintf(text, sizeof text, "the game could not settle the match%s%s", has_error ? ": " : "",
                      has_error ? error : "");
        reason = text;
        return 1;
    }
    // Clearing mods is optional: a host without a mod table or without this function passes, and
    // only a function that returns false stops the match.
    if (const ModServiceTable* mods = d->mod_table;
        mods && mods->clear_for_match && !mods->clear_for_match(mods->context, content_path ? content_path : "")) {
        reason = "the game's mods could not be cleared for the match";
        return 1;
    }
    // Nothing after this call can refuse the handoff, so the host hears of a commitment only once
    // the checks above have passed.
    if (t->launch_committed) t->launch_committed(t->context);
    if (settings) std::memcpy(settings->netplay_session, session, sizeof session);
    if (launch_path && launch_path_size) launcher_copy_text(launch_path, launch_path_size, content_path);
    int32_t slot;
    uint32_t number;
    std::memcpy(&slot, session + 4, 4);
    std::memcpy(&number, session + 140, 4);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, number, slot);
    return 0;
}

} // namespace

bool ascii_iequals(const char* a, const char* b) { return launcher_text_equal_nocase(a, b); }

// Gives 0 for anything unusable, which callers treat as "no value". "1100\n" gives 1100, while
// "199", "800px" and "16385" give 0.
int parse_window_dimension(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || errno || value < 200 || value > 16384) return 0;
    // strtol skips leading blanks and accepts a sign, so " 900" and "+900" get past the range
    // check; requiring a digit first rejects them.
    if (!(*text >= '0' && *text <= '9')) return 0;
    for (; *end; ++end)
        if (*end != '\t' && *end != '\n' && *end != '\r' && *end != ' ') return 0;
    return int(value);
}

bool launcher_window_size_path(const char* config_path, char* out, size_t cap) {
    if (!out || cap == 0) return false;
    out[0] = 0;
    if (!config_path || !*config_path) return false;
    const char* slash = std::strrchr(config_path, '/');
    const char* backslash = std::strrchr(config_path, '\\');
    // The later of the two separators ends the folder part, which keeps its separator:
    // "cfg/config.ini" gives "cfg/launcher-window.ini". With no separator the folder is empty and
    // the bare file name results.
    const char* cut = slash > backslash ? slash : backslash;
    size_t folder = cut ? size_t(cut - config_path + 1) : 0;
    int n = std::snprintf(out, cap, "%.*slauncher-window.ini", int(folder), config_path);
    // A path that does not fit is dropped whole, since a cut one would name a different file.
    if (n < 0 || size_t(n) >= cap) {
        out[0] = 0;
        return false;
    }
    return true;
}

void launcher_window_size_read(const char* path, int* width, int* height) {
    *width = kDefaultWidth;
    *height = kDefaultHeight;
    FILE* file = path && *path ? std::fopen(path, "r") : nullptr;
    if (!file) return;
    int w = 0, h = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        // 14 and 15 are the lengths of the keys with their equals signs, so parsing starts at the
        // number. If a key is repeated the last line wins, even when its value is bad and resets
        // the size to 0.
        if (std::strncmp(line, "logical_width=", 14) == 0) w = parse_window_dimension(line + 14);
        else if (std::strncmp(line, "logical_height=", 15) == 0) h = parse_window_dimension(line + 15);
    }
    std::fclose(file);
    // Both values must be good; one alone is ignored and the defaults stay as a pair.
    if (w && h) {
        *width = w;
        *height = h;
    }
}

int run_window_restart_path(char* buffer, size_t size) {
    if (!buffer || !size || !g_launcher_restart_path[0]) return 0;
    launcher_copy_text(buffer, size, g_launcher_restart_path);
    return 1;
}

uint32_t run_window(const char* title, LauncherSettings* settings, const LauncherHostDescriptor* d,
                    const char* content_path, char* launch_path, size_t launch_path_size) {
    g_launcher_restart_path[0] = 0;

    const char* handoff = std::getenv("SARVIK_NETPLAY_LAUNCH");
    if (handoff && *handoff) {
        // Over-long record paths are refused rather than cut to another file.
        std::string record_path = handoff;
        // Removed after the path was copied, because the pointer from getenv need not survive the
        // change. A later run, or a program started from this process, then does not repeat the
        // handoff.
        unsetenv("SARVIK_NETPLAY_LAUNCH");
        std::string reason;
        int refused = record_path.size() > 1023
                          ? (reason = "the launch record path is too long", 1)
                          : netplay_handoff(record_path.c_str(), settings, d, content_path, launch_path,
                                            launch_path_size, reason);
        if (refused) {
            std::fprintf(stderr, "netplay handoff: %s\n", reason.c_str());
            // An over-long path gets no status file, just the message on stderr, because no file
            // name is derived from a refused path.
            if (record_path.size() <= 1023) write_status(record_path, reason.c_str());
            return kRunWindowHandoffFailed;
        }
        write_status(record_path, nullptr);
        return kRunWindowPlay;
    }

    boot_mark("vondra:run_window:enter");
    char size_path[1024];
    bool has_size_file = launcher_window_size_path(d ? d->config_path : nullptr, size_path, sizeof size_path);
    int width, height;
    launcher_window_size_read(has_size_file ? size_path : nullptr, &width, &height);

    LauncherPlatform platform;
    if (!platform_open(&platform, title ? title : "Launcher", width, height)) return kRunWindowNoWindow;

    // The model is large; it lives on the heap for this one run.
    auto model = std::make_unique<LauncherModel>();
    if (d) launcher_set_window_icon(&platform, d->window_icon_path);
    // Imported before the model is built, since launcher_model_init takes these settings. While a
    // game is running the import is skipped.
    if (d && !d->game_running) snes_config_import(settings, d);
    launcher_model_init(model.get(), settings, d, content_path);
    const LauncherInputServices* input = launcher_input_services();
    if (input && input->bindings_load_all)
        input->bindings_load_all(model.get(), d ? d->config_path : nullptr, d ? d->keybinds_path : nullptr);
    if (input && input->input_report_from_environment)
        input->input_report_from_environment(model.get(), d ? d->config_path : nullptr, d ? d->keybinds_path : nullptr);
    // What the console's own settings file holds now; only changes go back to it.
    auto settings_at_start = std::make_unique<LauncherSettings>(model->settings);
    boot_mark("vondra:model+binds_ready");
    LauncherTheme theme = launcher_theme_for(d ? d->platform_short_id : nullptr);
    int action = backend_run(&platform, model.get(), theme);
    if (input && input->input_window_closed) input->input_window_closed(model.get());
    boot_mark("vondra:input_closed");
    // A background job may still run when the window closes; it ends before the model does.
    launcher_model_end_job(model.get());

    // The same range parse_window_dimension accepts, so a size written here can be read back at
    // the next start. Anything outside it leaves the old file alone.
    if (has_size_file && platform.logical_width >= 200 && platform.logical_width <= 16384 &&
        platform.logical_height >= 200 && platform.logical_height <= 16384) {
        if (FILE* file = std::fopen(size_path, "w")) {
            std::fprintf(file, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                         platform.logical_width, platform.logical_height);
            std::fclose(file);
        }
    }
    platform_close(&platform);
    boot_mark("vondra:platform_closed");

    // With the mods locked the run ends here, before the exports, so settings changed in the
    // window do not reach the caller. The window size has already been stored.
    if (model->mods_locked) return kRunWindowClosedByHost;
    launcher_model_export_settings(model.get(), settings);
    snes_config_export(&model->settings, settings_at_start.get(), d);

    if (action == kActionPlay || action == kActionRestart) {
        if (launch_path && launch_path_size) {
            const char* launch = launcher_model_get_launch_content_path(model.get());
            // An empty path from the model means it has no launch file of its own, so the content
            // path given by the caller is used.
            launcher_copy_text(launch_path, launch_path_size, *launch ? launch : content_path);
        }
        if (action == kActionPlay) return kRunWindowPlay;
        if (model->built_program_path[0]) launcher_copy_text(g_launcher_restart_path, model->built_program_path);
        return kRunWindowRestart;
    }
    // Quitting wipes the session block, so the caller's settings carry no match into a later
    // launch.
    if (settings) std::memset(settings->netplay_session, 0, sizeof settings->netplay_session);
    return kRunWindowQuit;
}

} // namespace tolvane
