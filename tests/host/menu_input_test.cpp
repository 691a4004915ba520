// The settings menu driven through the host window's event pump: pushed
// events and a virtual controller on SDL's dummy driver, an injected clock
// for the auto-repeat, and the menu drawn (or not) over the picture.
#include "host/menu_input.hpp"

#include <vector>

#include "host/frame_presentation.hpp"
#include "host/input_polling.hpp"
#include "input_fixture.hpp"
#include "menu/settings_menu_model.hpp"

namespace {

using namespace input_test;
using namespace tolvane;

// The auto-repeat reads its time from here, so a test moves the clock by setting a number instead
// of waiting.
uint32_t g_ticks = 0;
uint32_t fake_ticks() { return g_ticks; }

// Fills in an event without opening a controller, which is enough to drive the menu's event
// handling. The Start and Back test sets real button state on a virtual joystick instead, because
// the game's key mask is sampled from the controller.
SDL_Event pad_button(uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = button;
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event stick(uint8_t axis, int16_t value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}

// SetUp builds the menu without a window, and attach_menu() then creates the window and connects
// the two. Tests act by pushing an event, setting g_ticks where time matters, and calling poll();
// they then read the menu model directly.
class MenuInput : public InputWindow {
protected:
    void SetUp() override {
        InputWindow::SetUp();
        // SDL drops joystick input while no window has focus, and a hidden window may never get
        // it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // Eight rows leave room below row 5, the furthest a test moves, so a selection that stops
        // there did not stop at the end of the list.
        for (int i = 0; i < 8; ++i) items.push_back({"k", "List", "Row", nullptr, kSettingsToggle, 0, 1, 1, nullptr, 0, nullptr});
        SettingsMenuDesc desc{};
        // The description points into the fixture's vector, which must not grow after this, since
        // growth could move the items.
        desc.items = items.data();
        desc.item_count = items.size();
        menu = settings_menu_create(&desc);
        g_ticks = 0;
    }
    void TearDown() override {
        // The window holds a pointer to the menu, so it is destroyed before the menu is freed.
        InputWindow::TearDown();
        settings_menu_free(menu);
        // Detaching a device shifts the indexes after it, so the loop runs from the last one down.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    bool attach_menu() {
        if (!create()) return false;
        // The clock belongs to the window's state, so it can be replaced only once create() has
        // succeeded.
        state().clock.ticks_ms = fake_ticks;
        host_window_set_settings_menu(window_, menu);
        return true;
    }
    HostInputFrame poll() {
        HostInputFrame in;
        log_ += test_support::capture_output([&] { in = host_window_poll_input(window_); }).err;
        return in;
    }
    // Directions move between rows only inside a section, so the row tests enter "List" first and
    // start at row 0.
    void open_inside() {
        settings_menu_open_section(menu, "List");
        ASSERT_TRUE(menu->in_section);
    }

    std::vector<SettingsItem> items;
    SettingsMenuModel* menu = nullptr;
};

// The press moves to row 1 at 0 ms, and repeats follow at 380, 470 and 560. The next is due at
// 650, so the single poll at 700 makes one more step, to row 5.
TEST_F(MenuInput, HeldDpadDirectionRepeatsAfter380MsThenEvery90) {
    ASSERT_TRUE(attach_menu()) << log_;
    open_inside();
    push(pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true));
    poll();
    ASSERT_EQ(settings_menu_selected_row(menu), 1u);
    const struct {
        uint32_t at;
        uint64_t row;
    } steps[] = {{379, 1}, {380, 2}, {469, 2}, {470, 3}, {559, 3}, {560, 4}, {700, 5}};
    for (const auto& s : steps) {
        g_ticks = s.at;
        poll();
        EXPECT_EQ(settings_menu_selected_row(menu), s.row) << "at " << s.at << " ms";
    }
    push(pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false));
    // 1300 ms pass after the release, far more than a repeat interval, so a direction that still
    // counted as held would move the selection.
    g_ticks = 2000;
    poll();
    EXPECT_EQ(settings_menu_selected_row(menu), 5u) << "released: no more repeats";
}

// The cases run in order, and each starts from the stick position and row the one before left.
// Passing the threshold counts as one press, 16000 itself is still centred, and a swing straight
// from -16001 to 16001 is a new press. The right stick does not move the selection.
TEST_F(MenuInput, StickMovesTheSelectionOnlyPast16000) {
    ASSERT_TRUE(attach_menu()) << log_;
    open_inside();
    const struct {
        uint8_t axis;
        int16_t value;
        uint64_t row;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTY, 16000, 0},  {SDL_CONTROLLER_AXIS_LEFTY, 16001, 1},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, 1},  // the same direction: no new press
        {SDL_CONTROLLER_AXIS_LEFTY, 0, 1},      {SDL_CONTROLLER_AXIS_LEFTY, -16000, 1},
        {SDL_CONTROLLER_AXIS_LEFTY, -16001, 0}, {SDL_CONTROLLER_AXIS_LEFTY, 16001, 1},
        {SDL_CONTROLLER_AXIS_RIGHTY, 32767, 1},
    };
    for (const auto& c : cases) {
        push(stick(c.axis, c.value));
        poll();
        EXPECT_EQ(settings_menu_selected_row(menu), c.row) << int(c.axis) << " " << c.value;
    }
}

// The steps share one menu, so each result depends on the one before. Guide acts on the press and
// not on the release, and Escape opens the closed menu and closes it again from the section list.
TEST_F(MenuInput, GuideAndStickButtonsToggleAndEscapeNeverQuits) {
    ASSERT_TRUE(attach_menu()) << log_;
    const struct {
        SDL_Event event;
        bool open;
    } steps[] = {
        {pad_button(SDL_CONTROLLER_BUTTON_GUIDE, true), true},
        {pad_button(SDL_CONTROLLER_BUTTON_GUIDE, false), true},
        {pad_button(SDL_CONTROLLER_BUTTON_GUIDE, true), false},
        {pad_button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true), true},
        {pad_button(SDL_CONTROLLER_BUTTON_START, true), false},  // Start alone closes it
        {key_down(SDLK_ESCAPE), true},
        {key_down(SDLK_ESCAPE), false},  // back at the section list
    };
    for (const auto& s : steps) {
        push(s.event);
        const HostInputFrame in = poll();
        EXPECT_EQ(settings_menu_is_open(menu), s.open);
        EXPECT_EQ(in.quit, 0);
    }
    // Detaching the menu gives Escape back its usual meaning.
    host_window_set_settings_menu(window_, nullptr);
    push(key_down(SDLK_ESCAPE));
    EXPECT_EQ(poll().quit, 1) << "without a menu Escape quits";
}

// The menu's keys are its own only while it is open: closed, Alt+Return
// reaches the Fullscreen hotkey and Return alone does nothing at all.
TEST_F(MenuInput, ClosedMenuLeavesItsKeysToTheHotkeys) {
    ASSERT_TRUE(attach_menu()) << log_;
    const struct {
        bool open;
        SDL_Event event;
        // The menu opens at its section list, so accepting enters "List" and sets in_section. Alt
        // makes no difference to the open menu, which takes Return before the Fullscreen hotkey
        // can.
        bool fullscreen, open_after, in_section;
    } cases[] = {
        {false, key_down(SDLK_RETURN, KMOD_LALT), true, false, false},
        {false, key_down(SDLK_RETURN), false, false, false},
        {false, key_down(SDLK_SPACE, KMOD_LALT), false, false, false},
        {true, key_down(SDLK_RETURN, KMOD_LALT), false, true, true},  // open: the menu accepts
        {true, key_down(SDLK_RETURN), false, true, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a closed menu, whatever the case before left open.
        settings_menu_close(menu);
        if (c.open) settings_menu_open(menu);
        push(c.event);
        const HostInputFrame in = poll();
        const std::string what = std::string(c.open ? "open, " : "closed, ") + SDL_GetKeyName(c.event.key.keysym.sym) +
                                 " mod " + std::to_string(c.event.key.keysym.mod);
        EXPECT_EQ(in.toggle_fullscreen, c.fullscreen ? 1 : 0) << what;
        EXPECT_EQ(settings_menu_is_open(menu), c.open_after ? 1 : 0) << what;
        EXPECT_EQ(bool(menu->in_section), c.in_section) << what;
    }
}

TEST_F(MenuInput, RequestFromAnyThreadOpensTheMenuAtTheNextPoll) {
    ASSERT_TRUE(attach_menu()) << log_;
    // The return value tells whether a request was already waiting, so the first call gives false
    // and the second true.
    EXPECT_FALSE(host_window_request_settings_menu());
    EXPECT_TRUE(host_window_request_settings_menu());
    // A request just sets a flag; the menu itself changes during the poll.
    EXPECT_FALSE(settings_menu_is_open(menu));
    poll();
    EXPECT_TRUE(settings_menu_is_open(menu));
    EXPECT_FALSE(host_window_request_settings_menu()) << "the poll took the flag";
    // The request function takes no window, so its flag is shared by the whole process. This poll
    // uses up the last request and keeps it from reaching the next test.
    poll();
}

TEST_F(MenuInput, StartWithBackOpensTheMenuAndTheGameSeesNeitherUntilBothAreUp) {
    // The joystick subsystem has to be running before a virtual device can be attached, and here
    // that happens before the window exists.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Six axes and fifteen buttons follow SDL's standard controller layout up to the D-pad, which
    // lets set() pass controller button values as raw joystick button numbers.
    desc.naxes = 6;
    desc.nbuttons = 15;
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    ASSERT_TRUE(attach_menu()) << log_;
    poll();
    SDL_GameController* pad = state().input.controller;
    ASSERT_NE(pad, nullptr) << log_;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
    auto set = [&](SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
    };
    const struct {
        SDL_GameControllerButton button;
        bool down;
        bool open;
        // The mask is active low: Back is Select, bit 2, so 0x3FF - 0x004 = 0x3FB. Under the open
        // menu it stays at 0x3FF whatever is held.
        uint16_t keys;
    } steps[] = {
        {SDL_CONTROLLER_BUTTON_BACK, true, false, 0x3FB},   // Back alone is Select
        {SDL_CONTROLLER_BUTTON_START, true, true, 0x3FF},   // the pair opens the menu
        {SDL_CONTROLLER_BUTTON_A, true, true, 0x3FF},       // the game sees nothing under the menu
        {SDL_CONTROLLER_BUTTON_A, false, true, 0x3FF},
        {SDL_CONTROLLER_BUTTON_START, false, true, 0x3FF},
        {SDL_CONTROLLER_BUTTON_START, true, false, 0x3FF},  // the pair again closes it; both still hidden
    };
    for (const auto& s : steps) {
        set(s.button, s.down);
        const HostInputFrame in = poll();
        EXPECT_EQ(settings_menu_is_open(menu), s.open) << s.button << " " << s.down;
        EXPECT_EQ(in.keys, s.keys) << s.button << " " << s.down;
    }
    // Closing the menu does not free the pair. Both buttons stay hidden from the game until both
    // have been released, so letting go of one first does not send the other as a press.
    settings_menu_close(menu);
    EXPECT_EQ(poll().keys, 0x3FF) << "menu closed, Start and Back still down: latched";
    set(SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(poll().keys, 0x3FF) << "Back still down: latched";
    set(SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_EQ(poll().keys, 0x3FF);
    set(SDL_CONTROLLER_BUTTON_START, true);
    // Start is bit 3, so 0x3FF - 0x008 = 0x3F7.
    EXPECT_EQ(poll().keys, 0x3F7) << "the latch is gone: Start reaches the game";
    EXPECT_FALSE(settings_menu_is_open(menu));
}

// The picture as the renderer holds it after one present.
std::vector<uint8_t> present_and_read(HostWindow& window) {
    HostWindowState& st = *window.state;
    // A white frame makes any drawing over it visible as a value below 255.
    std::vector<uint8_t> frame(240 * 160 * 3, 255);
    test_support::capture_output([&] { host_window_present(window, frame.data(), 0, 0); });
    int w = 0, h = 0;
    // The renderer's output can differ in size from the 240 by 160 frame, so the buffer and the
    // row pitch follow the size it reports.
    SDL_GetRendererOutputSize(st.renderer, &w, &h);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    EXPECT_EQ(SDL_RenderReadPixels(st.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3), 0);
    return rgb;
}

TEST_F(MenuInput, OpenMenuIsDrawnOnlyWithImGui) {
    ASSERT_TRUE(attach_menu()) << log_;
    ASSERT_TRUE(state().imgui_ready);
    EXPECT_EQ(present_and_read(window_)[0], 255) << "closed: the picture alone";
    settings_menu_open(menu);
    EXPECT_EQ(std::abs(present_and_read(window_)[0] - 105), 0) << "open: the picture dimmed under the menu";
    // The menu stays open here, so the missing overlay comes from this flag alone. It is set back
    // afterwards so that TearDown finds the state as create() left it.
    state().imgui_ready = false;
    EXPECT_EQ(present_and_read(window_)[0], 255) << "no ImGui: nothing drawn over the picture";
    state().imgui_ready = true;
}

} // namespace
