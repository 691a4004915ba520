#pragma once
// Evidence a session leaves behind: one small JSON file per session event in
// the folder "diagnostics" (the newest eight kept), and at shut-down the
// trace rings and memory dumps the environment asks for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace gba {
class GbaBus;
}

namespace tolvane {

// The append function a game JSON hook writes its value through.
using DiagnosticsAppend = void (*)(void* context, const char* text, size_t length);
using DiagnosticsJsonHook = void (*)(DiagnosticsAppend append, void* context);

// What the session hands over from its game descriptor and touch state.
struct SessionDiagnosticsSource {
    // The descriptor has a touch handler or a game JSON hook; without either
    // no file is written.
    bool enabled = false;
    // Appends the game's own JSON value; null, or appending nothing, gives null.
    DiagnosticsJsonHook game_json = nullptr;
    // The touch-emulation state as one JSON object; without a provider the
    // "touch" member is null.
    std::function<std::string()> touch_json;
};

// Writes "diagnostics/session-<unix time>-<frame>-<reason>.json" when the
// source is enabled and TOLVANE_SESSION_DIAGNOSTICS is on, then deletes the
// oldest session files beyond eight. reason is "exit", "background" or
// "terminating". Reports on standard error.
void write_session_diagnostics(const SessionDiagnosticsSource& source, const char* reason, uint64_t frame);

// Self-heal's part of the exit dumps (self-heal sits above this library):
// its coverage summary and its exit reports; an empty set prints and writes
// nothing for it.
struct SelfHealExitReports {
    void (*print_coverage_summary)(const char* miss_proposal_path) = nullptr;
    void (*write_exit_reports)(const char* coverage_report_path) = nullptr;
};

// Shut-down dumps: self-heal's reports, then TOLVANE_FP_SAVE,
// TOLVANE_IRQ_LOG, TOLVANE_SWI_LOG and TOLVANE_IWRAM_DUMP, each when set (the
// value is the output path). The report paths may be null.
void write_exit_debug_dumps(const char* miss_proposal_path, const char* coverage_report_path,
                            const gba::GbaBus& bus, const SelfHealExitReports& self_heal = {});

} // namespace tolvane
