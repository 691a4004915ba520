// The capture router: which events end or feed a capture, and where the
// binding goes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_input_services.hpp"
#include "launcher/core/player_input.hpp"
#include "launcher/ui/binding_capture.hpp"

using namespace tolvane;

namespace {

// What the binding adapter was asked to store, one line per call.
std::vector<std::string> g_calls;
// What the idle and held services answer. A test changes them between two events to let the
// controller rest or to hold a button down.
bool g_idle = true;
uint32_t g_held = 0;

void add(const std::string& s) { g_calls.push_back(s); }
// Writes player, row and scancode. Players count from 1 here, so "key 1 4 20" is player 1, row 4,
// scancode 20 for Q.
void set_key(LauncherModel*, int32_t p, int32_t r, int32_t c) {
    add("key " + std::to_string(p) + " " + std::to_string(r) + " " + std::to_string(c));
}
// Has a word of its own, keycol, so a call to the column service cannot pass for a plain set_key
// call.
void set_key_column(LauncherModel*, int32_t p, int32_t r, int32_t col, int32_t c) {
    add("keycol " + std::to_string(p) + " " + std::to_string(r) + " " + std::to_string(col) + " " +
        std::to_string(c));
}
// Kind 1 is a button and 2 an axis; sign is the direction of the axis and 0 for a button. "pad 1 2
// 2 1 -1" is player 1, row 2, axis 1 pushed to the negative side.
void set_pad(LauncherModel*, int32_t p, int32_t r, int32_t kind, int32_t i, int32_t sign) {
    add("pad " + std::to_string(p) + " " + std::to_string(r) + " " + std::to_string(kind) + " " + std::to_string(i) +
        " " + std::to_string(sign));
}
// Takes a keycode, not the scancode that key rows store, together with the modifier bits.
void set_hotkey(LauncherModel*, int32_t index, int32_t keycode, int32_t mods) {
    add("hotkey " + std::to_string(index) + " " + std::to_string(keycode) + " " + std::to_string(mods));
}
int idle(int32_t) { return g_idle; }
uint32_t held(int32_t) { return g_held; }

// The entries are matched by position, so they must follow the field order of
// LauncherInputServices. A field added in the middle there would shift those after it.
const LauncherInputServices kServices = {
    nullptr, nullptr, set_key, set_key_column, set_pad, set_hotkey, nullptr, nullptr, nullptr, idle, held, nullptr};

// Builds SDL events by hand and passes them straight to the router, with no window, event queue or
// controller. key(), axis() and button() return the router's answer: 1 when it consumed the event,
// 0 when the event passes on.
class BindingCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears every field, so a test starts with no capture running and no binding stored.
        std::memset(&model_, 0, sizeof model_);
        model_.profile = launcher_platform_profile_by_id("gba");
        model_.max_players = 1;
        g_calls.clear();
        g_idle = true;
        g_held = 0;
        launcher_set_input_services(&kServices);
    }
    // The services are set for the whole process, so they are taken out again before tests of
    // other fixtures run.
    void TearDown() override { launcher_set_input_services(nullptr); }

    // Fills in both scancode and keycode, because key rows store the first and hotkeys the second.
    int key(SDL_Scancode code, SDL_Keycode sym, SDL_Keymod mods = KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = Uint16(mods);
        return binding_capture_handle_event(&model_, &e);
    }
    // The value is cut down to 16 bits, so it must lie within -32768 to 32767.
    int axis(int a, int value, int which = 42) {
        SDL_Event e{};
        e.caxis.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = which;
        e.caxis.axis = Uint8(a);
        e.caxis.value = Sint16(value);
        return binding_capture_handle_event(&model_, &e);
    }
    int button(int b, int which = 42) {
        SDL_Event e{};
        e.cbutton.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.which = which;
        e.cbutton.button = Uint8(b);
        return binding_capture_handle_event(&model_, &e);
    }
    LauncherModel model_;
};

} // namespace

TEST_F(BindingCapture, WithoutACaptureEveryEventPassesOn) {
    EXPECT_EQ(key(SDL_SCANCODE_Q, SDLK_q), 0);
    EXPECT_EQ(axis(0, 30000), 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BindingCapture, KeyRowStoresTheScancodeThroughTheAdapter) {
    struct Case {
        SDL_Scancode key;
        SDL_Keycode sym;
        std::vector<std::string> calls;
    } cases[] = {
        {SDL_SCANCODE_Q, SDLK_q, {"key 1 4 20"}},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, {"key 1 4 0"}},  // unbinds
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, {}},                   // stores nothing
    };
    for (const Case& c : cases) {
        g_calls.clear();
        // Starts a new capture for each case, because each of these keys ends the one before,
        // Escape included.
        ASSERT_EQ(launcher_model_capture_key(&model_, 4), 1);
        EXPECT_EQ(key(c.key, c.sym), 1);
        EXPECT_EQ(g_calls, c.calls) << SDL_GetScancodeName(c.key);
        EXPECT_FALSE(model_.capture_active) << SDL_GetScancodeName(c.key);
    }
}

TEST_F(BindingCapture, EveryEventIsConsumedWhileACaptureRuns) {
    launcher_model_capture_key(&model_, 4);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_EQ(binding_capture_handle_event(&model_, &motion), 1);
    // The value is well past the stick threshold, so it is the kind of capture, not a weak push,
    // that keeps it from binding.
    EXPECT_EQ(axis(0, 30000), 1) << "a stick during a key capture";
    EXPECT_TRUE(model_.capture_active);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BindingCapture, StickMustPassTheThreshold) {
    struct Case {
        int value;
        // The limit counts as passed: 20000 binds and 19999 does not, and the same holds on the
        // negative side with sign -1.
        const char* call;  // null: ignored
    } cases[] = {{19999, nullptr}, {-19999, nullptr}, {20000, "pad 1 2 2 1 1"}, {-20000, "pad 1 2 2 1 -1"}};
    for (const Case& c : cases) {
        g_calls.clear();
        launcher_model_capture_pad_button(&model_, 2);
        EXPECT_EQ(axis(1, c.value), 1);
        if (c.call) {
            ASSERT_EQ(g_calls.size(), 1u) << c.value;
            EXPECT_EQ(g_calls[0], c.call);
            EXPECT_FALSE(model_.capture_active);
        } else {
            EXPECT_TRUE(g_calls.empty()) << c.value;
            EXPECT_TRUE(model_.capture_active) << c.value;
        }
        // An ignored push leaves its capture running, so it is ended here before the next case
        // starts one.
        launcher_model_cancel_capture(&model_);
    }
}

TEST_F(BindingCapture, PadButtonAndKeysDuringAPadCapture) {
    launcher_model_capture_pad_button(&model_, 5);
    key(SDL_SCANCODE_Q, SDLK_q);
    EXPECT_TRUE(g_calls.empty()) << "a key does not bind a controller row";
    EXPECT_TRUE(model_.capture_active);
    button(SDL_CONTROLLER_BUTTON_A);
    ASSERT_EQ(g_calls.size(), 1u);
    // Button A is number 0 in SDL, hence kind 1, index 0 and sign 0.
    EXPECT_EQ(g_calls[0], "pad 1 5 1 0 0");
}

TEST_F(BindingCapture, ReleaseWaitSwallowsPressesUntilTheControllerRests) {
    launcher_model_capture_pad_button(&model_, 5);
    // Set by hand to put the capture into the state where a controller is still held down. While
    // the idle service answers no, presses are swallowed and the wait goes on.
    model_.capture_wait_release = 1;
    g_idle = false;
    button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(model_.capture_wait_release);
    g_idle = true;
    // The wait is checked when an event arrives, so this press ends it and is used up; the same
    // button has to be pressed again to bind.
    button(SDL_CONTROLLER_BUTTON_B);
    EXPECT_TRUE(g_calls.empty()) << "the press that ends the wait is not taken";
    EXPECT_FALSE(model_.capture_wait_release);
    button(SDL_CONTROLLER_BUTTON_B);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "pad 1 5 1 1 0");
}

TEST_F(BindingCapture, HotkeyWaitsForTheKeyAModifierModifies) {
    launcher_model_capture_hotkey(&model_, 3);
    // A modifier alone may be the start of a combination, so it is consumed but stores nothing. F5
    // then completes it with Shift in the modifier bits.
    EXPECT_EQ(key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), 1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(model_.capture_hotkey);
    key(SDL_SCANCODE_F5, SDLK_F5, KMOD_LSHIFT);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "hotkey 3 " + std::to_string(SDLK_F5) + " " + std::to_string(KMOD_LSHIFT));
    EXPECT_FALSE(model_.capture_hotkey);
    launcher_model_capture_hotkey(&model_, 7);
    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    // Backspace clears a hotkey: keycode and modifiers are both stored as 0.
    EXPECT_EQ(g_calls.back(), "hotkey 7 0 0");
}

TEST_F(BindingCapture, ModelHeldBindingsStayInTheModel) {
    // With this flag the router writes to the settings, where players count from 0, and leaves the
    // adapter alone, so g_calls stays empty.
    model_.per_player_bindings = 1;
    launcher_model_capture_key(&model_, 4);
    key(SDL_SCANCODE_Q, SDLK_q);
    EXPECT_EQ(model_.settings.key_bindings[0][4], int32_t(SDL_SCANCODE_Q));
    launcher_model_capture_pad_button(&model_, 1);
    axis(3, -25000);
    // An axis is stored as 100 plus twice its number for the negative direction: axis 3 gives 106.
    EXPECT_EQ(model_.settings.pad_bindings[0][1], 100 + 2 * 3);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BindingCapture, AssistShortcutsTakeChordsButNotSelectAlone) {
    model_.assist_count = 4;
    model_.assist_combo_row = -1;
    launcher_model_capture_assist_binding(&model_, 1, 1);
    button(SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_EQ(model_.settings.assist_pads[1], 0) << "Select alone is ignored";
    EXPECT_TRUE(model_.capture_active) << "and the capture waits for the chord it starts";
    // The held service answers with one bit per button number. Start is not in it, so the router
    // must add the button just pressed.
    g_held = 1u << SDL_CONTROLLER_BUTTON_BACK;
    button(SDL_CONTROLLER_BUTTON_START);
    // Back is button 4 and Start is 6, so the chord is 1000 + (16 | 64) = 1080.
    EXPECT_EQ(model_.settings.assist_pads[1],
              1000 + ((1 << SDL_CONTROLLER_BUTTON_BACK) | (1 << SDL_CONTROLLER_BUTTON_START)));
    EXPECT_FALSE(model_.capture_active);
    g_held = 0;
    launcher_model_capture_assist_binding(&model_, 2, 1);
    button(SDL_CONTROLLER_BUTTON_START);
    // A single button is stored as its number plus 1, because 0 means unbound: Start, number 6,
    // becomes 7.
    EXPECT_EQ(model_.settings.assist_pads[2], SDL_CONTROLLER_BUTTON_START + 1);
}
