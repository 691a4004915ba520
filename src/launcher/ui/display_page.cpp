#include "launcher/ui/display_page.hpp"

#include <imgui.h>

#include "launcher/core/display_settings.hpp"
#include "launcher/ui/drawing.hpp"

namespace tolvane {

bool display_uses_full_order(const LauncherModel* m) {
    return m->offers_window_size || launcher_model_has_renderer_choice(m) || m->offers_resolution_options ||
           m->offers_antialiasing || m->offers_texture_filter || m->offers_screen_model || m->offers_scanlines ||
           m->offers_fmv_filter || m->offers_presentation_target || m->offers_skip_fmv || m->offers_rewind;
}

bool display_panel_has_rows(const LauncherModel* m) {
    return display_uses_full_order(m) || m->offers_renderer || m->offers_vsync || m->offers_sharp_filter ||
           m->offers_affine_filter || m->offers_frame_blend || m->offers_run_ahead || m->offers_shader ||
           m->offers_integer_scaling || m->offers_hd_textures || m->aspect_count > 0 || m->aspect_mask != 0 ||
           m->screen_layout_count > 0;
}

} // namespace tolvane
