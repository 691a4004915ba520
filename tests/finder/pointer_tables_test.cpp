// Tables of code pointers read from a pointer constant (snippets/pointer_tables.s):
// records mixing Thumb and ARM entries with zeros and work-RAM pointers.
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "elf_image.hpp"

namespace armv4t {
namespace {

using Entry = std::pair<uint32_t, int>; // address, Thumb

// The tests hand the finder the address of a table in the assembled snippet as a pointer constant
// and compare the seeds it proposes with label addresses. Proposals and expectations both become
// sorted pairs of address and Thumb flag, so the order of proposals does not matter, while an
// extra or doubled one fails the comparison. The last test notes no constant itself: it seeds the
// loader code and checks the functions a whole run finds.
struct PointerTableFixture : testing::Test {
    finder_test::ElfImage image = finder_test::snippet("pointer_tables");
    // Built from a pointer into image.text, so image must stay declared above it: members are
    // initialised in declaration order.
    FunctionFinder finder{image.text.data(), image.text.size(), image.text_address};
    uint32_t at(const std::string& label) const { return image.at(label); }
    std::vector<Entry> proposed() const {
        std::vector<Entry> out;
        for (const FinderSeed& s : finder.candidate_seeds()) out.emplace_back(s.address, s.thumb);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<Entry> record_entries() const {
        std::vector<Entry> out{{at("thumb_a"), 1}, {at("thumb_b"), 1}, {at("thumb_c"), 1}, {at("thumb_d"), 1},
                               {at("thumb_e"), 1}, {at("arm_a"), 0},   {at("arm_b"), 0}};
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PointerTableFixture, RecordsGiveTheirCodeEntriesAcrossZerosAndRamPointers) {
    // Without a scan window (as the generator runs it) and with one over the
    // code: the same entries. arm_leaf (no push) and the entries after four
    // gap words are left out.
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "no window");
        // A finder of its own for each pass, so seeds from the pass without a window cannot
        // satisfy the one with it.
        FunctionFinder f{image.text.data(), image.text.size(), image.text_address};
        if (window) f.set_scan_window_for_testing(at("loader"), at("junk"));
        f.note_pointer_constant(at("records"));
        std::vector<Entry> got;
        for (const FinderSeed& s : f.candidate_seeds()) {
            got.emplace_back(s.address, s.thumb);
            EXPECT_EQ(s.tentative, 1);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, record_entries());
    }
}

TEST_F(PointerTableFixture, NamesOfTheRecordsArePassedOver) {
    finder.note_pointer_constant(at("named"));
    const std::vector<Entry> expected{{at("thumb_a"), 1}, {at("thumb_b"), 1}, {at("thumb_c"), 1}};
    EXPECT_EQ(proposed(), expected);
}

TEST_F(PointerTableFixture, TablesThatAreNoCodePointersProposeNothing) {
    struct Case {
        const char* label;
        const char* why;
    };
    const Case cases[] = {
        {"junk_pointers", "odd pointers at undefined Thumb words"},
        {"ram_headed", "a RAM pointer before the first entry ends the table"},
    };
    for (const Case& c : cases) {
        FunctionFinder f{image.text.data(), image.text.size(), image.text_address};
        f.note_pointer_constant(at(c.label));
        EXPECT_TRUE(f.candidate_seeds().empty()) << c.label << ": " << c.why;
    }
    // Entries outside the window end the table.
    finder.set_scan_window_for_testing(at("thumb_a"), at("thumb_b"));
    // The cases above used finders of their own, so this one holds no earlier seeds and the empty
    // result comes from the window set just before.
    finder.note_pointer_constant(at("records"));
    EXPECT_TRUE(proposed().empty());
}

TEST_F(PointerTableFixture, RunFindsTheRecordEntriesFromTheConstantThatLoadsThem) {
    // The 1 marks the loader as Thumb code.
    finder.add_seed({at("loader"), 1, {}, 0, 0, 0});
    finder.run(256);
    std::vector<Entry> found;
    for (const FoundFunction& fn : finder.results()) found.emplace_back(fn.entry, fn.mode);
    for (const Entry& e : record_entries())
        EXPECT_NE(std::find(found.begin(), found.end(), e), found.end()) << std::hex << e.first;
    // A run also returns functions outside the table, so the test checks presence and absence by
    // label instead of comparing whole lists.
    for (const char* absent : {"arm_leaf", "thumb_f", "thumb_g", "junk"})
        for (const Entry& e : found) EXPECT_NE(e.first, at(absent)) << absent;
}

} // namespace
} // namespace armv4t
