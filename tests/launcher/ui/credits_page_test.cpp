// The CREDITS page's text and the dashboard's "Credits" button.
#include <gtest/gtest.h>

#include <memory>

#include "launcher/core/launcher_model.hpp"
#include "launcher/ui/credits_page.hpp"
#include "launcher/ui/main_window.hpp"

using namespace tolvane;

namespace {

// Builds a model from a descriptor with just the fields the credits and the dashboard buttons
// need. The descriptor is local and gone on return, so the model must not depend on it afterwards.
std::unique_ptr<LauncherModel> model_with(const char* credits, bool assist) {
    LauncherHostDescriptor d{};
    d.title = "Harrowfen Test";
    d.platform_short_id = "gba";
    d.max_players = 1;
    d.credits_text = credits;
    d.offers_assist = assist;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    return m;
}

} // namespace

TEST(CreditsPage, HostTextOrTheNoteThatNoneWasSupplied) {
    struct Case {
        const char* credits;
        const char* shown;
        int nav_buttons;
    } cases[] = {
        {nullptr, "Credits have not been supplied for this title.", 1},
        {"", "Credits have not been supplied for this title.", 1},
        {"Music by the Harrowfen band", "Music by the Harrowfen band", 2},
    };
    // A null and an empty text count as the same: both show the note and add no Credits button. A
    // real text raises the count from 1 to 2.
    for (const Case& c : cases) {
        auto m = model_with(c.credits, false);
        EXPECT_STREQ(credits_page_text(m.get()), c.shown);
        EXPECT_EQ(dashboard_nav_count(m.get()), c.nav_buttons) << "Settings, and Credits only with a text";
    }
    // Assist tools add a button of their own, so both options together make three.
    EXPECT_EQ(dashboard_nav_count(model_with("Team", true).get()), 3) << "Settings, Assist Tools, Credits";
    // Asking without a model is allowed and gives the same note.
    EXPECT_STREQ(credits_page_text(nullptr), "Credits have not been supplied for this title.");
}
