// Rules of the settings panels that do not need a window: the two-column
// threshold, the hotkey set and grid, the audio buffer and the solar gauge.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "headless_page.hpp"
#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "mods/mod_service_table.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/ui/audio_page.hpp"
#include "launcher/ui/hotkeys_page.hpp"
#include "launcher/ui/input_page.hpp"
#include "launcher/ui/launcher_page.hpp"
#include "launcher/ui/settings_page.hpp"
#include "launcher/ui/settings_rows.hpp"
#include "launcher/ui/solar_page.hpp"

using namespace tolvane;

namespace {

// Checks the layout sums, value mappings and visibility rules behind the settings panels, mostly
// by calling them with plain numbers. blank_model returns one static model and wipes it on each
// call, so a test asks for it once and then sets the fields it needs. Text measuring runs inside
// an ImGuiFrame, and the last two tests draw whole panels in a HeadlessPage and find or click
// their texts. The audio test answers the panel through Host, whose static state has to be reset
// before each pass.
LauncherModel* blank_model() {
    static LauncherModel model;
    std::memset(&model, 0, sizeof model);
    return &model;
}

int bits(uint32_t mask) {
    int n = 0;
    // mask & (mask - 1) clears the lowest set bit, so the loop runs once for each one: 0b1010
    // becomes 0b1000, then 0, giving 2.
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

} // namespace

TEST(SettingsPage, TwoColumnsNeedRoomForTheWidestLabelAndAControl) {
    // CalcTextSize needs the frame's font, so the frame has to exist before the label is measured.
    test_support::ImGuiFrame frame;
    float gap = 16;
    // half = (avail - gap) / 2 must reach the label width + 150 + 3 gaps.
    float need = 2 * (ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap) + gap;
    EXPECT_TRUE(settings_fit_two_columns(need, gap));
    EXPECT_FALSE(settings_fit_two_columns(need - 1, gap));
    // 1084 units give halves of 534, which leaves 336 for the label after 150 + 48. At 684 the
    // halves are 334 and only 136 remain, too little for it.
    EXPECT_TRUE(settings_fit_two_columns(1100 - 2 * 8, gap)) << "the 1100-unit window";
    EXPECT_FALSE(settings_fit_two_columns(700 - 2 * 8, gap)) << "the 700-unit window";
}

TEST(SettingsRows, ControlSitsFlushRightUnlessTheLabelCrowdsIt) {
    // A 400-unit page, a 150-unit control and a 120-unit label: 280 remain after the label.
    EXPECT_FLOAT_EQ(120 + control_offset(280, 150, 16), 250);
    // A 380-unit label leaves 20: the control starts one label gap after it.
    EXPECT_FLOAT_EQ(control_offset(20, 150, 16), 16);
    // Width: never below 150, never wider than the room when the room exceeds 150.
    EXPECT_FLOAT_EQ(control_width_rule(40, 4, 19, false, 400, 120, 16), 150);
    // The 200-unit text gains 4 on either side and, with the flag set, another 19, which makes
    // 227. The next call wants 308 but has only 400 - 120 - 16 = 264 units of room. In the last
    // one the room is 114, and the 150 minimum wins over it.
    EXPECT_FLOAT_EQ(control_width_rule(200, 4, 19, true, 400, 120, 16), 227);
    EXPECT_FLOAT_EQ(control_width_rule(300, 4, 19, false, 400, 120, 16), 264);
    EXPECT_FLOAT_EQ(control_width_rule(300, 4, 19, false, 250, 120, 16), 150) << "overflows rather than shrink";
    // A label without a help text gives null, which callers have to expect.
    EXPECT_EQ(setting_label_help("Run-ahead"), nullptr);
    EXPECT_NE(setting_label_help("Volume"), nullptr);
}

TEST(SettingsRows, APathIsCutToTheRoomBeforeBrowseButNeverBelow50) {
    // 78 units and the gap are kept free for Browse. At 136 exactly 50 remain; at 100 it would be
    // 14, so the minimum takes over.
    EXPECT_FLOAT_EQ(path_fit_width(400, 8), 400 - 78 - 8);
    EXPECT_FLOAT_EQ(path_fit_width(136, 8), 50);
    EXPECT_FLOAT_EQ(path_fit_width(100, 8), 50);
}

TEST(HotkeysPage, SetFollowsTheProfileAndTheSolarSensor) {
    LauncherModel* m = blank_model();
    // Without a profile the low eleven bits are set.
    EXPECT_EQ(hotkey_set_mask(m), 0x7ffu) << "no profile";
    m->profile = launcher_platform_profile_by_id("gba");
    EXPECT_EQ(bits(hotkey_set_mask(m)), 8);
    m->offers_solar = 1;
    EXPECT_EQ(bits(hotkey_set_mask(m)), 11);
    m->offers_open_launcher_hotkey = 1;
    // 0x3f5 is the GBA's eight hotkeys, with bits 1, 3 and 10 left out. 0x3800 adds the three
    // solar ones, and 0x10000 is Open launcher.
    EXPECT_EQ(hotkey_set_mask(m), 0x3f5u | 0x3800u | 0x10000u) << "plus Open launcher";
    struct Case {
        float width;
        int columns;
    } cases[] = {{250, 1}, {559, 1}, {600, 2}, {840, 3}, {2000, 3}};
    // The width is not the only limit: at 2000 units there are still three columns.
    for (const Case& c : cases) EXPECT_EQ(hotkey_columns(c.width), c.columns) << c.width;
}

TEST(HotkeysPage, SameKeyTwiceNamesTheFirstOtherHotkey) {
    LauncherModel* m = blank_model();
    m->profile = launcher_platform_profile_by_id("gba");
    uint32_t mask = hotkey_set_mask(m);
    std::strcpy(m->hotkey_labels[0], "F11");
    std::strcpy(m->hotkey_labels[4], "Tab");
    std::strcpy(m->hotkey_labels[9], "F11");
    // Hotkey n is bit n of the mask. Bit 1 is clear here, so this "Tab" must not make hotkey 4 a
    // duplicate.
    std::strcpy(m->hotkey_labels[1], "Tab");  // Reset is not in the GBA set
    // The pair is reported from both sides, each naming the other and not itself.
    EXPECT_EQ(hotkey_duplicate_of(m, mask, 0), 9);
    EXPECT_EQ(hotkey_duplicate_of(m, mask, 9), 0);
    EXPECT_EQ(hotkey_duplicate_of(m, mask, 4), -1);
    // Unbound hotkeys are not flagged, whether empty or spelled out.
    std::strcpy(m->hotkey_labels[5], "(unbound)");
    EXPECT_EQ(hotkey_duplicate_of(m, mask, 5), -1);
    // Hotkey 6 was never given a label, so it is the empty case.
    EXPECT_EQ(hotkey_duplicate_of(m, mask, 6), -1);
}

TEST(AudioPage, BufferPositionsAndCaptions) {
    struct Case {
        int value, position;
        const char* caption;
    } cases[] = {{7, 0, "Experimental"},   {20, 0, "Experimental / Unstable"}, {21, 0, "Experimental"},
                 {69, 9, "Experimental"},  {70, 10, "Recommended"},           {73, 10, "More reserve"},
                 {180, 32, "More reserve"}, {250, 32, "More reserve"}};
    for (const Case& c : cases) {
        // Positions are steps of 5 ms from 20, rounded down and held to 0 to 32: 69 gives 9, 73
        // gives 10, and 250 stops at 32. The caption goes by the value and not by the position, so
        // 20 and 21 share position 0 but read differently, as do 70 and 73.
        EXPECT_EQ(audio_buffer_position(c.value), c.position) << c.value;
        EXPECT_STREQ(audio_buffer_caption(c.value), c.caption) << c.value;
    }
    // 73 lies between steps and counts as position 10, so one step on is 20 + 11 * 5 = 75, not 78.
    EXPECT_EQ(audio_buffer_value(audio_buffer_position(73) + 1), 75) << "one step on from 73";
    EXPECT_EQ(audio_buffer_value(0), 20);
    EXPECT_EQ(audio_buffer_value(32), 180);
}

TEST(SolarPage, FullSunBelowOneReadsAsNineHundred) {
    // Zero and negative values count as not set and show the default, while 1 is already taken as
    // it stands.
    EXPECT_EQ(solar_full_sun_shown(0), 900);
    EXPECT_EQ(solar_full_sun_shown(-4), 900);
    EXPECT_EQ(solar_full_sun_shown(1), 1);
    EXPECT_EQ(solar_full_sun_shown(650), 650);
}

TEST(InputPage, ShownForAnyOfItsSwitches) {
    LauncherModel* m = blank_model();
    // The list ends with a null pointer. "input" is in it from the start, so the lookup's null
    // result below comes from the page being unavailable and not from a missing name.
    const char* const list[] = {"video", "input", nullptr};
    EXPECT_FALSE(input_page_available(m));
    EXPECT_EQ(launcher_page_lookup(list, "input", m), nullptr);
    m->profile = launcher_platform_profile_by_id("psx");
    m->max_players = 2;
    EXPECT_FALSE(input_page_available(m)) << "a multitap needs more than two seats";
    m->max_players = 8;
    EXPECT_TRUE(input_page_available(m));
    ASSERT_NE(launcher_page_lookup(list, "input", m), nullptr);
    EXPECT_NE(launcher_page_lookup(list, "input", m)->draw, nullptr);
    m->profile = launcher_platform_profile_by_id("gba");
    EXPECT_FALSE(input_page_available(m)) << "the multitap is the PlayStation's";
    // The model still has eight seats and no multitap, so the stylus switch alone brings the page
    // back.
    m->offers_virtual_stylus = 1;
    EXPECT_TRUE(input_page_available(m));
}

namespace audio_buffer {

// A mod catalogue with the low-latency audio feature: its buffer target and
// a diagnostics switch; stores are recorded.
struct Host {
    // The table's functions take no Host object, so what they share is static. locked is read on
    // each option query and must be set before the page draws.
    static inline bool locked = false;
    static inline std::vector<std::string> stored;
    static int32_t count(void*) { return 1; }
    static int32_t feature(void*, int32_t, ModFeatureInfo* out) {
        std::snprintf(out->package_id, sizeof out->package_id, "psx.audio.low-latency");
        std::snprintf(out->feature_id, sizeof out->feature_id, "low-latency-audio");
        std::snprintf(out->name, sizeof out->name, "Low latency");
        out->enabled = 1;
        out->option_count = 2;
        return 1;
    }
    static int32_t option(void*, const char*, const char*, int32_t i, ModOptionInfo* out) {
        // Option 0 is the numeric target with its range and step; any other index is answered as
        // the diagnostics switch.
        if (i == 0) {
            std::snprintf(out->id, sizeof out->id, "target_ms");
            std::snprintf(out->value, sizeof out->value, "45");
            out->type = 2;
            out->min = 20;
            out->max = 180;
            out->step = 5;
            out->read_only = locked;
        } else {
            std::snprintf(out->id, sizeof out->id, "diagnostics");
            std::snprintf(out->label, sizeof out->label, "Log buffer underruns");
            std::snprintf(out->value, sizeof out->value, "false");
            out->type = 0;
        }
        return 1;
    }
    static int32_t set(void*, const char*, const char*, const char* id, const char* value) {
        // The change is logged but not applied, so option keeps reporting 45 whatever is stored.
        stored.push_back(std::string(id) + "=" + value);
        return 1;
    }
};

} // namespace audio_buffer

// The buffer target takes no change while locked; the diagnostics option
// is drawn with the mod pages' row.
TEST(AudioPage, BufferTargetHonoursItsLockAndDiagnosticsHasItsRow) {
    using audio_buffer::Host;
    launcher_test::WorkingFolder folder("audio_buffer");
    // The empty braces zero the table, so entries not filled in below are null and not garbage.
    ModServiceTable table{};
    table.feature_count = Host::count;
    table.get_feature = Host::feature;
    table.get_option = Host::option;
    table.set_option_value = Host::set;
    table.set_feature_enabled = [](void*, const char*, const char*, int32_t) { return int32_t(1); };
    auto m = launcher_test::hosted_model(nullptr);
    m->mod_table = &table;
    const LauncherTheme theme = launcher_theme_for("psx");
    for (bool locked : {false, true}) {
        Host::locked = locked;
        Host::stored.clear();
        test_support::HeadlessPage page([&] { draw_audio_controls(m.get(), theme); });
        EXPECT_TRUE(page.shows("45 ms - Experimental")) << locked;
        EXPECT_TRUE(page.shows("Log buffer underruns")) << locked;
        // The button can be clicked in both passes. While locked the click must store nothing, so
        // the lock is checked by the empty log and not by a missing button.
        EXPECT_TRUE(page.click("Reset to Defaults")) << locked;
        // Unlocked, the reset stores 70, the value captioned "Recommended", and stores it just
        // once.
        EXPECT_EQ(Host::stored, locked ? std::vector<std::string>{} : std::vector<std::string>{"target_ms=70"})
            << (locked ? "locked" : "unlocked");
    }
}

TEST(SettingsPage, TheSaveHintWhenTheModelAsksForIt) {
    launcher_test::WorkingFolder folder("settings_save_hint");
    auto m = launcher_test::hosted_model(nullptr);
    const LauncherTheme theme = launcher_theme_for("gba");
    // The lambda holds the model by reference and draws it anew, so a flag changed after the page
    // is made shows in later checks.
    test_support::HeadlessPage page([&] { draw_settings_page(m.get(), theme); });
    const char* hint = "Changes are saved when you press Play or close the launcher.";
    EXPECT_FALSE(page.shows(hint));
    // Shows that the page was drawn at all, so the hint's absence above is not just a blank page.
    EXPECT_TRUE(page.shows("DISPLAY"));
    m->settings_save_hint = 1;
    EXPECT_TRUE(page.shows(hint));
}
