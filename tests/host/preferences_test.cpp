// config.ini's [Touch] and [Audio]: what the reader takes, the text the
// writer leaves, and a write that cannot happen.
#include "host/preferences.hpp"

#include "input_fixture.hpp"

namespace {

using namespace input_test;
using tolvane::HostPreferences;

// Checks the text for config.ini as a plain string first, then reading and saving real files in
// the fixture's folder. preferences_file_text() keeps foreign sections, drops the old [Touch] and
// [Audio] and appends new ones after a blank line. The writer matches those names by case, so
// [touch] is kept, while the reader takes [touch] and [AUDIO] too. A save needs the folder given
// by host_window_load_prefs(), so loading comes before a setter whose file is checked.
TEST(PreferencesText, OtherSectionsStayAndOursGoLast) {
    HostPreferences p;
    p.pad_visible_saved = true;
    const struct {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"ours dropped", "[Launcher]\na = 1\n[Touch]\npad_visible = 0\n[Other]\nb = 2\n",
         "[Launcher]\na = 1\n[Other]\nb = 2\n\n[Touch]\npad_visible = 1\n"},
        {"lower case kept", "[touch]\npad_visible = 0\n", "[touch]\npad_visible = 0\n\n[Touch]\npad_visible = 1\n"},
        {"trailing blanks cut, CR cut", "[Launcher]\r\na = 1\r\n \t\n\n[Audio]\nenhanced = 1\n\n",
         "[Launcher]\na = 1\n\n[Touch]\npad_visible = 1\n"},
        {"indented header, repeated", "  [Touch]\nx\n[Audio]\ny\n[Touch]\nz\n[KeyMap]\nPause = Shift+P\n",
         "[KeyMap]\nPause = Shift+P\n\n[Touch]\npad_visible = 1\n"},
        {"nothing kept", "[Touch]\n", "[Touch]\npad_visible = 1\n"},
        {"no file", "", "[Touch]\npad_visible = 1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(tolvane::preferences_file_text(c.before, p, true), c.after) << c.name;
}

// [Touch] is written even when empty, [Audio] only with a saved choice. The third argument is the
// value for pad_visible, left out here because pad_visible_saved is false.
TEST(PreferencesText, OnlySavedValuesAreWritten) {
    HostPreferences p;
    EXPECT_EQ(tolvane::preferences_file_text("", p, true), "[Touch]\n");
    p.toggle_saved = true;
    p.toggle_x = 0.5f;
    p.toggle_y = 0.873016f;
    p.audio_enhanced_saved = true;
    EXPECT_EQ(tolvane::preferences_file_text("", p, true),
              "[Touch]\ntoggle_x = 0.5\ntoggle_y = 0.873016\n\n[Audio]\nenhanced = 0\n");
}

class Preferences : public InputWindow {
protected:
    void load() { tolvane::host_window_load_prefs(window_, dir_.c_str()); }
};

TEST_F(Preferences, ReaderClampsAndMarksWhatItFound) {
    setenv("TOLVANE_TOUCH_CONTROLS", "1", 1);
    // The result is kept until the variable is unset; an ASSERT on create() itself could return
    // early and leave it set for later tests.
    const bool made = create();
    unsetenv("TOLVANE_TOUCH_CONTROLS");
    ASSERT_TRUE(made) << log_;
    // Positions are limited to 0 to 1, so 1.7 becomes 1 and -3 becomes 0. For enhanced, 2 counts
    // as true and the text after it does no harm.
    put(dir_ / "config.ini",
        "[Touch]\npad_visible = 1\ntoggle_x = 1.7\ntoggle_y = -3\n[touch]\npad_visible = 0\n"
        "[AUDIO]\nenhanced = 2 # on\n");
    load();
    const HostPreferences& p = state().prefs;
    EXPECT_FALSE(state().pad_visible) << "the later [touch] section's value";
    EXPECT_TRUE(p.pad_visible_saved);
    EXPECT_TRUE(p.toggle_saved);
    EXPECT_EQ(p.toggle_x, 1.0f);
    EXPECT_EQ(p.toggle_y, 0.0f);
    bool enhanced = false;
    EXPECT_TRUE(tolvane::host_window_saved_audio_enhanced(window_, &enhanced));
    EXPECT_TRUE(enhanced);
}

TEST_F(Preferences, NothingSavedWithoutAFileOrAFolder) {
    ASSERT_TRUE(create()) << log_;
    bool enhanced = true;
    EXPECT_FALSE(tolvane::host_window_saved_audio_enhanced(window_, &enhanced));
    // No preference folder yet: the choice is kept, nothing is written.
    tolvane::host_window_set_audio_enhanced(window_, true);
    EXPECT_FALSE(fs::exists(dir_ / "config.ini"));
    // The folder is known from here on but holds no config.ini, so no touch value is marked as
    // saved.
    load();
    EXPECT_FALSE(state().prefs.pad_visible_saved);
    EXPECT_FALSE(state().prefs.toggle_saved);
}

TEST_F(Preferences, SavingReplacesTheFileAndKeepsTheOldOne) {
    ASSERT_TRUE(create()) << log_;
    const std::string before = "[Launcher]\nassist_tools = 1\n[Audio]\nenhanced = 0\n";
    put(dir_ / "config.ini", before);
    load();
    tolvane::host_window_set_audio_enhanced(window_, true);
    // The old [Audio] is replaced and [Touch] stays empty, since the loaded file had no values for
    // it.
    EXPECT_EQ(slurp(dir_ / "config.ini"), "[Launcher]\nassist_tools = 1\n\n[Touch]\n\n[Audio]\nenhanced = 1\n");
    EXPECT_EQ(slurp(dir_ / "config.ini.bak"), before);
    EXPECT_FALSE(fs::exists(dir_ / "config.ini.tmp"));
}

TEST_F(Preferences, AFailedSaveIsToldOnceAndTheChoiceHolds) {
    ASSERT_TRUE(create()) << log_;
    const fs::path gone = dir_ / "gone";
    tolvane::host_window_load_prefs(window_, gone.c_str());
    const std::string err =
        test_support::capture_output([&] { tolvane::host_window_set_audio_enhanced(window_, true); }).err;
    // rfind() limited to position 0 can match only at the start, so this asks whether the message
    // begins with that text.
    EXPECT_EQ(err.rfind("host_window: preferences not saved (cannot create " + (gone / "config.ini.tmp").string(), 0),
              0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    bool enhanced = false;
    EXPECT_TRUE(tolvane::host_window_saved_audio_enhanced(window_, &enhanced));
    EXPECT_TRUE(enhanced);

    // A config.ini that is there but cannot be read is not replaced.
    fs::create_directories(gone / "config.ini");
    const std::string again =
        test_support::capture_output([&] { tolvane::host_window_set_audio_enhanced(window_, false); }).err;
    EXPECT_NE(again.find("host_window: preferences not saved ("), std::string::npos) << again;
    EXPECT_TRUE(fs::is_directory(gone / "config.ini"));
}

} // namespace
