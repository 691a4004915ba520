#pragma once
// Committing the chosen mods for the content when PLAY is pressed: at once
// through the mod table, or, when the table asks for it, on one worker
// thread while the window shows a "Preparing game" modal with progress and
// Cancel. Also which mod features the launcher may show and switch.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

struct ModServiceTable;
struct ModFeatureInfo;

using ModApplyFunction = int32_t (*)(void* context, const char* content_path);
using ModProgressFunction = int (*)(void* job, float progress, const char* status);
using ModApplyWithProgressFunction = int32_t (*)(void* context, const char* content_path,
                                                 ModProgressFunction progress, void* job);
using ModErrorTextFunction = const char* (*)(void* context);

struct LauncherModCommitJob {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::mutex mutex;  // guards progress and status
    float progress = -1.0f;
    char status[1024] = {};
    bool running = false;
    bool start_requested = false;
    bool succeeded = false;
    ModApplyFunction apply = nullptr;
    ModApplyWithProgressFunction apply_with_progress = nullptr;
    ModErrorTextFunction error_text = nullptr;
    void* context = nullptr;
    std::string content_path;
    char error[1024] = {};
    const ModServiceTable* launch_table = nullptr;
    std::string launch_path;
    // The state key is kept as text: a table may reuse one buffer for a new
    // selection or hand out a fresh copy of the same one.
    std::string launch_state_key;
    bool launch_has_key = false;
    bool launch_begun = false;
    bool launch_after = false;
    bool launch_failed = false;
    char launch_message[1024] = {};
    bool closing = false;

    LauncherModCommitJob() = default;
    LauncherModCommitJob(const LauncherModCommitJob&) = delete;
    LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
    // Cancels a cancellable apply and waits for the worker.
    ~LauncherModCommitJob();

    bool arm(ModApplyFunction apply, ModErrorTextFunction error_text, void* context, const char* content_path,
             ModApplyWithProgressFunction apply_with_progress);
    void start();
    static int report_progress(void* job, float progress, const char* status);
    bool begin(const ModServiceTable* table, const char* content_path, const char* state_key);
    // 1 committed, 2 the job is armed, 3 failure.
    int prepare(const ModServiceTable* table, const char* content_path, bool launch_after);

private:
    void run();
};

// Published by the window loop while it runs, else null.
extern LauncherModCommitJob* g_launch_commit_job;

// What the window loop does after a commit step.
enum LauncherCommitOutcome : int32_t {
    kCommitNothing = 0,  // keep drawing
    kCommitStartGame,    // PLAY goes ahead
    kCommitRunning,      // the modal shows the job
    kCommitFailed,       // the mods page shows the failure
    kCommitClose,        // the window may close now
};

// PLAY pressed, once the ROM patch step allows the launch.
LauncherCommitOutcome launcher_mod_commit_play(LauncherModel* model, LauncherModCommitJob* job);
// Once a frame while no popup is open: prepares a changed selection ahead of PLAY.
LauncherCommitOutcome launcher_mod_commit_auto_prepare(LauncherModel* model, LauncherModCommitJob* job);
// The owner's step each frame: starts an armed job, copies its progress,
// and collects a finished one. A close request while the job runs is kept.
LauncherCommitOutcome launcher_mod_commit_frame(LauncherModel* model, LauncherModCommitJob* job, bool close_requested);
// Cancel button of the modal.
void launcher_mod_commit_cancel(LauncherModCommitJob* job);
// Window loop end: cancels what can be cancelled, waits, unpublishes.
void launcher_mod_commit_finish(LauncherModCommitJob* job);

bool launcher_mod_feature_locked(const ModServiceTable* table, const ModFeatureInfo* feature);
bool launcher_mod_feature_available(const ModServiceTable* table, const ModFeatureInfo* feature);
bool launcher_mod_package_usable(const ModServiceTable* table, const char* package_id);
int32_t launcher_mod_count_available_features(const ModServiceTable* table);
// The first feature of the table that `match` accepts, in *out; false when
// none does or the table lists no features.
bool launcher_mod_find_feature(const ModServiceTable* table, const std::function<bool(const ModFeatureInfo&)>& match,
                               ModFeatureInfo* out);

} // namespace tolvane
