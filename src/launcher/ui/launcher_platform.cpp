/*
 * Opens the launcher's SDL window with an OpenGL 3.3 context, keeps its size and scale figures
 * current, and hands the whole set of functions to the launcher as a window backend. Opening sizes
 * the window twice: a guess before it exists, then a final fit once its display, borders and scale
 * are known. The frame loop refreshes the scale in each iteration and relies on the resulting
 * logical size and pixel ratio. Opening must succeed before the loop runs, and closing comes last.
 */
#include "launcher/ui/launcher_platform.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/launcher_texture.hpp"
#include "launcher/ui/setup_pickers.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvane {
namespace {

// When false, SDL belongs to someone else and end_sdl leaves it running.
bool g_owns_sdl = true;

const char* env_text(const char* name) {
    const char* v = SDL_getenv(name);
    return v && *v ? v : nullptr;
}

bool forced_usable(int* w, int* h) { return parse_usable_bounds(env_text("ZORV_FORCE_USABLE_BOUNDS"), w, h); }

void end_sdl() {
    if (g_owns_sdl && !launcher_sdl_shared()) SDL_Quit();
}

// Final fit: the requested logical size in physical pixels, clamped to the
// usable area of the window's display and centred in it.
void final_fit(LauncherPlatform* p, int width, int height) {
    float s = p->pixel_ratio > 0 ? p->pixel_ratio : 1.0f;
    int tw = int(float(width) * s), th = int(float(height) * s);
    SDL_Rect area{0, 0, 0, 0};
    bool have = forced_usable(&area.w, &area.h);
    if (!have) {
        int display = SDL_GetWindowDisplayIndex(p->window);
        have = display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0;
    }
    if (!have) {
        // At ratio 1 the window already has the size it was created with, so only a scaled one is
        // resized here.
        if (s != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            platform_refresh_scale(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    int margin = int(16 * s) * 2;
    int aw = area.w - left - right - margin, ah = area.h - top - bottom - margin;
    int w = tw, h = th;
    // Example: 1280x720 at ratio 1.5 wants 1920x1080. On a borderless 1920x1080 area the margin is
    // 48, leaving 1872x1032, so the window takes that size and is maximized.
    bool maximize = aw > 0 && ah > 0 && (tw > aw || th > ah);
    if (maximize) {
        w = tw < aw ? tw : aw;
        h = th < ah ? th : ah;
    }
    SDL_SetWindowSize(p->window, w, h);
    // SDL positions the client area, not the frame, so the left and top borders are added. The
    // clamps below keep the title bar on the display when the window is larger than the area.
    int x = area.x + left + (area.w - (w + left + right)) / 2;
    int y = area.y + top + (area.h - (h + top + bottom)) / 2;
    if (x < area.x + left) x = area.x + left;
    if (y < area.y + top) y = area.y + top;
    SDL_SetWindowPosition(p->window, x, y);
    if (maximize) SDL_MaximizeWindow(p->window);
    platform_refresh_scale(p);
}

int open(LauncherPlatform* p, const char* title, int width, int height) {
    if (!p) return 0;
    // Zeroed first, so that after any failed open close() finds null handles and skips them.
    std::memset(p, 0, sizeof *p);
    // The picker self-test runs instead of the window.
    if (picker_self_test()) return 0;
    boot_mark("vondra:platform_open:begin");
    SDL_SetMainReady();
    // Hints are set before SDL_Init, because the video and controller code read them while
    // starting.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    // Without a display SDL falls back to its offscreen driver: no one could
    // see the launcher, so the game starts as if there were no window.
    const char* driver = SDL_GetCurrentVideoDriver();
    // A driver chosen through SDL_VIDEODRIVER is respected, even an offscreen one; only SDL's own
    // fallback is refused.
    if (!SDL_getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: no display (video driver %s)\n", driver);
        end_sdl();
        return 0;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // These attributes apply only to windows and contexts created after them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int w = width, h = height;
    if (width > 0 && height > 0) {
        SDL_Rect usable{0, 0, 0, 0};
        // No window exists yet, so display 0 stands in; final_fit later asks for the window's real
        // display.
        bool have = forced_usable(&usable.w, &usable.h) ||
                    (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0);
        if (have) {
            WindowSize fit = platform_prefit(width, height, usable.w, usable.h);
            w = fit.width;
            h = fit.height;
        }
    }
    if (float scale = parse_force_scale(env_text("ZORV_FORCE_SCALE")); scale > 0) {
        // A forced scale starts again from the requested size and drops the prefit: 1280x720 at 2
        // gives 2560x1440, which final_fit may still reduce.
        w = int(float(width) * scale);
        h = int(float(height) * scale);
    }
    bool hidden = SDL_getenv("ZORV_SCRIPT") && SDL_getenv("ZORV_TEST_HIDDEN");
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (hidden ? SDL_WINDOW_HIDDEN : 0);
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        end_sdl();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        end_sdl();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    if (!hidden) SDL_RaiseWindow(p->window);
    platform_refresh_scale(p);
    if (width > 0 && height > 0) final_fit(p, width, height);
    boot_mark("vondra:platform_open:window+gl_ready");
    return 1;
}

void close(LauncherPlatform* p) {
    if (!p) return;
    // The context goes before its window. Resetting the attributes afterwards gives a later window
    // in the same process SDL's defaults.
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) SDL_DestroyWindow(p->window);
    p->window = nullptr;
    SDL_GL_ResetAttributes();
    end_sdl();
}

} // namespace

int launcher_ui_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);

bool parse_usable_bounds(const char* text, int* width, int* height) {
    int w = 0, h = 0;
    // The outputs are written only on success, so a caller's values survive bad text. "1280x720"
    // is the accepted form.
    if (!text || !*text || std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

float parse_force_scale(const char* text) {
    if (!text || !*text) return 0;
    float scale = float(std::atof(text));
    // Only scales above 1 and up to 4 count; anything else returns 0, meaning not forced.
    return scale > 1.0f && scale <= 4.0f ? scale : 0;
}

// Example: 1280x720 on a usable 1024x768 leaves 960x704. The smaller factor, 0.75, gives 960x540,
// and the height is then raised to 600 because 704 has room for it. The result is 960x600, so the
// proportions may change.
WindowSize platform_prefit(int width, int height, int usable_width, int usable_height) {
    WindowSize out{width, height};
    int aw = usable_width - 64, ah = usable_height - 64;
    if (aw <= 0 || ah <= 0 || (width <= aw && height <= ah)) return out;
    float sw = float(aw) / float(width), sh = float(ah) / float(height);
    float s = sw < sh ? sw : sh;
    if (!(s > 0.0f && s < 1.0f)) return out;
    int scaled_w = int(float(width) * s), scaled_h = int(float(height) * s);
    if (scaled_w <= 819 && aw > 819) out.width = 820;
    else out.width = scaled_w > 0 ? (scaled_w < aw ? scaled_w : aw) : width;
    if (ah > 599 && scaled_h <= 599) out.height = 600;
    else out.height = scaled_h > 0 ? (scaled_h < ah ? scaled_h : ah) : height;
    return out;
}

void platform_refresh_scale(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
    auto display_scale = [&](float c) {
        int display = SDL_GetWindowDisplayIndex(p->window);
        float dpi = 0;
        // 96 dpi counts as scale 1, so 144 dpi gives 1.5. The display's figure is used only when
        // it exceeds the ratio already found.
        if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) == 0 && dpi > 0 && dpi / 96.0f > c)
            return dpi / 96.0f;
        return c;
    };
    float c = 1;
    if (w > 0 && p->drawable_width > 0) {
        float r = float(p->drawable_width) / float(w);
        c = r > 1.001f ? r : display_scale(r);
    } else {
        c = display_scale(1);
    }
    float forced = parse_force_scale(env_text("ZORV_FORCE_SCALE"));
    if (forced > 0) c = forced;
    p->ui_scale = c;
    p->logical_width = w;
    p->logical_height = h;
    // When window and drawable widths are equal, the window is measured in physical pixels and the
    // logical size must be divided out: 1920 at 1.5 becomes 1280, with a pixel ratio of 1.5. Where
    // the drawable is already larger than the window, window units are the logical ones and the
    // ratio stays 1.
    if (c > 1 && w > 0 && (w == p->drawable_width || forced > 0)) {
        p->logical_width = int(float(p->drawable_width) / c);
        p->logical_height = int(float(p->drawable_height) / c);
    }
    if (p->logical_width > 0) p->pixel_ratio = float(w) / float(p->logical_width);
}

void platform_swap(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void platform_set_owns_sdl(int owns) { g_owns_sdl = owns != 0; }

void platform_set_window_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !*path) return;
    int w = 0, h = 0;
    uint8_t* pixels = load_rgba_image(path, &w, &h);
    if (!pixels) return;
    // The surface borrows the pixels without copying them, so they are freed only after the
    // surface is.
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000,
                                                 0xFF000000);
    if (icon) {
        SDL_SetWindowIcon(p->window, icon);
        SDL_FreeSurface(icon);
    }
    free_rgba_image(pixels);
}

const LauncherWindowBackend* launcher_ui_backend() {
    static const LauncherWindowBackend backend{open, close, launcher_ui_run, platform_set_window_icon};
    return &backend;
}

void launcher_ui_install() {
    install_setup_pickers();
    launcher_set_window_backend(launcher_ui_backend());
}

} // namespace tolvane
