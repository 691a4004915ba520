// The launcher's frame loop: Dear ImGui on the SDL2 and OpenGL 3 back ends,
// one frame of the main window per iteration, the script step before the swap.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <string>

#include "launcher/ui/debug_script.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/launcher_platform.hpp"
#include "launcher/ui/main_window.hpp"

namespace tolvane {
namespace {

// Mouse coordinates in logical units when the window scales them.
void to_logical(SDL_Event& e, float ratio) {
    if (ratio == 1.0f) return;
    if (e.type == SDL_MOUSEMOTION) {
        e.motion.x = int(float(e.motion.x) / ratio);
        e.motion.y = int(float(e.motion.y) / ratio);
        e.motion.xrel = int(float(e.motion.xrel) / ratio);
        e.motion.yrel = int(float(e.motion.yrel) / ratio);
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        e.button.x = int(float(e.button.x) / ratio);
        e.button.y = int(float(e.button.y) / ratio);
    }
}

void route(LauncherPlatform* platform, SDL_Event& e) {
    to_logical(e, platform->pixel_ratio);
    if (e.type == SDL_QUIT) platform->close_requested = 1;
    ImGui_ImplSDL2_ProcessEvent(&e);
}

} // namespace

int launcher_ui_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme) {
    boot_mark("vondra:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    boot_mark("vondra:imgui_gl_ready");
    // Fonts beside the program; a missing one is skipped.
    std::string fonts;
    if (char* base = SDL_GetBasePath()) {
        fonts = std::string(base) + "assets/fonts/";
        SDL_free(base);
    }
    const std::string main_font = fonts + "LatoLatin-Regular.ttf", jp = fonts + "NotoSansJP-Subset.ttf",
                      symbols = fonts + "NotoSansSymbols2-Regular.ttf", emoji = fonts + "OpenMoji-black-glyf.ttf";
    auto build_fonts = [&] {
        apply_fonts_and_style(theme, platform->ui_scale, main_font.c_str(), jp.c_str(), symbols.c_str(), emoji.c_str());
    };
    build_fonts();
    float fonts_scale = platform->ui_scale;
    debug_script_load();
    const char* smoke = SDL_getenv("ZORV_SMOKE_FRAMES");
    int smoke_frames = smoke ? SDL_atoi(smoke) : 0, frames = 0;
    bool first_frame_done = false;

    while (true) {
        if (model->launcher_action != kActionNone || platform->close_requested) break;
        if (smoke_frames > 0 && ++frames > smoke_frames) {
            platform->close_requested = 1;
            break;
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16)) {
            route(platform, e);
            while (SDL_PollEvent(&e)) route(platform, e);
        }
        platform_refresh_scale(platform);
        if (platform->ui_scale != fonts_scale || g_emoji_glyph_cache.atlas_dirty) {
            fonts_scale = platform->ui_scale;
            build_fonts();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        if (platform->window && platform->pixel_ratio != 1.0f && platform->logical_width > 0) {
            if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
                io.DisplaySize = ImVec2(0, 0);
            } else {
                io.DisplaySize = ImVec2(float(platform->logical_width), float(platform->logical_height));
                io.DisplayFramebufferScale = ImVec2(platform->ui_scale, platform->ui_scale);
            }
        }
        ImGui::NewFrame();
        draw_main_window(model, theme, platform->logical_width);
        ImGui::Render();
        glViewport(0, 0, platform->drawable_width, platform->drawable_height);
        glClearColor(theme.window_bg.r, theme.window_bg.g, theme.window_bg.b, theme.window_bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        debug_script_step_with_model(platform, model);
        platform_swap(platform);
        if (!first_frame_done) {
            boot_mark("vondra:first_swap");
            first_frame_done = true;
        }
    }

    boot_mark("vondra:action_requested");
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    boot_mark("vondra:backend_closed");
    if (platform->close_requested && model->launcher_action == kActionNone)
        model->launcher_action = model->game_running ? kActionPlay : kActionQuit;
    return model->launcher_action;
}

} // namespace tolvane
