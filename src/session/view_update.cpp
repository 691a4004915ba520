// The view update of a windowed session: a view mode chosen in the settings
// and the resize-driven view, which derives the view size from the window's
// drawable size.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/frame_presentation.hpp"
#include "host/host_window.hpp"
#include "host/window_policies.hpp"
#include "session/session.hpp"
#include "session/touch_hooks.hpp"
#include "session/view_state.hpp"
#include "session/windowed_run.hpp"
#include "video/ppu.hpp"

namespace tolvane {

// Takes the geometry by value because the game's hook may alter it. On true the PPU, the globals,
// the options, the game's callback and the frame buffer have all been brought to the new size; on
// false none of them changed.
bool apply_view_geometry(Session& s, ViewGeometry g) {
    const RunOptions& d = s.descriptor;
    WindowedRun& r = *s.windowed;
    gba::GbaPpu& ppu = *s.ppu;
    if (d.view_geometry_hook) d.view_geometry_hook(&g, 0, 0);
    // Margins alone are not compared: only a new size is applied.
    if (g.width == ppu.frame_width() && g.height == ppu.frame_height()) return false;
    if (r.window.enabled) {
        // The texture comes first because it can fail; returning here leaves the PPU at its old
        // size, still matching the frame buffer.
        if (!host_window_recreate_texture(r.window, int32_t(g.width), int32_t(g.height))) return false;
        ppu.set_margins(g.left, g.right, g.top, g.bottom);
        // The insets are read back from the PPU, so the touch pad follows the margins it really
        // holds.
        host_window_set_pad_insets(r.window, int32_t(ppu.margin_left()), int32_t(ppu.margin_right()),
                                   int32_t(ppu.margin_top()), int32_t(ppu.margin_bottom()));
    } else {
        ppu.set_margins(g.left, g.right, g.top, g.bottom);
        // Needs the PPU's new size, so it follows set_margins().
        if (d.touch_handler) headless_touch_geometry(s);
    }
    s.options.view_width = int32_t(ppu.frame_width());
    set_view_globals(ppu);
    // Installed once per run, the first time a view has margins. Later sizes reach the game
    // through the globals and the callback instead.
    if (ppu.has_margins() && d.view_install && !r.view_hooks_installed) {
        d.view_install(ppu.margin_left());
        r.view_hooks_installed = true;
    }
    notify_view_callback(s);
    // Three bytes per pixel, cleared to black: 284 x 160 takes 136,320 bytes.
    r.frame_buffer.assign(size_t(ppu.frame_width()) * ppu.frame_height() * 3, 0);
    return true;
}

namespace {

// Centres the 240 x 160 picture and gives an odd pixel to the right or bottom: width 285 yields 22
// left and 23 right. Width and height must be at least 240 and 160, or the unsigned subtraction
// wraps.
ViewGeometry with_margins(uint32_t width, uint32_t height) {
    ViewGeometry g{width, (width - 240) / 2, 0, height, (height - 160) / 2, 0};
    g.right = width - 240 - g.left;
    g.bottom = height - 160 - g.top;
    return g;
}

// The view size for a drawable: the aspect rule, or the pixel-density rule.
void resize_size(const Session& s, int32_t dw, int32_t dh, uint32_t* width, uint32_t* height) {
    const RunOptions& d = s.descriptor;
    const int64_t maxw = d.resize_max_width, maxh = d.resize_max_height;
    *width = 240;
    *height = 160;
    // The aspect rule keeps 160 lines and widens the view; only when the width ends at 240 does
    // the height grow.
    if (!s.density_mode) {
        const int64_t cap = std::clamp<int64_t>(maxw, 240, 1280);
        if (dw <= 0 || dh <= 0) return;
        // Adding half the divisor rounds to the nearest pixel: 1920 x 1080 gives 284. A 1080 x
        // 1920 drawable gives 90, raised to 240, and the height then becomes 427 if the cap allows
        // it.
        const int64_t w = std::clamp<int64_t>((int64_t(dw) * 160 + dh / 2) / dh, 240, cap);
        *width = uint32_t(std::min(cap, w));
        if (*width == 240) {
            const int64_t hcap = maxh > 159 ? std::min<int64_t>(maxh, 864) : 160;
            *height = uint32_t(std::clamp<int64_t>((int64_t(dh) * 240 + dw / 2) / dw, 160, hcap));
        }
        return;
    }
    if (dw <= 0 || dh <= 0) return;
    const double wcap = double(std::clamp<int64_t>(maxw, 240, 1280));
    const double hcap = double(std::clamp<int64_t>(maxh, 160, 864));
    // The lower bounds here and below keep the density above zero even when a reading or setting
    // is zero.
    const double p = std::max(double(host_window_px_per_mm(s.windowed->window)), 0.25);
    const double z = std::max(double(s.options.view_zoom), 0.25);
    const double density = std::max(double(d.resize_density), 0.05) * p * z;
    // Drawable pixels per view pixel. The inner maximum keeps the view within its caps, the outer
    // minimum keeps it at 240 x 160 or more. For 1920 x 1080 with caps of 1280 x 864 and a density
    // of 4, the limits are 1.5 and 6.75, so 4 stands and the view is 480 x 270.
    const double sc = std::min({dh / 160.0, dw / 240.0, std::max({dh / hcap, dw / wcap, density})});
    if (sc <= 0) return;
    *width = uint32_t(std::clamp(std::floor(0.5 + dw / sc), 240.0, wcap));
    *height = uint32_t(std::clamp(std::floor(0.5 + dh / sc), 160.0, hcap));
}

} // namespace

bool resize_view_update(Session& s) {
    WindowedRun& r = *s.windowed;
    const RunOptions& d = s.descriptor;
    SettingsBridgeState& bridge = r.bridge;
    // A pending mode stays pending while the window is not enabled, so the player's choice is not
    // lost.
    if (bridge.view_mode_pending) {
        if (!r.window.enabled) return false;
        bridge.view_mode_pending = false;
        r.resize_view_active = bridge.view_mode == 2;
        host_window_set_resizable_view(r.window, r.resize_view_active);
        // Fixed modes are applied once and return; mode 2 goes on to take its size from the
        // drawable below.
        if (!r.resize_view_active) {
            // Mode 1 is as wide as the game allows up to 284: a maximum of 260 gives 260, one of
            // 400 gives 284.
            int64_t width = bridge.view_mode == 1 ? std::clamp<int64_t>(d.max_view_width, 240, 284) : 240;
            width = std::min(width, std::clamp<int64_t>(d.max_view_width, 240, 1280));
            return apply_view_geometry(s, with_margins(uint32_t(width), 160));
        }
    }
    if (!r.window.enabled) return false;
    uint8_t policy[2] = {0, 0};
    if (d.view_policy_hook) d.view_policy_hook(policy);
    // Passed on before the next test, so the overlay flag also follows the game's policy in fixed
    // views.
    host_window_set_overlay_flag(r.window, policy[1] != 0);
    if (!r.resize_view_active) return false;
    int32_t dw = 0, dh = 0;
    if (!host_window_drawable_size(r.window, &dw, &dh)) return false;
    // The game can ask for the plain 240 x 160 view for as long as it sets this flag.
    if (policy[0]) return apply_view_geometry(s, {240, 0, 0, 160, 0, 0});

    uint32_t width, height;
    resize_size(s, dw, dh, &width, &height);
    ViewGeometry g = with_margins(width, height);
    if (d.view_geometry_hook) d.view_geometry_hook(&g, dw, 0);
    // False for an unchanged size as well, so the line below is printed only when the view really
    // changes.
    if (!apply_view_geometry(s, g)) return false;
    if (!s.options.quiet) {
        std::fprintf(stderr, "[tolvane:runtime] resize-driven view: drawable=%dx%d logical=%ux%u margins=%u/%u\n", dw,
                     dh, s.ppu->frame_width(), s.ppu->frame_height(), s.ppu->margin_left(), s.ppu->margin_right());
    }
    return true;
}

} // namespace tolvane
