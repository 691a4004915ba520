// The launcher's frame loop: Dear ImGui on the SDL2 and OpenGL 3 back ends,
// one frame of the main window per iteration, the script step before the swap.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_job.hpp"
#include "launcher/core/mod_commit_job.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/input/adapter/input_frame.hpp"
#include "launcher/ui/binding_capture.hpp"
#include "launcher/ui/card_manager_window.hpp"
#include "launcher/ui/cover_gallery.hpp"
#include "launcher/ui/debug_script.hpp"
#include "launcher/ui/drawing.hpp"
#include "launcher/ui/emoji.hpp"
#include "launcher/ui/gamepad_navigation.hpp"
#include "launcher/ui/key_release_hold.hpp"
#include "launcher/ui/launch_commit_window.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/launch_check.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "launcher/ui/setup_wizard.hpp"
#include "launcher/ui/launcher_platform.hpp"
#include "launcher/ui/main_window.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "launcher/ui/option_binding.hpp"

namespace tolvane {
namespace {

// Mouse coordinates in logical units when the window scales them.
void to_logical(SDL_Event& e, float ratio) {
    // A ratio of 1 leaves the event alone. Otherwise positions and relative moves shrink alike and
    // are cut towards zero: at ratio 1.5 a click at x = 301 lands on logical x = 200.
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

void route(LauncherPlatform* platform, LauncherModel* model, LauncherModCommitJob& job, KeyReleaseHold& keys,
           SDL_Event& e) {
    // The hold is asked before any scaling. An event it takes stops here, and the loop routes what
    // next_frame() returns through this function, so scaling first would divide a held position
    // twice.
    if (keys.defer(e)) return;
    to_logical(e, platform->pixel_ratio);
    // While the commit job runs only its window takes input; a close waits for it.
    if (job.running) {
        if (e.type == SDL_QUIT) job.closing = true;
        ImGui_ImplSDL2_ProcessEvent(&e);
        return;
    }
    if (e.type == SDL_QUIT) platform->close_requested = 1;
    // Either capture can consume the event, and then neither the gamepad tracker nor ImGui sees
    // it. Placed after ImGui, the key being bound would also act on the page.
    if (option_binding_capture_event(&e)) return;
    if (binding_capture_handle_event(model, &e)) return;
    gamepad_note_event(e);
    ImGui_ImplSDL2_ProcessEvent(&e);
}

// The commit job's result at a frame: true when the loop must end.
bool commit_ends_loop(LauncherPlatform* platform, LauncherModel* model, LauncherModCommitJob& job) {
    switch (launcher_mod_commit_frame(model, &job, platform->close_requested)) {
    case kCommitRunning: return false;
    case kCommitClose: platform->close_requested = 1; return true;
    case kCommitStartGame: model->launcher_action = kActionPlay; return true;
    // Any other result ends the loop only when a close or an action is already pending; with
    // neither, the launcher stays open.
    default: return platform->close_requested || model->launcher_action != kActionNone;
    }
}

// Mods are prepared ahead of PLAY only while nothing else wants the user.
bool may_auto_prepare(const LauncherPlatform* platform, const LauncherModel* m) {
    // With a null id and both flags, the popup test matches any open popup at any level.
    return m->launcher_action == kActionNone && !platform->close_requested && m->has_content && !m->job_running &&
           m->view != kViewNetplay && m->view != kViewLobby && m->view != kViewNetplayMode &&
           m->view != kViewSignIn && !ImGui::IsAnyItemActive() &&
           !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// The SDL back end reads the mouse in window pixels; where the window
// scales, the pages lay out in logical units, so the position is fed again.
void refeed_mouse(const LauncherPlatform* platform, ImGuiIO& io) {
    const char* driver = SDL_GetCurrentVideoDriver();
    bool listed = false;
    // These are the driver names for which ImGui's SDL back end reads the global mouse itself,
    // matched as prefixes. With any other driver, such as Wayland, the function leaves the
    // position alone, since to_logical has already scaled the events it came from.
    for (const char* name : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
        listed = listed || (driver && std::strncmp(driver, name, std::strlen(name)) == 0);
    if (!listed || SDL_GetKeyboardFocus() != platform->window) return;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(platform->window, &wx, &wy);
    // Global position minus window origin gives window pixels: a pointer at 900 over a window at
    // 300 is 600 pixels in, or 400 logical units at ratio 1.5.
    io.MousePos = ImVec2(float(gx - wx) / platform->pixel_ratio, float(gy - wy) / platform->pixel_ratio);
}

LauncherTexture asset_texture(const char* name) { return load_texture(launcher_asset_path(name).c_str()); }

std::string image_path(const char* name) { return launcher_asset_path((std::string("assets/img/") + name).c_str()); }

// A 32-bit TGA carries its own transparency; any other picture is keyed on
// its top-left colour.
LauncherTexture load_pad_picture(const char* name) {
    std::string path = image_path(name);
    unsigned char header[18] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    bool read = f && std::fread(header, 1, sizeof header, f) == sizeof header;
    if (f) std::fclose(f);
    // Byte 16 of a TGA header is the pixel depth. A file that is missing or shorter than 18 bytes
    // leaves `read` false and goes to the keyed loader.
    return read && header[16] == 32 ? load_texture(path.c_str()) : load_texture_keyed(path.c_str(), 24);
}

bool named(const char* name) { return name && *name; }

void load_textures(const LauncherModel* model) {
    LauncherTextures& t = g_launcher_textures;
    t = LauncherTextures{};
    const LauncherPlatformProfile* p = model->profile;
    t.cover = asset_texture(named(model->boxart_path) ? model->boxart_path : "assets/img/boxart.tga");
    t.pad = load_pad_picture(p && named(p->pad_image) ? p->pad_image : "pad.tga");
    if (p && named(p->pad_image_analog)) t.pad_analog = load_pad_picture(p->pad_image_analog);
    if (p && named(p->pad_image_digital)) t.pad_digital = load_pad_picture(p->pad_image_digital);
    // The brand name has three cases: without a profile or with a null name the default mark is
    // loaded, an empty name means no brand picture, and any other name is loaded as given.
    if (!p || !p->brand_image) t.brand = load_texture(image_path("brand_mark.tga").c_str());
    else if (*p->brand_image) t.brand = load_texture(image_path(p->brand_image).c_str());
    if (p && named(p->wordmark_image)) t.wordmark = load_texture(image_path(p->wordmark_image).c_str());
    if (launcher_model_get_pak_player_count(model) > 0) {
        const char* carts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"};
        for (int i = 0; i < 5; ++i) t.cart[i] = load_texture(image_path(carts[i]).c_str());
        t.tpak_empty = load_texture(image_path("tpak_empty.tga").c_str());
    }
    t.verdict_ok = load_texture(image_path("verdict_ok.tga").c_str());
    t.verdict_warn = load_texture(image_path("verdict_warn.tga").c_str());
    t.verdict_bad = load_texture(image_path("verdict_bad.tga").c_str());
    t.verdict_none = load_texture(image_path("verdict_none.tga").c_str());
    t.memcard = load_texture(image_path("memcard.tga").c_str());
    if (!load_flag_sheet(image_path("flags.png").c_str()))
        std::fprintf(stderr, "[vondra] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    boot_mark("vondra:textures_loaded");
}

} // namespace

int launcher_ui_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme) {
    LauncherModCommitJob commit;
    KeyReleaseHold keys;
    // The global points at a local of this function, so it must not be followed after
    // launcher_ui_run returns.
    g_launch_commit_job = &commit;
    boot_mark("vondra:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    option_binding_capture_reset();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Without a file name ImGui neither reads nor writes its settings file, so no window layout
    // carries over between runs.
    io.IniFilename = nullptr;
    gamepad_used = false;
    const char* nav_always = SDL_getenv("ZORV_NAV_ALWAYS");
    const bool cursor_always = nav_always && nav_always[0] == '1';
    g_launcher_theme = &theme;
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    // GLSL 3.30 matches the OpenGL 3.3 core context that the platform's open() asks for.
    ImGui_ImplOpenGL3_Init("#version 330");
    boot_mark("vondra:imgui_gl_ready");
    load_textures(model);
    g_emoji_glyph_cache.renderer = emoji_glyph_renderer();
    const std::string main_font = launcher_asset_path("assets/fonts/LatoLatin-Regular.ttf"),
                      jp = launcher_asset_path("assets/fonts/NotoSansJP-Subset.ttf"),
                      symbols = launcher_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                      emoji = launcher_asset_path("assets/fonts/OpenMoji-black-glyf.ttf");
    debug_script_load();
    load_moderation_list(launcher_asset_path("").c_str());
    const char* smoke = SDL_getenv("ZORV_SMOKE_FRAMES");
    // An unset or non-numeric variable gives 0, which turns the frame limit off.
    int smoke_frames = smoke ? SDL_atoi(smoke) : 0, frames = 0;
    float fonts_scale = 0;  // the first frame always builds the fonts
    bool first_frame_done = false;

    while (true) {
        // A close is withdrawn while the card manager still has to deal with its cards. It can ask
        // again through quit_after_close, which is read after the swap.
        if (platform->close_requested && card_manager_ui::close_waits_for_cards()) platform->close_requested = 0;
        if (model->launcher_action != kActionNone || platform->close_requested) {
            // A running commit decides for itself when the loop may end. It is asked once per
            // iteration, here or in the branch below, because launcher_mod_commit_frame also
            // advances on that call.
            if (commit.running) {
                if (commit_ends_loop(platform, model, commit)) break;
            } else if (!model->job_running) {
                break;  // a launcher job is never abandoned: the loop ends once it has finished
            }
        } else if (commit.running && commit_ends_loop(platform, model, commit)) {
            break;
        }
        // The count rises before the test, so a limit of 3 lets three frames through and acts in
        // the fourth iteration. With a job running the loop goes on, and the checks above end it
        // later.
        if (smoke_frames > 0 && ++frames > smoke_frames) {
            if (commit.running) {
                commit.closing = true;
            } else {
                platform->close_requested = 1;
                if (!model->job_running) break;
            }
        }
        for (SDL_Event& held : keys.next_frame()) route(platform, model, commit, keys, held);
        SDL_Event e;
        // Waiting up to 16 ms keeps an idle launcher near 60 frames a second without spinning,
        // while an event wakes it at once. The rest of the queue is then drained so that one frame
        // sees all pending input.
        if (SDL_WaitEventTimeout(&e, 16)) {
            route(platform, model, commit, keys, e);
            while (SDL_PollEvent(&e)) route(platform, model, commit, keys, e);
        }
        platform_refresh_scale(platform);
        // The atlas is rebuilt here because ImGui locks it between NewFrame and Render. Emoji
        // added while a frame is drawn only mark it dirty, and their pictures arrive with the next
        // iteration's rebuild.
        if (platform->ui_scale != fonts_scale || g_emoji_glyph_cache.atlas_dirty) {
            apply_fonts_and_style(theme, platform->ui_scale, main_font.c_str(), jp.c_str(), symbols.c_str(),
                                  emoji.c_str());
            if (fonts_scale == 0) boot_mark("vondra:fonts_built");
            fonts_scale = platform->ui_scale;
        }
        if (!commit.running) {
            launcher_input_frame(model);
            if (model->capture_active && model->capture_pad && model->capture_wait_release) {
                // The mask keeps the index within 0 to 7 whatever the selected player is; a zero
                // entry means there is no pad to check.
                int32_t pad = model->device_instance[model->selected_player & 7];
                if (pad) capture_check_release(model, pad);
            }
        }
        ImGui_ImplOpenGL3_NewFrame();
        gamepad_navigation_update(model, commit.running);
        ImGui_ImplSDL2_NewFrame();
        // ImGui_ImplSDL2_NewFrame has just written the size and mouse position in window units, so
        // the logical values must replace them after it and before ImGui::NewFrame reads them. A
        // logical width of 1280 with a scale of 1.5 draws across 1920 pixels.
        if (platform->window && platform->pixel_ratio != 1.0f && platform->logical_width > 0) {
            if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
                io.DisplaySize = ImVec2(0, 0);
            } else {
                io.DisplaySize = ImVec2(float(platform->logical_width), float(platform->logical_height));
                io.DisplayFramebufferScale = ImVec2(platform->ui_scale, platform->ui_scale);
                refeed_mouse(platform, io);
            }
        }
        ImGui::NewFrame();
        // ImGui hides the navigation cursor again after mouse use, so the flag is cleared in every
        // frame.
        if (cursor_always) GImGui->NavDisableHighlight = false;
        if (commit.running) draw_launch_commit_window(&commit, theme, platform->close_requested);
        else if (model->job_running) draw_setup_wizard_modal(model, theme);
        else draw_main_window(model, theme, platform->logical_width);
        if (g_card_manager.open) card_manager_ui::draw(model, theme);
        ImGui::Render();
        // Asked after the frame is built, so the checks for active items and popups reflect what
        // the user has just done.
        if (!commit.running && may_auto_prepare(platform, model)) launcher_mod_commit_auto_prepare(model, &commit);
        if (commit.start_requested) {
            // The request is cleared before the start so that it is served once. A close already
            // pending is handed to the job, which from now on decides when the loop ends.
            commit.start_requested = false;
            commit.start();
            if (platform->close_requested) commit.closing = true;
        }
        glViewport(0, 0, platform->drawable_width, platform->drawable_height);
        glClearColor(theme.window_bg.r, theme.window_bg.g, theme.window_bg.b, theme.window_bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (commit.running) {
            // A true result from the restricted step is a request to close, sent to the commit job
            // here and to the platform while a launcher job runs.
            if (debug_script_step_restricted(platform)) commit.closing = true;
        } else if (model->job_running) {
            if (debug_script_step_restricted(platform)) platform->close_requested = 1;
        } else {
            debug_script_step_with_model(platform, model);
        }
        launcher_model_start_deferred_job(model);
        platform_swap(platform);
        if (!model->job_running && !commit.running) card_manager_ui::serve_file_selection(model);
        if (g_card_manager.quit_after_close) {
            g_card_manager.quit_after_close = false;
            // The loop's first lines act on this in the next iteration, where the card manager can
            // still hold it back.
            platform->close_requested = 1;
        }
        if (!first_frame_done) {
            boot_mark("vondra:first_swap");
            first_frame_done = true;
        }
    }

    boot_mark("vondra:action_requested");
    // Textures go first, while the OpenGL context is still current; the context itself outlives
    // this function and is deleted by the platform's close().
    card_manager_reset();
    delete_launcher_textures(&g_launcher_textures);
    cover_gallery_release();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    boot_mark("vondra:backend_closed");
    g_launcher_theme = nullptr;
    model->launcher_action = launcher_leaving_action(platform, model);
    launcher_mod_commit_finish(&commit);
    return model->launcher_action;
}

} // namespace tolvane
