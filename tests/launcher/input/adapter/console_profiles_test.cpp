// The binding adapter on the other consoles' profiles, the Super Nintendo
// controller map in config.ini, and the per-player controller assignment.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "launcher/core/platform_profile.hpp"
#include "launcher/input/adapter/binding_adapter.hpp"
#include "launcher/input/adapter/controller_assignment.hpp"
#include "launcher/input/adapter/snes_gamepad_map.hpp"
#include "launcher/input/gb_prefs.hpp"
#include "launcher/input/n64_input_cfg.hpp"
#include "launcher/input/nes_keybinds.hpp"
#include "launcher/input/psx_keybinds.hpp"
#include "support/output_capture.hpp"
#include "launcher/input/binding_files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

using binding_files::put;
using binding_files::slurp;

// Gives each test an empty folder and a new model, and marks the stored bindings of four consoles
// as not loaded.
class ConsoleProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("console_profiles");
        model_ = std::make_unique<LauncherModel>();
        // These four objects are global and outlive a test. Without the reset, a flag left set by
        // an earlier test could keep the files of the new folder from being read.
        g_psx_keybinds.loaded = false;
        g_n64_input_cfg.loaded = false;
        g_nes_keybinds.loaded = false;
        g_gb_key_prefs.loaded = false;
    }
    // The profile has to be set before the bindings are loaded, as it selects the console. A
    // failed ASSERT leaves this helper but not the calling test, which would carry on with nothing
    // loaded.
    void load(const char* profile, const char* binding_name) {
        model_->profile = launcher_platform_profile_by_id(profile);
        ASSERT_NE(model_->profile, nullptr) << profile;
        const std::string config = (dir_ / "config.ini").string(), binding = (dir_ / binding_name).string();
        test_support::capture_output([&] { bindings_load_all(model_.get(), config.c_str(), binding.c_str()); });
    }
    // Makes a player use a controller: source 2 together with a GUID and a name. k counts from 0,
    // while the binding functions count players from 1.
    void gamepad(int k, const char* guid, const char* name = "Pad") {
        model_->settings.player_source[k] = 2;
        std::snprintf(model_->settings.player_guid[k], 40, "%s", guid);
        std::snprintf(model_->device_name[k], 64, "%s", name);
    }
    fs::path dir_;
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(ConsoleProfiles, SuperNintendoListsInGamepadMap) {
    // An empty item still takes up its place: position 2 is blank and Mystery stays at 3.
    put(dir_ / "config.ini", "[GamepadMap]\nControls = Lb, dpadleft, , Mystery # note\nControlsP2 = X\n");
    load("snes", "keybinds.ini");
    SnesList items;
    snes_read_gamepad_map(0, items);
    EXPECT_STREQ(items[0], "Lb");
    EXPECT_STREQ(items[2], "");
    EXPECT_STREQ(items[3], "Mystery") << "the comment and its blanks are cut";
    EXPECT_STREQ(items[4], "Back") << "positions past the list keep their defaults";
    // Labels show a friendlier form of the item, such as L1 for Lb. A name that is not known
    // appears as written.
    EXPECT_STREQ(model_->pad_labels[0][0], "L1");
    EXPECT_STREQ(model_->pad_labels[0][1], "D-Pad Left");
    EXPECT_STREQ(model_->pad_labels[0][2], "(unbound)");
    EXPECT_STREQ(model_->pad_labels[0][3], "Mystery");
    EXPECT_STREQ(model_->pad_labels[0][10], "Start") << "row Start shows position 5";
    EXPECT_STREQ(model_->pad_labels[1][0], "X") << "player 2 reads only ControlsP2";

    // Launcher row 8 belongs to position 10 of the list, so the left trigger replaces the default
    // Lb there.
    bindings_set_pad_binding(model_.get(), 1, 8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    snes_read_gamepad_map(0, items);
    EXPECT_STREQ(items[10], "L2");
    EXPECT_STREQ(model_->pad_labels[0][8], "L2");
    // A button without an item name changes nothing, and position 10 keeps L2.
    bindings_set_pad_binding(model_.get(), 1, 8, 1, 15, 0);
    snes_read_gamepad_map(0, items);
    EXPECT_STREQ(items[10], "L2") << "button 15 has no item";
    // A write puts out all twelve positions: the given items as they were spelled, the blank one
    // still blank, and defaults from position 4 on. The comment after Mystery is gone.
    EXPECT_NE(slurp(dir_ / "config.ini").find("Controls = Lb, dpadleft, , Mystery, Back, Start, B, A, Y, X, L2, Rb\n"),
              std::string::npos);
}

TEST_F(ConsoleProfiles, SuperNintendoControllerSections) {
    put(dir_ / "config.ini", "[controller.ABC]\nControls = Y, X\nName = Arcade\n");
    load("snes", "keybinds.ini");
    // Sets source and name, then blanks the GUID, so the sync must pick the controller from the
    // list by itself.
    gamepad(0, "abc");
    model_->settings.player_guid[0][0] = 0;  // not yet assigned
    GamepadDeviceRecord list[1] = {};
    list[0].instance_id = 4;
    std::snprintf(list[0].name, 64, "%s", "SDL Name");
    std::snprintf(list[0].guid, 40, "%s", "ABC");
    bindings_sync_super_nintendo_controllers(model_.get(), list, 1);
    EXPECT_STREQ(model_->settings.player_guid[0], "ABC");
    EXPECT_STREQ(model_->device_name[0], "Arcade") << "the section's name stays";
    EXPECT_EQ(model_->settings.player_deadzone[0], 10) << "no Deadzone: 10";
    // The controls from the controller's own section are copied to [GamepadMap], the section that
    // the game map is read from.
    EXPECT_NE(slurp(dir_ / "config.ini").find("[GamepadMap]\nControls = Y, X\n"), std::string::npos);

    // The line end and the brackets are dropped, giving Minex. Left in, they would begin a new
    // line in the file that looks like a section header.
    snes_set_controller_name(model_.get(), 1, "Mine\n[x]");
    // Above the range on purpose: 150 is stored as 100.
    model_->settings.player_deadzone[0] = 150;
    snes_save_controller_profile(model_.get(), 1);
    const std::string text = slurp(dir_ / "config.ini");
    // The two given items fill positions 0 and 1, and the other ten come from the defaults.
    EXPECT_NE(text.find("[controller.ABC]\nControls = Y, X, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                        "Name = Minex\nNameCustom = 1\nDeadzone = 100\n"),
              std::string::npos)
        << text;
    snes_clear_controller_profile(model_.get(), 1);
    EXPECT_EQ(snes_controller_has_profile(model_.get(), 1), 0);
}

TEST_F(ConsoleProfiles, PlayStationKeysLabelsAndPads) {
    load("psx", "keybinds.ini");
    EXPECT_STREQ(model_->key_labels[0][0][8], "Q");
    EXPECT_STREQ(model_->key_labels[5][0][0], "(unbound)") << "players 6 to 8 have no keys";
    EXPECT_STREQ(model_->pad_labels[5][6], "a") << "but their pad labels come from input.ini";
    // X was already the first key of this row. Giving it to the second column takes it out of the
    // first, so the key is not bound twice.
    bindings_set_key_column(model_.get(), 1, 6, 1, SDL_SCANCODE_X);
    EXPECT_STREQ(model_->key_labels[0][0][6], "(unbound)");
    EXPECT_STREQ(model_->key_labels[0][1][6], "X");
    gamepad(0, "0300aaaa");
    bindings_set_pad_binding(model_.get(), 1, 6, 1, SDL_CONTROLLER_BUTTON_B, 0);
    EXPECT_STREQ(model_->pad_labels[0][6], "b");
    // The player has source 2, so the reset brings back the pad label a as well.
    bindings_reset_player(model_.get(), 1);
    EXPECT_STREQ(model_->pad_labels[0][6], "a");
}

TEST_F(ConsoleProfiles, PlayStationAssignmentByGuid) {
    load("psx", "keybinds.ini");
    // Both players use a controller but have no GUID yet, and the two devices below share one
    // GUID. The commit cannot tell them apart by GUID, so both players end up on instance 10.
    model_->settings.player_source[0] = model_->settings.player_source[1] = 2;
    GamepadDeviceRecord list[2] = {};
    for (int i = 0; i < 2; ++i) {
        list[i].instance_id = uint32_t(10 + i);
        std::snprintf(list[i].name, 64, "Same %d", i);
        std::snprintf(list[i].guid, 40, "%s", "0300000012345678abcdef0123456789");
    }
    bindings_commit_playstation_controllers(model_.get(), list, 2);
    EXPECT_EQ(model_->device_instance[0], 10);
    EXPECT_EQ(model_->device_instance[1], 10) << "both GUIDs taken: the first controller";
    EXPECT_NE(slurp(dir_ / "input.ini").find("0300000012345678abcdef0123456789 = Same 0\n"), std::string::npos);

    // Unplugged: instance 0 and the stored name.
    bindings_sync_playstation_players(model_.get(), nullptr, 0);
    EXPECT_EQ(model_->device_instance[0], 0);
    EXPECT_STREQ(model_->device_name[0], "Same 0");

    // Player 3 gets the same GUID, so forgetting player 1's controller must also change player 3.
    // Both fall back to source 1, and the stored entry disappears.
    model_->settings.player_source[2] = 2;
    std::snprintf(model_->settings.player_guid[2], 40, "%s", model_->settings.player_guid[0]);
    psx_controller_forget(model_.get(), 1);
    EXPECT_EQ(model_->settings.player_source[0], 1);
    EXPECT_EQ(model_->settings.player_source[2], 1) << "every player of that controller";
    EXPECT_EQ(psx_known_controller_count(), 0);
}

TEST_F(ConsoleProfiles, FallbackNames) {
    // The name keeps the last eight characters after an ellipsis, written as its three UTF-8
    // bytes. The literal is split in two because the digits that follow would otherwise be read as
    // part of the last hex escape.
    EXPECT_EQ(controller_fallback_name("0300000012345678abcdef0123456789"), "Controller \xE2\x80\xA6" "23456789");
    // Text this short is shown whole, without an ellipsis.
    EXPECT_EQ(controller_fallback_name("abcde"), "Controller abcde");
    EXPECT_EQ(controller_fallback_name(""), "Controller");
}

TEST_F(ConsoleProfiles, NintendoSixtyFourSharesItsKeyboardLabels) {
    load("n64", "input.cfg");
    // The eight players show one shared set of keys, so the change made for player 3 below appears
    // in player 1's labels.
    for (int p = 0; p < 8; ++p) EXPECT_STREQ(model_->key_labels[p][0][0], "X") << p;
    gamepad(1, "n64pad");
    // SDL numbers the left stick's Y axis 1, so direction -1 becomes axis-:1 in the file.
    bindings_set_pad_binding(model_.get(), 2, 2, 2, SDL_CONTROLLER_AXIS_LEFTY, -1);
    EXPECT_STREQ(model_->pad_labels[1][2], "lefty-");
    EXPECT_NE(slurp(dir_ / "input.cfg").find("pad.Z.0=axis-:1\n"), std::string::npos) << "mirrored into input.cfg";
    bindings_set_key(model_.get(), 3, 0, SDL_SCANCODE_K);
    EXPECT_STREQ(model_->key_labels[0][0][0], "K");
}

TEST_F(ConsoleProfiles, GameBoyAndNesFiles) {
    load("gb", "runtime_prefs.ini");
    EXPECT_STREQ(model_->key_labels[0][1][0], "W");
    // Z was the first key of A, in row 4. Binding it to row 6 frees it there, and the file records
    // that as none.
    bindings_set_key_column(model_.get(), 1, 6, 1, SDL_SCANCODE_Z);
    EXPECT_STREQ(model_->key_labels[0][0][4], "(unbound)");
    EXPECT_NE(slurp(dir_ / "runtime_prefs.ini").find("keyboard.a.0=none\n"), std::string::npos);

    // Must be set before the load, which then fills in the mouse state and the camera key labels.
    model_->offers_zapper = 1;
    load("nes", "nes_keys.ini");
    EXPECT_EQ(model_->zapper_mouse_active, 1);
    EXPECT_STREQ(model_->camera_key_labels[11], "Keypad 0");
    nes_set_camera_key(model_.get(), 0, SDL_SCANCODE_I);
    // The first argument turns the mouse off, as the file shows with mouse = false.
    zapper_keybinds_set_options(0, 1);
    const std::string text = slurp(dir_ / "nes_keys.ini");
    EXPECT_NE(text.find("look_up = I\n"), std::string::npos);
    EXPECT_NE(text.find("mouse = false\n"), std::string::npos);
}

TEST_F(ConsoleProfiles, NesBindingsHeldInTheSettingsTouchNoFile) {
    // With this flag the bindings live in the settings. It is set before the load, so not even a
    // file of defaults is created.
    model_->per_player_bindings = 1;
    // A value of -1 loads as off and 1 as on, as the two active flags show.
    model_->settings.zapper_mouse = -1;
    model_->settings.zapper_crosshair = 1;
    load("nes", "nes_keys.ini");
    EXPECT_FALSE(fs::exists(dir_ / "nes_keys.ini"));
    EXPECT_EQ(model_->zapper_mouse_active, 0);
    EXPECT_EQ(model_->zapper_crosshair_active, 1);
    // Changing a key must not create the file either.
    bindings_set_key(model_.get(), 1, 0, SDL_SCANCODE_Q);
    EXPECT_FALSE(fs::exists(dir_ / "nes_keys.ini"));
}

} // namespace
