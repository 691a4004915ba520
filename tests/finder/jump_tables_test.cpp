// Jump-table recognition over assembled dispatch shapes
// (snippets/jump_tables.s), with the decision report switched on.
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "elf_image.hpp"

namespace armv4t {
namespace {

// The switch is read once, at its first use: set it before any test runs.
const bool report_switch = [] { return setenv("TOLVANE_JT_REPORT", "0", 1) == 0; }();

using finder_test::ElfImage;

// Eight upper-case digits with leading zeros, matching the address part of the names given to
// table seeds.
std::string hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Every test gets a fresh fixture, so tables recorded in one do not affect another; inside one
// test, successive walks share the finder and add up. image must stay declared before finder,
// whose initialiser uses its bytes and address.
struct JumpTableFixture : testing::Test {
    ElfImage image = finder_test::snippet("jump_tables");
    FunctionFinder finder{image.text.data(), image.text.size(), image.text_address};

    // Walks one function and returns what it printed.
    std::string walk(const std::string& label, bool thumb = false) {
        // Capturing must start before the analysis, since the decision lines go to stderr during
        // the walk. An empty result means that no decision was reported.
        testing::internal::CaptureStderr();
        finder.analyze_function(image.at(label), thumb, {}, 0, false);
        return testing::internal::GetCapturedStderr();
    }
    uint32_t at(const std::string& label) const { return image.at(label); }
    // Builds the exact line expected, padding included: kind is filled to six columns and the
    // bound to four. want is 0 when no bound is known.
    std::string report(uint32_t base, uint32_t site, const char* kind, const char* bounded, unsigned want,
                       size_t got, const char* verdict) {
        char line[160];
        std::snprintf(line, sizeof line, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n",
                      base, site, kind, bounded, want, got, verdict);
        return line;
    }
};

TEST_F(JumpTableFixture, BoundedTableOfFourIsEmitted) {
    // Without the switch nothing is printed and every comparison of reports would fail for a
    // misleading reason.
    ASSERT_TRUE(report_switch);
    const uint32_t table = at("table4");
    // The site is the dispatching instruction itself, here the fifth ARM word of the function: 4 *
    // 4 = 16 bytes in.
    const uint32_t site = at("bounded4") + 16;
    EXPECT_EQ(walk("bounded4"), report(table, site, "BX", "yes", 4, 4, "EMIT"));
    ASSERT_EQ(finder.data_ranges().size(), 1u);
    EXPECT_EQ(finder.data_ranges()[0].start, table);
    // Four words of 4 bytes, with an exclusive end.
    EXPECT_EQ(finder.data_ranges()[0].end, table + 16);
    EXPECT_EQ(finder.data_ranges()[0].name, "auto jump_table");
    ASSERT_EQ(finder.branch_seeds().size(), 4u);
    const char* cases[] = {"case0", "case1", "case2", "case3"};
    for (unsigned i = 0; i < 4; ++i) {
        // Indices are padded to two digits, so the literal 0 in front is right only while i stays
        // below 10; the 1024-entry test ends in _1023.
        EXPECT_EQ(finder.branch_seeds()[i].name, "autojt_" + hex8(table) + "_0" + std::to_string(i));
        EXPECT_EQ(finder.branch_seeds()[i].address, at(cases[i]));
        EXPECT_EQ(finder.branch_seeds()[i].thumb, 0);
    }
    ASSERT_EQ(finder.jump_tables().size(), 1u);
    EXPECT_EQ(finder.jump_tables()[0].limited, 1);
    EXPECT_EQ(finder.jump_tables()[0].kind, 1);
}

TEST_F(JumpTableFixture, LoadOverTheIndexRegisterKeepsItsBound) {
    // The load replaces the index with the table word, yet the bound derived from the earlier
    // compare must still apply to the table being read.
    EXPECT_EQ(walk("bounded_into_index"),
              report(at("table4"), at("bounded_into_index") + 16, "BX", "yes", 4, 4, "EMIT"));
}

TEST_F(JumpTableFixture, ThreeValidWordsOfFourAreRejected) {
    const uint32_t site = at("bounded3") + 16;
    // A bounded table is all or nothing: one bad word out of four rejects it, and the three good
    // ones leave neither a data range nor seeds behind.
    EXPECT_EQ(walk("bounded3"), report(at("table3"), site, "BX", "yes", 4, 3, "reject"));
    EXPECT_TRUE(finder.data_ranges().empty());
    EXPECT_TRUE(finder.branch_seeds().empty());
}

TEST_F(JumpTableFixture, UnboundedScanStopsAt1024Entries) {
    // With no compare there is no wanted count, so the scan runs until its own cap. 1024 words
    // make the 4096 bytes checked below, and the last index is 1023.
    EXPECT_EQ(walk("unbounded"), report(at("table_big"), at("unbounded") + 8, "BX", "no", 0, 1024, "EMIT"));
    ASSERT_EQ(finder.data_ranges().size(), 1u);
    EXPECT_EQ(finder.data_ranges()[0].end - finder.data_ranges()[0].start, 4096u);
    EXPECT_EQ(finder.branch_seeds().size(), 1024u);
    EXPECT_EQ(finder.branch_seeds().back().name, "autojt_" + hex8(at("table_big")) + "_1023");
}

TEST_F(JumpTableFixture, SecondSiteOnOneBaseIsSilent) {
    // The first walk records the table at table_big; its report is dropped because only the second
    // one matters here.
    walk("unbounded");
    EXPECT_EQ(walk("second_site"), "");
    EXPECT_EQ(finder.jump_tables().size(), 1u);
}

TEST_F(JumpTableFixture, FirstWordInADataRangeIsAnOverlap) {
    // One declared word at the start of the table is enough to stop the scan before its first
    // entry, hence got=0. The single range left afterwards is this one.
    finder.add_data_range(at("table_big"), at("table_big") + 4, "known");
    EXPECT_EQ(walk("unbounded"), report(at("table_big"), at("unbounded") + 8, "BX", "no", 0, 0, "overlap"));
    EXPECT_EQ(finder.data_ranges().size(), 1u);
}

TEST_F(JumpTableFixture, CompareBounds) {
    // CMP r0,#5; BHI: the fall-through bound 5 makes a bounded table of 6.
    EXPECT_EQ(walk("bound_hi6"), report(at("table_big"), at("bound_hi6") + 16, "BX", "yes", 6, 6, "EMIT"));
    // CMP r0,#0; BCS: no bound.
    FunctionFinder other(image.text.data(), image.text.size(), image.text_address);
    // A new finder is needed because the fixture's one has already recorded table_big, and a
    // second site on a known base prints nothing. No unsigned value is below 0, so the
    // fall-through of BCS after a compare with 0 says nothing about the index.
    testing::internal::CaptureStderr();
    other.analyze_function(at("bound_bcs0"), false, {}, 0, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              report(at("table_big"), at("bound_bcs0") + 16, "BX", "no", 0, 1024, "EMIT"));
    // CMP r0,#5; BLS c: the bound holds at the branch target.
    walk("bound_bls");
    // Bounds are kept by the address where they hold. The value is the highest index allowed, not
    // a count: 5 stands for six possible entries, 0 to 5.
    ASSERT_EQ(finder.branch_bounds().count(at("case0")), 1u);
    EXPECT_EQ(finder.branch_bounds().at(at("case0")).reg, 0);
    EXPECT_EQ(finder.branch_bounds().at(at("case0")).bound, 5u);
}

TEST_F(JumpTableFixture, LoadIntoPcFromATableIsNoTableSite) {
    // A load straight into pc ends the walk after one instruction and is marked as an indirect
    // branch, but it is neither reported nor recorded as a table.
    EXPECT_EQ(walk("load_pc"), "");
    ASSERT_FALSE(finder.results().empty());
    EXPECT_TRUE(finder.results().back().has_indirect_branch);
    EXPECT_EQ(finder.results().back().end, at("load_pc") + 4);
    EXPECT_TRUE(finder.jump_tables().empty());
}

TEST_F(JumpTableFixture, ThumbRelativeTableGivesChunksAndResumePoints) {
    walk("thumb_relative", true);
    ASSERT_FALSE(finder.results().empty());
    const FoundFunction& fn = finder.results().back();
    // The main body stops right after the two-byte dispatch. The cases lie beyond the table, so
    // they are kept as chunks, each a start and an exclusive end, instead of stretching end over
    // the data.
    EXPECT_EQ(fn.end, at("site") + 2);
    EXPECT_EQ(fn.resume_points, (std::vector<uint32_t>{at("tcase0"), at("tcase1"), at("tcase2")}));
    ASSERT_EQ(fn.chunks.size(), 3u);
    EXPECT_EQ(fn.chunks[0], (std::pair<uint32_t, uint32_t>{at("tcase0"), at("tcase0") + 4}));
    EXPECT_EQ(fn.chunks[2].first, at("tcase2"));
    ASSERT_EQ(finder.data_ranges().size(), 1u);
    EXPECT_EQ(finder.data_ranges()[0].start, at("thumb_table"));
    // Three entries of one byte each, so the range is 3 bytes long and need not end on an
    // instruction boundary.
    EXPECT_EQ(finder.data_ranges()[0].end, at("thumb_table") + 3);
    EXPECT_EQ(finder.data_ranges()[0].name, "auto Thumb relative jump_table");
}

TEST_F(JumpTableFixture, InstructionBetweenShiftAndAddBreaksTheThumbPattern) {
    // The pattern needs the shift directly before the add. With another instruction between them
    // the walk finds no cases and claims no data, although the function itself is still returned.
    walk("thumb_relative_gap", true);
    ASSERT_FALSE(finder.results().empty());
    EXPECT_TRUE(finder.results().back().chunks.empty());
    EXPECT_TRUE(finder.results().back().resume_points.empty());
    EXPECT_TRUE(finder.data_ranges().empty());
}

TEST_F(JumpTableFixture, ThumbTableWithItsBaseInTheOffsetRegister) {
    // ldr r3,[r3,r2] with r3 = index * 4 and r2 the table: bounded by the compare.
    EXPECT_EQ(walk("offset_base", true),
              report(at("offset_table"), at("offset_base_site"), "MOVpc", "yes", 4, 4, "EMIT"));
    ASSERT_EQ(finder.branch_seeds().size(), 4u);
    const char* cases[] = {"ocase0", "ocase1", "ocase2", "ocase3"};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(finder.branch_seeds()[i].address, at(cases[i]));
        // The targets must be seeded in the mode of the dispatching function, which is Thumb here.
        EXPECT_EQ(finder.branch_seeds()[i].thumb, 1);
    }
    // Without a compare: the scan stops at the first word that is no code.
    FunctionFinder other(image.text.data(), image.text.size(), image.text_address);
    // A separate finder again, as both functions use offset_table and the second site would
    // otherwise be silent. want is 0 for lack of a bound, and got=4 comes from where the scan
    // stopped.
    testing::internal::CaptureStderr();
    other.analyze_function(at("offset_base_unbounded"), true, {}, 0, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              report(at("offset_table"), at("offset_unbounded_site"), "MOVpc", "no", 0, 4, "EMIT"));
}

TEST_F(JumpTableFixture, DeclaredThumbTableIsUsedAtItsAnchor) {
    // This is the function whose gap defeats recognition in the test above; declaring its table
    // with two entries supplies what the pattern could not. The anchor is gap_site + 4 because pc
    // reads as 4 bytes ahead in Thumb state.
    finder.add_thumb_relative_table(at("gap_table"), 1, 2, at("gap_site") + 4);
    walk("thumb_relative_gap", true);
    const FoundFunction& fn = finder.results().back();
    EXPECT_EQ(fn.resume_points, (std::vector<uint32_t>{at("gcase0"), at("gcase1")}));
    EXPECT_EQ(finder.jump_tables().size(), 0u) << "a declared table records no recognised table";
}

} // namespace
} // namespace armv4t
