// The window's ImGui context and the frame in which the settings menu is
// drawn over the game's picture.
#include "host/menu_presentation.hpp"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdio>

#include "host/host_window_state.hpp"
#include "menu/settings_menu_drawing.hpp"

namespace tolvane {

bool host_imgui_create(HostWindowState& st) {
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    st.imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    bool ok = ImGui_ImplSDL2_InitForSDLRenderer(st.window);
    if (!ok) {
        std::fputs("host_window: ImGui SDL2 platform initialization failed\n", stderr);
    } else if (!(ok = ImGui_ImplSDLRenderer_Init(st.renderer))) {
        std::fputs("host_window: ImGui SDL_Renderer2 initialization failed\n", stderr);
        ImGui_ImplSDL2_Shutdown();
    }
    if (!ok) {
        ImGui::DestroyContext(st.imgui);
        st.imgui = nullptr;
        ImGui::SetCurrentContext(previous);
        return false;
    }
    st.imgui_ready = true;
    return true;
}

void host_imgui_destroy(HostWindowState& st) {
    if (!st.imgui_ready) return;
    ImGui::SetCurrentContext(st.imgui);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(st.imgui);
    st.imgui = nullptr;
    st.imgui_ready = false;
}

bool host_window_draw_settings_menu(HostWindowState& st) {
    if (!settings_menu_is_open(st.settings_menu)) return false;
    if (!st.imgui_ready) return true;
    // The menu draws in drawable pixels, whatever logical size the picture uses.
    int logical_w = 0, logical_h = 0;
    float scale_x = 1, scale_y = 1;
    SDL_Rect viewport{};
    SDL_RenderGetLogicalSize(st.renderer, &logical_w, &logical_h);
    SDL_RenderGetScale(st.renderer, &scale_x, &scale_y);
    SDL_RenderGetViewport(st.renderer, &viewport);
    SDL_RenderSetLogicalSize(st.renderer, 0, 0);
    SDL_RenderSetScale(st.renderer, 1, 1);
    SDL_RenderSetViewport(st.renderer, nullptr);

    ImGui::SetCurrentContext(st.imgui);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw_settings_overlay(st.settings_menu);
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());

    // A logical size brings its own viewport and scale back; otherwise the
    // saved ones are put back (the viewport is read in scaled units).
    if (logical_w > 0 && logical_h > 0) {
        SDL_RenderSetLogicalSize(st.renderer, logical_w, logical_h);
    } else {
        SDL_RenderSetScale(st.renderer, scale_x, scale_y);
        SDL_RenderSetViewport(st.renderer, &viewport);
    }
    SDL_SetRenderDrawBlendMode(st.renderer, SDL_BLENDMODE_NONE);
    return true;
}

} // namespace tolvane
