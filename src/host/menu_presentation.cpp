// The window's ImGui context and the frame in which the settings menu is
// drawn over the game's picture.
#include "host/menu_presentation.hpp"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdio>

#include "host/host_overlay.hpp"
#include "host/host_window_state.hpp"
#include "host/on_screen_pad.hpp"
#include "host/pad_pointers.hpp"
#include "host/touch_state.hpp"
#include "menu/settings_menu_drawing.hpp"

namespace tolvane {

// Starts the platform back end before the renderer back end and undoes in reverse whatever had
// started when a step fails. The caller then finds the same ImGui context current as before the
// call and st.imgui null.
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
        // The platform back end keeps its data in the context, so it has to go before
        // DestroyContext below.
        ImGui_ImplSDL2_Shutdown();
    }
    if (!ok) {
        ImGui::DestroyContext(st.imgui);
        st.imgui = nullptr;
        ImGui::SetCurrentContext(previous);
        return false;
    }
    // Set only once both back ends run; drawing and host_imgui_destroy rely on this flag and not
    // on the pointer.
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

namespace {

// Overlays draw in drawable pixels, whatever logical size the picture uses.
class DrawablePixels {
public:
    // Reads all three settings before changing one, because clearing the logical size also resets
    // SDL's viewport and scale.
    explicit DrawablePixels(SDL_Renderer* renderer) : renderer_(renderer) {
        SDL_RenderGetLogicalSize(renderer_, &logical_w_, &logical_h_);
        SDL_RenderGetScale(renderer_, &scale_x_, &scale_y_);
        SDL_RenderGetViewport(renderer_, &viewport_);
        SDL_RenderSetLogicalSize(renderer_, 0, 0);
        SDL_RenderSetScale(renderer_, 1, 1);
        SDL_RenderSetViewport(renderer_, nullptr);
    }
    // A logical size brings its own viewport and scale back; otherwise the
    // saved ones are put back (the viewport is read in scaled units).
    ~DrawablePixels() {
        if (logical_w_ > 0 && logical_h_ > 0) {
            SDL_RenderSetLogicalSize(renderer_, logical_w_, logical_h_);
        } else {
            // Scale goes first, since SDL multiplies a viewport by the current scale: one read as
            // 100 wide at scale 2 must cover 200 pixels again.
            SDL_RenderSetScale(renderer_, scale_x_, scale_y_);
            SDL_RenderSetViewport(renderer_, &viewport_);
        }
        // The blend mode is not saved on entry; whatever it was, the caller gets
        // SDL_BLENDMODE_NONE back.
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    }
    DrawablePixels(const DrawablePixels&) = delete;
    DrawablePixels& operator=(const DrawablePixels&) = delete;

private:
    SDL_Renderer* renderer_;
    int logical_w_ = 0, logical_h_ = 0;
    float scale_x_ = 1, scale_y_ = 1;
    SDL_Rect viewport_{};
};

// Needs imgui_ready, and an imgui_end for each call. The back ends supply display size and input,
// so they run before ImGui::NewFrame.
void imgui_begin(HostWindowState& st) {
    ImGui::SetCurrentContext(st.imgui);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void imgui_end() {
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

bool overlays_wanted(const HostWindowState& st) {
    return st.touch_layout || st.fps_readout || host_touch_input_on(st);
}

} // namespace

bool host_window_draw_settings_menu(HostWindowState& st) {
    if (!settings_menu_is_open(st.settings_menu)) return false;
    // True even though nothing is drawn, so that the caller still keeps the touch overlay off
    // while the menu is open.
    if (!st.imgui_ready) return true;
    DrawablePixels scope(st.renderer);
    imgui_begin(st);
    draw_settings_overlay(st.settings_menu);
    imgui_end();
    return true;
}

void host_window_draw_overlays(HostWindowState& st) {
    // The menu call comes first because it also draws; its true result ends the step.
    if (host_window_draw_settings_menu(st) || !overlays_wanted(st)) return;
    DrawablePixels scope(st.renderer);
    const uint32_t now = touch_clock_ms();
    if (st.imgui_ready) {
        imgui_begin(st);
        // The background draw list belongs to the frame just begun. Shapes are only recorded in it
        // and reach the renderer in imgui_end, while the scope still holds drawable pixels.
        ImGuiOverlay overlay(st, ImGui::GetBackgroundDrawList(), now);
        draw_touch_overlay(st, overlay);
        imgui_end();
    } else {
        SdlOverlay overlay(st, st.renderer, now);
        draw_touch_overlay(st, overlay);
    }
}

} // namespace tolvane
