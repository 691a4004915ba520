// The settings menu engine over a fake owner: navigation, value changes,
// confirmations, folders and paths, value texts and the builder.
#include "menu/settings_menu_model.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "menu/runtime_settings_schema.hpp"

namespace {

using namespace tolvane;

// The owner side: values by key, disabled keys, keys whose read fails.
struct FakeOwner {
    std::map<std::string, int32_t> values;
    std::set<std::string> disabled;
    std::set<std::string> failing;
    std::vector<std::string> actions;
    std::map<std::string, std::string> texts;
    std::vector<int> open_log;
    int changed = 0;

    static FakeOwner& of(void* c) { return *static_cast<FakeOwner*>(c); }
    // A listed key fails with 0 and leaves the output untouched. Any other key is looked up with
    // operator[], so reading an unknown one yields 0 and also adds it to the map.
    static int get(void* c, const SettingsItem* item, int32_t* out) {
        FakeOwner& o = of(c);
        if (o.failing.count(item->key)) return 0;
        *out = o.values[item->key];
        return 1;
    }
    static int set(void* c, const SettingsItem* item, int32_t value) {
        of(c).values[item->key] = value;
        return 1;
    }
    static int action(void* c, const SettingsItem* item) {
        of(c).actions.push_back(item->key);
        return 1;
    }
    static int enabled(void* c, const SettingsItem* item) { return of(c).disabled.count(item->key) ? 0 : 1; }
    static void on_changed(void* c) { ++of(c).changed; }
    // Logs 1 for an opening and 0 for a closing, so a test can check both the order and the number
    // of notifications.
    static void on_open(void* c, int open) { of(c).open_log.push_back(open); }
    static int get_text(void* c, const SettingsItem* item, char* buffer, size_t capacity) {
        const std::string& t = of(c).texts[item->key];
        // Text longer than the buffer is cut, and the result stays terminated as long as the
        // capacity is not zero.
        std::snprintf(buffer, capacity, "%s", t.c_str());
        return 1;
    }
    static int set_text(void* c, const SettingsItem* item, const char* text) {
        of(c).texts[item->key] = text;
        return 1;
    }

    // The description holds a raw pointer to this owner, so the owner must stay in place and
    // outlive any model made from it. Whatever is not set here is zero, including the options,
    // which leaves disabled rows selectable until a test changes that.
    SettingsMenuDesc desc(SettingsItem* items, uint64_t count) {
        SettingsMenuDesc d{};
        d.items = items;
        d.item_count = count;
        d.context = this;
        d.get = get;
        d.set = set;
        d.action = action;
        d.enabled = enabled;
        d.changed = on_changed;
        d.open_changed = on_open;
        d.get_text = get_text;
        d.set_text = set_text;
        return d;
    }
};

const char* const kXyz[] = {"X", "Y", "Z"};
const char* const kSpeeds[] = {"Slow", "Fast", "Turbo"};
// Runs parallel to the labels: the stored value 20 shows as "Fast". The values are deliberately
// not the indexes, so a mix-up of the two shows.
const int32_t kSpeedValues[] = {10, 20, 40};

// The key is passed a second time in the third place. Choice labels and values start out empty and
// are filled in afterwards by the items that need them.
SettingsItem item(const char* key, const char* path, int32_t kind, int32_t min = 0, int32_t max = 1,
                  int32_t step = 1) {
    return {key, path, key, nullptr, kind, min, max, step, nullptr, 0, nullptr};
}

// Two sections: Display with four value rows, System with an action and a text.
std::vector<SettingsItem> sample_items() {
    std::vector<SettingsItem> items = {
        item("toggle", "Display", kSettingsToggle),
        item("range", "Display", kSettingsRange, 0, 10, 2),
        item("choice", "Display", kSettingsChoice, 0, 2),
        item("speed", "Display", kSettingsChoice, 0, 2),
        item("run", "System", kSettingsAction),
        item("name", "System", kSettingsText),
    };
    // This choice has labels only, so its value is the index itself, limited by the range 0 to 2.
    // The next one maps each label to a value of its own and needs a count.
    items[2].choice_labels = kXyz;
    items[3].choice_labels = kSpeeds;
    items[3].choice_values = kSpeedValues;
    items[3].choice_count = 3;
    return items;
}

class MenuModel : public ::testing::Test {
protected:
    void SetUp() override {
        items = sample_items();
        SettingsMenuDesc d = owner.desc(items.data(), items.size());
        model = settings_menu_create(&d);
        ASSERT_NE(model, nullptr);
    }
    // Freeing an open model still calls back into the owner, so it has to happen here, before the
    // fixture's members are destroyed.
    void TearDown() override { settings_menu_free(model); }
    int press(int32_t type, int32_t repeat = 0) { return settings_menu_input(model, type, 1, repeat); }
    // Opens the menu inside the section, on the row of the given key.
    void select(const char* section, const char* key) {
        ASSERT_TRUE(settings_menu_open_section(model, section));
        for (uint64_t i = 0; i < settings_menu_row_count(model); ++i) {
            SettingsRowInfo info;
            ASSERT_TRUE(settings_menu_row_info(model, i, &info));
            if (info.item && std::string(info.item->key) == key) {
                model->row = i;
                return;
            }
        }
        FAIL() << "no row " << key;
    }

    FakeOwner owner;
    std::vector<SettingsItem> items;
    SettingsMenuModel* model = nullptr;
};

TEST_F(MenuModel, ClosedMenuTakesOnlyANonRepeatMenuPress) {
    // Only a fresh press of the menu button is taken; its repeat, its release, the other inputs
    // and the unknown type 7 are all refused.
    struct Case {
        int32_t type, pressed, repeat;
        int taken;
    } cases[] = {
        {kSettingsInputMenu, 1, 0, 1}, {kSettingsInputMenu, 1, 1, 0},   {kSettingsInputMenu, 0, 0, 0},
        {kSettingsInputBack, 1, 0, 0}, {kSettingsInputAccept, 1, 0, 0}, {kSettingsInputDown, 1, 0, 0},
        {kSettingsInputLeft, 1, 0, 0}, {7, 1, 0, 0},
    };
    for (const Case& c : cases) {
        settings_menu_close(model);
        // Closing the menu left open by the previous case may add a log entry, so the log is
        // cleared after the close and holds just this case's events.
        owner.open_log.clear();
        EXPECT_EQ(settings_menu_input(model, c.type, c.pressed, c.repeat), c.taken) << c.type << c.pressed << c.repeat;
        EXPECT_EQ(settings_menu_is_open(model), c.taken);
        EXPECT_EQ(owner.open_log, c.taken ? std::vector<int>{1} : std::vector<int>{});
    }
    // Opening lands on the section list whatever the last place was.
    EXPECT_FALSE(model->in_section);
    EXPECT_EQ(settings_menu_row_count(model), 2u);
}

TEST_F(MenuModel, BackClosesAtTheSectionListAndClimbsInsideASection) {
    press(kSettingsInputMenu);
    press(kSettingsInputDown);  // System
    press(kSettingsInputAccept);
    ASSERT_TRUE(model->in_section);
    // Moves to row 1 of System, the text row. After Back the same call reports 1 again, but there
    // it is the index of the section.
    press(kSettingsInputDown);
    EXPECT_EQ(settings_menu_selected_row(model), 1u);
    press(kSettingsInputBack);
    EXPECT_FALSE(model->in_section);
    EXPECT_TRUE(settings_menu_is_open(model));
    EXPECT_EQ(settings_menu_selected_row(model), 1u);  // System stays the current section
    // The repeat is still reported as taken, although the menu stays open. Holding Back therefore
    // climbs one level and does not go on to close the menu.
    EXPECT_EQ(press(kSettingsInputBack, 1), 1);        // a repeat does nothing
    EXPECT_TRUE(settings_menu_is_open(model));
    press(kSettingsInputBack);
    EXPECT_FALSE(settings_menu_is_open(model));
    EXPECT_EQ(owner.open_log, (std::vector<int>{1, 0}));
}

// At the section list Accept and Right go into the current section (a held
// key does not); Left stays.
TEST_F(MenuModel, AcceptOrRightEntersTheCurrentSection) {
    struct Case {
        int32_t input, repeat;
        bool enters;
    } cases[] = {
        {kSettingsInputAccept, 0, true}, {kSettingsInputRight, 0, true}, {kSettingsInputRight, 1, false},
        {kSettingsInputAccept, 1, false}, {kSettingsInputLeft, 0, false},
    };
    for (const Case& c : cases) {
        // From the second case on the menu is already open, and the third expects to be outside a
        // section right after the second entered one. Opening must therefore return to the section
        // list even then.
        settings_menu_open(model);
        model->section = 1;
        press(c.input, c.repeat);
        EXPECT_EQ(bool(model->in_section), c.enters) << c.input << " repeat " << c.repeat;
        EXPECT_EQ(model->section, 1u);
        if (c.enters) {
            EXPECT_EQ(settings_menu_selected_row(model), 0u) << "the first row of System";
        }
        // Stricter than it looks: the fake owner's read also adds the key to the map, so an empty
        // map means that no value was read or written.
        EXPECT_TRUE(owner.values.empty()) << "entering changes no value";
    }
}

TEST_F(MenuModel, UpAndDownWrapOnSectionsAndRows) {
    press(kSettingsInputMenu);
    struct Case {
        // There are two sections and four rows in Display, so Up from 0 lands on 1 in the list and
        // on 3 inside the section.
        bool in_section;
        int32_t input;
        uint64_t from, to;
    } cases[] = {
        {false, kSettingsInputUp, 0, 1}, {false, kSettingsInputDown, 1, 0}, {false, kSettingsInputDown, 0, 1},
        {true, kSettingsInputUp, 0, 3},  {true, kSettingsInputDown, 3, 0},  {true, kSettingsInputDown, 1, 2},
    };
    for (const Case& c : cases) {
        if (c.in_section) {
            // Entering a section or resetting the navigation comes first and the start position is
            // written after it, so that neither call can overwrite it.
            settings_menu_enter_section(model, 0);
            model->row = c.from;
        } else {
            settings_menu_reset_navigation(model);
            model->section = c.from;
        }
        press(c.input, 1);  // repeats move too
        EXPECT_EQ(settings_menu_selected_row(model), c.to) << c.in_section << c.input << c.from;
    }
}

TEST_F(MenuModel, ValueChangesClampWrapAndNeverFlipOnARepeat) {
    // The range runs from 0 to 10 in steps of 2, so 9 + 2 = 11 is clamped to 10. Choices wrap at
    // both ends: "speed" goes left from 10 to 40, its last value. A toggle ignores repeats, since
    // a held key would flip it back and forth.
    struct Case {
        const char* key;
        int32_t start, input, repeat, expected;
        const char* toast;
    } cases[] = {
        {"range", 0, kSettingsInputLeft, 0, 0, ""},       // at its minimum: no change, no toast
        {"range", 0, kSettingsInputRight, 1, 2, "Saved"}, // a held right keeps stepping
        {"range", 9, kSettingsInputRight, 0, 10, "Saved"},
        {"range", 10, kSettingsInputAccept, 0, 10, ""},
        {"choice", 0, kSettingsInputLeft, 0, 2, "Saved"}, // first label wraps to the last
        {"choice", 2, kSettingsInputRight, 0, 0, "Saved"},
        {"speed", 10, kSettingsInputLeft, 0, 40, "Saved"},
        {"speed", 15, kSettingsInputRight, 0, 20, "Saved"},  // not among the values: steps from the first
        {"toggle", 0, kSettingsInputRight, 1, 0, ""},
        {"toggle", 0, kSettingsInputLeft, 0, 1, "Saved"},
        {"toggle", 1, kSettingsInputAccept, 0, 0, "Saved"},
    };
    for (const Case& c : cases) {
        select("Display", c.key);
        owner.values[c.key] = c.start;
        // An empty toast is an expected result as well, so the text of the previous case must be
        // gone before the press.
        model->toast[0] = '\0';
        model->toast_frames = 0;
        // The owner's count runs on over all cases, so only the difference belongs to this press.
        const int changed = owner.changed;
        press(c.input, c.repeat);
        EXPECT_EQ(owner.values[c.key], c.expected) << c.key << " " << c.start << " " << c.input;
        EXPECT_STREQ(model->toast, c.toast) << c.key << " " << c.start;
        // The first character of the expected text decides: an empty text means no change, thus no
        // toast time and no notification to the owner.
        EXPECT_EQ(model->toast_frames, *c.toast ? kSettingsShortToastFrames : 0u);
        EXPECT_EQ(owner.changed - changed, *c.toast ? 1 : 0);
    }
}

TEST_F(MenuModel, DisabledItemCanBeSelectedButNotChanged) {
    owner.disabled.insert("range");
    select("Display", "toggle");
    press(kSettingsInputDown);
    EXPECT_EQ(settings_menu_selected_row(model), 1u);  // options bit 0 clear: disabled rows stay selectable
    press(kSettingsInputRight);
    EXPECT_EQ(owner.values["range"], 0);
    SettingsRowInfo info;
    ASSERT_TRUE(settings_menu_row_info(model, 1, &info));
    EXPECT_EQ(info.enabled, 0);

    // Set on the live model, so the option takes effect with the next movement. Down from row 0
    // now passes over the disabled row 1 and stops at 2.
    model->desc.options = kSettingsSkipDisabled;
    model->row = 0;
    press(kSettingsInputDown);
    EXPECT_EQ(settings_menu_selected_row(model), 2u);
    // The current row is disabled too. The search has to end after one turn and leave the
    // selection where it was, rather than loop forever.
    owner.disabled = {"toggle", "range", "choice", "speed"};
    press(kSettingsInputDown);  // a whole turn finds nothing usable
    EXPECT_EQ(settings_menu_selected_row(model), 2u);
}

TEST_F(MenuModel, ValueTextsOfTheSoftwareDrawing) {
    // An action shows ">" even when its read fails, because it has no value to show. For the
    // others a failed read, an index outside the labels or a number missing from the values gives
    // "?". A range prints its number as it is, even -7, which lies below its minimum.
    struct Case {
        const char* key;
        int32_t value;
        bool fails;
        const char* text;
    } cases[] = {
        {"run", 0, true, ">"},     {"toggle", 1, false, "On"}, {"toggle", 0, false, "Off"},
        {"toggle", 1, true, "?"},  {"choice", 1, false, "Y"},  {"choice", 3, false, "?"},
        {"choice", -1, false, "?"}, {"speed", 40, false, "Turbo"}, {"speed", 30, false, "?"},
        {"range", -7, false, "-7"},
    };
    for (const Case& c : cases) {
        const SettingsItem* it = nullptr;
        for (const SettingsItem& i : items)
            if (std::string(i.key) == c.key) it = &i;
        owner.values[c.key] = c.value;
        // Failures are set up anew for each case, otherwise "toggle" would still fail from an
        // earlier one.
        owner.failing.clear();
        if (c.fails) owner.failing.insert(c.key);
        char out[96];
        // The call takes no capacity, so the caller has to supply a buffer large enough for any
        // text it writes.
        settings_menu_value_text(model, it, out);
        EXPECT_STREQ(out, c.text) << c.key << " " << c.value;
    }
}

TEST_F(MenuModel, TextRowCapturesItsTextAndACommitSaves) {
    owner.texts["name"] = "Quelm";
    select("System", "name");
    SettingsRowInfo info;
    // Row 1 of System is the text row. The item pointer returned here is used again for the commit
    // below.
    ASSERT_TRUE(settings_menu_row_info(model, 1, &info));
    EXPECT_STREQ(info.value, "Quelm");
    // A held Accept must not start a capture, or the press that led to this row could open the
    // text entry by itself.
    press(kSettingsInputAccept, 1);
    EXPECT_FALSE(settings_menu_is_capturing(model));
    press(kSettingsInputAccept);
    EXPECT_TRUE(settings_menu_is_capturing(model));
    EXPECT_STREQ(model->capture_text, "Quelm");
    // The commit passes the new text on to the owner, shows the toast and notifies the owner once,
    // just as a changed value does.
    EXPECT_EQ(settings_menu_commit_text(model, info.item, "March"), 1);
    EXPECT_EQ(owner.texts["name"], "March");
    EXPECT_STREQ(model->toast, "Saved");
    EXPECT_EQ(owner.changed, 1);
    settings_menu_close(model);
    EXPECT_FALSE(model->capturing);
}

TEST(MenuPaths, FoldersNestAndInvalidPathsShowNowhere) {
    std::vector<SettingsItem> items = {
        item("top", "Display", kSettingsToggle),
        item("adv", "Display/Advanced", kSettingsToggle),
        item("more", "Display/Advanced/More", kSettingsToggle),
        item("adv2", "Display/Advanced", kSettingsToggle),
        item("lead", "/Display", kSettingsToggle),
        item("trail", "Display/", kSettingsToggle),
        item("double", "Display//Advanced", kSettingsToggle),
        item("plain", nullptr, kSettingsToggle),
        item("lead2", "/Other", kSettingsToggle),
    };
    FakeOwner owner;
    SettingsMenuDesc d = owner.desc(items.data(), items.size());
    SettingsMenuModel* m = settings_menu_create(&d);
    ASSERT_NE(m, nullptr);
    // An item without a path falls into a section named "Settings". The paths with an empty part,
    // at the start, at the end or between two slashes, create neither a section nor a folder, so
    // "Other" does not appear.
    ASSERT_EQ(m->section_count, 2u);
    EXPECT_STREQ(m->sections[0], "Display");
    EXPECT_STREQ(m->sections[1], "Settings");

    // Lists the current level as text: items by key, folders by name in brackets. A null item
    // marks a folder row, and its name is then found in the buffer.
    auto rows = [&] {
        std::vector<std::string> out;
        for (uint64_t i = 0; i < settings_menu_level_row_count(m); ++i) {
            char name[96];
            const SettingsItem* it = settings_menu_level_row(m, i, name, sizeof name);
            out.push_back(it ? std::string(it->key) : "[" + std::string(name) + "]");
        }
        return out;
    };
    settings_menu_enter_section(m, 0);
    // Three items lie below Advanced, but they share a single folder row at this level.
    EXPECT_EQ(rows(), (std::vector<std::string>{"top", "[Advanced]"}));
    EXPECT_EQ(settings_menu_enter_folder(m, 0), 0);  // an item row is no folder
    m->row = 1;
    ASSERT_EQ(settings_menu_enter_folder(m, 1), 1);
    // Rows keep the order in which the items first mention them, so the folder More stands between
    // the two items of Advanced.
    EXPECT_EQ(rows(), (std::vector<std::string>{"adv", "[More]", "adv2"}));
    char crumb[64];
    settings_menu_breadcrumb(m, crumb, sizeof crumb);
    EXPECT_STREQ(crumb, "Display > Advanced");
    settings_menu_input(m, kSettingsInputMenu, 1, 0);
    EXPECT_EQ(settings_menu_open_section(m, "Display"), 1);
    EXPECT_EQ(settings_menu_open_section(m, "Nowhere"), 0);
    settings_menu_enter_section(m, 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(settings_menu_section_item_count(m, 0), 1u);  // only "top" is directly in Display
    settings_menu_free(m);
}

TEST(MenuPaths, BackLeavesAFolderRestoringItsRow) {
    std::vector<SettingsItem> items = {item("a", "S", kSettingsToggle), item("b", "S", kSettingsToggle),
                                       item("c", "S/F", kSettingsToggle), item("d", "S/F", kSettingsToggle)};
    FakeOwner owner;
    SettingsMenuDesc d = owner.desc(items.data(), items.size());
    SettingsMenuModel* m = settings_menu_create(&d);
    settings_menu_input(m, kSettingsInputMenu, 1, 0);
    settings_menu_input(m, kSettingsInputAccept, 1, 0);
    // The level has three rows, "a", "b" and the folder, so Up from row 0 wraps to 2.
    settings_menu_input(m, kSettingsInputUp, 1, 0);  // wraps to the folder row, 2
    settings_menu_input(m, kSettingsInputAccept, 1, 0);
    // The path is relative to the section, so it does not contain "S".
    EXPECT_STREQ(m->path, "F");
    // Moves to another row inside the folder, so that finding row 2 after Back proves it was
    // remembered and not just left unchanged.
    settings_menu_input(m, kSettingsInputDown, 1, 0);
    settings_menu_input(m, kSettingsInputBack, 1, 0);
    EXPECT_STREQ(m->path, "");
    EXPECT_TRUE(m->in_section);
    EXPECT_EQ(settings_menu_selected_row(m), 2u);
    settings_menu_free(m);
}

// A chain of folders, one per name length; each level holds one item and
// the next folder.
TEST(MenuPaths, NinthLevelAndOverlongPathAreRefused) {
    // The limit of 191 characters covers the folder names and the slashes between them, without
    // the section: 95 + 1 + 95 = 191 fits, and 63 + 63 + 64 plus two slashes makes 192 and does
    // not.
    struct Case {
        std::vector<size_t> lengths;
        uint64_t reached;
    } cases[] = {
        {std::vector<size_t>(10, 1), 8},  // depth is limited to 8
        {{95, 95}, 2},                    // a path of 191 characters fits
        {{95, 96}, 1},                    // one of 192 does not
        {{63, 63, 63}, 3},
        {{63, 63, 64}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        std::string path = "S";
        for (size_t level = 0; level < c.lengths.size(); ++level) {
            // Each level repeats a letter of its own, giving "S/a", "S/a/b" and so on, so no two
            // folders in a chain share a name.
            path += "/" + std::string(c.lengths[level], char('a' + level));
            paths.push_back(path);
        }
        std::vector<SettingsItem> items;
        // The items point into the strings of the paths, so that vector must be complete before
        // this loop; growing it later could move the strings and leave the pointers dangling.
        for (const std::string& p : paths) items.push_back(item("k", p.c_str(), kSettingsToggle));
        FakeOwner owner;
        SettingsMenuDesc d = owner.desc(items.data(), items.size());
        SettingsMenuModel* m = settings_menu_create(&d);
        settings_menu_enter_section(m, 0);
        uint64_t depth = 0;
        for (;;) {
            // The folder row is the last one at each level.
            const uint64_t folder = settings_menu_level_row_count(m) - 1;
            char name[200];
            // Ends the walk in one of two ways: the last row is an item, so the chain is finished,
            // or the model refuses to enter the folder. Every level reached has at least one row,
            // so the subtraction above cannot wrap.
            if (settings_menu_level_row(m, folder, name, sizeof name) || !settings_menu_enter_folder(m, folder)) break;
            ++depth;
        }
        EXPECT_EQ(depth, c.reached) << c.lengths.size() << " levels, last " << c.lengths.back();
        EXPECT_EQ(m->depth, c.reached);
        EXPECT_LE(std::strlen(m->path), 191u);
        settings_menu_free(m);
    }
}

TEST(MenuBuild, PromptedActionNeedsTwoAcceptsWithinItsToast) {
    FakeOwner owner;
    RuntimeSettingsSchema schema{};
    // The description supplies only the callbacks; the items come from the feature bits.
    schema.desc = owner.desc(nullptr, 0);
    schema.features = kFeatureReturnToLauncher | kFeatureQuit;
    SettingsMenuModel* m = settings_menu_build(&schema);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(settings_menu_open_section(m, "System"));
    const int32_t accept = kSettingsInputAccept;
    // Row numbers within System: the launcher action comes before the quit action.
    const uint64_t launcher = 0, quit = 1;

    m->row = quit;
    settings_menu_input(m, accept, 1, 0);
    EXPECT_TRUE(owner.actions.empty());
    EXPECT_STREQ(m->toast, "Press again to quit");
    EXPECT_EQ(m->toast_frames, 180u);
    settings_menu_input(m, accept, 1, 1);  // a repeat is no second press
    EXPECT_TRUE(owner.actions.empty());

    m->row = launcher;  // another prompted action takes over
    settings_menu_input(m, accept, 1, 0);
    EXPECT_STREQ(m->toast, "Press again for the launcher");
    m->row = quit;
    // Quit was prompted before, but the launcher's prompt replaced it, so this press only prompts
    // again and the next one runs the action.
    settings_menu_input(m, accept, 1, 0);
    EXPECT_TRUE(owner.actions.empty());
    settings_menu_input(m, accept, 1, 0);
    EXPECT_EQ(owner.actions, std::vector<std::string>{"system.quit"});
    EXPECT_STREQ(m->toast, "Done");
    EXPECT_EQ(m->toast_frames, 90u);

    settings_menu_input(m, accept, 1, 0);  // prompt again
    // The toast's remaining time is also the time allowed for confirming. Setting it to zero
    // stands in for the frames passing, and the next press counts as a first one.
    m->toast_frames = 0;                    // ... and its toast ran out
    settings_menu_input(m, accept, 1, 0);
    EXPECT_EQ(owner.actions.size(), 1u);
    EXPECT_STREQ(m->toast, "Press again to quit");
    settings_menu_free(m);
}

TEST(MenuBuild, ViewModesPickTheirChoicesInOrder) {
    // Bit n of the mask offers the mode with the value n. Mask 5 has bits 0 and 2 set and gives
    // the values 0 and 2, so a choice's value is not its position in the list.
    struct Case {
        uint32_t view_modes;
        std::vector<std::string> labels;
        std::vector<int32_t> values;
    } cases[] = {
        {1, {"Native"}, {0}},
        {5, {"Native", "Adaptive"}, {0, 2}},
        {3, {"Native", "16:9 fixed"}, {0, 1}},
        {7, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        FakeOwner owner;
        RuntimeSettingsSchema schema{};
        schema.desc = owner.desc(nullptr, 0);
        schema.features = kFeatureViewMode;
        schema.view_modes = c.view_modes;
        SettingsMenuModel* m = settings_menu_build(&schema);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->desc.item_count, 1u);
        const SettingsItem& v = m->desc.items[0];
        ASSERT_EQ(v.choice_count, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(v.choice_labels[i], c.labels[i]) << c.view_modes;
            EXPECT_EQ(v.choice_values[i], c.values[i]) << c.view_modes;
        }
        settings_menu_free(m);
    }
}

TEST(MenuBuild, FeatureBitsAppendTheirItemsInTableOrderThenTheExtras) {
    FakeOwner owner;
    SettingsItem extra = item("game.thing", "Game", kSettingsToggle);
    RuntimeSettingsSchema schema{};
    schema.desc = owner.desc(nullptr, 0);
    // The bits are combined in a different order from the expected keys, since the order in which
    // they are named must not matter. Five bits make six items, because the menu look brings both
    // a dim and an opacity row.
    schema.features = kFeatureStateSlot | kFeatureResume | kFeatureMenuLook | kFeatureFullscreen | kFeatureWindowScale;
    // Zero means no maximum was given, and the item then gets 8. The slot maximum of 4 is taken
    // over as it is.
    schema.window_scale_max = 0;
    schema.state_slot_max = 4;
    schema.extra_items = &extra;
    schema.extra_count = 1;
    SettingsMenuModel* m = settings_menu_build(&schema);
    ASSERT_NE(m, nullptr);
    std::vector<std::string> keys;
    for (uint64_t i = 0; i < m->desc.item_count; ++i) keys.push_back(m->desc.items[i].key);
    EXPECT_EQ(keys, (std::vector<std::string>{"display.fullscreen", "display.window_scale", "display.menu_dim",
                                              "display.menu_opacity", "system.resume", "system.state_slot",
                                              "game.thing"}));
    EXPECT_EQ(m->desc.items[1].max, 8);
    EXPECT_EQ(m->desc.items[5].max, 4);
    EXPECT_EQ(m->desc.items[2].step, 10);
    EXPECT_NE(m->desc.items + 6, &extra);  // copied, not borrowed
    settings_menu_free(m);

    RuntimeSettingsSchema empty{};
    // With neither features nor extra items there is nothing to show, and the builder returns null
    // instead of an empty model.
    EXPECT_EQ(settings_menu_build(&empty), nullptr);
    empty.features = 1ull << 40;  // a bit without an item makes no row
    EXPECT_EQ(settings_menu_build(&empty), nullptr);
}

TEST(MenuModelNull, EveryNullSafeFunctionAnswersNothing) {
    SettingsRowInfo info;
    // Starts out non-empty, so the breadcrumb call has to write an empty string even without a
    // model.
    char text[8] = "x";
    EXPECT_EQ(settings_menu_create(nullptr), nullptr);
    EXPECT_EQ(settings_menu_input(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(settings_menu_row_count(nullptr), 0u);
    EXPECT_EQ(settings_menu_row_info(nullptr, 0, &info), 0);
    EXPECT_EQ(settings_menu_open_section(nullptr, "S"), 0);
    settings_menu_breadcrumb(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "");
    // These three return nothing; the test passes if they come back without a crash.
    settings_menu_open(nullptr);
    settings_menu_close(nullptr);
    settings_menu_free(nullptr);
    EXPECT_EQ(settings_menu_has_status(nullptr), 0);
}

TEST(MenuModelStatus, StatusTextsAndDimsAreCutAndLimited) {
    std::vector<SettingsItem> items = {item("a", "S", kSettingsToggle)};
    FakeOwner owner;
    SettingsMenuDesc d = owner.desc(items.data(), items.size());
    SettingsMenuModel* m = settings_menu_create(&d);
    EXPECT_FLOAT_EQ(m->dim, 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(m->opacity, 1.0f);
    EXPECT_EQ(settings_menu_has_status(m), 0);
    // The title is cut to 95 characters. The second text may be null, and a title alone is enough
    // to count as a status.
    settings_menu_set_status(m, std::string(200, 't').c_str(), nullptr);
    EXPECT_EQ(std::strlen(m->status_title), 95u);
    EXPECT_EQ(settings_menu_has_status(m), 1);
    // Both values are limited to the range 0 to 1, so 1.5 becomes 1 and -1 becomes 0.
    settings_menu_set_dims(m, 1.5f, -1.0f);
    EXPECT_EQ(m->dim, 1.0f);
    EXPECT_EQ(m->opacity, 0.0f);
    settings_menu_show_toast(m, std::string(60, 'x').c_str());
    EXPECT_EQ(std::strlen(m->toast), 47u);
    EXPECT_EQ(m->toast_frames, 180u);
    // An empty text takes the current toast away by setting its time to zero.
    settings_menu_show_toast(m, "");
    EXPECT_EQ(m->toast_frames, 0u);
    settings_menu_input(m, kSettingsInputMenu, 1, 0);
    // Drops the entry made by opening the menu, so the log then shows only what freeing it
    // reports.
    owner.open_log.clear();
    settings_menu_free(m);  // an open menu is told closed
    EXPECT_EQ(owner.open_log, std::vector<int>{0});
}

} // namespace
