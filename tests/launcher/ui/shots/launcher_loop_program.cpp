// Runs the launcher's real window loop: launcher_loop_program <mode>, the
// script from ZORV_SCRIPT. Modes: "wait" (a mod table whose commit job
// reports progress until cancelled), "fail" (its job fails at once), "plain"
// (no mod table), "rows" and "rows-full" (a host offering the render thread,
// HD textures, shaders and MSU-1 music, in the compact and the full display
// order), "nav" (no mod table; a virtual controller that the script's
// controller commands drive, see below), "icon" (no mod table; the window
// icon from the picture named by LAUNCHER_ICON), "small" (no mod table; a
// 640 by 400 window), "resume" (a suspended game whose mods fail to apply).
// Prints the result on standard output: "action=… view=… mods=…
// gamepad_used=… moderation=…" (the entries of moderation.ini beside it).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "../hosted_model.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "launcher/core/launcher_window.hpp"
#include "launcher/ui/gamepad_navigation.hpp"
#include "launcher/ui/launcher_platform.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "mods/mod_service_table.hpp"

using namespace tolvane;

namespace {

bool g_fail = false;

int32_t apply(void*, const char*) { return 1; }
int32_t prepare(void*, const char*) { return 0; }  // the job does the work
const char* state_key(void*) { return "selection-1"; }
const char* last_error(void*) { return "disk full"; }

int32_t apply_with_progress(void*, const char*, int (*progress)(void*, float, const char*), void* job) {
    if (g_fail) return 0;
    // Until the window asks to cancel, or 30 s at most.
    for (int i = 0; i < 3000; ++i) {
        if (!progress(job, 0.4f, "Copying music 2 of 5")) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 1;
}

// "nav": the script's synthetic controller events (instance 42) drive a
// virtual controller, which Dear ImGui's SDL back end reads by its state.
// "padbutton:n" holds button n down; the next "padaxis:a,v" sets axis a to v
// and lets every held button go. A press therefore lasts whole frames.
struct VirtualPad {
    SDL_Joystick* joystick = nullptr;
    uint32_t held = 0;
};
VirtualPad g_pad;

int drive_virtual_pad(void*, SDL_Event* e) {
    if (!g_pad.joystick) return 1;
    if (e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.which == 42) {
        SDL_JoystickSetVirtualButton(g_pad.joystick, e->cbutton.button, 1);
        g_pad.held |= 1u << e->cbutton.button;
    } else if (e->type == SDL_CONTROLLERAXISMOTION && e->caxis.which == 42) {
        SDL_JoystickSetVirtualAxis(g_pad.joystick, e->caxis.axis, e->caxis.value);
        for (int b = 0; b < 32; ++b)
            if (g_pad.held & (1u << b)) SDL_JoystickSetVirtualButton(g_pad.joystick, b, 0);
        g_pad.held = 0;
    }
    return 1;
}

bool attach_virtual_pad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Script pad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    if (device < 0) return false;
    g_pad.joystick = SDL_JoystickOpen(device);
    SDL_AddEventWatch(drive_virtual_pad, nullptr);
    return g_pad.joystick != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "wait";
    g_fail = std::strcmp(mode, "fail") == 0;
    ModServiceTable table{};
    table.apply_for_rom = apply;
    table.last_error = last_error;
    table.prepare_before_play = 1;
    table.prepare = prepare;
    table.state_key = state_key;
    table.apply_with_progress = apply_with_progress;

    launcher_ui_install();
    LauncherPlatform platform;
    const bool small = std::strcmp(mode, "small") == 0;
    if (!platform_open(&platform, "Commit job", small ? 640 : 1100, small ? 400 : 880)) {
        std::fprintf(stderr, "no window\n");
        return 3;
    }
    if (std::strcmp(mode, "nav") == 0 && !attach_virtual_pad()) {
        std::fprintf(stderr, "no virtual controller: %s\n", SDL_GetError());
        return 3;
    }
    if (std::strcmp(mode, "icon") == 0) platform_set_window_icon(&platform, std::getenv("LAUNCHER_ICON"));
    const bool rows = std::strncmp(mode, "rows", 4) == 0;
    LauncherHostDescriptor d = launcher_test::hosted_descriptor(nullptr);
    if (rows) {
        d.offers_render_thread = d.offers_hd_textures = d.offers_shader = d.offers_msu1 = 1;
        d.msu1_help = "Plays CD-quality music from a folder of tracks.";
        d.offers_screen_model = std::strcmp(mode, "rows-full") == 0;
    }
    auto model = launcher_test::hosted_model(nullptr, &d);
    if (rows) {
        model->settings.renderer = 1;
        model->settings.render_thread = 1;
        model->settings.hd_textures = 1;
        launcher_copy_text(model->settings.texture_pack_folder, "/srv/packs/Harrowfen HD");
        launcher_copy_text(model->settings.msu1_folder, "/srv/music/harrowfen-msu");
    }
    model->has_content = 1;
    launcher_copy_text(model->content_path, "/tmp/commit-job-game.gba");
    if (std::strcmp(mode, "wait") == 0 || g_fail) model->mod_table = &table;
    if (std::strcmp(mode, "resume") == 0) {
        table.apply_for_rom = [](void*, const char*) { return 0; };
        table.prepare_before_play = 0;
        model->mod_table = &table;
        model->game_running = 1;
    }
    LauncherTheme theme = launcher_theme_for("gba");
    int action = backend_run(&platform, model.get(), theme);
    platform_close(&platform);
    std::printf("action=%d view=%d mods=%s gamepad_used=%d moderation=%d\n", action, model->view, model->mods_message,
                gamepad_used ? 1 : 0, moderation_count());
    return 0;
}
