// Decoding what the assembler made: programs/decode_arm.s and decode_thumb.s
// are assembled at build time; each instruction's decoded record must match
// the expectation written beside it in the source.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/disassembler.hpp"
#include "support/guest_image.hpp"

namespace {

using namespace armv4t;

// Checks the ARM and Thumb decoders against assembled programs. check_program pairs instruction i
// of the binary with expectation i that read_expectations took from the source comments, so the
// link between the two is order alone. A text expectation is compared with the disassembly. A
// fields expectation is split into key=value pairs that field_value looks up in the decoded
// record. The recorded source line serves the failure messages.
struct Expectation {
    int line;
    bool is_text;
    std::string body;
};

// Lines whose first comment begins with "text:" or "fields:", in order.
std::vector<Expectation> read_expectations(const std::string& path) {
    std::vector<Expectation> out;
    std::ifstream in(path);
    std::string line;
    // Counting starts at 1 and covers skipped lines too, so a failure prints the line an editor
    // shows.
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t at = line.find('@');
        if (at == std::string::npos) continue;
        std::string comment = line.substr(at + 1);
        // For a blank comment the search gives npos, and erasing that many characters simply
        // empties the string.
        comment.erase(0, comment.find_first_not_of(' '));
        for (const char* tag : {"text:", "fields:"}) {
            const std::string t = tag;
            if (comment.compare(0, t.size(), t) == 0) {
                std::string body = comment.substr(t.size());
                body.erase(0, body.find_first_not_of(' '));
                // Trimming \r lets a source with CRLF line ends match. With an empty body npos + 1
                // wraps to 0, which is harmless.
                body.erase(body.find_last_not_of(" \t\r") + 1);
                out.push_back({number, t == "text:", body});
            }
        }
    }
    return out;
}

// Reports through known whether the key exists, since 0 is also a valid field value.
uint32_t field_value(const DecodedInstruction& insn, const std::string& key, bool& known) {
    // Block transfers keep base, direction and writeback in their own sub-record, so the shared
    // keys must choose between block and mem.
    const bool block = insn.kind == kind_value(InstructionKind::LDM) ||
                       insn.kind == kind_value(InstructionKind::STM);
    known = true;
    if (key == "rd") return insn.rd;
    if (key == "rn") return insn.rn;
    if (key == "rs") return insn.rs;
    if (key == "rm") return insn.rm;
    if (key == "s") return insn.set_flags;
    if (key == "base") return block ? insn.block.base : insn.mem.base;
    if (key == "pre") return block ? insn.block.pre_index : insn.mem.pre_index;
    if (key == "up") return block ? insn.block.up : insn.mem.up;
    if (key == "wb") return block ? insn.block.writeback : insn.mem.writeback;
    if (key == "user") return insn.block.user_bank;
    if (key == "load") return insn.block.load;
    if (key == "list") return insn.block.register_list;
    if (key == "offset_rm") return insn.mem.offset.rm;
    if (key == "offset_shift") return insn.mem.offset.shift;
    if (key == "offset_amount") return insn.mem.offset.amount;
    known = false;
    return 0;
}

void check_program(const std::string& stem, bool thumb) {
    const std::string source = std::string(ARMV4T_PROGRAM_SOURCE_DIR) + "/" + stem + ".s";
    const auto bytes = test_support::read_file_bytes(std::string(ARMV4T_PROGRAM_BINARY_DIR) + "/" + stem + ".bin");
    ASSERT_TRUE(bytes.has_value()) << "assembled " << stem << ".bin missing";
    const std::vector<Expectation> expectations = read_expectations(source);
    const size_t width = thumb ? 2 : 4;
    // Pairing is by position, so a missing or extra comment would shift all later pairs. An 8-byte
    // ARM image needs exactly two expectations.
    ASSERT_EQ(bytes->size() / width, expectations.size()) << stem << ": one expectation per instruction";

    for (size_t i = 0; i < expectations.size(); ++i) {
        const Expectation& e = expectations[i];
        const uint32_t pc = static_cast<uint32_t>(i * width);
        uint32_t word = 0;
        // Builds the word from little-endian bytes: 02 00 81 E0 becomes 0xE0810002.
        for (size_t b = 0; b < width; ++b) word |= uint32_t{(*bytes)[i * width + b]} << (8 * b);
        const DecodedInstruction insn =
            thumb ? decode_thumb(static_cast<uint16_t>(word), pc) : decode_arm(word, pc);
        ASSERT_FALSE(insn.is_undefined) << stem << ".s:" << e.line;
        if (e.is_text) {
            // The expectation leaves out the first 11 characters of the disassembly line. A change
            // to that prefix's width breaks this comparison.
            EXPECT_EQ(disassemble(insn).substr(11), e.body) << stem << ".s:" << e.line;
            continue;
        }
        std::istringstream fields(e.body);
        std::string pair;
        while (fields >> pair) {
            const size_t eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            const std::string value = pair.substr(eq + 1);
            if (key == "kind") {
                EXPECT_EQ(std::string(mnemonic(insn.kind)), value) << stem << ".s:" << e.line;
                continue;
            }
            bool known = false;
            const uint32_t got = field_value(insn, key, known);
            ASSERT_TRUE(known) << "unknown field " << key;
            // Base 0 lets expectations use decimal or 0x values, but a leading zero means octal,
            // so 010 is 8.
            EXPECT_EQ(got, std::strtoul(value.c_str(), nullptr, 0)) << stem << ".s:" << e.line << " " << key;
        }
    }
}

TEST(AssembledDecode, ArmEncodingsMatchTheirSource) { check_program("decode_arm", false); }
TEST(AssembledDecode, ThumbEncodingsMatchTheirSource) { check_program("decode_thumb", true); }

}  // namespace
