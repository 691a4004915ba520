/*
 * Leaves evidence of a session on disk: a JSON file per session event, and at shut-down whatever
 * dumps the environment asks for. A JSON file is assembled in memory, written under a temporary
 * name and renamed, and the folder is pruned only after that succeeded. The exit dumps do not
 * depend on each other, so one that is not asked for does not stop the next. Both entry points
 * print their outcome and return nothing.
 */
#include "state/session_diagnostics.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/env_switch.hpp"
#include "machine/bus.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/trace.hpp"
#include "state/file_write.hpp"

namespace tolvane {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDiagnosticsFolder = "diagnostics";
constexpr size_t kSessionFilesKept = 8;

// Matches DiagnosticsAppend, with context as the std::string that collects the text. Null or empty
// pieces add nothing, so a hook that passes only those counts as having written no value.
void append_text(void* context, const char* text, size_t length) {
    if (text && length) static_cast<std::string*>(context)->append(text, length);
}

// The size test admits names of eight characters or more, the length of the prefix. A leftover
// "session-...json.tmp" has the extension .tmp, so it is neither counted nor deleted.
bool is_session_file(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 7 && name.compare(0, 8, "session-") == 0 && path.extension() == ".json";
}

// Keeps the newest session files: the time leads each name, so the smallest
// names are the oldest.
void prune_session_files() {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(kDiagnosticsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_session_file(it->path())) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    // With ten files the loop removes those at 0 and 1 and leaves eight. Adding on the left avoids
    // the unsigned wrap that size() - kSessionFilesKept would give for a short list.
    for (size_t i = 0; i + kSessionFilesKept < files.size(); ++i) {
        std::error_code ignored;
        fs::remove(files[i], ignored);
    }
}

} // namespace

// reason goes unescaped into both the file name and a JSON string, so it has to stay plain text
// such as "exit".
void write_session_diagnostics(const SessionDiagnosticsSource& source, const char* reason, uint64_t frame) {
    if (!source.enabled) return;
    if (!env_enabled("TOLVANE_SESSION_DIAGNOSTICS")) return;

    // A failure here is not reported on its own: without the folder the write below fails and says
    // so.
    std::error_code ignored;
    fs::create_directories(kDiagnosticsFolder, ignored);

    const long long now = static_cast<long long>(std::time(nullptr));
    const unsigned long long frame_number = frame;
    char name[96];
    std::snprintf(name, sizeof name, "session-%lld-%llu-%s.json", now, frame_number, reason);
    const std::string path = (fs::path(kDiagnosticsFolder) / name).string();
    const std::string temporary = path + ".tmp";

    std::string json;
    json.reserve(1u << 20);
    char head[160];
    std::snprintf(head, sizeof head, "{\"reason\":\"%s\",\"unix_time\":%lld,\"frame\":%llu,\"touch\":", reason, now,
                  frame_number);
    json += head;
    const std::string touch = source.touch_json ? source.touch_json() : std::string();
    json += touch.empty() ? "null" : touch;
    json += ",\"game\":";
    // Collected apart from json so that an empty result can be seen and replaced by null, which
    // keeps the member from having no value.
    std::string game;
    if (source.game_json) source.game_json(append_text, &game);
    json += game.empty() ? "null" : game;
    json += "}\n";

    // A file that did not land under its final name is reported as failed.
    bool landed = write_new_file(temporary, json.data(), json.size()) == FileWrite::ok;
    if (landed) {
        std::error_code rename_ec;
        fs::rename(temporary, path, rename_ec);
        landed = !rename_ec;
    }
    if (!landed) {
        std::fprintf(stderr, "[tolvane:runtime] session diagnostics write FAILED: %s\n", temporary.c_str());
        return;
    }

    prune_session_files();
    std::fprintf(stderr, "[tolvane:runtime] session diagnostics (%s): %s (%zu bytes)\n", reason, path.c_str(),
                 json.size());
    std::fflush(stderr);
}

void write_exit_debug_dumps(const char* miss_proposal_path, const char* coverage_report_path,
                            const gba::GbaBus& bus, const SelfHealExitReports& self_heal) {
    if (self_heal.print_coverage_summary) self_heal.print_coverage_summary(miss_proposal_path);
    if (self_heal.write_exit_reports) self_heal.write_exit_reports(coverage_report_path);

    struct RingDump {
        const char* variable;
        uint32_t (*write)(const char* path);
        const char* line;
    };
    // Each line is used as a printf format with the path first and the record count second, so a
    // new row needs %s and %u in that order.
    static const RingDump kRingDumps[] = {
        {"TOLVANE_FP_SAVE", runtime_insn_ring_write_binary, "fp_ring_saved path=\"%s\" records=%u\n"},
        {"TOLVANE_IRQ_LOG", runtime_irq_log_write_csv, "irq_log_saved path=\"%s\" records=%u\n"},
        {"TOLVANE_SWI_LOG", runtime_swi_log_write_csv, "swi_log_saved path=\"%s\" records=%u\n"},
    };
    for (const RingDump& dump : kRingDumps) {
        const char* path = std::getenv(dump.variable);
        if (!path) continue;
        const uint32_t records = dump.write(path);
        std::printf(dump.line, path, records);
    }

    if (const char* path = std::getenv("TOLVANE_IWRAM_DUMP")) {
        if (write_new_file(path, bus.iwram, sizeof bus.iwram) == FileWrite::ok) {
            std::printf("iwram_dump_saved path=\"%s\" bytes=32768\n", path);
        } else {
            std::fprintf(stderr, "[tolvane:runtime] could not write IWRAM dump \"%s\"\n", path);
        }
    }
    std::fflush(stdout);
}

} // namespace tolvane
