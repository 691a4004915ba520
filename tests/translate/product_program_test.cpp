// The test products run as the program: for every product the forced
// interpreter and the translated code run the same frames without idle-loop
// elision and must end bit for bit alike (registers with their banks, the
// guest clock, every memory); our images run under strict static mode, so no
// instruction of theirs is interpreted. A difference is located in the
// instruction rings of a second pair of runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/snapshot_file.hpp"
#include "support/test_folder.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;

// The strings are borrowed, so whatever a field points to must outlive the Product. run() builds a
// std::string from rom, which therefore must not be null by then.
struct Product {
    const char* name;
    const char* program;
    const char* rom;
    bool strict;  // our image, fully translated: run under strict static mode
};

// The included lines are aggregate initialisers in the field order of Product: name, program, rom,
// strict. The vector stands above INSTANTIATE_TEST_SUITE_P in the same translation unit, so it is
// built before ValuesIn reads it.
const std::vector<Product> kProducts = {
#include "product_programs.inc"
};

// googletest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would show the raw bytes of the struct.
void PrintTo(const Product& p, std::ostream* out) { *out << p.name; }

// Both runs of a pair must stop after the same number of frames, or their clocks and memories
// could not be compared.
constexpr int kFrames = 40;

// What a run leaves: the register file, the clock and the memories.
struct Outcome {
    // The leading part of the CPU0 section, which starts with the registers as 4-byte words: r12
    // lies at byte 48.
    std::vector<uint8_t> cpu;    // 180 bytes
    std::vector<uint8_t> clock;  // TIME
    // SHA-1 digests in hex rather than the contents, so that a mismatch prints two short strings
    // instead of up to 256 KiB of memory.
    std::string ewram, iwram, palette, vram, oam;
    std::vector<uint8_t> bios_word;  // the last word read from the BIOS, whether it reads
    std::string err;
};

// Does not check the range: at + size must lie within bus, which outcome_of ensures by testing the
// section's length first.
std::string digest(const std::vector<uint8_t>& bus, size_t at, size_t size) {
    return tolvane::sha1_hex(tolvane::sha1_digest(bus.data() + at, size));
}

struct Run {
    fs::path dir;
    std::vector<std::string> args;
};

// One headless run of a product program; the state is dumped at the end.
ProgramResult run(const Product& p, const fs::path& dir, bool interpreter,
                  std::vector<std::pair<std::string, std::string>> env, const fs::path& state,
                  const fs::path& png = {}) {
    // The folder must exist before the program is copied into it. The traced second runs come here
    // with a folder that is already there, which create_directories accepts.
    fs::create_directories(dir);
    const fs::path program = test_support::private_program_copy(p.program, dir);
    const std::string sha1 = test_support::file_sha1(p.rom);
    env.push_back({"TOLVANE_IDLE_ELISION", "0"});
    if (interpreter) env.push_back({"TOLVANE_FORCE_INTERP", "1"});
    // Dereferences guest_bios_path(), so a test has to skip itself before calling run() when there
    // is no BIOS. The save file lies in dir, which keeps the interpreter's save apart from that of
    // the translated code.
    std::vector<std::string> args = {"--no-window", "--uncapped", "--frames", std::to_string(kFrames),
                                     "--bios", test_support::guest_bios_path()->string(), "--bios-hle",
                                     "--rom", p.rom, "--rom-sha1", sha1, "--save", (dir / "image.sav").string(),
                                     "--dump-state", state.string()};
    // An empty path, the default, means that no picture is asked for.
    if (!png.empty()) args.insert(args.end(), {"--dump-png", png.string()});
    return test_support::run_program(program.string(), args, env, dir);
}

// Returns false when the file or a section is missing or too short. The outcome may then be partly
// filled, so callers assert on the result before they use it.
bool outcome_of(const fs::path& state, Outcome& o) {
    auto file = test_support::read_file_bytes(state);
    std::vector<uint8_t> bus;
    // The length tests come before any slicing, as digest() and the iterator arithmetic below rely
    // on them. BUS0 needs at least 0x60800 + 5 = 395269 bytes.
    if (!file || !test_support::snapshot_file_section(*file, "CPU0", o.cpu) || !test_support::snapshot_file_section(*file, "TIME", o.clock) ||
        !test_support::snapshot_file_section(*file, "BUS0", bus) || o.cpu.size() < 180 || bus.size() < 0x60800 + 5)
        return false;
    // Drops whatever follows the first 180 bytes, so that the later comparison does not depend on
    // it.
    o.cpu.resize(180);
    // The memories lie back to back, each offset being the previous one plus its size: 0x40000 +
    // 0x8000 = 0x48000, + 0x400 = 0x48400, + 0x18000 = 0x60400, + 0x400 = 0x60800. A change to one
    // size moves all that follow.
    o.ewram = digest(bus, 0, 0x40000);
    o.iwram = digest(bus, 0x40000, 0x8000);
    o.palette = digest(bus, 0x48000, 0x400);
    o.vram = digest(bus, 0x48400, 0x18000);
    o.oam = digest(bus, 0x60400, 0x400);
    o.bios_word.assign(bus.begin() + 0x60800, bus.begin() + 0x60805);
    return true;
}

// The first record in which two instruction rings ("GFP1" files) differ, as
// text; empty when they hold the same records.
std::string first_ring_difference(const fs::path& a, const fs::path& b) {
    // Pass the interpreter's ring first, as the text labels the records by argument position. Each
    // file is read as a 16-byte header, whose contents are not checked, and then records of 80
    // bytes.
    auto x = test_support::read_file_bytes(a), y = test_support::read_file_bytes(b);
    if (!x || !y || x->size() < 16 || y->size() < 16) return "a ring file is missing";
    constexpr size_t kRecord = 80;
    // Records present in both files. With files of 256 and 176 bytes this is min(240, 160) / 80 =
    // 2. The size test above keeps the subtractions from wrapping round.
    const size_t n = std::min(x->size() - 16, y->size() - 16) / kRecord;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* r = x->data() + 16 + i * kRecord;
        const uint8_t* s = y->data() + 16 + i * kRecord;
        // All 80 bytes count, while the text shows the first 32 alone. Two printed lines that look
        // the same therefore differ in a later part of the record.
        if (std::memcmp(r, s, kRecord) == 0) continue;
        // Copies the word out because a record in a byte buffer need not be aligned for a 32-bit
        // read.
        const auto word = [](const uint8_t* p, size_t at) {
            uint32_t v;
            std::memcpy(&v, p + at, 4);
            return v;
        };
        std::string text = "first differing ring record " + std::to_string(i) + ":";
        for (const uint8_t* rec : {r, s}) {
            uint64_t cycles;
            std::memcpy(&cycles, rec, 8);
            char line[256];
            std::snprintf(line, sizeof line, "\n  %s pc=%08X cpsr=%08X cycles=%llu r0=%08X r1=%08X r2=%08X r3=%08X",
                          rec == r ? "interpreter" : "translated ", word(rec, 8), word(rec, 12),
                          static_cast<unsigned long long>(cycles), word(rec, 16), word(rec, 20), word(rec, 24),
                          word(rec, 28));
            text += line;
        }
        return text;
    }
    // Reached when all shared records agree. A longer file, even by part of a record, is still
    // reported here.
    return x->size() == y->size() ? "" : "the rings differ in length after " + std::to_string(n) + " records";
}

// Two digits a byte, so byte i of a section stands at character 2i of a failure message: r12,
// bytes 48 to 51, is at characters 96 to 103.
std::string hex_of(const std::vector<uint8_t>& bytes) {
    std::string text;
    char byte[4];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

// Needs no set-up of its own. The parameterised cases are registered under
// Products/ProductProgram, which keeps them apart from the plain tests below that use the same
// suite name.
class ProductProgram : public testing::TestWithParam<Product> {};

TEST_P(ProductProgram, TranslatedCodeEndsLikeTheInterpreter) {
    const Product& p = GetParam();
    if (!test_support::guest_bios_path() || !fs::exists(p.rom)) GTEST_SKIP() << p.rom << " or the guest BIOS is absent";
    // The prefix keeps this folder apart from the "pass_" folder that the CPU test ROMs use for
    // the same product name.
    const fs::path dir = test_support::fresh_test_folder(fs::path(HARROWFEN_TEST_BINARY_DIR), std::string("run_") + p.name);
    std::vector<std::pair<std::string, std::string>> strict;
    if (p.strict) strict.push_back({"TOLVANE_STRICT_STATIC", "1"});

    const ProgramResult interpreted = run(p, dir / "interp", true, {}, dir / "interp.state");
    ASSERT_EQ(interpreted.exit_code, 0) << interpreted.err;
    const ProgramResult translated = run(p, dir / "translated", false, strict, dir / "translated.state");
    ASSERT_EQ(translated.exit_code, 0) << translated.err;
    // A zero exit code does not prove that translated code ran: a run can fall back to the
    // interpreter and still end well. These two messages would tell of such a fallback.
    EXPECT_FALSE(translated.has_err_line("[tolvane:runtime] no translated code")) << translated.err;
    EXPECT_FALSE(translated.has_err_line("[tolvane:runtime] translated BIOS unit")) << translated.err;

    Outcome a, b;
    ASSERT_TRUE(outcome_of(dir / "interp.state", a));
    ASSERT_TRUE(outcome_of(dir / "translated.state", b));
    // Worked out ahead of the expectations because the costly traced runs are wanted only when
    // something differs.
    const bool same = a.cpu == b.cpu && a.clock == b.clock && a.ewram == b.ewram && a.iwram == b.iwram &&
                      a.palette == b.palette && a.vram == b.vram && a.oam == b.oam && a.bios_word == b.bios_word;
    if (!same) {
        std::vector<std::pair<std::string, std::string>> traced = {{"TOLVANE_INSN_TRACE", "1"}};
        // Must stay the last entry, as back() is rewritten below to give the second run its own
        // ring file.
        traced.push_back({"TOLVANE_FP_SAVE", (dir / "interp.ring").string()});
        // The exit codes are not checked here: a run that leaves no ring shows up as a missing
        // file in the message. The states go to separate files, and a and b have already been
        // read.
        run(p, dir / "interp", true, traced, dir / "interp_traced.state");
        traced.back().second = (dir / "translated.ring").string();
        run(p, dir / "translated", false, traced, dir / "translated_traced.state");
        // Not fatal, so the expectations below still run and name each part that differs.
        ADD_FAILURE() << p.name << ": " << first_ring_difference(dir / "interp.ring", dir / "translated.ring");
    }
    EXPECT_EQ(hex_of(a.cpu), hex_of(b.cpu)) << "registers";
    EXPECT_EQ(hex_of(a.clock), hex_of(b.clock)) << "guest clock";
    EXPECT_EQ(a.ewram, b.ewram) << "EWRAM";
    EXPECT_EQ(a.iwram, b.iwram) << "IWRAM";
    EXPECT_EQ(a.palette, b.palette) << "palette";
    EXPECT_EQ(a.vram, b.vram) << "VRAM";
    EXPECT_EQ(a.oam, b.oam) << "OAM";
    EXPECT_EQ(hex_of(a.bios_word), hex_of(b.bios_word)) << "BIOS word and readability";
}

// The pointer leads into kProducts, which is constant, so it stays valid. Null means that the
// product is not in this build's list.
const Product* product_named(const std::string& name) {
    for (const Product& p : kProducts)
        if (name == p.name) return &p;
    return nullptr;
}

// The public CPU test ROMs, translated from their start vector alone, pass
// every test: r12 holds 0 and the screen reads "All tests passed".
TEST(ProductProgram, PublicCpuTestRomsPassOnTranslatedCode) {
    const fs::path reference = fs::path(HARROWFEN_SOURCE_DIR) / "tests/game/reference/all_tests_passed.png";
    for (const char* name : {"product_arm", "product_thumb"}) {
        const Product* p = product_named(name);
        if (!p || !test_support::guest_bios_path()) GTEST_SKIP() << name << " is not built";
        const fs::path dir = test_support::fresh_test_folder(fs::path(HARROWFEN_TEST_BINARY_DIR), std::string("pass_") + name);
        const ProgramResult r = run(*p, dir, false, {}, dir / "final.state", dir / "frame.png");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Outcome o;
        ASSERT_TRUE(outcome_of(dir / "final.state", o));
        uint32_t r12;
        std::memcpy(&r12, o.cpu.data() + 12 * 4, 4);
        EXPECT_EQ(r12, 0u) << name << ": the first failed test";
        int w = 0, h = 0, ew = 0, eh = 0, channels = 0;
        // The final 3 makes stb_image deliver three bytes a pixel whatever the PNG holds, so both
        // buffers have w x h x 3 bytes; channels receives the file's own count and is not used.
        unsigned char* got = stbi_load((dir / "frame.png").string().c_str(), &w, &h, &channels, 3);
        unsigned char* want = stbi_load(reference.string().c_str(), &ew, &eh, &channels, 3);
        ASSERT_TRUE(got && want);
        // The sizes are compared first, since memcmp with the frame's size could otherwise read
        // past the end of a smaller reference.
        EXPECT_TRUE(w == ew && h == eh && std::memcmp(got, want, size_t(w) * size_t(h) * 3) == 0)
            << name << ": the frame is not the \"All tests passed\" picture";
        stbi_image_free(got);
        stbi_image_free(want);
    }
}

// The BIOS unit serves only the image it was made from: with another BIOS
// its table is left empty, the run says so, and it goes on.
TEST(ProductProgram, AnotherBiosLeavesTheBiosTableEmpty) {
    const Product* p = product_named("product_irq_nested");
    if (!p || !test_support::guest_bios_path()) GTEST_SKIP() << "product_irq_nested is not built";
    const fs::path dir = test_support::fresh_test_folder(fs::path(HARROWFEN_TEST_BINARY_DIR), "other_bios");
    auto bios = test_support::read_file_bytes(*test_support::guest_bios_path());
    // 16384 is 0x4000, which makes 0x3FFF, changed below, the last byte of the image.
    ASSERT_TRUE(bios && bios->size() == 16384);
    (*bios)[0x3FFF] ^= 0x5A;  // an unused byte: the code is unchanged
    const fs::path other = dir / "other_bios.bin";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is hashed or loaded.
    std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(bios->data()), long(bios->size()));

    // The unchanged BIOS is the control: it shows that the message is absent when the images
    // match, not merely present when they differ.
    for (const bool same : {true, false}) {
        const fs::path state = dir / (same ? "same.state" : "other.state");
        const std::string bios_path = same ? test_support::guest_bios_path()->string() : other.string();
        fs::create_directories(dir / (same ? "same" : "other"));
        const fs::path program = test_support::private_program_copy(p->program, dir / (same ? "same" : "other"));
        // Called directly because run() has the usual BIOS path built in.
        const ProgramResult r = test_support::run_program(
            program.string(),
            {"--no-window", "--frames", "5", "--bios", bios_path, "--bios-hle", "--rom", p->rom, "--rom-sha1",
             test_support::file_sha1(p->rom), "--dump-state", state.string()},
            {}, dir);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string line = r.err_line("[tolvane:runtime] translated BIOS unit made from BIOS sha1=");
        if (same) {
            EXPECT_EQ(line, "") << r.err;
        } else {
            // The whole line is compared, with the usual BIOS named as the unit's source and the
            // altered copy as the loaded one. A change to the runtime's wording has to be repeated
            // here.
            EXPECT_EQ(line, "[tolvane:runtime] translated BIOS unit made from BIOS sha1=" +
                                test_support::file_sha1(*test_support::guest_bios_path()) +
                                ", loaded BIOS sha1=" + test_support::file_sha1(other) +
                                ": BIOS code runs on the interpreter bridge")
                << r.err;
        }
    }
}

#ifdef HARROWFEN_PARTIAL_CALL_CHAIN
// A call bridged for want of translated code runs the translated code it
// calls in turn as translated code would call it, not on the interpreter:
// only the bridged function's own five instructions are interpreted per
// call, and the run ends as the interpreter's does.
TEST(ProductProgram, ABridgedCallRunsTheTranslatedCodeItCalls) {
    const auto rom = test_support::guest_image_path("bridged_call_chain");
    if (!rom || !test_support::guest_bios_path()) GTEST_SKIP() << "bridged_call_chain or the guest BIOS is absent";
    const Product p{"partial_call_chain", HARROWFEN_PARTIAL_CALL_CHAIN, nullptr, false};
    // Holds the characters that with_rom.rom points to, so it must live until the last run.
    const std::string image = rom->string();
    Product with_rom = p;
    with_rom.rom = image.c_str();
    const fs::path dir = test_support::fresh_test_folder(fs::path(HARROWFEN_TEST_BINARY_DIR), "partial_call_chain");
    const ProgramResult interpreted = run(with_rom, dir / "interp", true, {}, dir / "interp.state");
    ASSERT_EQ(interpreted.exit_code, 0) << interpreted.err;
    const fs::path coverage = dir / "coverage.json";
    const ProgramResult translated =
        run(with_rom, dir / "translated", false,
            {{"TOLVANE_SELFHEAL_RECOMPILE", "0"}, {"TOLVANE_COVERAGE_JSON", coverage.string()}},
            dir / "translated.state");
    ASSERT_EQ(translated.exit_code, 0) << translated.err;

    std::ifstream file(coverage);
    const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Reads the digits right after the first occurrence of key, or gives 0 if there is none. The
    // quotes in the key keep it from matching the tail of a longer name; for "bridged":1200, the
    // result is 1200.
    const auto number_after = [&](const std::string& key) -> uint64_t {
        const size_t at = json.find(key);
        return at == std::string::npos ? 0 : std::stoull(json.substr(at + key.size()));
    };
    const uint64_t interpreted_insns = number_after("\"interpreted_insns\":");
    const uint64_t bridged = number_after("\"bridged\":");
    // Without this bound a run that bridged nothing would meet the equation below as 0 = 5 x 0.
    ASSERT_GT(bridged, 1000u) << json;
    // Both searches land on the same spot when the first value is exactly 1; the comma keeps 10 or
    // 12 from passing as 1.
    EXPECT_EQ(json.find("\"distinct_misses\":1,"), json.find("\"distinct_misses\":")) << json;
    // 1200 bridged calls must give 6000 interpreted instructions. Had the called code run on the
    // interpreter too, its instructions would raise the count.
    EXPECT_EQ(interpreted_insns, 5 * bridged) << json;

    Outcome a, b;
    ASSERT_TRUE(outcome_of(dir / "interp.state", a));
    ASSERT_TRUE(outcome_of(dir / "translated.state", b));
    EXPECT_EQ(hex_of(a.cpu), hex_of(b.cpu)) << "registers";
    EXPECT_EQ(hex_of(a.clock), hex_of(b.clock)) << "guest clock";
    EXPECT_EQ(a.iwram, b.iwram) << "IWRAM";
    EXPECT_EQ(a.ewram, b.ewram) << "EWRAM";
}
#endif

// googletest accepts only letters, digits and underscores here and wants each name once, so the
// product names must keep to that.
std::string case_name(const testing::TestParamInfo<Product>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Products, ProductProgram, testing::ValuesIn(kProducts), case_name);

}  // namespace
