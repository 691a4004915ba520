// The fatal reporters of the miss path and the forced interpreter step, and
// the seat of the miss port that self-heal installs.

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <cstdlib>

#include "common/switches.hpp"
#include "common/file_io.hpp"
#include "runtime/core_state.hpp"
#include "runtime/miss_port.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/trace.hpp"

bool g_force_interp = false;

uint64_t g_runtime_interpreted_insns = 0;

namespace {
tolvane::RuntimeMissPort g_miss_port{};
}

namespace tolvane {

void runtime_install_miss_port(const RuntimeMissPort* port) { g_miss_port = port ? *port : RuntimeMissPort{}; }

const RuntimeMissPort& runtime_miss_port() { return g_miss_port; }

} // namespace tolvane

uint64_t interpreted_insn_count() { return g_runtime_interpreted_insns; }

bool runtime_strict_static() {
    // Asked on every interpreted instruction: the switch's environment watch
    // answers in a few loads while the environment is unchanged.
    return tolvane::switches().strict_static();
}

void runtime_strict_static_abort(uint32_t pc, const char* label) {
    char message[256];
    std::snprintf(message, sizeof message,
                  "runtime_arm: STRICT_STATIC %s interpreter execution for pc=0x%08X is forbidden; use verified AOT "
                  "coverage.\n",
                  label, pc);
    runtime_die_with_trace(message, kRuntimeFatalDumpEvents);
}

std::string runtime_executable_folder() {
    return std::filesystem::path(tolvane::executable_path()).parent_path().string();
}

void runtime_fatal_with_miss_log(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fputs(message, stderr);
    std::fflush(stderr);
    if (g_miss_port.fatal_report) g_miss_port.fatal_report(message);
    runtime_trace_dump(kRuntimeFatalDumpEvents);
    runtime_fatal_stop();
}
