/*
 * Gives the debug commands one shared signature, so that the dispatch table can pair request names
 * with plain function pointers. The dispatcher empties the reply, finds the entry for the line and
 * calls its handler, either directly or inside the machine job that the callback record supplies.
 * A handler parses its own arguments out of the raw line and reaches the guest through the
 * callback record. It returns nothing, so failure shows only in the reply text. Handlers that
 * build the reply piece by piece append to it and depend on it being empty at entry.
 */
#pragma once
// The command handlers behind the dispatch table. Each takes the request
// line and the callback record and leaves exactly one reply object.
#include <string>
#include <string_view>

#include "debugserver/tcp_debug_server.hpp"

namespace tolvane {

using CommandHandler = void (*)(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);

// Execution and state.
void cmd_ping(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
// Not marked as a machine command in the table, so the dispatcher calls it directly even when a
// machine job is supplied.
void cmd_run_frames(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_frame(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_step_inst(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
// Serves two request names, "step" and "step_to_vblank", with the same behaviour.
void cmd_step(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
// Serves both "continue" and "resume".
void cmd_continue(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_pause(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_run_status(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_set_keyinput(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_set_break_pc(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_state_hash(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_registers(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_counters(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_misses(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_savestate_save(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_fp_save(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_savestate_load(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
// The dispatcher compares the entry's handler with this function's address to decide its return
// value, which is true for this command alone. Putting a wrapper in the table instead would make
// that comparison fail.
void cmd_quit(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);

// Memory, I/O and pictures.
void cmd_read_oam(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_read_pal(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_read_vram(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_read_iwram(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_read_ewram(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_read_rom(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_read_io(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
// Takes absolute guest addresses only, whereas the read commands also accept an offset into their
// region.
void cmd_write_mem(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_matrix_state(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_symbol(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_ppu_state(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_screenshot(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
// Replies with the same picture as cmd_screenshot unless the PPU has a finished high-resolution
// surface; the scale and sample figures are added either way.
void cmd_presentation_screenshot(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);

// Trace dumps.
void cmd_runtime_trace(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
// Marked as a machine command like the other trace dumps, so it runs inside the machine job when
// there is one.
void cmd_cyc_anchor(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_irq_cap(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_mmio_cap(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);

// Sound.
void cmd_m4a_dump(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_m4a_detect(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_audio_samples(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_audio_cap(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_audio_state(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);
void cmd_audio_trace(std::string_view line, const DebugServerCallbacks& cb, std::string& reply);

// The frame number: behind `frame`, else the PPU's frame counter, else 0.
uint64_t server_frame_number(const DebugServerCallbacks& cb);

} // namespace tolvane
