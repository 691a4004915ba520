// Rules of the ASSIST TOOLS page that decide what it shows: the controller
// column on the PlayStation profile, the cell texts, the chord hint and the
// integer speed slider.
#include <gtest/gtest.h>

#include "blank_model.hpp"

#include <cstring>
#include <string>

#include "launcher/core/platform_profile.hpp"
#include "launcher/input/gamepad_slots.hpp"
#include "launcher/ui/assist_tools_page.hpp"

using namespace tolvane;

namespace {

using launcher_test::blank_model;

// Checks the page's rules by calling their functions directly, without drawing anything. Each test
// takes a blank model, sets the profile and the few settings a rule depends on, and compares the
// answer. Connected controllers are the exception: they are read from the global device list, so
// ConnectedPads raises its count for one scope and puts it back to 0 at the end, even when a test
// leaves early. The records themselves stay in the list; the count decides whether they are seen.
struct ConnectedPads {
    explicit ConnectedPads(int count) { g_gamepad_device_count = count; }
    ~ConnectedPads() { g_gamepad_device_count = 0; }
};

} // namespace

TEST(AssistToolsPage, PlayStationShowsTheControllerColumnOnlyForAConnectedGamepad) {
    LauncherModel* m = blank_model();
    // Without a model or a profile the answer is true: the column is hidden only where the
    // PlayStation rule applies.
    EXPECT_TRUE(assist_pad_capture_ready(nullptr));
    EXPECT_TRUE(assist_pad_capture_ready(m)) << "no profile";
    m->profile = launcher_platform_profile_by_id("gba");
    EXPECT_TRUE(assist_pad_capture_ready(m)) << "every other profile, even on the keyboard";

    m->profile = launcher_platform_profile_by_id("psx");
    // Source 1 is the keyboard and 2 a gamepad. The hint follows the source: here it asks for
    // another one, below it says the gamepad is missing.
    m->settings.player_source[0] = 1;
    EXPECT_FALSE(assist_pad_capture_ready(m));
    EXPECT_STREQ(assist_pad_hidden_text(m), "Controller shortcuts hidden: set Player 1's input source to a gamepad.");

    m->settings.player_source[0] = 2;
    // Player 1 wants instance 7 or the name Pad Pro. The connected record starts with neither, so
    // each can then be tried alone.
    m->device_instance[0] = 7;
    std::strcpy(m->device_name[0], "Pad Pro");
    g_gamepad_devices[0] = GamepadDeviceRecord{};
    g_gamepad_devices[0].instance_id = 3;
    std::strcpy(g_gamepad_devices[0].name, "Other Pad");
    {
        ConnectedPads pads(1);
        EXPECT_FALSE(assist_pad_capture_ready(m)) << "a different controller is connected";
        EXPECT_STREQ(assist_pad_hidden_text(m), "Controller shortcuts hidden: Player 1's gamepad is not connected.");
        g_gamepad_devices[0].instance_id = 7;
        EXPECT_TRUE(assist_pad_capture_ready(m)) << "by instance";
        // Takes the matching instance away again, so that just the name is left to match.
        g_gamepad_devices[0].instance_id = 3;
        std::strcpy(g_gamepad_devices[0].name, "Pad Pro");
        EXPECT_TRUE(assist_pad_capture_ready(m)) << "by the stored device name";
    }
    // The record still carries the matching name, but the count is back to 0.
    EXPECT_FALSE(assist_pad_capture_ready(m)) << "nothing connected";
}

TEST(AssistToolsPage, CellTextsAndTheChordHint) {
    LauncherModel* m = blank_model();
    EXPECT_STREQ(assist_key_label(0), "(unbound)");
    EXPECT_STREQ(assist_key_label(-3), "(unbound)");
    EXPECT_STREQ(assist_key_label(4), "A") << "scancode 4";
    EXPECT_STREQ(assist_key_label(1), "(unbound)") << "a scancode without a name";

    char text[128];
    m->profile = launcher_platform_profile_by_id("psx");
    m->assist_count = 2;
    // Codes from 1 to 999 are single inputs, which need Select held on the PlayStation profile and
    // get the prefix. 1003 is a chord, 1000 plus the button bits 3, and names its own buttons. 0
    // is unbound and gets none.
    struct Case {
        const char* profile;
        int32_t code;
        bool prefixed;
    } cases[] = {{"psx", 1, true}, {"psx", 101, true}, {"psx", 999, true}, {"psx", 1003, false},
                 {"psx", 0, false}, {"gba", 1, false}};
    for (const Case& c : cases) {
        m->profile = launcher_platform_profile_by_id(c.profile);
        std::string label = assist_pad_label(m, c.code, text, sizeof text);
        EXPECT_EQ(label.rfind("select + ", 0) == 0, c.prefixed) << c.profile << " " << c.code << ": " << label;
    }

    m->profile = launcher_platform_profile_by_id("psx");
    m->settings.assist_pads[0] = 1003;
    m->settings.assist_pads[1] = 1005;
    EXPECT_FALSE(assist_chord_hint_shown(m)) << "chords only";
    m->settings.assist_pads[1] = 12;
    EXPECT_TRUE(assist_chord_hint_shown(m));
    // The count limits which entries are looked at: with 1, the 12 at index 1 is left out and just
    // the chord at index 0 remains.
    m->assist_count = 1;
    EXPECT_FALSE(assist_chord_hint_shown(m)) << "the single button is past the shortcuts in use";
    m->assist_count = 2;
    m->profile = launcher_platform_profile_by_id("gba");
    EXPECT_FALSE(assist_chord_hint_shown(m)) << "other profiles need no Select";
}

TEST(AssistToolsPage, IntegerSpeedSliderOnlyForWholeSteps) {
    LauncherModel* m = blank_model();
    struct Case {
        // With a divisor of 1 or 0 the stored speeds are whole numbers and the slider fits. 10 and
        // 2 allow fractions, and the range 4..4 leaves nothing to slide.
        int32_t divisor, low, high;
        bool shown;
    } cases[] = {{1, 2, 10, true}, {0, 2, 10, true}, {10, 10, 50, false}, {2, 2, 10, false}, {1, 4, 4, false}};
    for (const Case& c : cases) {
        m->fast_forward_scale = c.divisor;
        m->assist_multiplier_min = c.low;
        m->assist_multiplier_max = c.high;
        EXPECT_EQ(assist_speed_slider_shown(m), c.shown) << c.divisor << " " << c.low << ".." << c.high;
    }
}
