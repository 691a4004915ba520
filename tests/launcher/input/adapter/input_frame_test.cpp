// What the launcher window does with its controllers when it closes: the
// PlayStation assignment is committed only when the game is to start.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/core/platform_profile.hpp"
#include "launcher/input/adapter/binding_adapter.hpp"
#include "launcher/input/adapter/input_frame.hpp"
#include "launcher/input/binding_files.hpp"
#include "launcher/input/gamepad_slots.hpp"
#include "launcher/input/psx_keybinds.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// Closes the launcher window once for each of four launcher actions and checks what was committed
// for the PlayStation controllers. A case gets its own folder and model, loads its bindings from
// there, fakes one plugged-in controller in the shared device list and then calls the close
// function. Play and restart must put the controller's GUID into input.ini and into player one's
// settings, while quit and none must leave it out of both. The device list has to end empty
// whatever the action.
TEST(InputWindowClosed, PlayAndRestartCommitThePlayStationControllersQuitDoesNot) {
    const struct {
        LauncherAction action;
        bool committed;
    } cases[] = {{kActionPlay, true}, {kActionRestart, true}, {kActionQuit, false}, {kActionNone, false}};
    for (const auto& c : cases) {
        const fs::path dir = test_support::fresh_test_folder("input_window_closed");
        auto model = std::make_unique<LauncherModel>();
        model->profile = launcher_platform_profile_by_id("psx");
        // The keybinds are a global shared by the cases, so the flag is cleared to keep one case's
        // loaded state out of the next.
        g_psx_keybinds.loaded = false;
        const std::string config = (dir / "config.ini").string(), binding = (dir / "keybinds.ini").string();
        test_support::capture_output([&] { bindings_load_all(model.get(), config.c_str(), binding.c_str()); });
        // A gamepad player that has not been given a controller yet, and one plugged in.
        model->settings.player_source[0] = 2;
        g_gamepad_devices[0] = GamepadDeviceRecord{};
        g_gamepad_devices[0].instance_id = 7;
        std::snprintf(g_gamepad_devices[0].name, 64, "Arcade Stick");
        std::snprintf(g_gamepad_devices[0].guid, 40, "03000000aabbccdd0000000000000000");
        g_gamepad_device_count = 1;
        model->launcher_action = c.action;

        launcher_input_window_closed(model.get());
        EXPECT_EQ(g_gamepad_device_count, 0) << "the controllers are closed";
        // An uncommitted case may leave no input.ini at all; a missing file then counts as empty
        // text, in which the entry is not found.
        const std::string ini = fs::exists(dir / "input.ini") ? binding_files::slurp(dir / "input.ini") : "";
        EXPECT_EQ(ini.find("03000000aabbccdd0000000000000000 = Arcade Stick\n") != std::string::npos, c.committed)
            << c.action << "\n" << ini;
        EXPECT_EQ(std::string(model->settings.player_guid[0]) == "03000000aabbccdd0000000000000000", c.committed)
            << c.action;
    }
}

} // namespace
