#pragma once
// Attachment of the machine to the execution core and the device step the
// core's scheduler runs when a device event is due.
#include <cstdint>

namespace gba { class GbaBus; class GbaPpu; }

// Hands the bus (or, with null, no bus) to the execution core; a bus becomes
// the current bus with its wait-state table bound to g_runtime_waits.
void runtime_attach_bus(gba::GbaBus* bus);
void runtime_attach_ppu(gba::GbaPpu* ppu);

// Runs the sound unit, timers, serial port and PPU for exactly `cycles`
// cycles in chunks that end at every device event, with line composition,
// HBlank and VBlank DMA, the VBlank and frame-start callbacks and the display
// interrupts; returns the cycles from there to the nearest device event, at
// least 1.
uint32_t runtime_step_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t cycles);
// Cycles to the nearest device event, at least 1.
uint32_t runtime_device_event_distance(gba::GbaBus* bus, gba::GbaPpu* ppu);
// Moves the clock of a halted CPU from device event to device event until
// the CPU wakes or `budget` cycles have passed, adding each step's cycles to
// both counters once its tick has returned.
void runtime_skip_halt(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t budget, uint64_t& skipped,
                       uint32_t& last_step_cycles);
