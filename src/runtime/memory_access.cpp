// Guest memory access of translated code: direct work-RAM and video-memory
// store paths, device catch-up before I/O, virtual bus for the rest; access
// timing queries.
#include <cstring>

#include "armv4t/cycle_model.hpp"
#include "runtime/core_state.hpp"
#include "armv4t/bus.hpp"
#include "runtime/clock.hpp"
#include "common/switches.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/fast_paths.hpp"
#include "runtime/interp_step.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/memory_access_unmapped.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"

// Guest loads and stores try host memory first and reach the virtual bus only when the direct
// paths decline. The bus_read and bus_write entry points go through read_ram or write_ram, which
// fall back to slow_read or slow_write; these sort the address into unmapped, I/O, ROM and the
// rest. I/O accesses also settle how far the devices lag behind the CPU before or after the bus
// call. Bus calls, ROM reads and video stores made here first or afterwards record the executing
// instruction, and accesses that may change or expose machine state raise g_runtime_side_effects.
RuntimeReadObserver g_runtime_read_observer = nullptr;
tolvane::RuntimeLastIo g_runtime_last_io{};

namespace {

// The bus's record of the instruction performing the access.
inline void note_executing_instruction() {
    runtime_note_executing_instruction(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

// During a shadow tick the pending cycles stay pending, so the devices are not moved.
inline void catch_up_devices() {
    if (!g_runtime_shadow_tick) runtime_give_pending_to_devices();
}

// Reads 0 when no bus is attached. The instruction is recorded before the call because BIOS
// protection and open-bus values follow that record. A width other than 1 or 2 is taken as a word.
uint32_t virtual_read(uint32_t address, uint32_t width) {
    armv4t::Bus* bus = g_runtime_port->memory;
    if (!bus) return 0;
    note_executing_instruction();
    switch (width) {
    case 1: return bus->read8(address);
    case 2: return bus->read16(address);
    default: return bus->read32(address);
    }
}

void virtual_write(uint32_t address, uint32_t value, uint32_t width) {
    armv4t::Bus* bus = g_runtime_port->memory;
    if (!bus) return;
    note_executing_instruction();
    switch (width) {
    case 1: bus->write8(address, uint8_t(value)); break;
    case 2: bus->write16(address, uint16_t(value)); break;
    default: bus->write32(address, value); break;
    }
}

// A read of unmapped memory answered without the bus; false when the bus must.
bool read_unmapped(uint32_t address, uint32_t width, uint32_t& value) {
    const uint32_t pc = g_cpu.R[15];
    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    switch (width) {
    case 1: return runtime_unmapped_read<1>(address, pc, thumb, value);
    case 2: return runtime_unmapped_read<2>(address, pc, thumb, value);
    default: return runtime_unmapped_read<4>(address, pc, thumb, value);
    }
}

// Everything but the work-RAM fast path.
__attribute__((noinline)) uint32_t slow_read(uint32_t address, uint32_t width) {
    uint32_t top = address >> 24;
    uint32_t value;
    if (runtime_hits_nothing(address)) {
        if (!read_unmapped(address, width, value)) {
            // read_unmapped raises the counter itself when it answers, so only the bus route
            // counts here; one access is one side effect.
            g_runtime_side_effects += 1;
            value = virtual_read(address, width);
        }
    } else if (top == 0x04) {
        // Sampled ahead of any catch-up, so the stored pair spans both the catch-up and the read's
        // own increment.
        uint64_t effects_before = g_runtime_side_effects;
        tolvane::RuntimeMachinePort& port = *g_runtime_port;
        // What the devices show is read ahead only while the clock drives them.
        const bool timed = runtime_io_access_is_timed(port, address, false) || !g_runtime_devices_live ||
                           g_runtime_shadow_tick || g_runtime_pending_cycles > 0xFFFFFFFFu;
        if (timed) catch_up_devices();
        else runtime_defer_catch_up(false);
        g_runtime_side_effects += 1;
        // The cast cannot truncate, since more than 0xFFFFFFFF pending cycles forces the timed
        // path. The field goes back to 0 straight after the read because it applies to this read
        // alone.
        if (!timed) port.io_read_ahead = uint32_t(g_runtime_pending_cycles);
        value = virtual_read(address, width);
        port.io_read_ahead = 0;
        g_runtime_last_io = {g_cpu.R[15], width, address, effects_before, g_runtime_side_effects};
    } else if (top == 0x02 || top == 0x03 || address <= 0x3FFF) {
        // Reads of work RAM and the BIOS leave the side-effect counter alone.
        value = virtual_read(address, width);
    } else if (const uint8_t* rom = runtime_rom_data_bytes(address, width)) {
        // No bus call happens on this path, so the record is made here. It returns ahead of the
        // observer and the trace below.
        note_executing_instruction();
        if (width == 1) return rom[0];
        if (width == 2) return uint32_t(rom[0] | rom[1] << 8);
        uint32_t word;
        std::memcpy(&word, rom, sizeof word);  // little-endian host
        return word;
    } else if (top >= 0x08 && top <= 0x0D) {
        uint32_t offset = address & 0x1FFFFFF;
        // The mask folds the ROM mirrors together: 0x080000C4 and 0x0A0000C4 both give offset
        // 0xC4, inside the port's range.
        if (offset >= 0xC0 && offset <= 0xCB) g_runtime_side_effects += 1;  // GPIO port
        value = virtual_read(address, width);
    } else {
        g_runtime_side_effects += 1;
        value = virtual_read(address, width);
    }
    if (g_runtime_read_observer) {
        uint32_t replacement = value;
        // The replacement counts only when the observer returns true, and is cut to the access
        // width: 0x1234 for a byte read gives 0x34.
        if (g_runtime_read_observer(g_cpu.R[15], address, width, value, &replacement)) {
            value = width == 1 ? (replacement & 0xFF) : width == 2 ? (replacement & 0xFFFF) : replacement;
        }
    }
    if (g_runtime_event_trace && address >= 0x0E000000u)
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], address, value, width);
    return value;
}

__attribute__((noinline)) void slow_write(uint32_t address, uint32_t value, uint32_t width) {
    // An accepted unmapped write has already counted its side effect, so it leaves before the
    // increment below.
    if (runtime_hits_nothing(address) &&
        runtime_unmapped_write(address, value, width, g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0))
        return;
    g_runtime_side_effects += 1;
    if ((address >> 24) == 0x04) {
        // A shadow tick sends the write to the bus but neither catches the devices up nor
        // recomputes events.
        if (g_runtime_shadow_tick) {
            virtual_write(address, value, width);
            return;
        }
        if (!runtime_io_access_is_timed(*g_runtime_port, address, true)) {
            // The devices read an untimed word only at their events, which the pending cycles do
            // not reach, so the new value can be stored before they catch up.
            virtual_write(address, value, width);
            runtime_defer_catch_up(true);
            return;
        }
        // The pending cycles must run under the old register value, hence the catch-up before the
        // write. The write can move the next device event, hence the resync after it.
        catch_up_devices();
        virtual_write(address, value, width);
        runtime_resync_events();
        return;
    }
    virtual_write(address, value, width);
}

template <typename T>
inline uint32_t read_ram(uint32_t address) {
    uint32_t plain;
    if (__builtin_expect(runtime_ram_load<T>(address, plain), 1)) return plain;
    if (uint8_t* p = runtime_work_ram(address, sizeof(T))) {
        T v;
        std::memcpy(&v, p, sizeof v);
        uint32_t value = v, replacement = v;
        // The observer is called without a null check, so this branch must be reached only while
        // one is installed. A halfword is masked with (1 << 16) - 1 = 0xFFFF; a word skips the
        // mask because shifting a 32-bit value by 32 is undefined.
        if (g_runtime_read_observer(g_cpu.R[15], address, sizeof(T), value, &replacement))
            value = sizeof(T) == 4 ? replacement : replacement & ((1u << (8 * sizeof(T))) - 1);
        return value;
    }
    return slow_read(address, sizeof(T));
}

template <typename T>
inline void write_ram(uint32_t address, uint32_t value) {
    if (__builtin_expect(runtime_ram_store<T>(address, value), 1)) return;
    // runtime_video_store accepts only halfwords and words, so byte stores to video memory go on
    // to slow_write.
    if constexpr (sizeof(T) > 1) {
        if (runtime_video_store<T>(address, T(value))) {
            // The video store counts its side effect but leaves the instruction record to its
            // caller.
            note_executing_instruction();
            return;
        }
    }
    slow_write(address, value, sizeof(T));
}

} // namespace

uint32_t bus_read_u8(uint32_t address) { return read_ram<uint8_t>(address); }
uint32_t bus_read_u16(uint32_t address) { return read_ram<uint16_t>(address); }
uint32_t bus_read_u32(uint32_t address) { return read_ram<uint32_t>(address); }
void bus_write_u8(uint32_t address, uint32_t value) { write_ram<uint8_t>(address, value & 0xFF); }
void bus_write_u16(uint32_t address, uint32_t value) { write_ram<uint16_t>(address, value & 0xFFFF); }
void bus_write_u32(uint32_t address, uint32_t value) { write_ram<uint32_t>(address, value); }

uint8_t* runtime_memory_view(uint32_t address, uint32_t length) {
    const tolvane::RuntimeMachinePort& port = *g_runtime_port;
    if (!port.memory_view) return nullptr;
    return port.memory_view(address, length);
}

// With no bus attached, an access costs 1 cycle.
uint32_t runtime_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential) {
    armv4t::Bus* bus = g_runtime_port->memory;
    if (!bus) return 1;
    return uint32_t(bus->access_cycles(address, uint8_t(width), sequential != 0));
}

uint32_t runtime_prefetch_adjust(uint32_t cycles, uint32_t pc, uint32_t thumb) {
    // The bus's prefetch model expressed as a correction of the free cycles;
    // a shadow run leaves the buffer where it was.
    RuntimeWaits& waits = g_runtime_waits;
    uint32_t head = waits.prefetch_head;
    int32_t replacement = wait_table_fetch_cycles(waits, int32_t(cycles), pc, thumb != 0);
    if (g_runtime_shadow_tick) waits.prefetch_head = head;
    // The result is a signed difference in unsigned form: 3 cycles in and 1 from the table give
    // 0xFFFFFFFE, which takes 2 off when added to a 32-bit count.
    return uint32_t(replacement - int32_t(cycles));
}
