/*
 * Runs one long host job at a time on a worker thread and brings its outcome back into the
 * launcher model. A starter fills the single shared record, the worker calls the host's callback
 * and sets `done`, and repeated polling copies progress, joins the worker and applies the result.
 * A finished job may start the next one, as when a prepared disc leads to a rebuild. A BIOS switch
 * stays provisional along the way: the previous path is held until a job succeeds and is put back
 * when one fails.
 */
#include "launcher/core/launcher_job.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/core/remembered_paths.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

// One record serves the whole process. Its `model` field names the owner while a job is claimed,
// and polling or ending with a different model leaves the record alone.
LauncherJob g_launcher_job;
// Guards the progress fields, `done` and the release of `model`. The worker writes its result and
// texts without the lock; they may be read once `done` has been seen under it.
std::mutex g_launcher_job_lock;

namespace {

const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// Clears the record for a new job. A previous worker has set `done` by now
// (its model was polled or ended), so the join does not wait.
void reset_record() {
    LauncherJob& j = g_launcher_job;
    // Join before taking the lock: the worker needs the same lock to set `done`, so joining while
    // holding it could deadlock.
    if (j.worker.joinable()) j.worker.join();
    std::lock_guard<std::mutex> lock(g_launcher_job_lock);
    j.model = nullptr;
    j.path[0] = j.result_path[0] = j.status_text[0] = j.progress_text[0] = j.toolchain_zip[0] = 0;
    j.package_id[0] = j.feature_id[0] = j.resource_id[0] = j.import_path[0] = 0;
    j.progress = -1.0f;
    j.kind = j.toolchain_mode = j.result = j.start_deferred = j.done = j.progress_updated = 0;
    j.calls = LauncherJobCalls{};
}

// Copies the host callbacks into the record so the worker can call them without reading the model.
// The import entries stay null without a mod table, because the reset has cleared them.
void copy_calls(LauncherModel* m) {
    LauncherJobCalls& c = g_launcher_job.calls;
    c.prepare_disc = m->prepare_disc;
    c.prepare_disc_progress = m->prepare_disc_progress;
    c.rebuild = m->rebuild;
    c.pgo_optimize = m->pgo_optimize;
    c.fmv_timing_apply = m->fmv_timing_apply;
    c.prepare_bios = m->prepare_bios;
    c.toolchain_ensure = m->toolchain_ensure;
    if (m->mod_table) {
        c.import_content = m->mod_table->import_content;
        c.import_context = m->mod_table->context;
    }
}

// Starts the thread on the filled record. If the system refuses a thread, the claim is undone:
// `job_running` is cleared so that another job may start, and the record loses its owner. The
// return value lets the deferred start add its own message.
bool create_worker(LauncherModel* m) {
    try {
        // Assigning over a std::thread that is still joinable would terminate the program; the
        // join in reset_record rules that out.
        g_launcher_job.worker = std::thread(job_thread_main, &g_launcher_job);
        return true;
    } catch (const std::system_error&) {
        m->job_running = 0;
        launcher_copy_text(m->launcher_message, "Failed to start prepare thread.");
        m->job_status[0] = 0;
        std::lock_guard<std::mutex> lock(g_launcher_job_lock);
        g_launcher_job.model = nullptr;
        return false;
    }
}

// Claims the record and sets up the model's job display, but starts no thread. That gap lets a
// caller add fields such as the toolchain mode or the import IDs before the worker reads them.
// Such fields must be written after this call, since the reset clears them.
void fill_common(LauncherModel* m, int32_t kind, const char* path, const char* title, const char* status) {
    reset_record();
    LauncherJob& j = g_launcher_job;
    j.model = m;
    j.kind = kind;
    launcher_copy_text(j.path, path ? path : "");
    copy_calls(m);
    m->job_running = 1;
    m->job_spinner = 0;
    m->job_progress = -1.0f;
    m->launcher_message[0] = 0;
    launcher_copy_text(m->job_title, title ? title : "");
    launcher_copy_text(m->job_status, status ? status : "");
}

// For jobs that need nothing beyond a path; the thread starts at once, so nothing may be added to
// the record afterwards.
void start_job(LauncherModel* m, int32_t kind, const char* path, const char* title, const char* status) {
    fill_common(m, kind, path, title, status);
    create_worker(m);
}

// Undoes a provisional BIOS switch. The flag decides, not the saved path, because the previous
// choice may have been empty: going from "" to "b.bin" and failing must give "" back. The BIOS is
// verified again so that the model's BIOS state matches the restored path.
void restore_previous_bios(LauncherModel* m) {
    if (!m->bios_previous_saved) return;
    launcher_copy_text(m->settings.bios_path, m->bios_previous_path);
    m->bios_pending_path[0] = 0;
    m->bios_previous_path[0] = 0;
    m->bios_previous_saved = 0;
    launcher_model_verify_bios(m);
    launcher_model_save_content_paths(m);
}

// Makes a provisional switch final. The settings already hold the new path, so dropping the undo
// data and saving is enough; without a saved switch it does nothing.
void keep_new_bios(LauncherModel* m) {
    if (!m->bios_previous_saved) return;
    m->bios_pending_path[0] = 0;
    m->bios_previous_path[0] = 0;
    m->bios_previous_saved = 0;
    launcher_model_save_content_paths(m);
}

void open_wizard(LauncherModel* m, int32_t page) {
    m->setup_wizard_open = 1;
    m->setup_wizard_page = page;
}

const char* rebuild_text(const LauncherModel* m) { return text_or(m->rebuild_progress_text, "Building game…"); }

// Shared continuation after the user decided about a BIOS.
void continue_after_bios_decision(LauncherModel* m) {
    // Without build tools nothing can be prepared for the new BIOS, so the switch is rolled back
    // at once.
    if (!m->build_tools_present) {
        restore_previous_bios(m);
        m->prepare_after_switch = 0;
        return;
    }
    m->setup_wizard_open = 0;
    m->bios_switch_pending = 0;
    m->bios_not_ready_prompt = 0;
    // A BIOS preparation takes precedence over the toolchain and disc steps below. Once it is
    // started, the poll settles the BIOS switch and decides whether to reopen the wizard.
    if (m->prepare_bios && m->settings.bios_path[0]) {
        launcher_model_start_bios_prepare(m);
        return;
    }
    if (m->toolchain_step) {
        if (m->toolchain_present && m->toolchain_present(m, 0)) m->toolchain_installed = 1;
        if (!m->toolchain_installed) {
            // With the tools missing, the wizard opens on its first page and the provisional BIOS
            // stays selected with its undo data. When no preparation was asked for or required,
            // the switch is undone instead.
            if (m->prepare_after_switch || m->build_required) {
                open_wizard(m, 0);
                m->prepare_after_switch = 0;
            } else {
                restore_previous_bios(m);
            }
            return;
        }
    }
    if (m->has_content && m->content_path[0] && (m->prepare_disc || m->prepare_disc_progress)) {
        launcher_model_save_content_paths(m);
        std::string path = m->content_path;
        launcher_model_start_disc_prepare(m, path.c_str());
        return;
    }
    // No disc is ready to be prepared, so the old BIOS returns and the wizard opens on the page
    // where BIOS and disc are chosen.
    restore_previous_bios(m);
    open_wizard(m, 1);
    m->prepare_after_switch = 0;
}

} // namespace

// Called by host code on the worker thread. NaN becomes -1, the value for unknown progress, and a
// null or empty text keeps the last message while the fraction still changes.
void job_report_progress(void* job, float progress, const char* text) {
    if (!job) return;
    auto* j = static_cast<LauncherJob*>(job);
    std::lock_guard<std::mutex> lock(g_launcher_job_lock);
    j->progress = std::isnan(progress) ? -1.0f : progress;
    if (text && *text) launcher_copy_text(j->progress_text, text);
    j->progress_updated = 1;
}

void job_thread_main(LauncherJob* job) {
    job->result_path[0] = 0;
    job->status_text[0] = 0;
    job->result = 0;
    const LauncherJobCalls& c = job->calls;
    // An out-of-range kind is treated as a disc preparation; the poll applies the same rule, so
    // both sides agree on how to read the result.
    int32_t kind = job->kind < 0 || job->kind > kJobContentImport ? kJobPrepareDisc : job->kind;
    char* status = job->status_text;
    auto missing = [&](const char* text) { launcher_copy_text(job->status_text, text); };
    // A missing callback leaves `result` at 0 and puts its reason in the status text, so the poll
    // reports it like an ordinary failure.
    auto call = [&](LauncherJobCall f, const char* missing_text) {
        if (!f) return missing(missing_text);
        job->result = f(job->path, job->result_path, sizeof job->result_path, status, sizeof job->status_text,
                        job_report_progress, job) != 0;
    };
    switch (kind) {
    case kJobPrepareDisc:
        // The variant with progress wins when the host supplies both.
        if (c.prepare_disc_progress)
            call(c.prepare_disc_progress, "");
        else if (c.prepare_disc)
            job->result = c.prepare_disc(job->path, job->result_path, sizeof job->result_path, status,
                                         sizeof job->status_text) != 0;
        else
            missing("No prepare callback.");
        break;
    case kJobRebuild: call(c.rebuild, "No rebuild callback."); break;
    case kJobOptimizeFmv: call(c.pgo_optimize, "No PGO optimize callback."); break;
    case kJobFmvTiming: call(c.fmv_timing_apply, "No FMV timing optimize callback."); break;
    case kJobToolchainInstall:
        if (!c.toolchain_ensure) {
            missing("No toolchain ensure callback.");
        } else {
            job->result = c.toolchain_ensure(job->toolchain_mode, job->toolchain_zip[0] ? job->toolchain_zip : nullptr,
                                             status, sizeof job->status_text, job_report_progress, job) != 0;
            // This callback yields no path, so a fixed text stands in for one. For toolchain and
            // BIOS jobs the poll looks at `result` alone.
            if (job->result) launcher_copy_text(job->result_path, "ok");
        }
        break;
    case kJobBiosPrepare:
        if (!c.prepare_bios) {
            missing("No BIOS prepare callback.");
        } else {
            job->result = c.prepare_bios(job->path, status, sizeof job->status_text, job_report_progress, job) != 0;
            if (job->result) launcher_copy_text(job->result_path, "ok");
        }
        break;
    case kJobContentImport:
        // The status text stays empty when this callback is missing, which makes the poll use its
        // own failure text. Here `path` is the game image and `import_path` the file being
        // imported.
        if (c.import_content)
            job->result = c.import_content(c.import_context, job->package_id, job->feature_id, job->resource_id,
                                           job->import_path, job->path, job_report_progress, job, status,
                                           sizeof job->status_text);
        break;
    }
    // Setting `done` last, under the lock, is what publishes the results written above; set
    // earlier, the poll could read half-written texts.
    std::lock_guard<std::mutex> lock(g_launcher_job_lock);
    job->done = 1;
}

// ---- Starters ----

void launcher_model_start_disc_prepare(LauncherModel* m, const char* path) {
    if (!m || m->job_running || !(m->prepare_disc_progress || m->prepare_disc) || !path || !*path) return;
    // The argument may point into the model's own content path, which setting the content can
    // overwrite, so a copy is used from here on.
    std::string disc = path;
    if (!m->content_path[0] || !launcher_text_equal(m->content_path, disc.c_str()))
        launcher_model_set_content(m, disc.c_str());
    launcher_model_save_content_paths(m);
    start_job(m, kJobPrepareDisc, disc.c_str(), "", text_or(m->disc_prepare_progress_text, "Preparing disc image…"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->job_running || !m->rebuild) return;
    if (!m->content_path[0]) {
        launcher_copy_text(m->launcher_message, "Select a ROM before rebuilding.");
        return;
    }
    std::string path = m->content_path;
    start_job(m, kJobRebuild, path.c_str(), "", rebuild_text(m));
}

// Settles the toolchain step, by a job if needed. Tools already present suffice unless an update
// is wanted; then the wizard just moves to page 1. Otherwise a zip or permission to download is
// required.
void launcher_model_start_toolchain_install(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->toolchain_step) {
        m->toolchain_installed = 1;
        m->setup_wizard_page = 1;
        return;
    }
    // A skipped update counts as none. With tools installed and an update available but not
    // skipped, this is true and the early exit below is passed over, so the job runs.
    bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
    bool present = false;
    // The host is asked only when the tools are not already known to be installed.
    if (!m->toolchain_installed && m->toolchain_present) present = m->toolchain_present(m, update ? 1 : 0) != 0;
    if (!update && (m->toolchain_installed || present)) {
        m->toolchain_installed = 1;
        m->setup_wizard_page = 1;
        m->launcher_message[0] = 0;
        launcher_copy_text(m->job_status, "Using existing portable toolchain.");
        return;
    }
    if (!m->toolchain_ensure) {
        launcher_copy_text(m->launcher_message, "Toolchain install is not available in this build.");
        return;
    }
    if (!m->toolchain_download_allowed && !m->toolchain_zip_path[0]) {
        launcher_copy_text(m->launcher_message, "Select a trelkit-v1 toolchain zip, or enable automatic download.");
        return;
    }
    const char* title = update ? "Updating build tools…" : "Installing build tools…";
    const char* status = !m->toolchain_download_allowed ? "Installing toolchain from zip…"
                         : update                       ? "Downloading toolchain update…"
                                                        : "Downloading portable cmake/clang…";
    fill_common(m, kJobToolchainInstall, "", title, status);
    // Mode 0 installs from the chosen zip, 1 downloads the tools and 2 downloads an update. The
    // zip wins over the update: with downloads off and an update pending, the mode is still 0.
    g_launcher_job.toolchain_mode = !m->toolchain_download_allowed ? 0 : update ? 2 : 1;
    if (!m->toolchain_download_allowed) launcher_copy_text(g_launcher_job.toolchain_zip, m->toolchain_zip_path);
    create_worker(m);
}

void launcher_model_start_fmv_optimize(LauncherModel* m) {
    if (!m || m->job_running || !m->pgo_optimize) return;
    // Cleared before the content check, so the prompt closes even when the job cannot start for
    // lack of a disc image.
    m->fmv_optimize_prompt = 0;
    if (!m->content_path[0]) {
        launcher_copy_text(m->launcher_message, "Select a disc image before optimizing FMV.");
        return;
    }
    std::string path = m->content_path;
    start_job(m, kJobOptimizeFmv, path.c_str(), "Optimize FMV Playback",
              text_or(m->pgo_progress_text, "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_start_fmv_timing(LauncherModel* m) {
    if (!m || m->job_running || !m->fmv_timing_apply) return;
    m->fmv_timing_prompt = 0;
    if (!m->content_path[0]) {
        launcher_copy_text(m->launcher_message, "Select a disc image before applying FMV timing.");
        return;
    }
    std::string path = m->content_path;
    start_job(m, kJobFmvTiming, path.c_str(), "Apply FMV Timing Opt",
              text_or(m->fmv_timing_progress_text, "Regenerating sources and rebuilding…"));
}

// Uses the path currently in the settings, which may be a provisional choice. The poll then keeps
// it or puts the previous one back.
void launcher_model_start_bios_prepare(LauncherModel* m) {
    if (!m || m->job_running || !m->prepare_bios || !m->settings.bios_path[0]) return;
    std::string path = m->settings.bios_path;
    start_job(m, kJobBiosPrepare, path.c_str(), launcher_model_get_bios_prepare_title(m),
              text_or(m->bios_prepare_progress_text, "Compiling your BIOS for this build…"));
}

// Checks and records an import but leaves the thread unstarted: `start_deferred` waits for
// launcher_model_start_deferred_job. Until then the model counts as busy, so other starters refuse
// and polling finds nothing done.
void launcher_model_start_content_import(LauncherModel* m, const char* package_id, const char* feature_id,
                                         const char* resource_id, const char* file) {
    if (!m || m->job_running || !m->mod_table || !m->mod_table->import_content) return;
    // A patched image takes precedence over the file the user picked.
    const char* content = m->patched_rom_path[0] ? m->patched_rom_path : m->content_path;
    if (!content[0]) {
        launcher_copy_text(m->mods_message, "Select your game image before importing content.");
        return;
    }
    // Over-long texts are refused rather than cut, since a shortened ID or path would name
    // something else. An ID of 95 characters passes and one of 96 does not. Null fails here too,
    // which must happen before `*file` is read.
    auto fits = [](const char* text, size_t max) { return text && std::strlen(text) <= max; };
    if (!fits(package_id, 95) || !fits(feature_id, 95) || !fits(resource_id, 95) || !fits(file, 1023) || !*file ||
        !fits(content, 511)) {
        launcher_copy_text(m->mods_message, "The selected resource path is too long or invalid.");
        return;
    }
    std::string content_path = content;
    fill_common(m, kJobContentImport, content_path.c_str(), "Importing game content",
                "Checking your files and preparing content...");
    LauncherJob& j = g_launcher_job;
    launcher_copy_text(j.package_id, package_id);
    launcher_copy_text(j.feature_id, feature_id);
    launcher_copy_text(j.resource_id, resource_id);
    launcher_copy_text(j.import_path, file);
    j.start_deferred = 1;
}

void launcher_model_start_deferred_job(LauncherModel* m) {
    LauncherJob& j = g_launcher_job;
    if (!m || !m->job_running || j.model != m || !j.start_deferred) return;
    // Cleared before the thread starts, so a second call returns early instead of launching
    // another worker for the same record.
    j.start_deferred = 0;
    if (!create_worker(m)) launcher_copy_text(m->mods_message, "Failed to start prepare thread.");
}

// ---- Poll ----

void launcher_model_poll_job(LauncherModel* m) {
    // Meant to be called repeatedly while a job runs. The spinner moves by 0.02 a call and so
    // wraps after about 50 calls, whatever the worker is doing.
    if (!m || !m->job_running) return;
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0;
    LauncherJob& j = g_launcher_job;
    int32_t kind, result;
    std::string result_path, status;
    {
        // Everything needed later is copied out under the lock, so the join and the follow-up work
        // below run without holding it.
        std::lock_guard<std::mutex> lock(g_launcher_job_lock);
        if (j.model != m) return;
        if (j.progress_updated) {
            // Unknown progress leaves the last fraction on display instead of resetting it.
            if (j.progress >= 0) m->job_progress = j.progress;
            if (j.progress_text[0]) launcher_copy_text(m->job_status, j.progress_text);
            j.progress_updated = 0;
        }
        if (!j.done) return;
        kind = j.kind < 0 || j.kind > kJobContentImport ? kJobPrepareDisc : j.kind;
        result = j.result;
        result_path = j.result_path;
        status = j.status_text;
        j.model = nullptr;
    }
    // `done` was set in the worker's last step, so this waits just for the thread to exit.
    if (j.worker.joinable()) j.worker.join();
    // Reset before the switch, because the disc case can start a rebuild that sets these fields
    // again.
    m->job_running = 0;
    m->job_progress = -1.0f;
    auto fail = [&](const char* fallback) {
        launcher_copy_text(m->launcher_message, status.empty() ? fallback : status.c_str());
    };
    bool reopen_wizard = false;
    switch (kind) {
    case kJobPrepareDisc:
        // Success needs both a non-zero result and a path; a host that reports success without a
        // path is handled as a failure.
        if (result && !result_path.empty()) {
            launcher_model_set_content(m, result_path.c_str());
            m->launcher_message[0] = 0;
            // When a rebuild follows, the BIOS undo data is left alone so that a failed build can
            // still restore the old BIOS. Without a rebuild the work ends here and the new BIOS is
            // kept.
            if (m->rebuild_after_disc_prepare && m->rebuild) {
                launcher_copy_text(m->job_status, text_or(m->disc_ready_text, "Sources ready — starting build…"));
                std::string path = m->content_path;
                start_job(m, kJobRebuild, path.c_str(), "", rebuild_text(m));
            } else {
                keep_new_bios(m);
                m->prepare_after_switch = 0;
                m->build_done = 1;
                launcher_copy_text(m->job_status, text_or(m->disc_ready_text, "Disc ready."));
            }
        } else {
            restore_previous_bios(m);
            m->job_status[0] = 0;
            fail("Disc prepare failed.");
            reopen_wizard = true;
        }
        break;
    case kJobRebuild:
    case kJobOptimizeFmv:
    case kJobFmvTiming: {
        // Picks the texts for the three build kinds, which otherwise share one path: 0 rebuild, 1
        // FMV optimize, 2 FMV timing.
        int which = kind == kJobRebuild ? 0 : kind == kJobOptimizeFmv ? 1 : 2;
        if (result && !result_path.empty()) {
            static const char* const kRestart[] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                                   "FMV timing applied — restarting…"};
            const char* complete[] = {text_or(m->build_complete_text, "Build complete."),
                                      text_or(m->pgo_complete_text, "FMV optimize complete."),
                                      text_or(m->fmv_timing_complete_text, "FMV timing applied.")};
            launcher_copy_text(m->built_program_path, result_path.c_str());
            keep_new_bios(m);
            m->prepare_after_switch = 0;
            // Needed besides keep_new_bios, which saves nothing when no BIOS switch was under way.
            launcher_model_save_content_paths(m);
            m->build_done = 1;
            launcher_copy_text(m->job_status, complete[which]);
            m->launcher_message[0] = 0;
            if (m->restart_after_build) {
                launcher_copy_text(m->job_status, kRestart[which]);
                m->launcher_action = kActionRestart;
            }
        } else {
            static const char* const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
            restore_previous_bios(m);
            m->job_status[0] = 0;
            fail(kFailed[which]);
            reopen_wizard = true;
        }
        break;
    }
    case kJobToolchainInstall:
        m->job_title[0] = 0;
        // Neither outcome settles a provisional BIOS. Success moves the wizard on to page 1, while
        // failure leaves the page as it is and shows the reason.
        if (result) {
            launcher_copy_text(m->job_status, "Build tools ready — continue with BIOS and disc.");
            m->toolchain_installed = 1;
            m->toolchain_update_available = 0;
            m->toolchain_update_skipped = 0;
            m->setup_wizard_page = 1;
            m->launcher_message[0] = 0;
        } else {
            m->job_status[0] = 0;
            fail("Toolchain install failed.");
        }
        break;
    case kJobBiosPrepare:
        m->job_title[0] = 0;
        if (result) {
            keep_new_bios(m);
            launcher_model_verify_bios(m);
            m->launcher_message[0] = 0;
            launcher_copy_text(m->job_status, text_or(m->bios_ready_text, "BIOS ready."));
        } else {
            restore_previous_bios(m);
            m->job_status[0] = 0;
            fail("BIOS prepare failed.");
        }
        // Set for both outcomes: after success the disc step may still be ahead, and after failure
        // the user may need to choose again.
        reopen_wizard = true;
        break;
    case kJobContentImport:
        m->job_title[0] = 0;
        m->job_status[0] = 0;
        // Import messages go to the mods text, not the general launcher message, and the host's
        // own status text is preferred over the fallback.
        launcher_copy_text(m->mods_message, result ? "Content imported. Changes apply on PLAY."
                                           : status.empty() ? "Content import failed; previous selection retained."
                                                            : status.c_str());
        break;
    }
    if (reopen_wizard) {
        // The wizard returns only if the job came from it or a build is mandatory; otherwise the
        // user stays on the current page. The flag serves one job and is cleared either way.
        if (m->prepare_after_switch || m->build_required) open_wizard(m, 1);
        m->prepare_after_switch = 0;
    }
}

// Gives up a job by waiting for it, as there is no cancel: the call blocks until the host callback
// returns, and the outcome is not applied to the model. A deferred job that was not started has no
// thread, so it is released at once.
void launcher_model_end_job(LauncherModel* m) {
    LauncherJob& j = g_launcher_job;
    {
        std::lock_guard<std::mutex> lock(g_launcher_job_lock);
        if (!m || j.model != m) return;
    }
    // The worker only touches the record, never the model, but the record
    // stays owned until the worker is finished.
    if (j.worker.joinable()) j.worker.join();
    std::lock_guard<std::mutex> lock(g_launcher_job_lock);
    j.model = nullptr;
    m->job_running = 0;
}

// ---- Continuations after a BIOS decision ----

void launcher_model_confirm_bios_switch(LauncherModel* m) {
    // Saves the current path before overwriting it. With "a.bin" set and "b.bin" pending, the
    // settings become "b.bin" and "a.bin" is held for restore_previous_bios. The undo flag must be
    // set before continuing, because the continuation may roll back immediately.
    if (!m || m->job_running) return;
    m->bios_switch_pending = 0;
    launcher_copy_text(m->bios_previous_path, m->settings.bios_path);
    launcher_copy_text(m->settings.bios_path, m->bios_pending_path);
    m->bios_previous_saved = 1;
    launcher_model_verify_bios(m);
    continue_after_bios_decision(m);
}

void launcher_model_wizard_generate(LauncherModel* m) {
    if (!m || m->job_running || !launcher_model_bios_needs_prepare(m) || launcher_model_get_generate_blocked_reason(m))
        return;
    // Recorded before continuing, which closes the wizard; the flag is how a later result knows to
    // reopen it.
    if (m->setup_wizard_open) m->prepare_after_switch = 1;
    continue_after_bios_decision(m);
}

// Saves no previous BIOS of its own, so a failure has nothing to put back unless an earlier switch
// is still provisional.
void launcher_model_prepare_bios_for_play(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_not_ready_prompt = 0;
    continue_after_bios_decision(m);
}

// Applies only when working tools are installed and an update is offered. The flag makes a later
// toolchain start treat the update as absent and use the existing tools.
void launcher_model_skip_toolchain(LauncherModel* m) {
    if (!m || !m->toolchain_step || !m->toolchain_installed || !m->toolchain_update_available) return;
    m->toolchain_update_skipped = 1;
    m->setup_wizard_page = 1;
    m->launcher_message[0] = 0;
    launcher_copy_text(m->job_status, "Keeping current toolchain — continue with BIOS and disc.");
}

// Leaves the wizard open until a disc can be prepared, and saves the chosen paths before closing
// it.
void launcher_model_close_wizard_if_ready(LauncherModel* m) {
    if (!launcher_model_can_prepare_disc(m)) return;
    launcher_model_save_content_paths(m);
    m->setup_wizard_open = 0;
    m->job_status[0] = 0;
    m->launcher_message[0] = 0;
}

} // namespace tolvane
