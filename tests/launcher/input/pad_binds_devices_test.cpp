// Editing remembered controllers in "input.ini" from the launcher, and the
// host window reading back what the launcher wrote.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/input/pad_binds.hpp"
#include "launcher/input/binding_files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

using binding_files::slurp;

// Runs two binding sets over one "input.ini": gba_pad_spec edits it as the launcher does, and
// host_pad_spec reads it as the game does. Each set keeps its own loaded copy, so the host side
// needs pad_binds_reload before it sees an edit. Controllers are told apart by GUID, each with a
// name, a deadzone and ten bindings. The last test covers path_beside, which works out where the
// file lies.
constexpr const char* kGuid = "030000005e0400008e02000010010000";

// Copies the label into a string so that tests can compare it directly; a label longer than 47
// characters would come back cut.
std::string label(const PadBindingSpec* spec, const fs::path& file, const char* guid, int index) {
    char buffer[48];
    pad_binds_binding_label(spec, file.c_str(), guid, index, buffer, sizeof buffer);
    return buffer;
}

struct Known {
    std::string guid, name;
};

// Past the last device both strings come back empty, which callers use as the end of the list. The
// "-" placeholders show up in a comparison if a call reports success without writing.
Known device_at(const fs::path& file, int n) {
    char guid[40] = "-", name[64] = "-";
    if (!pad_binds_device_at(&gba_pad_spec, file.c_str(), n, guid, sizeof guid, name, sizeof name)) return {};
    return {guid, name};
}

class PadBindsDevices : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("pad_binds_devices");
        file_ = dir_ / "input.ini";
    }
    fs::path dir_, file_;
};

TEST_F(PadBindsDevices, WhatTheLauncherBindsTheHostWindowReads) {
    // The numbers after the GUID are row, kind, input and direction. Row 4 with kind 1 is a button
    // on a; kind 2 is an axis, where the direction picks the half: 1 gives "lefttrigger+" and -1
    // gives "lefty-".
    pad_binds_set_binding(&gba_pad_spec, file_.c_str(), kGuid, 4, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    pad_binds_set_binding(&gba_pad_spec, file_.c_str(), kGuid, 6, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    pad_binds_set_binding(&gba_pad_spec, file_.c_str(), kGuid, 0, 2, SDL_CONTROLLER_AXIS_LEFTY, -1);
    pad_binds_remember_device(&gba_pad_spec, file_.c_str(), kGuid, "Pad One", 35);
    // The first edit creates a full section for the controller: rows that were not edited carry
    // the shared bindings. name_custom is 0 because the name came from remembering the device, not
    // from a rename.
    EXPECT_EQ(slurp(file_),
              "[gamepads]\n"
              "030000005e0400008e02000010010000 = Pad One\n"
              "\n"
              "[mapping]\nup          = dpup\ndown        = dpdown\nleft        = dpleft\nright       = dpright\n"
              "a           = a\nb           = b\nl           = leftshoulder\nr           = rightshoulder\n"
              "start       = start\nselect      = back\n\n"
              "[mapping.030000005e0400008e02000010010000]\n"
              "deadzone    = 35\nname_custom = 0\n"
              "up          = lefty-\ndown        = dpdown\nleft        = dpleft\nright       = dpright\n"
              "a           = y\nb           = b\nl           = lefttrigger+\nr           = rightshoulder\n"
              "start       = start\nselect      = back\n\n");

    // The game's own binding set, after its reload.
    ASSERT_NE(pad_binds_reload(&host_pad_spec, file_.c_str()), nullptr);
    EXPECT_EQ(pad_binds_deadzone(&host_pad_spec, file_.c_str(), kGuid), 35);
    // Goes through all ten rows, so the unedited ones must agree between the two sets as well.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(label(&host_pad_spec, file_, kGuid, i), label(&gba_pad_spec, file_, kGuid, i)) << i;
    EXPECT_EQ(label(&host_pad_spec, file_, kGuid, 6), "lefttrigger+");
    EXPECT_EQ(label(&host_pad_spec, file_, "other", 4), "a") << "another controller keeps the shared mapping";
}

TEST_F(PadBindsDevices, UnbindingStopsTheFallBackToTheDefault) {
    pad_binds_set_binding(&gba_pad_spec, file_.c_str(), kGuid, 5, 0, 0, 0);
    EXPECT_EQ(label(&gba_pad_spec, file_, kGuid, 5), "(unbound)");
    // The word in the file matters: "unbound" is a stored choice, while "none" reads as not set
    // and would let the default b show again.
    EXPECT_NE(slurp(file_).find("b           = unbound\n"), std::string::npos);
    pad_binds_reload(&host_pad_spec, file_.c_str());
    const std::string host = label(&host_pad_spec, file_, kGuid, 5);
    EXPECT_EQ(host, "(unbound)");
    // The label is no SDL button name either, so a caller that passes it to SDL gets the invalid
    // button rather than a real one.
    EXPECT_EQ(SDL_GameControllerGetButtonFromString(host.c_str()), SDL_CONTROLLER_BUTTON_INVALID);
    // A reset drops the stored choice, and row 5 shows its default again.
    pad_binds_reset_device(&gba_pad_spec, file_.c_str(), kGuid);
    EXPECT_EQ(label(&gba_pad_spec, file_, kGuid, 5), "b");
}

TEST_F(PadBindsDevices, NamesCustomFlagsAndDeadzones) {
    const char* path = file_.c_str();
    pad_binds_remember_device(&gba_pad_spec, path, kGuid, "Gamepad", 250);
    // The fallback name ends in the last eight characters of the GUID. The literal is split
    // because a hex escape in C++ takes all hex digits that follow, so "10010000" would become
    // part of \xA6.
    EXPECT_EQ(device_at(file_, 0).name, "Controller \xE2\x80\xA6" "10010000") << "\"Gamepad\" is no name";
    // The 250 given above is cut to the upper limit of 100.
    EXPECT_EQ(pad_binds_deadzone(&gba_pad_spec, path, kGuid), 100);
    pad_binds_remember_device(&gba_pad_spec, path, kGuid, "Xbox Pad", -1);
    EXPECT_EQ(pad_binds_deadzone(&gba_pad_spec, path, kGuid), 100) << "a negative deadzone leaves it";
    pad_binds_rename_device(&gba_pad_spec, path, kGuid, "Mine");
    // A rename marks the name as the user's own, so remembering the device again updates the
    // deadzone to 10 but not the name.
    pad_binds_remember_device(&gba_pad_spec, path, kGuid, "Xbox Pad", 10);
    char name[64];
    pad_binds_device_name(&gba_pad_spec, path, kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Mine") << "the user's name stays";
    EXPECT_EQ(pad_binds_device_name_custom(&gba_pad_spec, path, kGuid), 1);
    // Here a negative deadzone means something else than when remembering a device: it puts back
    // the default of 20 instead of keeping the stored 10. The flag 0 clears the custom mark.
    pad_binds_set_device_settings(&gba_pad_spec, path, kGuid, "", 0, -1);
    EXPECT_EQ(pad_binds_deadzone(&gba_pad_spec, path, kGuid), 20) << "negative: the binding set's default";
    EXPECT_EQ(pad_binds_device_name_custom(&gba_pad_spec, path, kGuid), 0);
    pad_binds_device_name(&gba_pad_spec, path, kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Mine") << "an empty name keeps the stored one";

    // Without a name and with a GUID of three characters, the device is called plain "Controller".
    pad_binds_remember_device(&gba_pad_spec, path, "abc", nullptr, 5);
    EXPECT_EQ(pad_binds_device_count(&gba_pad_spec, path), 2);
    EXPECT_EQ(device_at(file_, 1).name, "Controller");
    EXPECT_EQ(device_at(file_, 2).guid, "");
    // Forgetting a device closes the gap, so "abc" moves from position 1 to 0.
    pad_binds_forget_device(&gba_pad_spec, path, kGuid);
    EXPECT_EQ(pad_binds_device_count(&gba_pad_spec, path), 1);
    EXPECT_EQ(device_at(file_, 0).guid, "abc");
    pad_binds_remember_device(&gba_pad_spec, path, "", "Empty", 5);
    EXPECT_EQ(pad_binds_device_count(&gba_pad_spec, path), 1) << "no profile for an empty GUID";
}

TEST_F(PadBindsDevices, ANameCannotAddKeysOrSections) {
    // Line ends, brackets and "=" are removed from a name before it is written. The blanks around
    // the "=" stay, hence the two spaces in "Evilmappingup  x".
    pad_binds_remember_device(&gba_pad_spec, file_.c_str(), kGuid, "Evil\r\n[mapping]\nup = x", 20);
    // Renaming a GUID that is not known yet creates its entry, which makes it the second of the
    // two devices counted at the end.
    pad_binds_rename_device(&gba_pad_spec, file_.c_str(), "guid2", "a=b]\n[c");
    // A GUID with such characters is refused as a whole rather than cleaned, so it adds no device.
    pad_binds_remember_device(&gba_pad_spec, file_.c_str(), "bad\n[guid]", "x", 20);
    const std::string text = slurp(file_);
    EXPECT_NE(text.find(std::string(kGuid) + " = Evilmappingup  x\n"), std::string::npos) << text;
    EXPECT_NE(text.find("guid2 = abc\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[guid]"), std::string::npos) << text;
    pad_binds_reload(&host_pad_spec, file_.c_str());
    EXPECT_EQ(label(&host_pad_spec, file_, kGuid, 0), "dpup");
    EXPECT_EQ(pad_binds_device_count(&host_pad_spec, file_.c_str()), 2);
}

TEST_F(PadBindsDevices, ASeventeenthControllerGetsNoProfile) {
    // g0 to g15 fill the 16 profiles. The edit for g16 is dropped, so it reads the shared a, while
    // g15 has button 3, which is y.
    for (int i = 0; i < 17; ++i)
        pad_binds_set_binding(&gba_pad_spec, file_.c_str(), ("g" + std::to_string(i)).c_str(), 4, 1, 3, 0);
    EXPECT_EQ(pad_binds_device_count(&gba_pad_spec, file_.c_str()), 16);
    EXPECT_EQ(label(&gba_pad_spec, file_, "g16", 4), "a");
    EXPECT_EQ(label(&gba_pad_spec, file_, "g15", 4), "y");
}

TEST_F(PadBindsDevices, OutOfRangeEditsAreIgnored) {
    // Valid rows are 0 to 9, so 10 and -1 lie just outside at either end.
    pad_binds_set_binding(&gba_pad_spec, file_.c_str(), kGuid, 10, 1, 3, 0);
    pad_binds_set_binding(&gba_pad_spec, file_.c_str(), kGuid, -1, 1, 3, 0);
    EXPECT_EQ(slurp(file_).find("[mapping."), std::string::npos) << "a new file, but no profile written";
    // A null binding set must simply return; nothing is left to compare.
    pad_binds_set_binding(nullptr, file_.c_str(), kGuid, 0, 1, 3, 0);
}

// The folder ends at the last separator of either kind, whichever comes later: "a/b\c" is cut
// after the backslash. Without a separator, or with a null base, the bare name remains.
TEST(PathBeside, FolderOfTheBaseAndTheName) {
    const struct {
        const char* base;
        const char* out;
    } cases[] = {{"/cfg/keybinds.ini", "/cfg/input.ini"}, {"a\\b/c\\k.ini", "a\\b/c\\input.ini"},
                 {"a/b\\c", "a/b\\input.ini"},            {"plain.ini", "input.ini"},
                 {nullptr, "input.ini"},                  {"dir/", "dir/input.ini"}};
    for (const auto& c : cases) {
        char out[64];
        path_beside(c.base, "input.ini", out, sizeof out);
        EXPECT_STREQ(out, c.out) << (c.base ? c.base : "null");
    }
    // Six bytes hold the five characters of "/cfg/" and the terminator, so the file name is cut
    // off completely.
    char small[6];
    path_beside("/cfg/x", "input.ini", small, sizeof small);
    EXPECT_STREQ(small, "/cfg/");
}

} // namespace
