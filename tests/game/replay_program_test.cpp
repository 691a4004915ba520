// Session replays end to end: a windowed run of our key-mirroring guest is
// recorded while a key-input trace presses keys, and the program verifies
// the recording bit for bit, from either segment, and gives its verdict on
// damaged copies, another ROM, another build and a run cut short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"
#include "support/text_lines.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using Env = std::vector<std::pair<std::string, std::string>>;

// Windowed runs get SDL's dummy video and audio drivers, so they need neither a display nor a
// sound device. The runs with --no-window do without this list.
const Env kDummy = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"TOLVANE_WINDOW_HIDDEN", "1"}};

using test_support::count_prefix;
using test_support::count_text;
using test_support::write_lines;
// A reference to the function gives it a second name, which a using-declaration cannot do.
const auto& lines_of = test_support::read_lines;

// One recording of 700 frames for the whole file.
class ReplayProgram : public ::testing::Test {
protected:
    // Makes the recording the checks share. An early return leaves the static pointers null: SetUp
    // then skips the test when an image or the BIOS is absent, and fails it with the run's stderr
    // when no recording was announced.
    static void SetUpTestSuite() {
        if (!test_support::guest_image_path("replay_keys") || !test_support::guest_bios_path()) return;
        // Each test runs in its own process: each records its own copy.
        const fs::path dir = test_support::fresh_test_folder("replay_recording_" + std::to_string(getpid()));
        const fs::path program = test_support::private_program_copy(HARROWFEN_PROGRAM, dir);
        const fs::path rom = test_support::copy_guest_image("replay_keys", dir);
        // These small files must exist before the run starts, because the recorder is expected to
        // put a copy of each beside every segment. Each temporary stream closes at the end of its
        // statement, so the contents are on disk by the time the program reads them.
        std::ofstream(dir / "config.ini") << "[Diagnostics]\nreplay_capture = 1\n";
        std::ofstream(dir / "game.toml") << "";
        fs::create_directories(dir / "mods");
        std::ofstream(dir / "mods" / "state.toml") << "";
        std::ofstream(dir / "replay_keys.sav", std::ios::binary) << std::string(32768, '\xff');
        // A, released; B and Start together in the second segment.
        std::ofstream(dir / "keys.txt") << "# tolvane-keyinput-v1\n# frame,keyinput_active_low\n0,0x3ff\n100,0x3fe\n"
                                           "130,0x3ff\n640,0x3f5\n650,0x3ff\n";
        Env env = kDummy;
        env.push_back({"TOLVANE_INPUT_REPLAY", (dir / "keys.txt").string()});
        // Uncapped; when the machine is too busy for the disk thread to keep
        // up (a gap), again at the console's pace.
        recording_ = new ProgramResult(test_support::run_program(
            program.string(), args(rom, {"--window", "--frames", "700", "--uncapped"}), env, dir));
        // Remembers which command line produced the kept recording, since the saved arguments are
        // compared with it later.
        uncapped_ = recording_->err.find("storage fell behind") == std::string::npos;
        if (!uncapped_) {
            // The first attempt's output goes away before the second run writes to the same
            // folder, so segments of the two runs cannot mix. The result is assigned in place, and
            // the pointer keeps its one owner.
            fs::remove_all(dir / "diagnostics");
            *recording_ = test_support::run_program(program.string(), args(rom, {"--window", "--frames", "700"}), env,
                                                    dir);
        }
        const std::string saved = "[tolvane:diagnostics] replay saved: ";
        // The prefix is the text between "replay saved: " and "-*.replay", that is, the path of
        // the recording without its segment number. It is taken from the run that was kept, and
        // segment() adds the number back.
        const size_t at = recording_->err.find(saved);
        if (at == std::string::npos) return;
        const size_t end = recording_->err.find("-*.replay", at);
        prefix_ = new std::string(recording_->err.substr(at + saved.size(), end - at - saved.size()));
        dir_ = new fs::path(dir);
    }
    // Runs after skipped tests too, so the pointers may still be null. Deleting null does nothing,
    // but the folder path is dereferenced and needs its check.
    static void TearDownTestSuite() {
        delete recording_;
        delete prefix_;
        if (dir_) fs::remove_all(*dir_);
        delete dir_;
        recording_ = nullptr;
        prefix_ = nullptr;
        dir_ = nullptr;
    }
    // A skip or a failed assertion here keeps the test body from running, so the bodies may
    // dereference prefix_ without checking it.
    void SetUp() override {
        if (!test_support::guest_image_path("replay_keys") || !test_support::guest_bios_path())
            GTEST_SKIP() << "guest images not built";
        ASSERT_TRUE(prefix_) << recording_->err;
        fresh_work();
    }
    void fresh_work() { work_ = test_support::fresh_test_folder("replay"); }

    // Builds the arguments common to all runs, with the caller's own at the end. The hash is
    // computed from the very file that is passed, so another ROM still arrives with its own
    // matching hash, and its refusal has to come from the comparison with the recording.
    static std::vector<std::string> args(const fs::path& rom, std::vector<std::string> extra) {
        std::vector<std::string> a = {"--bios", test_support::guest_bios_path()->string(), "--bios-hle", "--rom",
                                      rom.string(), "--rom-sha1", test_support::file_sha1(rom)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // Pads the number to six digits: prefix "run" and segment 2 give "run-000002.replay". The
    // files that go with a segment add their suffix to this whole name, as in
    // "run-000002.replay.state".
    static fs::path segment(const std::string& prefix, int n) {
        char name[32];
        std::snprintf(name, sizeof name, "-%06d.replay", n);
        return prefix + name;
    }
    // A copy of the recording in this test's folder; returns its prefix.
    std::string copy_recording() const {
        // Without options, fs::copy takes just the files directly in the folder and throws if one
        // already exists at the target. So work_ must exist and must not yet hold a copy of the
        // recording.
        const fs::path from = fs::path(*prefix_).parent_path();
        fs::copy(from, work_ / "replays");
        return (work_ / "replays" / fs::path(*prefix_).filename()).string();
    }
    // Verifies a segment without a window, in this test's folder.
    ProgramResult verify(const fs::path& replay, std::vector<std::string> extra = {}, const fs::path& rom = {}) {
        const fs::path image = rom.empty() ? test_support::copy_guest_image("replay_keys", work_) : rom;
        // The exit code separates the verdicts: 0 for a match, 2 for a replay that is refused
        // before it starts, 3 for a failed verification and 4 for one cut short by its frame
        // limit.
        std::vector<std::string> a = args(image, {"--no-window", "--replay-diagnostic", replay.string()});
        a.insert(a.end(), extra.begin(), extra.end());
        return test_support::run_program(HARROWFEN_PROGRAM, a, {}, work_);
    }

    // The checks on the one recording, in the order they run.
    void WindowedRunIsRecordedInSegments();
    void RecordingReplaysBitIdenticallyFromEitherSegment();
    void DamagedCopiesGiveTheirVerdicts();
    void OtherRomIsRefusedBeforeAnyFrame();
    void OtherBuildOnlyWarns();
    void VerificationCutShortStopsEarly();
    void FrameDumpsLandBesideTheRecording();
    void WindowedVerificationFollowsTheRecordingAlone();

    // Static because gtest makes a new fixture object for each test while the recording serves the
    // whole suite. SetUpTestSuite allocates what these pointers own and TearDownTestSuite frees
    // it.
    static ProgramResult* recording_;
    static bool uncapped_;  // the recording kept was the uncapped one
    static std::string* prefix_;
    static fs::path* dir_;
    // Folder of the current step, replaced by fresh_work().
    fs::path work_;
};

ProgramResult* ReplayProgram::recording_ = nullptr;
bool ReplayProgram::uncapped_ = true;
std::string* ReplayProgram::prefix_ = nullptr;
fs::path* ReplayProgram::dir_ = nullptr;

void ReplayProgram::WindowedRunIsRecordedInSegments() {
    EXPECT_EQ(recording_->exit_code, 0) << recording_->err;
    EXPECT_EQ(fs::path(*prefix_).parent_path(), *dir_ / "diagnostics" / "replays");
    EXPECT_EQ(count_text(recording_->err, "[tolvane:diagnostics] replay saved: " + *prefix_ +
                                              "-*.replay (segments 1..2, gaps=0)\n"),
              1u);
    const std::vector<std::string> one = lines_of(segment(*prefix_, 1));
    // A full segment holds 600 fingerprints, so 700 frames need a second one, which starts from
    // its own checkpoint at frame 601.
    EXPECT_EQ(count_prefix(one, "H "), 600u);
    // Both segments need the complete set, because verification may start from either one.
    for (int n : {1, 2}) {
        for (const char* suffix : {".state", ".config.ini", ".game.toml", ".mods.toml", ".sav", ".args.txt"})
            EXPECT_TRUE(fs::exists(segment(*prefix_, n).string() + suffix)) << n << suffix;
    }
    std::ifstream args(segment(*prefix_, 1).string() + ".args.txt");
    std::stringstream text;
    text << args.rdbuf();
    // The file has one argument per line. The newlines around the expected text make it match
    // whole arguments, so 700 cannot match as part of a longer number.
    EXPECT_NE(text.str().find(uncapped_ ? "\n--frames\n700\n--uncapped\n" : "\n--frames\n700\n"), std::string::npos)
        << text.str();
    // The trace's keys reach the records from their frames on.
    const std::vector<std::string> two = lines_of(segment(*prefix_, 2));
    // The keys are active low: 0x3fe clears bit 0, and 0x3f5 clears bits 1 and 3. The records on
    // both sides of a change, 99 and 100 or 129 and 130, show that it lands on its exact frame.
    // Frames 640 and 650 come after the split and are looked up in the second segment.
    const struct {
        const std::vector<std::string>& lines;
        const char* record;
    } keys[] = {{one, "I 99 03ff "}, {one, "I 100 03fe "}, {one, "I 129 03fe "}, {one, "I 130 03ff "},
                {two, "I 640 03f5 "}, {two, "I 650 03ff "}};
    for (const auto& k : keys) EXPECT_EQ(count_prefix(k.lines, k.record), 1u) << k.record;
    // The closing record counts frames over the whole session, not from the start of its segment.
    EXPECT_EQ(two.back(), "E 700");
}

void ReplayProgram::RecordingReplaysBitIdenticallyFromEitherSegment() {
    // The expected totals come from the files themselves. Starting at segment 2 leaves out the 600
    // fingerprints of segment 1, so a total of 699, for example, would leave 99 for the second
    // case.
    const size_t fingerprints =
        count_prefix(lines_of(segment(*prefix_, 1)), "H ") + count_prefix(lines_of(segment(*prefix_, 2)), "H ");
    const struct {
        int segment;
        size_t frames;
        const char* sync;
    } cases[] = {{1, fingerprints, "(segment 1, frame 1)"}, {2, fingerprints - 600, "(segment 2, frame 601)"}};
    for (const auto& c : cases) {
        const ProgramResult r = verify(segment(*prefix_, c.segment));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(count_text(r.err, std::string("[tolvane:diagnostics] replay synchronized to checkpoint ") + c.sync),
                  1u)
            << r.err;
        EXPECT_EQ(count_text(r.err, "[tolvane:diagnostics] replay MATCHED: all " + std::to_string(c.frames) +
                                        " recorded frames reproduced bit-identically; the session ended normally\n"),
                  1u)
            << r.err;
        // The build that recorded also verifies here, so the warning about another build must not
        // appear.
        EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    }
}

void ReplayProgram::DamagedCopiesGiveTheirVerdicts() {
    // Each damage function gets the prefix of a copy in work_, so the shared recording stays
    // intact for the later steps. The failure text must appear exactly once in stderr.
    const struct {
        const char* name;
        void (*damage)(const std::string& prefix);
        int exit_code;
        std::string failure;
    } cases[] = {
        {"flipped checkpoint byte",
         [](const std::string& p) {
             // Opening for both reading and writing keeps the contents, so one byte changes and
             // the size does not. The seek before the write is required when a file stream turns
             // from reading to writing, and it also returns to the byte just read. XOR with 0x10
             // changes that byte whatever its value was.
             std::fstream f(segment(p, 1).string() + ".state", std::ios::in | std::ios::out | std::ios::binary);
             f.seekg(4000);
             const char c = char(f.get());
             f.seekp(4000);
             f.put(char(c ^ 0x10));
         },
         3, "replay FAILED at frame 1: missing or damaged machine checkpoint in segment 1\n"},
        {"edited fingerprint",
         [](const std::string& p) {
             std::vector<std::string> lines = lines_of(segment(p, 1));
             for (std::string& line : lines) {
                 // The prefix "H 300 " takes up indexes 0 to 5, so index 6 is the first digit of
                 // the first hash. An 'a' becomes 'b' and anything else becomes 'a', so the digit
                 // is sure to differ.
                 if (line.rfind("H 300 ", 0) == 0) {
                     line[6] = line[6] == 'a' ? 'b' : 'a';  // the EWRAM hash
                     break;
                 }
             }
             write_lines(segment(p, 1), lines);
         },
         3, "replay FAILED at frame 300: checkpoint mismatch\n"},
        {"no checkpoint file", [](const std::string& p) { fs::remove(segment(p, 1).string() + ".state"); }, 2,
         "and its .state checkpoint file\n"},
        {"recording cut inside a frame",
         [](const std::string& p) {
             // Without segment 2 the recording ends with segment 1, and dropping its last line
             // takes the fingerprint from the final input. The checkpoint is at frame 1 and 600
             // fingerprints follow it, so the lost one belongs to frame 601, the frame named in
             // the verdict.
             fs::remove(segment(p, 2));
             std::vector<std::string> lines = lines_of(segment(p, 1));
             lines.pop_back();
             write_lines(segment(p, 1), lines);
         },
         3, "replay FAILED at frame 601: INCOMPLETE: the final recorded input has no fingerprint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy left by the previous case has to go first, or copy_recording() would throw on
        // the existing files.
        fs::remove_all(work_);
        fs::create_directories(work_);
        const std::string p = copy_recording();
        c.damage(p);
        const ProgramResult r = verify(segment(p, 1));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(count_text(r.err, c.failure), 1u) << r.err;
        // This holds for the case with exit code 2 as well: it reports one failure, like the
        // others.
        EXPECT_EQ(count_text(r.err, "replay FAILED"), 1u) << r.err;
        EXPECT_EQ(r.err.find("MATCHED"), std::string::npos);
    }
    // The divergence names the region and leaves the divergent machine behind.
    fs::remove_all(work_);
    fs::create_directories(work_);
    const std::string p = copy_recording();
    // Index 1 is the edited fingerprint, so this line depends on the order of the table above.
    cases[1].damage(p);
    const ProgramResult r = verify(segment(p, 1));
    // The replay starts from the checkpoint at frame 1, so frames 2 to 299 match before the edited
    // one: 298 frames. Just the EWRAM hash was edited, hence IWRAM still matches.
    EXPECT_EQ(count_text(r.err, "[tolvane:diagnostics] FIRST DIVERGENCE after recorded frame 300 (machine frame 300, "
                                "298 frames matched; last checkpoint segment 1 frame 1): EWRAM=DIFFERS IWRAM=match"),
              1u)
        << r.err;
    EXPECT_EQ(count_text(r.err, "saved the divergent machine to replay-divergence.state\n"), 1u);
    // An assertion, since reading the dump makes no sense without the file.
    ASSERT_TRUE(fs::exists(work_ / "replay-divergence.state"));
    std::ifstream dump(work_ / "replay-divergence.state", std::ios::binary);
    char magic[4] = {};
    dump.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "GBAS");
}

void ReplayProgram::OtherRomIsRefusedBeforeAnyFrame() {
    const fs::path other = test_support::copy_guest_image("demo_bars", work_);
    const ProgramResult r = verify(segment(*prefix_, 1), {}, other);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    // The third line of a segment names the ROM. Cutting its first four characters leaves the hash
    // that the message quotes.
    const std::string recorded = lines_of(segment(*prefix_, 1))[2].substr(4);
    EXPECT_EQ(count_text(r.err, "recorded ROM " + recorded + " differs from the loaded ROM " +
                                    test_support::file_sha1(other) + "\n"),
              1u)
        << r.err;
    // No synchronization message means the refusal came before the checkpoint was taken up.
    EXPECT_EQ(r.err.find("synchronized"), std::string::npos);
}

void ReplayProgram::OtherBuildOnlyWarns() {
    const std::string p = copy_recording();
    std::vector<std::string> lines = lines_of(segment(p, 2));
    // Replaces the second line, which names the build, with one that no real build should match.
    // Just segment 2 is edited because verification starts there. The warning repeats this line
    // word for word, and the frames must still match.
    lines[1] = "BUILD 000000000000 0123456789abcdef Quelmarch";
    write_lines(segment(p, 2), lines);
    const ProgramResult r = verify(segment(p, 2));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_text(r.err, "[tolvane:diagnostics] WARNING: recorded BUILD 000000000000 0123456789abcdef "
                                "Quelmarch; replaying with BUILD "),
              1u)
        << r.err;
    EXPECT_EQ(count_text(r.err, "replay MATCHED"), 1u) << r.err;
}

void ReplayProgram::VerificationCutShortStopsEarly() {
    const ProgramResult r = verify(segment(*prefix_, 1), {"--frames", "50"});
    EXPECT_EQ(r.exit_code, 4) << r.err;
    // Of the 50 frames the first is the checkpoint's own, which leaves 49 to compare.
    EXPECT_EQ(count_text(r.err, "[tolvane:diagnostics] replay stopped early after 49 matched frames"), 1u) << r.err;
}

void ReplayProgram::FrameDumpsLandBesideTheRecording() {
    // The dumps are written next to the recording being replayed, so this step works on a copy and
    // keeps the shared folder unchanged.
    const std::string p = copy_recording();
    const struct {
        const char* range;
        std::vector<int> frames;
    } cases[] = {{"100-102", {100, 101, 102}}, {"100", {}}};
    for (const auto& c : cases) {
        const fs::path image = test_support::copy_guest_image("replay_keys", work_);
        // The limit of 110 lies past the last frame asked for and spares the rest of the replay.
        std::vector<std::string> a = args(image, {"--no-window", "--replay-diagnostic", segment(p, 1).string(),
                                                  "--frames", "110"});
        const ProgramResult r =
            test_support::run_program(HARROWFEN_PROGRAM, a, {{"TOLVANE_DIAGNOSTICS_DUMP_FRAMES", c.range}}, work_);
        std::vector<int> dumped;
        for (const fs::directory_entry& e : fs::directory_iterator(work_ / "replays")) {
            const std::string name = e.path().filename().string();
            const size_t at = name.find("-frame-");
            if (at == std::string::npos) continue;
            // The suffix ".replay.state" is 13 characters long, which makes a dump look like the
            // checkpoint of a segment.
            EXPECT_EQ(name.substr(name.size() - 13), ".replay.state") << name;
            // Skips the seven characters of "-frame-". atoi stops at the first character that is
            // not a digit, so leading zeros and the suffix do no harm.
            dumped.push_back(std::atoi(name.c_str() + at + 7));
            // Removed so that the next range finds just its own dumps.
            fs::remove(e.path());
        }
        // Directory iteration has no fixed order.
        std::sort(dumped.begin(), dumped.end());
        EXPECT_EQ(dumped, c.frames) << c.range << r.err;
    }
}

// Verified in a window, the machine takes its keys from the recording, not
// from the host (which presses nothing), and the host's slot loads and
// rewinds are dropped; a slot save is still written.
void ReplayProgram::WindowedVerificationFollowsTheRecordingAlone() {
    const fs::path image = test_support::copy_guest_image("replay_keys", work_);
    std::vector<std::string> a = args(image, {"--window", "--uncapped", "--replay-diagnostic", segment(*prefix_, 1).string()});
    Env env = kDummy;
    // The save at 40 comes before the load at 50, so the slot has something in it and a missing
    // "savestate_loaded" shows that the load was dropped, not that the slot was empty.
    env.push_back({"TOLVANE_ASSIST_SCRIPT", "40:save1;50:load1;60:rewind;110:load1"});
    const ProgramResult r = test_support::run_program(HARROWFEN_PROGRAM, a, env, work_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_text(r.err, "replay MATCHED: all "), 1u) << r.err;
    EXPECT_EQ(count_text(r.out, "savestate_saved slot=1 "), 1u) << r.out;
    EXPECT_EQ(r.out.find("savestate_loaded"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("rewind_loaded"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("rewind history"), std::string::npos) << r.err;
}

// One test for everything that needs the recording, which is made once per
// test process.
TEST_F(ReplayProgram, RecordedRunAndItsVerdicts) {
    {
        // The trace puts the step's name on any failure below it. An ASSERT inside a step leaves
        // just that step's function, so the following steps still run, each in a new work folder.
        SCOPED_TRACE("WindowedRunIsRecordedInSegments");
        fresh_work();
        WindowedRunIsRecordedInSegments();
    }
    {
        SCOPED_TRACE("RecordingReplaysBitIdenticallyFromEitherSegment");
        fresh_work();
        RecordingReplaysBitIdenticallyFromEitherSegment();
    }
    {
        SCOPED_TRACE("DamagedCopiesGiveTheirVerdicts");
        fresh_work();
        DamagedCopiesGiveTheirVerdicts();
    }
    {
        SCOPED_TRACE("OtherRomIsRefusedBeforeAnyFrame");
        fresh_work();
        OtherRomIsRefusedBeforeAnyFrame();
    }
    {
        SCOPED_TRACE("OtherBuildOnlyWarns");
        fresh_work();
        OtherBuildOnlyWarns();
    }
    {
        SCOPED_TRACE("VerificationCutShortStopsEarly");
        fresh_work();
        VerificationCutShortStopsEarly();
    }
    {
        SCOPED_TRACE("FrameDumpsLandBesideTheRecording");
        fresh_work();
        FrameDumpsLandBesideTheRecording();
    }
    {
        SCOPED_TRACE("WindowedVerificationFollowsTheRecordingAlone");
        fresh_work();
        WindowedVerificationFollowsTheRecordingAlone();
    }
}

// Runs its own three-frame sessions instead of using the shared recording. The program is copied
// into work_ so that it reads the config.ini written there for each case.
TEST_F(ReplayProgram, CaptureFollowsItsSwitches) {
    const fs::path program = test_support::private_program_copy(HARROWFEN_PROGRAM, work_);
    const fs::path rom = test_support::copy_guest_image("replay_keys", work_);
    // An empty config states no preference, and capture is then on unless something else stops it.
    // A null line means that the case expects no particular message.
    const struct {
        const char* name;
        const char* config;
        Env env;
        bool records;
        const char* line;
    } cases[] = {
        {"preference off", "[Diagnostics]\nreplay_capture = 0\n", {}, false, nullptr},
        {"preference off in another section", "[Launcher]\nreplay_capture = 0\n", {}, true, nullptr},
        {"switch off", "", {{"TOLVANE_DIAGNOSTICS", "0"}}, false, nullptr},
        {"switch on over the preference", "[Diagnostics]\nreplay_capture = 0\n", {{"TOLVANE_DIAGNOSTICS", "1"}}, true,
         nullptr},
        {"cheats", "", {{"TOLVANE_CHEATS", "2000000:16:1"}}, false,
         "[tolvane:diagnostics] replay capture disabled while TOLVANE_CHEATS is active\n"},
        {"no present in place", "", {{"TOLVANE_PRESENT_IN_PLACE", "0"}}, false,
         "[tolvane:diagnostics] replay capture needs present-in-place; not recording\n"},
        // Nowhere to write: the recorder says so, and nothing blames present-in-place.
        {"no writable folder", "", {{"TOLVANE_DIAGNOSTICS_DIR", "/proc/none"}, {"TMPDIR", "/proc/none"}}, false,
         "[tolvane:diagnostics] replay capture disabled: no writable diagnostics directory\n"},
    };
    for (const auto& c : cases) {
        // A recording left by an earlier case would make the folder check below fail for a case
        // that must not record.
        fs::remove_all(work_ / "diagnostics");
        std::ofstream(work_ / "config.ini", std::ios::trunc) << c.config;
        Env env = kDummy;
        env.insert(env.end(), c.env.begin(), c.env.end());
        const ProgramResult r =
            test_support::run_program(program.string(), args(rom, {"--window", "--frames", "3", "--uncapped"}), env, work_);
        // Capture that is switched off or impossible must not make the game run itself fail.
        EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
        EXPECT_EQ(fs::exists(work_ / "diagnostics" / "replays"), c.records) << c.name;
        EXPECT_EQ(count_text(r.err, "replay saved: "), c.records ? 1u : 0u) << c.name << r.err;
        if (c.line) {
            EXPECT_EQ(count_text(r.err, c.line), 1u) << c.name << r.err;
        }
        // The null check comes first because a std::string cannot be built from a null pointer. In
        // every other case, the one without a writable folder included, the message about
        // present-in-place must be absent.
        const bool blamed = c.line && std::string(c.line).find("present-in-place") != std::string::npos;
        EXPECT_EQ(count_text(r.err, "needs present-in-place"), blamed ? 1u : 0u) << c.name << r.err;
    }
}

} // namespace
