// The table checker: valid tables pass, each broken table is refused naming
// the invariant it breaks, and the tables of the products linked here keep
// every invariant.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/dispatch.hpp"
#include "translate/product_check.hpp"

#ifdef HARROWFEN_HAVE_PRODUCTS
#include "product_cpu_spin/translated_product.hpp"
#include "product_ram_fragments/translated_product.hpp"
#endif

namespace {

using translate::CheckFragment;
using translate::CheckIndexEntry;
using translate::CheckRecord;
using translate::CheckSymbol;
using translate::TableKind;

// Pieces: ARM 0x08000100 (3 instructions), Thumb 0x08000200 (3), and two
// IWRAM ARM pieces at 0x03000000 and 0x03000004 running to one end.
std::vector<CheckRecord> valid_table() {
    // The fields are pc, Thumb state, mid-piece flag, a zero field and the piece's function, here
    // just a number from 1 to 4. Records go by pc. At 0x03000004 the entry of piece 4 comes before
    // the mid record of piece 3, and at 0x03000008 the two mid records follow the order of their
    // pieces' entries. The cases below change records by position, so adding or moving a row here
    // changes what they break.
    return {
        {0x03000000, 0, 0, 0, 3}, {0x03000004, 0, 0, 0, 4}, {0x03000004, 0, 1, 0, 3},
        {0x03000008, 0, 1, 0, 3}, {0x03000008, 0, 1, 0, 4},
        {0x08000100, 0, 0, 0, 1}, {0x08000104, 0, 1, 0, 1}, {0x08000108, 0, 1, 0, 1},
        {0x08000200, 1, 0, 0, 2}, {0x08000202, 1, 1, 0, 2}, {0x08000204, 1, 1, 0, 2},
    };
}

// For each piece number, the pcs its resume switch has a case for: exactly the piece's mid
// records, without its entry. Piece 1 enters at 0x08000100, so it lists 0x08000104 and 0x08000108.
std::map<uintptr_t, std::vector<uint32_t>> valid_cases() {
    return {{1, {0x08000104, 0x08000108}}, {2, {0x08000202, 0x08000204}}, {3, {0x03000004, 0x03000008}},
            {4, {0x03000008}}};
}

// One name for each piece entry, in address order and with size 0. The mid-piece pcs have no
// names.
std::vector<CheckSymbol> valid_names() {
    return {{0x03000000, 0, "hf_afunc_03000000"}, {0x03000004, 0, "hf_afunc_03000004"},
            {0x08000100, 0, "hf_main"}, {0x08000200, 0, "hf_tfunc_08000200"}};
}

// Looks for part of a message in any of the faults, because one change to a table can break
// several invariants at once.
bool names_invariant(const std::vector<std::string>& faults, const std::string& text) {
    for (const std::string& f : faults)
        if (f.find(text) != std::string::npos) return true;
    return false;
}

// No faults give the empty string, so comparing with "" is the test for a valid table and prints
// every fault when it fails.
std::string joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& f : faults) text += f + "\n";
    return text;
}

TEST(ProductCheck, ValidTablesPass) {
    const auto cases = valid_cases();
    EXPECT_EQ(joined(check_dispatch_table("t", TableKind::cartridge, valid_table(), &cases)), "");
    EXPECT_EQ(joined(check_names(valid_names(), valid_table())), "");
}

TEST(ProductCheck, BrokenDispatchTablesNameTheirInvariant) {
    struct Case {
        const char* what;
        // Gets both the records and the resume cases, so that a case can keep the two in step and
        // break only the invariant it is about.
        std::function<void(std::vector<CheckRecord>&, std::map<uintptr_t, std::vector<uint32_t>>&)> change;
        const char* expected;
    };
    // The positions are those in valid_table(): 0 to 4 are the IWRAM records, 5 to 7 the ARM piece
    // and 8 to 10 the Thumb piece. The gap case removes 0x08000104 from piece 1 and its resume
    // case as well, since otherwise invariant 7 would be broken too. The two cases that insert at
    // 8 add a piece 5 entering at 0x08000108, an address piece 1 already covers: in ARM state that
    // is a shared ROM instruction, in Thumb state an address in both states. IWRAM pieces may
    // overlap, as pieces 3 and 4 do.
    const Case cases[] = {
        {"two records swapped", [](auto& t, auto&) { std::swap(t[5], t[6]); }, "invariant 1"},
        {"mid records of one pc out of entry order", [](auto& t, auto&) { std::swap(t[3], t[4]); }, "invariant 1"},
        {"a gap", [](auto& t, auto& c) { t.erase(t.begin() + 6); c[1] = {0x08000108}; }, "invariant 3"},
        {"a record with a stray zero field", [](auto& t, auto&) { t[7].zero = 1; }, "invariant 3"},
        {"a misaligned ARM pc", [](auto& t, auto&) { t[7].pc = 0x0800010A; }, "invariant 3"},
        {"an EWRAM record", [](auto& t, auto&) { t[0].pc = 0x02000000; }, "invariant 3"},
        {"a second entry record", [](auto& t, auto&) { t[6].mid_entry = 0; }, "invariant 2"},
        {"two pieces at one entry", [](auto& t, auto& c) { t[2] = {0x03000004, 0, 0, 0, 3}; c[3] = {0x03000008}; },
         "invariant 2"},
        {"a piece in both states", [](auto& t, auto&) { t[10].thumb = 0; t[10].pc = 0x08000204; }, "invariant 4"},
        {"ROM pieces sharing an instruction",
         [](auto& t, auto& c) { t.insert(t.begin() + 8, {0x08000108, 0, 0, 0, 5}); c[5] = {}; }, "invariant 5"},
        {"an address in both states",
         [](auto& t, auto& c) { t.insert(t.begin() + 8, {0x08000108, 1, 0, 0, 5}); c[5] = {}; }, "invariant 6"},
        {"a resume switch without a mid record", [](auto&, auto& c) { c[1].push_back(0x0800010C); }, "invariant 7"},
        {"a mid record without its case", [](auto&, auto& c) { c[2].pop_back(); }, "invariant 7"},
    };
    for (const Case& k : cases) {
        // Each case starts from fresh copies, so no change carries over into the next.
        std::vector<CheckRecord> table = valid_table();
        auto resume = valid_cases();
        k.change(table, resume);
        // The table's name passed here is the prefix of the faults, which is why the expected text
        // starts with it.
        const auto faults = check_dispatch_table("g_generated_dispatch", TableKind::cartridge, table, &resume);
        EXPECT_TRUE(names_invariant(faults, std::string("g_generated_dispatch: ") + k.expected))
            << k.what << ":\n" << joined(faults);
    }

    // A piece of 4,097 instructions; a BIOS record above the BIOS.
    std::vector<CheckRecord> long_piece;
    // The bound is inclusive: i = 0 makes the entry record and 1 to 4096 the mid records, 2 bytes
    // apart, with the last at 0x08002000.
    for (uint32_t i = 0; i <= 4096; ++i) long_piece.push_back({0x08000000 + 2 * i, 1, uint8_t(i != 0), 0, 1});
    EXPECT_TRUE(names_invariant(check_dispatch_table("t", TableKind::cartridge, long_piece, nullptr),
                                "more than 4,096 instructions"));
    // The BIOS takes up 0x0000 to 0x3FFF, so 0x4000 is the first address past it.
    EXPECT_TRUE(names_invariant(
        check_dispatch_table("g_bios_dispatch", TableKind::bios, {{0x4000, 0, 0, 0, 1}}, nullptr), "invariant 3"));
}

TEST(ProductCheck, BrokenNameTablesNameTheirInvariant) {
    struct Case {
        const char* what;
        std::function<void(std::vector<CheckSymbol>&)> change;
        const char* expected;
    };
    // Positions 2 and 3 are hf_main at 0x08000100 and the Thumb piece's name at 0x08000200. The
    // mid-pc case moves hf_main to 0x08000104, the second instruction of the same piece. "hf_a" is
    // a valid identifier and fails by its length alone.
    const Case cases[] = {
        {"two names swapped", [](auto& n) { std::swap(n[2], n[3]); }, "invariant 1"},
        {"a mid-pc name", [](auto& n) { n[2].address = 0x08000104; }, "names a mid-piece pc"},
        {"a piece without a name", [](auto& n) { n.pop_back(); }, "has no name"},
        {"a size", [](auto& n) { n[1].size = 8; }, "invariant 3"},
        {"a name that is no identifier", [](auto& n) { n[2].name = "hf_main loop"; }, "invariant 4"},
        {"a name too short", [](auto& n) { n[2].name = "hf_a"; }, "invariant 4"},
        {"a name twice", [](auto& n) { n[3].name = n[2].name; }, "is not unique"},
        {"another family", [](auto& n) { n[3].name = "qq_tfunc_08000200"; }, "another family prefix"},
    };
    for (const Case& k : cases) {
        std::vector<CheckSymbol> names = valid_names();
        k.change(names);
        // The dispatch table stays the valid one, so the fault found comes from the changed names.
        const auto faults = check_names(names, valid_table());
        EXPECT_TRUE(names_invariant(faults, k.expected)) << k.what << ":\n" << joined(faults);
    }
}

// Fragments: an ARM one with a live-immediate word at offset 4 and a Thumb
// one; the index in key order, longer fragment first on equal keys.
struct Fragments {
    std::vector<CheckFragment> fragments;
    std::vector<CheckIndexEntry> index;
};

Fragments valid_fragments() {
    Fragments f;
    // Bytes are little-endian: the words are 0xE1A00000 and 0xE2800003. The second word's mask is
    // 0xFFFFF000, which leaves the low 12 bits, the ADD's immediate, out of the comparison.
    f.fragments.push_back({{0x00, 0x00, 0xA0, 0xE1, 0x03, 0x00, 0x80, 0xE2}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF0, 0xFF, 0xFF}, 0, true, false});
    // The same word as the start of the fragment before, so both get an index entry with the same
    // key and the order by length comes into play. An empty mask means that every bit counts.
    f.fragments.push_back({{0x00, 0x00, 0xA0, 0xE1}, {}, 0, true, false});
    f.fragments.push_back({{0x01, 0x30, 0x70, 0x47}, {}, 1, true, false});
    // Each entry is key, fragment number and byte offset, one entry for each instruction: 2 + 1 +
    // 2 = 5. The key is the masked instruction shifted left by one, with the Thumb state in bit 0,
    // so Thumb 0x3001 gives 0x6003. It needs 64 bits because an ARM word shifted this way takes
    // 33.
    f.index = {
        {(uint64_t(0x3001) << 1) | 1, 2, 0},
        {(uint64_t(0x4770) << 1) | 1, 2, 2},
        {(uint64_t(0xE1A00000) << 1), 0, 0},  // the longer fragment first
        {(uint64_t(0xE1A00000) << 1), 1, 0},
        {(uint64_t(0xE2800000) << 1), 0, 4},  // immediate cleared
    };
    return f;
}

TEST(ProductCheck, BrokenFragmentTablesAreRefused) {
    // The unchanged tables must pass first, or the refusals below would not show that the change
    // caused them.
    EXPECT_EQ(joined(check_fragments(valid_fragments().fragments, valid_fragments().index)), "");
    struct Case {
        const char* what;
        std::function<void(Fragments&)> change;
        const char* expected;
    };
    // Removing the last index entry leaves four for five instructions. The key of another word
    // uses 0xE2800003, the instruction with its immediate still in, where the masked 0xE2800000 is
    // wanted. Offset 4 lies just past the end of the 4-byte Thumb fragment, and fragment 7 is
    // beyond the three there are. The case of equal bytes also sets the Thumb state, so that
    // fragments 1 and 2 agree in both.
    const Case cases[] = {
        {"equal keys, shorter fragment first", [](Fragments& f) { std::swap(f.index[2], f.index[3]); }, "out of order"},
        {"keys out of order", [](Fragments& f) { std::swap(f.index[0], f.index[1]); }, "out of order"},
        {"an instruction without an entry", [](Fragments& f) { f.index.pop_back(); }, "entries for"},
        {"a key of another word", [](Fragments& f) { f.index[4].key = uint64_t(0xE2800003) << 1; }, "not its instruction's"},
        {"an offset outside", [](Fragments& f) { f.index[1].offset = 4; }, "outside its fragment"},
        {"a fragment number outside", [](Fragments& f) { f.index[4].fragment = 7; }, "names fragment 7"},
        {"a partial word mask", [](Fragments& f) { f.fragments[0].mask[0] = 0xF0; }, "partly"},
        {"a cartridge host", [](Fragments& f) { f.fragments[1].cartridge_host = true; }, "cartridge host"},
        {"the same bytes twice", [](Fragments& f) { f.fragments[1].code = f.fragments[2].code; f.fragments[1].thumb = 1; },
         "earlier fragment"},
        {"65 bytes", [](Fragments& f) { f.fragments[2].code.resize(66); }, "bytes long"},
    };
    for (const Case& k : cases) {
        Fragments f = valid_fragments();
        k.change(f);
        const auto faults = check_fragments(f.fragments, f.index);
        EXPECT_TRUE(names_invariant(faults, k.expected)) << k.what << ":\n" << joined(faults);
    }
}

#ifdef HARROWFEN_HAVE_PRODUCTS
// Turns a linked table into the checker's records. The function's address becomes the number that
// tells which piece a record belongs to, as 1 to 4 do in valid_table().
std::vector<CheckRecord> records_of(const tolvane::RuntimeDispatchEntry* table, uint32_t count) {
    std::vector<CheckRecord> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({table[i].pc, table[i].thumb, table[i].mid_entry, table[i].zero,
                       reinterpret_cast<uintptr_t>(table[i].fn)});
    return out;
}

std::vector<CheckSymbol> names_of(const tolvane::RuntimeSymbol* table, uint32_t count) {
    std::vector<CheckSymbol> out;
    // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
    for (uint32_t i = 0; i < count; ++i) out.push_back({table[i].address, table[i].size, table[i].name ? table[i].name : ""});
    return out;
}

TEST(ProductCheck, LinkedProductsKeepEveryInvariant) {
    namespace a = product_cpu_spin;
    namespace b = product_ram_fragments;
    const auto a_records = records_of(a::g_generated_dispatch, a::g_generated_dispatch_count);
    const auto b_records = records_of(b::g_generated_dispatch, b::g_generated_dispatch_count);
    // An almost empty table would keep the invariants with little to check, so the sizes are
    // tested first.
    ASSERT_GT(a_records.size(), 10u);
    ASSERT_GT(a::g_bios_dispatch_count, 10u);
    ASSERT_GT(b::g_native_ram_fragment_count, 2u);
    // The resume cases are passed as null here; only the tables themselves are checked.
    for (const auto& faults :
         {check_dispatch_table("cpu_spin", TableKind::cartridge, a_records, nullptr),
          check_dispatch_table("cpu_spin BIOS", TableKind::bios, records_of(a::g_bios_dispatch, a::g_bios_dispatch_count), nullptr),
          check_names(names_of(a::g_generated_symbols, a::g_generated_symbol_count), a_records),
          check_dispatch_table("ram_fragments", TableKind::cartridge, b_records, nullptr),
          check_names(names_of(b::g_generated_symbols, b::g_generated_symbol_count), b_records)})
        EXPECT_EQ(joined(faults), "");

    std::vector<CheckFragment> fragments;
    for (uint32_t k = 0; k < b::g_native_ram_fragment_count; ++k) {
        const tolvane::RuntimeNativeRamFragment& f = b::g_native_ram_fragments[k];
        // The code is copied by its length, and the mask, when there is one, has that same length.
        // A null mask becomes an empty vector, the checker's form for a fragment without one.
        fragments.push_back({std::vector<uint8_t>(f.code, f.code + f.length),
                             f.mask ? std::vector<uint8_t>(f.mask, f.mask + f.length) : std::vector<uint8_t>{},
                             f.thumb, f.ram_fn != nullptr, f.rom_fn != nullptr});
    }
    // Copied in the order it has in the product, because that order is part of what is checked.
    std::vector<CheckIndexEntry> index;
    for (uint32_t i = 0; i < b::g_native_ram_index_count; ++i)
        index.push_back({b::g_native_ram_index[i].key, b::g_native_ram_index[i].fragment, b::g_native_ram_index[i].offset});
    EXPECT_EQ(joined(check_fragments(fragments, index)), "");
    // The ARM routine's first ADD reads its immediate at run time.
    EXPECT_TRUE(std::any_of(fragments.begin(), fragments.end(), [](const CheckFragment& f) { return !f.mask.empty(); }));
}

// A pc inside a piece is named after the piece, with its distance from the
// entry: the third instruction of a Thumb piece lies 4 bytes in. A pc past
// every piece takes the nearest name below it.
TEST(ProductNames, ThirdThumbInstructionIsFourBytesIntoItsPiece) {
    namespace a = product_cpu_spin;
    // Hands the product's tables to the runtime, where runtime_symbolize_pc() finds the names. The
    // calls at the end of the test take them out again.
    a::register_generated_tables();
    const tolvane::RuntimeDispatchEntry* thumb_entry = nullptr;
    for (uint32_t i = 0; i < a::g_generated_dispatch_count && !thumb_entry; ++i) {
        const tolvane::RuntimeDispatchEntry& e = a::g_generated_dispatch[i];
        const tolvane::RuntimeDispatchEntry* third =
            runtime_dispatch_table_find(a::g_generated_dispatch, a::g_generated_dispatch_count, e.pc + 4, true);
        // Wants the entry of a Thumb piece with at least three instructions. The record 4 bytes on
        // must be a mid record of the same function, since after a shorter piece that address
        // could belong to the next one.
        if (e.thumb && !e.mid_entry && third && third->mid_entry && third->fn == e.fn) thumb_entry = &e;
    }
    ASSERT_NE(thumb_entry, nullptr);
    // 99 is none of the offsets expected below, so a call that left the offset alone would be
    // noticed.
    uint32_t offset = 99;
    const char* name = runtime_symbolize_pc(thumb_entry->pc + 4, &offset);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(offset, 4u);
    // Compares the pointers, not the text: both pcs must lead to the same name entry.
    EXPECT_EQ(runtime_symbolize_pc(thumb_entry->pc, &offset), name);
    EXPECT_EQ(offset, 0u);
    // Past the end of a piece, and outside code, the nearest name below
    // labels the pc with a larger offset; below the first name there is none
    // and the offset is 0.
    const tolvane::RuntimeDispatchEntry& last = a::g_generated_dispatch[a::g_generated_dispatch_count - 1];
    // The last record can be a mid one with an offset of its own, so that is measured first. If it
    // were 4, the pc 0x1000 further on would have to give 0x1004.
    uint32_t last_offset = 0;
    const char* last_name = runtime_symbolize_pc(last.pc, &last_offset);
    ASSERT_NE(last_name, nullptr);
    EXPECT_EQ(runtime_symbolize_pc(last.pc + 0x1000, &offset), last_name);
    EXPECT_EQ(offset, last_offset + 0x1000);
    // Set again, because the call must write the 0 itself when it finds no name.
    offset = 99;
    // The names are in address order, so the first has the lowest address and 2 bytes below it
    // there is nothing to find.
    EXPECT_EQ(runtime_symbolize_pc(a::g_generated_symbols[0].address - 2, &offset), nullptr);
    EXPECT_EQ(offset, 0u);
    const tolvane::RuntimeDispatchEntry none{};
    // Zero counts leave the runtime with no records, names or fragments, so tests that run later
    // in this process do not look up pcs in this product's tables.
    runtime_register_dispatch_tables(&none, 0, &none, 0);
    runtime_register_rom_symbols(nullptr, 0);
    runtime_register_native_ram_fragments(nullptr, 0, nullptr, 0);
}

#endif

}  // namespace
