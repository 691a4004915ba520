// Controllers through SDL's virtual joysticks: attaching with and without a
// preferred GUID, hot-plug, the map read from input.ini, and binding codes.
#include "host/controller.hpp"

#include "host/input_bindings.hpp"
#include "host/input_polling.hpp"
#include "input_fixture.hpp"

namespace {

using namespace input_test;

// Runs the window's controller handling against SDL virtual joysticks, so no hardware is needed. A
// test attaches a device, sets raw buttons or axes on it, and polls; the poll delivers hot-plug
// events and new values, and the test then reads the keypad bits, the open controller or the
// binding map. What the window prints while polling or loading bindings is gathered in one log for
// the whole test. Order matters: a value set on a device is seen only after the next poll, and the
// settings files are read when bindings load or a controller opens.
class Controller : public InputWindow {
protected:
    void SetUp() override {
        InputWindow::SetUp();
        // The hidden window never has focus, and SDL drops controller input
        // of an unfocused application unless told otherwise.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }
    void TearDown() override {
        InputWindow::TearDown();
        // Counts down because detaching a device renumbers those after it. A device left attached
        // would be found by the next test.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    // A virtual game controller (15 buttons, 6 axes) of that vendor; its device index.
    int attach(uint16_t vendor = 0) {
        // Tests may attach before the window exists, so the SDL subsystem can still be off at this
        // point.
        if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        // The vendor goes into the GUID, so devices with different vendors can be told apart, and
        // attaching the same vendor again gives the same GUID.
        desc.vendor_id = vendor;
        desc.product_id = 1;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    std::string guid_of(int index) {
        // SDL writes 32 hex digits and a terminator, so at least 33 bytes are needed.
        char text[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
        return text;
    }
    tolvane::HostInputFrame poll() {
        tolvane::HostInputFrame in;
        // Output is appended, not replaced. A test that wants to show that nothing was printed has
        // to clear the log first.
        log_ += test_support::capture_output([&] { in = tolvane::host_window_poll_input(window_); }).err;
        return in;
    }
    // Needs an open controller. The handle is fetched anew each time, since unplugging or loading
    // bindings can change the controller.
    SDL_Joystick* joystick() { return SDL_GameControllerGetJoystick(state().input.controller); }
    void load_bindings() {
        log_ += test_support::capture_output([&] {
                    tolvane::host_window_load_bindings(window_, dir_.c_str(), 1, 4, nullptr, nullptr);
                }).err;
    }
};

TEST_F(Controller, HotPluggedControllerDrivesTheKeypad) {
    ASSERT_TRUE(create()) << log_;
    load_bindings();
    // Written after the bindings were loaded, so the cases below pass only if the map is read
    // again when the controller opens during the poll.
    put(dir_ / "input.ini", "[mapping]\nup = lefty-\nl = lefttrigger+\n");
    const int index = attach();
    poll();
    ASSERT_NE(state().input.controller, nullptr) << log_;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick());
    EXPECT_NE(log_.find("host_window: controller=Virtual Controller id=" + std::to_string(id) +
                        " gyro=unavailable\n"), std::string::npos) << log_;
    EXPECT_EQ(state().input.controller_id, id);
    (void)index;

    const struct {
        const char* name;
        int button;  // -1: none
        int axis;
        int16_t value;
        // Ten key bits, where a pressed key reads 0: with nothing held the value is 0x3FF. A is
        // bit 0 (0x3FE), select bit 2 (0x3FB), up bit 6 (0x3BF), right shoulder bit 8 (0x2FF) and
        // left shoulder bit 9 (0x1FF).
        uint16_t keys;
    } cases[] = {
        {"a", SDL_CONTROLLER_BUTTON_A, -1, 0, 0x3FE},
        {"back is select", SDL_CONTROLLER_BUTTON_BACK, -1, 0, 0x3FB},
        {"right shoulder", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, -1, 0, 0x2FF},
        {"d-pad up no longer bound", SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0, 0x3FF},
        {"stick up past the threshold", -1, SDL_CONTROLLER_AXIS_LEFTY, -6553, 0x3BF},
        {"stick up short of it", -1, SDL_CONTROLLER_AXIS_LEFTY, -6552, 0x3FF},
        {"stick down", -1, SDL_CONTROLLER_AXIS_LEFTY, 32767, 0x3FF},
        {"left trigger", -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 0x1FF},
    };
    // The file sets no dead zone, so the threshold is 20 % of 32,767, cut to 6,553. Reaching it
    // counts: -6553 presses up and -6552 does not.
    for (const auto& c : cases) {
        if (c.button >= 0) SDL_JoystickSetVirtualButton(joystick(), c.button, 1);
        if (c.axis >= 0) SDL_JoystickSetVirtualAxis(joystick(), c.axis, c.value);
        EXPECT_EQ(poll().keys, c.keys) << c.name;
        if (c.button >= 0) SDL_JoystickSetVirtualButton(joystick(), c.button, 0);
        // Axes 4 and 5 are the triggers, whose raw rest position is the minimum. Setting them to 0
        // would leave them half pulled, past the threshold, and the key would stay down.
        if (c.axis >= 0) SDL_JoystickSetVirtualAxis(joystick(), c.axis, c.axis >= 4 ? -32768 : 0);
        EXPECT_EQ(poll().keys, 0x3FF) << c.name << " released";
    }
}

TEST_F(Controller, OneAtATimeAndUnpluggingOpensTheNext) {
    const int first = attach(0x1111);
    ASSERT_TRUE(create()) << log_;
    ASSERT_NE(state().input.controller, nullptr) << "creation opens the first controller";
    const int second = attach(0x2222);
    log_.clear();
    poll();
    EXPECT_EQ(log_.find("host_window: controller="), std::string::npos) << "the open one is kept";
    // Opening is refused while another controller is open, and also without a window state.
    EXPECT_FALSE(tolvane::host_window_open_controller(&state(), second));
    EXPECT_FALSE(tolvane::host_window_open_controller(nullptr, second));

    // Taken before the first device goes, because detaching it shifts the index held in second.
    const std::string second_guid = guid_of(second);
    SDL_JoystickDetachVirtual(first);
    // One poll has to do both steps: let go of the unplugged controller and open the one still
    // attached.
    poll();
    ASSERT_NE(state().input.controller, nullptr) << log_;
    EXPECT_EQ(tolvane::controller_guid(state().input.controller), second_guid);
    EXPECT_NE(log_.find("host_window: controller=Virtual Controller id="), std::string::npos) << log_;
}

TEST_F(Controller, APreferredGuidRefusesOthersAndTakesItsOwnWhenPlugged) {
    const int other = attach(0x1111);
    ASSERT_TRUE(create()) << log_;
    const std::string other_guid = guid_of(other);
    const std::string wanted_guid = [&] {
        // Attached only to learn its GUID, then removed, so the preferred controller is known but
        // absent when the setting is written.
        const int probe = attach(0x4242);
        std::string g = guid_of(probe);
        SDL_JoystickDetachVirtual(probe);
        return g;
    }();
    poll();
    ASSERT_NE(wanted_guid, other_guid);
    ASSERT_EQ(tolvane::controller_guid(state().input.controller), other_guid);

    put(dir_ / "config.ini", "[Launcher]\nplayer_guid = " + wanted_guid + "\n");
    load_bindings();
    // Loading the bindings closes a controller that doesn't match the preference, even though no
    // replacement is plugged in.
    EXPECT_EQ(state().input.controller, nullptr) << "the open controller is not the preferred one";
    EXPECT_EQ(state().input.controller_id, -1);
    EXPECT_FALSE(tolvane::host_window_open_controller(&state(), other));

    attach(0x4242);
    poll();
    ASSERT_NE(state().input.controller, nullptr) << log_;
    EXPECT_EQ(tolvane::controller_guid(state().input.controller), wanted_guid);
}

TEST_F(Controller, MapAndThresholdFromTheControllersProfile) {
    const int index = attach();
    ASSERT_TRUE(create()) << log_;
    const std::string guid = guid_of(index);
    const struct {
        const char* deadzone;
        int32_t threshold;
    } cases[] = {{"25", 8191}, {"20", 6553}, {"0", 1}, {"100", 32767}};
    // The percentage is taken of 32,767 and cut to a whole number: 25 gives 8,191. Zero becomes 1,
    // because reaching the threshold counts as pressed and a centred stick would otherwise hold
    // the key.
    for (const auto& c : cases) {
        put(dir_ / "input.ini", "[mapping." + guid + "]\ndeadzone = " + c.deadzone + "\nb = lefty-\nselect = none\n");
        load_bindings();
        EXPECT_EQ(state().input.map.axis_threshold, c.threshold) << c.deadzone;
    }
    const tolvane::ControllerMap& map = state().input.map;
    // Index 5 is b, 9 is select and 0 is up. An axis binding takes the place of the default
    // button, so b has no button and a direction of -1, while up, absent from the profile, keeps
    // its default.
    EXPECT_EQ(map.buttons[5], SDL_CONTROLLER_BUTTON_INVALID) << "b";
    EXPECT_EQ(map.axes[5], SDL_CONTROLLER_AXIS_LEFTY);
    EXPECT_EQ(map.directions[5], -1);
    EXPECT_EQ(map.buttons[9], SDL_CONTROLLER_BUTTON_BACK) << "none falls back to the default";
    EXPECT_EQ(map.axes[9], -1);
    EXPECT_EQ(map.buttons[0], SDL_CONTROLLER_BUTTON_DPAD_UP);
}

TEST_F(Controller, AMissingInputIniIsCreatedInTheBindingFolder) {
    ASSERT_TRUE(create()) << log_;
    load_bindings();
    const std::string text = slurp(dir_ / "input.ini");
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // file begins.
    EXPECT_EQ(text.rfind("[mapping]\nup          = dpup\ndown        = dpdown\n", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12) << text;
    EXPECT_EQ(state().input.map.axis_threshold, 6553);
}

TEST_F(Controller, BindingCodes) {
    attach();
    ASSERT_TRUE(create()) << log_;
    SDL_GameController* c = state().input.controller;
    ASSERT_NE(c, nullptr);
    const struct {
        int code;
        int button;  // pressed, -1 none
        int axis;
        int16_t value;
        // Codes 1 to 15 stand for buttons 0 to 14. From 100 on each axis has two codes, negative
        // then positive, so 103 is axis 1 positive and 112 lies just past the six axes. An axis
        // counts from 16,000 on, whatever the dead zone in the map.
        bool active;
    } cases[] = {
        {101, -1, 0, 16000, true},   {101, -1, 0, 15999, false}, {100, -1, 0, -16000, true},
        {100, -1, 0, -15999, false}, {100, -1, 0, 16000, false}, {103, -1, 1, 20000, true},
        {1, 0, -1, 0, true},         {1, -1, -1, 0, false},      {15, 14, -1, 0, true},
        {0, 0, -1, 0, false},        {22, 0, -1, 0, false},      {99, -1, 0, -20000, false},
        {112, -1, 0, 20000, false},
    };
    for (const auto& c2 : cases) {
        if (c2.button >= 0) SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(c), c2.button, 1);
        if (c2.axis >= 0) SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(c), c2.axis, c2.value);
        // SDL hands virtual values to the controller only when it updates. The releases at the end
        // of a pass therefore arrive with the next pass's poll, together with the new values.
        poll();
        EXPECT_EQ(tolvane::controller_binding_active(c, c2.code), c2.active) << c2.code << " " << c2.value;
        if (c2.button >= 0) SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(c), c2.button, 0);
        if (c2.axis >= 0) SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(c), c2.axis, 0);
    }
    EXPECT_FALSE(tolvane::controller_binding_active(nullptr, 1));
}

} // namespace
