// The dispatcher's entry for a pc without translated code: first-miss RAM
// dumps, the strict-static stop, the miss record and its notices, the heal
// request, then the native or the interpreter bridge.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/switches.hpp"
#include "machine/bus.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/trace.hpp"
#include "runtime/yield.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"

namespace {

bool g_ewram_snapshot_taken = false;
bool g_iwram_snapshot_taken = false;
bool g_not_static_notice_printed = false;

// Written and closed without error, or not marked taken (the next miss in
// the region tries again).
bool dump_region(const std::string& target, const uint8_t* bytes, size_t size, uint32_t pc, const char* region) {
    if (target.empty()) return false;
    const char* path = target.c_str();
    std::FILE* file = std::fopen(path, "wbe");
    if (!file) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return false;
    std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", region, pc,
                 path);
    return true;
}

void first_miss_snapshots(uint32_t pc) {
    const bool ewram = pc >= 0x02000000u && pc <= 0x0203FFFFu, iwram = pc >= 0x03000000u && pc <= 0x03007FFFu;
    if (!(ewram && !g_ewram_snapshot_taken) && !(iwram && !g_iwram_snapshot_taken)) return;
    const gba::GbaBus* bus = runtime_get_bus();
    if (!bus) return;
    if (!g_ewram_snapshot_taken && pc >= 0x02000000u && pc <= 0x0203FFFFu) {
        g_ewram_snapshot_taken = dump_region(tolvane::switches().miss_ewram_dump(), bus->ewram, gba::GbaBus::kEwramSize, pc, "EWRAM");
    } else if (!g_iwram_snapshot_taken && pc >= 0x03000000u && pc <= 0x03007FFFu) {
        g_iwram_snapshot_taken = dump_region(tolvane::switches().miss_iwram_dump(), bus->iwram, gba::GbaBus::kIwramSize, pc, "IWRAM");
    }
}

bool trace_wanted_for(uint32_t pc) {
    const std::string& text = tolvane::switches().trace_on_dispatch_miss();
    if (text.empty()) return false;
    const char* value = text.c_str();
    if (std::strcmp(value, "1") == 0) return true;
    char* end = nullptr;
    const unsigned long long wanted = std::strtoull(value, &end, 0);
    return end && *end == '\0' && wanted == pc;
}

void first_miss_notices(uint32_t pc, uint8_t thumb) {
    self_heal_first_miss_reports();
    char suffix[96] = "";
    uint32_t offset = 0;
    if (const char* name = runtime_symbolize_pc(pc, &offset)) std::snprintf(suffix, sizeof suffix, " <near %s+0x%X>", name, offset);
    if (tolvane::switches().selfheal_verbose()) {
        std::fprintf(stderr,
                     "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
                     "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                     "static). %s\n",
                     pc, suffix, thumb ? "thumb" : "arm",
                     pc <= 0x3FFF ? "Re-run `brathen --bios bios/gba_bios.bin --config bios/gba_bios.toml` after "
                                    "merging the proposal."
                                  : "Merge the proposal into game.toml and regenerate.");
    } else if (!g_not_static_notice_printed) {
        std::fprintf(stderr,
                     "self_heal: NOT_STATIC; missing static coverage detected; interpreter bridge active, recording a "
                     "TOML proposal. Set TOLVANE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
        g_not_static_notice_printed = true;
    }
    if (trace_wanted_for(pc)) {
        uint64_t depth = tolvane::switches().trace_dump_depth().value_or(0);
        if (depth == 0) depth = 512;
        std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", pc);
        runtime_trace_dump(uint32_t(depth));
    }
}

} // namespace

int runtime_dispatch_miss(uint32_t target) {
    // Too deep: the dispatch is left to a loop nearer the stack's base.
    if (runtime_host_stack_exhausted()) return 1;
    const uint8_t thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
    const uint32_t pc = target & ~1u;
    first_miss_snapshots(pc);
    if (tolvane::switches().strict_static())
        runtime_fatal_with_miss_log(
            "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) \xE2\x80\x94 interpreter and overlay fallback "
            "are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
            pc, thumb ? "thumb" : "arm");
    // Counted, with the instructions its bridge runs: the heat of the heals.
    const MissCount miss(pc, thumb);
    if (miss.first) first_miss_notices(pc, thumb);
    // Finished heals are installed here too: a bridged run at the top level
    // may not return to the run loop for the rest of the session.
    self_heal_drain_completions();
    if (NativeEntry* native = self_heal_request_native(pc, thumb)) return self_heal_call_found(*native, pc);
    return runtime_interp_bridge(pc, thumb);
}
