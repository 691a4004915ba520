// The input report: records written by the launcher thread, events by
// SDL's event watch under the report's mutex.
#include "launcher/input/adapter/input_report.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tolvane {
namespace {

// Bounds the size of the report: later events only raise the dropped count.
constexpr uint32_t kMaxEvents = 4096;
constexpr int kMaxKept = 64;
// Must stay byte for byte the start of the header that input_report_begin prints, since
// open_report recognises an earlier report by it.
constexpr const char* kHeaderStart = "{\"kind\":\"header\",\"schema\":\"sarvik-input-report/1\"";

// State of the one report that can run at a time; a non-null file means it is running. The mutex
// is created on first use and kept for later reports. The handles in kept stay open because SDL
// sends joystick events only for opened joysticks.
struct Report {
    std::FILE* file = nullptr;
    SDL_mutex* mutex = nullptr;
    uint32_t start = 0;
    uint32_t duration = 0;
    uint32_t events = 0;
    uint32_t dropped = 0;
    SDL_Joystick* kept[kMaxKept] = {};
    int kept_count = 0;
};
Report g_report;

void put_string(std::FILE* f, const char* text) {
    std::fputc('"', f);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        if (*p < 32) std::fprintf(f, "\\u%04x", *p);
        else if (*p == '"' || *p == '\\') std::fprintf(f, "\\%c", *p);
        else std::fputc(*p, f);
    }
    std::fputc('"', f);
}

void put_device(std::FILE* f, int index, bool keep) {
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    // The instance ID, unlike the device index, stays with the joystick while it is connected, and
    // it is what ties later event lines to this device.
    std::fprintf(f, "{\"kind\":\"device\",\"instance\":%u,\"name\":", uint32_t(SDL_JoystickGetDeviceInstanceID(index)));
    put_string(f, SDL_JoystickNameForIndex(index));
    std::fputs(",\"guid\":", f);
    put_string(f, guid);
    const bool mapped = SDL_IsGameController(index);
    std::fprintf(f, ",\"vendor\":%u,\"product\":%u,\"mapped\":%s,\"mapping\":", SDL_JoystickGetDeviceVendor(index),
                 SDL_JoystickGetDeviceProduct(index), mapped ? "true" : "false");
    // SDL allocates this string for the caller, hence the SDL_free below.
    char* mapping = mapped ? SDL_GameControllerMappingForDeviceIndex(index) : nullptr;
    put_string(f, mapping);
    SDL_free(mapping);
    // Axes, buttons and hats can be read only from an opened joystick. If opening fails, the
    // counts are 0 and the arrays empty, so the line is still complete JSON.
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    const int axes = joystick ? SDL_JoystickNumAxes(joystick) : 0;
    const int buttons = joystick ? SDL_JoystickNumButtons(joystick) : 0;
    const int hats = joystick ? SDL_JoystickNumHats(joystick) : 0;
    std::fprintf(f, ",\"axes\":%d,\"buttons\":%d,\"hats\":%d,\"axis_values\":[", axes, buttons, hats);
    for (int i = 0; i < axes; ++i) std::fprintf(f, "%s%d", i ? "," : "", SDL_JoystickGetAxis(joystick, i));
    std::fputs("],\"button_values\":[", f);
    for (int i = 0; i < buttons; ++i) std::fprintf(f, "%s%d", i ? "," : "", SDL_JoystickGetButton(joystick, i) ? 1 : 0);
    std::fputs("],\"hat_values\":[", f);
    for (int i = 0; i < hats; ++i) std::fprintf(f, "%s%u", i ? "," : "", unsigned(SDL_JoystickGetHat(joystick, i)));
    std::fputs("]}\n", f);
    if (!joystick) return;
    // SDL counts opens per joystick, so this close gives back only the open made above and leaves
    // handles held elsewhere usable.
    if (keep && g_report.kept_count < kMaxKept) g_report.kept[g_report.kept_count++] = joystick;
    else SDL_JoystickClose(joystick);
}

void put_enumeration(std::FILE* f, bool keep) {
    const int count = SDL_NumJoysticks();
    // SDL_NumJoysticks is negative on an error; the report then shows 0 and the loop below does
    // not run.
    std::fprintf(f, "{\"kind\":\"enumeration\",\"raw_count\":%d}\n", count < 0 ? 0 : count);
    for (int i = 0; i < count; ++i) put_device(f, i, keep);
}

void put_assignments(std::FILE* f, const LauncherModel* m, const char* phase) {
    std::fputs("{\"kind\":\"assignments\",\"phase\":", f);
    put_string(f, phase);
    std::fprintf(f, ",\"model_available\":%s,\"players\":[", m ? "true" : "false");
    // Without a model the players array stays empty. Players are numbered from 1 in the report,
    // binding slots from 0.
    for (int p = 0; m && p < 8; ++p) {
        std::fprintf(f, "%s{\"player\":%d,\"source\":%d,\"instance\":%u,\"name\":", p ? "," : "", p + 1,
                     m->settings.player_source[p], uint32_t(m->device_instance[p]));
        put_string(f, m->device_name[p]);
        std::fputs(",\"guid\":", f);
        put_string(f, m->settings.player_guid[p]);
        std::fputs(",\"bindings\":[", f);
        for (int s = 0; s < 24; ++s) {
            std::fprintf(f, "%s{\"slot\":%d,\"keyboard\":", s ? "," : "", s);
            put_string(f, m->key_labels[p][0][s]);
            std::fputs(",\"gamepad\":", f);
            put_string(f, m->pad_labels[p][s]);
            std::fprintf(f, ",\"key_value\":%d,\"pad_value\":%d}", m->settings.key_bindings[p][s],
                         m->settings.pad_bindings[p][s]);
        }
        std::fputs("]}", f);
    }
    std::fputs("]}\n", f);
}

// SDL calls this on whichever thread adds the event, so the shared state is touched only under the
// mutex. SDL ignores a watch's return value.
int SDLCALL watch(void*, SDL_Event* e) {
    const char* control = nullptr;
    uint32_t instance = 0, index = 0;
    int32_t value = 0;
    switch (e->type) {
    case SDL_JOYAXISMOTION:
        control = "axis", instance = uint32_t(e->jaxis.which), index = e->jaxis.axis, value = e->jaxis.value;
        break;
    case SDL_JOYHATMOTION:
        control = "hat", instance = uint32_t(e->jhat.which), index = e->jhat.hat, value = e->jhat.value;
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        control = "button", instance = uint32_t(e->jbutton.which), index = e->jbutton.button;
        value = e->type == SDL_JOYBUTTONDOWN ? 1 : 0;
        break;
    default: return 1;
    }
    SDL_LockMutex(g_report.mutex);
    // Unsigned subtraction stays right when the tick counter wraps: a start of 4294967290 and a
    // current tick of 10 give 16.
    const uint32_t elapsed = SDL_GetTicks() - g_report.start;
    // Events past the duration are neither written nor counted as dropped, even if the frame that
    // ends the report has yet to come.
    if (g_report.file && elapsed < g_report.duration) {
        if (g_report.events < kMaxEvents) {
            std::fprintf(g_report.file,
                         "{\"kind\":\"event\",\"elapsed_ms\":%u,\"control\":\"%s\",\"instance\":%u,\"index\":%u,"
                         "\"value\":%d}\n",
                         elapsed, control, instance, index, value);
            ++g_report.events;
        } else {
            ++g_report.dropped;
        }
    }
    SDL_UnlockMutex(g_report.mutex);
    return 1;
}

// A new file, or an earlier report; never another file the path happens to
// name, and never through a symbolic link.
std::FILE* open_report(const char* path) {
    // O_EXCL makes this open succeed only for a new file. Whatever already has the name, a
    // symbolic link included, gives EEXIST and goes to the check below.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Opened without O_TRUNC, so that the contents survive until the header has been compared.
        const int existing = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (existing < 0) return nullptr;
        char start[64] = {};
        const ssize_t n = ::read(existing, start, std::strlen(kHeaderStart));
        // The conditions run left to right, so the file is emptied only after its start has
        // matched; an empty file reads 0 bytes and is refused. Without the seek back, writing
        // would go on after the bytes just read and leave a gap of zeros at the front.
        if (n != ssize_t(std::strlen(kHeaderStart)) || std::memcmp(start, kHeaderStart, size_t(n)) != 0 ||
            ::ftruncate(existing, 0) != 0 || ::lseek(existing, 0, SEEK_SET) != 0) {
            ::close(existing);
            std::fprintf(stderr, "[launcher] input report: %s is not an earlier report; left as it is\n", path);
            return nullptr;
        }
        fd = existing;
    }
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    // On success the stream owns the descriptor and fclose closes it; only a failed fdopen leaves
    // it to be closed here.
    if (!f) ::close(fd);
    return f;
}

} // namespace

uint32_t input_report_duration(const char* text) {
    // "2500" gives 2500, "abc" reads as 0 and is raised to 100, and "60000" is lowered to 30000.
    const long ms = text ? std::strtol(text, nullptr, 10) : 10000;
    return uint32_t(ms < 100 ? 100 : ms > 30000 ? 30000 : ms);
}

int input_report_begin(const char* path, const LauncherModel* model, const char* config_path,
                       const char* keybinds_path, uint32_t duration_ms) {
    // A second start is refused while a report is running, which leaves the running one untouched.
    if (g_report.file || !path || !*path) return 0;
    if (!g_report.mutex && !(g_report.mutex = SDL_CreateMutex())) return 0;
    std::FILE* f = open_report(path);
    if (!f) return 0;
    // Taken before the enumeration, so the time spent opening and listing devices counts towards
    // the duration.
    g_report.start = SDL_GetTicks();
    g_report.events = g_report.dropped = 0;
    g_report.duration = duration_ms < 100 ? 100 : duration_ms > 30000 ? 30000 : duration_ms;
    std::fprintf(f,
                 "{\"kind\":\"header\",\"schema\":\"sarvik-input-report/1\",\"sdl_major\":%d,\"duration_ms\":%u,"
                 "\"config_path\":",
                 SDL_MAJOR_VERSION, g_report.duration);
    put_string(f, config_path);
    std::fputs(",\"keybinds_path\":", f);
    put_string(f, keybinds_path);
    std::fputs("}\n", f);
    put_enumeration(f, true);
    put_assignments(f, model, "begin");
    std::fflush(f);
    // The file is published and the watch added only after the opening records, so no event line
    // can come before the header.
    g_report.file = f;
    SDL_AddEventWatch(watch, nullptr);
    return 1;
}

void input_report_end(const LauncherModel* model) {
    if (!g_report.file) return;
    // Removed before the mutex is taken: SDL may hold its own lock while it runs a watch, and
    // waiting for that lock with the mutex held could deadlock with a watch waiting for the mutex.
    SDL_DelEventWatch(watch, nullptr);
    SDL_LockMutex(g_report.mutex);
    std::FILE* f = g_report.file;
    put_assignments(f, model, "end");
    // Lists the devices afresh, so one plugged in or removed meanwhile shows up against the first
    // enumeration. Nothing is kept this time.
    put_enumeration(f, false);
    std::fprintf(f, "{\"kind\":\"complete\",\"elapsed_ms\":%u,\"events\":%u,\"dropped\":%u}\n",
                 SDL_GetTicks() - g_report.start, g_report.events, g_report.dropped);
    std::fclose(f);
    g_report.file = nullptr;
    // Balances the opens kept since the start; resetting the count lets the next report fill the
    // array from the beginning.
    for (int i = 0; i < g_report.kept_count; ++i) SDL_JoystickClose(g_report.kept[i]);
    g_report.kept_count = 0;
    SDL_UnlockMutex(g_report.mutex);
}

void input_report_tick(const LauncherModel* model) {
    // Ends at the very millisecond from which the watch stops recording, as it requires elapsed to
    // be below the duration.
    if (g_report.file && SDL_GetTicks() - g_report.start >= g_report.duration) input_report_end(model);
}

// Ends the report however much time is left; does nothing when none is running.
void input_report_close(const LauncherModel* model) { input_report_end(model); }

int input_report_running() { return g_report.file ? 1 : 0; }

} // namespace tolvane
