/*
 * Checks that gamepad navigation stays off until a joystick or controller button press sets the
 * global gamepad_used, and that a running capture or the commit job blocks it even then.
 */
#include "launcher/ui/gamepad_navigation.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace tolvane;

TEST(GamepadNavigation, OnlyAfterAButtonAndNeverDuringACaptureOrTheCommitJob) {
    gamepad_used = false;
    SDL_Event motion{};
    motion.type = SDL_CONTROLLERAXISMOTION;
    gamepad_note_event(motion);
    EXPECT_FALSE(gamepad_used) << "a stick movement is not a press";
    auto m = std::make_unique<LauncherModel>();
    EXPECT_FALSE(gamepad_navigation_allowed(m.get(), false));
    for (Uint32 type : {Uint32(SDL_JOYBUTTONDOWN), Uint32(SDL_CONTROLLERBUTTONDOWN)}) {
        gamepad_used = false;
        SDL_Event press{};
        press.type = type;
        gamepad_note_event(press);
        EXPECT_TRUE(gamepad_used) << type;
    }
    EXPECT_TRUE(gamepad_navigation_allowed(m.get(), false));
    EXPECT_FALSE(gamepad_navigation_allowed(m.get(), true)) << "the commit job owns the window";
    uint8_t LauncherModel::*captures[] = {&LauncherModel::capture_active, &LauncherModel::capture_hotkey,
                                          &LauncherModel::capture_platform_key, &LauncherModel::map_all_active};
    // A new model each round leaves a single capture field set, so each one is shown to block on
    // its own. gamepad_used is still true from the last press, so it cannot be the cause.
    for (auto field : captures) {
        m = std::make_unique<LauncherModel>();
        m.get()->*field = 1;
        EXPECT_FALSE(gamepad_navigation_allowed(m.get(), false));
    }
    gamepad_used = false;
}
