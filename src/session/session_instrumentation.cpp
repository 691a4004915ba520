// The session's optional instrumentation: memory trace, key-input recording
// and replay, and the assist script, each switched on by the environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/bus.hpp"
#include "session/instrumentation.hpp"
#include "session/session.hpp"
#include "session/touch_hooks.hpp"
#include "session/windowed_run.hpp"
#include "video/ppu.hpp"

namespace tolvane {
namespace {

// Unset and empty both count as off, and out is then left as it was.
bool switch_text(const char* name, std::string& out) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    out = v;
    return true;
}

// Base 0 lets the text choose its base: "0x100" is 256, "100" is 100 and "0100" is 64. The
// fallback serves an unset variable only; text without a number gives 0.
uint32_t env_base0(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v ? uint32_t(std::strtoul(v, nullptr, 0)) : fallback;
}

} // namespace

void MemoryTrace::add_region(uint32_t base, const uint8_t* live, uint64_t size) {
    // The sums are 64-bit so that a region ending at the top of the address space does not wrap.
    // hi is inclusive and the region's end is not: a region at 0x02000000 of size 0x40000 is
    // skipped when lo is 0x02040000.
    if (uint64_t(hi) < base || uint64_t(lo) >= uint64_t(base) + size) return;
    regions.push_back({base, live, size, std::vector<uint8_t>(size, 0)});
}

// Compares each region with its shadow copy from the previous call. The first call prints nothing,
// because started is still false, and only fills the shadows, which begin as zeros. The record
// number counts calls, including those that found no change.
void MemoryTrace::write() {
    if (!file) return;
    if (io) io->settle_timers();
    for (Region& r : regions) {
        for (uint64_t i = 0; i < r.size; ++i) {
            if (r.live[i] == r.shadow[i]) continue;
            const uint64_t address = r.base + i;
            // A region that only partly overlaps the range is registered whole, so each address is
            // checked again here.
            if (started && address >= lo && address <= hi) {
                std::fprintf(file, "{\"f\":%llu,\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                             static_cast<unsigned long long>(record), unsigned(address), r.shadow[i], r.live[i]);
            }
            r.shadow[i] = r.live[i];
        }
    }
    started = true;
    ++record;
    std::fflush(file);
}

MemoryTrace::~MemoryTrace() {
    if (file) std::fclose(file);
}

// The index only moves forward and stops at the last event that is due. With events at frames 0,
// 10 and 11, a call at frame 12 goes straight to the third. Its keys are set again on later calls,
// which holds them until the next event; before the first event's frame nothing is set.
void input_replay_step(Session& s) {
    if (!s.input_replay_active) return;
    const std::vector<KeyInputEvent>& events = s.input_replay.events;
    const uint64_t frame = s.frame_counter();
    size_t& i = s.input_replay_index;
    while (i + 1 < events.size() && events[i + 1].frame <= frame) ++i;
    if (i < events.size() && events[i].frame <= frame) s.bus->io.set_keys(events[i].keys);
}

int session_instrumentation(Session& s) {
    const bool quiet = s.options.quiet;
    std::string path;

    if (const char* v = std::getenv("TOLVANE_WRAM_TRACE")) {
        MemoryTrace& t = s.memory_trace;
        // An empty value still switches the trace on, under the default file name. If the file
        // cannot be opened, file stays null and write() returns at once.
        t.file = std::fopen(*v ? v : "tolvane_trace.jsonl", "w");
        // The bounds must be set before the regions are added, since add_region drops what lies
        // outside them.
        t.lo = env_base0("TOLVANE_WRAM_TRACE_LO", 0);
        t.hi = env_base0("TOLVANE_WRAM_TRACE_HI", 0xFFFFFFFF);
        gba::GbaBus& b = *s.bus;
        t.add_region(0x02000000, b.ewram, sizeof b.ewram);
        t.add_region(0x03000000, b.iwram, sizeof b.iwram);
        t.add_region(0x04000000, b.io.regs, sizeof b.io.regs);
        t.io = &b.io;
        t.add_region(0x05000000, b.palette, sizeof b.palette);
        t.add_region(0x06000000, b.vram, sizeof b.vram);
        t.add_region(0x07000000, b.oam, sizeof b.oam);
    }

    install_touch_policy(s);

    if (s.options.window) {
        // A code of 0 or more ends the start-up with that exit code; a negative one goes on.
        if (int code = windowed_setup(s); code >= 0) return code;
    }

    std::string record_path, replay_path;
    const bool record = switch_text("TOLVANE_INPUT_RECORD", record_path);
    const bool replay = switch_text("TOLVANE_INPUT_REPLAY", replay_path);
    // Checked before either file is opened, so a conflict does not create or truncate a recording.
    if (record && replay) {
        std::fputs("[tolvane:runtime] TOLVANE_INPUT_RECORD and TOLVANE_INPUT_REPLAY are mutually exclusive\n", stderr);
        return 1;
    }
    if (record) {
        s.input_record = create_key_input_trace(record_path);
        if (!s.input_record) {
            std::fprintf(stderr, "[tolvane:runtime] could not create input trace %s\n", record_path.c_str());
            return 1;
        }
        if (!quiet) std::printf("input_record=ENABLED path=\"%s\"\n", record_path.c_str());
    }
    if (replay) {
        s.input_replay = read_key_input_trace_file(replay_path);
        if (!s.input_replay.error.empty()) {
            std::fprintf(stderr, "%s\n", s.input_replay.error.c_str());
            return 1;
        }
        s.input_replay_active = true;
        if (!quiet) {
            std::printf("input_replay=ENABLED path=\"%s\" events=%zu\n", replay_path.c_str(),
                        s.input_replay.events.size());
        }
    } else if (!quiet) {
        std::puts("input_replay=DISABLED");
    }

    if (switch_text("TOLVANE_ASSIST_SCRIPT", path)) {
        AssistScript script = parse_assist_script(path);
        if (!script.error.empty()) {
            std::fprintf(stderr, "%s\n", script.error.c_str());
            return 1;
        }
        if (!quiet) std::printf("assist_script=ENABLED events=%zu\n", script.events.size());
        s.assist_script = std::move(script);
    }
    return -1;
}

} // namespace tolvane
