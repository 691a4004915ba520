/*
 * Exercises the session diagnostics writer and the exit debug dumps from the outside: by
 * environment switches, by the files left on disk and by the exact console text. The code under
 * test writes to relative paths such as diagnostics/, so the fixture moves each test into a folder
 * of its own. A test sets the switches, makes the call inside capture_output and then inspects the
 * folder and the captured stdout and stderr.
 */
#include "state/session_diagnostics.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/bus.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/trace.hpp"
#include "support/output_capture.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

using Output = test_support::CapturedOutput;
using test_support::capture_output;

// A file that cannot be opened reads as an empty string. Binary mode keeps the final newline as it
// was written.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder that does not exist sets ec and gives an empty list instead of throwing, so the tests
// can count zero files without checking for the folder first. The names are sorted because
// directory order is unspecified.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The switches that SetUp clears and TearDown restores. One that is missing here would leak in
// from the shell that runs the tests, and from one test into the next.
const char* const kVariables[] = {"TOLVANE_SESSION_DIAGNOSTICS", "TOLVANE_FP_SAVE", "TOLVANE_IRQ_LOG",
                                  "TOLVANE_SWI_LOG", "TOLVANE_IWRAM_DUMP"};

// Each test runs in its own empty working folder with the switches unset;
// the folder and the environment are put back afterwards.
class SessionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* v = std::getenv(name);
            // The value is copied before unsetenv, since the pointer from getenv need not stay
            // valid after the environment changes.
            if (v) saved_env[name] = v;
            unsetenv(name);
        }
        // Must be read before the working folder changes below, or TearDown would return to the
        // folder it is about to delete.
        previous_folder = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::path(HARROWFEN_TEST_BINARY_DIR) / (std::string("session_files_") + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    void TearDown() override {
        // Steps out of the test folder before deleting it, so the process is not left in a working
        // folder that no longer exists.
        fs::current_path(previous_folder);
        fs::remove_all(folder);
        for (const char* name : kVariables) {
            auto it = saved_env.find(name);
            // A variable that was not set at the start is unset again and not set to an empty
            // string, because a switch that is set but empty can still count, as TOLVANE_SWI_LOG
            // does.
            if (it != saved_env.end()) setenv(name, it->second.c_str(), 1);
            else unsetenv(name);
        }
    }

    // Holds only the variables that were set when the test began; absence from the map means
    // unset.
    std::map<std::string, std::string> saved_env;
    fs::path previous_folder, folder;
};

// Delivers {"level":3} in two pieces of 9 and 2 characters, so the writer has to join what a hook
// appends and honour the given lengths.
void append_level(DiagnosticsAppend append, void* context) {
    append(context, "{\"level\":", 9);
    append(context, "3}", 2);
}

// A hook that is present but produces no value, as opposed to a null hook.
void append_nothing(DiagnosticsAppend, void*) {}

SessionDiagnosticsSource game_source(DiagnosticsJsonHook hook = append_level) {
    SessionDiagnosticsSource source;
    source.enabled = true;
    source.game_json = hook;
    return source;
}

TEST_F(SessionFiles, SwitchDecidesWhetherAFileIsWritten) {
    // Unset and empty mean off, and so does every listed value that begins with 0, even 0x1; 1 and
    // yes turn the switch on.
    struct Case {
        std::optional<std::string> value;
        bool written;
    } cases[] = {
        {std::nullopt, false}, {"", false}, {"0", false}, {"00", false}, {"0x1", false},
        {"1", true}, {"yes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        // Removes what the previous case wrote, so the count below belongs to this case alone.
        fs::remove_all("diagnostics");
        if (c.value) setenv("TOLVANE_SESSION_DIAGNOSTICS", c.value->c_str(), 1);
        else unsetenv("TOLVANE_SESSION_DIAGNOSTICS");
        Output o = capture_output([] { write_session_diagnostics(game_source(), "exit", 5); });
        EXPECT_EQ(c.written ? 1u : 0u, names_in("diagnostics").size());
        EXPECT_EQ(c.written, !o.err.empty());
        EXPECT_EQ("", o.out);
    }

    // A descriptor with neither a touch handler nor a game hook writes nothing.
    setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    fs::remove_all("diagnostics");
    SessionDiagnosticsSource plain;
    // Unlike in game_source, enabled keeps its default here, so a hook alone is not enough to get
    // a file.
    plain.game_json = append_level;
    Output o = capture_output([&] { write_session_diagnostics(plain, "exit", 5); });
    EXPECT_FALSE(fs::exists("diagnostics"));
    EXPECT_EQ("", o.err);
}

TEST_F(SessionFiles, FileHoldsOneJsonLineNamedByTimeFrameAndReason) {
    setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    SessionDiagnosticsSource source = game_source();
    source.touch_json = [] { return std::string("{\"status\":{}}"); };
    Output o = capture_output([&] { write_session_diagnostics(source, "background", 1234); });

    std::vector<std::string> names = names_in("diagnostics");
    ASSERT_EQ(1u, names.size());
    const std::string& name = names[0];
    unsigned long long time = 0, frame = 0;
    char reason[32] = {};
    // The clock value cannot be known in advance, so it is taken from the file name and put into
    // the expected text, which proves that the name and unix_time agree. The width 31 leaves room
    // for the terminator in reason.
    ASSERT_EQ(3, std::sscanf(name.c_str(), "session-%llu-%llu-%31[a-z].json", &time, &frame, reason)) << name;
    EXPECT_EQ(1234u, frame);
    EXPECT_STREQ("background", reason);

    const std::string expected = "{\"reason\":\"background\",\"unix_time\":" + std::to_string(time) +
                                 ",\"frame\":1234,\"touch\":{\"status\":{}},\"game\":{\"level\":3}}\n";
    EXPECT_EQ(expected, read_text(fs::path("diagnostics") / name));
    // The reported byte count includes the newline that ends the JSON line.
    EXPECT_EQ("[tolvane:runtime] session diagnostics (background): diagnostics/" + name + " (" +
                  std::to_string(expected.size()) + " bytes)\n",
              o.err);
}

TEST_F(SessionFiles, MissingGameValueAndTouchStateReadNull) {
    setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    // Both ways of having no game value must read as null: a hook that appends nothing and no hook
    // at all. The cast gives both list elements the same type, which the loop needs to deduce the
    // list.
    for (DiagnosticsJsonHook hook : {append_nothing, static_cast<DiagnosticsJsonHook>(nullptr)}) {
        fs::remove_all("diagnostics");
        capture_output([&] { write_session_diagnostics(game_source(hook), "exit", 0); });
        std::vector<std::string> names = names_in("diagnostics");
        ASSERT_EQ(1u, names.size());
        const std::string text = read_text(fs::path("diagnostics") / names[0]);
        EXPECT_NE(std::string::npos, text.find(",\"frame\":0,\"touch\":null,\"game\":null}\n")) << text;
    }
}

TEST_F(SessionFiles, PruningKeepsTheNewestEightSessionFiles) {
    setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    fs::create_directories("diagnostics");
    std::vector<std::string> older;
    // The ten times run from 1000000000 to 1000000009 with equal width, so sorting by name is also
    // sorting by age.
    for (int i = 0; i < 10; ++i) older.push_back("session-100000000" + std::to_string(i) + "-7-exit.json");
    // Near misses that pruning must leave alone: a wrong extension, a missing prefix, an
    // unfinished .tmp and a capital S.
    const std::vector<std::string> others = {"session-x.txt", "notes.json", "session-1-1-exit.json.tmp",
                                             "Session-1-1-exit.json"};
    for (const std::string& n : older) std::ofstream(fs::path("diagnostics") / n) << "{}";
    for (const std::string& n : others) std::ofstream(fs::path("diagnostics") / n) << "x";

    capture_output([] { write_session_diagnostics(game_source(), "terminating", 9); });

    std::vector<std::string> sessions, rest;
    for (const std::string& n : names_in("diagnostics")) {
        bool session = n.rfind("session-", 0) == 0 && n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0;
        (session ? sessions : rest).push_back(n);
    }
    ASSERT_EQ(8u, sessions.size());
    // Ten old files and the new one make eleven; keeping eight drops the three oldest, so older[3]
    // to older[9] remain, followed by the new file.
    EXPECT_EQ(std::vector<std::string>(older.begin() + 3, older.end()),
              std::vector<std::string>(sessions.begin(), sessions.begin() + 7));
    // The current time is later than 1000000009, so the new file sorts last.
    EXPECT_NE(std::string::npos, sessions[7].find("-9-terminating.json"));
    std::vector<std::string> expected_rest = others;
    std::sort(expected_rest.begin(), expected_rest.end());
    EXPECT_EQ(expected_rest, rest);
}

TEST_F(SessionFiles, FailedWriteIsReportedAndPrunesNothing) {
    setenv("TOLVANE_SESSION_DIAGNOSTICS", "1", 1);
    // A regular file with the folder's name makes it impossible to create anything below
    // diagnostics/.
    std::ofstream("diagnostics") << "a file where the folder belongs";
    Output o = capture_output([] { write_session_diagnostics(game_source(), "exit", 3); });
    // With start position 0, rfind can only match at the beginning, so this tests the prefix and
    // leaves out the time, which varies.
    EXPECT_EQ(0u, o.err.rfind("[tolvane:runtime] session diagnostics write FAILED: diagnostics/session-", 0)) << o.err;
    EXPECT_NE(std::string::npos, o.err.find("-3-exit.json.tmp\n"));
    EXPECT_TRUE(fs::is_regular_file("diagnostics"));
}

TEST_F(SessionFiles, RingDumpsReportTheWriterCount) {
    auto bus = std::make_unique<gba::GbaBus>();
    setenv("TOLVANE_FP_SAVE", "fp.bin", 1);   // the instruction ring was never enabled
    setenv("TOLVANE_SWI_LOG", "", 1);         // set but empty still prints
    setenv("TOLVANE_IRQ_LOG", "irq.csv", 1);
    // Two records are put into the IRQ ring, which the dump below must report as records=2.
    runtime_irq_log_record(1, 0x08000100, 0x1F);
    runtime_irq_log_record(8, 0x08000200, 0x1F);

    int summary_calls = 0;
    // A lambda without captures can use a static variable but not a local one, so the counter is
    // reached through this pointer.
    static int* calls = nullptr;
    calls = &summary_calls;
    SelfHealExitReports self_heal;
    self_heal.print_coverage_summary = [](const char* path) {
        ++*calls;
        std::printf("summary %s\n", path);
    };
    Output o = capture_output([&] { write_exit_debug_dumps("misses.frag", nullptr, *bus, self_heal); });
    EXPECT_EQ(1, summary_calls);
    // The order is fixed: the self-heal summary first, then the instruction ring, the IRQ log and
    // the SWI log.
    EXPECT_EQ("summary misses.frag\n"
              "fp_ring_saved path=\"fp.bin\" records=0\n"
              "irq_log_saved path=\"irq.csv\" records=2\n"
              "swi_log_saved path=\"\" records=0\n",
              o.out);
    EXPECT_EQ("", o.err);
    // The ring line with records=0 is printed although no file is created for it.
    EXPECT_FALSE(fs::exists("fp.bin"));
    EXPECT_TRUE(fs::exists("irq.csv"));

    // With nothing set and no self-heal there is nothing to say.
    unsetenv("TOLVANE_FP_SAVE");
    unsetenv("TOLVANE_SWI_LOG");
    unsetenv("TOLVANE_IRQ_LOG");
    o = capture_output([&] { write_exit_debug_dumps(nullptr, nullptr, *bus); });
    EXPECT_EQ("", o.out);
    EXPECT_EQ("", o.err);
}

TEST_F(SessionFiles, IwramDumpIsTheRawInternalRam) {
    auto bus = std::make_unique<gba::GbaBus>();
    // The factor 13 is odd, so 256 neighbouring bytes all differ and a shifted dump is noticed;
    // byte 20, for example, is 261 cut to 5.
    for (uint32_t i = 0; i < gba::GbaBus::kIwramSize; ++i) bus->iwram[i] = uint8_t(i * 13 + 1);

    setenv("TOLVANE_IWRAM_DUMP", "iwram.bin", 1);
    Output o = capture_output([&] { write_exit_debug_dumps(nullptr, nullptr, *bus); });
    EXPECT_EQ("iwram_dump_saved path=\"iwram.bin\" bytes=32768\n", o.out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bus->iwram), gba::GbaBus::kIwramSize), read_text("iwram.bin"));

    // The dump does not create missing parent folders: the failure goes to stderr and no saved
    // line appears on stdout.
    setenv("TOLVANE_IWRAM_DUMP", "missing/iwram.bin", 1);
    o = capture_output([&] { write_exit_debug_dumps(nullptr, nullptr, *bus); });
    EXPECT_EQ("", o.out);
    EXPECT_EQ("[tolvane:runtime] could not write IWRAM dump \"missing/iwram.bin\"\n", o.err);
    EXPECT_FALSE(fs::exists("missing"));
}

} // namespace
} // namespace tolvane
