// Miss records and the reports made from them: runs, the proposal, the
// coverage JSON, the report commit, the abort handler and the exit summary.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <thread>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "runtime/fake_machine.hpp"
#include "selfheal/miss_records.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"
#include "runtime/fatal_reports.hpp"

namespace {

namespace fs = std::filesystem;

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, so a missing report shows up as a failed comparison in the caller.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records the same miss the given number of times and drops the "first miss of this pc" result;
// the threaded test calls dispatch_miss_count_one itself because it needs that result.
void miss(uint32_t pc, uint8_t thumb, uint64_t times = 1) {
    for (uint64_t i = 0; i < times; ++i) dispatch_miss_count_one(pc, thumb);
}

// Flattens each run to plain numbers, which gtest can compare and print. The first and end values
// are positions in the snapshot, end being one past the last record: {0, 3, 1} covers records 0, 1
// and 2 and is a candidate.
std::vector<std::vector<uint64_t>> run_shapes(const std::vector<MissRun>& runs) {
    std::vector<std::vector<uint64_t>> out;
    for (const MissRun& r : runs) out.push_back({r.first, r.end, r.candidate ? 1u : 0u});
    return out;
}

// The records and the program identity are shared by the whole process, so each test must start by
// emptying them. Tests that set g_runtime_interpreted_insns by hand put it back to 0 themselves.
class MissRecords : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch_miss_reset();
        // Without an identity the proposal prints "(unknown)" for each of the three and the JSON
        // prints empty strings; two tests below rely on that.
        self_heal_set_program_identity(nullptr, nullptr, nullptr);
    }
};

TEST_F(MissRecords, RunsOfCloseSameStateMissesAreJumpTableCandidates) {
    constexpr uint32_t p = 0x08001000;
    // In the first case the gaps are 0x40 (64) and 0x80 (128), and three records are enough for a
    // candidate. The last case joins two records into one run, which is too short to be one.
    struct Case {
        std::vector<std::pair<uint32_t, uint8_t>> misses;
        std::vector<std::vector<uint64_t>> runs;  // first, end, candidate
    } cases[] = {
        {{{p, 1}, {p + 0x40, 1}, {p + 0xC0, 1}}, {{0, 3, 1}}},
        {{{p, 1}, {p + 0x40, 1}, {p + 0xC0, 1}, {p + 0x140, 1}}, {{0, 4, 1}}},  // gap of 128 joins
        {{{p, 1}, {p + 0x40, 1}, {p + 0xC0, 1}, {p + 0x142, 1}}, {{0, 3, 1}, {3, 4, 0}}},  // 130 does not
        {{{p, 1}, {p + 0x40, 0}, {p + 0xC0, 1}}, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}}},  // another state breaks it
        {{{p, 0}, {p + 4, 0}}, {{0, 2, 0}}},
    };
    for (const Case& c : cases) {
        // The reset in SetUp runs once for the whole test; without this one, the misses of the
        // previous case would still be in the snapshot and change the runs.
        dispatch_miss_reset();
        for (auto [pc, thumb] : c.misses) miss(pc, thumb);
        EXPECT_EQ(run_shapes(miss_runs(dispatch_miss_snapshot(), kMissRunGapLimit, kMissRunCandidateMinimum)), c.runs);
    }
}

TEST_F(MissRecords, OneRecordPerPcCarryingTheLatestState) {
    // Bit 0 of the address is dropped, so 0x08000101 and 0x08000100 share one record. Its count is
    // 1 + 2 = 3, and the later thumb state replaces the earlier ARM one.
    miss(0x08000101, 0);
    miss(0x08000100, 1, 2);
    ASSERT_EQ(dispatch_miss_count(), 1u);
    const auto snapshot = dispatch_miss_snapshot();
    EXPECT_EQ(snapshot[0].pc, 0x08000100u);
    EXPECT_EQ(snapshot[0].thumb, 1);
    EXPECT_EQ(snapshot[0].bridged, 3u);
}

// A miss's bridge counts the instructions it ran itself: those of a miss
// nested in it are the inner pc's, also when an exception leaves the
// inner bridge; a second miss of a pc adds to its count.
TEST_F(MissRecords, StepsGoToTheMissWhoseBridgeRanThem) {
    // Thrown only to leave the inner scope by unwinding instead of by its closing brace.
    struct Leave {};
    const uint32_t outer = 0x08000100, inner = 0x08000200;
    // Stands in for the interpreter. The counter is all that changes here, so MissCount has to
    // find its steps from how far the counter moved during its lifetime.
    const auto step = [](uint64_t n) { g_runtime_interpreted_insns += n; };
    {
        // The miss is counted by the object's scope: the constructor tells through `first` whether
        // the pc is new, and the steps belong to the object until it is destroyed.
        const MissCount a(outer, 1);
        EXPECT_TRUE(a.first);
        step(5);
        {
            const MissCount b(inner, 1);
            step(7);
        }
        step(3);
        try {
            const MissCount c(inner, 1);
            EXPECT_FALSE(c.first);
            step(11);
            // Unwinding destroys c before the handler runs, and its 11 steps must be booked to the
            // inner pc by then, or the outer miss would take them.
            throw Leave{};
        } catch (const Leave&) {
        }
        step(2);
    }
    {
        const MissCount again(outer, 1);
        EXPECT_FALSE(again.first);
        step(100);
    }
    // Outer ran 5 + 3 + 2 = 10 steps in its first miss and 100 in its second, so 110. Inner ran 7
    // and then 11, so 18. Each pc was missed twice.
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> got;  // pc: misses, steps
    for (const MissSnapshotEntry& e : dispatch_miss_snapshot()) got[e.pc] = {e.bridged, e.steps};
    EXPECT_EQ(got, (std::map<uint32_t, std::pair<uint64_t, uint64_t>>{{outer, {2, 110}}, {inner, {2, 18}}}));
}

// The guest thread counts misses while a debug server's thread takes
// snapshots: each snapshot sees whole counts that only grow, in one state.
TEST_F(MissRecords, SnapshotsFromAnotherThreadSeeCountsThatOnlyGrow) {
    constexpr uint32_t kPcs = 16, kRounds = 4000;
    std::atomic<bool> done{false};
    // A plain bool is enough: only the reader thread writes it, and the main thread looks at it
    // after join().
    bool ordered = true;
    std::thread reader([&] {
        std::map<uint32_t, uint64_t> seen;
        while (!done.load()) {
            for (const MissSnapshotEntry& e : dispatch_miss_snapshot()) {
                // A pc seen for the first time compares with the 0 that the map creates. The &=
                // keeps a single failure, whatever later snapshots show.
                ordered &= e.bridged >= seen[e.pc] && e.thumb == 1;
                seen[e.pc] = e.bridged;
            }
        }
    });
    // Sums the "first miss" results. Each pc may report true once, so the 64,000 calls must add up
    // to 16.
    uint32_t first = 0;
    for (uint32_t round = 0; round < kRounds; ++round)
        for (uint32_t i = 0; i < kPcs; ++i) first += dispatch_miss_count_one(0x08000000 + 4 * i, 1) ? 1 : 0;
    // Must be set before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(first, kPcs);
    for (const MissSnapshotEntry& e : dispatch_miss_snapshot()) EXPECT_EQ(e.bridged, kRounds) << e.pc;
}

TEST_F(MissRecords, ProposalHeaderIdentityAndCandidateBlocks) {
    std::string text = write_miss_toml_proposal();
    // Marks the end of the fixed header. Checking its length, 792 bytes, pins that text without
    // repeating it here. If the marker were missing, npos + 20 would wrap to 19 and the length
    // check would fail.
    const std::string header_end = "# game's game.toml.\n";
    const size_t header = text.find(header_end) + header_end.size();
    EXPECT_EQ(header, 792u);
    EXPECT_EQ(text.substr(header), "#\n# game:  (unknown)\n# code:  (unknown)\n# sha1:  (unknown)\n\n");

    // A title with a line feed stays inside its comment line.
    self_heal_set_program_identity("EVIL\n[[extra_func]]", "HFEN", "ab12");
    // Far below the other three misses, so it stays a run of its own and gets a plain block ahead
    // of the candidate's banner.
    miss(0x08000000, 0);
    constexpr uint32_t p = 0x08002000;
    // Gaps of 64 and 128 make one run of three. The banner's range closes with the last missed pc,
    // 0x080020C0, not with an address past it.
    for (uint32_t pc : {p, p + 0x40, p + 0xC0}) miss(pc, 1);
    text = write_miss_toml_proposal();
    EXPECT_NE(text.find("# game:  EVIL?[[extra_func]]\n# code:  HFEN\n# sha1:  ab12\n\n[[extra_func]]\naddr = "
                        "0x08000000\nmode = \"arm\"\nnote = \"proposed from self-heal miss-log; bridged x1\"\n\n"
                        "# \xE2\x94\x80\xE2\x94\x80 JUMP-TABLE CANDIDATE: 3 consecutive thumb misses in [0x08002000, "
                        "0x080020C0] \xE2\x94\x80\xE2\x94\x80\n"),
              std::string::npos)
        << text;
    // Each block of the candidate run carries this note and the lone ARM miss does not, hence
    // three hits among four blocks.
    const std::string suffix = "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])";
    size_t count = 0;
    for (size_t at = text.find(suffix); at != std::string::npos; at = text.find(suffix, at + 1)) ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_NE(text.find("PREFER one sized [[jump_table]] over the 3\n"), std::string::npos);
}

TEST_F(MissRecords, CoverageJsonFieldsPhaseAndStaticState) {
    // Compares the whole string, so adding, renaming or reordering a field fails here. With no
    // misses and no interpreted instructions the state is FULLY_STATIC.
    EXPECT_EQ(coverage_json_string(),
              "{\"ok\":true,\"program\":\"\",\"code\":\"\",\"sha1\":\"\",\"coverage\":\"FULLY_STATIC\",\"enabled\":false,"
              "\"distinct_misses\":0,\"interpreted_insns\":0,\"healed_native\":0,\"native_calls\":0,\"inflight\":0,"
              "\"failed\":0,\"jump_table_candidate_regions\":0,\"misses\":[]}");
    // The quotes and the backslash must each come out escaped, or the title would end its JSON
    // string early.
    self_heal_set_program_identity("A \"B\"\\", "C", "d");
    // Four misses of one pc make one record with bridged 4, which is no candidate region.
    miss(0x08000100, 1, 4);
    const std::string exit = coverage_json("exit");
    EXPECT_NE(exit.find("\"program\":\"A \\\"B\\\"\\\\\""), std::string::npos) << exit;
    EXPECT_NE(exit.find("\"coverage\":\"NOT_STATIC\""), std::string::npos);
    EXPECT_NE(exit.find("\"jump_table_candidate_regions\":0,\"phase\":\"exit\",\"misses\":[{\"pc\":\"0x08000100\","
                        "\"mode\":\"thumb\",\"bridged\":4,\"healed\":false,\"native_calls\":0,"
                        "\"jump_table_candidate\":false}]}"),
              std::string::npos)
        << exit;
    // The form without a phase leaves the field out altogether instead of writing an empty one.
    EXPECT_EQ(coverage_json_string().find("\"phase\""), std::string::npos);
    // Interpreted instructions alone make it NOT_STATIC.
    dispatch_miss_reset();
    g_runtime_interpreted_insns = 1;
    EXPECT_NE(coverage_json_string().find("NOT_STATIC"), std::string::npos);
    g_runtime_interpreted_insns = 0;
}

TEST_F(MissRecords, ReportFilesAreRenamedIntoPlaceOrLeftAsTheyWere) {
    const fs::path dir = test_support::fresh_test_folder("reports");
    const std::string pid = std::to_string(getpid());
    // An unreachable folder: the message names the temporary file.
    const std::string first = test_support::capture_output([&] {
        EXPECT_FALSE(self_heal_write_report_file((dir / "none" / "r.json").string(), "x", "coverage summary"));
    }).err;
    // rfind with position 0 is a prefix test. The temporary name is the target's path, the process
    // id and a further part that is not pinned here, then ".tmp".
    EXPECT_EQ(first.rfind("self_heal: could not open " + (dir / "none" / "r.json").string() + "." + pid + ".", 0), 0u)
        << first;
    EXPECT_NE(first.find(".tmp for the coverage summary\n"), std::string::npos);

    // A target that cannot be replaced (a folder) keeps what it held.
    const fs::path target = dir / "busy";
    // The target is a folder with something in it, so a file cannot be renamed over it and the
    // write fails at its last step, after the temporary file was made.
    fs::create_directories(target / "inside");
    const std::string second = test_support::capture_output([&] {
        EXPECT_FALSE(self_heal_write_report_file(target.string(), "new", "miss proposal"));
    }).err;
    EXPECT_EQ(second.rfind("self_heal: could not write " + target.string() + " for the miss proposal: ", 0), 0u)
        << second;
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // Has to run before ok.json is written, because that file's own extension would fail the
    // check. At this point "busy" is the only entry expected.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().extension(), "") << e.path();  // no .tmp left

    EXPECT_TRUE(self_heal_write_report_file((dir / "ok.json").string(), "content\n", "coverage summary"));
    EXPECT_EQ(read_text(dir / "ok.json"), "content\n");
}

// The handler that was installed before self-heal's: it copies the report
// self-heal wrote, then runs self-heal's handler again as a nested abort would.
std::string g_report_path;
// Tells the handler's first entry, from the real abort, from the second, which follows the nested
// call.
int g_previous_entries = 0;
void previous_abort_handler(int) {
    if (++g_previous_entries == 1) {
        fs::copy_file(g_report_path, g_report_path + ".seen");
        fs::remove(g_report_path);
        self_heal_on_abort_signal(SIGABRT);
        return;
    }
    // Reached on the second entry. The report was removed on the first, so a file here means the
    // nested run wrote it again (4), and no file means it was written once (3). _exit ends the
    // process without running exit handlers.
    _exit(fs::exists(g_report_path) ? 4 : 3);
}

TEST_F(MissRecords, AnAbortWritesTheReportsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = test_support::fresh_test_folder("abort");
    // Set ahead of the death test because the threadsafe style starts the test program anew for
    // the child, which runs this body up to EXPECT_EXIT and needs the path too.
    g_report_path = (dir / "coverage.json").string();
    // The order in the child matters: the test's handler goes in first so that self-heal's finds
    // it as the previous one, and the second miss comes after the "running" report, so that it can
    // be told from the first.
    EXPECT_EXIT(
        {
            std::signal(SIGABRT, previous_abort_handler);
            self_heal_configure_reports("", g_report_path.c_str());
            miss(0x08000200, 0);
            self_heal_write_reports("running");  // as at a first miss
            miss(0x08000300, 0);                 // after the last report: not in it
            std::abort();
        },
        ::testing::ExitedWithCode(3), "");
    // The handler removed the report itself, so the copy is what remains to look at. It holds the
    // phase "abort" with the records of the earlier "running" report.
    const std::string seen = read_text(g_report_path + ".seen");
    EXPECT_NE(seen.find("\"phase\":\"abort\",\"misses\":[{\"pc\":\"0x08000200\""), std::string::npos) << seen;
    EXPECT_EQ(seen.find("0x08000300"), std::string::npos) << seen;
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(MissRecords, ExitSummaryListsEveryRecord) {
    EXPECT_EQ(test_support::capture_output([] { self_heal_print_coverage_summary(nullptr); }).out, "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
    constexpr uint32_t p = 0x08003000;
    // Three ARM records 16 bytes apart, missed twice each: dispatch_misses counts the 3 distinct
    // PCs, not the 6 misses, and together they form one candidate region.
    for (uint32_t pc : {p, p + 0x10, p + 0x20}) miss(pc, 0, 2);
    g_runtime_interpreted_insns = 9;
    EXPECT_EQ(test_support::capture_output([] { self_heal_print_coverage_summary(nullptr); }).out,
              "self_heal_coverage=NOT_STATIC dispatch_misses=3 interpreted_insns=9 healed_native=0 native_calls=0 "
              "inflight=0 failed=0\n"
              "  (the interpreter bridged 3 distinct PC(s) this session; see (none) for [[extra_func]] / "
              "[[jump_table]] proposals \xE2\x80\x94 human-review + merge, never auto-merged)\n"
              "  1 jump-table candidate region(s) flagged \xE2\x80\x94 prefer a sized [[jump_table]] over the "
              "per-PC [[extra_func]] runs.\n"
              "    bridged 0x08003000 (arm) x2\n    bridged 0x08003010 (arm) x2\n    bridged 0x08003020 (arm) x2\n");
    // The counter is global, and the JSON test and the first check of this one expect it to be 0.
    g_runtime_interpreted_insns = 0;
    EXPECT_FALSE(self_heal_write_exit_reports(nullptr));
}

}  // namespace
