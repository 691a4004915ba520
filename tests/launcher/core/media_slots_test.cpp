/*
 * Exercises a model's disc slots, SBI side files, disc identification and memory cards through the
 * launcher functions. Slots come from the host descriptor at init; content chosen later either
 * selects the slot it matches or replaces the path of the selected one. Identification, side files
 * and card contents are answered by host callbacks, played here by small functions that steer by
 * the file name or by a prepared record. Some tests put the callback straight into the finished
 * model, so it takes effect from the next call on.
 */
#include "launcher/core/media_slots.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/platform_profile.hpp"
#include "launcher_fixture.hpp"

namespace {

using namespace tolvane;
using launcher_test::WorkingFolder;

// Every test runs in a folder of its own, so no remembered file leaks in.
class MediaSlots : public ::testing::Test {
protected:
    // Built with the fixture before each test body runs, when the running test's name is already
    // known. MatchKey, for example, works in slots_MatchKey.
    WorkingFolder folder{std::string("slots_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// Starts a PlayStation model with the given slots, no saved settings and no content. Callers
// declare the slot array before the model, so the array is destroyed after it.
std::unique_ptr<LauncherModel> disc_model(const LauncherDiscSlot* discs, int32_t count) {
    LauncherHostDescriptor d{};
    d.platform_name = "PLAYSTATION";
    d.region = "PAL";
    d.discs = discs;
    d.disc_count = count;
    d.host_persists_selections = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    return m;
}

// The set ends at the first slot without a path, so e.cue behind the empty fourth slot is out of
// reach and the count is 3. A slot number of 0 is replaced by its position counted from 1, and a
// null or empty label becomes "Disc" with that number. An index outside the set gives an empty
// string or 0.
TEST_F(MediaSlots, LeadingSlotsWithPathsMakeTheSet) {
    const LauncherDiscSlot discs[] = {{1, "Front", "a.cue"}, {0, nullptr, "b.cue"}, {0, "", "c.cue"},
                                      {4, nullptr, ""}, {5, nullptr, "e.cue"}};
    auto m = disc_model(discs, 5);
    EXPECT_EQ(launcher_model_get_disc_count(m.get()), 3);  // stops at the empty path
    EXPECT_STREQ(launcher_model_get_disc_label(m.get(), 0), "Front");
    EXPECT_STREQ(launcher_model_get_disc_label(m.get(), 2), "Disc 3");
    EXPECT_STREQ(launcher_model_get_disc_label(m.get(), 3), "");
    EXPECT_EQ(launcher_model_get_disc_number(m.get(), 1), 2);
    EXPECT_EQ(launcher_model_get_disc_number(m.get(), 7), 0);
    EXPECT_STREQ(launcher_model_get_disc_file_name(m.get(), 1), "b.cue");
    EXPECT_EQ(launcher_model_get_selected_disc(m.get()), 0);
    // A count of 3 with a null array must count as no discs. The selection is then -1, because 0
    // would name a first disc.
    auto none = disc_model(nullptr, 3);
    EXPECT_EQ(launcher_model_get_selected_disc(none.get()), -1);
    EXPECT_STREQ(launcher_model_get_disc_path(none.get(), 0), "");
}

// The key is the file name in lower case without folder and last extension, with both slash kinds
// ending a folder. A dot at the very start is part of the name, so .hidden stays whole, and
// name.tar.gz loses just .gz.
TEST_F(MediaSlots, MatchKey) {
    struct Case { const char* path; const char* key; };
    const Case cases[] = {
        {"/games/Quest (Disc 2).CUE", "quest (disc 2)"}, {"C:\\games\\ONE.bin", "one"}, {".hidden", ".hidden"},
        {"dir/name.tar.gz", "name.tar"}, {"", ""},
    };
    for (const Case& c : cases) {
        char key[128];
        launcher_disc_match_key(c.path, key, sizeof key);
        EXPECT_STREQ(key, c.key) << c.path;
    }
}

// QUEST2.CUE and set/quest2.bin differ in folder, case and extension but share the key quest2, so
// the second slot is selected. The slot keeps its own path, which is why its override stays empty.
TEST_F(MediaSlots, ContentPicksItsSlotByPathOrMatchKey) {
    const LauncherDiscSlot discs[] = {{1, nullptr, "set/quest1.bin"}, {2, nullptr, "set/quest2.bin"}};
    launcher_test::write_text(folder.file("QUEST2.CUE"), "FILE quest2.bin");
    launcher_test::write_text(folder.file("other.cue"), "FILE other.bin");
    auto m = disc_model(discs, 2);
    launcher_model_set_content(m.get(), folder.file("QUEST2.CUE").c_str());
    EXPECT_EQ(m->selected_disc, 1);
    EXPECT_EQ(m->settings.disc_number, 2);
    EXPECT_STREQ(m->disc_path_override[1], "");
    // A path that matches no slot goes into the selected one.
    launcher_model_set_content(m.get(), folder.file("other.cue").c_str());
    EXPECT_EQ(m->selected_disc, 1);
    EXPECT_STREQ(launcher_model_get_disc_path(m.get(), 1), folder.file("other.cue").c_str());
    // Without a host identity the disc gets the fallback identity and the region.
    EXPECT_STREQ(m->disc_info.region, "PAL");
    EXPECT_EQ(m->disc_info.status, 1);
    EXPECT_EQ(m->disc_info.recognized, 1);
}

// The search takes a slot whose file exists as its anchor, swaps the disc number in that name for
// the number of each absent slot, and accepts the result if such a file exists. "Game (Disc
// 1).cue" thus leads to "Game (Disc 2).cue". The return value counts the slots filled by this
// call.
TEST_F(MediaSlots, SiblingSearchRenumbersTheAnchor) {
    std::string one = folder.file("Game (Disc 1).cue"), two = folder.file("Game (Disc 2).cue");
    std::string three = folder.file("Game (Disc 3).cue");
    launcher_test::write_text(one, "1");
    launcher_test::write_text(two, "2");
    const LauncherDiscSlot discs[] = {{1, nullptr, one.c_str()}, {2, nullptr, "missing2.cue"}, {3, nullptr, "missing3.cue"}};
    auto m = disc_model(discs, 3);
    EXPECT_EQ(launcher_model_count_present_discs(m.get()), 1);
    EXPECT_EQ(launcher_model_find_sibling_discs(m.get()), 1);  // disc 3 has no file
    EXPECT_STREQ(launcher_model_get_disc_path(m.get(), 1), two.c_str());
    EXPECT_EQ(launcher_model_count_present_discs(m.get()), 2);
    launcher_test::write_text(three, "3");
    // The second disc was found by the earlier call and is not counted again, so the newly written
    // third disc makes the result 1, not 2.
    EXPECT_EQ(launcher_model_find_sibling_discs(m.get()), 1);
    EXPECT_STREQ(launcher_model_get_disc_path(m.get(), 2), three.c_str());

    // "cd" without a space, and a number followed by a digit is not the pattern.
    std::string cd1 = folder.file("run_cd1.bin"), cd2 = folder.file("run_cd2.bin");
    launcher_test::write_text(cd1, "1");
    launcher_test::write_text(cd2, "2");
    const LauncherDiscSlot cds[] = {{1, nullptr, cd1.c_str()}, {2, nullptr, "x.bin"}};
    auto c = disc_model(cds, 2);
    EXPECT_EQ(launcher_model_find_sibling_discs(c.get()), 1);
    EXPECT_STREQ(launcher_model_get_disc_path(c.get(), 1), cd2.c_str());

    std::string twelve = folder.file("Game (Disc 12).cue");
    launcher_test::write_text(twelve, "12");
    launcher_test::write_text(folder.file("Game (Disc 22).cue"), "22");  // what a careless rewrite would find
    const LauncherDiscSlot odd[] = {{1, nullptr, twelve.c_str()}, {2, nullptr, "none.cue"}};
    auto o = disc_model(odd, 2);
    // Slot 1 holds "Disc 12", where the 1 is followed by another digit, so the name gives no
    // anchor. Replacing that 1 with 2 would produce "Disc 22", a file that exists here and would
    // wrongly fill slot 2.
    EXPECT_EQ(launcher_model_find_sibling_discs(o.get()), 0);
}

int sbi_calls = 0;
// Plays the host's side of attaching an SBI file. On success it writes the path to use from then
// on into out and returns 1; on refusal it returns 0 with a message and leaves out alone. A name
// containing "wrong" is refused.
int attach_sbi(const char* disc, const char* sbi, char* out, uint64_t cap, char* message, uint64_t message_cap) {
    ++sbi_calls;
    if (std::strstr(sbi, "wrong")) {
        launcher_copy_text(message, message_cap, "This SBI belongs to another disc.");
        return 0;
    }
    std::snprintf(out, cap, "%s+sbi", disc);
    return 1;
}

// An SBI path given to a slot never replaces the disc there; it is handed to the host together
// with the disc. The extension is recognised in either case. Without a host callback the user gets
// a message and the slot stays as it was.
TEST_F(MediaSlots, SideFilesNeedADiscAndTheHost) {
    const LauncherDiscSlot discs[] = {{1, nullptr, "a.cue"}, {2, nullptr, "b.cue"}};
    auto m = disc_model(discs, 2);
    m->disc_path_override[1][0] = 0;
    launcher_model_set_disc_path(m.get(), 1, "b.SBI");
    EXPECT_STREQ(m->launcher_message, "Select a supported disc first, then select its matching SBI file.");
    m->sbi_attach = attach_sbi;
    launcher_model_set_disc_path(m.get(), 1, "wrong.sbi");
    EXPECT_STREQ(m->launcher_message, "This SBI belongs to another disc.");
    // A refusal shows the host's message and keeps the old disc path.
    EXPECT_STREQ(launcher_model_get_disc_path(m.get(), 1), "b.cue");
    launcher_model_set_disc_path(m.get(), 1, "b.sbi");
    EXPECT_STREQ(launcher_model_get_disc_path(m.get(), 1), "b.cue+sbi");
    // Two calls for three attempts: the first attempt came before the callback was installed.
    EXPECT_EQ(sbi_calls, 2);

    // Picked as content: the side file attaches to the current disc.
    auto c = disc_model(nullptr, 0);
    launcher_model_set_content(c.get(), "x.sbi");
    EXPECT_STREQ(c->launcher_message, "Select a supported disc first, then select its matching SBI file.");
    // An SBI file picked as content with no disc to attach to must not become the content itself.
    EXPECT_EQ(c->has_content, 0);
}

// The record that identify_disc hands out. It lives at file scope because the callback gets no
// context pointer, and the test changes it between two picks.
LauncherDiscInfo scripted_disc{};
int identify_disc(const char*, LauncherDiscInfo* info) {
    *info = scripted_disc;
    return 1;
}

// The host's answer is taken over, with recognized reduced to 0 or 1, so 5 becomes 1 while status
// 3 is kept as a number. Neither .cue file is created here; the identity comes from the callback.
TEST_F(MediaSlots, HostIdentityCanEndTheLauncher) {
    LauncherHostDescriptor d{};
    d.platform_name = "PLAYSTATION";
    d.disc_identify = identify_disc;
    std::strcpy(scripted_disc.serial, "SCUS-94163");
    std::strcpy(scripted_disc.title, "Racing");
    scripted_disc.status = 3;
    scripted_disc.recognized = 5;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    launcher_model_set_content(m.get(), "racing.cue");
    EXPECT_STREQ(m->disc_info.serial, "SCUS-94163");
    EXPECT_EQ(m->disc_info.recognized, 1);
    EXPECT_EQ(m->disc_info.status, 3);
    EXPECT_EQ(m->mods_locked, 0);
    // From the next pick on, this flag locks the mods and sets the quit action, so choosing a disc
    // can close the launcher.
    scripted_disc.ends_launcher = 1;
    launcher_model_set_content(m.get(), "racing2.cue");
    EXPECT_EQ(m->mods_locked, 1);
    EXPECT_EQ(m->launcher_action, kActionQuit);
}

int card_calls = 0;
// Returns 0 for a card that cannot be read, chosen by "bad" in the name. Otherwise it reports data
// in blocks 0, 3 and 14.
int card_info(const char* path, LauncherMemcardInfo* info) {
    ++card_calls;
    if (std::strstr(path, "bad")) return 0;
    info->has_data = 1;
    info->blocks[0] = info->blocks[3] = info->blocks[14] = 1;
    return 1;
}

TEST_F(MediaSlots, MemoryCardBlocksComeFromTheHostOrAreNone) {
    auto m = disc_model(nullptr, 0);
    // Nothing is known without the host: no used blocks are made up.
    EXPECT_EQ(launcher_model_get_memcard_block_mask(m.get(), 0), 0);
    EXPECT_EQ(launcher_model_get_memcard_block_mask(m.get(), 1), 0);
    EXPECT_EQ(launcher_model_get_memcard_block_mask(m.get(), 2), 0);
    m->memcard_info = card_info;
    launcher_model_set_memcard_path(m.get(), 1, "card1.mcr");
    // Block i becomes bit i of the mask, so blocks 0, 3 and 14 give 1 + 8 + 16384 = 16393.
    EXPECT_EQ(launcher_model_get_memcard_block_mask(m.get(), 1), (1u << 0) | (1u << 3) | (1u << 14));
    EXPECT_EQ(m->memcard_has_data[1], 1);
    // The slot held a readable card a moment ago. A failed read has to clear the validity mark, or
    // the old card's blocks would be shown for the new path.
    launcher_model_set_memcard_path(m.get(), 1, "bad.mcr");
    EXPECT_EQ(m->memcard_info_valid[1], 0);
    EXPECT_EQ(launcher_model_get_memcard_block_mask(m.get(), 1), 0);
    // The calls so far are noted first, so the check proves that an empty path is not passed on to
    // the host.
    int calls = card_calls;
    launcher_model_set_memcard_path(m.get(), 0, "");
    EXPECT_EQ(card_calls, calls);
}

// Start-up turns a stored 0 into 1, so toggling a card off must store some other value for it to
// stay off. The saved block is passed to a second model as at a real restart, and the slot left
// alone stays enabled.
TEST_F(MediaSlots, ADisabledCardStaysDisabledAcrossRuns) {
    auto m = disc_model(nullptr, 0);
    EXPECT_EQ(launcher_model_memcard_slot_enabled(m.get(), 0), 1);
    launcher_model_toggle_memcard_slot(m.get(), 0);
    EXPECT_EQ(launcher_model_memcard_slot_enabled(m.get(), 0), 0);
    // The saved block comes back at the next start: the card is still off.
    LauncherSettings saved = m->settings;
    LauncherHostDescriptor d{};
    d.platform_name = "PLAYSTATION";
    auto next = std::make_unique<LauncherModel>();
    launcher_model_init(next.get(), &saved, &d, nullptr);
    EXPECT_EQ(launcher_model_memcard_slot_enabled(next.get(), 0), 0);
    EXPECT_EQ(launcher_model_memcard_slot_enabled(next.get(), 1), 1);
    // Toggling from the loaded state must turn the card on again, so the stored off value has to
    // be one the toggle understands.
    launcher_model_toggle_memcard_slot(next.get(), 0);
    EXPECT_EQ(launcher_model_memcard_slot_enabled(next.get(), 0), 1);
}

} // namespace
