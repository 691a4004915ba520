/*
 * Runs a scripted session of the launcher by calling the model directly or by queueing SDL events
 * that a later event poll sees as user input. debug_script_load fills g_script from the
 * environment, and the two wrappers around debug_script_step then advance it, one with a model and
 * one without. A step takes at most one command, so the effect of a click or key is not yet in the
 * framebuffer of that same step. While no model is passed, a command outside the allowed list
 * stays next in line. Running out of commands ends the launcher just as quit does.
 */
#include "launcher/ui/debug_script.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_job.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/core/saves.hpp"
#include "launcher/ui/launcher_platform.hpp"
#include "launcher/ui/mod_features_page.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {
namespace {

DebugScript g_script;

// On a match rest points just past the prefix, so "view:mods" with "view:" gives "mods"; on a
// mismatch rest keeps its old value.
bool starts(const char* text, const char* prefix, const char** rest) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

// A missing platform or window gives 0, which is no valid SDL window ID.
Uint32 window_id(const LauncherPlatform* platform) {
    return platform && platform->window ? SDL_GetWindowID(platform->window) : 0;
}

// A name missing from the table leaves the view as it is, without a message.
void set_view(LauncherModel* model, const char* name) {
    static const struct {
        const char* name;
        int view;
    } kViews[] = {{"dashboard", kViewDashboard}, {"settings", kViewSettings}, {"controller", kViewController},
                  {"assist_tools", kViewAssistTools}, {"credits", kViewCredits}, {"mods", kViewMods},
                  {"netplay_mode", kViewNetplayMode}, {"netplay", kViewNetplay}, {"lobby", kViewLobby}};
    for (const auto& v : kViews)
        if (std::strcmp(name, v.name) == 0) return launcher_model_set_view(model, v.view);
}

// Motion, press and release are queued in that order, so the pointer is at the spot before the
// button goes down. Coordinates are cut to whole numbers: 10.9 becomes 10. The warp also moves the
// real pointer, which matters to code that polls its position instead of reading events.
void push_click(LauncherPlatform* platform, float x, float y) {
    if (platform && platform->window) SDL_WarpMouseInWindow(platform->window, int(x), int(y));
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(platform);
    e.motion.x = int(x);
    e.motion.y = int(y);
    SDL_PushEvent(&e);
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        SDL_Event b{};
        b.button.type = type;
        b.button.windowID = window_id(platform);
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = int(x);
        b.button.y = int(y);
        SDL_PushEvent(&b);
    }
}

// Synthetic controller events come from this instance.
constexpr SDL_JoystickID kScriptController = 42;

// The release is queued right behind the press, so one event poll can see both.
void push_pad_button(int button) {
    for (Uint32 type : {Uint32(SDL_CONTROLLERBUTTONDOWN), Uint32(SDL_CONTROLLERBUTTONUP)}) {
        SDL_Event e{};
        e.cbutton.type = type;
        e.cbutton.which = kScriptController;
        e.cbutton.button = Uint8(button);
        SDL_PushEvent(&e);
    }
}

// "resource-import:" id ":" path, for the feature the mods page has selected.
void import_resource(LauncherModel* model, const char* arg) {
    // Only the first colon splits, so the path may hold more of them: "tex:C:/a.png" gives "tex"
    // and "C:/a.png". Without a colon, or with an id longer than 95 characters, nothing is
    // imported.
    const char* colon = std::strchr(arg, ':');
    if (!colon || colon - arg > 95) return;
    std::string resource(arg, colon);
    ModFeatureInfo feature{};
    if (!mod_read_selected_feature(model, &feature)) return;
    launcher_model_start_content_import(model, feature.package_id, feature.feature_id, resource.c_str(), colon + 1);
}

void write_png(void* context, void* data, int size) {
    // A short write leaves the stream's error flag set for the caller.
    std::fwrite(data, 1, size_t(size), static_cast<FILE*>(context));
}

// The commands that may run while a launcher job owns the model.
bool allowed_without_model(const char* command) {
    // Each prefix here belongs to a branch of debug_script_step that does not use the model, which
    // is null when this list is consulted. Adding one whose branch does would dereference null.
    // "wait-ready" does not match "wait:" and so is held back.
    static const char* const kAllowed[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
    for (const char* prefix : kAllowed)
        if (std::strncmp(command, prefix, std::strlen(prefix)) == 0) return true;
    return std::strcmp(command, "quit") == 0;
}

} // namespace

// The commands are pointers into script->copy, where strtok_r writes the terminators, so a
// DebugScript copied by value would still point into the first one. "view:mods;; wait:5" gives two
// commands, "view:mods" and "wait:5"; spaces at the end of a piece stay part of it. Null or empty
// text leaves the cleared script inactive.
void debug_script_parse(DebugScript* script, const char* text) {
    std::memset(script, 0, sizeof *script);
    if (!text || !*text) return;
    launcher_copy_text(script->copy, sizeof script->copy, text);
    char* save = nullptr;
    for (char* piece = strtok_r(script->copy, ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) {
        // The commands array has 64 entries, so later pieces are dropped.
        if (script->count == 64) break;
        while (*piece == ' ') ++piece;
        if (*piece) script->commands[script->count++] = piece;
    }
    script->active = script->count > 0;
}

void debug_script_load() {
    debug_script_parse(&g_script, SDL_getenv("ZORV_SCRIPT"));
    if (g_script.active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
}

int debug_script_step(DebugScript* s, LauncherPlatform* platform, LauncherModel* model) {
    // The script also holds still while the model has an action set.
    if (!s->active || (model && model->launcher_action != kActionNone)) return 0;
    // After "wait:3" three steps are spent here, counting down to 0, and the fourth runs the next
    // command.
    if (s->wait > 0) return --s->wait, 0;
    if (s->next >= s->count) return 1;
    const char* command = s->commands[s->next];
    // The command is left in place and tried again on the next step. Past this line the branches
    // that use the model can rely on it being there.
    if (!model && !allowed_without_model(command)) return 0;
    ++s->next;
    const char* arg = nullptr;
    if (starts(command, "view:", &arg)) {
        set_view(model, arg);
    } else if (starts(command, "import-save:", &arg)) {
        launcher_model_import_save(model, arg);
    } else if (starts(command, "mod-select:", &arg)) {
        mod_select_feature(model, std::atoi(arg));
    } else if (starts(command, "resource-import:", &arg)) {
        import_resource(model, arg);
    } else if (std::strcmp(command, "wait-ready") == 0) {
        if (model->job_running) --s->next;  // runs again next frame
    } else if (starts(command, "player:", &arg)) {
        int n = std::atoi(arg);
        model->selected_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if (starts(command, "capbtn:", &arg)) {
        launcher_model_capture_key(model, std::atoi(arg));
    } else if (starts(command, "cappad:", &arg)) {
        launcher_model_capture_pad_button(model, std::atoi(arg));
    } else if (starts(command, "padbutton:", &arg)) {
        int n = std::atoi(arg);
        if (n >= 0 && n <= 31) push_pad_button(n);
    } else if (starts(command, "padaxis:", &arg)) {
        int a = 0, v = 0;
        // Both numbers must parse and fit before the casts below: "1,-32768" is queued, while
        // "1,40000" is ignored because Sint16 ends at 32767.
        if (std::sscanf(arg, "%d,%d", &a, &v) == 2 && a >= 0 && a <= 5 && v >= -32768 && v <= 32767) {
            SDL_Event e{};
            e.caxis.type = SDL_CONTROLLERAXISMOTION;
            e.caxis.which = kScriptController;
            e.caxis.axis = Uint8(a);
            e.caxis.value = Sint16(v);
            SDL_PushEvent(&e);
        }
    } else if (starts(command, "caphk:", &arg)) {
        launcher_model_capture_hotkey(model, std::atoi(arg));
    } else if (starts(command, "size:", &arg)) {
        int w = 0, h = 0;
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && platform && platform->window) {
            SDL_SetWindowSize(platform->window, w, h);
            platform_refresh_scale(platform);
        }
    } else if (starts(command, "click:", &arg)) {
        float x = 0, y = 0;
        if (std::sscanf(arg, "%f,%f", &x, &y) == 2) push_click(platform, x, y);
    } else if (starts(command, "key:", &arg)) {
        SDL_Keycode key = std::strcmp(arg, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(arg);
        if (key == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", arg);
        else push_synthetic_key(platform, key);
    } else if (starts(command, "text:", &arg)) {
        // The event's own array is smaller than s->text, so the second copy is bounded again, by
        // that array's size.
        launcher_copy_text(s->text, sizeof s->text, arg);
        SDL_Event e{};
        e.text.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(platform);
        launcher_copy_text(e.text.text, sizeof e.text.text, s->text);
        SDL_PushEvent(&e);
    } else if (starts(command, "wait:", &arg)) {
        s->wait = std::atoi(arg);
    } else if (starts(command, "shot:", &arg)) {
        debug_screenshot(arg, platform ? platform->drawable_width : 0, platform ? platform->drawable_height : 0);
    } else if (std::strcmp(command, "quit") == 0) {
        return 1;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", command);
    }
    return 0;
}

// With a model the end is also recorded as its quit action; without one the caller has only the
// return value to go by.
int debug_script_step_with_model(LauncherPlatform* platform, LauncherModel* model) {
    if (!debug_script_step(&g_script, platform, model)) return 0;
    if (model) model->launcher_action = kActionQuit;
    return 1;
}

int debug_script_step_restricted(LauncherPlatform* platform) { return debug_script_step(&g_script, platform, nullptr); }

// SDL_PushEvent copies the event, so one struct serves for both halves and the key and scancode
// carry over to the release. The result is that of the key-up push: 1 when queued, 0 when filtered
// out, negative on an error.
int push_synthetic_key(LauncherPlatform* platform, int keycode) {
    SDL_Event e{};
    e.key.type = SDL_KEYDOWN;
    e.key.windowID = window_id(platform);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = keycode;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    SDL_PushEvent(&e);
    e.key.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    return SDL_PushEvent(&e);
}

int debug_screenshot(const char* path, int width, int height) {
    if (width < 1 || height < 1) return 0;
    std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4);
    // The buffer is sized for rows without padding, and this makes glReadPixels write them that
    // way. With an alignment of 8, a width of 3 would take 16 bytes a row instead of 12 and
    // overrun it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // RGB, rows top to bottom.
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        // OpenGL delivers the bottom row first. At height 4, output row 0 is read from row 3 and
        // output row 3 from row 0.
        const unsigned char* from = &rgba[size_t(height - 1 - y) * size_t(width) * 4];
        unsigned char* to = &rgb[size_t(y) * size_t(width) * 3];
        for (int x = 0; x < width; ++x) std::memcpy(to + x * 3, from + x * 4, 3);
    }
    FILE* file = path && *path ? std::fopen(path, "wb") : nullptr;
    bool ok = file && stbi_write_png_to_func(write_png, file, width, height, 3, rgb.data(), width * 3) != 0;
    if (file) ok = (std::ferror(file) == 0) & (std::fclose(file) == 0) & ok;
    if (!ok) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

} // namespace tolvane
