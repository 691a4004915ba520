// Background suspension, rumble, the touch policy, the resize-driven view
// and the pad's visibility on the dummy driver (which keeps no resizable
// flag, so only the logical size shows the view policy).
#include "host/window_policies.hpp"

#include <chrono>
#include <thread>

#include "host/preferences.hpp"
#include "input_fixture.hpp"

namespace {

using namespace input_test;

class Policies : public InputWindow {
protected:
    // Returns just the error stream of the run. Results of the call itself leave the lambda
    // through captured references, as resumed does below.
    std::string err(const std::function<void()>& run) { return test_support::capture_output(run).err; }
};

TEST_F(Policies, ForegroundPushedFromAnotherThreadEndsTheSuspension) {
    ASSERT_TRUE(create()) << log_;
    // Set by hand so that the call below has a suspension to wait out and later clear.
    state().policies.suspended = true;
    // A value other than 0 makes the reset checked at the end visible.
    state().health.last_present = 12345;
    // Events of other kinds keep the wait going.
    SDL_Event other = plain_event(SDL_KEYDOWN);
    // Queued before the wait starts, so the call meets a key event first and has to go on waiting
    // instead of returning on it.
    push(other);
    // The call under test blocks this thread, so the foreground event must come from another one.
    // The 200 ms pause gives the wait time to begin, and SDL allows pushing events from other
    // threads.
    std::thread foreground([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SDL_Event e = plain_event(SDL_APP_DIDENTERFOREGROUND);
        SDL_PushEvent(&e);
    });
    bool resumed = false;
    const std::string log = err([&] { resumed = tolvane::host_window_suspend_in_background(window_); });
    // Joined before the checks, because destroying a std::thread that is still joinable ends the
    // process.
    foreground.join();
    EXPECT_TRUE(resumed);
    // rfind with position 0 returns 0 just when the log begins with this text, so the figures
    // after frames=0 are left open. The escaped bytes are the UTF-8 form of a dash.
    EXPECT_EQ(log.rfind("host_window: background \xE2\x80\x94 emulation suspended\n"
                        "host_window: session_health (background) frames=0 ", 0), 0u) << log;
    EXPECT_NE(log.find("host_window: foreground \xE2\x80\x94 emulation resumed\n"), std::string::npos) << log;
    EXPECT_FALSE(state().policies.suspended);
    EXPECT_EQ(state().health.last_present, 0u) << "the time away is no gap";
}

TEST_F(Policies, QuitWhileAwayEndsTheSuspensionAsATermination) {
    ASSERT_TRUE(create()) << log_;
    for (Uint32 type : {Uint32(SDL_QUIT), Uint32(SDL_APP_TERMINATING)}) {
        // Set again on each pass, since the previous call has cleared it.
        state().policies.suspended = true;
        push(plain_event(type));
        // Starts as true, the opposite of the expected result, so the check fails if the
        // assignment never happens.
        bool resumed = true;
        const std::string log = err([&] { resumed = tolvane::host_window_suspend_in_background(window_); });
        EXPECT_FALSE(resumed) << type;
        EXPECT_NE(log.find("host_window: terminated while suspended\n"), std::string::npos) << log;
        EXPECT_FALSE(state().policies.suspended);
    }
    // A HostWindow that never went through create() has nothing to wait for; the call must return
    // false at once instead of blocking.
    tolvane::HostWindow none;
    EXPECT_FALSE(tolvane::host_window_suspend_in_background(none));
}

TEST_F(Policies, TouchPolicyLine) {
    ASSERT_TRUE(create()) << log_;
    // Each row is one call and the exact line it logs. claims is printed in hex (6 gives 0x6), and
    // pad_default -1 gives a hidden pad where 1 gives a visible one.
    const struct {
        const char* name;
        bool game_touch;
        uint32_t claims;
        int32_t pad_default;
        bool emulation;
        const char* line;
    } cases[] = {
        {"emulation", false, 0, -1, true,
         "host_window: touch policy=none claims=0x0 pad=hidden(default) emulation=on px_per_mm=3.78 insets=0,0,0,0\n"},
        {"pad shown by default", true, 6, 1, true,
         "host_window: touch policy=game claims=0x6 pad=visible(default) emulation=on px_per_mm=3.78 "
         "insets=0,0,0,0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err([&] {
                      tolvane::host_window_set_touch_policy(window_, c.game_touch, c.claims, c.pad_default,
                                                            c.emulation);
                  }),
                  c.line) << c.name;
        EXPECT_TRUE(state().touch_controls) << c.name;
    }
    // A saved visibility is not replaced by the default.
    state().prefs.pad_visible_saved = true;
    // The saved state is hidden while the call passes 1 as the default, so the two disagree and
    // the log shows which one won.
    state().pad_visible = false;
    EXPECT_NE(err([&] { tolvane::host_window_set_touch_policy(window_, false, 0, 1, true); })
                  .find(" pad=hidden(saved) "),
              std::string::npos);
}

TEST_F(Policies, TouchPolicyWithoutEmulationLeavesTouchControlsOff) {
    // The insets are picked up during create(), so the variable is needed just around it. It is
    // removed before the assertion, which could otherwise leave the test early and pass the value
    // on to later tests.
    setenv("TOLVANE_SAFE_INSETS", "1,2,3,4", 1);
    const bool made = create();
    unsetenv("TOLVANE_SAFE_INSETS");
    ASSERT_TRUE(made) << log_;
    // The default asks for a visible pad, yet the line says hidden, because emulation is off and
    // touch controls stay off with it.
    EXPECT_EQ(err([&] { tolvane::host_window_set_touch_policy(window_, true, 2, 1, false); }),
              "host_window: touch policy=game claims=0x2 pad=hidden(default) emulation=off px_per_mm=3.78 "
              "insets=1,2,3,4\n");
    EXPECT_FALSE(state().touch_controls);
}

TEST_F(Policies, ShowingThePadTwiceSavesOnce) {
    setenv("TOLVANE_TOUCH_CONTROLS", "1", 1);
    const bool made = create();
    unsetenv("TOLVANE_TOUCH_CONTROLS");
    ASSERT_TRUE(made) << log_;
    tolvane::host_window_load_prefs(window_, dir_.c_str());
    const fs::path config = dir_ / "config.ini";
    EXPECT_EQ(err([&] { tolvane::host_window_set_pad_visible(window_, true); }), "host_window: touch pad shown\n");
    EXPECT_EQ(slurp(config), "[Touch]\npad_visible = 1\n");
    // Serves as a marker: a second save would overwrite this text, so finding it unchanged proves
    // that no write took place.
    put(config, "[Touch]\nchanged by hand\n");
    EXPECT_EQ(err([&] { tolvane::host_window_set_pad_visible(window_, true); }), "");
    EXPECT_EQ(slurp(config), "[Touch]\nchanged by hand\n") << "nothing changed, nothing written";
    EXPECT_EQ(err([&] { tolvane::host_window_set_pad_visible(window_, false); }), "host_window: touch pad hidden\n");
    EXPECT_EQ(slurp(config), "[Touch]\npad_visible = 0\n");
    EXPECT_FALSE(tolvane::host_window_touch_pad_visible(window_));
}

TEST_F(Policies, WithoutTouchControlsThePadStaysHidden) {
    ASSERT_TRUE(create()) << log_;
    tolvane::host_window_load_prefs(window_, dir_.c_str());
    // The request is to show the pad, but the log reports the resulting state, which stays hidden
    // without touch controls.
    EXPECT_EQ(err([&] { tolvane::host_window_set_pad_visible(window_, true); }), "host_window: touch pad hidden\n");
    EXPECT_FALSE(tolvane::host_window_touch_pad_visible(window_));
}

TEST_F(Policies, RumbleLooksForHapticsOnceAndNotForNothing) {
    ASSERT_TRUE(create()) << log_;
    // A duration of 0 or below returns before the haptics lookup, so it neither logs nor sets
    // haptics_tried.
    EXPECT_EQ(err([&] { tolvane::host_window_rumble(window_, 0, 1.0f); }), "");
    EXPECT_EQ(err([&] { tolvane::host_window_rumble(window_, -5, 1.0f); }), "");
    EXPECT_FALSE(state().policies.haptics_tried);
    // This variant takes no window, yet the flag checked next is in this window's state: it acts
    // on the current window.
    EXPECT_EQ(err([&] { tolvane::host_window_rumble_current(200, 1.7f); }), "host_window: haptics unavailable\n");
    EXPECT_TRUE(state().policies.haptics_tried);
    // With haptics_tried set, the failed lookup is not repeated and the message does not appear a
    // second time.
    EXPECT_EQ(err([&] { tolvane::host_window_rumble(window_, 200, 0.5f); }), "");
}

TEST_F(Policies, ResizableViewSwitchesTheLogicalSize) {
    ASSERT_TRUE(create()) << log_;
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(state().renderer, &w, &h);
    ASSERT_EQ(w, 240);
    tolvane::host_window_set_resizable_view(window_, true);
    SDL_RenderGetLogicalSize(state().renderer, &w, &h);
    // SDL reports a logical width of 0 when no logical size is set, so the renderer then draws in
    // output pixels.
    EXPECT_EQ(w, 0);
    tolvane::host_window_set_resizable_view(window_, false);
    SDL_RenderGetLogicalSize(state().renderer, &w, &h);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
}

} // namespace
