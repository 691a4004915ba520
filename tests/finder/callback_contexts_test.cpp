// The analyses gated by the scan window (callback contexts, leaf routines,
// store bases) and the callee summary, over snippets/window.s. The program
// never sets a window; the tests use the test-only setter.
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "elf_image.hpp"

namespace armv4t {
namespace {

struct WindowFixture : testing::Test {
    finder_test::ElfImage image = finder_test::snippet("window");
    FunctionFinder finder{image.text.data(), image.text.size(), image.text_address};
    uint32_t at(const std::string& label) const { return image.at(label); }
    // The window spans the whole image, from its first byte to one past its last, so no snippet
    // falls outside it.
    void open_window() {
        finder.set_scan_window_for_testing(image.text_address,
                                           image.text_address + static_cast<uint32_t>(image.text.size()));
    }
    // Sorted, so that the tests do not depend on the order of discovery. Duplicates are kept on
    // purpose: an address proposed twice makes a comparison fail.
    std::vector<uint32_t> proposed() const {
        std::vector<uint32_t> out;
        for (const FinderSeed& s : finder.candidate_seeds()) out.push_back(s.address);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(WindowFixture, EmptyWindowProposesNothingAndPrintsNothing) {
    // The same values yield four callees once a window is open, so the silence here is due to the
    // missing window and not to the inputs.
    const uint32_t values[4] = {0, 0x0C, 0, 0};
    testing::internal::CaptureStderr();
    finder.analyze_callback_contexts(at("and_fork"), 0x2, values, 0, false, CallbackContextKind::call_site);
    finder.analyze_callback_contexts(at("veneer_call"), 0, values, 0, true, CallbackContextKind::call_site);
    finder.add_callback_candidate(at("callee0") + 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(finder.candidate_seeds().empty());
    EXPECT_FALSE(finder.is_short_leaf_routine(at("leaf_add")));
    EXPECT_TRUE(finder.ram_store_bases(at("stores_iwram")).empty());
    EXPECT_TRUE(finder.scan_window_seeds().empty());
    EXPECT_TRUE(finder.deferred_seeds().empty());
}

TEST_F(WindowFixture, AndWithASmallKnownMaskForksOverItsSubMasks) {
    open_window();
    // The mask 0x2 marks only r1 as known, with the value 0x0C. ANDing an unknown value with it
    // can give 0, 4, 8 or 12, and these four results lead to the four callees.
    const uint32_t values[4] = {0, 0x0C, 0, 0};
    finder.analyze_callback_contexts(at("and_fork"), 0x2, values, 0, false, CallbackContextKind::call_site);
    EXPECT_EQ(proposed(), (std::vector<uint32_t>{at("callee0"), at("callee1"), at("callee2"), at("callee3")}));
}

TEST_F(WindowFixture, AndWithFiveMaskBitsGivesAnUnknownResult) {
    open_window();
    // 0x1F has five bits and so 32 possible results. That is too many to follow one by one, so the
    // value becomes unknown and no target can be proposed.
    const uint32_t values[4] = {0, 0x1F, 0, 0};
    finder.analyze_callback_contexts(at("and_fork"), 0x2, values, 0, false, CallbackContextKind::call_site);
    EXPECT_TRUE(proposed().empty());
}

TEST_F(WindowFixture, ContextIsEvaluatedOnceAndAZeroMaskIsRefused) {
    open_window();
    const uint32_t values[4] = {0, 0x0C, 0, 0};
    // With no register marked as known the call is refused. The refusal must not mark the context
    // as evaluated, since the next call has to deliver all four callees for the same entry and
    // values.
    finder.analyze_callback_contexts(at("and_fork"), 0, values, 0, false, CallbackContextKind::call_site);
    EXPECT_TRUE(proposed().empty());
    finder.analyze_callback_contexts(at("and_fork"), 0x2, values, 0, false, CallbackContextKind::call_site);
    EXPECT_EQ(proposed().size(), 4u);
}

TEST_F(WindowFixture, VeneerCallProposesItsTargetAndOffersTheWordBeforeTheLiteral) {
    open_window();
    // Only r0 is known here, with the value 1. Two proposals are expected, and the sorted list
    // does not tell which of them is the call's own target.
    const uint32_t values[4] = {1, 0, 0, 0};
    finder.analyze_callback_contexts(at("veneer_call"), 0x1, values, 0, false, CallbackContextKind::call_site);
    EXPECT_EQ(proposed(), (std::vector<uint32_t>{at("callee0"), at("callee3")}));
}

TEST_F(WindowFixture, CopyLoopOfThumbPointersIntoRamProposesThem) {
    finder.analyze_function(at("copy_loop"), true, {}, 0, false);
    EXPECT_TRUE(proposed().empty()) << "inert without a window";
    // A new finder is needed because the first one has already analysed copy_loop, and an analysed
    // function is not walked again even if a window is opened later.
    FunctionFinder windowed(image.text.data(), image.text.size(), image.text_address);
    windowed.set_scan_window_for_testing(image.text_address,
                                         image.text_address + static_cast<uint32_t>(image.text.size()));
    windowed.analyze_function(at("copy_loop"), true, {}, 0, false);
    // Collected without sorting, unlike proposed(), so this comparison also fixes the order in
    // which the pointers are found.
    std::vector<uint32_t> seeds;
    for (const FinderSeed& s : windowed.candidate_seeds()) seeds.push_back(s.address);
    EXPECT_EQ(seeds, (std::vector<uint32_t>{at("callee0"), at("callee1"), at("callee2")}));
}

TEST_F(WindowFixture, CallSiteBudgetMessageAppearsOnce) {
    open_window();
    testing::internal::CaptureStderr();
    // Each pass uses a different r0, because a repeated context is evaluated only once and would
    // not use up the budget. The two passes beyond 262,144 check that a second refusal adds no
    // second message.
    for (uint32_t v = 0; v < 262144 + 2; ++v) {
        const uint32_t values[4] = {v, 0, 0, 0};
        finder.analyze_callback_contexts(at("leaf_add"), 0x1, values, 0, false, CallbackContextKind::call_site);
    }
    const uint32_t byte_values[4] = {1, 0, 0, 0};
    // The byte-domain kind is tried after the budget has run out, to make sure that it does not
    // print another message either.
    finder.analyze_callback_contexts(at("leaf_add"), 0x1, byte_values, 0, false,
                                     CallbackContextKind::byte_domain_call_site);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[finder] callback call-site analysis budget exhausted; additional contexts remain unexamined\n");
}

TEST_F(WindowFixture, CallbackCandidateNeedsAnOddPointerAndIsProposedOnce) {
    open_window();
    // An even address lacks the Thumb bit and is ignored. The odd form is accepted, and the
    // proposed address has that bit removed again.
    finder.add_callback_candidate(at("callee1"));
    EXPECT_TRUE(proposed().empty());
    finder.add_callback_candidate(at("callee1") + 1);
    finder.add_callback_candidate(at("callee1") + 1);
    EXPECT_EQ(proposed(), (std::vector<uint32_t>{at("callee1")}));
    finder.add_callback_candidate(at("leaf_add") + 1);
    EXPECT_EQ(proposed().size(), 2u) << "a short leaf routine is accepted too";
}

TEST_F(WindowFixture, ShortLeafRoutine) {
    open_window();
    // Only the first routine qualifies. Each of the others is meant to break a single condition,
    // so a failure names the rule that changed.
    const std::pair<const char*, bool> cases[] = {
        {"leaf_add", true},   {"leaf_push", false},     {"leaf_r4", false},
        {"leaf_call", false}, {"leaf_backward", false}, {"leaf_long", false},
    };
    for (const auto& [label, expected] : cases) EXPECT_EQ(finder.is_short_leaf_routine(at(label)), expected) << label;
}

TEST_F(WindowFixture, RamStoreBases) {
    open_window();
    // Only stores_iwram yields a base. Comparing whole vectors also catches extra or repeated
    // bases, not just a missing one.
    const std::pair<const char*, std::vector<uint32_t>> cases[] = {
        {"stores_iwram", {0x03001000}},
        {"stores_mov_base", {}},
        {"stores_misaligned", {}},
        {"stores_outside", {}},
    };
    for (const auto& [label, expected] : cases) EXPECT_EQ(finder.ram_store_bases(at(label)), expected) << label;
}

TEST_F(WindowFixture, CalleeSummaries) {
    const CalleeSummary push_pop = finder.track_value(at("summary_push_pop"), true, 0);
    EXPECT_EQ(push_pop.valid, 1);
    // One bit per register, with bit n for rn: 0x7FF0 covers r4 to r14, so lr counts as preserved
    // here as well.
    EXPECT_EQ(push_pop.preserved, 0x7FF0) << "bits 4 to 14 set, 0 to 3 and 15 clear";
    EXPECT_EQ(push_pop.writes_caller_frame, 0);

    const CalleeSummary caller = finder.track_value(at("summary_calls_leaf"), true, 0);
    EXPECT_EQ(caller.valid, 1);
    EXPECT_EQ(caller.preserved & 0xF, 0);
    // The mask 0x6010 picks r4, sp and lr (bits 4, 13 and 14). In the result 0x2010 only bit 14 is
    // missing.
    EXPECT_EQ(caller.preserved & 0x6010, 0x2010) << "r4 and sp restored; lr was clobbered by the call";

    // These shapes must give an invalid summary as a whole; the caller gets no partial list of
    // preserved registers to rely on.
    for (const char* failing : {"summary_sp_imbalance", "summary_tail_call", "summary_self_call"})
        EXPECT_EQ(finder.track_value(at(failing), true, 0).valid, 0) << failing;
}

TEST_F(WindowFixture, SummaryAtDepthTwelveIsNotMemoised) {
    // Depth 12 is refused for a function that is fine at depth 0. If the refusal were stored as
    // that function's summary, the second call would fail as well.
    EXPECT_EQ(finder.track_value(at("summary_push_pop"), true, 12).valid, 0);
    EXPECT_EQ(finder.track_value(at("summary_push_pop"), true, 0).valid, 1);
}

// The 2,048-step budget is shared by all paths of a summary: the step that
// uses it up fails the summary, also when it ends a path and another path is
// still waiting. Thumb: an optional "beq" to the next instruction (a second
// path that repeats a visited state), nops, then "bx lr".
TEST(CalleeSummaryBudget, TheStepThatUsesUpTheBudgetFails) {
    struct Case {
        bool fork;
        uint32_t nops;
        bool valid;
    };
    // Straight code takes nops + 1 steps: 2046 gives 2047 and passes, 2047 gives 2048 and fails.
    // The fork adds the beq and one step for the second path, so 2044 totals 2047 and 2045 totals
    // 2048. With 2046 the first path alone reaches 2048 while the second is still waiting.
    for (const Case c : {Case{false, 2046, true}, Case{false, 2047, false}, Case{true, 2044, true},
                         Case{true, 2045, false}, Case{true, 2046, false}}) {
        std::vector<uint8_t> code;
        // Thumb instructions are stored as halfwords, low byte first.
        const auto half = [&](uint16_t h) {
            code.push_back(uint8_t(h));
            code.push_back(uint8_t(h >> 8));
        };
        // The offset field 0xFF means -2 bytes from pc, which reads as the instruction's address
        // plus 4. Taken or not, the branch goes on at the next instruction.
        if (c.fork) half(0xD0FF);                     // beq .+2
        for (uint32_t i = 0; i < c.nops; ++i) half(0x46C0);  // mov r8, r8
        half(0x4770);                                 // bx lr
        // The finder is given a pointer into the vector, so it is created only after the last
        // push_back, which could move the bytes.
        FunctionFinder finder{code.data(), code.size(), 0x08000000};
        EXPECT_EQ(finder.track_value(0x08000000, true, 0).valid, c.valid ? 1 : 0)
            << (c.fork ? "fork, " : "straight, ") << c.nops << " nops";
    }
}

} // namespace
} // namespace armv4t
