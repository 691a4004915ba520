// Touch emulation in the session: policy, VBlank key synthesis and the
// window-less geometry.
#include "session/touch_hooks.hpp"

#include <cstdio>

#include "host/touch_state.hpp"
#include "host/window_policies.hpp"
#include "machine/bus.hpp"
#include "menu/settings_menu_model.hpp"
#include "runtime/clock.hpp"
#include "runtime/machine_port.hpp"
#include "session/session.hpp"
#include "session/windowed_run.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

// A fixed density for sessions without a display.
constexpr float kHeadlessPxPerMm = 16.0f;
// A 240 x 160 view gets a 960 x 640 drawable, and at 16 px/mm the view itself then has 4 pixels
// per millimetre.
constexpr int32_t kHeadlessScale = 4;

// A session without a window has no WindowedRun, so the null test comes first and the answer is
// false.
bool menu_open(const Session& s) { return s.windowed && settings_menu_is_open(s.windowed->bridge.menu); }

} // namespace

// Without a touch handler nothing is registered, so vblank_frame_hook() does not run from here and
// the touch state keeps its geometry.
void install_touch_policy(Session& s) {
    if (!s.descriptor.touch_handler) return;
    // Only the printed line depends on this; vblank_frame_hook() goes by input_replay_active when
    // it holds the keys released.
    const bool replay = std::getenv("TOLVANE_INPUT_REPLAY") && *std::getenv("TOLVANE_INPUT_REPLAY");
    TouchState& touch = touch_state();
    touch_set_claims(touch, s.descriptor.touch_claims);
    // The stored geometry is read, changed and written back, so that only the view size is
    // replaced and the drawable, layout and insets stay.
    TouchGeometry g = touch_geometry(touch);
    g.view_w = int32_t(s.ppu->frame_width());
    g.view_h = int32_t(s.ppu->frame_height());
    touch_set_geometry(touch, g);
    // The callback holds a reference to the session, which must therefore outlive the
    // registration.
    runtime_set_vblank_callback([&s] { vblank_frame_hook(s); });
    if (!s.options.quiet)
        std::printf("touch_policy=ENABLED claims=0x%x%s\n", s.descriptor.touch_claims,
                    replay ? " (suspended: input replay)" : "");
}

// Builds the geometry from a fresh TouchGeometry and the PPU's present size, so it has to run
// again after a view change; apply_view_geometry() does that when the window is not enabled.
void headless_touch_geometry(Session& s) {
    const gba::GbaPpu& ppu = *s.ppu;
    TouchGeometry g;
    g.view_w = int32_t(ppu.frame_width());
    g.view_h = int32_t(ppu.frame_height());
    g.drawable_w = g.layout_w = kHeadlessScale * g.view_w;
    g.drawable_h = g.layout_h = kHeadlessScale * g.view_h;
    g.scale = kHeadlessScale;
    g.margins[0] = ppu.margin_left();
    g.margins[1] = ppu.margin_right();
    g.margins[2] = ppu.margin_top();
    g.margins[3] = ppu.margin_bottom();
    g.px_per_mm = kHeadlessPxPerMm;
    touch_set_geometry(touch_state(), g);
}

void vblank_frame_hook(Session& s) {
    TouchState& touch = touch_state();
    const uint64_t frame = s.frame_counter();
    // The touch step is taken before the menu and replay test, so touch time moves on even in
    // frames whose handler is skipped.
    const TouchFrameResult step = touch_frame_step(touch, frame, touch_clock_ms());
    gba::GbaIo& io = s.bus->io;
    // Ten keys, one bit each, where a cleared bit means pressed.
    const uint16_t host = uint16_t(io.host_keys & 0x3FF);
    uint16_t synth = 0x3FF;  // all released under the menu and during input replay
    if (!menu_open(s) && !s.input_replay_active) {
        const TouchGeometry g = touch_geometry(touch);
        const gba::GbaPpu& ppu = *s.ppu;
        TouchFrameInput in{};
        in.frame = frame;
        in.clock_ms = int32_t(step.clock_ms);
        in.host_keys = host;
        in.view_width = uint32_t(g.view_w);
        in.view_height = uint32_t(g.view_h);
        in.margin_left = ppu.margin_left();
        in.margin_right = ppu.margin_right();
        in.margin_top = ppu.margin_top();
        in.margin_bottom = ppu.margin_bottom();
        in.drawable_width = g.drawable_w;
        in.drawable_height = g.drawable_h;
        in.layout_x = g.layout_x;
        in.layout_y = g.layout_y;
        in.layout_width = g.layout_w;
        in.layout_height = g.layout_h;
        in.scale = g.scale;
        in.px_per_mm = g.px_per_mm;
        // Converts the display's density to view pixels: 16 px/mm with a 240 pixel view laid out
        // 960 wide gives 4. Before a layout exists the quarter stands in and avoids a division by
        // zero.
        in.view_px_per_mm = g.layout_w >= 1 ? g.px_per_mm * float(g.view_w) / float(g.layout_w) : g.px_per_mm * 0.25f;
        for (int k = 0; k < 4; ++k) in.insets[k] = g.insets[k];
        in.pad_visible = s.windowed && host_window_touch_pad_visible(s.windowed->window) ? 1 : 0;
        // These pointers borrow the vectors of the local step, so the handler may use them only
        // during its call.
        in.events = step.events.data();
        in.event_count = step.events.size();
        in.gestures = step.gestures.data();
        in.gesture_count = step.gestures.size();
        in.points = step.points.data();
        in.point_count = step.points.size();
        synth = uint16_t(s.descriptor.touch_handler(in) & 0x3FF);
    }
    // Set on every path, so keys synthesised in an earlier frame are let go when the menu opens.
    // It must precede the push below, which reads the mask back: host 0x3FE and synthetic 0x3F7
    // combine to 0x3F6, with both keys pressed.
    io.set_synthetic_keys(synth);
    touch_push_key_synth(touch, {frame, host, synth, uint16_t(io.host_keys & io.synthetic_keys & 0x3FF)});
}

} // namespace tolvane
