// Fingers and the mouse on a hidden dummy-driver window: the pad's keys, the
// toggle button, forwarded touches, mouse multi-finger taps, and the guard
// after a touch opened the settings menu.
#include "host/pad_pointers.hpp"

#include <chrono>
#include <thread>

#include "host/input_polling.hpp"
#include "host/on_screen_pad.hpp"
#include "host/touch_state.hpp"
#include "input_fixture.hpp"
#include "menu/settings_menu_model.hpp"
#include "touch_fixture.hpp"

namespace {

using namespace tolvane;
using namespace input_test;
using touch_test::reported_kinds;

// Pushes SDL events and checks what a poll makes of them: pad keys, an action of the toggle, or
// touches handed on to touch_state(). Pointer slots remember the held fingers between polls. Keys
// come back active low in ten bits, so 0x3FF is nothing pressed, 0x3FE is A and 0x3FD is B,
// whereas pad_hit_test() sets bits for pressed keys. Two clocks are at work: g_ticks times the
// quiet period after the menu opens, while long presses run in real time.
constexpr float kMm = 3.7795277f;
// Stands still until a test adds to it, so both sides of the 250 ms limit can be tried to the
// millisecond.
uint32_t g_ticks = 1000;
uint32_t fake_ticks() { return g_ticks; }

// SDL gives finger positions as fractions of the window, so pixels are divided by its size.
// SDL_MOUSE_TOUCHID as the device marks a touch that SDL made from the mouse.
SDL_Event finger(Uint32 type, int64_t id, float x, float y, SDL_TouchID device = 1) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = device;
    e.tfinger.fingerId = id;
    e.tfinger.x = x / 1280.0f;
    e.tfinger.y = y / 720.0f;
    return e;
}

SDL_Event mouse_down(uint8_t button, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    e.button.which = which;
    e.button.state = SDL_PRESSED;
    e.button.x = 120;
    e.button.y = 80;
    return e;
}

class PadPointers : public InputWindow {
protected:
    void SetUp() override {
        InputWindow::SetUp();
        items.push_back({"k", "List", "Row", nullptr, kSettingsToggle, 0, 1, 1, nullptr, 0, nullptr});
        SettingsMenuDesc desc{};
        desc.items = items.data();
        desc.item_count = items.size();
        menu = settings_menu_create(&desc);
        touch_reset(touch_state());
        touch_set_timing(touch_state(), 350, 650);
        g_ticks = 1000;
    }
    void TearDown() override {
        // The base goes first, so the menu handed to the window is freed only after the base's own
        // teardown.
        InputWindow::TearDown();
        settings_menu_free(menu);
    }
    bool open(bool with_menu = false) {
        if (!create()) return false;
        HostWindowState& st = state();
        st.clock.ticks_ms = fake_ticks;
        // Set after create(), so that the positions in the tests do not depend on the display's
        // real density.
        st.layout_cache = {1280, 720, 160, 0, 960, 720, 0};
        st.touch_px_per_mm = kMm;
        st.touch_controls = true;
        st.pad_visible = true;
        if (with_menu) host_window_set_settings_menu(window_, menu);
        return true;
    }
    HostInputFrame poll() {
        HostInputFrame in;
        // Messages on stderr are gathered in log_, which tests search and print when they fail.
        log_ += test_support::capture_output([&] { in = host_window_poll_input(window_); }).err;
        return in;
    }
    int active_slots() {
        int n = 0;
        for (const PadPointerSlot& s : state().pad_pointers) n += s.active;
        return n;
    }
    PadLayout layout() { return pad_layout(state()); }

    std::vector<SettingsItem> items;
    SettingsMenuModel* menu = nullptr;
};

TEST_F(PadPointers, FingersPressPadKeysAndSlideAcrossThem) {
    ASSERT_TRUE(open()) << log_;
    const PadLayout l = layout();
    push(finger(SDL_FINGERDOWN, 1, l.a_x, l.a_y));
    EXPECT_EQ(poll().keys, 0x3FE);
    push(finger(SDL_FINGERMOTION, 1, l.b_x, l.b_y));
    EXPECT_EQ(poll().keys, 0x3FD);
    push(finger(SDL_FINGERDOWN, 2, l.dpad_x, l.dpad_y - l.dpad_half));
    // The keys of both slots are combined: B from the first finger, Up from the second.
    EXPECT_EQ(poll().keys, 0x3FD & ~kPadUp);
    push(finger(SDL_FINGERUP, 1, l.b_x, l.b_y));
    // Finger 2 lifts over B, far from where it went down. That frees its Up and does not press B.
    push(finger(SDL_FINGERUP, 2, l.b_x, l.b_y));
    EXPECT_EQ(poll().keys, 0x3FF);
    EXPECT_EQ(active_slots(), 0);
    EXPECT_EQ(touch_state().events_total, 0u) << "pad presses are not forwarded";

    state().pad_visible = false;
    push(finger(SDL_FINGERDOWN, 3, l.a_x, l.a_y));
    EXPECT_EQ(poll().keys, 0x3FF) << "a hidden pad presses nothing";
}

TEST_F(PadPointers, OtherFingersAndTheMouseAreForwardedToTouchEmulation) {
    ASSERT_TRUE(open()) << log_;
    push(finger(SDL_FINGERDOWN, 0x80000005, 640, 360));
    push(finger(SDL_FINGERUP, 0x80000005, 640, 360));
    push(finger(SDL_FINGERDOWN, 0, 160, 0, SDL_MOUSE_TOUCHID));
    push(finger(SDL_FINGERUP, 0, 160, 0, SDL_MOUSE_TOUCHID));
    poll();
    const JsonValue v = touch_test::parse(touch_events_json(touch_state(), 0, 0));
    // A reference into v, so v has to stay alive while the list is used.
    const auto& list = v.find("events")->items;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].find("pointer")->number, 5) << "the top bit cleared";
    EXPECT_EQ(json_get_string(list[0], "source", ""), "finger");
    // The picture's middle, (640 - 160) / 960 = 0.5 across and 360 / 720 = 0.5 down, becomes (120,
    // 80) in a view of 240 by 160.
    EXPECT_EQ(list[0].find("vx")->number, 120);
    EXPECT_EQ(list[0].find("vy")->number, 80);
    EXPECT_TRUE(list[0].find("in_view")->boolean);
    EXPECT_EQ(json_get_string(list[2], "source", ""), "mouse");
    EXPECT_EQ(reported_kinds(touch_gestures_json(touch_state(), 0, 0)), (std::vector<std::string>{"tap", "tap"}));
}

TEST_F(PadPointers, TheMenuOpenedUnderTwoFingersBlocksPointersUntilBothLiftAndAQuietTime) {
    ASSERT_TRUE(open(true)) << log_;
    const PadLayout l = layout();
    // Finger 1 holds a pad key and finger 2 a forwarded touch. Both take a slot, so both count as
    // held when the menu opens.
    push(finger(SDL_FINGERDOWN, 1, l.a_x, l.a_y));
    push(finger(SDL_FINGERDOWN, 2, 640, 360));  // forwarded
    poll();
    ASSERT_EQ(active_slots(), 2);
    host_window_open_menu(state());
    EXPECT_TRUE(settings_menu_is_open(menu));
    EXPECT_EQ(state().menu_held_pointers, 2);
    EXPECT_EQ(active_slots(), 0) << "no pad key stays pressed under the menu";
    EXPECT_TRUE(touch_active_points(touch_state()).empty()) << "touch pointers cancelled";
    settings_menu_close(menu);

    push(finger(SDL_FINGERUP, 1, l.a_x, l.a_y));
    // One finger lifts and one lands, 2 - 1 + 1 = 2: the new one is counted although its press is
    // swallowed, so its lift must be awaited too.
    push(finger(SDL_FINGERDOWN, 3, l.a_x, l.a_y));
    EXPECT_EQ(poll().keys, 0x3FF) << "swallowed while fingers are held";
    EXPECT_EQ(state().menu_held_pointers, 2);
    push(finger(SDL_FINGERUP, 2, 640, 360));
    push(finger(SDL_FINGERUP, 3, l.a_x, l.a_y));
    poll();
    EXPECT_EQ(state().menu_held_pointers, 0);
    // The last lift was at 1000, so 1249 is still too early. Finger 4's lift starts the wait
    // again, and the press at 1500 comes 251 ms after it.
    g_ticks += 249;
    push(finger(SDL_FINGERDOWN, 4, l.a_x, l.a_y));
    EXPECT_EQ(poll().keys, 0x3FF) << "quiet for 250 ms after the last lift";
    push(finger(SDL_FINGERUP, 4, l.a_x, l.a_y));
    poll();
    g_ticks += 251;  // that up restarted the quiet time
    push(finger(SDL_FINGERDOWN, 5, l.a_x, l.a_y));
    EXPECT_EQ(poll().keys, 0x3FE);

    // Opened with no finger down: 250 ms of quiet.
    push(finger(SDL_FINGERUP, 5, l.a_x, l.a_y));
    poll();
    host_window_open_menu(state());
    settings_menu_close(menu);
    EXPECT_EQ(state().menu_held_pointers, 0);
    // The wait began with the opening at 1500, so 1700 is too early. Finger 7 then comes 300 ms
    // after finger 6's lift.
    g_ticks += 200;
    push(finger(SDL_FINGERDOWN, 6, l.a_x, l.a_y));
    EXPECT_EQ(poll().keys, 0x3FF);
    push(finger(SDL_FINGERUP, 6, l.a_x, l.a_y));
    poll();
    g_ticks += 300;
    push(finger(SDL_FINGERDOWN, 7, l.a_x, l.a_y));
    EXPECT_EQ(poll().keys, 0x3FE);
}

TEST_F(PadPointers, ATapOnTheToggleFlipsThePadAndADragMovesIt) {
    ASSERT_TRUE(open()) << log_;
    state().policies.game_touch = true;
    PadLayout l = layout();
    const float cx = l.toggle_rect.x + l.toggle_rect.w / 2, cy = l.toggle_rect.y + l.toggle_rect.h / 2;
    push(finger(SDL_FINGERDOWN, 1, cx, cy));
    // Two pixels of movement still count as a tap.
    push(finger(SDL_FINGERUP, 1, cx + 2, cy));
    poll();
    EXPECT_FALSE(state().pad_visible);
    EXPECT_NE(log_.find("host_window: touch pad hidden"), std::string::npos) << log_;
    push(finger(SDL_FINGERDOWN, 1, cx, cy));
    push(finger(SDL_FINGERUP, 1, cx, cy));
    poll();
    EXPECT_TRUE(state().pad_visible);

    // Grabbed 5 pixels right of the centre and released at x = 645, so the centre lands on 645 - 5
    // = 640. The grab was level with the centre, hence 365 for y.
    push(finger(SDL_FINGERDOWN, 2, cx + 5, cy));
    push(finger(SDL_FINGERMOTION, 2, 645, 365));
    push(finger(SDL_FINGERUP, 2, 645, 365));
    poll();
    EXPECT_TRUE(state().pad_visible) << "a drag does not flip";
    EXPECT_TRUE(state().prefs.toggle_saved);
    // The layout is a copy computed from the state, so it has to be taken again after the move.
    l = layout();
    EXPECT_NEAR(l.toggle_rect.x + l.toggle_rect.w / 2, 640, 0.5f) << "the grab offset is kept";
    EXPECT_NEAR(l.toggle_rect.y + l.toggle_rect.h / 2, 365, 0.5f);
}

TEST_F(PadPointers, MouseButtonsStandInForMultiFingerTapsWithEmulation) {
    ASSERT_TRUE(open()) << log_;
    push(mouse_down(SDL_BUTTON_RIGHT));
    poll();
    EXPECT_TRUE(reported_kinds(touch_gestures_json(touch_state(), 0, 0)).empty()) << "emulation off";
    state().policies.touch_emulation = true;
    // Right stands for two fingers and Middle for three. Left adds no gesture, and neither does
    // the last click: SDL_TOUCH_MOUSEID marks it as made from a touch, so it must not count a
    // second time.
    push(mouse_down(SDL_BUTTON_RIGHT));
    push(mouse_down(SDL_BUTTON_MIDDLE));
    push(mouse_down(SDL_BUTTON_LEFT));
    push(mouse_down(SDL_BUTTON_RIGHT, SDL_TOUCH_MOUSEID));
    poll();
    const JsonValue v = touch_test::parse(touch_gestures_json(touch_state(), 0, 0));
    const auto& list = v.find("gestures")->items;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(json_get_string(list[0], "kind", ""), "two_finger_tap");
    EXPECT_EQ(list[0].find("fingers")->number, 2);
    EXPECT_EQ(json_get_string(list[0], "source", ""), "mouse");
    EXPECT_EQ(json_get_string(list[1], "kind", ""), "three_finger_tap");
    EXPECT_EQ(list[1].find("fingers")->number, 3);
}

TEST_F(PadPointers, BackAndLongPressGesturesOpenTheMenu) {
    ASSERT_TRUE(open(true)) << log_;
    push(key_down(SDLK_BACKSPACE));
    poll();
    EXPECT_FALSE(settings_menu_is_open(menu)) << "Backspace is back only with emulation";
    state().policies.touch_emulation = true;
    push(key_down(SDLK_BACKSPACE));
    poll();
    EXPECT_TRUE(settings_menu_is_open(menu));
    settings_menu_close(menu);

    // The menu's opening began a quiet period on this clock; without the step finger 9 would be
    // swallowed.
    g_ticks += 1000;
    touch_set_timing(touch_state(), 350, 200);
    push(finger(SDL_FINGERDOWN, 9, 640, 360));
    poll();
    EXPECT_FALSE(settings_menu_is_open(menu));
    // A real wait, since g_ticks does not drive long presses: 300 ms exceeds the 200 set above.
    // The following poll gets no new event and still has to notice the held finger.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    poll();
    EXPECT_TRUE(settings_menu_is_open(menu)) << "a long press the game leaves to the host";
    EXPECT_EQ(state().menu_held_pointers, 1);
}

} // namespace
