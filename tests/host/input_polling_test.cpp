// The event pump and the sampling after it, on the dummy driver: events
// are pushed into SDL's queue, the keyboard, mouse, gyro sensors and clock
// are the test's own.
#include "host/input_polling.hpp"

#include "input_fixture.hpp"

namespace {

using namespace input_test;
using tolvane::HostInputFrame;

// The readings the poll takes, set by each test.
struct Readings {
    // Indexed by SDL scancode, with 1 for a key that is held.
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    uint16_t mods = 0;
    uint32_t mouse_buttons = 0;
    int mouse_dx = 0;
    bool device_gyro = false, controller_gyro = false;
    float device_z = 0, controller_z = 0;
    uint32_t now = 0;
};
// The replacement sources are free functions with no access to the fixture, so they share this
// global. SetUp resets it, which keeps one test's held keys out of the next.
Readings g_read;

const uint8_t* keyboard(int* count) {
    *count = SDL_NUM_SCANCODES;
    return g_read.keys;
}
uint16_t modifiers() { return g_read.mods; }
uint32_t mouse(int* dx, int* dy) {
    *dx = g_read.mouse_dx;
    *dy = 0;
    return g_read.mouse_buttons;
}
// z is written even when the function reports no sensor. The "no sensor" case relies on this to
// show that the poll goes by the return value and not by z.
bool device_gyro(tolvane::HostWindowState&, float* z) {
    *z = g_read.device_z;
    return g_read.device_gyro;
}
bool controller_gyro(tolvane::HostWindowState&, float* z) {
    *z = g_read.controller_z;
    return g_read.controller_gyro;
}
uint32_t ticks() { return g_read.now; }

// The sources and the clock are replaced after create(), because they live in the state that the
// window owns. Key presses reach the poll as SDL events, while held keys, the mouse and the gyros
// come from g_read.
class Polling : public InputWindow {
protected:
    void SetUp() override {
        InputWindow::SetUp();
        g_read = Readings{};
        ASSERT_TRUE(create()) << log_;
        // The functions are assigned by position, so their order has to follow the members of
        // sources.
        state().input.sources = {keyboard, modifiers, mouse, device_gyro, controller_gyro};
        state().clock.ticks_ms = ticks;
        // Creating the window can queue events of its own; they are dropped here so that the first
        // poll sees just what the test pushed.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    HostInputFrame poll() {
        HostInputFrame in;
        // The log is replaced and not appended, so after each call log_ holds the output of that
        // one poll.
        log_ = test_support::capture_output([&] { in = tolvane::host_window_poll_input(window_); }).err;
        return in;
    }
    HostInputFrame poll_after(SDL_Event e) {
        push(e);
        return poll();
    }
};

// A default HostWindow has no window behind it, and quit = 1 lets a caller's loop end. The key
// mask is active low: 0x3FF has all ten bits set, which means nothing is pressed.
TEST_F(Polling, DisabledHandleQuitsWithNothingPressed) {
    tolvane::HostWindow none;
    const HostInputFrame in = tolvane::host_window_poll_input(none);
    EXPECT_EQ(in.quit, 1);
    EXPECT_EQ(in.keys, 0x3FF);
}

// F1 to F9 name slots 1 to 9, and 0 means no request. Either Shift key turns the load into a save,
// while Ctrl does not, so Ctrl+F1 still loads slot 1. F10 lies past the last slot and does
// nothing.
TEST_F(Polling, SlotKeys) {
    const struct {
        SDL_Event event;
        int32_t save, load;
    } cases[] = {
        {key_down(SDLK_F3, KMOD_LSHIFT), 3, 0}, {key_down(SDLK_F3), 0, 3},
        {key_down(SDLK_F9, KMOD_RSHIFT), 9, 0}, {key_down(SDLK_F1, KMOD_CTRL), 0, 1},
        {key_down(SDLK_F10), 0, 0},             {key_down(SDLK_F10, KMOD_SHIFT), 0, 0},
        {key_down(SDLK_F3, 0, true), 0, 0},  // a repeat is no press
    };
    for (const auto& c : cases) {
        const HostInputFrame in = poll_after(c.event);
        EXPECT_EQ(in.save_slot, c.save) << SDL_GetKeyName(c.event.key.keysym.sym) << " mod " << c.event.key.keysym.mod;
        EXPECT_EQ(in.load_slot, c.load) << SDL_GetKeyName(c.event.key.keysym.sym) << " mod " << c.event.key.keysym.mod;
        EXPECT_EQ(in.quit, 0);
    }
}

// Left and right modifiers count as the same one and Caps Lock is ignored, but an extra Ctrl or
// Shift stops the match. That is why Ctrl+Shift+P does not fire a hotkey set to Shift+P.
TEST_F(Polling, HotkeysFireOnTheirExactModifiers) {
    // Two hotkeys on one key both fire.
    state().input.hotkeys[tolvane::kHotkeyVolumeUp] = {SDLK_u, 0};
    state().input.hotkeys[tolvane::kHotkeySolarBrighter] = {SDLK_u, 0};
    state().input.hotkeys[tolvane::kHotkeySolarLive] = {SDLK_l, tolvane::kHotkeyCtrl};
    const struct {
        const char* name;
        SDL_Event event;
        // The member pointer lets one table check a different output field in each row.
        uint8_t HostInputFrame::*field;
        bool fires;
    } cases[] = {
        {"Shift+P pauses", key_down(SDLK_p, KMOD_LSHIFT), &HostInputFrame::toggle_pause, true},
        {"right Shift too", key_down(SDLK_p, KMOD_RSHIFT), &HostInputFrame::toggle_pause, true},
        {"Ctrl+Shift+P does not", key_down(SDLK_p, KMOD_LSHIFT | KMOD_LCTRL), &HostInputFrame::toggle_pause, false},
        {"P alone does not", key_down(SDLK_p), &HostInputFrame::toggle_pause, false},
        {"Shift+P repeat", key_down(SDLK_p, KMOD_LSHIFT, true), &HostInputFrame::toggle_pause, false},
        {"Alt+Return", key_down(SDLK_RETURN, KMOD_RALT), &HostInputFrame::toggle_fullscreen, true},
        {"F", key_down(SDLK_f), &HostInputFrame::toggle_fps, true},
        {"F with Caps Lock", key_down(SDLK_f, KMOD_CAPS), &HostInputFrame::toggle_fps, true},
        {"Shift+F", key_down(SDLK_f, KMOD_LSHIFT), &HostInputFrame::toggle_fps, false},
        {"U volume", key_down(SDLK_u), &HostInputFrame::volume_up, true},
        {"U solar", key_down(SDLK_u), &HostInputFrame::solar_raise, true},
        {"Ctrl+L", key_down(SDLK_l, KMOD_RCTRL), &HostInputFrame::solar_release, true},
        {"L", key_down(SDLK_l), &HostInputFrame::solar_release, false},
    };
    for (const auto& c : cases) EXPECT_EQ(poll_after(c.event).*c.field, c.fires ? 1 : 0) << c.name;
}

// solar_raise is a count and not a flag: two presses and a repeat handled in one poll give 2, and
// the next poll starts from 0 again.
TEST_F(Polling, EveryPressInOnePassCounts) {
    state().input.hotkeys[tolvane::kHotkeySolarBrighter] = {SDLK_k, 0};
    push(key_down(SDLK_k));
    push(key_down(SDLK_k, 0, true));  // a repeat is no press
    push(key_down(SDLK_k));
    EXPECT_EQ(poll().solar_raise, 2);
    EXPECT_EQ(poll().solar_raise, 0) << "counted once";
}

// Escape quits here because no settings menu is attached to the window.
TEST_F(Polling, QuittingAndBackgroundEvents) {
    SDL_Event close = plain_event(SDL_WINDOWEVENT);
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event moved = plain_event(SDL_WINDOWEVENT);
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    const struct {
        const char* name;
        SDL_Event event;
        uint8_t quit, terminating;
    } cases[] = {
        {"quit", plain_event(SDL_QUIT), 1, 0},        {"close", close, 1, 0},
        {"moved", moved, 0, 0},                        {"escape", key_down(SDLK_ESCAPE), 1, 0},
        {"terminating", plain_event(SDL_APP_TERMINATING), 1, 1},
    };
    for (const auto& c : cases) {
        const HostInputFrame in = poll_after(c.event);
        EXPECT_EQ(in.quit, c.quit) << c.name;
        EXPECT_EQ(in.terminating, c.terminating) << c.name;
    }
    // Background is reported once until the suspension clears the mark.
    EXPECT_EQ(poll_after(plain_event(SDL_APP_WILLENTERBACKGROUND)).background, 1);
    // The first notice has already marked the window as suspended, so the second one that follows
    // it is not reported again.
    EXPECT_EQ(poll_after(plain_event(SDL_APP_DIDENTERBACKGROUND)).background, 0);
    // Clearing the mark by hand stands in for the end of a suspension; with it still set, the next
    // event would also read 0.
    state().policies.suspended = false;
    EXPECT_EQ(poll_after(plain_event(SDL_APP_DIDENTERBACKGROUND)).background, 1);
}

TEST_F(Polling, HeldKeysClearTheirBits) {
    EXPECT_EQ(poll().keys, 0x3FF);
    g_read.keys[SDL_SCANCODE_X] = g_read.keys[SDL_SCANCODE_RIGHT] = 1;
    // X is bit 0 and Right is bit 4, so 0x3FF loses 0x001 and 0x010 and becomes 0x3EE.
    EXPECT_EQ(poll().keys, 0x3EE);
    g_read.keys[SDL_SCANCODE_C] = g_read.keys[SDL_SCANCODE_RSHIFT] = 1;
    // C is bit 9 and right Shift is bit 2, which takes a further 0x204 away and leaves 0x1EA.
    EXPECT_EQ(poll().keys, 0x1EA);
    // An unbound input ignores the scancode 0 entry.
    state().input.key_bindings[1] = 0;
    // B is bound to 0 and entry 0 now reads as held. If the poll looked it up like any other
    // scancode, bit 1 would clear and the mask would be 0x1E8.
    g_read.keys[0] = 1;
    EXPECT_EQ(poll().keys, 0x1EA);
}

// Fast forward is sampled from the held keys and not from press events. Shift blocks the Tab
// hotkey, which is set without modifiers, but has no effect on the assist key.
TEST_F(Polling, TurboIsHeldWithoutShiftAndTheAssistKeys) {
    const struct {
        const char* name;
        SDL_Scancode key;
        uint16_t mods;
        bool held;
    } cases[] = {
        {"Tab", SDL_SCANCODE_TAB, 0, true},
        {"Shift+Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, false},
        {"nothing", SDL_SCANCODE_UNKNOWN, 0, false},
        {"assist fast key 2", SDL_SCANCODE_2, 0, true},
        {"assist fast key with Shift", SDL_SCANCODE_2, KMOD_LSHIFT, true},
    };
    for (const auto& c : cases) {
        // Starting from empty readings releases the key of the case before, which would otherwise
        // still count as held.
        g_read = Readings{};
        g_read.keys[c.key] = 1;
        g_read.mods = c.mods;
        EXPECT_EQ(poll().fast_forward_held, c.held ? 1 : 0) << c.name;
    }
    // Out-of-range assist key numbers are off.
    g_read = Readings{};
    g_read.keys[SDL_SCANCODE_2] = 1;
    // The 2 key is still down, so the 0 that follows comes from the assist key being switched off.
    state().input.assist_fast_key = 0;
    EXPECT_EQ(poll().fast_forward_held, 0);
}

TEST_F(Polling, HeldRewindStepsAtOnceThenEvery500Ms) {
    std::vector<uint32_t> steps;
    g_read.keys[SDL_SCANCODE_1] = 1;
    // The clock runs from 7000 to 8200 in steps of 100, so steps are due at 7000, 7500 and 8000,
    // and the next one at 8500 lies outside the loop.
    for (uint32_t t = 7000; t <= 8200; t += 100) {
        g_read.now = t;
        if (poll().rewind) steps.push_back(t - 7000);
    }
    EXPECT_EQ(steps, (std::vector<uint32_t>{0, 500, 1000}));
    // Released and held again: at once.
    g_read.keys[SDL_SCANCODE_1] = 0;
    g_read.now = 8250;
    EXPECT_EQ(poll().rewind, 0);
    g_read.keys[SDL_SCANCODE_1] = 1;
    // This is before 8500, when the old hold would have stepped again, so the step shows that the
    // release at 8250 reset the timer.
    g_read.now = 8300;
    EXPECT_EQ(poll().rewind, 1);
}

// The floor applies to the size of the reading, so -0.5 passes. A controller that reports a sensor
// replaces the device even when its own reading is below the floor: 0.03 gives 0, not the device's
// 0.5. The values that pass are exact in binary, so plain equality works.
TEST_F(Polling, GyroReadingsAndTheirFloors) {
    const struct {
        const char* name;
        bool device;
        float device_z;
        bool controller;
        float controller_z;
        float tilt;
    } cases[] = {
        {"below the device floor", true, 0.02f, false, 0, 0.0f},
        {"device", true, -0.5f, false, 0, -0.5f},
        {"controller replaces", true, 0.5f, true, 0.25f, 0.25f},
        {"controller below its floor", true, 0.5f, true, 0.03f, 0.0f},
        {"no sensor", false, 0.5f, false, 0.5f, 0.0f},
    };
    for (const auto& c : cases) {
        g_read.device_gyro = c.device;
        g_read.device_z = c.device_z;
        g_read.controller_gyro = c.controller;
        g_read.controller_z = c.controller_z;
        EXPECT_EQ(poll().gyro_tilt, c.tilt) << c.name;
    }
}

// The line marks the first reading that passes the floor, so 0.02 logs nothing, 0.125 logs it, and
// the later 0.5 stays silent.
TEST_F(Polling, FirstDeviceGyroReadingIsLoggedOnce) {
    g_read.device_gyro = true;
    g_read.device_z = 0.02f;
    poll();
    EXPECT_EQ(log_, "") << "0 is no reading";
    g_read.device_z = 0.125f;
    poll();
    EXPECT_EQ(log_, "host_window: device gyro input active z=0.125 rad/s\n");
    g_read.device_z = 0.5f;
    poll();
    EXPECT_EQ(log_, "");
}

// Mouse movement counts as gyro input just while the left button is held, and the horizontal
// movement becomes the step count as it is, 7 here.
TEST_F(Polling, LeftDragIsTheMouseGyro) {
    g_read.mouse_dx = 7;
    HostInputFrame in = poll();
    EXPECT_EQ(in.gyro_digital, 0) << "no button";
    g_read.mouse_buttons = SDL_BUTTON_LMASK;
    in = poll();
    EXPECT_EQ(in.gyro_digital, 1);
    EXPECT_EQ(in.gyro_steps, 7);
    g_read.mouse_buttons = SDL_BUTTON_RMASK;
    EXPECT_EQ(poll().gyro_digital, 0);
    // Touch input takes the mouse.
    g_read.mouse_buttons = SDL_BUTTON_LMASK;
    // With touch emulation on, the same left drag belongs to the touch input, so the digital gyro
    // stays off.
    state().policies.touch_emulation = true;
    EXPECT_EQ(poll().gyro_digital, 0);
}

} // namespace
