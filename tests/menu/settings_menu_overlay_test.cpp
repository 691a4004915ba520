// The immediate-mode drawing in a real ImGui context, rendered through SDL's
// software renderer into a surface: window size and panes, the touch layout,
// value and footer texts, range buttons, the real-time toast, pictures kept
// as PNG.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/image_writers.hpp"
#include "menu/runtime_settings_schema.hpp"
#include "menu/settings_menu_drawing.hpp"

namespace {

using namespace tolvane;

// Backs the get and set callbacks, keyed by setting key. A key that is absent counts as a value
// the program does not know, which is how the tests reach the "Unavailable" text.
std::map<std::string, int32_t> g_values;
// Read by enabled() on each query. It is global and outlives a test, so whoever sets it has to put
// it back to false.
bool g_volume_disabled = false;
int get(void*, const SettingsItem* item, int32_t* out) {
    // The count is checked first because operator[] would insert a zero entry and so turn an
    // unknown setting into a known one.
    if (!g_values.count(item->key)) return 0;
    *out = g_values[item->key];
    return 1;
}
int set(void*, const SettingsItem* item, int32_t v) {
    g_values[item->key] = v;
    return 1;
}
int enabled(void*, const SettingsItem* item) { return !(g_volume_disabled && std::strcmp(item->key, "audio.volume") == 0); }

// Builds a menu over the callbacks above. The caller owns the result and releases it with
// settings_menu_free; a menu stored in the fixture's model is released by TearDown.
SettingsMenuModel* game_menu(uint32_t layout_flags = 0) {
    RuntimeSettingsSchema schema{};
    schema.desc.title = "Quelmarch";
    schema.desc.subtitle = "Game Boy Advance runtime settings";
    schema.desc.platform = "gba";
    schema.desc.get = get;
    schema.desc.set = set;
    schema.desc.enabled = enabled;
    schema.desc.layout_flags = layout_flags;
    schema.features = kFeatureFullscreen | kFeatureWindowScale | kFeatureLinearFilter | kFeatureAudioEnabled |
                      kFeatureVolume | kFeatureResume | kFeatureSaveState | kFeatureLoadState;
    // Assigning the whole map also drops keys left behind by an earlier test, so a menu starts
    // from exactly these five values.
    g_values = {{"display.fullscreen", 0}, {"display.window_scale", 4}, {"graphics.linear_filter", 0},
                {"audio.enabled", 1},      {"audio.volume", 80}};
    return settings_menu_build(&schema);
}

// One ImGui context drawing into a software-rendered surface.
class Overlay : public ::testing::Test {
protected:
    // Called by the tests instead of SetUp because they choose the size, and because some need no
    // ImGui context at all. A failed ASSERT here returns from start() only, not from the test that
    // called it.
    void start(int width, int height) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr);
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without an ini file ImGui neither loads nor saves window positions, so an earlier run
        // cannot shift the windows measured here.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        // No platform backend runs, so the display size and the frame time that it would normally
        // supply are set by hand.
        io.DisplaySize = ImVec2(float(width), float(height));
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::StyleColorsDark();
        ASSERT_TRUE(ImGui_ImplSDLRenderer_Init(renderer));
    }
    // Also runs for tests that never called start(), hence the checks. It leaves the pointers as
    // they are, so a test that calls it by hand must null them before the next call.
    void TearDown() override {
        if (ImGui::GetCurrentContext()) {
            // The backend goes first: its state hangs off the ImGui context and its font texture
            // belongs to the renderer, so both must still exist.
            ImGui_ImplSDLRenderer_Shutdown();
            ImGui::DestroyContext();
        }
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
        settings_menu_free(model);
    }
    // One frame: the game's picture (a flat grey), then the menu on top.
    void frame() {
        // The pixel checks build on this grey: 200 is 0xC8 where nothing dims it, and about 82
        // behind the open menu.
        SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
        SDL_RenderClear(renderer);
        build_frame();
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        // SDL may queue draw commands. Presenting flushes them into the surface, which pixel() and
        // save() read directly.
        SDL_RenderPresent(renderer);
    }
    // The overlay's frame without rastering it, for tests that only count frames.
    void build_frame() {
        // The backend's new frame comes before ImGui's because its first call creates the font
        // texture.
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui::NewFrame();
        draw_settings_overlay(model);
        ImGui::Render();
    }
    // A window drawn in the last frame, by its name or, for a child pane,
    // by the name it was begun with ("Parent/name_XXXXXXXX").
    ImGuiWindow* window_named(const char* name) {
        // The slash and the underscore pin both ends of the child's name, so a longer name that
        // merely contains it does not match.
        const std::string child = std::string("/") + name + "_";
        // ImGui keeps windows in this list after they stop being drawn. The Active test drops
        // those, so a null result means the window was not in the last frame.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (std::strcmp(w->Name, name) == 0 || std::strstr(w->Name, child.c_str()))) return w;
        return nullptr;
    }
    uint32_t pixel(int x, int y) const {
        // The pitch is in bytes and a pixel takes four, so the row step is pitch / 4, which may
        // exceed the width. The coordinates are not checked.
        return static_cast<const uint32_t*>(surface->pixels)[size_t(y) * (surface->pitch / 4) + x];
    }
    void save(const char* name) const {
        std::vector<uint8_t> rgb;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const uint32_t p = pixel(x, y);
                // ARGB8888 holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the
                // casts cut off the rest and alpha is dropped.
                rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
            }
        const std::filesystem::path path = std::filesystem::path(HARROWFEN_TEST_OUTPUT_DIR) / name;
        ASSERT_TRUE(write_png_rgb(path.string(), rgb.data(), uint32_t(surface->w), uint32_t(surface->h)));
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SettingsMenuModel* model = nullptr;
};

// The expected sizes fit a margin of 24 on each side under a cap of 780 by 680: 600 - 48 = 552
// stays, while a height of 800 - 48 = 752 is cut to 680. The narrow windows use a single
// "##content" pane in place of the other two.
TEST_F(Overlay, WindowIsCentredWithTwoPanesWhenWideEnough) {
    struct Case {
        int width, height;
        float window_width, window_height;
        bool two_panes;
        const char* picture;
    } cases[] = {
        {1280, 720, 780, 672, true, "settings_overlay_1280x720.png"},
        {960, 640, 780, 592, true, nullptr},
        {1280, 800, 780, 680, true, nullptr},
        {600, 720, 552, 672, false, "settings_overlay_600x720.png"},
        {480, 320, 432, 272, false, nullptr},
    };
    for (const Case& c : cases) {
        start(c.width, c.height);
        model = game_menu();
        settings_menu_open_section(model, "Audio");
        frame();
        frame();
        ImGuiWindow* w = window_named("##sarvik-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Size.x, c.window_width) << c.width;
        EXPECT_EQ(w->Size.y, c.window_height) << c.width;
        EXPECT_EQ(w->Pos.x, (c.width - c.window_width) / 2) << c.width;
        EXPECT_EQ(w->Pos.y, (c.height - c.window_height) / 2) << c.width;
        EXPECT_EQ(window_named("##sections") != nullptr, c.two_panes) << c.width;
        EXPECT_EQ(window_named("##items") != nullptr, c.two_panes) << c.width;
        EXPECT_EQ(window_named("##content") != nullptr, !c.two_panes) << c.width;
        // The game behind the window: grey 200 under black at alpha 150, (200 x 105) / 255.
        const uint32_t corner = pixel(2, 2) & 0xFFFFFF;
        // The integer division gives 82; the tolerance of 1 absorbs the rounding of the blend. One
        // channel is enough because the picture is grey.
        EXPECT_NEAR(int(corner & 0xFF), 200 * 105 / 255, 1);
        if (c.picture) save(c.picture);
        // start() would overwrite the pointers of the previous case, so each case is torn down
        // here. The pointers are then nulled because gtest calls TearDown once more after the
        // test, which would otherwise free everything twice.
        TearDown();
        surface = nullptr;
        renderer = nullptr;
        model = nullptr;
    }
}

// The layout is computed from the model and the display size alone, so no start() is needed. The
// side margins fit 0.025 x height with a floor of 20: 1080 gives 27, 1600 gives 40, and 600 gives
// 15, raised to 20.
TEST_F(Overlay, TouchLayoutScalesRowsToTheDisplay) {
    struct Case {
        float width, height, row_height, window_width;
        bool two_panes;
    } cases[] = {
        {1920, 1080, 92, 1920 - 2 * 27, true},    // 0.085 x 1080 = 91.8, raised to 92
        {2560, 1600, 124, 2560 - 2 * 40, true},   // 136 is cut to 124
        {800, 600, 92, 800 - 2 * 20, false},      // below the touch threshold of 900
    };
    // Kept apart from the fixture's model, which the second half of the test needs for the normal
    // menu, and therefore freed by hand below.
    SettingsMenuModel* touch = game_menu(kSettingsLayoutTouch);
    for (const Case& c : cases) {
        const SettingsOverlayLayout l = settings_overlay_layout(touch, c.width, c.height);
        EXPECT_TRUE(l.touch);
        EXPECT_FLOAT_EQ(l.theme.row_height, c.row_height) << c.width;
        EXPECT_FLOAT_EQ(l.window_width, c.window_width) << c.width;
        EXPECT_EQ(l.two_panes, c.two_panes) << c.width;
    }
    settings_menu_free(touch);
    model = game_menu();
    // Without the touch flag the row height does not follow the display: 44 at a height of 1080,
    // where touch gives 92.
    const SettingsOverlayLayout normal = settings_overlay_layout(model, 1920, 1080);
    EXPECT_FLOAT_EQ(normal.theme.row_height, 44);
    EXPECT_FLOAT_EQ(normal.window_width, 780);
}

// The gyro key prints 125 as a factor, while another range with the same value prints the plain
// number. A choice without a value list indexes its labels by value minus minimum: 2 - 1 = 1 is
// "Low", and 0 lies below the minimum. With a list the value is looked up: 9 is at index 2,
// "High", and 4 is not found. Actions and texts show their own wording although get fails.
TEST_F(Overlay, ValueTextsOfTheImmediateDrawing) {
    const char* const labels[] = {"Off", "Low", "High"};
    const int32_t values[] = {0, 5, 9};
    struct Case {
        SettingsItem item;
        bool known;
        int32_t value;
        const char* text;
    } cases[] = {
        {{"input.gyro_sensitivity", "M", "G", nullptr, kSettingsRange, 25, 400, 25, nullptr, 0, nullptr}, true, 125, "1.25x"},
        {{"other.range", "M", "R", nullptr, kSettingsRange, 0, 400, 25, nullptr, 0, nullptr}, true, 125, "125"},
        {{"other.range", "M", "R", nullptr, kSettingsRange, 0, 400, 25, nullptr, 0, nullptr}, false, 0, "Unavailable"},
        {{"act", "M", "A", nullptr, kSettingsAction, 0, 0, 1, nullptr, 0, nullptr}, false, 0, "OPEN"},
        {{"t", "M", "T", nullptr, kSettingsToggle, 0, 1, 1, nullptr, 0, nullptr}, true, 1, "On"},
        {{"c", "M", "C", nullptr, kSettingsChoice, 1, 3, 1, labels, 3, nullptr}, true, 2, "Low"},
        {{"c", "M", "C", nullptr, kSettingsChoice, 1, 3, 1, labels, 3, nullptr}, true, 0, "Unavailable"},
        {{"c", "M", "C", nullptr, kSettingsChoice, 0, 9, 1, labels, 3, values}, true, 9, "High"},
        {{"c", "M", "C", nullptr, kSettingsChoice, 0, 9, 1, labels, 3, values}, true, 4, "Unavailable"},
        {{"txt", "M", "X", nullptr, kSettingsText, 0, 0, 1, nullptr, 0, nullptr}, false, 0, "(not set)"},
    };
    model = game_menu();
    for (const Case& c : cases) {
        // Cases share keys, so the old value has to go first. The third case would otherwise still
        // read the 125 stored by the second.
        g_values.erase(c.item.key);
        if (c.known) g_values[c.item.key] = c.value;
        char out[96];
        settings_overlay_value_text(model, &c.item, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.item.key << " " << c.value;
    }
}

TEST_F(Overlay, FooterNamesTheControls) {
    model = game_menu();
    char footer[384];
    settings_footer_text(model, footer, sizeof footer);
    EXPECT_STREQ(footer, "Select  Select    Back  Back    D-pad / Arrows  Navigate");
    // The footer is put together anew on each call, so a label written straight into the
    // description shows at once.
    model->desc.accept_label = "A";
    model->desc.back_label = "B";
    settings_footer_text(model, footer, sizeof footer);
    EXPECT_STREQ(footer, "A  Select    B  Back    D-pad / Arrows  Navigate");
    // The touch text replaces the whole line; the labels "A" and "B" set above no longer appear.
    model->desc.layout_flags = kSettingsLayoutTouch;
    settings_footer_text(model, footer, sizeof footer);
    EXPECT_STREQ(footer, "Tap a section or setting");
}

// Vertices in the rows pane drawn in the button colour, at any alpha.
int button_vertices(ImGuiWindow* items) {
    // The mask removes the alpha byte, so a faded button still matches. With ImGui's default
    // packing the colour is 0x331C1E: blue 51, green 28, red 30.
    const ImU32 rgb = ImGui::ColorConvertFloat4ToU32(ImVec4(0.118f, 0.110f, 0.200f, 1.0f)) & 0x00FFFFFF;
    int n = 0;
    for (const ImDrawVert& v : items->DrawList->VtxBuffer) n += (v.col & 0x00FFFFFF) == rgb;
    return n;
}

TEST_F(Overlay, DisabledRangeHasNoButtons) {
    start(1280, 720);
    model = game_menu();
    settings_menu_open_section(model, "Audio");
    // The enabled pass comes first and must find vertices. That proves the colour is the one being
    // drawn, without which the zero of the disabled pass would mean nothing.
    for (bool disabled : {false, true}) {
        g_volume_disabled = disabled;
        frame();
        ImGuiWindow* items = window_named("##items");
        ASSERT_NE(items, nullptr);
        if (disabled) EXPECT_EQ(button_vertices(items), 0);
        else EXPECT_GT(button_vertices(items), 0);
        if (!disabled) save("settings_overlay_audio.png");
    }
    g_volume_disabled = false;
}

// A range row whose help is longer than the pane is wide: every glyph of its
// label, help and value stays left of the "-" button (the help wraps onto
// more lines), and none is lost.
TEST_F(Overlay, LongHelpWrapsShortOfTheRangeButtons) {
    const char* help = "Slot used by Save state and Load state (slots 1-9 also have function-key shortcuts).";
    const SettingsItem slot{"system.state_slot", "System", "State slot", help, kSettingsRange, 1, 9, 1,
                            nullptr,             0,        nullptr};
    RuntimeSettingsSchema schema{};
    schema.desc.get = get;
    schema.desc.set = set;
    schema.extra_items = &slot;
    schema.extra_count = 1;
    g_values = {{"system.state_slot", 1}};
    // At this width the help has to wrap, yet the window still has two panes, which the lookup of
    // "##items" below depends on.
    start(720, 480);
    ImGuiStyle& style = ImGui::GetStyle();
    // Textured lines would pass for glyphs in the count below, and anti-aliased fills add a fringe
    // of the same colour that would widen the measured button rectangles.
    style.AntiAliasedLines = style.AntiAliasedLinesUseTex = style.AntiAliasedFill = false;
    model = settings_menu_build(&schema);
    ASSERT_NE(model, nullptr);
    settings_menu_open_section(model, "System");
    frame();
    frame();
    save("settings_overlay_state_slot.png");
    ImGuiWindow* items = window_named("##items");
    ASSERT_NE(items, nullptr);
    const ImVector<ImDrawVert>& v = items->DrawList->VtxBuffer;
    const ImVector<ImDrawIdx>& idx = items->DrawList->IdxBuffer;
    const ImU32 button = ImGui::ColorConvertFloat4ToU32(ImVec4(0.118f, 0.110f, 0.200f, 1.0f)) & 0x00FFFFFF;
    std::vector<ImRect> buttons;
    // Each unbroken run of button-coloured vertices becomes one rectangle; vertices of another
    // colour between the two buttons end the run. The inner loop advances i to the first vertex
    // that differs, so the outer increment skips only a vertex already known not to match.
    for (int i = 0; i + 3 < v.Size; ++i)
        if ((v[i].col & 0x00FFFFFF) == button) {
            ImRect r(v[i].pos, v[i].pos);
            for (; i < v.Size && (v[i].col & 0x00FFFFFF) == button; ++i) r.Add(v[i].pos);
            buttons.push_back(r);
        }
    // An ASSERT, since the code below indexes both entries.
    ASSERT_EQ(buttons.size(), 2u) << "- and +";
    const float buttons_left = std::min(buttons[0].Min.x, buttons[1].Min.x);
    // With anti-aliasing off only glyphs are textured: two triangles each.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    int glyph_triangles = 0;
    // The indices are used without a command's vertex offset, which stays 0 while the list holds
    // fewer than 64K vertices.
    for (int i = 0; i + 2 < idx.Size; i += 3) {
        const ImDrawVert& a = v[idx[i]];
        // Untextured shapes give all their corners the white pixel's coordinates, so looking at
        // the first corner is enough.
        if (a.uv.x == white.x && a.uv.y == white.y) continue;
        ImRect tri(a.pos, a.pos);
        tri.Add(v[idx[i + 1]].pos);
        tri.Add(v[idx[i + 2]].pos);
        ++glyph_triangles;
        // The "-" and "+" glyphs are meant to lie on their buttons and are exempt from the limit.
        const bool in_button = buttons[0].Contains(tri) || buttons[1].Contains(tri);
        EXPECT_TRUE(in_button || tri.Max.x <= buttons_left)
            << "glyph at " << tri.Min.x << "," << tri.Min.y << " under the buttons from x " << buttons_left;
    }
    int expected = 0;
    // ImGui emits no quad for a space, so only the other characters count: "State slot" has nine,
    // which makes 18 triangles.
    for (const char* text : {"System", "State slot", help, "1", "-", "+"})
        for (const char* c = text; *c; ++c) expected += *c != ' ';
    EXPECT_EQ(glyph_triangles, 2 * expected);
}

// The number of frames must follow the frame time: about 90 at 30 fps and 720 at 240. The
// tolerance is one frame plus a little for rounding.
TEST_F(Overlay, ToastLastsThreeSecondsAtAnyFrameRate) {
    start(640, 480);
    model = game_menu();
    for (float fps : {30.0f, 50.0f, 60.0f, 144.0f, 240.0f, 23.976f}) {
        settings_menu_open_section(model, "System");
        settings_menu_show_toast(model, "Slot 3 is empty");
        ImGui::GetIO().DeltaTime = 1.0f / fps;
        int frames = 0;
        // The cap turns a toast that never ends into a failed check instead of a hang; the longest
        // expected run is 720 frames.
        while (model->toast_frames > 0 && frames < 2000) {
            build_frame();
            ++frames;
        }
        EXPECT_NEAR(frames / fps, 3.0, 1.0 / fps + 1e-3) << fps;
    }
}

TEST_F(Overlay, ClosedMenuDrawsOnlyTheStatusWindow) {
    start(640, 480);
    model = game_menu();
    frame();
    EXPECT_EQ(window_named("##sarvik-runtime-ui"), nullptr);
    EXPECT_EQ(pixel(2, 2) & 0xFFFFFF, 0xC8C8C8u);  // not dimmed
    settings_menu_set_status(model, "Recording", "frame 12");
    frame();
    frame();  // an auto-sized window takes its size from the frame before
    EXPECT_EQ(window_named("##sarvik-runtime-ui"), nullptr);
    ImGuiWindow* status = window_named("##sarvik-runtime-ui-toast");
    ASSERT_NE(status, nullptr);
    EXPECT_NEAR(status->Pos.x + status->Size.x / 2, 320, 1);  // ImGui rounds the position to whole pixels
    EXPECT_FLOAT_EQ(status->Pos.y, 24);
}

} // namespace
