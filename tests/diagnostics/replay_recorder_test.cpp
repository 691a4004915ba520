// The recorder with a fake host: what the first frame writes, segments of 600
// fingerprints, the 360-segment window, snapshot loads during a frame, the
// gaps of a slow disk, a writer error, and the settings that switch capture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "common/xxh64.hpp"
#include "diagnostics/replay_recorder.hpp"
#include "fake_replay_host.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace fake_replay;
using namespace tolvane::debug;

// Fixture for a recorder driven by FakeMachine. start() returns a recorder that is already
// capturing, with callbacks that point at the machine, so the tests declare the machine first and
// it outlives the recorder. Tests push frames with record_frames, call replay_finish so the
// background writer is done, and then read the segment files back.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_support::fresh_test_folder("recorder"); }
    // Runs even when an ASSERT has left a test early, so the writer delay set by the slow-storage
    // test cannot reach a later test in the same process.
    void TearDown() override { unsetenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US"); }

    // Capture over `machine`, with a copied and a written side file.
    std::unique_ptr<ReplayRecorder> start(FakeMachine& machine) {
        ReplayConfig c = config_for(dir_ / "replays");
        // The stream is a temporary that closes at the end of this statement, so the 14 bytes are
        // in the file before capture can copy it.
        std::ofstream(dir_ / "config.ini") << "[Diagnostics]\n";
        c.copy_attachments = {{(dir_ / "config.ini").string(), ".config.ini"}, {(dir_ / "absent").string(), ".sav"}};
        c.write_attachments = {{"--frames\n700\n", ".args.txt"}};
        auto r = replay_recorder_init();
        EXPECT_TRUE(replay_capture_start(*r, c, machine.callbacks()));
        return r;
    }
    // Reads the prefix at the time of the call, so it follows a test that replaces r.prefix after
    // start().
    fs::path segment(const ReplayRecorder& r, uint32_t n) const { return replay_segment_name(r.prefix, n); }

    fs::path dir_;
};

TEST_F(Recorder, FirstFrameWritesHeaderCheckpointNativesAndInput) {
    FakeMachine m;
    m.frame = 1234;
    // Must come before start(): callbacks() decides there whether to install native_set, and
    // without that callback the segment has no N record.
    m.with_native_set = true;
    auto r = start(m);
    EXPECT_EQ(fs::path(r->prefix).parent_path(), fs::absolute(dir_ / "replays"));
    EXPECT_TRUE(std::regex_match(fs::path(r->prefix).filename().string(),
                                 std::regex("fake-[0-9]{8}-[0-9]{6}-" + std::to_string(getpid()))));
    test_support::CapturedOutput o = test_support::capture_output([&] {
        record_frames(*r, m, 1);
        replay_finish(*r);
    });
    EXPECT_EQ(count_text(o.err, "[tolvane:diagnostics] recording " + segment(*r, 1).string() +
                                    " (background writer; up to one hour, 256 MiB checkpoint budget;"),
              1u)
        << o.err;
    EXPECT_NE(o.err.find("replay saved: " + r->prefix + "-*.replay (segments 1..1, gaps=0)"), std::string::npos);

    const std::vector<std::string> lines = read_lines(segment(*r, 1));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "TOLVANE-REPLAY 1");
    EXPECT_EQ(lines[1], "BUILD rev 00000000000000ff Fake");
    EXPECT_EQ(lines[2], "ROM 0123456789abcdef0123456789abcdef01234567");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("SEGMENT 1 [0-9]+")));
    const std::string blob = read_bytes(segment(*r, 1).string() + ".state");
    char s_line[96];
    // An S record holds the offset into the .state file, the size, the XXH64 of those bytes and a
    // tag. With a single checkpoint the offset is 0 and the size is the whole file, so the
    // expected line can be computed from the file itself.
    std::snprintf(s_line, sizeof s_line, "S 0 %zu %016llx C", blob.size(),
                  static_cast<unsigned long long>(tolvane::xxh64_bytes(blob.data(), blob.size())));
    EXPECT_EQ(lines[4], s_line);
    EXPECT_EQ(lines[5], "T 1 2 3 4 -5");
    EXPECT_EQ(lines[6], "N ");
    // A plain frame: no key, no sensors or clock, the 240 by 160 view.
    EXPECT_EQ(lines[7], "I 1234 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 h");
    // Finishing fingerprints nothing further; the run ended at frame 1235.
    EXPECT_EQ(lines[8], "E 1235");
}

TEST_F(Recorder, EveryRecordFollowsTheFrame) {
    FakeMachine m;
    auto r = start(m);
    test_support::capture_output([&] {
        record_frames(*r, m, 3, {{1, 0x3FE}});
        replay_record_fingerprint(*r);
        replay_record_input(*r, 'h');
        // A second pair of calls without a new machine frame records nothing.
        replay_record_fingerprint(*r);
        replay_record_input(*r, 'h');
        replay_finish(*r);
    });
    std::vector<std::string> lines = read_lines(segment(*r, 1));
    lines.erase(lines.begin(), lines.begin() + 6);  // header, S, T (no N without native sets)
    const std::vector<std::string> expected = {"I 0 03ff", "H 1 ", "I 1 03fe", "H 2 ",
                                               "I 2 03fe", "H 3 ", "I 3 03fe", "E 3"};
    ASSERT_EQ(lines.size(), expected.size());
    // Compares only the start of a line; the hashes and the rest of the input fields are left to
    // the checks below.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    // RAM, call stack and save: three hashes, each of 16 digits.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("H 1( [0-9a-f]{16}){3}")));
    // The save hash is the last one on the line. lines[3] is H 2, yet the image may be taken now
    // at frame 3, because step() first writes the save at frame 8.
    const std::string save(m.save.begin(), m.save.end());
    char save_hash[17];
    std::snprintf(save_hash, sizeof save_hash, "%016llx",
                  static_cast<unsigned long long>(tolvane::xxh64_bytes(save.data(), save.size())));
    EXPECT_EQ(lines[3].substr(lines[3].size() - 16), save_hash);
    EXPECT_EQ(fs::file_size(segment(*r, 1).string() + ".config.ini"), fs::file_size(dir_ / "config.ini"));
    EXPECT_EQ(read_bytes(segment(*r, 1).string() + ".args.txt"), "--frames\n700\n");
    // An attachment whose source does not exist leaves no file behind and does not stop the
    // capture.
    EXPECT_FALSE(fs::exists(segment(*r, 1).string() + ".sav"));
}

TEST_F(Recorder, SixHundredFingerprintsFillASegment) {
    FakeMachine m;
    auto r = start(m);
    test_support::capture_output([&] {
        // H 600 is written at the start of the 601st round and fills segment 1, so the input of
        // that same round, I 600, opens segment 2. The last round adds H 601, the one fingerprint
        // there.
        record_frames(*r, m, 602);
        replay_finish(*r);
    });
    const std::vector<std::string> first = read_lines(segment(*r, 1));
    EXPECT_EQ(count_prefix(first, "H "), 600u);
    EXPECT_EQ(first.back().rfind("H 600 ", 0), 0u);
    const std::vector<std::string> second = read_lines(segment(*r, 2));
    EXPECT_EQ(second[3].rfind("SEGMENT 2 ", 0), 0u);
    // The offset starts again at 0 because a segment has its own .state file, which lets a replay
    // begin at any segment.
    EXPECT_EQ(second[4].rfind("S 0 ", 0), 0u);
    EXPECT_EQ(second[4].back(), 'C');
    EXPECT_EQ(second[6].rfind("I 600 ", 0), 0u);
    EXPECT_EQ(count_prefix(second, "H "), 1u);
}

TEST_F(Recorder, Segment361RemovesEveryFileOfSegmentOne) {
    FakeMachine m;
    auto r = start(m);
    test_support::CapturedOutput o = test_support::capture_output([&] {
        record_frames(*r, m, 2);
        replay_finish(*r);
    });
    const std::string one = segment(*r, 1).string();
    for (const char* suffix : {"", ".state", ".config.ini", ".args.txt"}) ASSERT_TRUE(fs::exists(one + suffix)) << suffix;

    // A recorder 359 segments further on, whose newest segment is full.
    FakeMachine m2;
    ReplayConfig c = config_for(dir_ / "replays");
    c.copy_attachments = {{(dir_ / "config.ini").string(), ".config.ini"}};
    c.write_attachments = {{"x\n", ".args.txt"}};
    auto late = replay_recorder_init();
    ASSERT_TRUE(replay_capture_start(*late, c, m2.callbacks()));
    // Replaced before the first frame, since that is when files are first created. Sharing the
    // earlier recorder's prefix makes its segment 1 files the ones that have to go.
    late->prefix = r->prefix;
    o = test_support::capture_output([&] {
        record_frames(*late, m2, 1);
        // Jumping the counters spares the test 360 * 600 = 216000 frames. The next frame finds a
        // full segment 360 and opens 361, which leaves 2..361 as the 360 segments kept.
        late->segment = 360;
        late->frames_in_segment = 600;
        record_frames(*late, m2, 1);
        replay_finish(*late);
    });
    // The empty suffix stands for the .replay file itself; the side files must go with it.
    for (const char* suffix : {"", ".state", ".config.ini", ".args.txt"}) EXPECT_FALSE(fs::exists(one + suffix)) << suffix;
    EXPECT_TRUE(fs::exists(segment(*late, 361)));
    EXPECT_NE(o.err.find("(segments 2..361, gaps=0)"), std::string::npos) << o.err;
}

TEST_F(Recorder, SnapshotLoadDuringAFrameGivesXThenAnRCheckpoint) {
    FakeMachine m;
    auto r = start(m);
    test_support::capture_output([&] {
        record_frames(*r, m, 5);
        // The generation is how the recorder learns of a load. Here the machine state itself stays
        // as it was, so the X and R records come from the counter alone.
        ++m.generation;  // a state slot loaded during the frame before 5
        record_frames(*r, m, 2);
        replay_finish(*r);
    });
    std::vector<std::string> lines = read_lines(segment(*r, 1));
    const auto x = std::find(lines.begin(), lines.end(), "X 5");
    ASSERT_NE(x, lines.end());
    ASSERT_GE(lines.end() - x, 5);
    // The offset must not be 0, as this checkpoint is appended to the .state file behind the one
    // that opened the segment. The tag R sets it apart from the C of a segment start.
    EXPECT_TRUE(std::regex_match(x[1], std::regex("S [1-9][0-9]* [0-9]+ [0-9a-f]{16} R"))) << x[1];
    EXPECT_EQ(x[2], "T 1 2 3 4 -5");
    EXPECT_EQ(x[3].rfind("I 5 ", 0), 0u);
    EXPECT_EQ(x[4].rfind("H 6 ", 0), 0u);
}

TEST_F(Recorder, SlowStorageMarksGapsAndResumesWithACheckpoint) {
    setenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "50000", 1);
    FakeMachine m;
    m.ram.assign(4 << 20, 0);  // 4 MiB a frame: the ring holds eight
    auto r = start(m);
    test_support::CapturedOutput o = test_support::capture_output([&] {
        // Nine gaps are one more than the last expected report at 8, so the run also shows that
        // the ninth is not reported. The frame limit ends the loop should the writer keep up.
        for (int i = 0; i < 20000 && r->gaps < 9; ++i) {
            record_frames(*r, m, 1);
            usleep(1000);
        }
        replay_finish(*r);
    });
    ASSERT_GE(r->gaps, 9u);
    const std::regex fell("\\[tolvane:diagnostics\\] storage fell behind at frame [0-9]+; replay resumes with a new "
                          "checkpoint \\(gaps=([0-9]+)\\)");
    std::vector<std::string> reported;
    for (std::sregex_iterator it(o.err.begin(), o.err.end(), fell), end; it != end; ++it) reported.push_back((*it)[1]);
    // Gaps are reported when their count is a power of two, which keeps a slow disk from flooding
    // the log.
    EXPECT_EQ(reported, (std::vector<std::string>{"1", "2", "4", "8"})) << o.err;
    // A gap closes the segment with G, and recording goes on in a new one that opens with a full
    // checkpoint.
    const std::vector<std::string> first = read_lines(segment(*r, 1));
    EXPECT_EQ(first.back(), "G");
    EXPECT_EQ(read_lines(segment(*r, 2))[4].back(), 'C');

    // The recording still verifies: each gap resynchronizes at the next checkpoint.
    unsetenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US");
    FakeMachine replayed;
    // Must match the recording machine: restore() refuses a snapshot whose size is not 18 + RAM +
    // save.
    replayed.ram.assign(4 << 20, 0);
    auto v = replay_recorder_init();
    o = test_support::capture_output([&] {
        // A failed ASSERT in here leaves only the lambda; the checks after it still run and
        // report.
        ASSERT_TRUE(replay_diagnostic_main(*v, segment(*r, 1).string(), config_for(dir_), replayed.callbacks()));
        verify_frames(*v, replayed);
    });
    EXPECT_TRUE(v->finished) << o.err;
    EXPECT_NE(o.err.find("replay MATCHED: all "), std::string::npos) << o.err;
    // One for the opening checkpoint and at least one more for the resumption after a gap.
    EXPECT_GE(count_text(o.err, "replay synchronized to checkpoint"), 2u) << o.err;
}

TEST_F(Recorder, WriteErrorStopsCaptureAndFinishSaysIncomplete) {
    FakeMachine m;
    bool stopped = false;
    ReplayHostCallbacks cb = m.callbacks();
    cb.on_capture_stopped = [&] { stopped = true; };
    auto r = replay_recorder_init();
    ASSERT_TRUE(replay_capture_start(*r, config_for(dir_), cb));
    // Set after replay_capture_start has accepted the valid folder, so the error arises in the
    // background writer and not at the start.
    r->prefix = (dir_ / "no-such-folder" / "x").string();  // the segment file cannot be created
    test_support::CapturedOutput o = test_support::capture_output([&] {
        record_frames(*r, m, 1);
        // Gives the writer time to fail. Its error is then noticed by the recording calls for the
        // next frames, before replay_finish could be the first to meet it.
        usleep(200000);
        record_frames(*r, m, 2);
        replay_finish(*r);
    });
    EXPECT_EQ(count_text(o.err, "[tolvane:diagnostics] replay capture stopped: replay file write failed\n"), 1u)
        << o.err;
    EXPECT_EQ(count_text(o.err, "[tolvane:diagnostics] replay capture incomplete: replay file write failed\n"), 0u)
        << "capture was already stopped";
    EXPECT_EQ(o.err.find("replay saved"), std::string::npos);
    // The host is told through its callback, apart from the message in the log.
    EXPECT_TRUE(stopped);
}

TEST_F(Recorder, FailedCheckpointSerializationStopsCapture) {
    FakeMachine m;
    ReplayHostCallbacks cb = m.callbacks();
    // The snapshot is taken within the recording call, so this failure needs no wait. The error
    // text ends up in the message, and the second frame does not report it again.
    cb.save_machine = [](std::vector<uint8_t>&, std::string& error) {
        error = "disk full";
        return false;
    };
    auto r = replay_recorder_init();
    ASSERT_TRUE(replay_capture_start(*r, config_for(dir_), cb));
    test_support::CapturedOutput o = test_support::capture_output([&] {
        record_frames(*r, m, 2);
        replay_finish(*r);
    });
    EXPECT_EQ(count_text(o.err, "replay capture stopped: cannot serialize machine checkpoint: disk full\n"), 1u) << o.err;
    EXPECT_FALSE(r->capturing);
}

TEST(ReplaySettings, CheckpointBudgetFromHistoryMib) {
    // Values count MiB: 8 gives 8 * 1048576 = 8388608, and 4096 gives 2^32, which needs the 64-bit
    // type. A number outside 8..4096, trailing text, an empty text or null gives the default of
    // 256 MiB; 7 is not raised to 8.
    const struct {
        const char* value;
        uint64_t budget;
    } cases[] = {{"4096", 4294967296ull}, {"8", 8388608}, {"256", 268435456}, {"7", 268435456},
                 {"4097", 268435456}, {"12x", 268435456}, {"", 268435456}, {nullptr, 268435456}};
    for (const auto& c : cases) EXPECT_EQ(replay_checkpoint_budget(c.value), c.budget) << (c.value ? c.value : "unset");
}

TEST(ReplaySettings, CaptureSettingReadsOnlyTheDiagnosticsSection) {
    const fs::path dir = test_support::fresh_test_folder("capture_setting");
    // Where the key is read, the fallback is the opposite of the expected result, so a match
    // proves the file decided. A value other than 0 switches capture on, even "off" or nothing;
    // the last of two entries wins; blanks and carriage returns around names are ignored, and a
    // section header without its closing bracket still counts.
    const struct {
        const char* text;
        bool fallback;
        bool expected;
    } cases[] = {
        {"[Diagnostics]\nreplay_capture = 0\n", true, false},
        {"[Launcher]\nreplay_capture = 0\n", true, true},
        {"[Diagnostics]\nreplay_capture = off\n", false, true},
        {"[Diagnostics]\nreplay_capture =\n", false, true},
        {"  [ Diagnostics ]  \r\n\treplay_capture\t=\t0 \r\n", true, false},
        {"[Diagnostics]\nreplay_capture = 0\nreplay_capture = 1\n", false, true},
        {"[Diagnostics]\n; replay_capture = 0\n# replay_capture = 0\n", true, true},
        {"[Diagnostics\nreplay_capture = 0\n", true, false},
        {"[Diagnostics]\n[Other]\nreplay_capture = 0\n", true, true},
        {"[Diagnostics]\nreplay_capture_extra = 0\n", true, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "config.ini", std::ios::trunc) << c.text;
        EXPECT_EQ(read_replay_capture_setting((dir / "config.ini").string(), c.fallback), c.expected) << c.text;
    }
    EXPECT_TRUE(read_replay_capture_setting((dir / "missing.ini").string(), true));
    EXPECT_FALSE(read_replay_capture_setting((dir / "missing.ini").string(), false));
    // Neither a FIFO (an open would wait for a writer) nor a device is read.
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    // Reading /dev/zero would have no end. Both paths must give the fallback.
    for (const fs::path& special : {dir / "fifo.ini", fs::path("/dev/zero")})
        EXPECT_TRUE(read_replay_capture_setting(special.string(), true)) << special;
}

TEST(ReplaySettings, FallbackFolderIsPrivateToThisUser) {
    const fs::path dir = test_support::fresh_test_folder("fallback");
    std::ofstream(dir / "plain-file") << "x";
    // The fallback folder is made below TMPDIR, so this keeps it inside the test's own folder.
    setenv("TMPDIR", dir.c_str(), 1);
    // A regular file stands where a parent folder is needed, so creation fails even for a user who
    // may write anywhere.
    ReplayConfig c = config_for(dir / "plain-file" / "below");  // cannot be created
    c.program_name = "probe";
    const std::string chosen = replay_capture_directory(c);
    const fs::path own = dir / ("probe-" + std::to_string(getuid()));
    EXPECT_EQ(chosen, (own / "replays").string());
    struct stat st{};
    // lstat does not follow a link, so the mode checked is that of the entry itself.
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(own / "replays"));  // the probe file is gone

    // A folder planted under that name by someone else is not used.
    fs::remove_all(own);
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", own);
    // Refused although the link leads to a folder this user owns: the entry itself has to be a
    // real folder.
    EXPECT_EQ(replay_capture_directory(c), "");
    fs::remove(own);
    fs::create_directory(own);
    // A real folder with the right owner is still refused when group and others have access.
    fs::permissions(own, fs::perms::all);
    EXPECT_EQ(replay_capture_directory(c), "");
    unsetenv("TMPDIR");
}

TEST(ReplaySettings, HeaderNamesUnknownForEmptyTexts) {
    ReplayConfig c;
    EXPECT_EQ(replay_header_text(c, 7, -5), "TOLVANE-REPLAY 1\nBUILD unknown unknown unknown\nROM unknown\nSEGMENT 7 -5\n");
    EXPECT_EQ(replay_segment_name("/r/P", 7), "/r/P-000007.replay");
    // Six digits are a minimum width: 7 is padded with zeros, and a longer number is written
    // whole.
    EXPECT_EQ(replay_segment_name("/r/P", 1234567), "/r/P-1234567.replay");
}

TEST(ReplaySettings, ExecutableFingerprintHashesTheRunningFile) {
    const std::string fp = exe_fingerprint();
    ASSERT_EQ(fp.size(), 16u);
    // /proc/self/exe is the running test binary, so the expected hash covers the same bytes.
    const std::string bytes = read_bytes("/proc/self/exe");
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx",
                  static_cast<unsigned long long>(tolvane::xxh64_bytes(bytes.data(), bytes.size())));
    EXPECT_EQ(fp, expected);
}

} // namespace
