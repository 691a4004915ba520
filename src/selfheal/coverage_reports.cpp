// Report files of the miss path: committed through a temporary file and a
// rename, rewritten at first misses, at an abort and at exit; the exit
// summary and the crash log.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

#include "common/file_io.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/fatal_reports.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"

namespace {

// An empty path means that report is switched off.
struct ReportSettings {
    std::string proposal_path;
    std::string coverage_path;
};
// Allocated once and not deleted, so the paths stay usable while static objects are destroyed at
// exit.
ReportSettings& settings() {
    static auto* s = new ReportSettings();
    return *s;
}

bool g_abort_handler_installed = false;
// Shared by the fatal path and the signal handler: whichever comes first sets it, and the other
// then writes nothing.
volatile sig_atomic_t g_abort_reports_written = 0;
struct sigaction g_previous_abort_action {};

// The reports an abort writes, rendered at each report write beforehand: the
// signal handler only writes and renames these bytes, which is safe inside
// it. Two sets: the handler reads the one published last while the next is
// filled.
struct PreparedFile {
    std::string temp, path, content;
};
struct PreparedReports {
    PreparedFile files[2];
    int count = 0;
};
PreparedReports g_prepared[2];
// Stays -1 until a first set is ready; an abort before that writes no reports from the handler.
std::atomic<int> g_prepared_index{-1};
std::atomic<bool> g_handler_writing{false};
std::mutex g_prepare_lock;

// Fills the set that is not published, then publishes it. The lock orders preparing threads among
// themselves; the handler takes no lock, because it may have interrupted the thread that holds it.
void prepare_abort_reports(const std::string& proposal, const std::string& coverage) {
    std::lock_guard<std::mutex> lock(g_prepare_lock);
    if (g_handler_writing.load()) return;
    // Index -1 gives 0, 0 gives 1 and 1 gives 0, so the published set is not the one being filled.
    const int next = g_prepared_index.load() == 0 ? 1 : 0;
    PreparedReports& set = g_prepared[next];
    set.count = 0;
    const ReportSettings& s = settings();
    for (const auto& [path, content] : {std::pair{&s.proposal_path, &proposal}, std::pair{&s.coverage_path, &coverage}}) {
        if (path->empty()) continue;
        // The temporary name is made here because building it allocates, which the handler must
        // not do. Filled slots are packed from the front: with no proposal path, coverage takes
        // slot 0 and count is 1.
        set.files[set.count++] = {tolvane::unique_temp_path(*path), *path, *content};
    }
    // Published last, once the strings and the count are complete.
    g_prepared_index.store(next);
}

// Async-signal-safe: open, write, close, rename and unlink only.
void write_prepared(const PreparedFile& file) {
    const int fd = open(file.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char* at = file.content.data();
    size_t left = file.content.size();
    while (left != 0) {
        // A write may take fewer bytes than asked: with 100 left and 60 written, the loop goes on
        // at byte 60 with 40 left. An interrupted call is repeated; another error or a zero result
        // leaves `left` above zero, which sends the file to the unlink below.
        const ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        left -= size_t(n);
    }
    // The rename happens after a complete write and a successful close, so a failure leaves the
    // earlier report in place.
    if (close(fd) == 0 && left == 0 && rename(file.temp.c_str(), file.path.c_str()) == 0) return;
    unlink(file.temp.c_str());
}

// The reports of an abort are written once, by the fatal path before it
// aborts or else by the signal handler.
void write_abort_reports_once() {
    if (g_abort_reports_written) return;
    // Set before the write, so an abort raised while the reports are being written does not start
    // them again from the handler.
    g_abort_reports_written = 1;
    self_heal_write_reports("abort");
}

} // namespace

bool self_heal_write_report_file(const std::string& path, const std::string& content, const char* label) {
    const std::string temp = tolvane::unique_temp_path(path);
    std::FILE* file = std::fopen(temp.c_str(), "wbe");
    if (!file) {
        std::fprintf(stderr, "self_heal: could not open %s for the %s\n", temp.c_str(), label);
        return false;
    }
    const size_t written = std::fwrite(content.data(), 1, content.size(), file);
    // Buffered bytes may reach the disk as late as the close, so a failed close counts as a failed
    // write.
    const bool closed = std::fclose(file) == 0;
    if (written != content.size() || !closed) {
        std::fprintf(stderr, "self_heal: could not write %s for the %s%s%s\n", path.c_str(), label, "", "");
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved at once, since the calls that follow may change errno.
        const int error = errno;
        std::fprintf(stderr, "self_heal: could not write %s for the %s%s%s\n", path.c_str(), label, ": ",
                     std::strerror(error));
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

void self_heal_write_reports(const char* reason) {
    const ReportSettings& s = settings();
    if (s.proposal_path.empty() && s.coverage_path.empty()) return;
    const std::string proposal = s.proposal_path.empty() ? std::string() : write_miss_toml_proposal();
    if (!s.proposal_path.empty()) self_heal_write_report_file(s.proposal_path, proposal, "miss proposal");
    if (!s.coverage_path.empty())
        self_heal_write_report_file(s.coverage_path, coverage_json(reason) + "\n", "coverage summary");
    // The abort version is rendered on every ordinary write, with "abort" as its reason, so a
    // later signal finds text as recent as the last report. The proposal is reused, as it does not
    // depend on the reason.
    if (g_abort_handler_installed && std::strcmp(reason, "abort") != 0)
        prepare_abort_reports(proposal, s.coverage_path.empty() ? std::string() : coverage_json("abort") + "\n");
}

namespace {

// First misses come in bursts while a game warms up, and each report lists
// every miss: they are rewritten at most once per gap, a first miss within
// it leaves them due for the next first miss or drain past it.
constexpr int64_t kFirstMissReportGapNs = 250000000;
int64_t g_first_miss_written_ns = 0;
// Kept apart from the time, so the first miss is written whatever the clock reads.
bool g_first_miss_written = false;
bool g_reports_due = false;

int64_t steady_ns() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The gap runs from the time passed in, taken before the reports are written.
void write_first_miss_reports(int64_t now) {
    g_first_miss_written = true;
    g_first_miss_written_ns = now;
    g_reports_due = false;
    self_heal_write_reports("running");
}

} // namespace

// With misses at 0, 100 and 260 ms, the first writes, the second marks the reports due, and the
// third writes again and clears the mark.
void self_heal_first_miss_reports() {
    const int64_t now = steady_ns();
    if (g_first_miss_written && now - g_first_miss_written_ns < kFirstMissReportGapNs) {
        g_reports_due = true;
        return;
    }
    write_first_miss_reports(now);
}

bool self_heal_reports_due() { return g_reports_due; }
const bool* self_heal_reports_due_flag() { return &g_reports_due; }

// Reports still inside the gap stay due, so calling this often is cheap.
void self_heal_write_due_reports() {
    if (!g_reports_due) return;
    const int64_t now = steady_ns();
    if (now - g_first_miss_written_ns >= kFirstMissReportGapNs) write_first_miss_reports(now);
}

void self_heal_on_abort_signal(int signal_number) {
    if (!g_abort_reports_written) {
        g_abort_reports_written = 1;
        // Raised before the index is read, so a preparation that starts later leaves the sets
        // alone.
        g_handler_writing.store(true);
        const int index = g_prepared_index.load();
        if (index >= 0)
            for (int i = 0; i < g_prepared[index].count; ++i) write_prepared(g_prepared[index].files[i]);
    }
    // The earlier action is put back before the signal is raised again, so the process ends as it
    // would have without this handler. SIGABRT is blocked while the handler runs, so the raised
    // one arrives on return.
    sigaction(SIGABRT, &g_previous_abort_action, nullptr);
    raise(signal_number);
}

void self_heal_configure_reports(const char* proposal_path, const char* coverage_path) {
    settings() = {proposal_path ? proposal_path : "", coverage_path ? coverage_path : ""};
    // A second call changes the paths but does not install again; otherwise the saved action would
    // become this handler itself and the raise would come back here.
    if (!g_abort_handler_installed) {
        struct sigaction action {};
        action.sa_handler = self_heal_on_abort_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGABRT, &action, &g_previous_abort_action);
        g_abort_handler_installed = true;
    }
    // Written after the handler is in place, so this first write also prepares the abort set.
    self_heal_write_reports("running");
}

void self_heal_print_coverage_summary(const char* proposal_path) {
    uint64_t healed = 0, calls = 0, inflight = 0, failed = 0;
    self_heal_stats(&healed, &calls, &inflight, &failed);
    const auto& map = dispatch_miss_map();
    // FULLY_STATIC needs all three to be zero: no healed native, no recorded miss and no
    // interpreted instruction.
    if (healed == 0 && map.empty() && g_runtime_interpreted_insns == 0) {
        std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
        return;
    }
    std::printf("self_heal_coverage=NOT_STATIC dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu "
                "native_calls=%llu inflight=%llu failed=%llu\n",
                map.size(), (unsigned long long)g_runtime_interpreted_insns, (unsigned long long)healed,
                (unsigned long long)calls, (unsigned long long)inflight, (unsigned long long)failed);
    if (!map.empty()) {
        std::printf("  (the interpreter bridged %zu distinct PC(s) this session; see %s for [[extra_func]] / "
                    "[[jump_table]] proposals \xE2\x80\x94 human-review + merge, never auto-merged)\n",
                    map.size(), proposal_path ? proposal_path : "(none)");
        size_t candidates = 0;
        for (const MissRun& r : miss_runs(dispatch_miss_snapshot(), kMissRunGapLimit, kMissRunCandidateMinimum))
            candidates += r.candidate ? 1 : 0;
        if (candidates)
            std::printf("  %zu jump-table candidate region(s) flagged \xE2\x80\x94 prefer a sized [[jump_table]] "
                        "over the per-PC [[extra_func]] runs.\n",
                        candidates);
    }
    for (const auto& [pc, r] : map) {
        uint32_t offset = 0;
        const char* name = runtime_symbolize_pc(r.pc, &offset);
        std::printf("    bridged 0x%08X (%s) x%llu%s%s%s\n", r.pc, r.thumb ? "thumb" : "arm",
                    (unsigned long long)r.bridged, self_heal_lookup_native(r.pc, r.thumb, nullptr) ? " [HEALED->native]" : "",
                    name ? " near " : "", name ? name : "");
    }
    std::fflush(stdout);
    // Without misses the proposal file is left as it was.
    if (!map.empty() && proposal_path)
        self_heal_write_report_file(proposal_path, write_miss_toml_proposal(), "miss proposal");
}

// Returns false both when no coverage path is given and when the write fails.
bool self_heal_write_exit_reports(const char* coverage_path) {
    // The exit reports (the summary has written the proposal) supersede those due.
    g_reports_due = false;
    if (!coverage_path) return false;
    return self_heal_write_report_file(coverage_path, coverage_json("exit") + "\n", "coverage summary");
}

void self_heal_fatal_report(const char* message) {
    const std::string folder = runtime_executable_folder();
    if (!folder.empty() && folder.size() < 260) {
        // Opened for appending, so reports of earlier crashes are kept. A log that cannot be
        // opened is skipped, and the abort reports below are still attempted.
        if (std::FILE* log = std::fopen((folder + "/crash.log").c_str(), "ae")) {
            const std::string text = dispatch_miss_crash_log_text(message);
            std::fwrite(text.data(), 1, text.size(), log);
            std::fclose(log);
        }
    }
    // Written here, outside the signal handler, where allocating and renaming is safe.
    write_abort_reports_once();
}
