#pragma once
// Touch emulation's part of a session: the touch policy set at start, the
// VBlank hook that plays the frame's touch step through the game's touch
// handler into the synthetic key mask, and the fixed geometry of a session
// without a window.
namespace tolvane {

struct Session;

// Claims, view size and the VBlank hook when the descriptor has a touch
// handler; nothing otherwise.
void install_touch_policy(Session& session);
// Drawable and layout 4 × the view, 16 px/mm, no insets.
void headless_touch_geometry(Session& session);
void vblank_frame_hook(Session& session);

} // namespace tolvane
