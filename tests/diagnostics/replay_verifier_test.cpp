// The verifier over recordings of the fake machine: a faithful recording
// matches to the end from any segment, and each kind of damage or difference
// gives its own verdict, reported exactly once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "diagnostics/replay_recorder.hpp"
#include "fake_replay_host.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace fake_replay;
using namespace tolvane::debug;

// Three segments of the fake machine (1,300 frames, keys pressed now and
// then), recorded once for the whole file.
class Verifier : public ::testing::Test {
protected:
    // Recording once spares the tests 1300 frames apiece. Rounds 0 to 1299 give the fingerprints H
    // 1 to H 1299, split into 600, 600 and 99 over the three segments, and the file ends with I
    // 1299 and E 1300. The static pointers hold the result until TearDownTestSuite deletes them.
    static void SetUpTestSuite() {
        // Each test runs in its own process: each records its own copy.
        dir_ = new fs::path(test_support::fresh_test_folder("verifier_recording_" + std::to_string(getpid())));
        FakeMachine m;
        auto r = replay_recorder_init();
        test_support::capture_output([&] {
            ASSERT_TRUE(replay_capture_start(*r, config_for(*dir_), m.callbacks()));
            // The keys go down and up again once in segment 1 and once in segment 2, so a replay
            // that ignored the recorded input would reach a different RAM.
            record_frames(*r, m, 1300, {{100, 0x3FE}, {130, 0x3FF}, {700, 0x3BF}, {720, 0x3FF}});
            replay_finish(*r);
        });
        // Copied because the recorder, and its prefix with it, ends with this function.
        prefix_ = new std::string(r->prefix);
    }
    static void TearDownTestSuite() {
        // The check protects the dereference; the deletes below accept null as they are.
        if (dir_) fs::remove_all(*dir_);
        delete dir_;
        delete prefix_;
    }
    void SetUp() override { work_ = test_support::fresh_test_folder("verifier"); }

    // A copy of the recording's files to damage; returns the copy's prefix.
    std::string copy_recording() const {
        // Matching by stem takes the .replay files together with their .state files. Tests damage
        // this copy, so the shared recording stays as recorded for the others.
        const std::string stem = fs::path(*prefix_).filename().string();
        for (const fs::directory_entry& e : fs::directory_iterator(*dir_))
            if (e.path().filename().string().rfind(stem, 0) == 0) fs::copy_file(e.path(), work_ / e.path().filename());
        return (work_ / stem).string();
    }

    // started is what replay_diagnostic_main returned, while finished and failed are the
    // recorder's flags after the run. A refused start can also set failed, so the three are
    // checked separately.
    struct Verdict {
        bool started = false;
        bool finished = false;
        bool failed = false;
        std::string err;
    };
    // Runs one whole verification. The caller owns the machine and may preset it to force a
    // difference; the callbacks read it through a pointer. With a limit of 5000 frames, well above
    // the 1300 recorded, a verifier that reaches no verdict returns with finished and failed both
    // false instead of looping on.
    Verdict verify(const std::string& path, FakeMachine& m, const ReplayConfig& config, char site = 'h') {
        Verdict v;
        auto r = replay_recorder_init();
        v.err = test_support::capture_output([&] {
                    v.started = replay_diagnostic_main(*r, path, config, m.callbacks());
                    if (v.started) verify_frames(*r, m, 5000, site);
                }).err;
        v.finished = r->finished;
        v.failed = r->failed;
        return v;
    }
    // The plain case: a new machine at frame 0, which takes its state from the recording's
    // checkpoint.
    Verdict verify(const std::string& path) {
        FakeMachine m;
        return verify(path, m, config_for(work_));
    }

    static fs::path* dir_;
    static std::string* prefix_;
    fs::path work_;
};

// Null until SetUpTestSuite has run, which the check in TearDownTestSuite relies on.
fs::path* Verifier::dir_ = nullptr;
std::string* Verifier::prefix_ = nullptr;

// The count covers the frames with a fingerprint from the chosen segment on: 1299 from the start,
// 1299 - 600 = 699 and 1299 - 1200 = 99. Starting at segment 2 or 3 works because a segment opens
// with a complete checkpoint, which also sets the machine's frame counter.
TEST_F(Verifier, FaithfulRecordingMatchesFromEverySegment) {
    const struct {
        uint32_t segment;
        uint64_t frames;
        uint64_t first_frame;
    } cases[] = {{1, 1299, 0}, {2, 699, 600}, {3, 99, 1200}};
    for (const auto& c : cases) {
        const Verdict v = verify(replay_segment_name(*prefix_, c.segment));
        EXPECT_TRUE(v.started && v.finished && !v.failed) << v.err;
        EXPECT_EQ(count_text(v.err, "[tolvane:diagnostics] replay synchronized to checkpoint (segment " +
                                        std::to_string(c.segment) + ", frame " + std::to_string(c.first_frame) +
                                        ")\n"),
                  1u)
            << v.err;
        EXPECT_EQ(count_text(v.err, "[tolvane:diagnostics] replay MATCHED: all " + std::to_string(c.frames) +
                                        " recorded frames reproduced bit-identically; the session ended normally\n"),
                  1u)
            << v.err;
        // The configuration equals the recorded one, so no build warning may appear.
        EXPECT_EQ(v.err.find("WARNING"), std::string::npos);
    }
}

TEST_F(Verifier, OtherBuildOnlyWarns) {
    FakeMachine m;
    ReplayConfig c = config_for(work_);
    // Only the fingerprint differs; unlike another ROM, another build does not prevent the replay.
    c.fingerprint = "1111111111111111";
    const Verdict v = verify(replay_segment_name(*prefix_, 1), m, c);
    EXPECT_TRUE(v.finished && !v.failed) << v.err;
    EXPECT_EQ(count_text(v.err, "[tolvane:diagnostics] WARNING: recorded BUILD rev 00000000000000ff Fake; replaying "
                                "with BUILD rev 1111111111111111. A divergence may be a build difference.\n"),
              3u)  // once per segment
        << v.err;
}

TEST_F(Verifier, RecordingWithoutEndMatchesUpToItsLastSegment) {
    const std::string p = copy_recording();
    const fs::path last = replay_segment_name(p, 3);
    std::vector<std::string> lines = read_lines(last);
    // Makes sure the two lines removed next are E 1300 and I 1299, which leaves H 1299 as the last
    // record.
    ASSERT_EQ(lines.back().rfind("E ", 0), 0u);
    lines.pop_back();  // capture stopped after a complete fingerprint
    lines.pop_back();  // (the last I had none)
    write_lines(last, lines);
    const Verdict v = verify(replay_segment_name(p, 1));
    EXPECT_TRUE(v.finished && !v.failed) << v.err;
    // Without an E record the verdict names the last segment and does not claim a normal end of
    // the session.
    EXPECT_EQ(count_text(v.err, "replay MATCHED: all 1299 recorded frames reproduced bit-identically (last segment 3)\n"),
              1u)
        << v.err;
}

// One damage to a copy of the recording and the failure it must give.
struct Damage {
    const char* name;
    std::function<void(const std::string& prefix)> apply;
    std::string failure;          // the text after "replay FAILED at frame N: ", up to its end
    bool starts = true;           // replay_diagnostic_main succeeds
};

// Edits the first line that begins with the given text and rewrites the file. Callers keep the
// blank after the number, so "H 5 " does not pick H 50. The edit may put a line break in the
// string to add a record, or clear it to leave an empty line.
void edit_line(const fs::path& file, const std::string& starts_with, const std::function<void(std::string&)>& edit) {
    std::vector<std::string> lines = read_lines(file);
    for (std::string& line : lines) {
        if (line.rfind(starts_with, 0) == 0) {
            edit(line);
            break;
        }
    }
    write_lines(file, lines);
}

std::string seg(const std::string& prefix, uint32_t n) { return replay_segment_name(prefix, n); }

// Empty lines after a segment's last record end its reading like the end of
// the file: nothing is skipped, and the recording matches.
TEST_F(Verifier, EmptyLinesAfterTheLastRecordEndTheSegment) {
    const std::string p = copy_recording();
    // Segment 1 checks that reading still moves on to segment 2, segment 3 that the end of the
    // session is still recognized.
    for (uint32_t n : {1u, 3u}) std::ofstream(seg(p, n), std::ios::binary | std::ios::app) << "\n\n";
    const Verdict v = verify(seg(p, 1));
    EXPECT_TRUE(v.finished && !v.failed) << v.err;
    EXPECT_EQ(count_text(v.err, "the session ended normally\n"), 1u) << v.err;
}

TEST_F(Verifier, EachDamageGivesItsVerdictOnce) {
    // Expected texts may stop early, as the check compares only their length. Some carry numbers
    // from the fake machine: its snapshot takes 18 + 4096 + 64 = 4178 bytes, and "E 1300" with its
    // line break, cut by three bytes, reads "E 13". Rows with false at the end are refused by
    // replay_diagnostic_main before a frame runs.
    const Damage damages[] = {
        {"flipped checkpoint byte",
         [](const std::string& p) {
             std::string bytes = read_bytes(seg(p, 1) + ".state");
             // The snapshot starts with 18 bytes of counters and keys, so offset 100 lies in the
             // RAM. The size stays right and the checkpoint's hash has to catch the change.
             bytes[100] ^= 0x01;
             std::ofstream(seg(p, 1) + ".state", std::ios::binary | std::ios::trunc) << bytes;
         },
         "missing or damaged machine checkpoint in segment 1"},
        {"truncated checkpoint file",
         [](const std::string& p) { fs::resize_file(seg(p, 1) + ".state", 10); },
         "missing or damaged machine checkpoint in segment 1"},
        {"missing checkpoint file", [](const std::string& p) { fs::remove(seg(p, 1) + ".state"); },
         "cannot open {seg1} and its .state checkpoint file", false},
        // A FIFO in a file's place would block the open: refused as unopenable.
        {"checkpoint file a FIFO",
         [](const std::string& p) {
             // mkfifo fails on an existing name, so the real file goes first.
             fs::remove(seg(p, 1) + ".state");
             ASSERT_EQ(::mkfifo((seg(p, 1) + ".state").c_str(), 0600), 0);
         },
         "cannot open {seg1} and its .state checkpoint file", false},
        {"bad header", [](const std::string& p) { edit_line(seg(p, 1), "TOLVANE", [](std::string& l) { l = "TOLVANE-REPLAY 2"; }); },
         "invalid or truncated replay header in {seg1}", false},
        {"short BUILD line", [](const std::string& p) { edit_line(seg(p, 1), "BUILD", [](std::string& l) { l = "BUILD"; }); },
         "invalid or truncated replay header in {seg1}", false},
        {"other ROM",
         [](const std::string& p) { edit_line(seg(p, 1), "ROM ", [](std::string& l) { l = "ROM 00aa"; }); },
         "recorded ROM 00aa differs from the loaded ROM 0123456789abcdef0123456789abcdef01234567", false},
        {"unknown record",
         [](const std::string& p) { edit_line(seg(p, 1), "H 5 ", [](std::string& l) { l += "\nZ 5"; }); },
         "unexpected record: Z 5"},
        {"unknown record where a fingerprint belongs",
         [](const std::string& p) { edit_line(seg(p, 1), "H 5 ", [](std::string& l) { l = "Z 5"; }); },
         "invalid fingerprint record: Z 5"},
        {"H out of place", [](const std::string& p) { edit_line(seg(p, 1), "I 5 ", [](std::string& l) { l = "H 5 0"; }); },
         "unexpected record: H 5 0"},
        {"keys beyond ten bits",
         [](const std::string& p) { edit_line(seg(p, 1), "I 5 ", [](std::string& l) { l.replace(4, 4, "0400"); }); },
         "invalid input record: I 5 0400 0 -1 -9223372036854775808 240 160 0 0 0 0 h"},
        {"view that does not add up",
         [](const std::string& p) {
             edit_line(seg(p, 1), "I 5 ", [](std::string& l) { l = "I 5 03ff 0 -1 0 250 160 4 4 0 0 h"; });
         },
         "invalid input record: I 5 03ff 0 -1 0 250 160 4 4 0 0 h"},
        {"checkpoint tag", [](const std::string& p) { edit_line(seg(p, 1), "S ", [](std::string& l) { l.back() = 'Q'; }); },
         "invalid checkpoint record: S 0 4178 "},
        {"no checkpoint at the start",
         [](const std::string& p) {
             std::vector<std::string> lines = read_lines(seg(p, 1));
             lines.erase(lines.begin() + 4, lines.begin() + 6);
             write_lines(seg(p, 1), lines);
         },
         "segment 1 does not begin with a machine checkpoint"},
        {"input recorded at the run loop",
         [](const std::string& p) { edit_line(seg(p, 1), "I 5 ", [](std::string& l) { l.back() = 'l'; }); },
         "FIRST DIVERGENCE: frame 5 reached at the present hook but recorded at the runner loop"},
        {"input of another frame",
         [](const std::string& p) { edit_line(seg(p, 1), "I 5 ", [](std::string& l) { l.replace(2, 1, "6"); }); },
         "FIRST DIVERGENCE: recorded input for frame 6 but the machine reached frame 5"},
        {"unreadable fingerprint",
         [](const std::string& p) { edit_line(seg(p, 1), "H 5 ", [](std::string& l) { l = "H five"; }); },
         "invalid fingerprint record: H five"},
        {"one hash fewer",
         [](const std::string& p) { edit_line(seg(p, 1), "H 5 ", [](std::string& l) { l.resize(l.size() - 17); }); },
         "fingerprint layout differs from this build (2 recorded regions, 3 here)"},
        {"edited hash",
         [](const std::string& p) {
             // "H 5 " takes four characters, so index 4 is the first digit of the RAM hash. The
             // swap always changes it and leaves a valid hex digit, which makes this a mismatch
             // and not an unreadable record.
             edit_line(seg(p, 1), "H 5 ", [](std::string& l) { l[4] = l[4] == '0' ? '1' : '0'; });
         },
         "checkpoint mismatch"},
        {"recording ends inside a frame",
         [](const std::string& p) {
             // With the later segments gone, segment 1 is the end of the recording, and dropping H
             // 600 leaves I 599 as its final record.
             fs::remove(seg(p, 2));
             fs::remove(seg(p, 3));
             std::vector<std::string> lines = read_lines(seg(p, 1));
             lines.pop_back();  // the last H: the recorded frame never completed
             write_lines(seg(p, 1), lines);
         },
         "INCOMPLETE: the final recorded input has no fingerprint, so the recorded frame never completed (hang, "
         "crash or kill). The replay executed that input; this frame is where to look"},
        // The writer never writes an empty line: one inside a segment is damage,
        // not the end of the recording.
        {"empty line inside a segment",
         [](const std::string& p) { edit_line(seg(p, 1), "H 5 ", [](std::string& l) { l.clear(); }); },
         "unexpected record: (empty line)"},
        // An empty line ends a segment's reading; with records after it, that
        // would leave them unchecked and could end in a match: it stays damage.
        {"empty line before the last records",
         [](const std::string& p) { edit_line(seg(p, 3), "H 1299 ", [](std::string& l) { l = "\n" + l; }); },
         "unexpected record: (empty line)"},
        // Nor is a segment missing in the middle: the match would skip it.
        {"middle segment missing", [](const std::string& p) { fs::remove(seg(p, 2)); },
         "segment 2 of the recording is missing"},
        // A segment cut inside a record (the writer always ends a line).
        {"last segment cut inside its end record",
         [](const std::string& p) { fs::resize_file(seg(p, 3), fs::file_size(seg(p, 3)) - 3); },
         "segment 3 is truncated inside a record: E 13"},
        {"segment cut inside a fingerprint",
         [](const std::string& p) {
             const std::string text = read_bytes(seg(p, 1));
             // The line break found here is the one that ends H 300, so the cut takes the last
             // five digits of that record and everything after it.
             fs::resize_file(seg(p, 1), text.find("\nI 300 ") - 5);
         },
         "segment 1 is truncated inside a record: H 300 "},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Starts from a new copy for each damage, as the edits would otherwise add up. This also
        // clears away the FIFO of an earlier row.
        fs::remove_all(work_);
        fs::create_directories(work_);
        const std::string p = copy_recording();
        d.apply(p);
        std::string expected = d.failure;
        // The path is known only at run time, so the table holds the six characters {seg1} in its
        // place.
        if (size_t at = expected.find("{seg1}"); at != std::string::npos) expected.replace(at, 6, seg(p, 1));
        const Verdict v = verify(seg(p, 1));
        // Whether it fails at the start or during the replay, the failure has to set the flag and
        // be reported once.
        EXPECT_EQ(v.started, d.starts) << v.err;
        EXPECT_TRUE(v.failed && !v.finished) << v.err;
        EXPECT_EQ(count_text(v.err, "replay FAILED at frame "), 1u) << v.err;
        const size_t at = v.err.find("replay FAILED at frame ");
        ASSERT_NE(at, std::string::npos);
        // Searching from the failure message on skips any ": " in earlier output; the 2 steps over
        // the colon and the blank.
        const std::string text = v.err.substr(v.err.find(": ", at) + 2);
        EXPECT_EQ(text.substr(0, expected.size()), expected) << v.err;
        EXPECT_EQ(v.err.find("MATCHED"), std::string::npos);
    }
}

TEST_F(Verifier, DivergenceNamesTheRegionsAndSavesTheMachine) {
    // The machine replays the same inputs but its RAM drifts from frame 1 on.
    FakeMachine m;
    ReplayHostCallbacks cb = m.callbacks();
    // Keeps the machine's own callback, so the wrapper can call it without calling itself.
    auto regions = cb.regions;
    cb.regions = [&m, regions](std::vector<DiagnosticRegion>& out) {
        // Flips one RAM bit just before the regions of frame 9 are handed out, so the fingerprints
        // of frames 1 to 8 match and the ninth is the first to differ. Being an XOR, a second call
        // at frame 9 would turn the bit back.
        if (m.frame == 9) m.ram[7] ^= 0x40;
        regions(out);
    };
    const fs::path here = fs::current_path();
    // The divergent state is saved under a relative name, so the working folder decides where it
    // lands. The recording is still found, as its prefix is absolute.
    fs::current_path(work_);
    auto r = replay_recorder_init();
    const std::string err = test_support::capture_output([&] {
                                ASSERT_TRUE(replay_diagnostic_main(*r, seg(*prefix_, 1), config_for(work_), cb));
                                verify_frames(*r, m);
                            }).err;
    // Put back ahead of the checks, so later tests do not run inside this test's folder.
    fs::current_path(here);
    EXPECT_TRUE(r->failed);
    EXPECT_EQ(count_text(err, "[tolvane:diagnostics] FIRST DIVERGENCE after recorded frame 9 (machine frame 9, 8 "
                              "frames matched; last checkpoint segment 1 frame 0): RAM=DIFFERS call-stack=match "
                              "save=match\n"),
              1u)
        << err;
    EXPECT_EQ(count_text(err, "saved the divergent machine to replay-divergence.state\n"), 1u);
    // The saved file must have the size of a full snapshot; its contents are not compared.
    EXPECT_EQ(read_bytes(work_ / "replay-divergence.state").size(), m.snapshot().size());
    EXPECT_EQ(count_text(err, "replay FAILED at frame 9: checkpoint mismatch\n"), 1u) << err;
}

TEST_F(Verifier, HostBookkeepingDifferencesAreOnlyNoted) {
    FakeMachine m;
    // The call stack is not part of snapshot(), so loading the checkpoint does not reset it and
    // the difference lasts through the replay.
    m.call_stack[0] = 1;  // the shadow return stack differs all along
    const Verdict v = verify(seg(*prefix_, 3), m, config_for(work_));
    EXPECT_TRUE(v.finished && !v.failed) << v.err;
    // Segment 3 compares 99 fingerprints, yet the note appears three times: repeats are limited,
    // and the region, flagged as host bookkeeping, does not decide the verdict.
    EXPECT_EQ(count_text(v.err, "host bookkeeping differs (call-stack), as expected after a resync\n"), 3u) << v.err;
}

TEST_F(Verifier, CheckpointsTheBuildRejects) {
    const struct {
        const char* name;
        bool refuse_load;
        bool refuse_clock;
        std::string failure;
    } cases[] = {
        {"snapshot", true, false, "checkpoint does not load in this build: snapshot: not this machine"},
        {"clock record", false, true, "invalid scheduling record for the checkpoint"},
    };
    for (const auto& c : cases) {
        FakeMachine m;
        // The two flags fail the two steps of taking up a checkpoint, loading the snapshot and
        // applying its clock record. Both happen before the first step, hence frame 0 in the
        // message. For the snapshot, the error text from restore() is passed on.
        m.refuse_load = c.refuse_load;
        m.refuse_clock = c.refuse_clock;
        const Verdict v = verify(seg(*prefix_, 1), m, config_for(work_));
        EXPECT_TRUE(v.failed) << c.name;
        EXPECT_EQ(count_text(v.err, "replay FAILED at frame 0: " + c.failure + "\n"), 1u) << v.err;
    }
}

TEST_F(Verifier, PathMustNameASegment) {
    // The name lacks the dash and six digits from which the segment number is read.
    const Verdict v = verify((work_ / "recording.replay").string());
    EXPECT_FALSE(v.started);
    EXPECT_EQ(count_text(v.err, "replay FAILED at frame 0: replay path must name a <stem>-NNNNNN.replay segment\n"), 1u)
        << v.err;
    // A well-formed name of no file fails quietly.
    const Verdict none = verify((work_ / "x-000001.replay").string());
    EXPECT_FALSE(none.started);
    EXPECT_EQ(none.err, "");
}

TEST_F(Verifier, RestoredCheckpointInsideASegment) {
    // A state load during a recorded frame: X, then an R checkpoint in the segment.
    const fs::path dir = work_ / "rec";
    FakeMachine m;
    auto r = replay_recorder_init();
    test_support::capture_output([&] {
        ASSERT_TRUE(replay_capture_start(*r, config_for(dir), m.callbacks()));
        record_frames(*r, m, 20);
        // Keeps the RAM size, so the new snapshot still fits restore(). Replaying inputs could not
        // produce this RAM or the jump back to frame 5; the replay can get them only from the R
        // checkpoint.
        m.ram.assign(m.ram.size(), 0x55);  // what a state slot brought back
        m.frame = 5;
        // Raised after the state has changed and before the next recording call, which then sees
        // the load and saves the new state.
        ++m.generation;
        record_frames(*r, m, 20);
        replay_finish(*r);
    });
    FakeMachine replayed;
    const Verdict v = verify(seg(r->prefix, 1), replayed, config_for(work_));
    EXPECT_TRUE(v.finished && !v.failed) << v.err;
    EXPECT_EQ(count_text(v.err, "replay restored recorded checkpoint (segment 1, frame 5)\n"), 1u) << v.err;
    // The first 20 rounds give H 1 to H 19, and X takes the place of the fingerprint of frame 20.
    // The next 20 give H 6 to H 24, so 19 + 19 = 38.
    EXPECT_EQ(count_text(v.err, "replay MATCHED: all 38 recorded frames"), 1u) << v.err;
    // One unwind for the opening checkpoint and one for the restored one.
    EXPECT_EQ(replayed.unwinds, 2u);
}

} // namespace
