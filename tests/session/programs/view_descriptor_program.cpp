// run_game with a descriptor whose view follows the command line (not the
// mods), up to 480 pixels wide, and a view callback that reports what it is
// told, and a layer predicate that draws BG2 and BG3 at high resolution on
// every line. VIEW_PROGRAM_MAX_WIDTH replaces the maximum width;
// VIEW_PROGRAM_NATIVE_ONLY leaves the predicate out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "session/run_game.hpp"
#include "session/view_state.hpp"

namespace {

void report_view(const tolvane::ViewFrameInfo* info) {
    const tolvane::ViewGeometry& g = info->geometry;
    std::fprintf(stderr,
                 "view_callback frame=%llu geometry=%ux%u margins=%u/%u/%u/%u io_size=%llu generation=%llu "
                 "globals=%u,%u,%u,%u,%u\n",
                 static_cast<unsigned long long>(info->frame), g.width, g.height, g.left, g.right, g.top, g.bottom,
                 static_cast<unsigned long long>(info->io_size),
                 static_cast<unsigned long long>(info->state_generation), g_view_width, g_view_margin_left,
                 g_view_margin_right, g_view_margin_max, g_view_margins_active);
}

bool every_affine_layer(int, int, const uint8_t*) { return true; }

} // namespace

int main(int argc, char** argv) {
    tolvane::RunOptions options;
    options.title = "View test";
    options.short_name = "view-test";
    options.view_follows_mods = false;
    options.max_view_width = 480;
    if (const char* v = std::getenv("VIEW_PROGRAM_MAX_WIDTH")) options.max_view_width = uint16_t(std::atoi(v));
    options.view_callback = report_view;
    if (!std::getenv("VIEW_PROGRAM_NATIVE_ONLY"))
        options.high_resolution = reinterpret_cast<const void*>(&every_affine_layer);
    return tolvane::run_game(argc, argv, options);
}
