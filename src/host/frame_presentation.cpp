// Frame presentation: upload, layout, the sharp scaler, the present call and
// the title's frame-rate readout.
#include "host/frame_presentation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "host/menu_presentation.hpp"
#include "host/on_screen_pad.hpp"
#include "host/touch_state.hpp"

namespace tolvane {
namespace {

// True while SDL's logical size does the scaling, which holds for the native frame size without
// the adaptive view. Otherwise the picture is placed in an explicit rectangle.
bool logical_size_mode(const HostWindowState& st) { return !st.size_differs && !st.adaptive_view; }

// Zero stands for an unknown limit as well as for none, so callers test a limit only when it is
// above 0.
void renderer_limits(SDL_Renderer* renderer, int32_t* max_width, int32_t* max_height) {
    SDL_RendererInfo info{};
    *max_width = *max_height = 0;
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        *max_width = info.max_texture_width;
        *max_height = info.max_texture_height;
    }
}

// Streaming access suits a texture rewritten on each present. Blending is off because the frame is
// opaque. On failure it returns null and leaves the state alone, so callers can keep the old
// texture.
SDL_Texture* create_frame_texture(HostWindowState& st, int32_t width, int32_t height) {
    SDL_Texture* t = SDL_CreateTexture(st.renderer, st.upload_format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(t, st.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return t;
}

// Zeroing the size along with the pointer makes draw_sharp build a new target the next time it is
// needed.
void drop_prescale(HostWindowState& st) {
    if (st.prescale_texture) SDL_DestroyTexture(st.prescale_texture);
    st.prescale_texture = nullptr;
    st.prescale_width = st.prescale_height = 0;
}

// Takes ownership of the new texture and destroys the old one. The sharp scaler's target goes too,
// as it was made for the earlier picture.
void replace_frame_texture(HostWindowState& st, SDL_Texture* texture, int32_t width, int32_t height) {
    if (st.frame_texture) SDL_DestroyTexture(st.frame_texture);
    drop_prescale(st);
    st.frame_texture = texture;
    st.upload_width = width;
    st.upload_height = height;
}

// Step 3.1: a texture of the size the renderer can take for this frame size.
void fit_upload_texture(HostWindowState& st, int32_t frame_width, int32_t frame_height) {
    int32_t max_width, max_height;
    renderer_limits(st.renderer, &max_width, &max_height);
    int32_t w, h;
    upload_size_for(frame_width, frame_height, max_width, max_height, &w, &h);
    // Keeps the current texture when it already has the wanted size. If creation fails, both sides
    // are halved and tried again; a halved size that equals the existing texture's also ends the
    // loop. Only a failure at 1x1 throws.
    while (st.upload_width != w || st.upload_height != h || !st.frame_texture) {
        if (SDL_Texture* t = create_frame_texture(st, w, h)) {
            replace_frame_texture(st, t, w, h);
            break;
        }
        if (w == 1 && h == 1) throw std::runtime_error("cannot allocate presentation texture");
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    // host_window_present compares against these, so this function runs only when the frame size
    // changes.
    st.last_frame_width = frame_width;
    st.last_frame_height = frame_height;
    std::fprintf(stderr, "host_window: render surface logical=%dx%d internal=%ux%u upload=%dx%d\n", st.base_width,
                 st.base_height, unsigned(frame_width), unsigned(frame_height), st.upload_width, st.upload_height);
}

// Nearest sampling without averaging: going from 480 to 240 columns, output column 5 takes source
// column 10. The products are formed in 64 bits so large frames cannot overflow. The result lives
// in the state's buffer and is valid until the next call.
const uint8_t* downscale(HostWindowState& st, const uint8_t* frame, int32_t fw, int32_t fh) {
    const int32_t uw = st.upload_width, uh = st.upload_height;
    st.downscale.resize(size_t(uw) * uh * 3);
    for (int32_t i = 0; i < uh; ++i) {
        const uint8_t* row = frame + size_t(int64_t(i) * fh / uh) * fw * 3;
        uint8_t* out = &st.downscale[size_t(i) * uw * 3];
        for (int32_t j = 0; j < uw; ++j) {
            const uint8_t* p = row + size_t(int64_t(j) * fw / uw) * 3;
            out[j * 3 + 0] = p[0];
            out[j * 3 + 1] = p[1];
            out[j * 3 + 2] = p[2];
        }
    }
    return st.downscale.data();
}

// Expects an image of exactly the upload size, three bytes per pixel. An RGB24 texture gets the
// bytes directly, or after colour mapping when that is on; other formats are packed into 32-bit
// texels, with the channel order chosen by the format.
void upload(HostWindowState& st, const uint8_t* image) {
    const int32_t w = st.upload_width, h = st.upload_height;
    if (st.upload_format == SDL_PIXELFORMAT_RGB24) {
        if (!st.colour.raw) {
            st.mapped.resize(size_t(w) * h * 3);
            gba::lcd_map_rgb24(st.colour, image, st.mapped.data(), w, h);
            image = st.mapped.data();
        }
        // The pitch is in bytes and without row padding, matching how the image buffers are laid
        // out.
        SDL_UpdateTexture(st.frame_texture, nullptr, image, w * 3);
        return;
    }
    st.texels.resize(size_t(w) * h);
    gba::pack_rgb24_texels(st.colour, image, st.texels.data(), w, h, st.upload_format == SDL_PIXELFORMAT_ABGR8888);
    SDL_UpdateTexture(st.frame_texture, nullptr, st.texels.data(), w * 4);
}

PresentLayout current_layout(const HostWindowState& st) {
    int32_t dw = 0, dh = 0;
    // The adaptive view is laid out in window units and never asks the renderer. In the other
    // modes the window size is only the fallback for a failed query.
    if (st.adaptive_view || SDL_GetRendererOutputSize(st.renderer, &dw, &dh) != 0)
        SDL_GetWindowSize(st.window, &dw, &dh);
    LayoutRequest request{dw, dh, st.base_width, st.base_height};
    request.adaptive_view = st.adaptive_view;
    request.top_align_in_portrait = st.top_align_in_portrait;
    request.top_inset = st.safe_insets[1];
    return present_layout(request);
}

void print_layout(const HostWindowState& st, const PresentLayout& l) {
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(st.renderer, &ow, &oh);
    SDL_GetWindowSize(st.window, &ww, &wh);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(st.renderer, &viewport);
    std::fprintf(stderr,
                 "host_window: presentation drawable=%dx%d output=%dx%d window=%dx%d viewport=%d,%d %dx%d "
                 "logical=%dx%d layout=%d,%d %dx%d\n",
                 l.drawable_width, l.drawable_height, ow, oh, ww, wh, viewport.x, viewport.y, viewport.w, viewport.h,
                 st.base_width, st.base_height, l.x, l.y, l.w, l.h);
}

// Select and start are printed as the centres of their rectangles, to read like the other
// controls.
void print_pad_layout(const HostWindowState& st) {
    const PadLayout p = pad_layout(st);
    const int32_t* i = st.safe_insets;
    std::fprintf(stderr,
                 "host_window: pad insets=%d,%d,%d,%d dpad=%.0f,%.0f r=%.0f a=%.0f,%.0f b=%.0f,%.0f r=%.0f "
                 "select=%.0f,%.0f start=%.0f,%.0f\n",
                 i[0], i[1], i[2], i[3], double(p.dpad_x), double(p.dpad_y), double(p.dpad_half), double(p.a_x),
                 double(p.a_y), double(p.b_x), double(p.b_y), double(p.a_radius),
                 double(p.select_rect.x + p.select_rect.w / 2), double(p.select_rect.y + p.select_rect.h / 2),
                 double(p.start_rect.x + p.start_rect.w / 2), double(p.start_rect.y + p.start_rect.h / 2));
}

// Collects what touch handling needs to relate a finger position to the picture. The scale is 0
// when the picture is not a whole multiple of the base size, so it cannot be used as a divisor
// unchecked.
TouchGeometry touch_geometry_of(const HostWindowState& st, const PresentLayout& l) {
    TouchGeometry g;
    g.drawable_w = l.drawable_width;
    g.drawable_h = l.drawable_height;
    g.layout_x = l.x;
    g.layout_y = l.y;
    g.layout_w = l.w;
    g.layout_h = l.h;
    g.scale = l.factor;
    g.view_w = st.base_width;
    g.view_h = st.base_height;
    for (int k = 0; k < 4; ++k) {
        g.margins[k] = uint32_t(st.view_margins[k]);
        g.insets[k] = st.safe_insets[k];
    }
    g.px_per_mm = st.touch_px_per_mm;
    return g;
}

// The integer nearest enlargement into a render target, then one smooth
// reduction to the exact rectangle; false when the plain copy must draw.
bool draw_sharp(HostWindowState& st, const PresentLayout& l, const SDL_Rect& rect) {
    // draw_picture calls this only when the factor is at least 2, so the target size is never
    // zero.
    const int32_t k = sharp_prescale_factor(l, st.base_width, st.base_height);
    const int32_t pw = k * st.base_width, ph = k * st.base_height;
    // The target is kept between frames and rebuilt only when the enlarged size changes, for
    // example after a window resize.
    if (!st.prescale_texture || st.prescale_width != pw || st.prescale_height != ph) {
        int32_t max_width, max_height;
        renderer_limits(st.renderer, &max_width, &max_height);
        if ((max_width > 0 && pw > max_width) || (max_height > 0 && ph > max_height)) {
            drop_prescale(st);
            // Without this flag the message would repeat on each frame while the fallback lasts.
            // Creating a target successfully arms it again.
            if (!st.prescale_fallback_logged) {
                std::fprintf(stderr, "host_window: sharp scaler target %dx%d exceeds renderer limit %dx%d; using "
                                     "nearest fallback\n", pw, ph, max_width, max_height);
                st.prescale_fallback_logged = true;
            }
            return false;
        }
        drop_prescale(st);
        st.prescale_texture = SDL_CreateTexture(st.renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, pw, ph);
        if (!st.prescale_texture) {
            if (!st.prescale_fallback_logged) {
                std::fprintf(stderr, "host_window: sharp scaler target creation failed: %s; using nearest fallback\n",
                             SDL_GetError());
                st.prescale_fallback_logged = true;
            }
            return false;
        }
        SDL_SetTextureBlendMode(st.prescale_texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(st.prescale_texture, SDL_ScaleModeLinear);
        st.prescale_width = pw;
        st.prescale_height = ph;
        st.prescale_fallback_logged = false;
    }
    if (SDL_SetRenderTarget(st.renderer, st.prescale_texture) != 0) return false;
    const bool copied = SDL_RenderCopy(st.renderer, st.frame_texture, nullptr, nullptr) == 0;
    // The switch back to the window comes first in the condition, so it is carried out even when
    // the copy failed. Otherwise later drawing would land in the texture.
    if (SDL_SetRenderTarget(st.renderer, nullptr) != 0 || !copied) return false;
    return SDL_RenderCopy(st.renderer, st.prescale_texture, nullptr, &rect) == 0;
}

void draw_picture(HostWindowState& st, const PresentLayout& l, bool base_frame) {
    if (logical_size_mode(st)) {
        // SDL maps the whole logical area to the window here, so the computed layout is not used.
        SDL_RenderCopy(st.renderer, st.frame_texture, nullptr, nullptr);
        return;
    }
    if (l.w <= 0 || l.h <= 0) return;
    const SDL_Rect rect{l.x, l.y, l.w, l.h};
    // The sharp path needs a frame of the base size, because its target is a multiple of that
    // size. It also needs a picture that is not already a whole multiple, where a plain copy would
    // do.
    const bool sharp = st.sharp && base_frame && l.factor == 0 &&
                       sharp_prescale_factor(l, st.base_width, st.base_height) >= 2;
    if (sharp && draw_sharp(st, l, rect)) return;
    // draw_sharp can give up while its own target is still selected, so the window is selected
    // again before the plain copy.
    SDL_SetRenderTarget(st.renderer, nullptr);
    SDL_RenderCopy(st.renderer, st.frame_texture, nullptr, &rect);
}

void update_fps_title(HostWindowState& st) {
    ++st.fps_frames;
    // A start time of 0 means that no measurement is running, so a clock reading of 0 is raised to
    // 1.
    const uint32_t now = std::max<uint32_t>(1, st.clock.ticks_ms());
    if (st.fps_window_start == 0) {
        st.fps_window_start = now;
        return;
    }
    // Unsigned subtraction gives the right span even when the millisecond counter wraps around.
    const uint32_t elapsed = now - st.fps_window_start;
    // The title changes at most twice a second. With 30 frames counted over 500 ms it shows 60.0.
    if (elapsed < 500) return;
    st.last_fps = double(st.fps_frames) * 1000.0 / double(elapsed);
    char title[192];
    std::snprintf(title, sizeof title, "%s \xE2\x80\x94 %.1f fps", st.base_title.c_str(), st.last_fps);
    SDL_SetWindowTitle(st.window, title);
    st.fps_window_start = now;
    st.fps_frames = 0;
}

} // namespace

// Fits the base picture into the drawable in one of three ways: rounded aspect fit for the
// adaptive view, exact-ratio whole steps for other non-native sizes, and a floating-point aspect
// fit for 240x160. An empty drawable or base returns early with only the drawable size filled in.
PresentLayout present_layout(const LayoutRequest& r) {
    PresentLayout l;
    const int32_t dw = r.drawable_width, dh = r.drawable_height, W = r.base_width, H = r.base_height;
    l.drawable_width = dw;
    l.drawable_height = dh;
    if (dw <= 0 || dh <= 0 || W <= 0 || H <= 0) return l;
    const bool native = W == 240 && H == 160;
    if (r.adaptive_view) {
        // Cross-multiplying compares the aspect ratios without division. For 240x160 in 1920x1080,
        // 307200 > 259200, so the height fills: h = 1080, w = (259200 + 80) / 160 = 1620 and x =
        // 150. Adding half the divisor rounds to the nearest pixel.
        if (int64_t(dw) * H > int64_t(dh) * W) {
            l.h = dh;
            l.w = int32_t(std::max<int64_t>(1, (int64_t(W) * dh + H / 2) / H));
            l.x = (dw - l.w) / 2;
        } else {
            l.w = dw;
            l.h = int32_t(std::max<int64_t>(1, (int64_t(H) * dw + W / 2) / W));
            l.y = (dh - l.h) / 2;
        }
        // The factor is set only when both sides are the same whole multiple; otherwise it keeps
        // its initial value.
        if (l.w % W == 0 && l.h % H == 0 && l.w / W == l.h / H) l.factor = l.w / W;
    } else if (!native) {
        // Stepping in units of the reduced ratio keeps the aspect exact while allowing sizes
        // between whole multiples. A 320x160 base reduces to 2:1; in a 1000x600 drawable k =
        // min(600, 500) = 500, giving 1000x500 at y = 50. As 500 is not a multiple of 160, the
        // factor is 0.
        const int32_t g = std::gcd(W, H);
        const int32_t sw = W / g, sh = H / g;
        const int32_t k = std::min(dh / sh, dw / sw);
        // A drawable smaller than one step in either direction gets no picture rectangle.
        if (k >= 1) {
            l.w = k * sw;
            l.h = k * sh;
            l.x = (dw - l.w) / 2;
            l.y = (dh - l.h) / 2;
            l.factor = k % g == 0 ? k / g : 0;
        }
    } else {
        const double base = double(W) / H, drawable = double(dw) / dh;
        // Nearly equal ratios fill the drawable completely, since rounding down could otherwise
        // leave a one-pixel bar.
        if (std::fabs(base - drawable) < 0.0001) {
            l.w = dw;
            l.h = dh;
        } else if (base > drawable) {
            // The drawable is narrower than the picture, so the width limits. In 1000x1000 the
            // height is floor(1000 / 240 * 160) = 666 and y is 167.
            l.w = dw;
            l.h = int32_t(std::floor(double(dw) / W * H));
            l.y = (dh - l.h) / 2;
        } else {
            l.w = int32_t(std::floor(double(dh) / H * W));
            l.h = dh;
            l.x = (dw - l.w) / 2;
        }
    }
    // Portrait: the picture moves up so the room below it is left for the pad.
    if ((!native || r.adaptive_view) && r.top_align_in_portrait && dw < dh && l.h > 0 && l.h < dh)
        l.y = std::min(r.top_inset, dh - l.h);
    return l;
}

// The largest whole enlargement that fits inside the rectangle, or 0 when the sharp path has no
// use: the layout is already a whole multiple, or not even a doubling fits. For 320x160 shown at
// 1000x500 it is min(3, 3) = 3, a 960x480 target.
int32_t sharp_prescale_factor(const PresentLayout& l, int32_t base_width, int32_t base_height) {
    if (l.factor != 0 || base_width <= 0 || base_height <= 0) return 0;
    const int32_t k = std::min(l.h / base_height, l.w / base_width);
    return k >= 2 ? k : 0;
}

void upload_size_for(int32_t frame_width, int32_t frame_height, int32_t max_width, int32_t max_height,
                     int32_t* out_width, int32_t* out_height) {
    int32_t w = frame_width, h = frame_height;
    // Both sides halve together, which keeps the aspect apart from rounding: 5000x1000 under a
    // limit of 4096 becomes 2500x500. A limit of 0 is ignored, and the last test stops the loop at
    // 1x1.
    while (((max_width > 0 && max_width < w) || (max_height > 0 && max_height < h)) && (w > 1 || h > 1)) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    *out_width = w;
    *out_height = h;
}

// Fits the texture, reduces the frame if needed, uploads it, clears, draws picture and overlays,
// and presents. The overlays come after the picture so that they lie on top of it. A disabled
// window or a null frame does nothing.
void host_window_present(HostWindow& w, const uint8_t* frame, int32_t width, int32_t height) {
    HostWindowState* st = w.enabled ? w.state.get() : nullptr;
    if (!st || !frame) return;
    // A size that is not positive means the frame has the base size; host_window_present_idle
    // relies on this by passing zeros.
    if (width <= 0 || height <= 0) {
        width = st->base_width;
        height = st->base_height;
    }
    if (width != st->last_frame_width || height != st->last_frame_height) fit_upload_texture(*st, width, height);
    const uint8_t* image = frame;
    // The upload size differs from the frame only when the renderer's limits or a failed
    // allocation forced a smaller texture.
    if (st->upload_width != width || st->upload_height != height) image = downscale(*st, frame, width, height);
    session_health_tick(*st);
    upload(*st, image);

    SDL_SetRenderDrawColor(st->renderer, 7, 11, 20, 255);
    // The clear covers the bars around the picture, which the copy does not touch.
    SDL_RenderClear(st->renderer);
    const PresentLayout layout = current_layout(*st);
    // The layout is computed for each frame but logged only when it changes, so a resize prints
    // once and a steady window stays quiet.
    if (!(layout == st->layout_cache)) {
        print_layout(*st, layout);
        st->layout_cache = layout;
        if (st->touch_controls) print_pad_layout(*st);
    }
    // Updated from the layout about to be drawn, so touches are matched with the picture on
    // screen.
    if (host_touch_input_on(*st)) touch_set_geometry(touch_state(), touch_geometry_of(*st, layout));
    draw_picture(*st, layout, width == st->base_width && height == st->base_height);
    host_window_draw_overlays(*st);

    if (st->cadence_armed) {
        // Only the present call lies between the two readings, so drawing time is not included.
        const uint64_t t0 = st->clock.counter();
        SDL_RenderPresent(st->renderer);
        present_cadence_record(*st, t0, st->clock.counter());
    } else {
        SDL_RenderPresent(st->renderer);
    }
    if (st->fps_readout) update_fps_title(*st);
}

void host_window_present_idle(HostWindow& w, const uint8_t* frame) { host_window_present(w, frame, 0, 0); }

// Accepts text such as "800x600" and writes the outputs only when both numbers are positive, so a
// rejected text leaves them as they were.
bool parse_forced_drawable(const char* text, int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    if (!text || std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool host_window_drawable_size(const HostWindow& w, int32_t* width, int32_t* height) {
    const HostWindowState* st = w.enabled ? w.state.get() : nullptr;
    if (!st || !width || !height) return false;
    static int32_t forced_width = 0, forced_height = 0;
    // Function-local statics are initialised once, so the environment is read at the first call
    // that gets this far and later changes have no effect. The two sizes are declared before the
    // flag because its initialiser fills them in.
    static const bool forced =
        parse_forced_drawable(std::getenv("TOLVANE_FORCE_DRAWABLE"), &forced_width, &forced_height);
    if (forced) {
        *width = forced_width;
        *height = forced_height;
        return true;
    }
    int ww = 0, wh = 0;
    // The window size is preferred, and the renderer's output size serves only when the window
    // reports an empty one.
    SDL_GetWindowSize(st->window, &ww, &wh);
    if (ww > 0 && wh > 0) {
        *width = ww;
        *height = wh;
        return true;
    }
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(st->renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return false;
    *width = ow;
    *height = oh;
    return true;
}

// Changes the base size of the picture. The new texture is created before anything is replaced, so
// a failure returns false with the old texture and size still in use. The current base size
// returns true at once.
bool host_window_recreate_texture(HostWindow& w, int32_t width, int32_t height) {
    HostWindowState* st = w.enabled ? w.state.get() : nullptr;
    if (!st || width <= 0 || height <= 0) return false;
    if (width == st->base_width && height == st->base_height) return true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, st->linear ? "linear" : "nearest");
    SDL_Texture* t = create_frame_texture(*st, width, height);
    if (!t) {
        std::fprintf(stderr, "host_window: dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
        return false;
    }
    replace_frame_texture(*st, t, width, height);
    // Zero matches no real frame, so the next present checks the renderer's limits again and
    // settles the upload size.
    st->last_frame_width = st->last_frame_height = 0;
    st->base_width = width;
    st->base_height = height;
    st->size_differs = width != 240 || height != 160;
    // Tested after size_differs has been updated, as the mode depends on it. Outside logical mode
    // a logical size of 0x0 turns SDL's scaling off and the viewport is reset, so that layout
    // rectangles count in real output pixels.
    if (!logical_size_mode(*st)) {
        SDL_RenderSetLogicalSize(st->renderer, 0, 0);
        SDL_RenderSetViewport(st->renderer, nullptr);
        SDL_SetWindowResizable(st->window, SDL_TRUE);
    } else {
        // Back at the native size, SDL scales again and the window returns to its configured
        // resizable setting.
        SDL_RenderSetLogicalSize(st->renderer, 240, 160);
        SDL_SetWindowResizable(st->window, st->resizable ? SDL_TRUE : SDL_FALSE);
    }
    if (!st->colour.raw) st->mapped.resize(size_t(width) * height * 3);
    return true;
}

} // namespace tolvane
