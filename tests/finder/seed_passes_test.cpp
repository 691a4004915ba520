// Pointer constants and remapped prologues (snippets/seeds.s).
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

#include "elf_image.hpp"

namespace armv4t {
namespace {

// Two ways to new seeds are tested here. Analysing a function that loads a pointer can propose the
// pointer's target, and a remapped region can be scanned for prologues once a seed lies in it. The
// first three arguments of add_remap tie a guest address to the image address its bytes are copied
// from, and to a length.
struct SeedFixture : testing::Test {
    finder_test::ElfImage image = finder_test::snippet("seeds");
    FunctionFinder finder{image.text.data(), image.text.size(), image.text_address};
    uint32_t at(const std::string& label) const { return image.at(label); }
};

TEST_F(SeedFixture, ThumbPushWithLrPointerIsProposedOnce) {
    finder.analyze_function(at("load_push_a"), false, {}, 0, false);
    // Both loaders point at the same function: the candidate list keeps one entry for it, while
    // the literal seeds count both loads.
    finder.analyze_function(at("load_push_b"), false, {}, 0, false);
    ASSERT_EQ(finder.candidate_seeds().size(), 1u);
    const FinderSeed& seed = finder.candidate_seeds()[0];
    EXPECT_EQ(seed.address, at("thumb_push_lr"));
    EXPECT_EQ(seed.thumb, 1);
    EXPECT_EQ(seed.tentative, 1);
    // The literal pointer check makes the same address a literal seed.
    ASSERT_EQ(finder.literal_seeds().size(), 2u);
    EXPECT_EQ(finder.literal_seeds()[0].address, at("thumb_push_lr"));
}

TEST_F(SeedFixture, PushWithoutLrIsNotProposed) {
    finder.analyze_function(at("load_push_low"), false, {}, 0, false);
    EXPECT_TRUE(finder.candidate_seeds().empty());
}

TEST_F(SeedFixture, MovR12SpBeforeThePushBecomesTheEntry) {
    const uint32_t copy = at("copied");
    constexpr uint32_t guest = 0x03000000;
    finder.add_remap(guest, copy, 0x30, "iwram");
    // The offset inside the copy is carried over to the guest address. This ARM seed is the second
    // function, so the one seed expected back is the first, at offset 0.
    finder.add_seed({guest + (at("copied_second") - copy), 0, {}, 0, 0, 0});
    const std::vector<FinderSeed> seeds = finder.remap_prologue_seeds();
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0].address, guest);
    EXPECT_EQ(seeds[0].thumb, 0);
    EXPECT_EQ(seeds[0].load_hint, copy);
    EXPECT_EQ(seeds[0].tentative, 1);
}

TEST_F(SeedFixture, RemapWithOnlyThumbSeedsIsNotScannedForArmPrologues) {
    const uint32_t copy = at("copied");
    finder.add_remap(0x03000000, copy, 0x30, "iwram");
    finder.add_seed({0x03000020, 1, {}, 0, 0, 0});
    // An empty list passes too; only an ARM proposal fails.
    for (const FinderSeed& seed : finder.remap_prologue_seeds()) EXPECT_EQ(seed.thumb, 1);
}

TEST_F(SeedFixture, RunQueuesTheProposalAndReturnsItAsThumb) {
    finder.add_seed({at("load_push_a"), 0, {}, 0, 0, 0});
    finder.run(256);
    bool found = false;
    // Address and mode must match on the same result, although the loader itself was seeded as
    // ARM.
    for (const FoundFunction& fn : finder.results()) found |= fn.entry == at("thumb_push_lr") && fn.mode == 1;
    EXPECT_TRUE(found);
}

} // namespace
} // namespace armv4t
