// The ignored and blocked players list and its file "moderation.ini".
#include <gtest/gtest.h>

#include <fstream>

#include "support/text_lines.hpp"

#include "launcher/core/launcher_fixture.hpp"
#include "launcher/input/keybinds_file.hpp"
#include "launcher/ui/moderation_list.hpp"

using namespace tolvane;
using launcher_test::WorkingFolder;

namespace {

// Joins id and state into one text, so a single comparison checks both: "dup/2" is a blocked entry
// and "/1" marks an ignored one. An index without an entry gives an empty string.
std::string entry_id(int index) {
    char id[40] = {};
    int state = 0;
    return moderation_entry(index, id, sizeof id, nullptr, 0, &state) ? std::string(id) + "/" + std::to_string(state)
                                                                       : "";
}

} // namespace

// The exact size matters to the next test as well, which cuts the header off at byte 561 to
// compare only the sections.
TEST(ModerationList, SavingNoEntriesWritesOnlyThe561ByteHeader) {
    WorkingFolder folder("moderation_header");
    load_moderation_list("");
    ASSERT_EQ(save_moderation_list(), 0);
    std::string text = test_support::read_bytes("moderation.ini");
    EXPECT_EQ(text.size(), 561u);
    EXPECT_EQ(text.rfind("# Players you have chosen not to hear from, or not to meet.\n#\n", 0), 0u);
    // The last header line is 68 bytes long including its newline, so this also proves that
    // nothing follows it.
    EXPECT_EQ(text.substr(text.size() - 68), "# Written by the launcher; safe to edit by hand while it is closed.\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
}

TEST(ModerationList, SectionsFollowTheHeaderInListOrder) {
    WorkingFolder folder("moderation_sections");
    load_moderation_list("");
    // There is no explicit save here: moderation_set writes the file itself. A blocked player is
    // added first to show that the ignored section still comes first, while entries inside a
    // section keep list order.
    moderation_set("acct-b1", "Bo", kModerationBlocked);
    moderation_set("acct-i1", "Ida", kModerationIgnored);
    moderation_set("acct-b2", "", kModerationBlocked);
    std::string text = test_support::read_bytes("moderation.ini");
    // Stops the test when no section was written, so the substr below has text to compare.
    ASSERT_GT(text.size(), 561u);
    EXPECT_EQ(text.substr(561), "\n[ignored]\nacct-i1 = Ida\n\n[blocked]\nacct-b1 = Bo\nacct-b2 = \n");
}

// Entries count only under an exact "[ignored]" or "[blocked]" line. Wrong case, trailing text, an
// unknown section or no section at all drops the entries that follow. Four entries remain: the
// spaced id, the line without "=", which becomes an id as a whole, and both "dup" lines. The empty
// id and the forty character id are skipped.
TEST(ModerationList, LoadReadsOnlyExactSectionsAndValidIds) {
    WorkingFolder folder("moderation_load");
    std::ofstream("moderation.ini", std::ios::binary)
        << "stray = before any section\n"
           "[Ignored]\nwrong-case = x\n"
           "[ignored] x\ntrailing = x\n"
           "[ignored]\n"
           "  spaced-id   =   Spaced Name  \r\n"
           "; comment\n# comment\n\n"
           "noequals\n"
           " = no id\n"
           "abcdefghijabcdefghijabcdefghijabcdefghij = forty characters\n"
           "[blocked]\n"
           "dup = one\ndup = two\n"
           "[other]\nhidden = x\n";
    load_moderation_list(".");
    ASSERT_EQ(moderation_count(), 4);
    EXPECT_EQ(entry_id(0), "spaced-id/1");
    EXPECT_EQ(entry_id(1), "noequals/1");
    EXPECT_EQ(entry_id(2), "dup/2");
    EXPECT_EQ(entry_id(3), "dup/2");  // duplicates are kept as read
    char label[64];
    int state = 0;
    // A null buffer with size 0 skips that output, so the label can be read without the id.
    ASSERT_EQ(moderation_entry(0, nullptr, 0, label, sizeof label, &state), 1);
    EXPECT_STREQ(label, "Spaced Name");
    EXPECT_EQ(moderation_state("wrong-case"), 0);
    EXPECT_EQ(moderation_state("trailing"), 0);
    EXPECT_EQ(moderation_state("hidden"), 0);
    EXPECT_EQ(moderation_state("stray"), 0);
    // Index 4 is one past the last of the four entries, and the call reports that with 0.
    EXPECT_EQ(moderation_entry(4, nullptr, 0, nullptr, 0, &state), 0);
}

// Removing index 0 from one, two, three gives three, two. An index taken before a removal may
// therefore name another player afterwards.
TEST(ModerationList, RemovalMovesTheLastEntryIntoTheGap) {
    WorkingFolder folder("moderation_remove");
    load_moderation_list("");
    moderation_set("one", "1", kModerationIgnored);
    moderation_set("two", "2", kModerationIgnored);
    moderation_set("three", "3", kModerationIgnored);
    moderation_set("one", "", kModerationNone);
    ASSERT_EQ(moderation_count(), 2);
    EXPECT_EQ(entry_id(0), "three/1");
    EXPECT_EQ(entry_id(1), "two/1");
}

// Setting a known id updates its entry in place, so the count stays 1. An ignored player is listed
// but not blocked, and a null or empty id reads as state 0.
TEST(ModerationList, BlockingAnIgnoredPlayerReplacesTheState) {
    WorkingFolder folder("moderation_block");
    load_moderation_list("");
    moderation_set("p1", "Old Name", kModerationIgnored);
    EXPECT_TRUE(moderation_is_listed("p1"));
    EXPECT_FALSE(moderation_is_blocked("p1"));
    moderation_set("p1", "", kModerationBlocked);
    EXPECT_TRUE(moderation_is_blocked("p1"));
    char label[64];
    moderation_entry(0, nullptr, 0, label, sizeof label, nullptr);
    EXPECT_STREQ(label, "Old Name") << "an empty label keeps the old one";
    EXPECT_EQ(moderation_count(), 1);
    EXPECT_EQ(moderation_state(nullptr), 0);
    EXPECT_EQ(moderation_state(""), 0);
}

// An id holds at most 39 characters. A shortened id could match a different account, so the 39
// character prefix is looked up to prove that no cut copy was stored.
TEST(ModerationList, AnIdTooLongIsRefusedNotCut) {
    WorkingFolder folder("moderation_long");
    load_moderation_list("");
    std::string forty(40, 'a');
    moderation_set(forty.c_str(), "Long", kModerationBlocked);
    EXPECT_EQ(moderation_count(), 0);
    EXPECT_FALSE(moderation_is_blocked(forty.substr(0, 39).c_str()));
    moderation_set(forty.substr(0, 39).c_str(), "Fits", kModerationBlocked);
    EXPECT_EQ(moderation_count(), 1);
}

TEST(ModerationList, AFullListRefusesNewEntries) {
    WorkingFolder folder("moderation_full");
    load_moderation_list("");
    // The list holds 512 entries. One more is dropped without disturbing those already there.
    for (int i = 0; i < 512; ++i) moderation_set(("id" + std::to_string(i)).c_str(), "", kModerationIgnored);
    ASSERT_EQ(moderation_count(), 512);
    moderation_set("one-more", "", kModerationBlocked);
    EXPECT_EQ(moderation_count(), 512);
    EXPECT_FALSE(moderation_is_listed("one-more"));
}

TEST(ModerationList, ExportWritesWholeIdsAndReturnsTheFullLength) {
    WorkingFolder folder("moderation_export");
    load_moderation_list("");
    moderation_set("aaaaa", "", kModerationBlocked);
    moderation_set("ignor", "", kModerationIgnored);
    moderation_set("bbbbb", "", kModerationBlocked);
    moderation_set("ccccc", "", kModerationBlocked);
    // Twelve bytes hold "aaaaa;bbbbb" and its terminator exactly. The third id would need six
    // more, so it is left out whole and not cut.
    char buffer[12];
    // The result is the length of the full text, three ids of five plus two separators, which
    // makes 17. A result not below the buffer size tells the caller that ids were left out, and a
    // null buffer of size 0 can be used to measure first. The ignored player is not counted.
    EXPECT_EQ(moderation_export_blocked(buffer, sizeof buffer), 17u);
    EXPECT_STREQ(buffer, "aaaaa;bbbbb");
    EXPECT_EQ(moderation_export_blocked(nullptr, 0), 17u);
    char wide[64];
    EXPECT_EQ(moderation_export_blocked(wide, sizeof wide), 17u);
    EXPECT_STREQ(wide, "aaaaa;bbbbb;ccccc");
}

TEST(ModerationList, WithoutAKnownPathNothingIsSaved) {
    // A folder that does not exist: the file cannot be opened.
    load_moderation_list("/nonexistent-folder-for-moderation");
    EXPECT_EQ(save_moderation_list(), -1);
    // The write that follows a change fails here as well, but that does not undo the entry in
    // memory.
    moderation_set("x", "", kModerationIgnored);
    EXPECT_TRUE(moderation_is_listed("x")) << "the list still changes in memory";
}

// Only the ends are trimmed, so the blanks around "=" survive. Text made up of blanks alone
// becomes empty. The text is changed in place, so it must be a writable array.
TEST(ModerationList, TrimLineStripsBlanksTabsAndLineEnds) {
    char text[32] = " \t id = v \t\r\n";
    trim_in_place(text);
    EXPECT_STREQ(text, "id = v");
    char blank[8] = " \t\r\n";
    trim_in_place(blank);
    EXPECT_STREQ(blank, "");
}
