/*
 * Commits the selected mods through the host's mod table, either on the calling thread or as a job
 * on one worker thread. arm fills the job, launcher_mod_commit_frame starts the worker and later
 * joins it, and run leaves its result in succeeded and error before it sets done. begin records
 * the table, path and state key of the latest preparation, so the automatic step can skip a
 * selection it has already tried. When a job is present, failures end in show_failure, which
 * switches to the mods page.
 */
#include "launcher/core/mod_commit_job.hpp"

#include <cmath>
#include <exception>
#include <memory>

#include "launcher/core/launcher_text_util.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

LauncherModCommitJob* g_launch_commit_job = nullptr;

namespace {

constexpr const char* kFailed = "The mod operation failed.";

// Null becomes an empty text, so callers can pass on a callback's string unchecked.
void put(char (&dest)[1024], const char* text) { launcher_copy_text(dest, text ? text : ""); }

void put_exception(char (&dest)[1024], const std::exception& e) {
    put(dest, e.what() && *e.what() ? e.what() : kFailed);
}

// Reads the text of the table's latest failure, so call it right after the failing call. The
// result is borrowed from the table; callers copy it into their own buffer at once.
const char* table_error(const ModServiceTable* t) {
    const char* text = t->last_error ? t->last_error(t->context) : nullptr;
    return text && *text ? text : kFailed;
}

// launch_message holds failures from the preparing side and wins over error, which the worker
// fills. It therefore has to be cleared before a new attempt, or an old text would hide the
// worker's. The fixed return value lets callers return this call directly.
LauncherCommitOutcome show_failure(LauncherModel* m, LauncherModCommitJob* job) {
    launcher_copy_text(m->mods_message, job->launch_message[0] ? job->launch_message : job->error);
    launcher_model_set_view(m, kViewMods);
    return kCommitFailed;
}

// Preparing ahead of PLAY needs the whole set: the table must ask for it, give a key to detect
// changes, and be able both to prepare and to apply.
bool offers_prepared_play(const ModServiceTable* t) {
    return t && t->prepare_before_play && t->apply_for_rom && t->prepare && t->state_key;
}

// The table's state key, or false when fetching it threw.
bool fetch_state_key(const ModServiceTable* t, LauncherModCommitJob* job, const char** key) {
    try {
        *key = t->state_key(t->context);
        return true;
    } catch (const std::exception& e) {
        put_exception(job->launch_message, e);
    } catch (...) {
        put(job->launch_message, "The mod preparation callback raised an exception.");
    }
    return false;
}

// launch_begun keeps a fresh job's default fields from passing as an earlier attempt. The path
// must not be null, as it is compared with a std::string.
bool same_launch(const LauncherModCommitJob* job, const ModServiceTable* t, const char* path) {
    return job->launch_begun && job->launch_table == t && job->launch_path == path;
}

} // namespace

// The worker uses this object's members, and destroying a joinable std::thread ends the program,
// so the wait is required. Only an apply with a progress callback can notice cancel; a plain one
// runs to its end first.
LauncherModCommitJob::~LauncherModCommitJob() {
    if (apply_with_progress) cancel = true;
    if (thread.joinable()) thread.join();
    // Cleared only if it still points here, so a different published job is left alone.
    if (g_launch_commit_job == this) g_launch_commit_job = nullptr;
}

// Readies the job without starting a thread: running is set now, and the next
// launcher_mod_commit_frame sees start_requested and starts the worker. Returns false while a job
// is running or when there is no apply function.
bool LauncherModCommitJob::arm(ModApplyFunction apply_function, ModErrorTextFunction error_function,
                               void* context_value, const char* path, ModApplyWithProgressFunction progress_function) {
    if (running || !apply_function) return false;
    try {
        // The worker reads the path later, when the caller's buffer may have changed, so the job
        // keeps a copy.
        content_path = path ? path : "";
    } catch (const std::exception& e) {
        put_exception(error, e);
        return false;
    }
    apply = apply_function;
    error_text = error_function;
    context = context_value;
    apply_with_progress = progress_function;
    cancel = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // -1 stands for progress that is not known; report_progress uses the same value.
        progress = -1.0f;
        status[0] = 0;
    }
    error[0] = 0;
    succeeded = false;
    done = false;
    running = true;
    start_requested = true;
    return true;
}

void LauncherModCommitJob::start() {
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::exception& e) {
        put_exception(error, e);
        // If no thread can be created, the job is marked done with succeeded still false from arm,
        // so the frame step reports it like any failed apply.
        done.store(true, std::memory_order_release);
    }
}

// Body of the worker thread. Exceptions are caught here because one that leaves a thread's
// function ends the program.
void LauncherModCommitJob::run() {
    try {
        int32_t result = apply_with_progress ? apply_with_progress(context, content_path.c_str(), report_progress, this)
                                             : apply(context, content_path.c_str());
        succeeded = result != 0;
        if (!succeeded) {
            const char* text = error_text ? error_text(context) : nullptr;
            put(error, text && *text ? text : kFailed);
        }
    } catch (const std::exception& e) {
        succeeded = false;
        put_exception(error, e);
    } catch (...) {
        succeeded = false;
        put(error, "The mod operation raised an exception.");
    }
    // Must stay the last write. This release store pairs with the acquire load in
    // launcher_mod_commit_frame, which makes succeeded and error, both plain fields, readable
    // there.
    done.store(true, std::memory_order_release);
}

// Called by the apply function from inside its work; 0 asks it to stop and 1 to go on. Cancel is
// read again at the end, since it may be set while this call waits for the lock or copies the
// text.
int LauncherModCommitJob::report_progress(void* job_pointer, float value, const char* text) {
    auto* job = static_cast<LauncherModCommitJob*>(job_pointer);
    if (!job || job->cancel) return 0;
    std::lock_guard<std::mutex> lock(job->mutex);
    // 0.5 is kept, while 1.5 or -2 becomes -1.
    job->progress = value >= 0.0f && value <= 1.0f ? value : -1.0f;  // NaN fails both tests
    put(job->status, text);
    return job->cancel ? 0 : 1;
}

bool LauncherModCommitJob::begin(const ModServiceTable* table, const char* path, const char* state_key) {
    try {
        launch_path = path ? path : "";
        // Kept apart from the text so that a null key and an empty key remain different
        // selections.
        launch_has_key = state_key != nullptr;
        launch_state_key = state_key ? state_key : "";
    } catch (const std::exception& e) {
        put_exception(launch_message, e);
        return false;
    }
    launch_table = table;
    // Set only after the strings were copied, since a failed copy returns earlier.
    launch_begun = true;
    launch_failed = false;
    return true;
}

// The table's own result is read as 1 for nothing left to apply, 0 for an apply still needed, and
// any other value as an error. Only the 0 case goes on to arm the worker.
int LauncherModCommitJob::prepare(const ModServiceTable* table, const char* path, bool launch_after_success) {
    launch_message[0] = 0;
    if (!table || !table->prepare) return 3;
    int32_t result;
    try {
        result = table->prepare(table->context, path);
    } catch (const std::exception& e) {
        put_exception(launch_message, e);
        // A thrown exception sets launch_failed, which holds back the automatic step for this
        // table and path whatever the key is. After an ordinary error the key stored by begin does
        // that, so a changed key is tried again.
        launch_failed = true;
        return 3;
    } catch (...) {
        put(launch_message, "The mod preparation callback raised an exception.");
        launch_failed = true;
        return 3;
    }
    if (result == 1) return 1;
    if (result != 0) {
        put(launch_message, table_error(table));
        return 3;
    }
    // Read when the job ends: true lets the game start, false only leaves the mods prepared.
    launch_after = launch_after_success;
    if (running || !table->apply_for_rom) return 3;
    return arm(table->apply_for_rom, table->last_error, table->context, path, table->apply_with_progress) ? 2 : 3;
}

LauncherCommitOutcome launcher_mod_commit_play(LauncherModel* m, LauncherModCommitJob* job) {
    if (!m) return kCommitNothing;
    const ModServiceTable* t = m->mod_table;
    const char* path = launcher_model_get_launch_content_path(m);
    // Without a job there is no worker to use, so the apply runs here and blocks until it returns.
    if (!job) {
        if (!t || !t->apply_for_rom || t->apply_for_rom(t->context, path)) return kCommitStartGame;
        launcher_copy_text(m->mods_message, table_error(t));
        launcher_model_set_view(m, kViewMods);
        return kCommitFailed;
    }
    if (job->running) return kCommitRunning;
    // Pressing PLAY is an explicit retry, so an earlier failure no longer counts.
    job->launch_failed = false;
    job->launch_message[0] = 0;
    if (!t || !t->apply_for_rom) {
        m->mods_message[0] = 0;
        return kCommitStartGame;
    }
    // Over a running game PLAY reads RESUME and commits at once.
    if (m->game_running || !t->prepare_before_play) {
        if (t->apply_for_rom(t->context, path ? path : "")) {
            m->mods_message[0] = 0;
            return kCommitStartGame;
        }
        put(job->launch_message, table_error(t));
        return show_failure(m, job);
    }
    if (t->prepare && t->state_key) {
        const char* key = nullptr;
        // begin runs before prepare so that even a failed attempt is remembered, and the automatic
        // step does not repeat it on the next frame.
        if (!fetch_state_key(t, job, &key) || !job->begin(t, path, key)) return show_failure(m, job);
        switch (job->prepare(t, path, true)) {
        case 1: m->mods_message[0] = 0; return kCommitStartGame;
        case 2: return kCommitRunning;
        default: return show_failure(m, job);
        }
    }
    // A table without prepare or state_key goes straight to the worker, and the game starts once
    // the apply succeeds.
    job->launch_after = true;
    if (!job->arm(t->apply_for_rom, t->last_error, t->context, path, t->apply_with_progress)) return show_failure(m, job);
    return kCommitRunning;
}

LauncherCommitOutcome launcher_mod_commit_auto_prepare(LauncherModel* m, LauncherModCommitJob* job) {
    if (!m || !job || job->running || m->game_running) return kCommitNothing;
    const ModServiceTable* t = m->mod_table;
    const char* path = launcher_model_get_launch_content_path(m);
    if (!offers_prepared_play(t) || !path[0]) return kCommitNothing;
    // Without this test a callback that throws would be called again on every frame and keep
    // switching the view back to the mods page.
    if (job->launch_failed && same_launch(job, t, path)) return kCommitNothing;
    const char* key = nullptr;
    if (!fetch_state_key(t, job, &key)) {
        // begin clears launch_failed, so the flag has to be set after it. The null key records
        // that no key could be fetched.
        job->begin(t, path, nullptr);
        job->launch_failed = true;
        return show_failure(m, job);
    }
    // Equal means both keys null, or both present with the same text. Contents are compared, not
    // pointers.
    if (same_launch(job, t, path) && job->launch_has_key == (key != nullptr) &&
        (!key || job->launch_state_key == key))
        return kCommitNothing;
    if (!job->begin(t, path, key)) return show_failure(m, job);
    switch (job->prepare(t, path, false)) {
    case 1: m->mods_message[0] = 0; return kCommitNothing;
    case 2: return kCommitRunning;
    default: return show_failure(m, job);
    }
}

LauncherCommitOutcome launcher_mod_commit_frame(LauncherModel* m, LauncherModCommitJob* job, bool close_requested) {
    if (!m || !job) return close_requested ? kCommitClose : kCommitNothing;
    if (!job->running) return close_requested ? kCommitClose : kCommitNothing;
    if (job->start_requested) {
        // Cleared before starting, so the worker is started once per arm.
        job->start_requested = false;
        job->start();
    }
    // Only ever set here, so a close request holds even if later frames pass false.
    if (close_requested) job->closing = true;
    if (!job->done.load(std::memory_order_acquire)) {
        if (job->closing && job->apply_with_progress) job->cancel = true;
        return kCommitRunning;
    }
    // done is the worker's last store, so this wait is short. The thread must be joined before
    // start can assign a new one to the same member.
    if (job->thread.joinable()) job->thread.join();
    job->running = false;
    // Closing is tested before cancel and success, so a finished job leads to closing the window
    // whatever its result was.
    if (job->closing) return kCommitClose;
    if (job->cancel) {
        put(job->launch_message, "Preparation canceled.");
        return show_failure(m, job);
    }
    if (!job->succeeded) return show_failure(m, job);
    m->mods_message[0] = 0;
    return job->launch_after ? kCommitStartGame : kCommitNothing;
}

// Only raises the flag; the job stays running until the worker returns and
// launcher_mod_commit_frame collects it.
void launcher_mod_commit_cancel(LauncherModCommitJob* job) {
    if (job && job->running && job->apply_with_progress) job->cancel = true;
}

void launcher_mod_commit_finish(LauncherModCommitJob* job) {
    if (!job) return;
    if (job->apply_with_progress) job->cancel = true;
    // Blocks until the apply returns, which for a plain apply means its full remaining run.
    if (job->thread.joinable()) job->thread.join();
    if (g_launch_commit_job == job) g_launch_commit_job = nullptr;
}

// ---- Feature gating ----

bool launcher_mod_feature_locked(const ModServiceTable* t, const ModFeatureInfo* f) {
    return f && f->developer_only && t && t->developer_lock;
}

// Ordinary features are available whatever their enabled value. A developer-only one needs both an
// open lock and enabled set.
bool launcher_mod_feature_available(const ModServiceTable* t, const ModFeatureInfo* f) {
    if (!f) return false;
    if (!f->developer_only) return true;
    if (t && t->developer_lock) return false;
    return f->enabled != 0;
}

// A package is refused only when the lock is on and it has features in the table, all of them
// developer-only. One ordinary feature is enough to allow it, and so is having no listed feature
// at all.
bool launcher_mod_package_usable(const ModServiceTable* t, const char* package_id) {
    if (!t || !t->feature_count || !t->get_feature || !package_id || !t->developer_lock) return true;
    int32_t count = t->feature_count(t->context);
    if (count <= 0) return true;
    bool developer_only_seen = false;
    auto info = std::make_unique<ModFeatureInfo>();
    for (int32_t i = 0; i < count; ++i) {
        *info = ModFeatureInfo{};
        if (!t->get_feature(t->context, i, info.get()) || !launcher_text_equal(info->package_id, package_id)) continue;
        if (!info->developer_only) return true;
        developer_only_seen = true;
    }
    return !developer_only_seen;
}

int32_t launcher_mod_count_available_features(const ModServiceTable* t) {
    if (!t || !t->feature_count || !t->get_feature) return 0;
    int32_t count = t->feature_count(t->context), available = 0;
    // One record serves the whole loop and is reset before each call, so fields that the callback
    // leaves alone do not keep the previous feature's values.
    auto info = std::make_unique<ModFeatureInfo>();
    for (int32_t i = 0; i < count; ++i) {
        *info = ModFeatureInfo{};
        if (t->get_feature(t->context, i, info.get()) && launcher_mod_feature_available(t, info.get())) ++available;
    }
    return available;
}

// out doubles as the working record during the search and is blanked when nothing matches, so a
// rejected feature is not left in it. If the table lists no features, the early return leaves out
// untouched.
bool launcher_mod_find_feature(const ModServiceTable* t, const std::function<bool(const ModFeatureInfo&)>& match,
                               ModFeatureInfo* out) {
    if (!t || !t->feature_count || !t->get_feature || !out) return false;
    const int32_t count = t->feature_count(t->context);
    for (int32_t i = 0; i < count; ++i) {
        *out = ModFeatureInfo{};
        if (t->get_feature(t->context, i, out) && match(*out)) return true;
    }
    *out = ModFeatureInfo{};
    return false;
}

} // namespace tolvane
