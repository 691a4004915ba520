// The launcher's controller slots on SDL virtual controllers: which are
// opened and logged, which are listed, and when a controller is idle.
#include "launcher/input/gamepad_slots.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/output_capture.hpp"

namespace {

using namespace tolvane;

// Drives the launcher's controller slots with virtual controllers. A test attaches devices, then
// calls refresh, which has the slots updated, the connected devices listed in records_ and the log
// output captured. Through the shared g_gamepad_slots, joystick_of leads from a listed instance id
// back to the open joystick, or to null when the device was listed without a slot; the tests use
// it to spot unopened controllers and to move sticks. The slots outlive a test, so teardown closes
// them before it detaches the devices and shuts SDL down.
class GamepadSlots : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
    }
    void TearDown() override {
        gamepad_slots_close_all();
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    }
    // The product id goes into the GUID SDL builds, so different products give distinguishable
    // controllers.
    int attach(uint16_t product) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    // The default capacity equals the size of records_, and a larger one would let the refresh
    // write past it. The log is replaced on each call, so it holds the output of that refresh
    // alone.
    int32_t refresh(std::string* log = nullptr, int capacity = 8) {
        int32_t n = 0;
        const auto out = test_support::capture_output(
            [&] { n = gamepad_slots_refresh(records_, capacity, 0); });
        if (log) *log = out.err;
        return n;
    }
    SDL_Joystick* joystick_of(uint32_t instance) {
        for (const GamepadSlot& s : g_gamepad_slots)
            if (s.controller && uint32_t(s.instance_id) == instance) return SDL_GameControllerGetJoystick(s.controller);
        return nullptr;
    }
    GamepadDeviceRecord records_[8];
};

TEST_F(GamepadSlots, NewControllersAreOpenedAndLoggedOnce) {
    const int index = attach(1);
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    std::string log;
    ASSERT_EQ(refresh(&log), 1);
    const std::string id = std::to_string(records_[0].instance_id);
    // Only the start of the line is compared; the mapping text after it is left open.
    EXPECT_EQ(log.rfind("[launcher] gamepad opened: id=" + id + " name=\"" + records_[0].name + "\" guid=" + guid +
                            " mapping=\"",
                        0),
              0u)
        << log;
    EXPECT_STREQ(records_[0].guid, guid);
    EXPECT_EQ(refresh(&log), 1);
    EXPECT_EQ(log, "") << "an open controller is not opened again";

    // Unplugged and plugged back: a new instance, a new slot and a new line.
    SDL_JoystickDetachVirtual(index);
    // The refresh notices the removal and closes the slot, which the loop below confirms.
    EXPECT_EQ(refresh(&log), 0);
    for (const GamepadSlot& s : g_gamepad_slots) EXPECT_EQ(s.controller, nullptr);
    attach(1);
    ASSERT_EQ(refresh(&log), 1);
    // SDL hands out a new instance id on each attach, even for the same product, so an id kept
    // from before the unplugging no longer finds the controller.
    EXPECT_NE(std::to_string(records_[0].instance_id), id);
    EXPECT_NE(log.find("gamepad opened"), std::string::npos);
}

// A ninth controller arriving while eight slots are still held (one by a
// controller unplugged in the same frame) is listed but not opened; the
// next refresh, with the old slot closed, opens it.
TEST_F(GamepadSlots, ANinthControllerIsListedButNotOpened) {
    for (int i = 0; i < 8; ++i) attach(uint16_t(10 + i));
    std::string log;
    ASSERT_EQ(refresh(&log), 8);
    size_t opened = 0;
    // Stepping one past the match keeps find from returning the same position forever.
    for (size_t at = 0; (at = log.find("gamepad opened", at)) != std::string::npos; ++at) ++opened;
    EXPECT_EQ(opened, 8u);

    // One controller leaves and another arrives before a single refresh. Eight are connected
    // again, but the old one's slot is still held while the list is made.
    SDL_JoystickDetachVirtual(0);
    attach(99);
    ASSERT_EQ(refresh(&log), 8);
    EXPECT_EQ(log, "") << "no slot was free while the list was made";
    int unopened = 0;
    // Adds 1 for a listed controller without an open slot. Reading all eight records is valid
    // because the refresh just returned 8.
    for (const GamepadDeviceRecord& r : records_) unopened += joystick_of(r.instance_id) == nullptr;
    EXPECT_EQ(unopened, 1);
    EXPECT_EQ(refresh(&log), 8);
    EXPECT_NE(log.find("gamepad opened"), std::string::npos) << log;

    // No capacity or no destination gives a count of 0, even with eight controllers connected.
    EXPECT_EQ(refresh(nullptr, 0), 0);
    EXPECT_EQ(gamepad_slots_refresh(nullptr, 8, 0), 0);
}

TEST_F(GamepadSlots, IdleUntilAStickPassesTheRestingRange) {
    attach(1);
    ASSERT_EQ(refresh(), 1);
    const uint32_t id = records_[0].instance_id;
    SDL_Joystick* j = joystick_of(id);
    ASSERT_NE(j, nullptr);
    // The resting range ends at 8000 in both directions: 7999 is still idle and 8000 is not. The
    // right stick and a fully pulled trigger count as well.
    const struct {
        int axis;
        int16_t value;
        int idle;
    } cases[] = {{SDL_CONTROLLER_AXIS_LEFTX, 7999, 1},  {SDL_CONTROLLER_AXIS_LEFTX, 8000, 0},
                 {SDL_CONTROLLER_AXIS_LEFTX, -7999, 1}, {SDL_CONTROLLER_AXIS_LEFTX, -8000, 0},
                 {SDL_CONTROLLER_AXIS_RIGHTY, 8000, 0}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 0}};
    // A resting trigger is the raw axis at its low end.
    auto rest = [&] {
        // SDL maps a trigger's full raw range onto 0 to 32767, so a raw 0 would read as a
        // half-pulled trigger and the controller would not be idle.
        for (int a = 0; a < 6; ++a)
            SDL_JoystickSetVirtualAxis(j, a, a >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? -32768 : 0);
    };
    rest();
    SDL_JoystickUpdate();
    EXPECT_EQ(gamepad_is_idle(int32_t(id)), 1) << "at rest";
    for (const auto& c : cases) {
        // Without this reset, the axis moved by the previous case would keep the controller busy.
        rest();
        SDL_JoystickSetVirtualAxis(j, c.axis, c.value);
        // Virtual axis and button values take effect only when SDL updates its joysticks.
        SDL_JoystickUpdate();
        EXPECT_EQ(gamepad_is_idle(int32_t(id)), c.idle) << c.axis << " at " << c.value;
    }
    // The sticks go back to rest so that the buttons alone make the controller busy.
    rest();
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickUpdate();
    EXPECT_EQ(gamepad_is_idle(int32_t(id)), 0);
    // The mask has one bit per SDL button number: A is 0 and start is 6, giving 1 + 64 = 65.
    EXPECT_EQ(gamepad_button_mask(int32_t(id)), (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_START));
    EXPECT_EQ(gamepad_is_idle(int32_t(id) + 100), 1) << "no slot: idle, so a capture never waits for it";
    EXPECT_EQ(gamepad_button_mask(int32_t(id) + 100), 0u);
}

} // namespace
