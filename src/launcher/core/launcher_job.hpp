#pragma once
// One long host job at a time (disc preparation, rebuild, toolchain
// install, FMV optimisation and timing, BIOS preparation, content import) on
// a worker thread; the UI thread polls the outcome into the model each frame.
// Without host job callbacks no job can start.
#include <cstdint>
#include <mutex>
#include <thread>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

enum LauncherJobKind : int32_t {
    kJobPrepareDisc = 0, kJobRebuild, kJobToolchainInstall, kJobOptimizeFmv, kJobFmvTiming,
    kJobBiosPrepare, kJobContentImport
};

// The host calls a worker makes, copied from the model when the job starts
// so that the worker never reads the model.
struct LauncherJobCalls {
    int (*prepare_disc)(const char*, char*, uint64_t, char*, uint64_t);
    LauncherJobCall prepare_disc_progress, rebuild, pgo_optimize, fmv_timing_apply;
    int (*prepare_bios)(const char*, char*, uint64_t, LauncherJobProgress, void*);
    int (*toolchain_ensure)(int32_t, const char*, char*, uint64_t, LauncherJobProgress, void*);
    int32_t (*import_content)(void*, const char*, const char*, const char*, const char*, const char*,
                              void (*)(void*, float, const char*), void*, char*, uint64_t);
    void* import_context;
};

struct LauncherJob {
    LauncherModel* model;  // owner; null when no result is pending
    char path[512];
    char result_path[512];
    char status_text[256];
    char progress_text[256];
    char toolchain_zip[512];
    char package_id[96], feature_id[96], resource_id[96];
    char import_path[1024];
    float progress;  // -1 unknown
    int32_t kind;
    int32_t toolchain_mode;  // 0 from zip, 1 download, 2 download an update
    int32_t result;
    int32_t start_deferred;
    int32_t done;
    int32_t progress_updated;
    LauncherJobCalls calls;
    std::thread worker;  // joined before the next job and when the owner ends
};

extern LauncherJob g_launcher_job;
// Guards progress, progress_text, progress_updated, done and the release of model.
extern std::mutex g_launcher_job_lock;

void job_thread_main(LauncherJob* job);
void job_report_progress(void* job, float progress, const char* text);

void launcher_model_start_disc_prepare(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_start_toolchain_install(LauncherModel* model);
void launcher_model_start_fmv_optimize(LauncherModel* model);
void launcher_model_start_fmv_timing(LauncherModel* model);
void launcher_model_start_bios_prepare(LauncherModel* model);
void launcher_model_start_content_import(LauncherModel* model, const char* package_id, const char* feature_id,
                                         const char* resource_id, const char* file);
void launcher_model_start_deferred_job(LauncherModel* model);
void launcher_model_poll_job(LauncherModel* model);
// Waits for the model's worker and releases the record; the owner calls it
// before the model goes away.
void launcher_model_end_job(LauncherModel* model);

void launcher_model_confirm_bios_switch(LauncherModel* model);
void launcher_model_wizard_generate(LauncherModel* model);
void launcher_model_prepare_bios_for_play(LauncherModel* model);
void launcher_model_skip_toolchain(LauncherModel* model);
void launcher_model_close_wizard_if_ready(LauncherModel* model);

} // namespace tolvane
