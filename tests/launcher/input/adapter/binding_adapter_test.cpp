// The binding adapter with the Game Boy Advance and generic profiles: which
// file row a launcher row lands in, the labels it fills, and the hotkeys in
// [KeyMap] of config.ini.
#include "launcher/input/adapter/binding_adapter.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/ini_reader.hpp"
#include "host/input_bindings.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher/input/keybinds_file.hpp"
#include "launcher/input/pad_binds.hpp"
#include "support/output_capture.hpp"
#include "launcher/input/binding_files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

using binding_files::put;
using binding_files::slurp;

// 32 characters, which fit the 40 bytes used for player_guid with room for the terminator.
constexpr const char* kGuid = "03000000de2800000112000001000000";

// Gives each test an empty folder and a new model. Tests change bindings through the adapter, then
// look at the labels in the model and at the text of the files.
class BindingAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("binding_adapter");
        model_ = std::make_unique<LauncherModel>();
        // The key bindings are kept outside the model, so players 1 and 2 are reset here to stop
        // keys from an earlier test showing up in this one.
        keybinds_reset_player(1);
        keybinds_reset_player(2);
    }
    // Loads both files from the test's folder; a second call reads back what the first round
    // wrote. A null profile name leaves the model without a profile.
    void load(const char* profile) {
        model_->profile = profile ? launcher_platform_profile_by_id(profile) : nullptr;
        const std::string config = (dir_ / "config.ini").string(), binding = (dir_ / "keybinds.ini").string();
        test_support::capture_output([&] { bindings_load_all(model_.get(), config.c_str(), binding.c_str()); });
    }
    // Returns the first line for a key, without its line end, or an empty string. The newline
    // before and the blank after the name keep "l" from matching "left". For "l       = Q" with
    // the newline at 100, the next one is at 112, giving 112 - 100 - 1 = 11 characters.
    std::string keyline(const char* key) {
        const std::string text = slurp(dir_ / "keybinds.ini");
        const size_t at = text.find(std::string("\n") + key + " ");
        return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }
    fs::path dir_;
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(BindingAdapter, GameBoyAdvanceRowsLandInTheirKeybindsRows) {
    load("gba");
    // Index is the launcher row, value the row in the keybinds file. Launcher row 0, Up, is file
    // row 8, and row 4, A, is file row 0. File rows 2 and 3 have no launcher row in this profile.
    const int32_t expected[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
    for (int row = 0; row < 10; ++row) EXPECT_EQ(bindings_key_row_order(model_.get(), row), expected[row]) << row;
    // One past the last row gives -1.
    EXPECT_EQ(bindings_key_row_order(model_.get(), 10), -1);
    test_support::capture_output([&] {
        bindings_set_key(model_.get(), 1, 6, SDL_SCANCODE_Q);
        bindings_set_key(model_.get(), 1, 9, SDL_SCANCODE_TAB);
    });
    EXPECT_EQ(keyline("l"), "l       = Q");
    EXPECT_EQ(keyline("select"), "select  = Tab");
    // Labels are indexed by player from 0, then column, then launcher row, whereas the setters
    // count players from 1. Rows 0 and 4 were not touched and still show their defaults.
    EXPECT_STREQ(model_->key_labels[0][0][6], "Q");
    EXPECT_STREQ(model_->key_labels[0][0][9], "Tab");
    EXPECT_STREQ(model_->key_labels[0][0][0], "Up");
    EXPECT_STREQ(model_->key_labels[0][0][4], "X");
}

// The game's host window reads [player1] with its own reader and key names.
TEST_F(BindingAdapter, KeysTheLauncherWritesAreTheKeysTheGameReads) {
    load("gba");
    // Ten different keys, so that two swapped rows would be noticed. Several have names of more
    // than one word or from the keypad, where writer and reader could disagree.
    const SDL_Scancode keys[10] = {SDL_SCANCODE_I, SDL_SCANCODE_K,      SDL_SCANCODE_J,      SDL_SCANCODE_L,
                                   SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_KP_0, SDL_SCANCODE_RSHIFT,
                                   SDL_SCANCODE_SPACE, SDL_SCANCODE_TAB};
    test_support::capture_output([&] {
        for (int row = 0; row < 10; ++row) bindings_set_key(model_.get(), 1, row, keys[row]);
    });
    // The game's names of its ten keys, for the launcher's rows.
    const char* const game_keys[10] = {"up", "down", "left", "right", "a", "b", "l", "r", "start", "select"};
    const IniEntries entries = ini_read_section((dir_ / "keybinds.ini").string(), "player1");
    for (int row = 0; row < 10; ++row) {
        // Starting at -1 makes a missing key fail the comparison. The loop does not stop at a
        // match, so the last of several equal keys counts.
        int32_t read = -1;
        for (const auto& [key, value] : entries)
            if (ini_key_is(key, game_keys[row])) read = binding_scancode(value.c_str());
        EXPECT_EQ(read, keys[row]) << game_keys[row];
    }
}

TEST_F(BindingAdapter, TwelveRowProfilesPutXInX) {
    load("snes");
    // Row 6 is X in this profile, while the same row is L in the Game Boy Advance one.
    test_support::capture_output([&] { bindings_set_key(model_.get(), 1, 6, SDL_SCANCODE_Q); });
    EXPECT_EQ(keyline("x"), "x       = Q");
    // A new model ensures that the labels checked next come from the second profile and are not
    // left over from the first.
    model_ = std::make_unique<LauncherModel>();
    load("vb");
    EXPECT_STREQ(model_->key_labels[1][0][11], "Right Shift") << "player 2's Select";
    EXPECT_STREQ(model_->key_labels[1][0][6], "S") << "player 2's X";
    EXPECT_STREQ(model_->pad_labels[0][0], "") << "no controller bindings";
}

TEST_F(BindingAdapter, KeysWrittenByTheLauncherAreOnesTheBindingSetKeeps) {
    load("gba");
    test_support::capture_output([&] { bindings_set_key(model_.get(), 2, 4, SDL_SCANCODE_K); });
    // Reads the file back into the binding set, so the next checks test what was stored and not
    // what the setter left in memory.
    test_support::capture_output([&] { keybinds_load((dir_ / "keybinds.ini").c_str()); });
    // Launcher row 4 is file row 0, hence the 0 here. Player 1 keeps X.
    EXPECT_EQ(keybinds_get_key(2, 0), SDL_SCANCODE_K);
    EXPECT_EQ(keybinds_get_key(1, 0), SDL_SCANCODE_X);
    test_support::capture_output([&] { bindings_set_key(model_.get(), 3, 4, SDL_SCANCODE_K); });
    EXPECT_EQ(keyline("a"), "a       = X") << "no third player";
}

TEST_F(BindingAdapter, ControllerBindingsGoToInputIniBesideTheBindingFile) {
    load("gba");
    // Kind 1 is a button and kind 2 an axis, whose last argument gives the direction.
    bindings_set_pad_binding(model_.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_X, 0);
    EXPECT_FALSE(fs::exists(dir_ / "input.ini.bak")) << "nothing stored without a controller GUID";
    // Bindings are stored under the controller's GUID, so the same call takes effect once this is
    // set.
    std::snprintf(model_->settings.player_guid[0], 40, "%s", kGuid);
    std::snprintf(model_->device_name[0], 64, "%s", "Stick");
    bindings_set_pad_binding(model_.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_X, 0);
    bindings_set_pad_binding(model_.get(), 1, 9, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
    EXPECT_STREQ(model_->pad_labels[0][4], "x");
    EXPECT_STREQ(model_->pad_labels[0][9], "righttrigger+");
    const std::string text = slurp(dir_ / "input.ini");
    EXPECT_NE(text.find(std::string(kGuid) + " = Stick\n"), std::string::npos) << text;
    EXPECT_NE(text.find("select      = righttrigger+\n"), std::string::npos) << text;

    // With source 2, a controller, the reset also reaches the pad bindings, and row 4 returns from
    // x to a.
    model_->settings.player_source[0] = 2;
    test_support::capture_output([&] { bindings_reset_player(model_.get(), 1); });
    EXPECT_STREQ(model_->pad_labels[0][4], "a");
}

TEST_F(BindingAdapter, HotkeysAreWrittenIntoKeyMap) {
    put(dir_ / "config.ini", "[Launcher]\nscreen = backlit\n");
    load("gba");
    // The file does not record left or right: left Shift and right Ctrl are written as Ctrl+Shift,
    // in that fixed order and not in the order given.
    hotkey_set_binding(model_.get(), 18, SDLK_F5, KMOD_LSHIFT | KMOD_RCTRL);
    // Key 0 removes the binding, which the file spells None and the label shows as (unbound).
    hotkey_set_binding(model_.get(), 2, 0, 0);
    hotkey_set_binding(model_.get(), 9, SDLK_HASH, 0);
    // Index 20 leaves no trace in the expected text below.
    hotkey_set_binding(model_.get(), 20, SDLK_F1, 0);
    // The existing section stays untouched, and the new lines follow in the order of the calls.
    EXPECT_EQ(slurp(dir_ / "config.ini"),
              "[Launcher]\nscreen = backlit\n\n[KeyMap]\nQuickSave = Ctrl+Shift+F5\nPause = None\nDisplayPerf = #\n");
    EXPECT_STREQ(model_->hotkey_labels[18], "Ctrl+Shift+F5");
    EXPECT_STREQ(model_->hotkey_labels[2], "(unbound)");
    // The second load shows that the labels can be rebuilt from the file. The hash key is the
    // delicate one, since # also begins a comment.
    load("gba");
    EXPECT_STREQ(model_->hotkey_labels[9], "#") << "the hash key reads back as itself";
    EXPECT_STREQ(model_->hotkey_labels[2], "(unbound)");
    EXPECT_STREQ(model_->hotkey_labels[18], "Ctrl+Shift+F5");
}

TEST_F(BindingAdapter, KeyMapLabels) {
    // Section and key names match in either case, and none, an empty value and (Unbound) each
    // remove the binding. A commented line does not count, so Reset keeps its default Ctrl+R.
    put(dir_ / "config.ini",
        "[keymap]\n"
        "volumedown = none\n"
        "  Fullscreen = Ctrl+Alt+Return # c\t\r\n"
        "Turbo =\n"
        "# Reset = F1\n"
        "Rewind = (Unbound)\n"
        "Unknown = F2\n"
        "Pause = F3\n"
        "Pause = F4\n"
        "[Other]\n"
        "QuickSave = F6\n");
    load("gba");
    EXPECT_STREQ(model_->hotkey_labels[8], "(unbound)");
    EXPECT_STREQ(model_->hotkey_labels[0], "Ctrl+Alt+Return");
    EXPECT_STREQ(model_->hotkey_labels[4], "(unbound)");
    EXPECT_STREQ(model_->hotkey_labels[1], "Ctrl+R");
    EXPECT_STREQ(model_->hotkey_labels[14], "(unbound)");
    EXPECT_STREQ(model_->hotkey_labels[2], "F4") << "a later line wins";
    EXPECT_STREQ(model_->hotkey_labels[18], "F5") << "outside [KeyMap]";
    EXPECT_STREQ(model_->hotkey_labels[5], "") << "an empty default";
}

} // namespace
