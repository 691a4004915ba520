#pragma once
// A machine's snapshot sections registered the way the session registers
// them: CPU0 and TIME from the execution core, the parts' own sections, and
// META over the given counters. Header-only.
#include <cstdint>
#include <vector>

#include "machine/bus.hpp"
#include "state/runtime_sections.hpp"
#include "state/snapshot.hpp"
#include "video/ppu.hpp"

namespace test_support {

inline std::vector<tolvane::SnapshotSection> console_sections(gba::GbaBus* bus, gba::GbaPpu* ppu, uint64_t* steps,
                                                              uint64_t* cycles, uint64_t* frame) {
    using namespace tolvane;
    SnapshotSection io = snapshot_section("IO_0", bus->io);
    io.load = [bus](SectionReader in) {
        bus->io.load_state(in);
        bus->refresh_wait_states();
    };
    return {cpu_section(runtime_cpu_continuation()), snapshot_section("BUS0", *bus), io,
            snapshot_section("AUD0", bus->apu),       snapshot_section("SAV0", bus->save_media),
            snapshot_section("PPU0", *ppu),           meta_section(steps, cycles, frame),
            time_section(runtime_snapshot_clock())};
}

} // namespace test_support
