// The body walk over assembled function shapes (snippets/walk.s).
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "elf_image.hpp"

namespace armv4t {
namespace {

using finder_test::ElfImage;

struct WalkFixture : testing::Test {
    ElfImage image = finder_test::snippet("walk");
    // Built from the image's bytes, so it must stay declared after image: members are initialised
    // in declaration order.
    FunctionFinder finder{image.text.data(), image.text.size(), image.text_address};

    // Returns the most recently stored function. If this walk stores nothing while earlier results
    // exist, the reference is to an older function and no exception is thrown, so tests that
    // expect a drop call analyze_function directly.
    const FoundFunction& walk(const std::string& label, bool thumb, bool tentative = false) {
        finder.analyze_function(image.at(label), thumb, {}, 0, tentative);
        if (finder.results().empty()) throw std::runtime_error("nothing stored for " + label);
        return finder.results().back();
    }
    uint32_t at(const std::string& label) const { return image.at(label); }

    // A second finder that sees 16 bytes at `copied` as IWRAM at `ram`, after
    // walking `label` with it.
    std::optional<FunctionFinder> mapped;
    FunctionFinder& walk_remapped(uint32_t ram, const std::string& copied, const std::string& label, bool tentative) {
        // Each call builds a fresh finder, so keys analysed earlier cannot suppress the walk. The
        // remap has to be added before the walk that reads through it.
        mapped.emplace(image.text.data(), image.text.size(), image.text_address);
        mapped->add_remap(ram, at(copied), 16, "iwram");
        mapped->analyze_function(at(label), false, {}, 0, tentative);
        return *mapped;
    }
};

TEST_F(WalkFixture, PushCallPopEndsAfterThePopWithTheCallee) {
    const FoundFunction& fn = walk("push_call", false);
    EXPECT_EQ(fn.end, at("leaf"));
    EXPECT_EQ(fn.walked_end, fn.end);
    EXPECT_EQ(fn.callees, (std::vector<uint32_t>{at("leaf")}));
    EXPECT_TRUE(fn.chunks.empty());
    EXPECT_TRUE(fn.resume_points.empty());
    EXPECT_TRUE(fn.has_indirect_branch) << "POP {pc} is an indirect transfer";
    // The name is the prefix plus the entry address as eight uppercase hex digits, zero-padded.
    EXPECT_EQ(fn.name, "afunc_" + [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", at("push_call"));
        return std::string(text);
    }());
}

TEST_F(WalkFixture, ConditionalReturnAddsTheNextAddress) {
    const FoundFunction& fn = walk("cond_return", false);
    const uint32_t bxne = at("cond_return") + 4;
    // The walk stops right after the conditional BX. The code reached when the condition fails is
    // listed as a callee, not included in this function.
    EXPECT_EQ(fn.end, bxne + 4);
    EXPECT_EQ(fn.callees, (std::vector<uint32_t>{bxne + 4}));
}

TEST_F(WalkFixture, ThumbBlPairAddsTargetThenReturnPoint) {
    const FoundFunction& fn = walk("thumb_call", true);
    // The BL pair takes four bytes, so the return point is bl + 4. It is listed as a callee, yet
    // the walk also continues through it: the end lies one halfword further, at bl + 6.
    const uint32_t bl = at("thumb_call") + 2;
    EXPECT_EQ(fn.callees, (std::vector<uint32_t>{at("thumb_leaf"), bl + 4}));
    EXPECT_EQ(fn.end, bl + 6);
}

TEST_F(WalkFixture, SwiContinuesAndAddsTheNextAddress) {
    const FoundFunction& fn = walk("arm_swi", false);
    EXPECT_EQ(fn.callees, (std::vector<uint32_t>{at("arm_swi") + 4}));
    // Two ARM instructions: the SWI and the one after it, which is both walked here and listed as
    // a callee.
    EXPECT_EQ(fn.end, at("arm_swi") + 8);
}

TEST_F(WalkFixture, RunStopsAfter4096Instructions) {
    const FoundFunction& fn = walk("straight", false);
    // 4096 ARM instructions of four bytes each are 16384 bytes.
    EXPECT_EQ(fn.end, at("straight") + 16384);
}

TEST_F(WalkFixture, LiteralThumbAddressThroughBxBecomesAThumbSeed) {
    const FoundFunction& fn = walk("ldr_bx", false);
    EXPECT_TRUE(fn.has_indirect_branch);
    EXPECT_EQ(fn.end, at("ldr_bx") + 8);
    ASSERT_EQ(finder.branch_seeds().size(), 1u);
    const FinderSeed& seed = finder.branch_seeds()[0];
    // The seed's address has bit 0 cleared; the Thumb state that bit carried is kept in the
    // separate thumb field.
    EXPECT_EQ(seed.address, 0x08000000u);
    EXPECT_EQ(seed.thumb, 1);
    EXPECT_EQ(seed.tentative, 0);
    EXPECT_TRUE(seed.name.empty());
}

TEST_F(WalkFixture, ThumbBxPcBecomesAnArmSeed) {
    walk("thumb_bx_pc", true);
    ASSERT_EQ(finder.branch_seeds().size(), 1u);
    // In Thumb state pc reads as the instruction's address plus 4, and the target is aligned down
    // to a word. Bit 0 is then clear, which makes BX switch to ARM.
    EXPECT_EQ(finder.branch_seeds()[0].address, (at("thumb_bx_pc") + 4) & ~3u);
    EXPECT_EQ(finder.branch_seeds()[0].thumb, 0);
}

TEST_F(WalkFixture, ThumbCallThroughARegisterStubSeedsTheRegistersValue) {
    walk("thumb_call_via", true);
    ASSERT_EQ(finder.branch_seeds().size(), 1u);
    EXPECT_EQ(finder.branch_seeds()[0].address, at("push_call"));
    EXPECT_EQ(finder.branch_seeds()[0].thumb, 0);
    // Without a known register value there is no target to seed, so the count stays at the one
    // found by the first walk.
    walk("thumb_call_via_unknown", true);
    EXPECT_EQ(finder.branch_seeds().size(), 1u);
}

// An entry that does not decode still gets a result, with zero length, instead of being left out.
TEST_F(WalkFixture, UndefinedEntryIsStoredEmpty) {
    const FoundFunction& fn = walk("undefined_entry", false);
    EXPECT_EQ(fn.end, fn.entry);
    EXPECT_EQ(fn.walked_end, fn.entry);
    EXPECT_TRUE(fn.chunks.empty());
}

TEST_F(WalkFixture, TentativeFunctionReachingADataRangeIsDroppedAndItsKeyFreed) {
    // The range must be registered before the walk, which drops a tentative function once it runs
    // into data. Everything collected on the way has to go with it, hence the checks on all the
    // lists.
    finder.add_data_range(at("data_words"), at("data_words") + 8, "data");
    finder.analyze_function(at("branch_out"), false, {}, 0, true);
    EXPECT_TRUE(finder.results().empty());
    EXPECT_TRUE(finder.references().empty());
    EXPECT_TRUE(finder.branch_seeds().empty());
    EXPECT_TRUE(finder.literal_seeds().empty());
    EXPECT_TRUE(finder.candidate_seeds().empty());
    // Not tentative: stored, with the reference kept.
    const FoundFunction& fn = walk("branch_out", false);
    EXPECT_EQ(fn.entry, at("branch_out"));
    EXPECT_TRUE(fn.callees.empty());
    ASSERT_EQ(finder.references().size(), 1u);
    EXPECT_EQ(finder.references()[0].reason, "branch");
    EXPECT_EQ(finder.references()[0].target, at("data_words"));
}

TEST_F(WalkFixture, InterruptHandlerStoredAtTheIrqSlotBecomesASeed) {
    walk("irq_install", false, true);
    ASSERT_EQ(finder.candidate_seeds().size(), 1u);
    EXPECT_EQ(finder.candidate_seeds()[0].address, at("irq_handler"));
    EXPECT_EQ(finder.candidate_seeds()[0].thumb, 0);
    EXPECT_EQ(finder.candidate_seeds()[0].tentative, 0) << "not tentative even from a tentative function";
}

TEST_F(WalkFixture, InterruptHandlerInCopiedIwramBecomesASeed) {
    walk("irq_install_iwram", false, true);
    EXPECT_TRUE(finder.candidate_seeds().empty()) << "no code is known at the IWRAM address without a remap";
    const FunctionFinder& remapped = walk_remapped(0x03000100, "irq_handler", "irq_install_iwram", true);
    ASSERT_EQ(remapped.candidate_seeds().size(), 1u);
    // The seed carries the address where the handler runs in IWRAM, not the place in the image
    // from which its bytes are read.
    EXPECT_EQ(remapped.candidate_seeds()[0].address, 0x03000100u);
    EXPECT_EQ(remapped.candidate_seeds()[0].thumb, 0);
}

TEST_F(WalkFixture, RamInstructionPatchIsRecorded) {
    finder.analyze_function(at("ram_patch"), false, {}, 0, false);
    EXPECT_TRUE(finder.ram_patch_sites().empty()) << "the RAM table is not readable without a remap";
    const FunctionFinder& remapped = walk_remapped(0x03000000, "ram_copy", "ram_patch", false);
    // The site is found only when the table's bytes can be read at their RAM address. It then
    // records the table's address together with the expected and replacement words.
    ASSERT_EQ(remapped.ram_patch_sites().size(), 1u);
    EXPECT_EQ(remapped.ram_patch_sites()[0].table, 0x03000000u);
    EXPECT_EQ(remapped.ram_patch_sites()[0].expected, 0xE1A00000u);
    EXPECT_EQ(remapped.ram_patch_sites()[0].replacement, 0xE5801004u);
}

TEST_F(WalkFixture, AnalysedKeyIsNotWalkedTwice) {
    walk("leaf", false);
    finder.analyze_function(at("leaf"), false, {}, 0, false);
    EXPECT_EQ(finder.results().size(), 1u);
    // A different load hint does not make a new key here, so the function is still stored only
    // once.
    finder.analyze_function(at("leaf"), false, {}, 0x10, false);
    EXPECT_EQ(finder.results().size(), 1u) << "load hint outside the image";
}

} // namespace
} // namespace armv4t
