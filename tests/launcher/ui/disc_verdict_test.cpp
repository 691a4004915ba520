// The disc verdict block's lines and checklist from the disc identity, and
// the cover gallery's cache: order, pixel budget, rebuild per serial, arrows.
#include "launcher/ui/disc_verdict.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hosted_model.hpp"
#include "launcher/ui/cover_gallery.hpp"
#include "support/test_folder.hpp"

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

// Checks the launcher's disc verdict and cover gallery logic by value, with nothing drawn. The
// disc tests fill a hosted model's disc_info through choose() and compare what disc_verdict_view
// derives from it, with rows() flattening the checklist into strings. The gallery tests write tiny
// text files as covers, run cover_gallery_refresh with a fake loader, and read back g_loaded,
// g_released and the global g_cover_gallery. Gallery tests share those three globals, so the
// fixture's SetUp clears them before each test.
const char* const kDash = "\xE2\x80\x94";

struct Disc : ::testing::Test {
    std::unique_ptr<LauncherModel> model = launcher_test::hosted_model(nullptr);
    // Also puts has_content back to 1 after a step that cleared it. The disc list and the content
    // lock are left alone, so a test that needs them sets them itself.
    void choose(int status, const char* serial, const char* region, int recognized, int sbi, int tracks,
                const char* toc) {
        model->has_content = 1;
        LauncherDiscInfo& d = model->disc_info;
        // Start from defaults, so nothing from an earlier choose() in the same test survives.
        d = LauncherDiscInfo{};
        d.status = status;
        std::snprintf(d.serial, sizeof d.serial, "%s", serial);
        std::snprintf(d.region, sizeof d.region, "%s", region);
        d.recognized = recognized;
        d.sbi_state = sbi;
        d.track_count = tracks;
        std::snprintf(d.toc_message, sizeof d.toc_message, "%s", toc);
    }
    // "label=value mark" per row, marks as +, x or -.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        // The view is asked for again on each call, so the strings reflect the model as it stands
        // now, not as it was at an earlier check.
        for (const DiscVerdictRow& r : disc_verdict_view(model.get()).rows)
            out.push_back(std::string(r.label) + "=" + r.value + " " +
                          (r.mark == StatusMark::tick ? "+" : r.mark == StatusMark::cross ? "x" : "-"));
        return out;
    }
};

} // namespace

TEST_F(Disc, VerdictLineFollowsTheStatus) {
    struct Case {
        int status;
        const char* line;
        VerdictTone tone;
        VerdictBadge badge;
        StatusMark fallback;
    } cases[] = {
        {1, "Disc verified", VerdictTone::success, VerdictBadge::ok, StatusMark::tick},
        {2, "Disc verified (warnings)", VerdictTone::warning, VerdictBadge::warn, StatusMark::cross},
        {3, "Disc verification failed", VerdictTone::failed, VerdictBadge::bad, StatusMark::cross},
        {0, "Disc not recognized", VerdictTone::warning, VerdictBadge::none, StatusMark::cross},
        {7, "Disc not recognized", VerdictTone::warning, VerdictBadge::none, StatusMark::cross},
    };
    for (const Case& c : cases) {
        // Everything but the status stays the same, so the status alone decides. 0 and 7 lie
        // outside 1 to 3 and share the last wording, even though recognized is 1.
        choose(c.status, "SLUS-00001", "NTSC-U", 1, 0, 0, "");
        DiscVerdictView v = disc_verdict_view(model.get());
        EXPECT_STREQ(v.line, c.line) << c.status;
        EXPECT_EQ(v.tone, c.tone) << c.status;
        EXPECT_EQ(v.badge, c.badge) << c.status;
        EXPECT_EQ(v.fallback_mark, c.fallback) << c.status;
    }
    // disc_info still holds the last case, so this also shows that missing content overrides
    // whatever status is stored.
    model->has_content = 0;
    DiscVerdictView none = disc_verdict_view(model.get());
    EXPECT_STREQ(none.line, "No disc selected");
    EXPECT_EQ(none.tone, VerdictTone::muted);
    EXPECT_EQ(none.fallback_mark, StatusMark::none) << "no mark without content";
}

TEST_F(Disc, ChecklistRows) {
    model->has_content = 0;
    // The UTF-8 em dash, shown where a row has no value.
    const std::string d = kDash;
    EXPECT_EQ(rows(), (std::vector<std::string>{"Serial=" + d + " -", "Region=" + d + " -", "ISO header=" + d + " -",
                                                "SBI File=" + d + " -"}));
    choose(1, "SLUS-00001", "NTSC-U", 1, 0, 0, "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Serial=SLUS-00001 +", "Region=NTSC-U +", "ISO header=OK +",
                                                "SBI File=N/A -"}))
        << "an unchecked layout has no Tracks row";
    // Empty serial and region show the same dash as with no content, but now with a cross. Three
    // tracks are enough to add the Tracks row, even with no message.
    choose(2, "", "", 0, 1, 3, "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Serial=" + d + " x", "Region=" + d + " x", "ISO header=Mismatch x",
                                                "SBI File=Missing x", "Tracks=3 +"}));
    // A track count of 0 together with a message still adds the Tracks row, as a dash with a
    // cross.
    choose(3, "SLES-1", "PAL", 1, 2, 0, "Track 2 is missing");
    EXPECT_EQ(rows().back(), "Tracks=" + d + " x");
    EXPECT_EQ(rows()[3], "SBI File=OK +");
    EXPECT_EQ(disc_verdict_view(model.get()).layout_note, "Track 2 is missing");
    choose(1, "SLES-1", "PAL", 1, 2, 2, "Two tracks");
    EXPECT_TRUE(disc_verdict_view(model.get()).layout_note.empty()) << "an accepted layout shows no note";
}

TEST_F(Disc, DiscSelectionOnlyForAnUnlockedSetOfSeveral) {
    static const LauncherDiscSlot discs[2] = {{1, "Disc 1", "a.cue"}, {2, "Disc 2", "b.cue"}};
    choose(1, "SLUS-00001", "NTSC-U", 1, 0, 0, "");
    model->discs = discs;
    // The array holds two slots throughout; only disc_count changes, so the count decides.
    model->disc_count = 1;
    EXPECT_FALSE(disc_verdict_view(model.get()).disc_selection);
    model->disc_count = 2;
    EXPECT_TRUE(disc_verdict_view(model.get()).disc_selection);
    model->content_locked = 1;
    EXPECT_FALSE(disc_verdict_view(model.get()).disc_selection);
}

namespace {

// Stands in for the OpenGL loader: each file holds "<width> <height>".
std::vector<std::string> g_loaded, g_released;
// The name is the one-based position of the load, so a released name tells which file it was. A
// file that cannot be parsed gets name 0 but is still recorded and still uses up a number.
LauncherTexture fake_load(const char* path) {
    std::ifstream in(path);
    LauncherTexture t{0, 0, 0};
    in >> t.width >> t.height;
    t.name = in ? uint32_t(g_loaded.size() + 1) : 0;
    g_loaded.push_back(fs::path(path).filename().string());
    return t;
}
void fake_release(LauncherTexture* t) {
    // Record the name before it is cleared, or each entry would read "0".
    g_released.push_back(std::to_string(t->name));
    t->name = 0;
}

struct Gallery : ::testing::Test {
    fs::path artwork = test_support::fresh_test_folder("cover_gallery") / "artwork";
    CoverTextureLoader loader{fake_load, fake_release};
    void SetUp() override {
        g_cover_gallery = CoverGalleryCache{};
        g_loaded.clear();
        g_released.clear();
    }
    void TearDown() override { g_cover_gallery = CoverGalleryCache{}; }
    // Several covers can share a serial, since create_directories accepts a folder that exists.
    // The temporary stream closes at the end of its statement, so the file is complete before a
    // refresh reads it.
    void cover(const std::string& serial, const std::string& name, int width, int height) {
        fs::create_directories(artwork / serial);
        std::ofstream(artwork / serial / name) << width << " " << height;
    }
};

} // namespace

TEST_F(Gallery, CoversLoadInGalleryOrderWithinThePixelBudget) {
    // Created out of gallery order and with mixed case, so the expected order has to come from the
    // gallery's own sorting.
    cover("SLUS-1", "disc1.png", 4096, 4096);
    cover("SLUS-1", "Back.jpg", 4096, 4096);
    cover("SLUS-1", "front.png", 4096, 4096);
    cover("SLUS-1", "art.png", 1, 1);
    cover_gallery_refresh("SLUS-1", artwork, loader);
    EXPECT_EQ(g_loaded, (std::vector<std::string>{"front.png", "Back.jpg", "disc1.png", "art.png"}));
    // Two 4096 x 4096 covers fill the budget exactly: the third and even a 1 x 1 one are released.
    ASSERT_EQ(g_cover_gallery.textures.size(), 2u);
    EXPECT_EQ(g_cover_gallery.textures[0].name, 1u);
    // Names 3 and 4 are disc1.png and art.png. Each large cover has 4096 * 4096 = 16,777,216
    // pixels; two make 33,554,432, and a single pixel more is over the budget.
    EXPECT_EQ(g_released, (std::vector<std::string>{"3", "4"}));
}

TEST_F(Gallery, TheCacheIsRebuiltOnlyForAnotherSerial) {
    cover("A", "front.png", 10, 10);
    cover("A", "back.png", 10, 10);
    // Parses as 0 x 0, so the loader hands back a picture without any pixels.
    cover("A", "broken.png", 0, 0);
    cover("B", "front.png", 10, 10);
    cover_gallery_refresh("A", artwork, loader);
    ASSERT_EQ(g_cover_gallery.textures.size(), 2u) << "an unreadable cover is skipped";
    // Open the popup and move to the second cover, so the refreshes below have state to keep or to
    // reset.
    g_cover_gallery.popup_open = true;
    cover_gallery_step(1);
    cover_gallery_refresh("A", artwork, loader);
    EXPECT_EQ(g_loaded.size(), 3u) << "the same serial loads nothing again";
    EXPECT_EQ(g_cover_gallery.index, 1u);
    cover_gallery_refresh("B", artwork, loader);
    EXPECT_EQ(g_released.size(), 2u) << "the old covers are released";
    EXPECT_EQ(g_cover_gallery.textures.size(), 1u);
    EXPECT_EQ(g_cover_gallery.index, 0u);
    EXPECT_FALSE(g_cover_gallery.popup_open);
}

TEST_F(Gallery, ArrowsWrapAround) {
    for (const char* name : {"front.png", "back.png", "disc.png"}) cover("C", name, 8, 8);
    cover_gallery_refresh("C", artwork, loader);
    // With three covers, one step back from 0 gives 2, and one step on from 2 gives 0 again.
    cover_gallery_step(-1);
    EXPECT_EQ(g_cover_gallery.index, 2u) << "previous on the first shows the third";
    cover_gallery_step(1);
    EXPECT_EQ(g_cover_gallery.index, 0u);
}

TEST(CoverArtwork, FolderIsTheBaseWithoutATrailingSeparator) {
    EXPECT_EQ(cover_artwork_folder("/srv/host/"), fs::path("/srv/host/artwork"));
    // The "." component is dropped as well, so both spellings of the base name one folder.
    EXPECT_EQ(cover_artwork_folder("/srv/./host"), fs::path("/srv/host/artwork"));
}
