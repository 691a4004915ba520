// Random instructions on random register files: whatever the word, the
// interpreter keeps its status contract and the Thumb flag consistent.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "armv4t/decoded_instruction.hpp"
#include "armv4t/disassembler.hpp"
#include "armv4t/interpreter/interpreter.hpp"
#include "support/flat_bus.hpp"
#include "support/random_cpu_state.hpp"

namespace {

using namespace armv4t;

// Runs seeded random instructions and checks rules that hold whatever the word, instead of exact
// results. check_contract builds a random register file, decodes a word, executes it and then
// tests the outcome against the returned status; the ARM and Thumb tests share it. The last test
// needs no CPU state: it checks only the shape of disassembled lines, over the whole Thumb
// halfword range and a sample of ARM words.
constexpr uint32_t EWRAM = 0x02000000;

// Covers r15 and the banked registers too. A field added to CpuState goes unchecked until it is
// compared here as well.
bool same_state(const CpuState& a, const CpuState& b) {
    return std::memcmp(a.r, b.r, sizeof a.r) == 0 && a.flags == b.flags && a.mode == b.mode &&
           std::memcmp(a.r13_bank, b.r13_bank, sizeof a.r13_bank) == 0 &&
           std::memcmp(a.r14_bank, b.r14_bank, sizeof a.r14_bank) == 0 &&
           std::memcmp(a.spsr_bank, b.spsr_bank, sizeof a.spsr_bank) == 0 &&
           std::memcmp(a.r8_r12_usr, b.r8_r12_usr, sizeof a.r8_r12_usr) == 0 &&
           std::memcmp(a.r8_r12_fiq, b.r8_r12_fiq, sizeof a.r8_r12_fiq) == 0 && a.thumb == b.thumb;
}

void check_contract(std::mt19937& random, test_support::FlatBus& bus, bool thumb, int count) {
    for (int i = 0; i < count; ++i) {
        // The mask keeps pc word aligned within 64 KiB; Thumb may add 2, so 0x08002344 can become
        // 0x08002346.
        const uint32_t pc = 0x08000000 + (random() & 0xFFFC) + (thumb ? (random() & 2) : 0);
        CpuState state = test_support::random_cpu_state(random, thumb, pc);
        const uint32_t word = random();
        const DecodedInstruction insn =
            thumb ? decode_thumb(static_cast<uint16_t>(word), pc) : decode_arm(word, pc);
        const CpuState before = state;
        // An impossible count, so a path that forgets to store its cycles fails the check for at
        // least 1.
        int32_t cycles = -100;
        const ExecStatus status = execute_instruction(state, bus, insn, &cycles);

        ASSERT_EQ(state.thumb, (state.flags & FLAG_T) ? 1 : 0) << disassemble(insn);
        ASSERT_GE(cycles, 1) << disassemble(insn);
        switch (status) {
        case ExecStatus::Undefined:
        case ExecStatus::NotImplemented:
        case ExecStatus::Swi:
            ASSERT_TRUE(same_state(state, before)) << disassemble(insn);
            break;
        case ExecStatus::Next:
            // The step follows the state the instruction started in: an MSR that sets T still ends
            // as Next with r15 at pc + 4.
            ASSERT_EQ(state.r[15], pc + (thumb ? 2 : 4)) << disassemble(insn);
            break;
        case ExecStatus::Branch:
            // Only an instruction that names r15 as a destination writes it.
            ASSERT_TRUE(insn.is_branch || insn.rd == 15 || insn.rn == 15 ||
                        (insn.mem.writeback && insn.mem.base == 15) ||
                        (insn.block.writeback && insn.block.base == 15) ||
                        (insn.kind == kind_value(InstructionKind::LDM) && insn.block.register_list == 0))
                << disassemble(insn);
            break;
        case ExecStatus::ModeRestored:
            // Tests the mode saved beforehand, because the restore has already replaced
            // state.mode, possibly with System.
            ASSERT_FALSE(is_user_or_system(before.mode)) << disassemble(insn);
            break;
        }
    }
}

TEST(InterpreterContract, RandomArmWords) {
    test_support::FlatBus bus;
    bus.map(EWRAM, 0x40000);
    std::mt19937 random(0x1234);
    check_contract(random, bus, false, 300000);
}

TEST(InterpreterContract, RandomThumbHalfwords) {
    test_support::FlatBus bus;
    bus.map(EWRAM, 0x40000);
    std::mt19937 random(0x5678);
    check_contract(random, bus, true, 300000);
}

TEST(DisassemblerContract, EveryThumbHalfwordAndRandomArmWords) {
    // The counter is wider than 16 bits because a uint16_t would wrap after 0xFFFF and loop
    // forever.
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const std::string line = disassemble(decode_thumb(static_cast<uint16_t>(h), 0x08000000));
        // Eleven characters: eight address digits, a space, the state letter and another space.
        ASSERT_EQ(line.compare(0, 11, "08000000 T "), 0) << line;
        ASSERT_LT(line.size(), 96u) << line;
    }
    std::mt19937 random(0x9ABC);
    for (int i = 0; i < 200000; ++i) {
        const std::string line = disassemble(decode_arm(random(), 0x08000000));
        ASSERT_EQ(line.compare(0, 11, "08000000 A "), 0) << line;
        // Block transfers make long lines: a list of all sixteen registers alone takes 55
        // characters.
        ASSERT_LT(line.size(), 96u) << line;
    }
}

}  // namespace
