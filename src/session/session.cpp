/*
 * Ties one session's machine to the process-wide runtime and takes it apart again. The destructor
 * stops the compile worker and the observe server, clears the runtime's callbacks, and only then
 * detaches the bus and PPU, while the members they use still exist. The snapshot context gathers
 * the machine's parts into one list of sections that saving and loading share.
 */
#include "session/session.hpp"

#include "diagnostics/replay_recorder.hpp"
#include "machine/bus.hpp"
#include "machine/device_scheduler.hpp"
#include "common/section_io.hpp"
#include "runtime/clock.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/machine_port.hpp"
#include "selfheal/self_heal.hpp"
#include "session/debug_server_link.hpp"
#include "session/windowed_run.hpp"
#include "state/mod_state.hpp"
#include "state/runtime_sections.hpp"
#include "video/ppu.hpp"

namespace tolvane {

Session::Session(int count, char** vector, const RunOptions& d) : argc(count), argv(vector), descriptor(d) {}

Session::~Session() {
    // The compile worker reads the session's ROM: it stops before the image goes.
    self_heal_shutdown();
    stop_observe_server(*this);
    runtime_set_present_hook({});
    runtime_set_host_pulse_callback({});
    runtime_set_vblank_callback({});
    runtime_set_frame_start_callback({});
    runtime_set_fatal_stop_callback({});
    detach();
    if (input_record) std::fclose(input_record);
    g_runtime_dispatch_override = nullptr;
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_immediate_hook = nullptr;
}

void Session::detach() {
    if (!attached) return;
    // The detach bus is armed before the runtime's PPU and bus pointers are cleared. A second call
    // finds attached false and does nothing.
    runtime_arm_detach_bus();
    runtime_attach_ppu(nullptr);
    runtime_attach_bus(nullptr);
    attached = false;
}

uint64_t Session::frame_counter() const { return ppu ? ppu->frame_count : 0; }

SnapshotContext Session::snapshot_context() {
    // The rows refer to the bus, the PPU and this session's counters, so both devices must exist
    // at the first call and stay the same objects afterwards.
    if (snapshot_rows.empty()) {
        gba::GbaBus& b = *bus;
        SnapshotSection io = snapshot_section("IO_0", b.io);
        io.load = [&b](SectionReader in) {
            b.io.load_state(in);
            b.refresh_wait_states();
        };
        snapshot_rows = {cpu_section(runtime_cpu_continuation()),
                snapshot_section("BUS0", b),
                io,
                snapshot_section("AUD0", b.apu),
                snapshot_section("SAV0", b.save_media),
                snapshot_section("PPU0", *ppu),
                meta_section(&steps, &halt_cycles, &sync_frames),
                time_section(runtime_snapshot_clock())};
    }
    return SnapshotContext{snapshot_rows, rom_sha1.c_str(), &mod_state_registry()};
}

} // namespace tolvane
