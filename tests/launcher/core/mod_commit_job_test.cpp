/*
 * Exercises the mod commit job and the launcher functions around it against a fake mod table whose
 * results each test sets. Play or prepare either commits at once or arms the job. Repeated frame
 * steps then carry an armed job to its outcome: start the game, fail or close. The fake keeps its
 * settings, call counts and last path in static members shared by the tests, so a test that uses
 * it resets it first. The last test uses a separate feature table to check how the developer lock
 * hides features and packages.
 */
#include "launcher/core/mod_commit_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mods/mod_service_table.hpp"

namespace {

using namespace tolvane;

// A mod table whose answers the test sets.
struct FakeMods {
    static inline int32_t apply_result = 1;
    static inline int32_t prepare_result = 1;
    static inline int apply_calls = 0, prepare_calls = 0;
    static inline std::string applied_path;
    static inline std::string error = "";
    static inline std::string key_text = "selection-1";
    static inline char key_buffer[64];
    static inline bool throw_in_prepare = false;
    // Atomic because the loop that reads it runs in the job's apply, while reset writes it from
    // the test.
    static inline std::atomic<bool> release{false};
    static inline float report_value = 0.5f;

    // Call counts and results would otherwise carry over from the previous test. The key buffer
    // needs no reset, since state_key rewrites it on every call.
    static void reset() {
        apply_result = prepare_result = 1;
        apply_calls = prepare_calls = 0;
        applied_path.clear();
        error.clear();
        key_text = "selection-1";
        throw_in_prepare = false;
        release = false;
        report_value = 0.5f;
    }
    static int32_t apply(void*, const char* path) {
        ++apply_calls;
        applied_path = path;
        return apply_result;
    }
    static const char* last_error(void*) { return error.c_str(); }
    static int32_t prepare(void*, const char*) {
        // Counted before the throw, so a preparation that fails by exception still shows up in the
        // count.
        ++prepare_calls;
        if (throw_in_prepare) throw std::runtime_error("catalog is gone");
        return prepare_result;
    }
    // One buffer reused for every selection.
    static const char* state_key(void*) {
        std::snprintf(key_buffer, sizeof key_buffer, "%s", key_text.c_str());
        return key_buffer;
    }
    // Reports until cancelled or released; returns apply_result.
    static int32_t apply_with_progress(void*, const char* path, ModProgressFunction progress, void* job) {
        ++apply_calls;
        applied_path = path;
        while (!release) {
            // The callback returns 0 once the job is cancelled, which ends the loop. The result is
            // still apply_result, so a cancelled apply can report success and the job has to look
            // at its own cancel flag.
            if (!progress(job, report_value, "Unpacking")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return apply_result;
    }
};

// Members not set here stay null, among them apply_with_progress. A job from this table therefore
// cannot be cancelled unless the test adds that function.
ModServiceTable prepared_table() {
    ModServiceTable t{};
    t.apply_for_rom = FakeMods::apply;
    t.last_error = FakeMods::last_error;
    t.prepare_before_play = 1;
    t.prepare = FakeMods::prepare;
    t.state_key = FakeMods::state_key;
    return t;
}

// The model keeps the bare table pointer, so the table must outlive the model. The zero fill comes
// first because it would wipe the fields set after it.
std::unique_ptr<LauncherModel> model_with(const ModServiceTable* table) {
    auto m = std::make_unique<LauncherModel>();
    std::memset(m.get(), 0, sizeof *m);
    m->mod_table = table;
    std::strcpy(m->content_path, "game.gba");
    m->has_content = 1;
    return m;
}

// Runs the owner's frame step until the job is collected.
LauncherCommitOutcome run_frames(LauncherModel* m, LauncherModCommitJob& job, bool close = false) {
    // With at least 1 ms per round this waits 20 seconds or more before giving up. A job that
    // never ends then returns kCommitRunning, and the caller's comparison fails instead of the
    // test hanging.
    for (int i = 0; i < 20000; ++i) {
        LauncherCommitOutcome outcome = launcher_mod_commit_frame(m, &job, close);
        if (outcome != kCommitRunning) return outcome;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return kCommitRunning;
}

TEST(ModCommitJob, ArmIsRefusedWhileRunningOrWithoutApply) {
    LauncherModCommitJob job;
    // Without an apply function there is nothing to run, so arming is refused and the job stays
    // idle.
    EXPECT_FALSE(job.arm(nullptr, nullptr, nullptr, "a.gba", nullptr));
    EXPECT_FALSE(job.running);
    ASSERT_TRUE(job.arm(FakeMods::apply, FakeMods::last_error, nullptr, nullptr, nullptr));
    EXPECT_TRUE(job.running);
    EXPECT_TRUE(job.start_requested);
    EXPECT_EQ(job.content_path, "");  // a null path counts as empty
    // The refused second call must leave the armed job untouched: "other.gba" may not replace the
    // empty path.
    EXPECT_FALSE(job.arm(FakeMods::apply, nullptr, nullptr, "other.gba", nullptr));
    EXPECT_EQ(job.content_path, "");
    // An armed job has no fraction to show yet, and -1 marks that.
    EXPECT_FLOAT_EQ(job.progress, -1.0f);
}

TEST(ModCommitJob, ReportProgressStoresOnlyFractions) {
    LauncherModCommitJob job;
    struct Case { float value; float stored; };
    // Both ends of the range 0 to 1 count as fractions. Values outside it and NaN are stored as
    // -1, the mark for unknown progress.
    const Case cases[] = {{1.5f, -1.0f}, {-0.1f, -1.0f}, {NAN, -1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.3f, 0.3f}};
    for (const Case& c : cases) {
        // A bad fraction does not stop the apply: the result stays 1, meaning go on, as long as
        // nobody cancelled.
        EXPECT_EQ(LauncherModCommitJob::report_progress(&job, c.value, "step"), 1);
        EXPECT_FLOAT_EQ(job.progress, c.stored) << c.value;
    }
    LauncherModCommitJob::report_progress(&job, 0.5f, nullptr);
    EXPECT_STREQ(job.status, "");
    std::string long_text(2000, 's');
    LauncherModCommitJob::report_progress(&job, 0.5f, long_text.c_str());
    // The text is cut to 1023 characters plus the terminator instead of running past the buffer.
    EXPECT_EQ(std::strlen(job.status), 1023u);
    // From here a report returns 0 and stores nothing, so 0.5 and the long text stay in place of
    // 0.9 and "late".
    job.cancel = true;
    EXPECT_EQ(LauncherModCommitJob::report_progress(&job, 0.9f, "late"), 0);
    EXPECT_FLOAT_EQ(job.progress, 0.5f);
    EXPECT_EQ(std::strlen(job.status), 1023u);
}

TEST(ModCommitJob, WorkerFailureTexts) {
    // A null text marks the case where only the length of the cut message is checked. An empty
    // error from the table gives the general message, and a success leaves the job's error empty
    // even if the table has a text.
    struct Case { int32_t result; const char* error; const char* text; };
    std::string long_error(2000, 'e');
    const Case cases[] = {
        {0, "", "The mod operation failed."},
        {0, "Missing voice asset.", "Missing voice asset."},
        {0, long_error.c_str(), nullptr},
        {1, "ignored", ""},
    };
    for (const Case& c : cases) {
        FakeMods::reset();
        FakeMods::apply_result = c.result;
        FakeMods::error = c.error;
        auto m = model_with(nullptr);
        LauncherModCommitJob job;
        ASSERT_TRUE(job.arm(FakeMods::apply, FakeMods::last_error, nullptr, "game.gba", nullptr));
        // With this set, a successful apply ends in kCommitStartGame. A failure ignores it and
        // switches the view to the mods page.
        job.launch_after = true;
        LauncherCommitOutcome outcome = run_frames(m.get(), job);
        EXPECT_FALSE(job.running);
        if (c.text) {
            EXPECT_STREQ(job.error, c.text);
        } else {
            EXPECT_EQ(std::strlen(job.error), 1023u);
        }
        EXPECT_EQ(outcome, c.result ? kCommitStartGame : kCommitFailed);
        EXPECT_EQ(m->view, c.result ? kViewDashboard : kViewMods);
    }
}

TEST(ModCommitJob, PrepareCommitsAtOnceOrArmsTheJob) {
    FakeMods::reset();
    ModServiceTable t = prepared_table();
    LauncherModCommitJob job;
    // The results used here are 1 for ready at once, 2 for a job armed to do the apply, and 3 for
    // refused or failed.
    EXPECT_EQ(job.prepare(&t, "game.gba", true), 1);
    EXPECT_FALSE(job.running);

    FakeMods::prepare_result = 0;  // the apply is needed; without a progress word it cannot be cancelled
    EXPECT_EQ(job.prepare(&t, "game.gba", true), 2);
    EXPECT_TRUE(job.running);
    EXPECT_EQ(job.apply_with_progress, nullptr);
    EXPECT_EQ(job.prepare(&t, "game.gba", true), 3);  // one at a time
    auto m = model_with(&t);
    EXPECT_EQ(run_frames(m.get(), job), kCommitStartGame);
    EXPECT_EQ(FakeMods::apply_calls, 1);

    // Neither 1 nor 0, so it counts as a failure, and the message comes from last_error.
    FakeMods::prepare_result = 7;
    FakeMods::error = "Feature conflict.";
    EXPECT_EQ(job.prepare(&t, "game.gba", false), 3);
    EXPECT_STREQ(job.launch_message, "Feature conflict.");
    // The exception must not leave prepare. Its text becomes the message, ahead of "Feature
    // conflict.", which the table would still report.
    FakeMods::throw_in_prepare = true;
    EXPECT_EQ(job.prepare(&t, "game.gba", false), 3);
    EXPECT_STREQ(job.launch_message, "catalog is gone");
    EXPECT_TRUE(job.launch_failed);
}

TEST(ModCommitJob, PlayCommitsDirectlyWithoutPreparation) {
    FakeMods::reset();
    // prepare_before_play stays 0, so play calls the apply itself and returns the final outcome
    // without any frame step.
    ModServiceTable t{};
    t.apply_for_rom = FakeMods::apply;
    t.last_error = FakeMods::last_error;
    auto m = model_with(&t);
    // When a patched file is set, the apply gets that path and not content_path, which is
    // "game.gba" here.
    std::strcpy(m->patched_rom_path, "cache/patched.gba");
    LauncherModCommitJob job;
    std::strcpy(m->mods_message, "old");
    EXPECT_EQ(launcher_mod_commit_play(m.get(), &job), kCommitStartGame);
    EXPECT_EQ(FakeMods::applied_path, "cache/patched.gba");  // the launch path
    EXPECT_STREQ(m->mods_message, "");
    FakeMods::apply_result = 0;
    EXPECT_EQ(launcher_mod_commit_play(m.get(), &job), kCommitFailed);
    EXPECT_STREQ(m->mods_message, "The mod operation failed.");
    EXPECT_EQ(launcher_mod_commit_play(m.get(), nullptr), kCommitFailed);
    // With no mod table there is nothing to commit, so the game starts although apply_result is
    // still 0.
    auto bare = model_with(nullptr);
    EXPECT_EQ(launcher_mod_commit_play(bare.get(), &job), kCommitStartGame);
}

TEST(ModCommitJob, CancelledPreparationDoesNotStartTheGame) {
    FakeMods::reset();
    ModServiceTable t = prepared_table();
    t.prepare = nullptr;  // straight to the job
    t.apply_with_progress = FakeMods::apply_with_progress;
    auto m = model_with(&t);
    LauncherModCommitJob job;
    ASSERT_EQ(launcher_mod_commit_play(m.get(), &job), kCommitRunning);
    // Arming only sets start_requested, so a frame step has to come before the wait for the first
    // apply call below.
    EXPECT_EQ(launcher_mod_commit_frame(m.get(), &job, false), kCommitRunning);
    // Waits, for a limited number of rounds, until the apply has been entered, so that the cancel
    // reaches a running apply.
    for (int i = 0; i < 2000 && FakeMods::apply_calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    launcher_mod_commit_cancel(&job);  // the apply itself still succeeds
    EXPECT_EQ(run_frames(m.get(), job), kCommitFailed);
    EXPECT_STREQ(m->mods_message, "Preparation canceled.");
    EXPECT_EQ(m->view, kViewMods);
}

TEST(ModCommitJob, ClosingDuringAJobWaitsForItsEnd) {
    FakeMods::reset();
    ModServiceTable t = prepared_table();
    t.prepare = nullptr;
    t.apply_with_progress = FakeMods::apply_with_progress;
    auto m = model_with(&t);
    LauncherModCommitJob job;
    ASSERT_EQ(launcher_mod_commit_play(m.get(), &job), kCommitRunning);
    // A close request while running is kept and cancels the cancellable apply.
    EXPECT_EQ(launcher_mod_commit_frame(m.get(), &job, true), kCommitRunning);
    EXPECT_TRUE(job.closing);
    // These frames pass close as false, yet the outcome is kCommitClose, because the earlier
    // request was kept in closing. It also wins over the cancel text, so the message stays empty.
    EXPECT_EQ(run_frames(m.get(), job), kCommitClose);
    EXPECT_FALSE(job.running);
    EXPECT_STREQ(m->mods_message, "");

    // Without a progress word nothing can cancel: the window waits for the apply.
    FakeMods::reset();
    t.apply_with_progress = nullptr;
    LauncherModCommitJob plain;
    ASSERT_EQ(launcher_mod_commit_play(m.get(), &plain), kCommitRunning);
    // Close is requested on every frame here, but the cancel flag stays false and the outcome
    // arrives only after the one apply has returned.
    EXPECT_EQ(run_frames(m.get(), plain, true), kCommitClose);
    EXPECT_FALSE(plain.cancel);
    EXPECT_EQ(FakeMods::apply_calls, 1);
}

TEST(ModCommitJob, AutomaticPreparationFollowsTheSelectionText) {
    FakeMods::reset();
    ModServiceTable t = prepared_table();
    auto m = model_with(&t);
    LauncherModCommitJob job;
    EXPECT_EQ(launcher_mod_commit_auto_prepare(m.get(), &job), kCommitNothing);
    EXPECT_EQ(FakeMods::prepare_calls, 1);
    EXPECT_EQ(launcher_mod_commit_auto_prepare(m.get(), &job), kCommitNothing);
    EXPECT_EQ(FakeMods::prepare_calls, 1);  // same selection
    // The table reuses its key buffer: a new selection must still be prepared.
    FakeMods::key_text = "selection-2";
    // Both keys come back at the same address, so the job has to compare the text with a copy of
    // its own. Comparing pointers would miss the change.
    launcher_mod_commit_auto_prepare(m.get(), &job);
    EXPECT_EQ(FakeMods::prepare_calls, 2);
    std::strcpy(m->content_path, "other.gba");
    launcher_mod_commit_auto_prepare(m.get(), &job);
    EXPECT_EQ(FakeMods::prepare_calls, 3);

    // A failed preparation is not retried for the same table and path.
    FakeMods::throw_in_prepare = true;
    FakeMods::key_text = "selection-3";
    EXPECT_EQ(launcher_mod_commit_auto_prepare(m.get(), &job), kCommitFailed);
    EXPECT_STREQ(m->mods_message, "catalog is gone");
    // The fourth call was the one that threw. Asking again with the same path adds no fifth.
    launcher_mod_commit_auto_prepare(m.get(), &job);
    EXPECT_EQ(FakeMods::prepare_calls, 4);
    m->game_running = 1;  // RESUME: nothing automatic
    FakeMods::throw_in_prepare = false;
    // A new path would normally trigger a preparation, so the unchanged count shows that the
    // running game is what blocks it.
    std::strcpy(m->content_path, "third.gba");
    launcher_mod_commit_auto_prepare(m.get(), &job);
    EXPECT_EQ(FakeMods::prepare_calls, 4);
}

struct FeatureTable {
    static inline std::vector<ModFeatureInfo> features;
    static int32_t count(void*) { return int32_t(features.size()); }
    static int32_t get(void*, int32_t i, ModFeatureInfo* out) {
        if (i < 0 || i >= count(nullptr)) return 0;
        *out = features[size_t(i)];
        return 1;
    }
};

ModFeatureInfo feature(const char* package, int developer_only, int enabled) {
    ModFeatureInfo f{};
    std::strcpy(f.package_id, package);
    f.developer_only = developer_only;
    f.enabled = enabled;
    return f;
}

TEST(ModCommitJob, DeveloperOnlyFeaturesFollowTheLock) {
    ModServiceTable t{};
    t.feature_count = FeatureTable::count;
    t.get_feature = FeatureTable::get;
    // The cases below address these by index: 0 is enabled and developer-only, 1 is disabled and
    // developer-only, 3 is disabled but open to everyone.
    FeatureTable::features = {feature("tools", 1, 1), feature("tools", 1, 0), feature("mixed", 1, 1),
                              feature("mixed", 0, 0), feature("plain", 0, 0)};
    struct Case { uint32_t lock; int index; bool locked, available; };
    // Only developer-only features can be locked. Such a feature is available when it is enabled
    // and the lock is off, while an ordinary one is available even when disabled, as index 3 shows
    // under both lock values.
    const Case cases[] = {
        {0, 0, false, true}, {0, 1, false, false}, {0, 3, false, true},
        {1, 0, true, false}, {1, 1, true, false}, {1, 3, false, true},
    };
    for (const Case& c : cases) {
        t.developer_lock = c.lock;
        const ModFeatureInfo& f = FeatureTable::features[size_t(c.index)];
        EXPECT_EQ(launcher_mod_feature_locked(&t, &f), c.locked) << c.lock << " " << c.index;
        EXPECT_EQ(launcher_mod_feature_available(&t, &f), c.available) << c.lock << " " << c.index;
    }
    t.developer_lock = 0;
    EXPECT_TRUE(launcher_mod_package_usable(&t, "tools"));
    // Of the five, only the disabled developer-only "tools" entry drops out. With the lock on, the
    // two ordinary entries remain.
    EXPECT_EQ(launcher_mod_count_available_features(&t), 4);
    t.developer_lock = 1;
    EXPECT_FALSE(launcher_mod_package_usable(&t, "tools"));
    // One ordinary feature is enough to keep a package usable under the lock. A package without
    // any features, such as "nobody", is usable too.
    EXPECT_TRUE(launcher_mod_package_usable(&t, "mixed"));
    EXPECT_TRUE(launcher_mod_package_usable(&t, "nobody"));
    EXPECT_EQ(launcher_mod_count_available_features(&t), 2);
    EXPECT_FALSE(launcher_mod_feature_available(&t, nullptr));
    EXPECT_FALSE(launcher_mod_feature_locked(nullptr, &FeatureTable::features[0]));
    EXPECT_EQ(launcher_mod_count_available_features(nullptr), 0);
}

} // namespace
