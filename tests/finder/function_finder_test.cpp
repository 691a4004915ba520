// The finder's driver: seeds, names, ordering, the function limit with its
// forced callee closure, the worklist brake and finalisation.
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace armv4t {
namespace {

constexpr uint32_t arm_nop = 0xE1A00000;    // MOV r0, r0
constexpr uint32_t arm_bx_lr = 0xE12FFF1E;  // BX lr
constexpr uint32_t arm_push = 0xE92D4010;   // STMDB sp!, {r4, lr}
constexpr uint32_t arm_pop_pc = 0xE8BD8010; // LDMIA sp!, {r4, pc}

// The offset counts words from pc + 8. From 0x100 to 0x110 it is (0x10 - 8) / 4 = 2, giving
// 0xEB000002. A backward target wraps in unsigned arithmetic, and the 24-bit mask leaves the right
// two's complement field.
uint32_t arm_bl(uint32_t pc, uint32_t target) { return 0xEB000000u | (((target - pc - 8) >> 2) & 0xFFFFFFu); }

// A little-endian word image at `base`.
struct WordImage {
    uint32_t base;
    std::vector<uint8_t> bytes;
    // Bytes that no put touches stay zero.
    WordImage(uint32_t b, size_t size) : base(b), bytes(size, 0) {}
    // Addresses are given as the finder sees them, and base is subtracted to get the index. The
    // caller must keep all four bytes inside the image, as nothing is checked here.
    void put(uint32_t address, uint32_t word) {
        const size_t o = address - base;
        for (int i = 0; i < 4; ++i) bytes[o + i] = static_cast<uint8_t>(word >> (8 * i));
    }
    void put_run(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            put(address, w);
            address += 4;
        }
    }
};

// The three trailing zeros leave the remaining seed fields off; a test that needs one, such as
// inner_entry, sets it on the returned value.
FinderSeed seed(uint32_t address, bool thumb, std::string name = {}) {
    return {address, static_cast<uint8_t>(thumb), std::move(name), 0, 0, 0};
}

// Gives a pointer into the finder's own results, or null when nothing matches, so callers assert
// on it before use and must not keep it beyond the finder.
const FoundFunction* find(const FunctionFinder& f, uint32_t entry, uint8_t mode) {
    for (const FoundFunction& fn : f.results())
        if (fn.entry == entry && fn.mode == mode) return &fn;
    return nullptr;
}

TEST(FunctionFinder, NamesAndOrderArmBeforeThumbAtOneAddress) {
    WordImage image(0x100, 0x40);
    image.put_run(0x100, {arm_nop, arm_bx_lr});
    FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
    // Thumb is seeded first on purpose: the expected order, ARM then Thumb, must come from sorting
    // and not from the order of the seeds. Without a seed name, the name is made from the mode and
    // the entry as eight hex digits.
    f.add_seed(seed(0x100, true));
    f.add_seed(seed(0x100, false));
    f.run(256);
    ASSERT_EQ(f.results().size(), 2u);
    EXPECT_EQ(f.results()[0].mode, 0);
    EXPECT_EQ(f.results()[0].name, "afunc_00000100");
    EXPECT_EQ(f.results()[1].mode, 1);
    EXPECT_EQ(f.results()[1].name, "tfunc_00000100");
}

TEST(FunctionFinder, DuplicateSeedKeepsTheFirstSeedsName) {
    WordImage image(0x100, 0x40);
    image.put_run(0x100, {arm_bx_lr});
    FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
    f.add_seed(seed(0x100, false, "first"));
    f.add_seed(seed(0x100, false, "second"));
    f.run(256);
    ASSERT_EQ(f.results().size(), 1u);
    EXPECT_EQ(f.results()[0].name, "first");
}

TEST(FunctionFinder, EveryLaterInstructionIsAResumePoint) {
    WordImage image(0x100, 0x40);
    image.put_run(0x100, {arm_nop, arm_nop, arm_nop, arm_bx_lr});
    FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
    f.add_seed(seed(0x100, false));
    f.run(256);
    ASSERT_EQ(f.results().size(), 1u);
    // The end is exclusive: the BX at 0x10C plus 4. The entry 0x100 is not among the resume
    // points.
    EXPECT_EQ(f.results()[0].end, 0x110u);
    EXPECT_EQ(f.results()[0].resume_points, (std::vector<uint32_t>{0x104, 0x108, 0x10C}));
}

TEST(FunctionFinder, TrimmingAtTheNextArmEntryKeepsTheWalkedEnd) {
    struct Case {
        bool second_thumb;
        uint32_t expected_end;
    };
    // Eight instructions fill 0x100 to 0x120, and the second seed lands on the fifth. As an ARM
    // entry it cuts the first function to 0x110; as a Thumb entry it leaves the end at 0x120.
    // walked_end stays 0x120 both times, so the extent actually walked is not lost by trimming.
    for (const Case c : {Case{false, 0x110}, Case{true, 0x120}}) {
        WordImage image(0x100, 0x40);
        image.put_run(0x100, {arm_nop, arm_nop, arm_nop, arm_nop, arm_nop, arm_nop, arm_nop, arm_bx_lr});
        FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
        f.add_seed(seed(0x100, false));
        f.add_seed(seed(0x110, c.second_thumb));
        f.run(256);
        const FoundFunction* first = find(f, 0x100, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->end, c.expected_end) << "second seed Thumb: " << c.second_thumb;
        EXPECT_EQ(first->walked_end, 0x120u);
    }
}

TEST(FunctionFinder, SeedInADataRangeIsAnalysedAndLeavesASeedReference) {
    WordImage image(0x100, 0x40);
    image.put_run(0x100, {arm_bx_lr});
    FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
    f.add_data_range(0x100, 0x108, "table");
    f.add_seed(seed(0x100, false, "in_table"));
    f.run(256);
    ASSERT_EQ(f.results().size(), 1u);
    // The end equals the entry: the function is listed with an empty body, because the range
    // already covers its first instruction.
    EXPECT_EQ(f.results()[0].end, 0x100u);
    ASSERT_GE(f.references().size(), 1u);
    const FinderReference& ref = f.references()[0];
    EXPECT_EQ(ref.reason, "seed");
    EXPECT_EQ(ref.target, 0x100u);
    // A seed has no referring instruction, so from is 0 and the seed's name identifies the origin
    // instead.
    EXPECT_EQ(ref.from, 0u);
    EXPECT_EQ(ref.from_name, "in_table");
    EXPECT_EQ(ref.range_name, "table");
    EXPECT_EQ(ref.range_end, 0x108u);
}

// S at 0x1000 calls 300 leaves (forced closure). T and D lie in code copied
// to 0x03000000; D is found only by the remap prologue pass (not forced) and
// calls 300 leaves of its own, which are not forced either.
TEST(FunctionFinder, ForcedClosureIsAnalysedInFullWhileOtherWorkStopsAtTheLimit) {
    // Must exceed the limit of 256 passed to run, or the limit would never come into play.
    constexpr int callees = 300;
    WordImage image(0, 0x10000);
    // The calls fill 0x1000 to 0x14B0 and each goes to its own one-instruction leaf from 0x2000
    // on, so every call adds a new function.
    for (int i = 0; i < callees; ++i) {
        image.put(0x1000 + 4 * i, arm_bl(0x1000 + 4 * i, 0x2000 + 4 * i));
        image.put(0x2000 + 4 * i, arm_bx_lr);
    }
    image.put(0x1000 + 4 * callees, arm_bx_lr);
    constexpr uint32_t guest = 0x03000000, copy = 0x8000;
    image.put_run(copy, {arm_push, arm_pop_pc});
    // No branch leads here, and T has already returned at its second instruction. The push is the
    // only sign of a function, which leaves D to the prologue pass.
    image.put(copy + 0x10, arm_push);
    for (int i = 0; i < callees; ++i) {
        // pc is the address at which the code runs, while the word is stored at its load position
        // in the image: 0x03000014 goes to 0x8014. The leaves at guest + 0x1000 are still inside
        // the 0x2000 bytes of the remap, so it is the limit and not a bad address that keeps them
        // out.
        const uint32_t pc = guest + 0x14 + 4 * i;
        image.put(pc - guest + copy, arm_bl(pc, guest + 0x1000 + 4 * i));
        image.put(copy + 0x1000 + 4 * i, arm_bx_lr);
    }
    image.put(copy + 0x14 + 4 * callees, arm_pop_pc);

    FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
    f.add_remap(guest, copy, 0x2000, "iwram copy");
    f.add_seed(seed(0x1000, false));
    f.add_seed(seed(guest, false));
    f.run(256);
    size_t leaves = 0, copied_leaves = 0;
    for (const FoundFunction& fn : f.results()) {
        leaves += fn.entry >= 0x2000 && fn.entry < 0x3000;
        copied_leaves += fn.entry >= guest + 0x1000;
    }
    EXPECT_EQ(leaves, static_cast<size_t>(callees));
    EXPECT_EQ(copied_leaves, 0u);
    const FoundFunction* derived = find(f, guest + 0x10, 0);
    ASSERT_NE(derived, nullptr);
    // entry holds the address at which the code runs and load_address where its bytes lie in the
    // image, here 0x8010.
    EXPECT_EQ(derived->load_address, copy + 0x10);
    // S, T and D plus the 300 forced leaves make 303, which is above the limit of 256 because
    // forced work is exempt from it.
    EXPECT_EQ(f.results().size(), 3u + callees);
}

TEST(FunctionFinder, WorklistBrakeStopsAndStillFinalises) {
    WordImage image(0, 0x4000);
    for (int i = 0; i < 20; ++i) {
        image.put(0x1000 + 4 * i, arm_bl(0x1000 + 4 * i, 0x2000 + 4 * i));
        image.put(0x2000 + 4 * i, arm_bx_lr);
    }
    image.put(0x1000 + 80, arm_bx_lr);
    FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
    // The seed's walk queues 20 callees, so the worklist holds 21 entries after one function, well
    // above the brake of 10. These are the 21, pos=1 and functions=1 in the message.
    f.set_worklist_brake_for_testing(10);
    f.add_seed(seed(0x1000, false));
    testing::internal::CaptureStderr();
    f.run(256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[finder] WORKLIST BRAKE at 21 (pos=1 functions=1) — halting; discovery is not converging\n");
    ASSERT_EQ(f.results().size(), 1u);
    // Twenty calls and the final BX make 21 instructions, and all but the entry are resume points.
    // The list being filled in shows that finalisation ran after the halt.
    EXPECT_EQ(f.results()[0].resume_points.size(), 20u);
}

TEST(FunctionFinder, ExcludedEntriesAreRemoved) {
    WordImage image(0x100, 0x40);
    image.put_run(0x100, {arm_bl(0x100, 0x110), arm_bx_lr, 0, 0, arm_bx_lr});
    FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
    // Exclusion acts on the results only: 0x110 is missing there, yet the caller still lists it as
    // a callee.
    f.exclude_entry(0x110, "handled elsewhere");
    f.add_seed(seed(0x100, false));
    f.run(256);
    ASSERT_EQ(f.results().size(), 1u);
    EXPECT_EQ(f.results()[0].callees, (std::vector<uint32_t>{0x110}));
}

TEST(FunctionFinder, InnerEntryFoldsIntoItsContainerAsAResumePoint) {
    WordImage image(0x100, 0x40);
    image.put_run(0x100, {arm_nop, arm_nop, arm_nop, arm_bx_lr});
    FunctionFinder f(image.bytes.data(), image.bytes.size(), image.base);
    f.add_seed(seed(0x100, false));
    FinderSeed inner = seed(0x108, false);
    // An ordinary ARM seed at 0x108 would cut the first function there, as the trimming test
    // shows. This flag makes the address part of the surrounding function instead, and 0x108
    // appears once in the resume points although the walk reaches it too.
    inner.inner_entry = 1;
    f.add_seed(inner);
    f.run(256);
    ASSERT_EQ(f.results().size(), 1u) << "the inner entry is folded, not returned";
    EXPECT_EQ(f.results()[0].entry, 0x100u);
    EXPECT_EQ(f.results()[0].end, 0x110u) << "an inner entry does not trim its container";
    EXPECT_EQ(f.results()[0].resume_points, (std::vector<uint32_t>{0x104, 0x108, 0x10C}));
}

TEST(FunctionFinder, NoImageOrASeedOutsideItGivesNoResult) {
    // BX lr in memory order, so the rejections below cannot be blamed on undecodable bytes.
    const uint8_t word[4] = {0x1E, 0xFF, 0x2F, 0xE1};
    struct Case {
        const uint8_t* bytes;
        uint64_t size;
        uint32_t seed;
    };
    // Covers a null image, a non-null image of size 0, the first address past a four-byte image,
    // and the word just below its base.
    for (const Case c : {Case{nullptr, 0, 0x100}, Case{word, 0, 0x100}, Case{word, 4, 0x104}, Case{word, 4, 0xFC}}) {
        FunctionFinder f(c.bytes, c.size, 0x100);
        f.add_seed(seed(c.seed, false));
        f.run(256);
        EXPECT_TRUE(f.results().empty()) << std::hex << c.seed << " size " << c.size;
        uint32_t mapped = 0;
        EXPECT_FALSE(f.map_address(c.seed, mapped));
        EXPECT_EQ(f.read_u32(c.seed), 0u);
    }
}

} // namespace
} // namespace armv4t
