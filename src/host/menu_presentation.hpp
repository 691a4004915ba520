#pragma once
// The window's Dear ImGui context (the SDL2 platform back end and the
// SDL_Renderer back end) and the settings menu drawn with it over the
// picture.
namespace tolvane {

struct HostWindowState;

// A new context with no ini or log file, the dark style and both back ends;
// false (with the failing back end's message) leaves no context behind.
bool host_imgui_create(HostWindowState& state);
void host_imgui_destroy(HostWindowState& state);

// Presentation's overlay step while the settings menu is open: the menu in
// an ImGui frame drawn in drawable pixels. Without ImGui the open menu is
// not drawn at all. False when no menu is open (the other overlays may draw).
bool host_window_draw_settings_menu(HostWindowState& state);
// Presentation's overlay step: the open menu alone, else the touch overlay
// (frame-rate badge, the game's touch layout, the pad and its marks) through
// ImGui when it runs, else through the SDL renderer.
void host_window_draw_overlays(HostWindowState& state);

} // namespace tolvane
