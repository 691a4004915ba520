// The progress modal's status rules: the bisection that shortens a long
// status to what fits, never inside a UTF-8 character, and the alert texts.
#include "launcher/ui/job_progress_modal.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace tolvane;

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(JobProgress, ShortensToTheLongestPrefixThatFits) {
    // A "width" of 20 bytes stands in for the two-line area.
    auto fits = [](const std::string& t) { return t.size() <= 20; };
    const std::string text = "Compiling translated sources for the game";
    std::string shown = shorten_status(text, fits);
    EXPECT_EQ(shown, text.substr(0, 17) + kEllipsis);
    EXPECT_TRUE(fits(shown));
    EXPECT_FALSE(fits(text.substr(0, 18) + kEllipsis));
}

TEST(JobProgress, NeverCutsInsideACharacter) {
    // Each "é" is two bytes; every fitting length is tried.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\xC3\xA9";
    for (size_t room = 3; room < 60; ++room) {
        std::string shown = shorten_status(text, [&](const std::string& t) { return t.size() <= room; });
        const std::string prefix = shown.substr(0, shown.size() - kEllipsis.size());
        EXPECT_EQ(prefix.size() % 2, 0u) << room;
        EXPECT_LE(shown.size(), room) << room;
        EXPECT_GT(shown.size() + 2, room) << "one more character would fit at " << room;
    }
}

TEST(JobProgress, AlertTextsAndTitleFallback) {
    struct Case {
        const char* status;
        bool alert;
    } cases[] = {{"WARNING: disk almost full", true}, {"Copying. Do not close the launcher.", true},
                 {"DO NOT unplug", true}, {"warning: lower case", false}, {"Working", false}};
    for (const Case& c : cases) EXPECT_EQ(job_status_is_alert(c.status), c.alert) << c.status;
    auto m = std::make_unique<LauncherModel>();
    EXPECT_STREQ(job_progress_title(m.get()), "Setup");
    std::snprintf(m->job_title, sizeof m->job_title, "Installing build tools");
    EXPECT_STREQ(job_progress_title(m.get()), "Installing build tools");
}

} // namespace
