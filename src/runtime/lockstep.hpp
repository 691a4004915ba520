#pragma once
// Lockstep mode: the peers of a linked session advance their device clocks
// together. The guest may run ahead of the devices only inside a deferral
// window (instructions that touch registers and ordinary memory) or inside
// an admitted private native region; everything else waits for the driver
// to settle the devices first.
#include <cstdint>

// The switch. While it is on, runtime_tick only advances the master clock,
// the memory functions do no device work and the scheduler runs neither the
// VBlank nor the frame-start callback.
void runtime_set_lockstep(bool on);
bool runtime_lockstep_active();
// True when the devices follow the clock: neither lockstep nor shadow ticking is on.
bool runtime_devices_follow_clock();

// A deferral window; closing it returns the cycles the guest ran ahead in it.
void runtime_lockstep_open_window();
uint64_t runtime_lockstep_close_window();
bool runtime_lockstep_window_open();

// A private native region: translated code admitted to run for `cycles`
// cycles on memory no peer reads, then settled with the cycles it used and
// the private memory it wrote. A settlement that does not match an admitted
// region stops the program.
void runtime_lockstep_admit_region(uint32_t cycles);
void runtime_lockstep_settle_region(uint32_t cycles_used);
void runtime_lockstep_settle_private_memory(uint32_t address, uint32_t length);

// The lockstep form of runtime_break: false lets the instruction at R[15]
// run ahead; inside a window, an instruction that cannot be deferred throws
// RuntimeDispatchYield so that the driver settles the devices and enters
// again at R[15]. A pending stop returns true.
bool runtime_lockstep_break();
