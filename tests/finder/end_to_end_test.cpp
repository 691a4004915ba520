// The finder over whole cartridge images, seeded only at the ARM entry
// 0x08000000 with the self-heal limit: our guest images (checked against
// their ELF function symbols) and the public ARM and Thumb test ROMs.
#include "finder/function_finder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "elf_image.hpp"

namespace armv4t {
namespace {

constexpr uint32_t cart_base = 0x08000000;

// The finder is built on a pointer to bytes, so the two travel together. bytes is declared first
// and is therefore destroyed last, and moving the struct keeps the vector's buffer where it is.
struct FinderRun {
    std::vector<uint8_t> bytes;
    std::unique_ptr<FunctionFinder> finder;
    std::string errors;
};

FinderRun run_over(const std::string& path) {
    FinderRun r;
    r.bytes = finder_test::read_file(path);
    r.finder = std::make_unique<FunctionFinder>(r.bytes.data(), r.bytes.size(), cart_base);
    r.finder->add_seed({cart_base, 0, {}, 0, 0, 0});
    // The worklist brake reports itself on stderr, so the output is captured around the run for
    // expect_sound to search.
    testing::internal::CaptureStderr();
    r.finder->run(256);
    r.errors = testing::internal::GetCapturedStderr();
    return r;
}

void expect_sound(const FinderRun& r, const std::string& what) {
    // Hitting the brake would mean that discovery was cut short, which the result list alone would
    // not reveal.
    EXPECT_EQ(r.errors.find("WORKLIST BRAKE"), std::string::npos) << what;
    const std::vector<FoundFunction>& results = r.finder->results();
    EXPECT_FALSE(results.empty()) << what;
    // Neighbours must be strictly ascending by entry, then by mode with ARM (0) before Thumb (1).
    // Strictness also rules out the same entry and mode appearing twice.
    for (size_t i = 1; i < results.size(); ++i) {
        const FoundFunction& a = results[i - 1];
        const FoundFunction& b = results[i];
        EXPECT_TRUE(a.entry < b.entry || (a.entry == b.entry && a.mode < b.mode))
            << what << ": " << std::hex << a.entry << "/" << int(a.mode) << " then " << b.entry << "/" << int(b.mode);
    }
    std::cout << "[ finder   ] " << what << ": " << results.size() << " functions from the seed at 0x08000000\n";
}

// Direct branch targets (with the caller's mode) and literal words of every
// found function: what the walk itself can see.
std::set<std::pair<uint32_t, uint8_t>> direct_targets(const FunctionFinder& f) {
    // The set may hold too much, since any literal word is taken as a possible pointer. That does
    // no harm where it is used: it merely selects which ELF function symbols to check.
    std::set<std::pair<uint32_t, uint8_t>> out;
    for (const FoundFunction& fn : f.results()) {
        const uint32_t size = fn.mode ? 2 : 4;
        for (uint32_t pc = fn.entry; pc + size <= fn.end; pc += size) {
            // Addresses go through the finder's own checks and reads, so functions in remapped
            // memory would be walked by the same loop.
            if (!f.image_range_ok(pc, size)) break;
            const DecodedInstruction insn = fn.mode ? decode_thumb(f.read_u16(pc), pc) : decode_arm(f.read_u32(pc), pc);
            const InstructionKind kind = kind_of(insn);
            // B and BL do not change state, so the target inherits the mode of the function that
            // contains them.
            if (kind == InstructionKind::B || kind == InstructionKind::BL) out.insert({insn.target, fn.mode});
            // A Thumb BL is a pair of halfwords: the first yields a partial target and the second
            // adds its low part. The loop then steps onto the second half as well, which adds
            // nothing by itself.
            if (kind == InstructionKind::BL_HI && f.image_has_u16(pc + 2)) {
                const DecodedInstruction low = decode_thumb(f.read_u16(pc + 2), pc + 2);
                if (kind_of(low) == InstructionKind::BL_LO) out.insert({(insn.target + low.imm) & ~1u, 1});
            }
            if (kind == InstructionKind::LDR && insn.mem.base == 15 && !insn.mem.offset_is_register) {
                // The pc reads as two instructions ahead, and Thumb also rounds it down to a word.
                // A Thumb load at 0x08000102 with offset 8 reads from (0x08000106 & ~3) + 8 =
                // 0x0800010C.
                const uint32_t literal =
                    (fn.mode ? ((pc + 4) & ~3u) : pc + 8) + (insn.mem.up ? insn.mem.offset_imm : -insn.mem.offset_imm);
                if (f.image_has_u32(literal)) {
                    const uint32_t w = f.read_u32(literal);
                    // Bit 0 of a code pointer selects the state, as for BX: 0x08000201 is recorded
                    // as Thumb code at 0x08000200.
                    out.insert({w & ~1u, static_cast<uint8_t>(w & 1u)});
                }
            }
        }
    }
    return out;
}

TEST(FinderEndToEnd, GuestImagesGiveBackTheFunctionsTheirCodeReaches) {
    const std::filesystem::path guest_dir = HARROWFEN_GUEST_DIR;
    size_t images = 0, checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(guest_dir)) {
        if (entry.path().extension() != ".gba") continue;
        const std::string stem = entry.path().stem().string();
        // Each cartridge image needs an ELF file with the same stem, and a missing one fails the
        // test instead of skipping the image.
        const std::optional<finder_test::ElfImage> elf =
            finder_test::read_elf(std::string(FINDER_GUEST_OBJ_DIR) + "/" + stem + ".elf");
        ASSERT_TRUE(elf.has_value()) << stem;
        ++images;
        const FinderRun r = run_over(entry.path().string());
        expect_sound(r, stem);
        std::set<std::pair<uint32_t, uint8_t>> found;
        for (const FoundFunction& fn : r.finder->results()) found.insert({fn.entry, fn.mode});
        const std::set<std::pair<uint32_t, uint8_t>> reached = direct_targets(*r.finder);
        for (const finder_test::ElfSymbol& sym : elf->symbols) {
            if (sym.type != 2) continue; // STT_FUNC
            const std::pair<uint32_t, uint8_t> key{sym.value & ~1u, static_cast<uint8_t>(sym.value & 1u)};
            // Leaves out symbols the finder could not be expected to return: those below the
            // cartridge, those past its end, and those that no found function refers to directly.
            // The lower bound is tested first so that the subtraction cannot wrap.
            if (key.first < cart_base || key.first - cart_base >= r.bytes.size() || !reached.count(key)) continue;
            ++checked;
            EXPECT_TRUE(found.count(key)) << stem << ": " << sym.name << " at " << std::hex << key.first
                                          << (key.second ? " (Thumb)" : " (ARM)");
        }
    }
    // Without these two minimums an empty directory, or a filter that drops every symbol, would
    // let the test pass with nothing checked.
    EXPECT_GT(images, 5u);
    EXPECT_GT(checked, 10u) << "function symbols reached by calls or literal pointers";
}

TEST(FinderEndToEnd, PublicCpuTestRoms) {
    for (const char* name : {"arm.gba", "thumb.gba"}) {
        const std::string path = std::string(HARROWFEN_TESTROMS_DIR) + "/" + name;
        // read_file gives an empty image for a missing file, so the path is checked first to make
        // the cause plain.
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        const FinderRun r = run_over(path);
        expect_sound(r, name);
        // There is no symbol list to compare with here, so the least asked is that discovery gets
        // beyond the seed itself.
        EXPECT_GT(r.finder->results().size(), 1u) << name;
    }
}

} // namespace
} // namespace armv4t
