// The miss path of the dispatch (record, then run on the interpreter) and the
// fatal reporters with their crash log.

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <map>

#include "common/env_switch.hpp"
#include "common/file_io.hpp"
#include "runtime/core_state.hpp"

bool g_force_interp = false;

uint64_t g_runtime_interpreted_insns = 0;

namespace {

// Miss counts keyed by (pc << 1) | thumb, so iteration runs in ascending pc order.
std::map<uint64_t, uint64_t>& misses() {
    // Never freed, so the table can still be read by code that runs during static destruction.
    static auto* table = new std::map<uint64_t, uint64_t>();
    return *table;
}

} // namespace

uint64_t interpreted_insn_count() { return g_runtime_interpreted_insns; }

void dispatch_miss_reset() {
    g_runtime_interpreted_insns = 0;
    misses().clear();
}

size_t runtime_dispatch_miss_distinct() { return misses().size(); }

uint64_t runtime_dispatch_miss_count(uint32_t pc, bool thumb) {
    // pc 0x08000100 in Thumb state has the key 0x10000201. The pc is widened before the shift so
    // that its top bit survives, and find, unlike operator[], adds no entry for a pc that never
    // missed.
    auto it = misses().find((uint64_t(pc & ~1u) << 1) | (thumb ? 1 : 0));
    return it == misses().end() ? 0 : it->second;
}

bool runtime_strict_static() {
    // The environment is read on the first call only; later changes to the variable have no
    // effect.
    static const bool strict = tolvane::env_enabled("TOLVANE_STRICT_STATIC");
    return strict;
}

void runtime_dispatch_miss(uint32_t target) {
    uint32_t pc = target & ~1u;
    // The instruction set comes from the CPSR, not from bit 0 of the target.
    bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    // Checked before counting, so a miss refused in strict mode does not show up in the miss
    // table.
    if (runtime_strict_static()) runtime_strict_static_abort(pc, "dispatch-miss");
    misses()[(uint64_t(pc) << 1) | (thumb ? 1 : 0)] += 1;
    runtime_interp_bridge(pc, thumb, 0, 0);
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

std::string runtime_crash_log_text(const char* message) {
    std::string text = message;
    char line[128];
    std::snprintf(line, sizeof line, "session dispatch misses: %zu distinct PCs\n", misses().size());
    text += line;
    // The shift undoes the key: bit 0 gives the instruction set, the rest the pc. A pc missed in
    // both states gets two lines, ARM first.
    for (const auto& [key, count] : misses()) {
        std::snprintf(line, sizeof line, "  pc=0x%08X (%s) count=%llu\n", uint32_t(key >> 1),
                      (key & 1) ? "thumb" : "arm", (unsigned long long)count);
        text += line;
    }
    text += "\n";
    return text;
}

void runtime_fatal_with_miss_log(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The message goes out and is flushed before any file work, so it is seen even if writing the
    // log fails.
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::string folder = runtime_executable_folder();
    if (!folder.empty()) {
        // Opened for appending, so reports of earlier crashes are kept. If the file cannot be
        // opened the log is skipped and the fatal path goes on.
        if (std::FILE* log = std::fopen((folder + "/crash.log").c_str(), "a")) {
            std::string text = runtime_crash_log_text(message);
            std::fwrite(text.data(), 1, text.size(), log);
            std::fclose(log);
        }
    }
    runtime_trace_dump(kRuntimeFatalDumpEvents);
    runtime_fatal_stop();
}
