/*
 * Checks the accessors through which the launcher changes and displays its settings. Most tests
 * start from open_model, set a field or a list, call a cycle, toggle or setter, and read back the
 * stored number or its label. Tables of cases hold function pointers and member pointers, so one
 * loop can cover many settings. An accessor acts on a row just when its offers_ flag is set, and
 * lists such as renderers or languages are borrowed by the model from static arrays. Later tests
 * cover the mod override for VSync and the preview that tries out choices without changing the
 * model.
 */
#include "launcher/core/display_settings.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/platform_profile.hpp"
#include "mods/mod_service_table.hpp"

namespace {

using namespace tolvane;

// A zeroed model with every row offered, so each accessor acts.
std::unique_ptr<LauncherModel> open_model() {
    auto m = std::make_unique<LauncherModel>();
    // Also clears members that have a default value, so the tests can count on 0 as the starting
    // point of each setting.
    std::memset(m.get(), 0, sizeof *m);
    // offers_vrr, offers_adaptive_view, offers_fixed_widescreen and offers_resolution_options are
    // not set here. Tests that need them switch them on themselves.
    m->offers_sharp_filter = m->offers_affine_filter = m->offers_frame_blend = m->offers_run_ahead = 1;
    m->offers_integer_scaling = m->offers_hd_textures = m->offers_shader = m->offers_vsync = 1;
    m->offers_fmv_filter = m->offers_screen_model = m->offers_scanlines = m->offers_rewind = 1;
    m->offers_msu1 = m->offers_solar = m->offers_rom_patch = m->offers_renderer = 1;
    return m;
}

using Cycle = void (*)(LauncherModel*);

// from and to run in parallel: a model holding from[i] must hold to[i] after one step. field is a
// member pointer, so the same loop can reach each setting.
struct CycleCase {
    const char* name;
    Cycle cycle;
    int32_t LauncherSettings::*field;
    std::vector<int32_t> from;
    std::vector<int32_t> to;
};

TEST(DisplaySettings, CyclesFollowTheirOrderAndSendStrangersToTheirFallback) {
    // Each row lists the regular steps, the wrap at the end and some values outside the order. A
    // stray value may count as the default before the step: a rewind interval of 7 reads as 15 and
    // so moves to 30, and a buffer of 75 reads as 50 and moves to 100. Others land on a fixed
    // entry, such as scale 9 on 1. VSync 4 goes to 2 because VRR is not offered here.
    const CycleCase cases[] = {
        {"scale", launcher_model_cycle_window_scale, &LauncherSettings::scale, {1, 5, 6, 0, 9}, {2, 6, 1, 1, 1}},
        {"fullscreen", launcher_model_cycle_fullscreen, &LauncherSettings::fullscreen, {0, 1, 2, -3, 7}, {1, 2, 0, 1, 0}},
        {"window size", launcher_model_cycle_window_size, &LauncherSettings::window_width,
         {960, 1280, 1600, 1920, 1000}, {1280, 1600, 1920, 960, 1280}},
        {"supersampling", launcher_model_cycle_supersampling, &LauncherSettings::supersampling,
         {1, 3, 4, 0, -2, 7}, {2, 4, 1, 2, 2, 1}},
        {"antialiasing", launcher_model_cycle_antialiasing, &LauncherSettings::antialiasing,
         {0, 2, 4, 8, 3}, {2, 4, 8, 0, 0}},
        {"presentation", launcher_model_cycle_presentation_target, &LauncherSettings::presentation_target,
         {0, 90, 165, 240, 100}, {90, 120, 240, 0, 90}},
        {"fmv filter", launcher_model_cycle_fmv_filter, &LauncherSettings::fmv_filter, {1, 3, 4, 0, 9}, {2, 4, 1, 1, 1}},
        {"rewind buffer", launcher_model_cycle_rewind_buffer, &LauncherSettings::rewind_buffer,
         {50, 200, 75}, {100, 50, 100}},
        {"rewind interval", launcher_model_cycle_rewind_interval, &LauncherSettings::rewind_interval,
         {1, 15, 30, 7}, {4, 30, 1, 30}},
        {"vsync", launcher_model_cycle_vsync, &LauncherSettings::vsync, {1, 2, 3, 0, 4}, {2, 3, 1, 2, 2}},
        {"sample rate", [](LauncherModel* m) { launcher_model_cycle_sample_rate(m); }, &LauncherSettings::sample_rate,
         {32000, 44100, 48000, 32040, 32768}, {44100, 48000, 32040, 32000, 32000}},
        {"texture filter without list", launcher_model_cycle_texture_filter, &LauncherSettings::texture_filter,
         {0, 1, 5}, {1, 0, 0}},
        {"screen model (4 built in)", [](LauncherModel* m) { launcher_model_cycle_screen_model(m); },
         &LauncherSettings::screen, {0, 3, -1, 9}, {1, 0, 1, 0}},
    };
    for (const CycleCase& c : cases) {
        // The loop below indexes both lists with one counter, so a row of uneven length must stop
        // the test first.
        ASSERT_EQ(c.from.size(), c.to.size()) << c.name;
        for (size_t i = 0; i < c.from.size(); ++i) {
            // A new model for each value keeps side effects of one step from reaching the next.
            auto m = open_model();
            m->settings.*c.field = c.from[i];
            c.cycle(m.get());
            EXPECT_EQ(m->settings.*c.field, c.to[i]) << c.name << " from " << c.from[i];
        }
        c.cycle(nullptr);  // a null model is ignored
    }
}

// One stored value and the text it must show; as in CycleCase, field selects the setting to fill.
struct LabelCase {
    const char* name;
    const char* (*label)(const LauncherModel*);
    int32_t LauncherSettings::*field;
    int32_t value;
    const char* text;
};

TEST(DisplaySettings, LabelsNameTheCurrentValue) {
    // Out-of-range values are treated in two ways. Settings with a range are clamped: scale -4
    // shows 1x, supersampling 9 shows 4x, 40 layout cells show 16. Settings with a fixed set fall
    // back to a default: rewind buffer 75 shows 50 and interval 7 shows 15. Antialiasing 3 has no
    // text of its own and shows a plain On. The labels only read, so the stray value stays stored.
    const LabelCase cases[] = {
        {"scale", launcher_model_get_window_scale_label, &LauncherSettings::scale, 3, "3x"},
        {"scale at least 1", launcher_model_get_window_scale_label, &LauncherSettings::scale, -4, "1x"},
        {"fullscreen", launcher_model_get_fullscreen_label, &LauncherSettings::fullscreen, 1, "Borderless"},
        {"fullscreen clamped", launcher_model_get_fullscreen_label, &LauncherSettings::fullscreen, 9, "Exclusive"},
        {"supersampling 1", launcher_model_get_supersampling_label, &LauncherSettings::supersampling, 1, "1x"},
        {"supersampling capped", launcher_model_get_supersampling_label, &LauncherSettings::supersampling, 9, "4x"},
        {"antialiasing 8", launcher_model_get_antialiasing_label, &LauncherSettings::antialiasing, 8, "8x"},
        {"antialiasing 3", launcher_model_get_antialiasing_label, &LauncherSettings::antialiasing, 3, "On"},
        {"vsync 2", launcher_model_get_vsync_label, &LauncherSettings::vsync, 2, "Off"},
        {"vsync 3", launcher_model_get_vsync_label, &LauncherSettings::vsync, 3, "Adaptive"},
        {"vsync 4", launcher_model_get_vsync_label, &LauncherSettings::vsync, 4, "VRR"},
        {"vsync other", launcher_model_get_vsync_label, &LauncherSettings::vsync, 0, "On"},
        {"fmv 3", launcher_model_get_fmv_filter_label, &LauncherSettings::fmv_filter, 3, "Sharp"},
        {"fmv other", launcher_model_get_fmv_filter_label, &LauncherSettings::fmv_filter, 0, "Bicubic"},
        {"target 0", launcher_model_get_presentation_target_label, &LauncherSettings::presentation_target, 0,
         "Display refresh"},
        {"target 144", launcher_model_get_presentation_target_label, &LauncherSettings::presentation_target, 144,
         "144 fps"},
        {"rewind buffer 150", launcher_model_get_rewind_buffer_label, &LauncherSettings::rewind_buffer, 150, "150"},
        {"rewind buffer stray", launcher_model_get_rewind_buffer_label, &LauncherSettings::rewind_buffer, 75, "50"},
        {"rewind interval 12", launcher_model_get_rewind_interval_label, &LauncherSettings::rewind_interval, 12, "12"},
        {"rewind interval stray", launcher_model_get_rewind_interval_label, &LauncherSettings::rewind_interval, 7, "15"},
        {"sample rate", launcher_model_get_sample_rate_label, &LauncherSettings::sample_rate, 48000, "48000 Hz"},
        {"layout cells 0", launcher_model_get_layout_cells_label, &LauncherSettings::layout_cells, 0, "8 cells"},
        {"layout cells clamped", launcher_model_get_layout_cells_label, &LauncherSettings::layout_cells, 40, "16 cells"},
        {"aspect built in", launcher_model_get_aspect_ratio_label, &LauncherSettings::aspect_index, 2,
         "21:9 (Ultrawide)"},
        {"aspect clamped", launcher_model_get_aspect_ratio_label, &LauncherSettings::aspect_index, -1, "4:3 (Native)"},
        {"screen model built in", launcher_model_get_screen_model_label, &LauncherSettings::screen, 2, "Composite"},
        {"texture filter", launcher_model_get_texture_filter_label, &LauncherSettings::texture_filter, 1, "Bilinear"},
    };
    for (const LabelCase& c : cases) {
        auto m = open_model();
        m->settings.*c.field = c.value;
        EXPECT_STREQ(c.label(m.get()), c.text) << c.name;
    }
}

// Label functions must return a usable string without a model, so that a caller can print the
// result unchecked.
TEST(DisplaySettings, NullModelLabelsAreTheFallbacks) {
    EXPECT_STREQ(launcher_model_get_scaling_filter_label(nullptr), "Nearest");
    EXPECT_STREQ(launcher_model_get_vsync_label(nullptr), "On");
    EXPECT_STREQ(launcher_model_get_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_STREQ(launcher_model_get_rewind_buffer_label(nullptr), "50");
    EXPECT_STREQ(launcher_model_get_rewind_interval_label(nullptr), "15");
    EXPECT_STREQ(launcher_model_get_screen_layout_label(nullptr), "Default");
    EXPECT_STREQ(launcher_model_get_renderer_key(nullptr), "");
}

TEST(DisplaySettings, WindowSizeLabelTakesItsHeightFromTheAspect) {
    struct Case { int32_t width, aspect; const char* text; };
    // The height is the width divided by the ratio, with the fraction dropped: 1920 * 9 / 21 =
    // 822.9 becomes 822. Width 0 counts as 960, which at 4:3 gives 720.
    const Case cases[] = {
        {1920, 2, "1920 × 822"}, {1280, 1, "1280 × 720"}, {1600, 0, "1600 × 1200"}, {0, 0, "960 × 720"},
    };
    for (const Case& c : cases) {
        auto m = open_model();
        m->settings.window_width = c.width;
        m->settings.aspect_index = c.aspect;
        EXPECT_STREQ(launcher_model_get_window_size_label(m.get()), c.text);
    }
}

TEST(DisplaySettings, ScalingFilterCyclesNearestLinearSharp) {
    auto m = open_model();
    std::vector<std::string> seen;
    // The label is read before each step, so the fourth reading shows the state after three steps,
    // back at the start.
    for (int i = 0; i < 4; ++i) {
        seen.push_back(launcher_model_get_scaling_filter_label(m.get()));
        launcher_model_cycle_scaling_filter(m.get());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
    // Turning linear on clears sharp; without the sharp row the cycle does nothing.
    m->settings.sharp_filter = 1;
    // Sharp on and linear off is set by hand, because the loop above has ended one step past
    // Nearest. The toggle must then turn linear on and sharp off together.
    m->settings.linear_filter = 0;
    launcher_model_toggle_linear_filter(m.get());
    EXPECT_EQ(m->settings.sharp_filter, 0);
    // The cycle reaches the sharp state through this row. Without it the call returns early, and
    // linear stays on from the toggle before.
    m->offers_sharp_filter = 0;
    launcher_model_cycle_scaling_filter(m.get());
    EXPECT_EQ(m->settings.linear_filter, 1);
}

TEST(DisplaySettings, RowsNotOfferedIgnoreTheirAccessors) {
    // Not open_model: here each offers_ flag stays 0, and every call below has to leave its
    // setting untouched.
    auto m = std::make_unique<LauncherModel>();
    std::memset(m.get(), 0, sizeof *m);
    launcher_model_toggle_affine_filter(m.get());
    launcher_model_toggle_frame_blend(m.get());
    launcher_model_set_run_ahead_frames(m.get(), 3);
    launcher_model_toggle_integer_scaling(m.get());
    launcher_model_toggle_hd_textures(m.get());
    launcher_model_set_shader_path(m.get(), "crt.glslp");
    launcher_model_cycle_vsync(m.get());
    launcher_model_toggle_scanlines(m.get());
    launcher_model_toggle_rewind(m.get());
    launcher_model_cycle_rewind_buffer(m.get());
    launcher_model_toggle_msu1(m.get());
    launcher_model_set_solar_level(m.get(), 4);
    launcher_model_set_rom_patch_path(m.get(), "fix.ips");
    const LauncherSettings& s = m->settings;
    // The settings start at 0, so a sum of 0 covers the whole group in one check. A VSync cycle
    // that acted would have stored 2, for example.
    EXPECT_EQ(s.affine_filter + s.frame_blend + s.run_ahead + s.integer_scaling + s.hd_textures + s.vsync +
                  s.scanlines + s.rewind + s.rewind_buffer + s.msu1_enabled + s.solar_level + s.rom_patch_enabled,
              0);
    EXPECT_STREQ(s.shader_path, "");
    EXPECT_STREQ(s.rom_patch_path, "");
}

TEST(DisplaySettings, SettersClamp) {
    auto m = open_model();
    struct Case { void (*set)(LauncherModel*, int32_t); int32_t LauncherSettings::*field; int32_t value, stored; };
    // Each row is a value beyond a limit and the limit that must be stored. The full-sun setting
    // runs from 300 to 1200 and the solar level up to 8. The screen model stops at 3, since
    // without a profile there are four built-in ones.
    const Case cases[] = {
        {launcher_model_set_window_scale, &LauncherSettings::scale, 9, 6},
        {launcher_model_set_window_scale, &LauncherSettings::scale, 0, 1},
        {launcher_model_set_fullscreen_mode, &LauncherSettings::fullscreen, 5, 2},
        {launcher_model_set_run_ahead_frames, &LauncherSettings::run_ahead, 7, 4},
        {launcher_model_set_scanline_strength, &LauncherSettings::scanline_strength, 0, 1},
        {launcher_model_set_scanline_strength, &LauncherSettings::scanline_strength, 500, 100},
        {launcher_model_set_solar_level, &LauncherSettings::solar_level, 12, 8},
        {launcher_model_set_solar_full_sun, &LauncherSettings::solar_full_sun, 100, 300},
        {launcher_model_set_solar_full_sun, &LauncherSettings::solar_full_sun, 5000, 1200},
        {launcher_model_set_solar_source, &LauncherSettings::solar_source, 7, 1},
        {launcher_model_adjust_volume, &LauncherSettings::volume, 130, 100},
        {launcher_model_set_screen_model, &LauncherSettings::screen, 9, 3},
    };
    // One model serves all rows. That works for adjust_volume, which adds to the current value,
    // because the volume is still 0 when its row comes: 0 + 130 is cut to 100.
    for (const Case& c : cases) {
        c.set(m.get(), c.value);
        EXPECT_EQ(m->settings.*c.field, c.stored) << c.value;
    }
    // Continues from the 100 stored by the loop: 100 - 250 is below the range and ends at 0.
    launcher_model_adjust_volume(m.get(), -250);
    EXPECT_EQ(m->settings.volume, 0);
}

TEST(DisplaySettings, VsyncModesNeedTheVrrOfferForFour) {
    auto m = open_model();
    launcher_model_set_vsync_mode(m.get(), 4);
    // The refused mode leaves the old value in place; it is not replaced by a default.
    EXPECT_EQ(m->settings.vsync, 0);
    m->offers_vrr = 1;
    launcher_model_set_vsync_mode(m.get(), 4);
    EXPECT_EQ(m->settings.vsync, 4);
    // Mode 4 is the last stop when VRR is offered, so the step wraps to 1.
    launcher_model_cycle_vsync(m.get());
    EXPECT_EQ(m->settings.vsync, 1);
    launcher_model_set_vsync_mode(m.get(), 9);
    EXPECT_EQ(m->settings.vsync, 1);
    // The toggle moves between 1 and 2, the values labelled On and Off, and leaves the other modes
    // to the cycle.
    launcher_model_toggle_vsync(m.get());
    EXPECT_EQ(m->settings.vsync, 2);
    launcher_model_toggle_vsync(m.get());
    EXPECT_EQ(m->settings.vsync, 1);
}

TEST(DisplaySettings, AspectCycleFollowsTheMaskOrTheNamedList) {
    auto m = open_model();
    // Bit n of the mask allows aspect index n, so 4 (1 << 2) allows index 2. Index 0 needs no bit.
    m->aspect_mask = 4;  // only 21:9 besides 4:3
    launcher_model_cycle_aspect_ratio(m.get());
    EXPECT_EQ(m->settings.aspect_index, 2);
    launcher_model_cycle_aspect_ratio(m.get());
    EXPECT_EQ(m->settings.aspect_index, 0);
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 1), 0);
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 2), 1);
    // Index 3 lies beyond the built-in ratios and its bit is not set either.
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 3), 0);

    static const char* const kNames[] = {"Native", "Wide", "Tall"};
    // The named list takes over from the mask, which is still 4: index 1 is reachable below
    // although its bit is clear.
    m->aspect_names = kNames;
    m->aspect_count = 3;
    m->settings.aspect_index = 2;
    launcher_model_cycle_aspect_ratio(m.get());
    EXPECT_EQ(m->settings.aspect_index, 0);
    // A negative index counts as 0 before the step, so the result is 1.
    m->settings.aspect_index = -5;
    launcher_model_cycle_aspect_ratio(m.get());
    EXPECT_EQ(m->settings.aspect_index, 1);
    EXPECT_STREQ(launcher_model_get_aspect_ratio_label(m.get()), "Wide");
    // Fullscreen with the adaptive view on leaves the ratio alone.
    m->offers_adaptive_view = 1;
    m->settings.adaptive_view = 1;
    // The early return needs fullscreen and the adaptive view together. The index stays at 1,
    // where the step before left it.
    m->settings.fullscreen = 1;
    launcher_model_cycle_aspect_ratio(m.get());
    EXPECT_EQ(m->settings.aspect_index, 1);
}

TEST(DisplaySettings, ViewModeWalksEveryViewChoice) {
    // labels holds the texts in the order seen, with the first repeated at the end to prove that
    // the walk closes.
    struct Case { int32_t mask; bool wide, adaptive; std::vector<std::string> labels; };
    // The walk visits the ratios first, then the fixed wide view, then the adaptive one, leaving
    // out what is not offered. Mask 6 sets bits 1 and 2 and adds 16:9 and 21:9 by their own names.
    // With mask 0 the first entry reads Native instead of 4:3 (Native).
    const Case cases[] = {
        {0, true, true, {"Native", "16:9 fixed", "Adaptive", "Native"}},
        {0, false, true, {"Native", "Adaptive", "Native"}},
        {0, true, false, {"Native", "16:9 fixed", "Native"}},
        {6, false, true, {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
        {4, false, false, {"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)"}},
    };
    for (const Case& c : cases) {
        auto m = open_model();
        m->aspect_mask = c.mask;
        m->offers_fixed_widescreen = c.wide;
        m->offers_adaptive_view = c.adaptive;
        std::vector<std::string> seen;
        for (size_t i = 0; i < c.labels.size(); ++i) {
            // Read before the step, so the first text belongs to the untouched model.
            seen.push_back(launcher_model_get_view_mode_label(m.get()));
            launcher_model_cycle_view_mode(m.get());
        }
        EXPECT_EQ(seen, c.labels) << "mask " << c.mask;
    }
}

TEST(DisplaySettings, RendererKeysNamesAndBuiltIns) {
    static const char* const kKeys[] = {"soft", "gl", "vk"};
    static const char* const kNames[] = {"Software", "", "Vulkan"};
    auto m = open_model();
    // Without a list from the host the model falls back to two built-in renderers, and index 1 is
    // OpenGL.
    EXPECT_EQ(launcher_model_get_renderer_count(m.get()), 2);
    EXPECT_STREQ(launcher_model_get_renderer_name(m.get(), 1), "OpenGL");
    launcher_model_cycle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer, 1);

    // Keys and names are parallel arrays, and the count applies to both. The key is what gets
    // stored, the name is for display.
    m->renderer_keys = kKeys;
    m->renderer_names = kNames;
    m->renderer_count = 3;
    EXPECT_STREQ(launcher_model_get_renderer_name(m.get(), 1), "gl");  // empty name shows the key
    EXPECT_STREQ(launcher_model_get_renderer_name(m.get(), 3), "");
    // An index past the end is clamped to the last entry, 2. The key is stored next to the index,
    // so renderer_name holds vk and not Vulkan.
    launcher_model_select_renderer(m.get(), 9);
    EXPECT_EQ(m->settings.renderer, 2);
    EXPECT_STREQ(m->settings.renderer_name, "vk");
    launcher_model_cycle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer, 0);
    EXPECT_STREQ(launcher_model_get_renderer_key(m.get()), "soft");
    launcher_model_select_renderer_key(m.get(), "gl");
    EXPECT_EQ(m->settings.renderer, 1);
    EXPECT_STREQ(launcher_model_get_renderer_label(m.get()), "gl");
    // An unknown key changes nothing: the selection stays on gl.
    launcher_model_select_renderer_key(m.get(), "none");
    EXPECT_EQ(m->settings.renderer, 1);

    // A shader preset switches to OpenGL output and the second renderer key.
    launcher_model_set_shader_path(m.get(), "crt.glslp");
    EXPECT_EQ(m->settings.output_method, 2);
    EXPECT_STREQ(m->settings.renderer_name, "gl");
    launcher_model_clear_shader(m.get());
    EXPECT_STREQ(m->settings.shader_path, "");
}

TEST(DisplaySettings, ListsOfResolutionsFiltersLayoutsAndLanguages) {
    static const char* const kRes[] = {"1x", "2x", "4x"};
    static const int32_t kResValues[] = {1, 2, 4};
    static const char* const kFilters[] = {"Point", "Smooth"};
    static const int32_t kFilterValues[] = {3, 7};
    static const char* const kLayouts[] = {"Stacked", "Side"};
    static const char* const kLanguages[] = {"English", "Deutsch"};
    auto m = open_model();
    m->offers_resolution_options = 1;
    m->internal_resolution_names = kRes;
    m->internal_resolution_values = kResValues;
    m->internal_resolution_count = 3;
    // 3 is a possible index but not one of the stored values 1, 2 and 4. The lookup therefore
    // gives -1 until the validation replaces it with the first value.
    m->settings.internal_resolution = 3;
    EXPECT_EQ(launcher_model_get_internal_resolution_index(m.get()), -1);
    EXPECT_STREQ(launcher_model_get_internal_resolution_label(m.get()), "");
    launcher_model_validate_internal_resolution(m.get());
    EXPECT_EQ(m->settings.internal_resolution, 1);
    // The argument is an index while the setting keeps the value: index 2 stores 4.
    launcher_model_set_internal_resolution(m.get(), 2);
    EXPECT_STREQ(launcher_model_get_internal_resolution_label(m.get()), "4x");
    // Index 3 is one past the end and must leave a listed value behind, here still 4.
    launcher_model_set_internal_resolution(m.get(), 3);
    EXPECT_EQ(m->settings.internal_resolution, 4);

    m->texture_filter_names = kFilters;
    m->texture_filter_values = kFilterValues;
    m->texture_filter_count = 2;
    // 0 is not among the values 3 and 7. The label already shows the first name, but the step
    // still goes to the first entry, not the second.
    m->settings.texture_filter = 0;
    EXPECT_STREQ(launcher_model_get_texture_filter_label(m.get()), "Point");  // absent: the first name
    launcher_model_cycle_texture_filter(m.get());
    EXPECT_EQ(m->settings.texture_filter, 3);
    launcher_model_cycle_texture_filter(m.get());
    EXPECT_EQ(m->settings.texture_filter, 7);
    launcher_model_cycle_texture_filter(m.get());
    EXPECT_EQ(m->settings.texture_filter, 3);
    // Returns a usable value for one that is not listed: 5 gives the first entry, 3.
    EXPECT_EQ(launcher_model_validate_texture_filter(m.get(), 5), 3);

    m->screen_layout_names = kLayouts;
    m->screen_layout_count = 2;
    launcher_model_cycle_screen_layout(m.get());
    EXPECT_STREQ(launcher_model_get_screen_layout_label(m.get()), "Side");
    m->language_names = kLanguages;
    m->language_count = 2;
    launcher_model_cycle_language(m.get());
    // Two steps through a list of two return to the first language.
    launcher_model_cycle_language(m.get());
    EXPECT_STREQ(launcher_model_get_language_label(m.get()), "English");
}

TEST(DisplaySettings, LayoutCellsNeedTheProfileCapability) {
    auto m = open_model();
    // Without a profile the call refuses with 0, a result that a successful adjustment cannot
    // give, since its lowest is 1.
    EXPECT_EQ(launcher_model_adjust_layout_cells(m.get(), 1), 0);
    m->profile = launcher_platform_profile_by_id("genesis");
    ASSERT_TRUE(m->profile && m->profile->screen_cells);
    EXPECT_EQ(launcher_model_adjust_layout_cells(m.get(), 1), 9);  // 0 counts as 8
    // Each call continues from the stored number: 9 + 40 is cut to 16, and 16 - 40 is raised to 1.
    EXPECT_EQ(launcher_model_adjust_layout_cells(m.get(), 40), 16);
    EXPECT_EQ(launcher_model_adjust_layout_cells(m.get(), -40), 1);
}

TEST(DisplaySettings, ScreenModelsComeFromTheProfile) {
    auto m = open_model();
    m->profile = launcher_platform_profile_by_id("gba");
    // The profile brings its own list of five models, where the built-in list has four.
    EXPECT_EQ(launcher_model_get_screen_model_count(m.get()), 5);
    m->settings.screen = 4;
    // The result reports the wrap from the last model to the first, not success; the next ordinary
    // step returns 0.
    EXPECT_EQ(launcher_model_cycle_screen_model(m.get()), 1);  // wrapped
    EXPECT_EQ(m->settings.screen, 0);
    EXPECT_EQ(launcher_model_cycle_screen_model(m.get()), 0);
    EXPECT_STREQ(launcher_model_get_screen_model_label(m.get()), "Unlit");
    // Clamped to the last model of this profile, index 4, where a model without a profile stops at
    // 3.
    launcher_model_set_screen_model(m.get(), 99);
    EXPECT_EQ(m->settings.screen, 4);
}

TEST(DisplaySettings, ScanlinesStrengthAndTheStaticLabelBuffer) {
    auto m = open_model();
    launcher_model_toggle_scanlines(m.get());
    // Turning scanlines on with a strength of 0 would show nothing, so the toggle also fills in
    // 50.
    EXPECT_EQ(m->settings.scanline_strength, 50);
    // Written past the setter. The getter answers an invalid strength with the default 50, whereas
    // the setter cuts 500 to 100.
    m->settings.scanline_strength = 300;
    EXPECT_EQ(launcher_model_get_scanline_strength(m.get()), 50);
    m->settings.scale = 2;
    // The pointer refers to a shared buffer, not to a string of its own. A caller that needs two
    // labels at once has to copy the first.
    const char* first = launcher_model_get_window_scale_label(m.get());
    m->settings.scale = 5;
    launcher_model_get_window_scale_label(m.get());
    EXPECT_STREQ(first, "5x");  // the next call reuses the buffer
}

TEST(DisplaySettings, SolarTextsAreTrimmedAndCut) {
    auto m = open_model();
    launcher_model_set_solar_postal_code(m.get(), "  \t90210\t");
    EXPECT_STREQ(m->settings.solar_postal_code, "90210");
    // Of the 20 characters 15 are kept, the most the field takes besides its terminator.
    launcher_model_set_solar_postal_code(m.get(), "12345678901234567890");
    EXPECT_STREQ(m->settings.solar_postal_code, "123456789012345");
    // Trimming comes before cutting. The other order would spend one of the seven places on the
    // leading space and store one letter less.
    launcher_model_set_solar_country(m.get(), " Deutschland ");
    EXPECT_STREQ(m->settings.solar_country, "Deutsch");
    // Null is accepted and clears the text.
    launcher_model_set_solar_country(m.get(), nullptr);
    EXPECT_STREQ(m->settings.solar_country, "");
}

TEST(DisplaySettings, RomPatchRows) {
    auto m = open_model();
    // There is no patch path yet, so the toggle refuses and explains why in the message instead of
    // enabling an empty patch.
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->rom_patch_message, "Select a patch file first.");

    // Stands for the result of an earlier patch. Choosing another patch file must drop it, or the
    // old patched ROM could still be launched.
    std::strcpy(m->patched_rom_path, "cache/x.gba");
    // Setting a path also enables the patch and removes the message left by the refused toggle.
    launcher_model_set_rom_patch_path(m.get(), "fix.ips");
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    EXPECT_STREQ(m->rom_patch_message, "");
    EXPECT_STREQ(m->patched_rom_path, "");
    launcher_model_toggle_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);

    // The digest belongs to the ROM as it would be launched with the patch, so clearing the patch
    // has to clear it too.
    std::strcpy(m->settings.launch_rom_sha1, "abc");
    launcher_model_clear_rom_patch(m.get());
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    EXPECT_STREQ(m->settings.launch_rom_sha1, "");
    // An empty path is no patch and must not switch the row on.
    launcher_model_set_rom_patch_path(m.get(), "");
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
}

TEST(DisplaySettings, MsuPromptSkipRecordsTheRefusal) {
    auto m = open_model();
    // The refusal counts only while the prompt is visible; an early call must not record an answer
    // the user never gave.
    launcher_model_skip_msu1_patch(m.get());
    EXPECT_EQ(m->msu1_prompt_declined, 0);  // no prompt shown
    m->msu1_prompt_visible = 1;
    launcher_model_skip_msu1_patch(m.get());
    EXPECT_EQ(m->msu1_prompt_visible, 0);
    EXPECT_EQ(m->msu1_prompt_declined, 1);
}

// Mod features for the VSync override.
struct FakeFeatures {
    // Static, because the table takes plain function pointers and both callbacks ignore their
    // context argument. The list outlives a test, so each user has to fill it first.
    static inline std::vector<ModFeatureInfo> features;
    static int32_t count(void*) { return int32_t(features.size()); }
    static int32_t get(void*, int32_t i, ModFeatureInfo* out) {
        // An index outside the list returns 0 and leaves out untouched.
        if (i < 0 || i >= count(nullptr)) return 0;
        *out = features[size_t(i)];
        return 1;
    }
};

TEST(DisplaySettings, ModVsyncOverrideNamesTheFirstEnabledFeatureThatNeedsIt) {
    auto m = open_model();
    EXPECT_EQ(launcher_model_mod_vsync_override(m.get()), nullptr);
    // Zeroed, so entries other than the two set below stay null. The model keeps a pointer to this
    // local table, which must live as long as the lookups.
    ModServiceTable table{};
    table.feature_count = FakeFeatures::count;
    table.get_feature = FakeFeatures::get;
    m->mod_table = &table;
    auto feature = [](const char* id, const char* name, int enabled, int vsync_off) {
        ModFeatureInfo f{};
        std::strcpy(f.feature_id, id);
        std::strcpy(f.name, name);
        f.enabled = enabled;
        f.vsync_off = vsync_off;
        return f;
    };
    // One feature for each reason to be passed over: a needs VSync off but is disabled, b is
    // enabled but does not need it. c is the first with both, and d shows that the search stops
    // there.
    FakeFeatures::features = {feature("a", "Off", 0, 1), feature("b", "Plain", 1, 0), feature("c", "", 1, 1),
                              feature("d", "Later", 1, 1)};
    const char* text = launcher_model_mod_vsync_override(m.get());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "c");  // no display name: its id
    // Leaves a and b, neither of which qualifies, so the answer is null again.
    FakeFeatures::features.resize(2);
    EXPECT_EQ(launcher_model_mod_vsync_override(m.get()), nullptr);
}

int measured = 0;
// The context is the vector passed to the preview. The label text is ignored, because the test
// counts calls and does not compare texts.
void count_label(const char*, void* context) {
    ++measured;
    static_cast<std::vector<std::string>*>(context)->push_back("x");
}

TEST(DisplaySettings, PreviewMeasuresEachChoiceOnceWithoutChangingTheModel) {
    auto m = open_model();
    m->settings.skip_fmv = 0;
    std::vector<std::string> texts;
    // Captures nothing, so it converts to the plain function pointer the preview expects.
    auto toggle_label = [](const LauncherModel* model) { return model->settings.skip_fmv ? "On" : "Off"; };
    // The preview steps until the choices repeat and reports each label once: On and Off make 2.
    // The setting checked afterwards is still 0.
    EXPECT_EQ(launcher_model_preview_option(m.get(), launcher_model_toggle_skip_fmv, toggle_label, count_label, &texts), 2);
    EXPECT_EQ(m->settings.skip_fmv, 0);
    // Starting from 0, the cycle has six stops before it returns to the beginning.
    EXPECT_EQ(launcher_model_preview_option(m.get(), launcher_model_cycle_presentation_target,
                                            launcher_model_get_presentation_target_label, count_label, &texts),
              6);
    EXPECT_EQ(m->settings.presentation_target, 0);
    // Without a step function there is nothing to walk, and the callback must not run.
    EXPECT_EQ(launcher_model_preview_option(m.get(), nullptr, toggle_label, count_label, &texts), 0);
    // 2 + 6 + 0 calls: the counts returned above match the callbacks that really ran.
    EXPECT_EQ(measured, 8);
}

} // namespace
