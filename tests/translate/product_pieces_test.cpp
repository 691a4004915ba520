// Pieces of the test products on a whole machine: a forced yield and its
// resume, a stop inside a callee, the host stack over many transfers, the
// dispatch tables' choice of record, fragments at their placements, and the
// BIOS unit's vectors and services.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <string>

#include "machine/bios_services.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"
#include "support/guest_boot.hpp"
#include "translate/product.hpp"
#include "translate/product_check.hpp"

#include "product_cpu_interwork/translated_product.hpp"
#include "product_cpu_spin/translated_product.hpp"
#include "product_ram_fragments/translated_product.hpp"

namespace {

uint32_t address_of(const tolvane::RuntimeSymbol* symbols, uint32_t count, const std::string& name) {
    for (uint32_t i = 0; i < count; ++i)
        if (symbols[i].name && name == symbols[i].name) return symbols[i].address;
    ADD_FAILURE() << "no piece named " << name;
    return 0;
}

uint32_t g_hooked_pc = 0;
uint32_t g_hook_calls = 0;
void count_entries(uint32_t pc) {
    if (pc == g_hooked_pc) ++g_hook_calls;
}

void forget_tables() {
    const tolvane::RuntimeDispatchEntry none{};
    runtime_register_dispatch_tables(&none, 0, &none, 0);
    runtime_register_rom_symbols(nullptr, 0);
    runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
}

class ProductPieces : public testing::Test {
protected:
    void boot(const char* image) {
        std::string why;
        if (!test_support::boot_guest(machine_, image, why)) GTEST_SKIP() << why;
        g_force_interp = false;
        unsetenv("TOLVANE_STRICT_STATIC");
    }
    void TearDown() override {
        g_runtime_break_pc = 0;
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_insn_trace = 0;
        forget_tables();
    }
    // Dispatches R15 until it reaches `stop` (where the yield check stops).
    void run_to(uint32_t stop) {
        g_runtime_break_pc = stop;
        for (int turns = 0; g_cpu.R[15] != stop && turns < 100000; ++turns) runtime_dispatch(g_cpu.R[15]);
        g_runtime_break_pc = 0;
    }
    test_support::MachineRun machine_;
};

// A yield before instruction k leaves R15 there with only the first k
// instructions run and charged; dispatching R15 runs the rest exactly once,
// without the entry hook.
TEST_F(ProductPieces, ForcedYieldChargesNothingAndTheResumeRunsTheRestOnce) {
    boot("cpu_spin");
    namespace p = product_cpu_spin;
    const uint32_t main = address_of(p::g_generated_symbols, p::g_generated_symbol_count, "hf_main");
    const uint32_t end = main + 5 * 4;  // ldr, mov, mov, mov, mov; then the loop's own piece
    g_cpu.R[15] = main;
    const GbaCpuState start = g_cpu;
    tolvane::RuntimeClockState clock;
    runtime_save_clock(clock);

    GbaCpuState after[6];
    uint64_t cycles[6];
    for (int i = 0; i <= 5; ++i) {
        after[i] = g_cpu;
        cycles[i] = g_runtime_cycles;
        if (i < 5) runtime_force_interp_step();
    }

    p::register_generated_tables();
    g_hooked_pc = main;
    g_runtime_fn_entry_hook = count_entries;
    for (uint32_t k = 1; k < 5; ++k) {
        g_cpu = start;
        runtime_restore_clock(clock);
        runtime_insn_ring_reset();
        g_runtime_insn_trace = 1;
        g_hook_calls = 0;
        g_runtime_break_pc = main + 4 * k;
        runtime_dispatch(main);
        EXPECT_EQ(g_cpu.R[15], main + 4 * k) << "k=" << k;
        EXPECT_EQ(g_runtime_cycles, cycles[k]) << "k=" << k;
        EXPECT_EQ(runtime_insn_ring_count(), k) << "k=" << k;
        EXPECT_EQ(std::memcmp(&g_cpu, &after[k], sizeof g_cpu), 0) << "k=" << k;
        EXPECT_EQ(g_hook_calls, 1u);

        g_runtime_break_pc = end;
        runtime_dispatch(g_cpu.R[15]);
        EXPECT_EQ(g_cpu.R[15], end);
        EXPECT_EQ(g_runtime_cycles, cycles[5]) << "k=" << k;
        EXPECT_EQ(runtime_insn_ring_count(), 5u) << "k=" << k;
        EXPECT_EQ(std::memcmp(&g_cpu, &after[5], sizeof g_cpu), 0) << "k=" << k;
        EXPECT_EQ(g_hook_calls, 1u) << "the resume ran the entry hook";
        EXPECT_EQ(g_runtime_resume_pc, 0u);
    }
}

// A stop inside a called function returns from the callee and from every
// caller, each dropping its shadow entry; the resume later returns to the
// caller through the dispatcher.
TEST_F(ProductPieces, StopInACalleeUnwindsEveryCaller) {
    boot("cpu_spin");
    namespace p = product_cpu_spin;
    p::register_generated_tables();
    const uint32_t start = address_of(p::g_generated_symbols, p::g_generated_symbol_count, "hf_start_code");
    const uint32_t copy = address_of(p::g_generated_symbols, p::g_generated_symbol_count, "hf_copy_words");
    const uint32_t call = start + 0x24;  // bl copy_words
    g_cpu.R[15] = start;
    g_runtime_call_stack.count = 0;
    g_runtime_break_pc = copy + 4;
    runtime_dispatch(start);
    EXPECT_EQ(g_cpu.R[15], copy + 4);
    EXPECT_EQ(g_cpu.R[14], call + 4);
    EXPECT_EQ(g_runtime_call_stack.count, 0u);

    g_runtime_break_pc = call + 4;
    runtime_dispatch(g_cpu.R[15]);
    EXPECT_EQ(g_cpu.R[15], call + 4);
    EXPECT_EQ(g_runtime_call_stack.count, 0u);
}

// Branches, exchanges and returns between pieces are jumps: a million piece
// entries on a 256 KiB host stack keep its depth flat.
struct FlatRun {
    uint64_t entries = 0;
    uintptr_t lowest = UINTPTR_MAX;
    uintptr_t highest = 0;
};
FlatRun g_flat;

void note_depth(uint32_t) {
    volatile char here = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    g_flat.lowest = std::min(g_flat.lowest, at);
    g_flat.highest = std::max(g_flat.highest, at);
    ++g_flat.entries;
}

void* run_entries(void*) {
    while (g_flat.entries < 1000000) {
        try {
            runtime_dispatch(g_cpu.R[15]);
        } catch (const tolvane::RuntimeDispatchYield&) {
            runtime_yield_reached_loop();
        }
    }
    return nullptr;
}

TEST_F(ProductPieces, AMillionTransfersKeepTheHostStackFlat) {
    boot("cpu_spin");
    namespace p = product_cpu_spin;
    p::register_generated_tables();
    g_cpu.R[15] = address_of(p::g_generated_symbols, p::g_generated_symbol_count, "hf_main");
    g_flat = {};
    g_runtime_fn_entry_hook = note_depth;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_entries, nullptr), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_GE(g_flat.entries, 1000000u);
    EXPECT_LT(g_flat.highest - g_flat.lowest, 1024u) << "the host stack grew across transfers";
}

void host_a() {}
void host_b() {}
void host_c() {}
void host_bios() {}
void host_cart() {}

// Pieces at A, A+4 and A+8 running to one end: A+8 finds its own piece, A+12
// the one of A; 0x3FFF is looked up in the BIOS table, 0x4000 in the
// cartridge table.
TEST(ProductDispatch, RecordsChosenByEntryAndTable) {
    constexpr uint32_t A = 0x03000100;
    const tolvane::RuntimeDispatchEntry table[] = {
        {A, 0, 0, 0, host_a},      {A + 4, 0, 0, 0, host_b},  {A + 4, 0, 1, 0, host_a},  {A + 8, 0, 0, 0, host_c},
        {A + 8, 0, 1, 0, host_a},  {A + 8, 0, 1, 0, host_b},  {A + 12, 0, 1, 0, host_a}, {A + 12, 0, 1, 0, host_b},
        {A + 12, 0, 1, 0, host_c},
    };
    std::vector<translate::CheckRecord> records;
    for (const auto& e : table) records.push_back({e.pc, e.thumb, e.mid_entry, e.zero, reinterpret_cast<uintptr_t>(e.fn)});
    EXPECT_TRUE(translate::check_dispatch_table("t", translate::TableKind::cartridge, records, nullptr).empty());
    const uint32_t n = sizeof table / sizeof table[0];
    EXPECT_EQ(runtime_dispatch_table_find(table, n, A + 8, false)->fn, host_c);
    EXPECT_EQ(runtime_dispatch_table_find(table, n, A + 12, false)->fn, host_a);
    EXPECT_EQ(runtime_dispatch_table_find(table, n, A + 4, false)->fn, host_b);
    EXPECT_EQ(runtime_dispatch_table_find(table, n, A + 12, true), nullptr);

    const tolvane::RuntimeDispatchEntry bios[] = {{0x3FFE, 1, 0, 0, host_bios}};
    const tolvane::RuntimeDispatchEntry cart[] = {{0x3FFE, 1, 0, 0, host_cart}, {0x4000, 1, 0, 0, host_cart}};
    runtime_register_dispatch_tables(cart, 2, bios, 1);
    const uint32_t cpsr = g_cpu.cpsr;
    g_cpu.cpsr |= CPSR_T_BIT;
    EXPECT_EQ(runtime_dispatch_lookup(0x3FFF)->fn, host_bios);
    EXPECT_EQ(runtime_dispatch_lookup(0x4000)->fn, host_cart);
    g_cpu.cpsr = cpsr;
    forget_tables();
}

// The ARM routine's bytes as the generator saw them.
const tolvane::RuntimeNativeRamFragment* arm_fragment() {
    namespace p = product_ram_fragments;
    for (uint32_t k = 0; k < p::g_native_ram_fragment_count; ++k)
        if (!p::g_native_ram_fragments[k].thumb) return &p::g_native_ram_fragments[k];
    return nullptr;
}

void place(gba::GbaBus& bus, uint32_t base, const tolvane::RuntimeNativeRamFragment& f) {
    for (uint32_t i = 0; i < f.length; ++i) bus.write8(base + i, f.code[i]);
}

// With fragments registered and a bus attached, IWRAM code is served by the
// fragment its bytes match, never by the fixed IWRAM piece; with no
// fragments the fixed piece serves it.
TEST_F(ProductPieces, FragmentsStandInForFixedIwramPieces) {
    boot("ram_fragments");
    namespace p = product_ram_fragments;
    p::register_generated_tables();
    const tolvane::RuntimeNativeRamFragment* f = arm_fragment();
    ASSERT_NE(f, nullptr);
    place(*machine_.bus, 0x03000000, *f);
    g_cpu.cpsr &= ~CPSR_T_BIT;
    const tolvane::RuntimeDispatchEntry* served = runtime_dispatch_lookup(0x03000004);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->fn, f->ram_fn);
    EXPECT_EQ(g_runtime_resume_pc, 0x03000004u);
    EXPECT_EQ(g_runtime_native_ram_base, 0x03000000u);
    g_runtime_resume_pc = 0;

    runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
    served = runtime_dispatch_lookup(0x03000004);
    ASSERT_NE(served, nullptr);
    EXPECT_NE(served->fn, f->ram_fn);
    EXPECT_EQ(served->mid_entry, 1);
    g_runtime_resume_pc = 0;
}

// A fragment whose bytes would cross 0x04000000 matches nowhere; ending at
// the IWRAM mirror's end it wraps to the start of IWRAM and matches.
TEST_F(ProductPieces, FragmentAtTheEndOfIwram) {
    boot("ram_fragments");
    product_ram_fragments::register_generated_tables();
    const tolvane::RuntimeNativeRamFragment* f = arm_fragment();
    ASSERT_NE(f, nullptr);
    place(*machine_.bus, 0x03008000 - 16, *f);
    uint32_t base = 0;
    EXPECT_NE(runtime_find_native_ram_fragment(0x03008000 - 16, false, &base), nullptr);
    EXPECT_EQ(base, 0x03008000u - 16);
    // 0x03FFFFF0 shows the same first 16 bytes (the mirror), then I/O.
    EXPECT_EQ(runtime_find_native_ram_fragment(0x04000000 - 16, false, &base), nullptr);
}

// A fixed IWRAM piece whose guard fails (changed bytes, or no memory view to
// read them through) hands the pc to the miss path, which bridges the code
// now there, instead of entering itself again.
struct Respin {};
uint32_t g_piece_entries = 0;
void count_piece_entries(uint32_t pc) {
    if (pc == 0x03000000 && ++g_piece_entries > 1000) throw Respin{};
}

TEST_F(ProductPieces, FailedGuardOfAFixedIwramPieceReachesTheBridge) {
    boot("ram_fragments");
    namespace p = product_ram_fragments;
    const tolvane::RuntimeNativeRamFragment* f = arm_fragment();
    ASSERT_NE(f, nullptr);
    for (const bool changed_bytes : {true, false}) {
        SCOPED_TRACE(changed_bytes ? "changed bytes" : "no memory view");
        p::register_generated_tables();
        runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
        place(*machine_.bus, 0x03000000, *f);
        if (changed_bytes) machine_.bus->write32(0x03000000, 0xE3A0002A);  // mov r0, #42
        g_cpu.cpsr &= ~CPSR_T_BIT;
        g_cpu.R[15] = 0x03000000;
        const GbaCpuState start = g_cpu;
        runtime_force_interp_step();
        const GbaCpuState interpreted = g_cpu;
        g_cpu = start;

        uint8_t* (*view)(uint32_t, uint32_t) = g_runtime_memory_view;
        if (!changed_bytes) g_runtime_memory_view = nullptr;
        g_piece_entries = 0;
        g_runtime_fn_entry_hook = count_piece_entries;
        bool respun = false;
        try {
            runtime_dispatch(0x03000000);
        } catch (const Respin&) {
            respun = true;
        }
        g_runtime_fn_entry_hook = nullptr;
        g_runtime_memory_view = view;
        EXPECT_FALSE(respun) << "the piece entered itself again";
        EXPECT_EQ(g_piece_entries, 1u);
        EXPECT_EQ(g_cpu.R[15], 0x03000004u);
        EXPECT_EQ(std::memcmp(g_cpu.R, interpreted.R, sizeof g_cpu.R), 0) << "r0=" << g_cpu.R[0];
    }
}

// The routine overwrites its own next instruction: that instruction's guard
// fails before anything of it is charged, and the run ends exactly as on
// the interpreter, with the new instruction's effect.
TEST_F(ProductPieces, OverwrittenNextInstructionFailsItsGuard) {
    boot("ram_fragments");
    namespace p = product_ram_fragments;
    const tolvane::RuntimeNativeRamFragment* f = arm_fragment();
    ASSERT_NE(f, nullptr);
    constexpr uint32_t kBase = 0x02010000;
    place(*machine_.bus, kBase, *f);
    const uint32_t back = address_of(p::g_generated_symbols, p::g_generated_symbol_count, "hf_main");
    g_cpu.cpsr &= ~CPSR_T_BIT;
    g_cpu.R[0] = 10;
    g_cpu.R[4] = 1;
    g_cpu.R[5] = 0xE0802080;  // add r2, r0, r0, lsl #1
    g_cpu.R[14] = back;
    g_cpu.R[15] = kBase;
    const GbaCpuState start = g_cpu;
    tolvane::RuntimeClockState clock;
    runtime_save_clock(clock);
    for (int i = 0; i < 200 && g_cpu.R[15] != back; ++i) runtime_force_interp_step();
    ASSERT_EQ(g_cpu.R[15], back);
    const GbaCpuState interpreted = g_cpu;
    const uint64_t interpreted_cycles = g_runtime_cycles;
    EXPECT_EQ(interpreted.R[2], 13u * 3);

    place(*machine_.bus, kBase, *f);
    g_cpu = start;
    runtime_restore_clock(clock);
    p::register_generated_tables();
    g_hooked_pc = kBase;
    g_hook_calls = 0;
    g_runtime_fn_entry_hook = count_entries;
    run_to(back);
    EXPECT_EQ(g_hook_calls, 1u) << "the fragment was not entered at its placement";
    EXPECT_EQ(std::memcmp(&g_cpu, &interpreted, sizeof g_cpu), 0) << "r2=" << g_cpu.R[2];
    EXPECT_EQ(g_runtime_cycles, interpreted_cycles);
}

// The BIOS unit: pieces at the reset, SWI and IRQ vectors and the IRQ
// handler, none at the vectors the runtime never enters.
TEST(ProductBios, PiecesAtTheUsedVectorsOnly) {
    namespace p = product_cpu_spin;
    for (uint32_t vector : {0x00u, 0x08u, 0x18u, 0x128u}) {
        const tolvane::RuntimeDispatchEntry* e =
            runtime_dispatch_table_find(p::g_bios_dispatch, p::g_bios_dispatch_count, vector, false);
        ASSERT_NE(e, nullptr) << vector;
        EXPECT_EQ(e->mid_entry, 0) << vector;
    }
    for (uint32_t vector : {0x04u, 0x0Cu, 0x10u, 0x14u}) {
        EXPECT_EQ(runtime_dispatch_table_find(p::g_bios_dispatch, p::g_bios_dispatch_count, vector, false), nullptr)
            << vector;
        EXPECT_EQ(runtime_dispatch_table_find(p::g_bios_dispatch, p::g_bios_dispatch_count, vector, true), nullptr)
            << vector;
    }
}

// The pcs of the BIOS pieces entered, and the SWI ledger's depth at the
// entry of the SWI vector's piece.
std::vector<uint32_t> g_bios_entries;
uint32_t g_ledger_at_vector = 0;
void note_bios_entry(uint32_t pc) {
    if (pc > 0x3FFF) return;
    g_bios_entries.push_back(pc);
    if (pc == 0x08) g_ledger_at_vector = g_runtime_swi_ledger.count;
}

class ProductBiosServices : public ProductPieces {
protected:
    void SetUp() override {
        boot("cpu_interwork");
        if (IsSkipped()) return;
        product_cpu_interwork::register_generated_tables();
        g_bios_entries.clear();
        g_ledger_at_vector = 0;
        g_runtime_fn_entry_hook = note_bios_entry;
    }
    void TearDown() override {
        gba::bios_set_mode(1);
        ProductPieces::TearDown();
    }
};

// Without service emulation a Thumb SWI in cartridge code enters the BIOS
// unit in Supervisor mode and comes back at the next halfword with the
// caller's CPSR, registers, Supervisor stack and ledger depth.
TEST_F(ProductBiosServices, ThumbSwiFromTheCartridgeReturnsToTheNextHalfword) {
    gba::bios_set_mode(0);
    namespace p = product_cpu_interwork;
    const uint32_t tail = address_of(p::g_generated_symbols, p::g_generated_symbol_count, "hf_thumb_tail");
    uint32_t swi = tail;
    while (swi < tail + 64 && machine_.bus->read16(swi) != 0xDF42) swi += 2;  // swi #0x42
    ASSERT_LT(swi, tail + 64);
    g_cpu.cpsr = 0x6000001F | CPSR_T_BIT;  // System mode, Z and C set
    g_cpu.R[13] = 0x03007E00;
    g_cpu.R[15] = swi;
    g_runtime_swi_ledger.count = 2;  // two services already in progress below
    const GbaCpuState before = g_cpu;

    run_to(swi + 2);
    EXPECT_EQ(g_cpu.R[15], swi + 2);
    EXPECT_EQ(g_cpu.cpsr, before.cpsr);
    for (int r = 0; r < 15; ++r) EXPECT_EQ(g_cpu.R[r], before.R[r]) << "r" << r;
    EXPECT_EQ(g_cpu.r13_bank[3], before.r13_bank[3]) << "the Supervisor stack was left unbalanced";
    EXPECT_EQ(g_runtime_swi_ledger.count, 2u);
    ASSERT_FALSE(g_bios_entries.empty()) << "no BIOS piece ran";
    EXPECT_EQ(g_bios_entries.front(), 0x08u);
    EXPECT_EQ(g_ledger_at_vector, 3u);
    g_runtime_swi_ledger.count = 0;
}

// With service emulation, Div (SWI 0x06) is answered in place: no BIOS piece
// runs and the caller's mode is kept. Without it the same call enters the
// unit (which serves no Div) and comes back to the same pc.
TEST_F(ProductBiosServices, EmulatedDivRunsNoBiosPiece) {
    struct Case {
        int32_t mode;
        bool bios_runs;
    };
    // swi 0x060000 in EWRAM, then a loop the return stops at.
    machine_.bus->write32(0x02000100, 0xEF060000);
    machine_.bus->write32(0x02000104, 0xEAFFFFFE);
    for (const Case c : {Case{1, false}, Case{0, true}}) {
        gba::bios_set_mode(c.mode);
        g_bios_entries.clear();
        g_runtime_swi_ledger.count = 0;
        g_cpu.cpsr = 0x1F;
        g_cpu.R[0] = uint32_t(-100);
        g_cpu.R[1] = 7;
        g_cpu.R[15] = 0x02000104;  // the emitted SWI sets the next pc first
        g_runtime_break_pc = 0x02000104;
        runtime_swi(0x060000);
        g_runtime_break_pc = 0;
        EXPECT_EQ(g_cpu.R[15], 0x02000104u) << "mode " << c.mode;
        EXPECT_EQ(g_cpu.cpsr, 0x1Fu) << "mode " << c.mode;
        EXPECT_EQ(g_runtime_swi_ledger.count, 0u) << "mode " << c.mode;
        EXPECT_EQ(!g_bios_entries.empty(), c.bios_runs) << "mode " << c.mode;
        if (c.bios_runs) continue;
        EXPECT_EQ(g_cpu.R[0], uint32_t(-14));
        EXPECT_EQ(g_cpu.R[1], uint32_t(-2));
        EXPECT_EQ(g_cpu.R[3], 14u);
    }
    g_runtime_swi_ledger.count = 0;
}

// Overlapping fragments that all match at a pc: the generator's index puts
// the longest first and, between equal lengths, the lower table position, so
// the matcher enters that one whatever the table order.
TEST_F(ProductPieces, TheLongestMatchingFragmentIsEntered) {
    boot("cpu_spin");
    // mov r0,#1 / mov r1,#2 / mov r2,#3 / mov r3,#4 / bx lr
    const uint32_t words[] = {0xE3A00001, 0xE3A01002, 0xE3A02003, 0xE3A03004, 0xE12FFF1E};
    auto code = [&](uint32_t first, uint32_t count) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = first; i < first + count; ++i)
            for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(words[i] >> (8 * b)));
        return bytes;
    };
    constexpr uint32_t kBase = 0x02004000;
    for (uint32_t i = 0; i < 5; ++i) machine_.bus->write32(kBase + 4 * i, words[i]);
    // Each fragment by its first word and its word count; all hold word 2.
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> fragments;
        uint32_t winner;  // table position
    };
    const Case cases[] = {
        {"the longest last in the table", {{2, 2}, {1, 3}, {0, 5}}, 2},
        {"the longest first in the table", {{0, 5}, {2, 3}, {1, 2}}, 0},
        {"equal lengths: the lower position", {{2, 2}, {1, 3}, {0, 3}}, 1},
        {"equal lengths, swapped", {{2, 2}, {0, 3}, {1, 3}}, 1},
    };
    void (*const fns[])() = {host_a, host_b, host_c};
    for (const Case& c : cases) {
        std::vector<translate::Fragment> fragments;
        for (const auto& [first, count] : c.fragments) fragments.push_back({code(first, count), {}, false, "", ""});
        const std::vector<translate::FragmentIndexEntry> built = translate::fragment_index(fragments);
        std::vector<tolvane::RuntimeNativeRamIndexEntry> index;
        for (const auto& e : built) index.push_back({e.key, e.fragment, e.offset});
        std::vector<tolvane::RuntimeNativeRamFragment> table;
        for (uint32_t k = 0; k < fragments.size(); ++k)
            table.push_back({fragments[k].code.data(), uint32_t(fragments[k].code.size()), 0, fns[k], nullptr, nullptr});
        runtime_register_native_ram_fragments(table.data(), uint32_t(table.size()), index.data(),
                                              uint32_t(index.size()));
        const uint32_t pc = kBase + 8;
        uint32_t base = 0;
        const tolvane::RuntimeNativeRamIndexEntry* found = runtime_find_native_ram_fragment(pc, false, &base);
        ASSERT_NE(found, nullptr) << c.what;
        EXPECT_EQ(found->fragment, c.winner) << c.what;
        EXPECT_EQ(base, kBase + 4 * c.fragments[c.winner].first) << c.what;
        runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
    }
}

}  // namespace
