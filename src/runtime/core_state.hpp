#pragma once
// State shared by the execution core's own files (not part of its interface).
#include "runtime/machine_port.hpp"

// The attached machine's record (never null: an empty record of the core's
// own while no machine is attached) and whether devices can be stepped (bus,
// PPU and both device functions present).
extern tolvane::RuntimeMachinePort* g_runtime_port;
extern bool g_runtime_devices_live;
// The lockstep switch (runtime/lockstep.hpp); devices are not live while it is on.
extern bool g_runtime_lockstep;
// Recomputes g_runtime_devices_live from the port and the lockstep switch.
void runtime_refresh_devices_live();

// The installed multiplayer context (runtime/execution_context.hpp), or null;
// the functions below are called only while one is installed.
namespace tolvane { struct RuntimeMultiplayerContext; }
extern tolvane::RuntimeMultiplayerContext* g_runtime_multiplayer;
// Its dispatch hook claims the pc (the hook ran the code there).
bool runtime_multiplayer_claims(uint32_t pc, bool thumb);
// A miss under a multiplayer context is a logic error, never a bridge.
[[noreturn]] void runtime_multiplayer_refuse_bridge(uint32_t target);
// Interrupt handler entry and exception return out of IRQ mode.
void runtime_multiplayer_irq_enter(uint32_t return_address);
void runtime_multiplayer_irq_return();

// Event-trace dump sizes of the fatal paths.
constexpr uint32_t kRuntimeFatalDumpEvents = 96;
constexpr uint32_t kRuntimeDeepDumpEvents = 160;

// Prints `message` (already formatted) to stderr, dumps the newest `events`
// trace events and aborts.
[[noreturn]] void runtime_die_with_trace(const char* message, uint32_t events);

// True on the 1st, 2nd, 4th, 8th ... occurrence counted in `count` (after increment).
inline bool runtime_power_of_two(uint64_t count) { return count != 0 && (count & (count - 1)) == 0; }


// The cycle-probe switch state: 0 unread, 1 off, 2 on.
extern int g_runtime_cycprobe_state;
