// The page table and its lookup.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/core/launcher_model.hpp"
#include "launcher/ui/launcher_page.hpp"

using namespace tolvane;

namespace {

// The static model is shared by the tests here, and each call resets it to zero, so a test starts
// without a profile or any offered page.
LauncherModel* blank_model() {
    static LauncherModel model;
    std::memset(&model, 0, sizeof model);
    return &model;
}

} // namespace

TEST(LauncherPage, LookupNeedsTheListAndThePredicate) {
    LauncherModel* m = blank_model();
    // The lists end at a null pointer. A list holding only that terminator and a null list pointer
    // are separate cases, and neither finds a page.
    const char* const gba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
    const char* const none[] = {nullptr};
    struct Case {
        const char* const* list;
        const char* id;
        bool solar;
        bool found;
    } cases[] = {
        {gba, "video", false, true},     {gba, "hotkeys", false, true},
        {gba, "solar", false, false},    {gba, "solar", true, true},
        {gba, "input", false, false},    // a page the list does not name
        {gba, "Video", false, false},    // exact comparison
        {gba, "bogus", false, false},    {none, "video", false, false},
        {nullptr, "video", false, false},
    };
    for (const Case& c : cases) {
        // Set on every pass, since the model is not wiped between cases. The "solar" rows use the
        // same list and id and differ only in this flag, so it alone decides whether the page is
        // found.
        m->offers_solar = c.solar;
        const LauncherPage* page = launcher_page_lookup(c.list, c.id, m);
        EXPECT_EQ(page != nullptr, c.found) << c.id << " solar " << c.solar;
        if (page) {
            EXPECT_STREQ(page->id, c.id);
        }
    }
}

TEST(LauncherPage, TableRowsCarryTheirGroupAndPlacement) {
    struct Row {
        const char* id;
        int group, placement;
    } rows[] = {{"game", 0, 0},  {"controller", 0, 1}, {"identity", 0, 1}, {"save", 0, 2},
                {"tpak", 0, 1},  {"video", 1, 0},      {"audio", 1, 1},    {"input", 1, 1},
                {"system", 1, 1}, {"solar", 1, 1},     {"hotkeys", 1, 2},  {"controller_config", 2, 2}};
    // The table ends at a row whose id is null, which is how the rows are counted.
    const LauncherPage* table = launcher_page_table();
    size_t n = 0;
    while (table[n].id) ++n;
    // This must stop the test on a mismatch, because the loop below indexes rows with the table's
    // count. The order of the rows is checked too, as both are compared at the same index.
    ASSERT_EQ(n, sizeof rows / sizeof rows[0]);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_STREQ(table[i].id, rows[i].id);
        EXPECT_EQ(table[i].group, rows[i].group) << rows[i].id;
        EXPECT_EQ(table[i].placement, rows[i].placement) << rows[i].id;
    }
}

TEST(LauncherPage, SavePageFollowsTheProfileAndTheSaveOffer) {
    LauncherModel* m = blank_model();
    EXPECT_FALSE(save_page_available(m)) << "no profile";
    LauncherPlatformProfile profile{};
    m->profile = &profile;
    // Mode 0 hides the page even with a save path, mode 1 shows it only with one, and mode 2 shows
    // it without one.
    struct Case {
        uint32_t mode;
        bool save_path, shown;
    } cases[] = {{0, true, false}, {1, false, false}, {1, true, true}, {2, false, true}};
    for (const Case& c : cases) {
        // The model points at this local profile, so the new mode takes effect without attaching
        // it again.
        profile.save_page_kind = c.mode;
        m->has_save_path = c.save_path;
        EXPECT_EQ(save_page_available(m), c.shown) << c.mode << " " << c.save_path;
    }
    // The identity page follows its own flag while the profile stays unchanged.
    m->offers_identity_page = 0;
    EXPECT_FALSE(identity_page_available(m));
    m->offers_identity_page = 1;
    EXPECT_TRUE(identity_page_available(m));
}
