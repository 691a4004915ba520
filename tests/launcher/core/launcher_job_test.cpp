/*
 * Runs the launcher's background jobs against fake host callbacks and checks what the model shows
 * before, during and after them. The usual path is a filled descriptor, a model made by init, a
 * start call, then polls until job_running drops to 0, when messages, paths and flags are
 * compared. ScriptedHost::run holds a disc job at numbered steps so a test can poll between two
 * reports; the other fakes finish without waiting. Their settings are static, so a test must set
 * them before it starts a job. The job record, g_launcher_job, ties the job to one model at a
 * time.
 */
#include "launcher/core/launcher_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher_fixture.hpp"
#include "mods/mod_service_table.hpp"

namespace {

using namespace tolvane;
using launcher_test::WorkingFolder;

// A host job the test steps through: it reports what the test hands it and
// finishes when the test says so.
struct ScriptedHost {
    // Guards step and reached only. Tests set the other fields before a job starts and read them
    // after it has ended, so those are used without the lock.
    static inline std::mutex mutex;
    static inline std::condition_variable wake;
    static inline int step = 0;       // raised by the test
    static inline int reached = 0;    // raised by the job
    static inline int result = 1;
    static inline std::string result_path;
    static inline std::string reason;
    // Report i goes out with texts[i]. Only the first pair should change what the model shows.
    static inline float reports[3] = {0.25f, -1.0f, NAN};
    static inline const char* texts[3] = {"Copying tracks", "", nullptr};
    static inline std::string seen_path;
    static inline int calls = 0;

    // Call it while no job is running. A step left at 4 by an earlier test would let run pass all
    // its waits at once.
    static void reset() {
        step = reached = 0;
        result = 1;
        result_path.clear();
        reason.clear();
        seen_path.clear();
        calls = 0;
    }
    // Called on the job's side. The comparison is >= so a job that arrives late still passes a
    // step already raised.
    static void wait_for_step(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [n] { return step >= n; });
    }
    static void mark_reached(int n) {
        std::lock_guard<std::mutex> lock(mutex);
        reached = n;
        wake.notify_all();
    }
    static int reached_now() {
        std::lock_guard<std::mutex> lock(mutex);
        return reached;
    }
    // Called on the test's side: raises step, then blocks until the job has marked the same
    // number. For advance(1), run wakes, reports 0.25, marks 1, and only then does this return, so
    // a poll made next finds the report. Without a job in run to mark the step, it would wait
    // forever. Both directions share one condition variable, hence notify_all.
    static void advance(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        step = n;
        wake.notify_all();
        wake.wait(lock, [n] { return reached >= n; });
    }
    static int run(const char* path, char* result_out, uint64_t result_cap, char* status, uint64_t status_cap,
                   LauncherJobProgress progress, void* job) {
        ++calls;
        seen_path = path;
        for (int i = 0; i < 3; ++i) {
            wait_for_step(i + 1);
            progress(job, reports[i], texts[i]);
            mark_reached(i + 1);
        }
        // Step 4 hands over the outcome. Both texts are copied before the mark, but run returns
        // after it, so a test that has advanced to 4 must still poll until the job is collected.
        wait_for_step(4);
        launcher_copy_text(result_out, result_cap, result_path.c_str());
        launcher_copy_text(status, status_cap, reason.c_str());
        mark_reached(4);
        return result;
    }
    // Gives the same outcome as run, with no steps and no reports. Don't pair it with advance,
    // which would never see its mark.
    static int quick(const char* path, char* result_out, uint64_t result_cap, char* status, uint64_t status_cap,
                     LauncherJobProgress, void*) {
        ++calls;
        seen_path = path;
        launcher_copy_text(result_out, result_cap, result_path.c_str());
        launcher_copy_text(status, status_cap, reason.c_str());
        return result;
    }
    static int bios(const char*, char* status, uint64_t status_cap, LauncherJobProgress, void*) {
        ++calls;
        launcher_copy_text(status, status_cap, reason.c_str());
        return result;
    }
};

// Polls up to 20000 times with a 1 ms sleep between, so a stuck job fails after 20 seconds or more
// instead of hanging the run. ASSERT_EQ leaves just this helper; the calling test goes on after a
// failure.
void poll_until_idle(LauncherModel* m) {
    for (int i = 0; i < 20000 && m->job_running; ++i) {
        launcher_model_poll_job(m);
        if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m->job_running, 0) << "the job never finished";
}

// The model lives on the heap, so its address stays the same while g_launcher_job.model points at
// it. A null content passes no game path.
std::unique_ptr<LauncherModel> init(const LauncherHostDescriptor* d, const char* content = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, d, content);
    return m;
}

// The disc job is the stepped one: a test that keeps it must advance through steps 1 to 4,
// otherwise it swaps in quick.
LauncherHostDescriptor disc_host() {
    LauncherHostDescriptor d{};
    d.platform_name = "PLAYSTATION";
    d.build_tools_present = 1;
    d.prepare_disc_progress = ScriptedHost::run;
    d.rebuild = ScriptedHost::quick;
    d.prepare_bios = ScriptedHost::bios;
    d.host_persists_selections = 1;
    return d;
}

TEST(LauncherJob, WithoutHostCallbacksEveryStarterIsANoOp) {
    WorkingFolder folder("job_none");
    launcher_test::write_bytes(folder.file("game.gba"), launcher_test::pattern_bytes(4096));
    LauncherHostDescriptor d{};
    d.platform_name = "GAME BOY ADVANCE";
    d.bios_step = 1;
    d.build_tools_present = 1;  // even with tools, nothing to call
    auto m = init(&d, folder.file("game.gba").c_str());
    // With a game and a BIOS path set, a starter can't stop for want of input, so the missing
    // callbacks are what is tested.
    std::strcpy(m->settings.bios_path, "bios.bin");
    launcher_model_start_disc_prepare(m.get(), folder.file("game.gba").c_str());
    launcher_model_start_rebuild(m.get());
    launcher_model_start_fmv_optimize(m.get());
    launcher_model_start_fmv_timing(m.get());
    launcher_model_start_bios_prepare(m.get());
    launcher_model_start_content_import(m.get(), "p", "f", "r", "file.bin");
    launcher_model_start_deferred_job(m.get());
    EXPECT_EQ(m->job_running, 0);
    EXPECT_STREQ(m->job_status, "");
    EXPECT_STREQ(m->launcher_message, "");
    EXPECT_STREQ(m->mods_message, "");
    // Without the toolchain step the toolchain starter only marks it installed.
    launcher_model_start_toolchain_install(m.get());
    EXPECT_EQ(m->job_running, 0);
    EXPECT_EQ(m->toolchain_installed, 1);
    EXPECT_EQ(m->setup_wizard_page, 1);
    // Both calls must return without touching the null model; there is nothing to compare
    // afterwards.
    launcher_model_start_rebuild(nullptr);
    launcher_model_poll_job(nullptr);
}

TEST(LauncherJob, ProgressIsCopiedByThePollAndTheResultIdentifiesTheDisc) {
    WorkingFolder folder("job_disc");
    launcher_test::write_text(folder.file("game.cue"), "FILE game.bin");
    launcher_test::write_text(folder.file("prepared.cue"), "FILE prepared.bin");
    ScriptedHost::reset();
    ScriptedHost::result_path = folder.file("prepared.cue");
    LauncherHostDescriptor d = disc_host();
    d.disc_prepare_progress_text = "Preparing the disc";
    auto m = init(&d);
    launcher_model_start_disc_prepare(m.get(), folder.file("game.cue").c_str());
    ASSERT_EQ(m->job_running, 1);
    // The worker is still held at step 1, so this text comes from the starter and not from a
    // report.
    EXPECT_STREQ(m->job_status, "Preparing the disc");
    EXPECT_STREQ(m->content_path, folder.file("game.cue").c_str());  // identified first
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);

    // The worker reads nothing of the model: its calls were copied at start.
    m->prepare_disc_progress = nullptr;

    // Advance first, then poll: the report must have been made before the poll can copy it to the
    // model.
    ScriptedHost::advance(1);
    launcher_model_poll_job(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->job_status, "Copying tracks");
    ScriptedHost::advance(2);  // -1 and an empty text keep what is shown
    launcher_model_poll_job(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->job_status, "Copying tracks");
    ScriptedHost::advance(3);  // not a number, no text: kept as well
    launcher_model_poll_job(m.get());
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_EQ(m->job_running, 1);
    float spinner = m->job_spinner;
    EXPECT_GT(spinner, 0.0f);

    ScriptedHost::advance(4);
    poll_until_idle(m.get());
    EXPECT_EQ(ScriptedHost::seen_path, folder.file("game.cue"));
    // The job's output replaces the path it was given: game.cue went in, prepared.cue comes out.
    EXPECT_STREQ(m->content_path, folder.file("prepared.cue").c_str());
    EXPECT_STREQ(m->job_status, "Disc ready.");
    EXPECT_EQ(m->build_done, 1);
    EXPECT_STREQ(m->launcher_message, "");
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
}

TEST(LauncherJob, FailuresShowTheHostsReasonOrTheDefault) {
    WorkingFolder folder("job_fail");
    launcher_test::write_text(folder.file("game.cue"), "FILE game.bin");
    // The first three values are what the host hands back, message is what the model must show.
    // The host's own reason wins over the default text, and success takes both a nonzero result
    // and an output path.
    struct Case { int result; const char* path; const char* reason; const char* message; };
    const Case cases[] = {
        {1, "", "", "Disc prepare failed."},  // success without an output is a failure
        {0, "out.cue", "", "Disc prepare failed."},
        {0, "", "No space left on the drive.", "No space left on the drive."},
    };
    for (const Case& c : cases) {
        ScriptedHost::reset();
        ScriptedHost::result = c.result;
        ScriptedHost::result_path = c.path;
        ScriptedHost::reason = c.reason;
        LauncherHostDescriptor d = disc_host();
        d.prepare_disc_progress = ScriptedHost::quick;
        auto m = init(&d);
        launcher_model_start_disc_prepare(m.get(), folder.file("game.cue").c_str());
        poll_until_idle(m.get());
        EXPECT_STREQ(m->launcher_message, c.message);
        EXPECT_STREQ(m->job_status, "");
        EXPECT_EQ(m->build_done, 0);
    }
}

TEST(LauncherJob, PollOfAnotherModelOnlyTurnsTheSpinner) {
    WorkingFolder folder("job_other");
    launcher_test::write_text(folder.file("game.cue"), "FILE game.bin");
    ScriptedHost::reset();
    ScriptedHost::result_path = folder.file("game.cue");
    LauncherHostDescriptor d = disc_host();
    auto owner = init(&d);
    auto other = init(&d);
    launcher_model_start_disc_prepare(owner.get(), folder.file("game.cue").c_str());
    other->job_running = 1;  // as if it thought a job of its own ran
    // All four steps are done before the other model polls, so a poll that ignored who owns the
    // job would have reports to take.
    for (int i = 1; i <= 4; ++i) ScriptedHost::advance(i);
    launcher_model_poll_job(other.get());
    EXPECT_EQ(other->job_running, 1);
    EXPECT_FLOAT_EQ(other->job_progress, 0.0f);
    // One poll turns the spinner by 0.02; the progress above stays 0 instead of taking the 0.25
    // the job reported.
    EXPECT_FLOAT_EQ(other->job_spinner, 0.02f);
    EXPECT_STREQ(other->job_status, "");
    EXPECT_EQ(g_launcher_job.model, owner.get());
    poll_until_idle(owner.get());
    EXPECT_EQ(g_launcher_job.model, nullptr);
}

TEST(LauncherJob, ClosingDuringAJobWaitsForTheWorkerBeforeTheModelGoes) {
    WorkingFolder folder("job_close");
    launcher_test::write_text(folder.file("game.cue"), "FILE game.bin");
    ScriptedHost::reset();
    ScriptedHost::result_path = folder.file("game.cue");
    LauncherHostDescriptor d = disc_host();
    auto m = init(&d);
    launcher_model_start_disc_prepare(m.get(), folder.file("game.cue").c_str());
    ASSERT_EQ(m->job_running, 1);
    // The host finishes a little later, on its own.
    std::thread host([] {
        // The steps come from a second thread because launcher_model_end_job blocks this one until
        // the worker is done.
        for (int i = 1; i <= 4; ++i) ScriptedHost::advance(i);
    });
    launcher_model_end_job(m.get());
    EXPECT_EQ(ScriptedHost::reached_now(), 4);  // the worker was done before the model was released
    EXPECT_EQ(m->job_running, 0);
    EXPECT_EQ(g_launcher_job.model, nullptr);
    // The host thread may still be returning from advance here; it uses ScriptedHost alone and
    // never the model.
    m.reset();
    // Joined before the reset below, which writes step and reached without the lock.
    host.join();

    // The record is free for the next window's model.
    ScriptedHost::reset();
    d.prepare_disc_progress = ScriptedHost::quick;
    auto quick = init(&d);
    launcher_model_start_disc_prepare(quick.get(), folder.file("game.cue").c_str());
    EXPECT_EQ(quick->job_running, 1);
    poll_until_idle(quick.get());
    EXPECT_EQ(ScriptedHost::calls, 1);
}

TEST(LauncherJob, RebuildChainsAfterTheDiscAndAsksForARestart) {
    WorkingFolder folder("job_chain");
    launcher_test::write_text(folder.file("game.cue"), "FILE game.bin");
    ScriptedHost::reset();
    ScriptedHost::result_path = folder.file("game.cue");
    LauncherHostDescriptor d = disc_host();
    d.prepare_disc_progress = ScriptedHost::quick;
    d.rebuild_after_disc_prepare = 1;
    d.restart_after_build = 1;
    auto m = init(&d);
    launcher_model_start_disc_prepare(m.get(), folder.file("game.cue").c_str());
    poll_until_idle(m.get());  // the rebuild starts inside the poll, without an idle frame
    // One disc job and one rebuild. A moment with job_running at 0 between them would have ended
    // poll_until_idle with calls at 1.
    EXPECT_EQ(ScriptedHost::calls, 2);
    EXPECT_STREQ(m->built_program_path, folder.file("game.cue").c_str());
    EXPECT_STREQ(m->job_status, "Build complete — restarting…");
    EXPECT_EQ(m->launcher_action, kActionRestart);
    EXPECT_EQ(m->build_done, 1);

    // Without the chain the disc job ends on its own.
    ScriptedHost::reset();
    ScriptedHost::result_path = folder.file("game.cue");
    d.rebuild_after_disc_prepare = 0;
    m = init(&d);
    launcher_model_start_disc_prepare(m.get(), folder.file("game.cue").c_str());
    poll_until_idle(m.get());
    EXPECT_EQ(ScriptedHost::calls, 1);
    // restart_after_build is still 1, but no build ran, so no restart is asked for.
    EXPECT_EQ(m->launcher_action, kActionNone);
    EXPECT_STREQ(m->job_status, "Disc ready.");
}

TEST(LauncherJob, BiosPrepareFailureRestoresThePreviousBios) {
    WorkingFolder folder("job_bios");
    ScriptedHost::reset();
    ScriptedHost::result = 0;
    LauncherHostDescriptor d = disc_host();
    d.bios_ready_text = "Ready to play.";
    auto m = init(&d);
    std::strcpy(m->settings.bios_path, "new.bin");
    // Sets the model up as if new.bin had just replaced old.bin; the saved path is what a failed
    // prepare puts back.
    std::strcpy(m->bios_previous_path, "old.bin");
    m->bios_previous_saved = 1;
    m->prepare_after_switch = 1;
    launcher_model_start_bios_prepare(m.get());
    EXPECT_STREQ(m->job_title, "Prepare this BIOS");
    EXPECT_STREQ(m->job_status, "Compiling your BIOS for this build…");
    poll_until_idle(m.get());
    EXPECT_STREQ(m->settings.bios_path, "old.bin");
    EXPECT_EQ(m->bios_previous_saved, 0);
    EXPECT_STREQ(m->launcher_message, "BIOS prepare failed.");
    EXPECT_EQ(m->setup_wizard_open, 1);  // the switch asked for it
    EXPECT_EQ(m->prepare_after_switch, 0);

    // The same switch again, now with a job that succeeds: new.bin must stay although old.bin is
    // saved as the previous path.
    ScriptedHost::result = 1;
    std::strcpy(m->settings.bios_path, "new.bin");
    std::strcpy(m->bios_previous_path, "old.bin");
    m->bios_previous_saved = 1;
    launcher_model_start_bios_prepare(m.get());
    poll_until_idle(m.get());
    EXPECT_STREQ(m->settings.bios_path, "new.bin");
    EXPECT_STREQ(m->job_status, "Ready to play.");
    EXPECT_STREQ(m->job_title, "");
}

struct ImportHost {
    static inline int result = 1;
    static inline std::string reason;
    static inline std::string seen;
    static int32_t import(void*, const char* package, const char* feature, const char* resource, const char* file,
                          const char* content, void (*progress)(void*, float, const char*), void* job, char* status,
                          uint64_t status_cap) {
        // One string records the inputs and their order, so a single comparison in the test
        // catches a swapped or lost argument.
        seen = std::string(package) + "/" + feature + "/" + resource + " " + file + " for " + content;
        progress(job, 0.5f, "Half way");
        launcher_copy_text(status, status_cap, reason.c_str());
        return result;
    }
};

TEST(LauncherJob, ContentImportIsCheckedThenStartedOnTheNextFrame) {
    WorkingFolder folder("job_import");
    launcher_test::write_bytes(folder.file("game.gba"), launcher_test::pattern_bytes(1024));
    ModServiceTable table{};
    table.import_content = ImportHost::import;
    LauncherHostDescriptor d{};
    d.platform_name = "GAME BOY ADVANCE";
    d.mod_table = &table;
    auto m = init(&d);
    launcher_model_start_content_import(m.get(), "p", "f", "r", "voice.bin");
    EXPECT_STREQ(m->mods_message, "Select your game image before importing content.");
    launcher_model_set_content(m.get(), folder.file("game.gba").c_str());

    // Each pair below has one bad value: a 1024-character file, a 96-character package, or an
    // empty file name.
    std::string long_file(1024, 'a');
    std::string long_id(96, 'b');
    for (auto [package, file] : {std::pair{std::string("p"), long_file}, std::pair{long_id, std::string("x")},
                                 std::pair{std::string("p"), std::string()}}) {
        // Cleared so that the text from the previous pass can't satisfy the check.
        m->mods_message[0] = 0;
        launcher_model_start_content_import(m.get(), package.c_str(), "f", "r", file.c_str());
        EXPECT_STREQ(m->mods_message, "The selected resource path is too long or invalid.");
        EXPECT_EQ(m->job_running, 0);
    }

    struct Case { int result; const char* reason; const char* message; };
    const Case cases[] = {
        {1, "", "Content imported. Changes apply on PLAY."},
        {0, "", "Content import failed; previous selection retained."},
        {0, "That file is not the voice pack.", "That file is not the voice pack."},
    };
    for (const Case& c : cases) {
        ImportHost::result = c.result;
        ImportHost::reason = c.reason;
        launcher_model_start_content_import(m.get(), "pkg", "feat", "res", "voice.bin");
        ASSERT_EQ(m->job_running, 1);
        EXPECT_STREQ(m->job_title, "Importing game content");
        EXPECT_EQ(g_launcher_job.start_deferred, 1);  // no thread yet
        // poll_until_idle only polls, so the test makes the next frame's deferred start itself.
        launcher_model_start_deferred_job(m.get());
        poll_until_idle(m.get());
        EXPECT_STREQ(m->mods_message, c.message);
        EXPECT_STREQ(m->job_title, "");
        EXPECT_EQ(ImportHost::seen, "pkg/feat/res voice.bin for " + folder.file("game.gba"));
    }
}

int toolchain_present_answer = 0;
int toolchain_present(LauncherModel*, int32_t) { return toolchain_present_answer; }
// Stays -1 until toolchain_ensure is called. Tests read it and toolchain_zip after the job has
// ended.
int toolchain_mode = -1;
std::string toolchain_zip;
int toolchain_ensure(int32_t mode, const char* zip, char*, uint64_t, LauncherJobProgress, void*) {
    toolchain_mode = mode;
    toolchain_zip = zip ? zip : "(null)";
    return 1;
}

TEST(LauncherJob, ToolchainStepUsesWhatIsThereOrInstalls) {
    WorkingFolder folder("job_toolchain");
    LauncherHostDescriptor d = disc_host();
    d.toolchain_step = 1;
    d.toolchain_present = toolchain_present;
    auto m = init(&d);
    toolchain_present_answer = 1;
    launcher_model_start_toolchain_install(m.get());
    EXPECT_STREQ(m->job_status, "Using existing portable toolchain.");
    EXPECT_EQ(m->toolchain_installed, 1);

    toolchain_present_answer = 0;
    // Undoes the first part, so the starter faces a model without build tools and a host without
    // an installer.
    m->toolchain_installed = 0;
    launcher_model_start_toolchain_install(m.get());
    EXPECT_STREQ(m->launcher_message, "Toolchain install is not available in this build.");

    d.toolchain_ensure = toolchain_ensure;
    m = init(&d);
    EXPECT_EQ(m->toolchain_download_allowed, 1) << "automatic download starts on";
    // Download off and no zip chosen leaves no source, so the starter asks for one instead of
    // starting a job.
    m->toolchain_download_allowed = 0;
    launcher_model_start_toolchain_install(m.get());
    EXPECT_STREQ(m->launcher_message, "Select a trelkit-v1 toolchain zip, or enable automatic download.");
    std::strcpy(m->toolchain_zip_path, "tools.zip");
    launcher_model_start_toolchain_install(m.get());
    EXPECT_STREQ(m->job_status, "Installing toolchain from zip…");
    poll_until_idle(m.get());
    // The chosen zip gives mode 0 and its path; the update below gives mode 2 and a null zip,
    // though tools.zip was chosen earlier.
    EXPECT_EQ(toolchain_mode, 0);
    EXPECT_EQ(toolchain_zip, "tools.zip");
    EXPECT_STREQ(m->job_status, "Build tools ready — continue with BIOS and disc.");
    EXPECT_EQ(m->toolchain_installed, 1);

    m->toolchain_update_available = 1;
    m->toolchain_download_allowed = 1;
    launcher_model_start_toolchain_install(m.get());
    EXPECT_STREQ(m->job_title, "Updating build tools…");
    poll_until_idle(m.get());
    EXPECT_EQ(toolchain_mode, 2);
    EXPECT_EQ(toolchain_zip, "(null)");
    // Raised again so the skip has an update to decline, whatever the finished job left in the
    // flag.
    m->toolchain_update_available = 1;
    launcher_model_skip_toolchain(m.get());
    EXPECT_EQ(m->toolchain_update_skipped, 1);
    EXPECT_STREQ(m->job_status, "Keeping current toolchain — continue with BIOS and disc.");
}

} // namespace
