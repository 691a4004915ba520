// Event trace ring, abort switches, instruction ring files, IRQ and SWI logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fake_machine.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/trace.hpp"

namespace {

// The SWI log records only when TOLVANE_SWI_LOG is present at its first use.
[[maybe_unused]] const bool kSwiLogSwitch = (setenv("TOLVANE_SWI_LOG", "", 1), true);

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temp_path(const char* name) { return testing::TempDir() + name; }

class Trace : public ::testing::Test, protected runtime_test::WithFakeMachine {
protected:
    void SetUp() override { g_runtime_event_trace = 1; }
    void TearDown() override { g_runtime_event_trace = 0; }
};

TEST_F(Trace, RingKeepsTheNewest4096Events) {
    for (uint32_t i = 0; i < 5000; ++i) runtime_trace_event(RUNTIME_TRACE_DISPATCH, i, i, 0, 0);
    std::vector<tolvane::RuntimeTraceEvent> events(5000);
    ASSERT_EQ(runtime_trace_copy_recent(events.data(), events.size()), 4096u);
    EXPECT_EQ(events[0].seq, 905u);
    EXPECT_EQ(events[4095].seq, 5000u);
    EXPECT_EQ(events[4095].pc, 4999u);
    EXPECT_EQ(runtime_trace_copy_recent(events.data(), 2), 2u);
    EXPECT_EQ(events[0].seq, 4999u);
    g_runtime_event_trace = 0;
    EXPECT_EQ(runtime_trace_copy_recent(events.data(), 2), 0u);
    runtime_trace_event(RUNTIME_TRACE_DISPATCH, 1, 1, 0, 0);  // off: not recorded
    g_runtime_event_trace = 1;
    runtime_trace_copy_recent(events.data(), 1);
    EXPECT_EQ(events[0].seq, 5000u);
}

TEST_F(Trace, DumpPrintsTheNewestEventsOldestFirst) {
    const tolvane::RuntimeSymbol rom[] = {{0x08000100, 0, "main"}};
    runtime_register_rom_symbols(rom, 1);
    for (int r = 0; r < 16; ++r) g_cpu.R[r] = 0x10 * r;
    g_cpu.cpsr = 0x6000001F;
    g_runtime_cycles = 99;
    for (uint32_t i = 0; i < 50; ++i) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000104, 0x08000200 + i, 0, 0);
    runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000108, 0x03000010, 0xABCD, 2);
    testing::internal::CaptureStderr();
    runtime_trace_dump(200);
    std::string out = testing::internal::GetCapturedStderr();
    runtime_register_rom_symbols(nullptr, 0);

    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "runtime_trace: last 51 event(s)");
    std::getline(lines, line);
    EXPECT_EQ(line,
              "  #1 branch   pc=0x08000104 <main+0x4> cpsr=0x6000001F addr=0x08000200 value=0x00000000 aux=0x0 "
              "r0=0x00000000 r1=0x00000010 r2=0x00000020 r3=0x00000030 r4=0x00000040 r5=0x00000050 r12=0x000000C0 "
              "sp=0x000000D0 lr=0x000000E0");
    int count = 1;
    std::string last;
    while (std::getline(lines, line)) { ++count; last = line; }
    EXPECT_EQ(count, 51);
    EXPECT_EQ(last.rfind("  #51 mem_w    pc=0x08000108 <main+0x8> cpsr=0x6000001F addr=0x03000010 value=0x0000ABCD "
                         "aux=0x2 ", 0),
              0u)
        << last;

    testing::internal::CaptureStderr();
    runtime_trace_dump(3);
    out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("runtime_trace: last 3 event(s)\n  #49 ", 0), 0u) << out;
}

TEST_F(Trace, KindNames) {
    const char* names[] = {"unknown", "dispatch", "exchange", "swi", "mem_w", "branch", "irq", "call", "mem_r",
                           "code_mismatch", "unknown"};
    for (uint32_t k = 0; k <= 10; ++k) EXPECT_STREQ(runtime_trace_kind_name(k), names[k]);
}

TEST_F(Trace, InstructionRingBinaryAndCsvFiles) {
    runtime_insn_ring_reset();
    EXPECT_EQ(runtime_insn_ring_write_binary(temp_path("empty.gfp").c_str()), 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        g_cpu.R[15] = 0x08000000 + 4 * i;
        g_cpu.R[0] = i;
        g_runtime_cycles = 100 + i;
        runtime_insn_fp();
    }
    std::string path = temp_path("ring.gfp");
    ASSERT_EQ(runtime_insn_ring_write_binary(path.c_str()), 3u);
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 16u + 240u);
    EXPECT_EQ(bytes.substr(0, 4), "GFP1");
    EXPECT_EQ(uint8_t(bytes[4]), 80);
    EXPECT_EQ(uint8_t(bytes[8]), 3);
    EXPECT_EQ(uint8_t(bytes[16]), 100);           // first record's clock
    EXPECT_EQ(uint8_t(bytes[16 + 80 + 8]), 0x04);  // second record's R15 low byte
    EXPECT_EQ(runtime_insn_ring_write_binary(nullptr), 0u);
    EXPECT_EQ(runtime_insn_ring_write_binary("/nonexistent-dir/x.gfp"), 0u);

    uint64_t clocks[4];
    EXPECT_EQ(runtime_insn_ring_find_pc(0x08000004, 4, clocks), 1u);
    EXPECT_EQ(clocks[0], 101u);
}

TEST_F(Trace, InstructionRingCsvTakesTheNewestRecords) {
    runtime_insn_ring_reset();
    for (uint32_t i = 0; i < 20; ++i) {
        g_cpu.R[15] = 0x08000000 + 2 * i;
        g_runtime_cycles = i;
        runtime_insn_fp();
    }
    std::string path = temp_path("ring.csv");
    EXPECT_EQ(runtime_insn_ring_write_csv(path.c_str(), 0), 20u);
    EXPECT_EQ(runtime_insn_ring_write_csv(path.c_str(), 10), 10u);
    std::istringstream lines(read_file(path));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15");
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("0,10,0x08000014,0x", 0), 0u) << line;
    std::string last;
    while (std::getline(lines, line)) last = line;
    EXPECT_EQ(last.rfind("9,19,0x08000026,", 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - 11), ",0x08000026");
}

TEST_F(Trace, IrqAndSwiLogCsv) {
    g_runtime_cycles = 1234;
    g_runtime_irq_from_halt = true;
    runtime_irq_log_record(0x10001, 0x08000124, 0x6000001F);
    g_runtime_irq_from_halt = false;
    std::string path = temp_path("irq.csv");
    ASSERT_GE(runtime_irq_log_write_csv(path.c_str()), 1u);
    std::string text = read_file(path);
    EXPECT_EQ(text.rfind("seq,cycles,src,ret,cpsr,from_halt\n", 0), 0u);
    EXPECT_NE(text.find(",1234,0x0001,0x08000124,0x6000001f,1\n"), std::string::npos) << text;

    runtime_swi_log_record(5, 0x08000102, 1, 2, 3, 0x08000001, 0x0000FFFF);
    path = temp_path("swi.csv");
    ASSERT_EQ(runtime_swi_log_write_csv(path.c_str()), 1u);
    EXPECT_EQ(read_file(path),
              "seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n"
              "0,1234,5,0x08000102,0x00000001,0x00000002,0x00000003,0x08000001,0x0000ffff\n");
}

// The abort switches are read once, at the first recorded event: each death
// test sets them in a freshly started child.
class TraceAbort : public Trace {
protected:
    void SetUp() override {
        Trace::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

void record_branches(int n) {
    for (int i = 0; i < n; ++i) runtime_trace_record(RUNTIME_TRACE_BRANCH, 0x08000010 + 4 * i, 0x08000100, 0, 0);
}

TEST_F(TraceAbort, AfterBranchesZeroStopsAtTheFirstBranch) {
    EXPECT_DEATH(
        {
            setenv("TOLVANE_ABORT_AFTER_BRANCHES", "0", 1);
            record_branches(1);
        },
        "runtime_trace: branch abort at pc=0x08000010 target=0x08000100\nruntime_trace: last 1 event");
}

TEST_F(TraceAbort, AfterBranchesTwoStopsAtTheThird) {
    EXPECT_DEATH(
        {
            setenv("TOLVANE_ABORT_AFTER_BRANCHES", "2", 1);
            record_branches(5);
        },
        "branch abort at pc=0x08000018 target=0x08000100\n");
}

TEST_F(TraceAbort, BranchPcStopsAtThatPc) {
    EXPECT_DEATH(
        {
            setenv("TOLVANE_ABORT_ON_BRANCH_PC", "0x08000014", 1);
            record_branches(5);
        },
        "runtime_trace: branch-pc abort at pc=0x08000014 target=0x08000100\n");
}

TEST_F(TraceAbort, MemWriteAddressWaitsForTheMinimumFrame) {
    EXPECT_DEATH(
        {
            setenv("TOLVANE_ABORT_ON_MEM_WRITE_ADDR", "0x03000010", 1);
            setenv("TOLVANE_ABORT_ON_MEM_WRITE_MIN_FRAME", "100", 1);
            g_runtime_vblank_count = 99;
            runtime_trace_record(RUNTIME_TRACE_MEM_WRITE, 0x08000000, 0x03000010, 1, 4);
            g_runtime_vblank_count = 100;
            runtime_trace_record(RUNTIME_TRACE_MEM_WRITE, 0x08000004, 0x03000010, 2, 4);
        },
        "runtime_trace: mem-write-addr abort pc=0x08000004 addr=0x03000010 value=0x00000002 width=4 "
        "\\(vblanks=100\\)\nruntime_trace: last 2 event");
}

TEST_F(TraceAbort, BiosWriteAborts) {
    EXPECT_DEATH(
        {
            setenv("TOLVANE_ABORT_ON_BIOS_WRITE", "", 1);
            runtime_trace_record(RUNTIME_TRACE_MEM_WRITE, 0x08000000, 0x00003FFF, 0xFF, 1);
        },
        "runtime_trace: generated BIOS-region write pc=0x08000000 addr=0x00003FFF value=0x000000FF width=1\n");
}

TEST_F(TraceAbort, IrqDepthLimit) {
    EXPECT_DEATH(
        {
            setenv("TOLVANE_ABORT_ON_IRQ_DEPTH", "1", 1);
            runtime_irq(0x08000040);
        },
        "runtime_irq: nesting depth 1 reached \\(entries=[0-9]+\\) ret=0x08000040 cpsr=0x0000001F\n");
}

}  // namespace
