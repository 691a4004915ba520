// Guest dispatch, RAM fragments, the shadow return stack, SWI and IRQ entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "fake_machine.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/dispatch_index.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/yield.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/registers.hpp"

namespace {

using runtime_test::FakeMachine;
using tolvane::RuntimeDispatchEntry;

// The stub functions add their name here, so a test can check which entries ran and in what order.
// The stubs leave the guest registers alone.
std::vector<std::string> g_calls;
void arm_at_100() { g_calls.push_back("arm@100"); }
void thumb_at_100() { g_calls.push_back("thumb@100"); }
void rom_entry() { g_calls.push_back("rom"); }
void iwram_static() { g_calls.push_back("iwram-static"); }
void fragment_fn() { g_calls.push_back("fragment"); }

// Rows are in ascending pc order, with the ARM row before the Thumb row where both share a pc.
// 0x08000104 is a mid entry: it enters arm_at_100 part way in, at its second ARM instruction, and
// so names the same function as 0x08000100.
const RuntimeDispatchEntry kGenerated[] = {
    {0x03000200, 0, 0, 0, iwram_static},
    {0x08000000, 0, 0, 0, rom_entry},
    {0x08000100, 0, 0, 0, arm_at_100},
    {0x08000100, 1, 0, 0, thumb_at_100},
    {0x08000104, 0, 1, 0, arm_at_100},
};

// Starts each test from the same registered table and no RAM fragments. Both registrations are
// global to the process, so tests that register something else rely on TearDown to take it out
// again.
class Dispatch : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override {
        g_calls.clear();
        runtime_register_dispatch_tables(kGenerated, std::size(kGenerated), nullptr, 0);
        runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
    }
    void TearDown() override {
        runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
        runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
    }
};

// Exchange dispatch takes the state from bit 0 of the target: 0x08000101 sets the T bit and runs
// the Thumb entry at 0x08000100, and the even address clears it again. The last, plain dispatch
// therefore finds ARM state and runs the ARM entry despite its odd target.
TEST_F(Dispatch, ExchangeTargetBitZeroSelectsTheThumbEntry) {
    runtime_dispatch_with_exchange(0x08000101);
    EXPECT_TRUE(g_cpu.cpsr & CPSR_T_BIT);
    runtime_dispatch_with_exchange(0x08000100);
    EXPECT_FALSE(g_cpu.cpsr & CPSR_T_BIT);
    // Plain dispatch ignores bit 0 and keeps the state.
    runtime_dispatch(0x08000101);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"thumb@100", "arm@100", "arm@100"}));
}

// A lookup has a side effect: it stores where inside the function to resume. A mid entry stores
// its own pc, and an entry at the function's start stores 0, which must overwrite the value left
// by the lookup before it.
TEST_F(Dispatch, MidEntryHitSetsTheResumePc) {
    const RuntimeDispatchEntry* e = runtime_dispatch_lookup(0x08000104);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g_runtime_resume_pc, 0x08000104u);
    runtime_dispatch_lookup(0x08000100);
    EXPECT_EQ(g_runtime_resume_pc, 0u);
    // Bit 0 of the pc is ignored here as well, so 0x08000101 finds the Thumb row at 0x08000100. No
    // row exists for 0x08000102.
    EXPECT_TRUE(runtime_has_native_code(0x08000101, true));
    EXPECT_FALSE(runtime_has_native_code(0x08000102, true));
}

// The same pc is asked for as Thumb, ARM and Thumb again, so an answer remembered by pc alone
// would return the wrong row. Row 3 is the Thumb one and row 2 the ARM one. An unknown pc and an
// empty table both give null.
TEST_F(Dispatch, TableFindHandlesRepeatedPcsAndCacheCollisions) {
    EXPECT_EQ(runtime_dispatch_table_find(kGenerated, std::size(kGenerated), 0x08000100, true), &kGenerated[3]);
    EXPECT_EQ(runtime_dispatch_table_find(kGenerated, std::size(kGenerated), 0x08000100, false), &kGenerated[2]);
    EXPECT_EQ(runtime_dispatch_table_find(kGenerated, std::size(kGenerated), 0x08000100, true), &kGenerated[3]);
    EXPECT_EQ(runtime_dispatch_table_find(kGenerated, std::size(kGenerated), 0x08000102, false), nullptr);
    EXPECT_EQ(runtime_dispatch_table_find(nullptr, 0, 0x08000100, false), nullptr);
}

// In ARM state the pc reads as the instruction's address plus 8, so the load at 0x03000000 reads
// from 0x03000000 + 8 - 4 = 0x03000004 and jumps to the 0x08000000 stored there. That pc has a
// table entry, so the interpreter stops after this one instruction.
TEST_F(Dispatch, MissRunsTheInterpreterUntilTranslatedCodeIsReached) {
    // IWRAM: ldr pc, [pc, #-4] ; .word 0x08000000
    machine.bus.write32(0x03000000, 0xE51FF004);
    machine.bus.write32(0x03000004, 0x08000000);
    // The counter runs on across tests, so the test compares it with its value from before the
    // dispatch.
    uint64_t interpreted = interpreted_insn_count();
    runtime_dispatch(0x03000000);
    EXPECT_EQ(g_cpu.R[15], 0x08000000u);
    EXPECT_EQ(interpreted_insn_count(), interpreted + 1);
    ASSERT_NE(dispatch_miss_record(0x03000000, false, 0), nullptr);
    EXPECT_EQ(dispatch_miss_record(0x03000000, false, 0)->bridged, 1u);
    EXPECT_TRUE(g_calls.empty());  // the bridge stops at native code; the run loop dispatches it
    EXPECT_GT(g_runtime_cycles, 0u);
}

// Three ARM instructions: mov r0, #5 / add r0, r0, #1 / bx lr.
const uint8_t kFragmentCode[12] = {0x05, 0x00, 0xA0, 0xE3, 0x01, 0x00, 0x80, 0xE2, 0x1E, 0xFF, 0x2F, 0xE1};
// The first instruction's immediate is read at run time: mask out its low 12 bits.
const uint8_t kFragmentMask[12] = {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// One fragment of 12 bytes with its mask. The mask bytes 00 F0 FF FF read as the little-endian
// word 0xFFFFF000, so the first instruction is compared without its low 12 bits and the other two
// in full.
const tolvane::RuntimeNativeRamFragment kFragments[] = {{kFragmentCode, 12, 0, fragment_fn, nullptr, kFragmentMask}};
// One row per instruction at which the fragment can be entered: the masked instruction word
// shifted left by one, the fragment's number and the byte offset. Rows are in ascending key order,
// which is why the offsets run 8, 4, 0. The first instruction, 0xE3A00005, is listed as 0xE3A00000
// because its immediate is masked out.
const tolvane::RuntimeNativeRamIndexEntry kIndex[] = {
    {uint64_t(0xE12FFF1Eu) << 1, 0, 8},
    {uint64_t(0xE2800001u) << 1, 0, 4},
    {uint64_t(0xE3A00000u) << 1, 0, 0},
};

// The word at 0x03001008 matches the index row with offset 8, so the copy must begin at 0x03001008
// - 8 = 0x03001000, and that becomes the base. The resume pc does not depend on where the copy
// lies: it is 0x03000000 plus the offset, 0x03000008. Code that needs the live address has to use
// the base as well.
TEST_F(Dispatch, FragmentEnteredAtItsThirdInstruction) {
    runtime_register_native_ram_fragments(kFragments, 1, kIndex, 3);
    machine.bus.load(0x03001000, kFragmentCode, sizeof kFragmentCode);
    const RuntimeDispatchEntry* e = runtime_dispatch_lookup(0x03001008);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->fn, fragment_fn);
    EXPECT_EQ(e->mid_entry, 1);
    EXPECT_EQ(g_runtime_resume_pc, 0x03000008u);
    EXPECT_EQ(g_runtime_native_ram_base, 0x03001000u);
    // Cached: a second lookup re-validates the bytes and finds the same base.
    ASSERT_NE(runtime_dispatch_lookup(0x03001008), nullptr);
    EXPECT_EQ(g_runtime_native_ram_base, 0x03001000u);
}

TEST_F(Dispatch, PatchedImmediateMatchesThroughTheMaskedKey) {
    runtime_register_native_ram_fragments(kFragments, 1, kIndex, 3);
    machine.bus.load(0x02000400, kFragmentCode, sizeof kFragmentCode);
    // 0xE3A00007 masked with 0xFFFFF000 is 0xE3A00000, the same key as for the original #5, so the
    // patched copy is still found.
    machine.bus.write32(0x02000400, 0xE3A00007);  // mov r0, #7
    uint32_t base = 0;
    const auto* e = runtime_find_native_ram_fragment(0x02000400, false, &base);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(base, 0x02000400u);
    EXPECT_EQ(e->offset, 0);
    // A change outside the mask is a different program.
    machine.bus.write32(0x02000404, 0xE2800002);
    // The word at the entry still matches its key. The lookup fails because the whole fragment is
    // compared under the mask, and its second word now differs.
    EXPECT_EQ(runtime_find_native_ram_fragment(0x02000400, false, &base), nullptr);
}

// The table does have a row for 0x03000200, but with fragments registered the bytes in work RAM
// decide, and these match no fragment. The lookup returns null and has already run the interpreter
// over the jump to 0x08000000, as the bridged count shows. Neither the static function nor the ROM
// entry is called.
TEST_F(Dispatch, UnmatchedIwramCodeMissesEvenWithAStaticEntry) {
    runtime_register_native_ram_fragments(kFragments, 1, kIndex, 3);
    machine.bus.write32(0x03000200, 0xE51FF004);
    machine.bus.write32(0x03000204, 0x08000000);
    EXPECT_EQ(runtime_dispatch_lookup(0x03000200), nullptr);
    ASSERT_NE(dispatch_miss_record(0x03000200, false, 0), nullptr);
    EXPECT_EQ(dispatch_miss_record(0x03000200, false, 0)->bridged, 1u);
    EXPECT_TRUE(g_calls.empty());
}

// A guard compares the live instruction with the one that was translated. A size of 4 compares the
// word and 2 the halfword at the address, here 0x04FF; a size of 3 is refused even though the word
// is the same.
TEST_F(Dispatch, InstructionGuardsAndLiveImmediates) {
    machine.bus.write32(0x03000010, 0xE3A004FF);  // mov r0, #0xFF000000
    EXPECT_TRUE(runtime_native_ram_instruction_matches(0x03000010, 0xE3A004FF, 4));
    EXPECT_FALSE(runtime_native_ram_instruction_matches(0x03000010, 0xE3A004FE, 4));
    // 0xE3A004FF with its low 12 bits masked out is 0xE3A00000, so the guard passes for any
    // immediate.
    EXPECT_TRUE(runtime_native_ram_instruction_matches_masked(0x03000010, 0xE3A00000, 4, 0xFFFFF000));
    EXPECT_FALSE(runtime_native_ram_instruction_matches(0x03000010, 0xE3A004FF, 3));
    EXPECT_TRUE(runtime_native_ram_instruction_matches(0x03000010, 0x04FF, 2));
    // The immediate field 0x4FF is the byte 0xFF with rotation 4, which means rotate right by 8
    // and gives 0xFF000000.
    EXPECT_EQ(runtime_native_arm_immediate(0x03000010), 0xFF000000u);
}

// Pieces at A, A+4 and A+8 running to one end, a Thumb piece sharing A+16,
// and a BIOS piece: the direct index of a registered table answers exactly
// as the search over the same records in an unregistered copy.
void piece_a() {}
void piece_b() {}
void piece_c() {}
void piece_t() {}
// The pieces do nothing, as the test is about which one is named. A pc inside several pieces has a
// row for each: 0x0800010C lies in the pieces that start at 0x08000100, 0x08000104 and 0x08000108.
// Where a piece starts, its own row comes before the mid entries, and a search must return the
// first row for the pc and state.
const RuntimeDispatchEntry kOverlapping[] = {
    {0x03000000, 0, 0, 0, piece_a},     {0x08000100, 0, 0, 0, piece_a}, {0x08000104, 0, 0, 0, piece_b},
    {0x08000104, 0, 1, 0, piece_a},     {0x08000108, 0, 0, 0, piece_c}, {0x08000108, 0, 1, 0, piece_a},
    {0x08000108, 0, 1, 0, piece_b},     {0x0800010C, 0, 1, 0, piece_a}, {0x0800010C, 0, 1, 0, piece_b},
    {0x0800010C, 0, 1, 0, piece_c},     {0x08000110, 1, 0, 0, piece_t}, {0x08000112, 1, 1, 0, piece_t},
    {0x09000000, 1, 0, 0, piece_t},
};
// The first and the last word of the 16 KiB BIOS, so both ends of its range are looked up.
const RuntimeDispatchEntry kBiosPieces[] = {{0x00000000, 0, 0, 0, piece_a}, {0x00003FFC, 0, 0, 0, piece_b}};

TEST_F(Dispatch, DirectIndexAnswersAsTheTableSearch) {
    runtime_register_dispatch_tables(kOverlapping, std::size(kOverlapping), kBiosPieces, std::size(kBiosPieces));
    // The copy has the same rows at another address, so it is not recognised as the registered
    // table and is searched instead of answered from the index.
    std::vector<RuntimeDispatchEntry> copy(std::begin(kOverlapping), std::end(kOverlapping));
    // The two finds return pointers into different arrays, so the row numbers are compared. A miss
    // becomes -1, which no row can have.
    const auto position = [](const RuntimeDispatchEntry* e, const RuntimeDispatchEntry* table) {
        return e ? e - table : -1;
    };
    // Besides the rows themselves, the list has a pc below the first row and one above the last,
    // gaps between rows, and 0x0800010A, a halfword inside an ARM instruction. Each is asked in
    // both states, so most questions include a state for which no row exists.
    for (uint32_t pc : {0x02FFFFFCu, 0x03000000u, 0x030000FEu, 0x080000FCu, 0x08000100u, 0x08000104u, 0x08000108u,
                        0x0800010Au, 0x0800010Cu, 0x08000110u, 0x08000112u, 0x08000114u, 0x09000000u, 0x10000100u})
        for (bool thumb : {false, true})
            EXPECT_EQ(position(runtime_dispatch_table_find(kOverlapping, std::size(kOverlapping), pc, thumb),
                               kOverlapping),
                      position(runtime_dispatch_table_find(copy.data(), copy.size(), pc, thumb), copy.data()))
                << std::hex << pc << " thumb " << thumb;
    // The lookup of A+8 yields the piece of A+8, A+12 the piece of A.
    EXPECT_EQ(runtime_dispatch_table_find(kOverlapping, std::size(kOverlapping), 0x08000108, false)->fn, piece_c);
    EXPECT_EQ(runtime_dispatch_table_find(kOverlapping, std::size(kOverlapping), 0x0800010C, false)->fn, piece_a);
    EXPECT_EQ(runtime_dispatch_lookup(0x3FFC)->fn, piece_b);
    EXPECT_EQ(runtime_dispatch_table_find(kBiosPieces, std::size(kBiosPieces), 0x3FF8, false), nullptr);
}

// Counts misses in place of the normal miss handling. It runs no guest code, so the registers stay
// the same between the two lookups that are compared.
int g_misses = 0;
int count_miss(uint32_t) { return ++g_misses; }

// The lookup of BIOS and cartridge pcs answers from the index while nothing
// watches dispatch; it gives what the watched lookup gives, resume pc and
// misses included, and a BIOS table emptied for another BIOS answers none.
TEST_F(Dispatch, UnwatchedLookupAnswersAsTheWatchedOne) {
    runtime_register_dispatch_tables(kOverlapping, std::size(kOverlapping), kBiosPieces, std::size(kBiosPieces));
    tolvane::RuntimeMissPort port = tolvane::runtime_miss_port();
    tolvane::RuntimeMissPort counting = port;
    // Without a native_entry hook an answer can come from the registered tables alone, and each pc
    // they do not hold ends in count_miss.
    counting.native_entry = nullptr;
    counting.dispatch_miss = count_miss;
    tolvane::runtime_install_miss_port(&counting);
    // Everything a lookup leaves behind that the test can see. The defaulted comparison covers the
    // three fields together, so the two lookups cannot agree on the entry and differ unnoticed in
    // the resume pc.
    struct Answer {
        const RuntimeDispatchEntry* entry;
        uint32_t resume;
        int misses;
        bool operator==(const Answer&) const = default;
    };
    // Runs one lookup from a known start. The state goes into cpsr because the lookup takes no
    // Thumb argument and reads it from there.
    const auto ask = [](uint32_t pc, bool thumb, bool watched) {
        g_cpu.cpsr = thumb ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
        g_runtime_watch_pcs = {};
        // The watched pc, 0xFFFFFFF0, is not among those asked about. It makes the lookup take the
        // watched path without a watch ever being hit.
        if (watched) g_runtime_watch_pcs = {1, {0xFFFFFFF0u, 0, 0, 0}, nullptr};
        g_misses = 0;
        // A value no lookup here would store, so a path that forgets to write the resume pc shows
        // up as a difference.
        g_runtime_resume_pc = 0x1234;
        const RuntimeDispatchEntry* e = runtime_dispatch_lookup(pc);
        g_runtime_watch_pcs = {};
        return Answer{e, g_runtime_resume_pc, g_misses};
    };
    for (uint32_t pc : {0x00000000u, 0x00003FFCu, 0x00003FF8u, 0x080000FCu, 0x08000100u, 0x08000104u, 0x08000108u,
                        0x0800010Cu, 0x08000110u, 0x08000112u, 0x08000114u, 0x09000000u})
        for (bool thumb : {false, true}) {
            const Answer fast = ask(pc, thumb, false);
            EXPECT_TRUE(fast == ask(pc, thumb, true)) << std::hex << pc << " thumb " << thumb;
            // A lookup without an entry must report exactly one miss, and one with an entry none.
            EXPECT_EQ(fast.entry == nullptr, fast.misses == 1) << std::hex << pc << " thumb " << thumb;
        }
    EXPECT_EQ(ask(0x08000112, true, false).resume, 0x08000112u);
    EXPECT_EQ(ask(0x3FFC, false, false).entry->fn, piece_b);

    runtime_register_bios_unit_source("made from one BIOS");
    // The unit was registered as made from a different BIOS, so selecting it fails and its table
    // stops answering. 0x3FFC, found just above, now counts as a miss like any unknown pc.
    EXPECT_FALSE(runtime_select_bios_unit("another BIOS"));
    EXPECT_EQ(ask(0x3FFC, false, false).entry, nullptr);
    EXPECT_EQ(ask(0x3FFC, false, false).misses, 1);
    runtime_register_bios_unit_source("");
    tolvane::runtime_install_miss_port(&port);
}

// Stands in for code compiled while running: it claims the Thumb pc 0x08000200 and counts how
// often it is asked, so the test can tell a "no" from this function from a question that never
// reached it.
int g_native_answers = 0;
int healed_at_200(uint32_t pc, bool thumb) {
    ++g_native_answers;
    return pc == 0x08000200 && thumb;
}

TEST_F(Dispatch, PresenceBitsFollowTablesFragmentsAndHealedNatives) {
    runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
    // The presence bits are held per region, indexed by the top byte of the address. A null
    // pointer means that the region has no code at all.
    for (const uint64_t* region : tolvane::g_runtime_code_presence) EXPECT_EQ(region, nullptr);
    EXPECT_FALSE(runtime_has_native_code(0x08000100, false));

    runtime_register_dispatch_tables(kGenerated, std::size(kGenerated), nullptr, 0);
    // Presence is kept by pc without regard to ARM or Thumb, so a set bit means "may be" and the
    // exact answer still needs a lookup. A clear bit is a definite no.
    EXPECT_TRUE(tolvane::runtime_code_may_be_present(0x08000104));
    EXPECT_FALSE(tolvane::runtime_code_may_be_present(0x08000108));
    EXPECT_EQ(tolvane::g_runtime_code_presence[0x02], nullptr);
    EXPECT_TRUE(runtime_has_native_code(0x08000105, false));

    // Fragments can lie anywhere in work RAM.
    runtime_register_native_ram_fragments(kFragments, 1, kIndex, 3);
    // These two addresses are close to the top of EWRAM and IWRAM. With fragments registered both
    // regions are filled with bits, while the cartridge region keeps those of its own table.
    EXPECT_TRUE(tolvane::runtime_code_may_be_present(0x0203FFFC));
    EXPECT_TRUE(tolvane::runtime_code_may_be_present(0x03007FFE));
    EXPECT_FALSE(tolvane::runtime_code_may_be_present(0x08000FF0));
    runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
    // Taking the fragments out must not drop the whole region: the bits are built again from the
    // table, which leaves the one for 0x03000200 and clears its neighbours.
    EXPECT_NE(tolvane::g_runtime_code_presence[0x03], nullptr) << "the IWRAM record at 0x03000200";
    EXPECT_FALSE(tolvane::runtime_code_may_be_present(0x03000204));

    // A healed native is asked about only where its bit is set; the bit
    // survives a re-registration of the tables.
    tolvane::RuntimeMissPort port = tolvane::runtime_miss_port();
    tolvane::RuntimeMissPort with_native = port;
    with_native.has_native = healed_at_200;
    tolvane::runtime_install_miss_port(&with_native);
    g_native_answers = 0;
    EXPECT_FALSE(runtime_has_native_code(0x08000200, true));
    // The bit for 0x08000200 is still clear, so the answer is no without a call to the hook.
    EXPECT_EQ(g_native_answers, 0);
    // The mark is given with bit 0 set and applies to 0x08000200, as the next lookups show.
    runtime_mark_native_code(0x08000201);
    runtime_register_dispatch_tables(kGenerated, std::size(kGenerated), nullptr, 0);
    EXPECT_TRUE(runtime_has_native_code(0x08000200, true));
    EXPECT_FALSE(runtime_has_native_code(0x08000200, false));
    // With the bit set both questions reach the hook, which accepts the Thumb one and refuses the
    // ARM one.
    EXPECT_EQ(g_native_answers, 2);
    tolvane::runtime_install_miss_port(&port);
    // The mark has not been taken back, but with the hook gone nothing claims this pc. A mark
    // alone does not make a pc native.
    EXPECT_FALSE(runtime_has_native_code(0x08000200, true));
}

// The stretch with no presence bit from a pc on: up to the next bit, the
// limit or the end of the region, whichever is nearest.
TEST_F(Dispatch, AbsentCodeRunsUpToTheNextPresenceBit) {
    runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
    EXPECT_EQ(tolvane::code_absent_from(0x0B000100, 4096), 4096u) << "a region with no bits";
    // The region ends at 0x0C000000, and 0x0C000000 - 0x0BFFFF00 is 0x100, less than the limit. A
    // search does not run on into the next region.
    EXPECT_EQ(tolvane::code_absent_from(0x0BFFFF00, 4096), 0x100u) << "the region's end";
    runtime_mark_native_code(0x0B000200);
    runtime_mark_native_code(0x0B000402);
    // The result is the distance in bytes to the next set bit: from 0x0B000202 to the mark at
    // 0x0B000402 it is 0x200. A bit stands for one halfword, which is why 0x0B000202 is already
    // clear of the mark at 0x0B000200.
    struct Case {
        uint32_t pc, limit, bytes;
    } cases[] = {
        {0x0B000100, 4096, 0x100},  // within one word of bits
        {0x0B000000, 4096, 0x200},  // across a word
        {0x0B000200, 4096, 0},      // its own bit
        {0x0B000202, 4096, 0x200},  // the next one, past a whole word
        {0x0B000202, 0x40, 0x40},   // the limit first
        {0x0B000404, 4096, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        EXPECT_EQ(tolvane::code_absent_from(c.pc, c.limit), c.bytes);
    }
    // The stretch around a pc: from past the bit below it up to the bit
    // above it, the limit either way or the region's ends.
    struct Around {
        // from is the first clear pc, so below a mark at 0x0B000200 it is 0x0B000202. end is
        // exclusive and may be the address of the next mark itself. It has 64 bits since a stretch
        // reaching the top of the address space would end at 2^32.
        uint32_t pc, limit, from;
        uint64_t end;
    } around[] = {
        {0x0B000300, 4096, 0x0B000202, 0x0B000402},  // between the bits, in their words
        {0x0B0002C0, 4096, 0x0B000202, 0x0B000402},  // the bit below in the word before
        {0x0B000280, 4096, 0x0B000202, 0x0B000402},  // pc at a word's first granule
        {0x0B000100, 4096, 0x0B000000, 0x0B000200},  // the region's start
        {0x0B000200, 4096, 0x0B000000, 0x0B000200},  // its own bit: empty
        {0x0B000404, 4096, 0x0B000404, 0x0B000404 + 4096},
        {0x0B000300, 0x40, 0x0B0002C0, 0x0B000340},  // the limit first
        {0x0BFFFF00, 4096, 0x0BFFEF00, 0x0C000000},  // the region's end
    };
    uint32_t from = 0;
    uint64_t end = 0;
    for (const Around& c : around) {
        SCOPED_TRACE(c.pc);
        runtime_mark_native_code(0x0B000200);  // a bit set again: nothing found before answers
        tolvane::code_clear_around(c.pc, c.limit, from, end);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(end, c.end);
    }
    // A stretch found before answers for a pc it holds, until a bit is set.
    tolvane::code_clear_around(0x0B000300, 4096, from, end);
    // Asked afresh with limit 0x40 this would give an end of 0x0B000210 + 0x40 = 0x0B000250. The
    // wider stretch from the call before is returned instead, so the limit bounds the search and
    // not the answer, and callers must accept more than they asked for.
    tolvane::code_clear_around(0x0B000210, 0x40, from, end);
    EXPECT_EQ(from, 0x0B000202u);
    EXPECT_EQ(end, 0x0B000402u);
    // The new mark lies inside the remembered stretch and must make it invalid. Otherwise the next
    // call would still start at 0x0B000202 and run across code that is now present.
    runtime_mark_native_code(0x0B000300);
    tolvane::code_clear_around(0x0B000302, 4096, from, end);
    EXPECT_EQ(from, 0x0B000302u);
    EXPECT_EQ(end, 0x0B000402u);
}

// A mark taken back clears its bit only where nothing else sets it: a
// table's record, a healed native's span or a region fragments fill keep it.
TEST_F(Dispatch, AMarkTakenBackClearsItsBitWhereNothingElseSetsIt) {
    runtime_register_dispatch_tables(kGenerated, std::size(kGenerated), nullptr, 0);
    // The span's end is exclusive: 0x0B000708 is inside it, and 0x0B000710 is the first pc
    // outside, as the cases below check.
    runtime_mark_native_span(0x0B000700, 0x0B000710);
    struct Case {
        uint32_t pc;
        bool cleared;
    } cases[] = {
        {0x0B000600, true},
        {0x08000100, false},  // a record of the table
        {0x0B000708, false},  // inside a span
        {0x0B000710, true},   // just past it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        runtime_mark_native_code(c.pc);
        // The return value says whether the bit was really cleared and not merely whether a mark
        // existed. The presence check after it must agree: the bit is still set exactly when the
        // call returned false.
        EXPECT_EQ(runtime_unmark_native_code(c.pc), c.cleared);
        EXPECT_NE(tolvane::runtime_code_may_be_present(c.pc), c.cleared);
        EXPECT_FALSE(runtime_unmark_native_code(c.pc)) << "no mark of its own left";
    }
    runtime_register_native_ram_fragments(kFragments, 1, kIndex, 3);
    runtime_mark_native_code(0x03000600);
    // Refused, since fragments fill the whole region with bits. The mark itself stays on record:
    // once the fragments are gone, the same call succeeds below without a new mark.
    EXPECT_FALSE(runtime_unmark_native_code(0x03000600));
    EXPECT_TRUE(tolvane::runtime_code_may_be_present(0x03000600));
    runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
    EXPECT_TRUE(runtime_unmark_native_code(0x03000600));

    // A stretch found while the bit was set grows once it is clear.
    runtime_mark_native_code(0x0B000600);
    uint32_t from = 0;
    uint64_t end = 0;
    tolvane::code_clear_around(0x0B000500, 4096, from, end);
    EXPECT_EQ(end, 0x0B000600u);
    EXPECT_TRUE(runtime_unmark_native_code(0x0B000600));
    // The stretch remembered from the first call ends at 0x0B000600 and would still hold this pc,
    // so clearing a bit has to drop it too. The new end is 0x0B000700, where the span begins.
    tolvane::code_clear_around(0x0B000500, 4096, from, end);
    EXPECT_EQ(end, 0x0B000700u);
    // Marked again: a rebuild keeps it, as every mark.
    runtime_mark_native_code(0x0B000600);
    runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
    EXPECT_TRUE(tolvane::runtime_code_may_be_present(0x0B000600));
}

TEST(Symbols, PcNamesAndDataExtents) {
    // A name covers every pc up to the next one; a miss clears the offset.
    runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
    const tolvane::RuntimeSymbol rom[] = {{0x08000000, 0, "start"}, {0x08000100, 0x20, "main"}};
    // The second field is the size. For data it limits the match, so "table" with 8 bytes covers
    // 0x03000100 to 0x03000107. A size of 0 is treated as 0x20 bytes: "flags" is found at
    // 0x0300001F and no longer at 0x03000020.
    const tolvane::RuntimeSymbol data[] = {{0x03000000, 0, "flags"}, {0x03000100, 8, "table"}};
    runtime_register_rom_symbols(rom, 2);
    runtime_register_data_symbols(data, 2);
    uint32_t offset = 0;
    EXPECT_STREQ(runtime_symbolize_pc(0x08000234, &offset), "main");
    // 0x08000234 - 0x08000100 is 0x134, well past the 0x20 bytes given for "main".
    EXPECT_EQ(offset, 0x134u);  // the size is not checked for code
    EXPECT_EQ(runtime_symbolize_pc(0x07FFFFFF, &offset), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_STREQ(runtime_find_data_symbol(0x0300001F, &offset), "flags");
    EXPECT_EQ(runtime_find_data_symbol(0x03000020, &offset), nullptr);
    EXPECT_STREQ(runtime_find_data_symbol(0x03000107, &offset), "table");
    EXPECT_EQ(runtime_find_data_symbol(0x03000108, &offset), nullptr);
    EXPECT_EQ(runtime_pc_label(0x08000104), " <main+0x4>");
    // The symbol tables are global, so they are taken out before the next test.
    runtime_register_rom_symbols(nullptr, 0);
    runtime_register_data_symbols(nullptr, 0);
}

// ---- shadow return stack ----

class CallStack : public ::testing::Test, protected runtime_test::WithFakeMachine {};

// The stack holds 0x10, 0x20 and 0x30 above 0x08000000. A return to 0x20 drops that entry and the
// one above it, leaving depth 1, because frames above the target have been left as well. A return
// to 0x30 then matches nothing, and a miss must leave the stack as it is.
TEST_F(CallStack, ReturnFoundBelowTheTopCutsTheStack) {
    for (uint32_t r : {0x08000011u, 0x08000020u, 0x08000030u}) runtime_call_push_return(r);
    EXPECT_EQ(runtime_call_stack_data()[0], 0x08000010u);  // bit 0 cleared
    EXPECT_TRUE(runtime_call_should_return(0x08000021));
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_FALSE(runtime_call_should_return(0x08000030));
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
}

// With the event trace on, each push, return and miss is a call event
// (aux 1, 3 for no match, 2 at the top); with it off, none is.
TEST_F(CallStack, PushesAndReturnsAreTracedWhileTheTraceIsOn) {
    // Gives the sequence number of the newest event, or 0 if there is none. It switches the trace
    // on in order to read it and leaves it on, so the loop below sets the trace to the wanted
    // value after calling this and not before.
    const auto newest_seq = [] {
        tolvane::RuntimeTraceEvent last[1];
        g_runtime_event_trace = 1;
        const size_t n = runtime_trace_copy_recent(last, 1);
        return n ? last[0].seq : 0u;
    };
    // The pass with the trace on goes first, so that three events exist for the second pass to
    // read back.
    for (const uint32_t trace : {1u, 0u}) {
        SCOPED_TRACE(trace ? "trace on" : "trace off");
        const uint32_t before = newest_seq();
        g_runtime_event_trace = trace;
        runtime_call_push_return(0x08000041);
        EXPECT_FALSE(runtime_call_should_return(0x08000050));
        EXPECT_TRUE(runtime_call_should_return(0x08000040));
        g_runtime_event_trace = 1;
        tolvane::RuntimeTraceEvent events[3];
        ASSERT_EQ(runtime_trace_copy_recent(events, 3), 3u);
        g_runtime_event_trace = 0;
        if (!trace) {
            // Nothing was added, so the newest event is still the one seen before the push. The
            // copy is ordered from old to new, which puts the newest last.
            EXPECT_EQ(events[2].seq, before);
            continue;
        }
        const uint32_t aux[] = {1, 3, 2};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(events[i].seq, before + 1 + i);
            EXPECT_EQ(events[i].kind, RUNTIME_TRACE_CALL);
            EXPECT_EQ(events[i].aux, aux[i]);
        }
        EXPECT_EQ(events[0].pc, 0x08000040u);
    }
}

// Cancelling 0x08000010 does nothing because 0x08000020 is on top. Cancelling 0x08000021 does
// remove the top, as bit 0 is ignored in the comparison.
TEST_F(CallStack, CancelDropsOnlyTheTopEntry) {
    runtime_call_push_return(0x08000010);
    runtime_call_push_return(0x08000020);
    runtime_call_cancel_return(0x08000010);
    EXPECT_EQ(runtime_call_stack_depth(), 2u);
    runtime_call_cancel_return(0x08000021);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
}

// The floor is a depth below which returns are not looked for. The entry is hidden and not
// removed, so it matches again as soon as the floor goes back to 0.
TEST_F(CallStack, FloorHidesEntriesPushedBeforeTheInterrupt) {
    runtime_call_push_return(0x08000010);
    g_runtime_call_stack.floor = runtime_call_stack_depth();
    EXPECT_FALSE(runtime_call_should_return(0x08000010));
    g_runtime_call_stack.floor = 0;
    EXPECT_TRUE(runtime_call_should_return(0x08000010));
}

TEST_F(CallStack, HostlessEntriesAreEvictedWhenFull) {
    std::vector<uint32_t> restored(1000);
    for (uint32_t i = 0; i < 1000; ++i) restored[i] = 0x08000000 + 4 * i;
    // Restored entries count as host-less, while those pushed by the calls below do not. 1000 + 24
    // fills the stack to its 1024 entries, so the next push has to make room.
    runtime_call_stack_restore(restored.data(), restored.size());
    for (uint32_t i = 0; i < 24; ++i) runtime_call_push_return(0x09000000 + 4 * i);
    ASSERT_EQ(runtime_call_stack_depth(), 1024u);
    testing::internal::CaptureStderr();
    runtime_call_push_return(0x0A000000);
    std::string err = testing::internal::GetCapturedStderr();
    // 1024 - 500 + 1 = 525. The 500 oldest entries go, so the former entry 500 is now at the
    // bottom. low_water falls from 1000 to 500, the host-less entries that remain, and the new
    // return address is last, at index 524.
    EXPECT_EQ(runtime_call_stack_depth(), 525u);
    EXPECT_EQ(g_runtime_call_stack.low_water, 500u);
    EXPECT_EQ(runtime_call_stack_data()[0], 0x08000000u + 4 * 500);
    EXPECT_EQ(runtime_call_stack_data()[524], 0x0A000000u);
    EXPECT_NE(err.find("runtime_arm: evicted 500 host-less call-return entries at return_pc=0x0A000000 (eviction #"),
              std::string::npos)
        << err;
}

TEST_F(CallStack, EvictionMessagesAppearAtPowersOfTwo) {
    std::vector<uint32_t> restored(1024, 0x08000000);
    // The eviction count is not reset between tests, so the expected number of messages is worked
    // out from its current value. If it starts at 1, the eight evictions are numbers 2 to 9, and
    // 2, 4 and 8 print a message.
    uint64_t first = g_runtime_call_stack.evictions;
    int messages = 0;
    for (int i = 0; i < 8; ++i) {
        // Fills the stack with host-less entries again, so each round causes exactly one eviction.
        runtime_call_stack_restore(restored.data(), restored.size());
        testing::internal::CaptureStderr();
        runtime_call_push_return(0x08000004);
        if (!testing::internal::GetCapturedStderr().empty()) ++messages;
    }
    EXPECT_EQ(g_runtime_call_stack.evictions, first + 8);
    int expected = 0;
    // n & (n - 1) clears the lowest set bit, so it is 0 exactly for powers of two.
    for (uint64_t n = first + 1; n <= first + 8; ++n) expected += (n & (n - 1)) == 0 ? 1 : 0;
    EXPECT_EQ(messages, expected);
}

// Pushed entries still have a host caller that will return to them, so they cannot be evicted and
// a full stack is fatal. The message shows the address with bit 0 cleared, 0x08001234 for
// 0x08001235.
TEST_F(CallStack, OverflowWithoutHostlessEntriesAborts) {
    for (uint32_t i = 0; i < 1024; ++i) runtime_call_push_return(0x08000000 + 4 * i);
    EXPECT_DEATH(runtime_call_push_return(0x08001235),
                 "runtime_arm: generated call-return stack overflow at return_pc=0x08001234\n");
}

// ---- SWI ----

class Swi : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    // Registers a BIOS table with the SWI vector 0x08 as its single entry, so a SWI that is not
    // emulated ends in swi_vector, which counts its runs.
    void SetUp() override { runtime_register_dispatch_tables(nullptr, 0, kBios, 1); }
    static void swi_vector() { ++vector_runs; }
    static inline int vector_runs = 0;
    static inline const RuntimeDispatchEntry kBios[] = {{0x08, 0, 0, 0, swi_vector}};
};

TEST_F(Swi, ServiceEmulationChargesOnlyTheSwiInstruction) {
    std::vector<uint32_t> numbers;
    // The hook sees the service number and returns true to say that it has done the work. It
    // captures a local vector by reference, so it must be removed before the test ends.
    g_runtime_swi_hle_hook = [&](uint32_t n) { numbers.push_back(n); return true; };
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    g_cpu.R[15] = 0x08000102;  // after a Thumb SWI at 0x08000100
    // False means that no exception was entered and the caller carries on after the SWI.
    EXPECT_FALSE(runtime_swi_enter(0x05));
    EXPECT_EQ(g_runtime_cycles, 3u);  // 1 + s16[8]
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x03000104;  // ARM SWI 0x0B0000 in IWRAM
    // An ARM SWI has its service number in bits 16 to 23, so 0x0B0000 reaches the hook as 0x0B. A
    // Thumb SWI passes the number as it is. Fetching from IWRAM costs 1 cycle, which takes the
    // total from 3 to 4.
    runtime_swi(0x0B0000);
    EXPECT_EQ(g_runtime_cycles, 4u);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{5, 0x0B}));
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_runtime_swi_ledger.count, 0u);
    EXPECT_EQ(vector_runs, 0);
    g_runtime_swi_hle_hook = nullptr;
}

TEST_F(Swi, EntryToSupervisorModeAtTheVector) {
    vector_runs = 0;
    g_cpu.cpsr = 0x6000005F;  // System, F set, flags set
    g_cpu.R[13] = 0x03007F00;
    g_cpu.r13_bank[3] = 0x03007FE0;
    g_cpu.R[15] = 0x08000204;
    runtime_swi(0x020000);
    EXPECT_EQ(vector_runs, 1);
    EXPECT_EQ(g_cpu.cpsr, 0x600000D3u);
    EXPECT_EQ(g_cpu.spsr_bank[3], 0x6000005Fu);
    EXPECT_EQ(g_cpu.R[14], 0x08000204u);
    EXPECT_EQ(g_cpu.R[13], 0x03007FE0u);
    EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[15], 0x08u);
    EXPECT_EQ(g_runtime_cycles, 8u);  // 3 + s32[8]
    ASSERT_EQ(g_runtime_swi_ledger.count, 1u);
    // A ledger entry packs the address of the SWI in the high word and the address to continue at
    // in the low word.
    EXPECT_EQ(g_runtime_swi_ledger.values[0], (uint64_t(0x08000200) << 32) | 0x08000204);
}

// The return addresses run from 0x08000004 in steps of 4. With 65 entries the first is dropped, so
// the oldest left is 0x08000008 and the newest is 0x08000004 + 4 * 64 = 0x08000104.
TEST_F(Swi, LedgerKeepsTheNewest64) {
    g_cpu.cpsr = 0x13;
    for (uint32_t i = 0; i < 65; ++i) {
        g_cpu.R[15] = 0x08000004 + 4 * i;
        ASSERT_TRUE(runtime_swi_enter(0));
    }
    EXPECT_EQ(g_runtime_swi_ledger.count, 64u);
    EXPECT_EQ(uint32_t(g_runtime_swi_ledger.values[0]), 0x08000008u);
    EXPECT_EQ(uint32_t(g_runtime_swi_ledger.values[63]), 0x08000104u);
    std::vector<uint64_t> saved;
    runtime_swi_ledger_save(saved);
    EXPECT_EQ(saved.size(), 64u);
    // A saved ledger that is too long is refused before anything changes, so the 64 current
    // entries are still there.
    EXPECT_THROW(runtime_swi_ledger_restore(std::vector<uint64_t>(65)), std::invalid_argument);
    EXPECT_EQ(g_runtime_swi_ledger.count, 64u);
}

// The ledger decides where a SWI returns to. When the handler's own target agrees, nothing is
// printed. When it differs, as with 0x08000400 against the recorded 0x08000304, the recorded
// address is used and the difference is reported.
TEST_F(Swi, SupervisorReturnKeepsTheRecordedContinuation) {
    g_cpu.R[15] = 0x08000204;
    ASSERT_TRUE(runtime_swi_enter(0));
    testing::internal::CaptureStderr();
    runtime_exception_return(0x08000205 & ~1u);  // the expected continuation
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(g_cpu.R[15], 0x08000204u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);

    g_cpu.R[15] = 0x08000304;
    ASSERT_TRUE(runtime_swi_enter(0));
    testing::internal::CaptureStderr();
    runtime_exception_return(0x08000400);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_cpu.R[15], 0x08000304u);
    EXPECT_NE(err.find("runtime_arm: SWI-return ledger override: SVC return wants pc=0x08000400 but the SWI at "
                       "0x08000300 recorded continuation 0x08000304"),
              std::string::npos)
        << err;
}

// ---- IRQ ----

class Irq : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    // Notes the banked registers as the handler sees them, then spoils r0 so that a test can tell
    // whether the runtime restores it. It returns to r14 - 4, the usual return from an ARM
    // interrupt.
    static void handler() {
        ++runs;
        seen_r13 = g_cpu.R[13];
        seen_r14 = g_cpu.R[14];
        g_cpu.R[0] = 0xDEAD;
        runtime_exception_return(g_cpu.R[14] - 4);
    }
    // Never returns from the exception and leaves the pc at the vector, so the runtime dispatches
    // it again and again until it gives up.
    static void spinning_handler() { ++runs; }
    // Acknowledges IF; until the 100th run a new interrupt is flagged before
    // the return, whose tick would see it pending.
    static void back_to_back_handler() {
        runtime_test::FakeMachine& m = *runtime_test::FakeMachine::current();
        ++runs;
        deepest = std::max(deepest, g_runtime_irq_depth);
        m.if_() = 0;
        // Stops flagging at run 100. Without this bound the chain of interrupts would not end.
        if (runs < 100) m.if_() = 1;
        runtime_exception_return(g_cpu.R[14] - 4);
        runtime_tick(3);
    }
    static inline uint32_t deepest = 0;
    static inline const RuntimeDispatchEntry kBackToBack[] = {{0x18, 0, 0, 0, back_to_back_handler}};
    static inline int runs = 0;
    static inline uint32_t seen_r13 = 0, seen_r14 = 0;
    static inline const RuntimeDispatchEntry kReturning[] = {{0x18, 0, 0, 0, handler}};
    static inline const RuntimeDispatchEntry kSpinning[] = {{0x18, 0, 0, 0, spinning_handler}};
};

// 0x92 is IRQ mode with interrupts masked. The mode does not change on entry, so r13 is not
// switched, but r14 is overwritten with 0x140 + 4 = 0x144 and the old value is lost. The handler
// returns to 0x144 - 4 = 0x140, and r0 comes back as 7 although the handler changed it.
TEST_F(Irq, InterruptInIrqModeOverwritesR14AndKeepsR13) {
    runtime_register_dispatch_tables(nullptr, 0, kReturning, 1);
    runs = 0;
    g_cpu.cpsr = 0x92;
    g_cpu.R[13] = 0x03007F90;
    g_cpu.R[14] = 0x11111111;
    g_cpu.R[0] = 7;
    runtime_irq(0x00000140);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen_r13, 0x03007F90u);
    EXPECT_EQ(seen_r14, 0x00000144u);
    EXPECT_EQ(g_cpu.R[0], 7u);
    EXPECT_EQ(g_cpu.cpsr, 0x92u);
    EXPECT_EQ(g_cpu.R[15], 0x140u);
}

// One call takes 100 interrupts in a row. If each were entered from inside the previous handler's
// tick, depth and host stack would grow with the length of the chain. A deepest value of 1 shows
// that the next is taken after the handler has unwound.
TEST_F(Irq, InterruptPendingAtTheReturnIsTakenAfterItAtTheSameDepth) {
    runtime_register_dispatch_tables(nullptr, 0, kBackToBack, 1);
    runs = 0;
    deepest = 0;
    machine.ie() = 1;
    machine.ime() = 1;
    g_cpu.cpsr = 0x1F;
    g_cpu.R[0] = 5;
    // The entry counter runs on across tests, so the difference is checked.
    const uint64_t entries = g_runtime_irq_entries;
    runtime_irq(0x08000200);
    EXPECT_EQ(runs, 100);
    EXPECT_EQ(deepest, 1u) << "each interrupt enters after the previous handler has returned";
    EXPECT_EQ(g_runtime_irq_depth, 0u);
    EXPECT_EQ(g_runtime_irq_entries - entries, 100u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.R[15], 0x08000200u);
    EXPECT_EQ(g_cpu.R[0], 5u);
}

// After 4000000 dispatches without a return the handler is abandoned. The report shows the state
// it was left in: pc at the vector, IRQ mode and interrupts masked (0x92). The interrupted code
// must still get back its own cpsr, System stack pointer, r14 and pc, or it would go on in IRQ
// mode on the wrong stack.
TEST_F(Irq, AbandonedHandlerLeavesTheInterruptedCodeInItsOwnMode) {
    runtime_register_dispatch_tables(nullptr, 0, kSpinning, 1);
    runs = 0;
    g_cpu.cpsr = 0x2000001F;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x08000333;
    g_cpu.r13_bank[2] = 0x03007FA0;
    testing::internal::CaptureStderr();
    runtime_irq(0x08000500);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(runs, 4000000);
    EXPECT_NE(err.find("runtime_irq: handler at depth 1 did not iret after 4000000 dispatches (R15=0x00000018, "
                       "cpsr=0x20000092)"),
              std::string::npos)
        << err.substr(0, 300);
    EXPECT_EQ(g_cpu.cpsr, 0x2000001Fu);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0x08000333u);
    EXPECT_EQ(g_cpu.R[15], 0x08000500u);
    EXPECT_EQ(g_runtime_irq_depth, 0u);
}

// With the host stack at or near its budget, a handler's dispatch would nest
// deeper (and a native refused at the budget would run nothing, so the
// handler would be dispatched again for ever): its loop runs it on the
// interpreter instead, one step at a time, and the interrupted code's
// registers come back as after any handler.
TEST_F(Irq, AHandlerEnteredWithTheHostStackNearItsBudgetIsInterpreted) {
    // The vector has a translated handler as well as guest code in memory. The two leave different
    // traces, runs for the first and r5 for the second, so the test can tell which of them ran.
    runtime_register_dispatch_tables(nullptr, 0, kReturning, 1);
    machine.bus.load_words(0x00000018, {0xE3A05009,    // mov r5, #9
                                        0xE3A00001,    // mov r0, #1
                                        0xE25EF004});  // subs pc, lr, #4
    const uint64_t budget = runtime_present_stack_budget();
    // One case is far over the budget and the other 4096 bytes short of it, so being merely close
    // has to be enough to switch to the interpreter.
    for (const uint64_t used_here : {2 * budget, budget - 4096}) {
        SCOPED_TRACE(used_here);
        runs = 0;
        g_cpu.cpsr = 0x1F;
        g_cpu.R[0] = 7;
        g_cpu.R[5] = 0;
        const uintptr_t base = g_runtime_stack_base;
        // The host stack grows downwards, so the stack in use is the distance from the base down
        // to the current frame. Placing the base used_here bytes above this frame simulates a deep
        // stack without using one. The real base is put back right after the call, before anything
        // else measures against it.
        g_runtime_stack_base = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + used_here;
        runtime_irq(0x08000200);
        g_runtime_stack_base = base;
        EXPECT_EQ(runs, 0) << "the translated handler was not entered";
        // The guest code sets both r5 and r0. r5 keeps its 9, which proves that the code ran,
        // while r0 is restored to 7 on the way out.
        EXPECT_EQ(g_cpu.R[5], 9u);
        EXPECT_EQ(g_cpu.R[0], 7u);
        EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
        EXPECT_EQ(g_cpu.R[15], 0x08000200u);
        EXPECT_EQ(g_runtime_irq_depth, 0u);
    }
}

}  // namespace
