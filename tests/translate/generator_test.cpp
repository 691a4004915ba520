// The generator as a build step runs it: the same input gives the same bytes,
// the stub from no input is the one checked in, and bad input stops it naming
// the file and line before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"
#include "translate/game_data.hpp"
#include "translate/product.hpp"
#include "translate/product_writer.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

std::map<std::string, std::string> folder_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

ProgramResult translate(const std::vector<std::string>& args) {
    return test_support::run_program(HARROWFEN_TRANSLATE_TOOL, args);
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const fs::path kSpinData = fs::path(HARROWFEN_PRODUCTS_DIR) / "product_cpu_spin" / "game_data.toml";

TEST(Generator, RerunsWriteTheSameBytes) {
    auto rom = test_support::guest_image_path("cpu_spin");
    auto bios = test_support::guest_bios_path();
    if (!rom || !bios || !fs::exists(kSpinData)) GTEST_SKIP() << "the guest images are not built";
    const fs::path dir = test_support::fresh_test_folder("generator_rerun");
    std::map<std::string, std::string> runs[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path out = dir / ("run" + std::to_string(i));
        const ProgramResult r = translate({"--out", out.string(), "--rom", rom->string(), "--game-data",
                                           kSpinData.string(), "--bios", bios->string(), "--namespace", "p"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        runs[i] = folder_files(out);
    }
    EXPECT_EQ(runs[0].size(), 39u);  // 32 units, the work-RAM and BIOS units, the tables, the declarations
    EXPECT_TRUE(runs[0] == runs[1]);
    // Pieces are spread over the units by their text: the first units hold one at least.
    const std::string& declarations = runs[0]["translated_product.hpp"];
    int pieces = 0;
    for (size_t at = declarations.find("\nvoid hf_"); at != std::string::npos; at = declarations.find("\nvoid hf_", at + 1))
        ++pieces;
    ASSERT_GE(pieces, 4);
    for (int u = 0; u < std::min(pieces, 8); ++u) {
        char name[32];
        std::snprintf(name, sizeof name, "unit_%02d.cpp", u);
        EXPECT_NE(runs[0][name].find("() {\n"), std::string::npos) << name;
    }
    // The start vector's branch is a direct tail call of the start-up piece.
    std::string first;
    for (const auto& [name, text] : runs[0])
        if (name.rfind("unit_", 0) == 0 && text.find("/* 08000000 ") != std::string::npos) first = text;
    const size_t vector = first.find("/* 08000000 ");
    ASSERT_NE(vector, std::string::npos);
    EXPECT_NE(first.find("TOLVANE_TAIL_CALL(cartridge_startup_piece);", vector), std::string::npos);
}

TEST(Generator, StubFromNoInputIsTheCheckedInStub) {
    const fs::path dir = test_support::fresh_test_folder("generator_stub");
    const ProgramResult r = translate({"--out", dir.string(), "--stub", "--static-registration"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> checked_in = folder_files(fs::path(HARROWFEN_SOURCE_DIR) / "src/translated");
    checked_in.erase("CMakeLists.txt");
    EXPECT_TRUE(folder_files(dir) == checked_in);
    EXPECT_NE(checked_in["product_tables.cpp"].find("g_generated_dispatch_count = 0u;"), std::string::npos);
}

// What the repository holds of the translated code is the stub alone.
TEST(Generator, RepositoryHoldsOnlyTheStub) {
    const fs::path source(HARROWFEN_SOURCE_DIR);
    if (!fs::exists(source / ".git")) GTEST_SKIP() << "not a git checkout";
    const ProgramResult r = test_support::run_program("/usr/bin/git", {"-C", source.string(), "ls-files", "src/translated"});
    if (r.exit_code != 0) GTEST_SKIP() << "git is not usable here: " << r.err;
    EXPECT_EQ(r.out, "src/translated/CMakeLists.txt\nsrc/translated/product_tables.cpp\nsrc/translated/translated_product.hpp\n");
}

TEST(Generator, BadInputStopsNamingFileAndLineWithNothingWritten) {
    auto rom = test_support::guest_image_path("cpu_spin");
    if (!rom) GTEST_SKIP() << "the guest images are not built";
    const fs::path dir = test_support::fresh_test_folder("generator_refusals");
    struct Case {
        const char* what;
        std::string toml;
        std::string expected;  // after "<toml path>"
    };
    const Case cases[] = {
        {"an unknown table", "[[function]]\naddress = 0x08000000\n\n[[functon]]\n", ":4: unknown table [[functon]]"},
        {"an unknown key", "[[function]]\naddres = 0x08000000\n", ":2: unknown key \"addres\" in [[function]]"},
        {"a value of the wrong type", "[[function]]\naddress = 0x08000000\nthumb = 1\n", ":3: wrong type of value for \"thumb\""},
        {"a missing address", "# functions\n[[function]]\nname = \"main\"\n", ":2: [[function]] needs \"address\""},
        {"text after a value", "[[function]]\naddress = 0x08000000 0x4\n", ":2: unexpected text after the value: 0x4"},
        {"an unterminated string", "[[function]]\naddress = 1\nname = \"main\n", ":3: unterminated string"},
        {"a value too large", "[[override]]\naddress = 0x100000000\n", ":2: value does not fit 32 bits"},
        {"a value outside a table", "address = 1\n", ":1: a value outside any [[table]]"},
        {"a key twice", "[[hooked]]\naddress = 1\naddress = 2\n", ":3: \"address\" given twice"},
        {"a RAM copy of unknown kind",
         "[[ram_copy]]\naddress = 0x03000000\nimage_offset = 0\nsize = 4\nkind = \"moved\"\n",
         ":5: kind must be \"fixed\" or \"relocatable\""},
        {"a RAM copy outside RAM", "[[ram_copy]]\naddress = 0x06000000\nimage_offset = 0\nsize = 4\nkind = \"fixed\"\n",
         ":1: a RAM copy must lie in EWRAM or IWRAM"},
    };
    for (const Case& c : cases) {
        const fs::path toml = dir / "game.toml";
        write_text(toml, c.toml);
        const fs::path out = dir / "out";
        const ProgramResult r = translate({"--out", out.string(), "--rom", rom->string(), "--game-data", toml.string()});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.err, "harrowfen_translate: " + toml.string() + c.expected + "\n") << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what << ": output written";
        // The same refusal from the reader itself.
        try {
            translate::parse_game_data(c.toml, "game.toml");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const translate::InputError& e) {
            EXPECT_EQ(std::string(e.what()), "game.toml" + c.expected) << c.what;
        }
    }

    const fs::path missing = dir / "missing.gba";
    const ProgramResult r = translate({"--out", (dir / "out").string(), "--rom", missing.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "harrowfen_translate: " + missing.string() + ": cannot read the ROM image\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// Units hold about the same text: the largest items first, each to the unit
// with the least so far (the lowest of equals), each unit in table order.
TEST(Generator, UnitsBalanceTheirText) {
    struct Case {
        const char* what;
        std::vector<size_t> sizes;
        size_t count;
        std::vector<std::vector<size_t>> units;
    };
    const Case cases[] = {
        {"one large piece alone", {1, 1, 1, 9}, 2, {{3}, {0, 1, 2}}},
        {"ties to the lowest unit", {5, 4, 3, 3, 2, 2, 1}, 3, {{0, 5}, {1, 4, 6}, {2, 3}}},
        {"equal sizes in order", {2, 2, 2}, 3, {{0}, {1}, {2}}},
        {"more units than pieces", {7}, 3, {{0}, {}, {}}},
        {"nothing", {}, 2, {{}, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(translate::balance_units(c.sizes, c.count), c.units) << c.what;
}

// --units spreads the same pieces over that many units; a count outside 1 to
// 1000 is refused before anything is written.
TEST(Generator, UnitsSpreadTheSamePiecesOverTheCountAsked) {
    auto rom = test_support::guest_image_path("cpu_spin");
    if (!rom || !fs::exists(kSpinData)) GTEST_SKIP() << "the guest images are not built";
    const fs::path dir = test_support::fresh_test_folder("generator_units");
    // Each piece's definition, wherever it lies.
    const auto pieces = [](const std::map<std::string, std::string>& files) {
        std::map<std::string, int> seen;
        for (const auto& [name, text] : files) {
            if (name.rfind("unit_", 0) != 0) continue;
            for (size_t at = text.find("\nvoid "); at != std::string::npos; at = text.find("\nvoid ", at + 1))
                seen[text.substr(at + 6, text.find("() {", at) - at - 6)] += 1;
        }
        return seen;
    };
    std::map<std::string, std::string> runs[2];
    const char* counts[2] = {"32", "3"};
    for (int i = 0; i < 2; ++i) {
        const fs::path out = dir / counts[i];
        const ProgramResult r = translate({"--out", out.string(), "--rom", rom->string(), "--game-data",
                                           kSpinData.string(), "--units", counts[i]});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        runs[i] = folder_files(out);
    }
    EXPECT_EQ(runs[1].size(), 10u);  // 3 units, the work-RAM and BIOS units, the tables, the declarations
    EXPECT_TRUE(runs[1].count("unit_02.cpp") && !runs[1].count("unit_03.cpp"));
    EXPECT_EQ(runs[1]["product_tables.cpp"], runs[0]["product_tables.cpp"]);
    const auto spread = pieces(runs[1]);
    EXPECT_GT(spread.size(), 3u);
    EXPECT_EQ(spread, pieces(runs[0]));
    for (const auto& [name, times] : spread) EXPECT_EQ(times, 1) << name;

    for (const char* bad : {"0", "1001", "12x", "-3", ""}) {
        const fs::path out = dir / "refused";
        const ProgramResult r = translate({"--out", out.string(), "--rom", rom->string(), "--units", bad});
        EXPECT_EQ(r.exit_code, 2) << bad;
        EXPECT_EQ(r.err, std::string("harrowfen_translate: --units takes a count from 1 to 1000, not \"") + bad + "\"\n");
        EXPECT_FALSE(fs::exists(out)) << bad;
    }
}

// A failure that is no refusal of the input (here the memory running out
// while the image is read) still ends with the file named and nothing
// written, not with an uncaught exception.
TEST(Generator, AnyFailureNamesTheFileAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is absent";
    const fs::path dir = test_support::fresh_test_folder("generator_failure");
    const fs::path rom = dir / "large.gba";
    { std::ofstream(rom, std::ios::binary); }
    fs::resize_file(rom, 64u << 20);
    const fs::path out = dir / "out";
    const ProgramResult r = test_support::run_program(
        "/usr/bin/prlimit", {"--as=100000000", HARROWFEN_TRANSLATE_TOOL, "--out", out.string(), "--rom", rom.string()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "harrowfen_translate: " + rom.string() + ": std::bad_alloc\n");
    EXPECT_FALSE(fs::exists(out));
}

// A sweep that runs on past the code into zero fill stops where 32 zero
// bytes begin: the padding is no piece of code. Fewer zero bytes (a literal
// of zeros) are swept as usual.
TEST(Generator, PiecesStopWhereZeroFillBegins) {
    for (const uint32_t zeros : {16u, 32u, 96u}) {
        translate::BuildInput input;
        // mov r0, #1 / add r0, r0, #1, then the zeros, then mov r1, #2.
        for (uint32_t word : {0xE3A00001u, 0xE2800001u})
            for (int shift = 0; shift < 32; shift += 8) input.rom.push_back(uint8_t(word >> shift));
        input.rom.resize(input.rom.size() + zeros, 0);
        input.rom.insert(input.rom.end(), {0x02, 0x10, 0xA0, 0xE3});
        const translate::Product product = translate::build_product(input);
        ASSERT_EQ(product.pieces.size(), 1u) << zeros;
        EXPECT_EQ(product.pieces[0].end, zeros < 32 ? 0x08000000u + 8 + zeros + 4 : 0x08000008u) << zeros << " zero bytes";
    }
}

// A second BL half without its first is data the sweep ran into: the piece
// ends before it. A whole BL pair is code.
TEST(Generator, PiecesStopAtASecondBlHalfAlone) {
    struct Case {
        std::vector<uint16_t> thumb;
        uint32_t end;
    };
    const Case cases[] = {
        {{0x2001, 0xF800, 0x2102, 0x4770}, 0x08000012},          // movs r0,#1 / bl.lo alone / ...
        {{0x2001, 0xF000, 0xF800, 0x4770}, 0x08000016},          // movs r0,#1 / bl to the bx lr after it
    };
    for (const Case& c : cases) {
        translate::BuildInput input;
        input.rom.assign(0x10, 0xFF);
        for (uint16_t h : c.thumb) input.rom.insert(input.rom.end(), {uint8_t(h), uint8_t(h >> 8)});
        translate::GameFunction f;
        f.address = 0x08000010;
        f.thumb = true;
        input.game.functions.push_back(f);
        const translate::Product product = translate::build_product(input);
        const translate::Piece* piece = nullptr;
        for (const translate::Piece& p : product.pieces)
            if (p.entry == 0x08000010 && p.thumb) piece = &p;
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(piece->end, c.end) << std::hex << c.thumb[1];
    }
}

// A function's loop head and the code after its call are found as
// functions of their own; its piece runs on over them, up to the target of a
// direct call or a declared function.
TEST(Generator, APieceRunsOnOverTheBlocksThatContinueIt) {
    struct Case {
        uint32_t declared;  // a second declared function, or 0
        uint32_t end;       // of the piece at 0x08000010
    };
    const Case cases[] = {{0, 0x08000020}, {0x0800001C, 0x0800001C}};
    for (const Case& c : cases) {
        translate::BuildInput input;
        input.rom.assign(0x10, 0xFF);
        // movs r0,#0 / loop: adds r0,#1 / cmp r0,#4 / bne loop / bl 0x20 /
        // movs r1,#1 / bx lr / 0x20: movs r2,#2 / bx lr.
        for (uint16_t h : {0x2000, 0x3001, 0x2804, 0xD1FC, 0xF000, 0xF802, 0x2101, 0x4770, 0x2202, 0x4770})
            input.rom.insert(input.rom.end(), {uint8_t(h), uint8_t(h >> 8)});
        input.game.functions.push_back({0x08000010u, true, ""});
        if (c.declared) input.game.functions.push_back({c.declared, true, ""});
        const translate::Product product = translate::build_product(input);
        std::map<uint32_t, uint32_t> ends;
        for (const translate::Piece& p : product.pieces)
            if (p.thumb) ends[p.entry] = p.end;
        EXPECT_EQ(ends[0x08000010u], c.end) << std::hex << c.declared;
        EXPECT_EQ(ends[0x08000020u], 0x08000024u) << "the called function";
        EXPECT_EQ(ends.count(0x08000012u), 0u) << "the loop head";
    }
}

// Past the join limit a piece still runs on over the blocks whose branches
// go back into it: a loop whose body crosses the limit stays in one piece
// instead of leaving through dispatch at its back edge.
TEST(Generator, APieceRunsOnPastTheLimitOverALoopsBackEdge) {
    struct Case {
        uint16_t branch;  // at 0x080000EE
        uint32_t end;     // of the piece at 0x08000010
    };
    // bne loop (0x08000074), or bne to the next instruction.
    const Case cases[] = {{0xD1C1, 0x080000F2}, {0xD1FF, 0x080000C8}};
    for (const Case& c : cases) {
        translate::BuildInput input;
        input.rom.assign(0x10, 0xFF);
        // movs r0,#0 / 49 x movs r1,#1 / loop: adds r0,#1 / 38 x movs r1,#1 /
        // beq 0x080000C8 / 2 x movs r1,#1 / 0x080000C8: 18 x movs r2,#2 /
        // cmp r0,#4 / (branch) / bx lr.
        std::vector<uint16_t> code{0x2000};
        code.insert(code.end(), 49, 0x2101);
        code.push_back(0x3001);
        code.insert(code.end(), 38, 0x2101);
        code.push_back(0xD001);
        code.insert(code.end(), 2, 0x2101);
        code.insert(code.end(), 18, 0x2202);
        code.insert(code.end(), {0x2804, c.branch, 0x4770});
        for (uint16_t h : code) input.rom.insert(input.rom.end(), {uint8_t(h), uint8_t(h >> 8)});
        input.game.functions.push_back({0x08000010u, true, ""});
        const translate::Product product = translate::build_product(input);
        std::map<uint32_t, uint32_t> ends;
        for (const translate::Piece& p : product.pieces)
            if (p.thumb) ends[p.entry] = p.end;
        EXPECT_EQ(ends[0x08000010u], c.end) << std::hex << c.branch;
    }
}

// Without game data, the IWRAM code that the start-up code copies (its
// image address, IWRAM start and end in three words of its literal pool) is
// translated at its IWRAM address; declared game data take its place.
TEST(Generator, StartupCopiesOfIwramCodeBecomePieces) {
    struct Case {
        uint32_t third;
        bool declared;
        bool piece;
    };
    const Case cases[] = {
        {0x03000010u, false, true},   // the section's end
        {0x00000010u, false, true},   // its size
        {0x03009000u, false, false},  // past IWRAM: no copy
        {0x03000010u, true, false},   // game data given: only what they declare
    };
    for (const Case& c : cases) {
        translate::BuildInput input;
        // ldr r0,[pc,#4] (the pool's IWRAM start) / bx r0 / the pool / the
        // copied code at 0x20: push {lr} / mov r0,#1 / pop {lr} / bx lr.
        const uint32_t words[] = {0xE59F0004u, 0xE12FFF10u, 0x08000020u, 0x03000000u, c.third, 0, 0, 0,
                                  0xE92D4000u, 0xE3A00001u, 0xE8BD4000u, 0xE12FFF1Eu};
        for (uint32_t word : words)
            for (int shift = 0; shift < 32; shift += 8) input.rom.push_back(uint8_t(word >> shift));
        if (c.declared) input.game.functions.push_back({0x08000000u, false, ""});
        const translate::Product product = translate::build_product(input);
        const translate::Piece* piece = nullptr;
        for (const translate::Piece& p : product.pieces)
            if (p.entry == 0x03000000u && !p.thumb) piece = &p;
        EXPECT_EQ(piece != nullptr, c.piece) << std::hex << c.third << (c.declared ? " declared" : "");
        if (piece) {
            EXPECT_EQ(piece->end, 0x03000010u);
        }
    }
}

// Fixed IWRAM pieces reach each other directly while no relocatable copy
// could have fragments stand in for them; with one, every call between them
// goes through the dispatcher, which decides who serves the address.
// Start-up code that copies two functions to IWRAM and runs them: ldr
// r0,[pc,#4] / bx r0 / the pool / the copied code at 0x20: push {lr} / bl
// 0x03000010 / pop {lr} / bx lr / mov r0,#1 / bx lr; `relocatable` declares
// the copy fixed and a second copy in EWRAM relocatable.
translate::BuildInput iwram_calls_input(bool relocatable) {
    translate::BuildInput input;
    const uint32_t words[] = {0xE59F0004u, 0xE12FFF10u, 0x08000020u, 0x03000000u, 0x03000018u, 0, 0, 0,
                              0xE92D4000u, 0xEB000001u, 0xE8BD4000u, 0xE12FFF1Eu, 0xE3A00001u, 0xE12FFF1Eu};
    for (uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8) input.rom.push_back(uint8_t(word >> shift));
    if (relocatable) {
        input.game.functions.push_back({0x08000000u, false, ""});
        input.game.functions.push_back({0x03000000u, false, ""});
        input.game.ram_copies.push_back({0x03000000u, 0x20u, 0x18u, false, translate::RamCopyKind::fixed});
        input.game.ram_copies.push_back({0x02000000u, 0x20u, 0x18u, false, translate::RamCopyKind::relocatable});
    }
    return input;
}

TEST(Generator, FixedIwramPiecesCallEachOtherDirectlyWithoutFragments) {
    for (const bool relocatable : {false, true}) {
        const translate::Product product = translate::build_product(iwram_calls_input(relocatable));
        const translate::Piece* caller = nullptr;
        for (const translate::Piece& p : product.pieces)
            if (p.entry == 0x03000000u && !p.thumb) caller = &p;
        ASSERT_NE(caller, nullptr) << (relocatable ? "relocatable" : "fixed only");
        EXPECT_EQ(caller->body.find("runtime_dispatch(0x03000010u);") != std::string::npos, relocatable);
        EXPECT_EQ(caller->body.find("hf_afunc_03000010();") != std::string::npos, !relocatable);
    }
}

// Work-RAM pieces are written to the work-RAM units (compiled harder), the
// cartridge pieces and the fragments to the cartridge units; each is defined
// once.
TEST(Generator, WorkRamPiecesGoToTheWorkRamUnits) {
    for (const bool relocatable : {false, true}) {
        SCOPED_TRACE(relocatable ? "relocatable" : "fixed only");
        const translate::Product product = translate::build_product(iwram_calls_input(relocatable));
        translate::WriteOptions options;
        options.units = 2;
        const std::map<std::string, std::string> files = translate::product_files(product, options);
        std::map<std::string, std::string> where;  // host function -> file
        for (const auto& [name, text] : files) {
            if (name.find("unit") == std::string::npos) continue;
            for (size_t at = text.find("\nvoid "); at != std::string::npos; at = text.find("\nvoid ", at + 1)) {
                const std::string fn = text.substr(at + 6, text.find("() {", at) - at - 6);
                EXPECT_TRUE(where.emplace(fn, name).second) << fn << " in " << name << " and " << where[fn];
            }
        }
        size_t ram = 0;
        for (const translate::Piece& p : product.pieces) {
            const bool in_ram = (p.entry >> 24) == 0x03;
            ram += in_ram;
            EXPECT_EQ(where[p.host_name].rfind(in_ram ? "ram_unit_" : "unit_", 0), 0u) << p.host_name;
        }
        EXPECT_EQ(ram, 2u);
        for (const translate::Fragment& f : product.fragments) EXPECT_EQ(where[f.host_name].rfind("unit_", 0), 0u);
        EXPECT_EQ(product.fragments.empty(), !relocatable);
        for (int u = 0; u < translate::kRamUnits; ++u)
            EXPECT_TRUE(files.count("ram_unit_" + std::to_string(u) + ".cpp")) << u;
    }
}

TEST(Generator, GameDataReadsEveryRecordKind) {
    const translate::GameData d = translate::parse_game_data(
        "# comment\n[[function]]\naddress = 0x08000101  # Thumb entry, bit 0 dropped\nthumb = true\nname = \"a\\\"b\"\n"
        "[[thumb_table]]\nbase = 0x08000200\nentry_size = 2\ncount = 5\nanchor = 0x080001F0\n"
        "[[exclude]]\naddress = 0x08000300\nreason = \"data\"\n"
        "[[ram_copy]]\naddress = 0x02000000\nimage_offset = 0x1_000\nsize = 64\nthumb = true\nkind = \"relocatable\"\n"
        "[[hooked]]\naddress = 0x08000400\n[[override]]\naddress = 1234\n",
        "g.toml");
    ASSERT_EQ(d.functions.size(), 1u);
    EXPECT_EQ(d.functions[0].address, 0x08000100u);
    EXPECT_TRUE(d.functions[0].thumb);
    EXPECT_EQ(d.functions[0].name, "a\"b");
    ASSERT_EQ(d.thumb_tables.size(), 1u);
    EXPECT_EQ(d.thumb_tables[0].entry_size, 2u);
    EXPECT_EQ(d.thumb_tables[0].anchor, 0x080001F0u);
    ASSERT_EQ(d.exclusions.size(), 1u);
    EXPECT_EQ(d.exclusions[0].reason, "data");
    ASSERT_EQ(d.ram_copies.size(), 1u);
    EXPECT_EQ(d.ram_copies[0].image_offset, 0x1000u);
    EXPECT_EQ(d.ram_copies[0].kind, translate::RamCopyKind::relocatable);
    ASSERT_EQ(d.hooked.size(), 1u);
    EXPECT_FALSE(d.hooked[0].thumb);
    ASSERT_EQ(d.override_pcs.size(), 1u);
    EXPECT_EQ(d.override_pcs[0], 1234u);
}

}  // namespace
