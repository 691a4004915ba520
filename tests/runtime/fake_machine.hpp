#pragma once
// A small machine behind the runtime's port for execution-core tests: flat
// memory (BIOS, work RAM, I/O, cartridge) with counted virtual accesses, IE /
// IF / IME in the I/O image, a HALT flag, a DMA stall counter, and a device
// clock whose scheduled events raise IF bits as the PPU and timers would.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "runtime/dispatch.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/fatal_reports.hpp"
#include "runtime/machine_port.hpp"
#include "runtime/memory_access.hpp"
#include "runtime/trace.hpp"
#include "runtime/wait_states.hpp"
#include "runtime/miss_port.hpp"
#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"
#include "support/flat_bus.hpp"

namespace runtime_test {

class FakeBus : public test_support::FlatBus {
public:
    FakeBus() {
        map(0x00000000, 0x4000);
        map(0x02000000, 0x40000);
        map(0x03000000, 0x8000);
        map(0x04000000, 0x400);
        map(0x08000000, 0x100000);
        map(0x0E000000, 0x10000);
    }
    uint8_t* data(uint32_t address) { return regions_[(address >> 24) & 0xF].bytes.data(); }
    uint16_t* io16(uint32_t offset) { return reinterpret_cast<uint16_t*>(data(0x04000000) + offset); }

    uint8_t read8(uint32_t a) override { ++reads; return FlatBus::read8(a); }
    uint16_t read16(uint32_t a) override {
        ++reads;
        if (a == 0x04000006 && vcount) return vcount();
        return FlatBus::read16(a);
    }
    uint32_t read32(uint32_t a) override { ++reads; return FlatBus::read32(a); }
    void write8(uint32_t a, uint8_t v) override { ++writes; FlatBus::write8(a, v); after_write(a); }
    void write16(uint32_t a, uint16_t v) override { ++writes; FlatBus::write16(a, v); after_write(a); }
    void write32(uint32_t a, uint32_t v) override { ++writes; FlatBus::write32(a, v); after_write(a); }
    int32_t access_cycles(uint32_t a, uint8_t width, bool sequential) override {
        return wait_table_lookup(g_runtime_waits, a, width, sequential);
    }

    uint64_t reads = 0;
    uint64_t writes = 0;
    uint16_t (*vcount)() = nullptr;
    void (*on_write)(uint32_t address) = nullptr;

private:
    void after_write(uint32_t a) { if (on_write) on_write(a); }
};

struct ScheduledEvent {
    uint64_t at;      // device cycle
    uint16_t if_bits; // raised in IF when the device clock reaches it
};

// The process-wide fake: the port's plain function pointers reach it here.
// A line the core reads after its ticks (the DMA stall counter): storing it
// arms the clock to look, as the machine does when it charges DMA cycles.
struct ArmedLine {
    uint32_t& value;
    ArmedLine& operator=(uint32_t v) {
        value = v;
        tolvane::runtime_machine_lines_changed();
        return *this;
    }
    operator uint32_t() const { return value; }
};

struct FakeMachine {
    FakeBus bus;
    uint64_t device_clock = 0;
    void* observer = nullptr;
    // The record the core works on (the fixture attaches it); the fields
    // below are its lines under the names the tests use.
    tolvane::RuntimeMachinePort record = make_record();
    bool& halted = record.halted;
    ArmedLine dma_stall{record.dma_stall_cycles};
    uint32_t& bios_latch = record.bios_latch;
    uint32_t& exec_pc = record.exec_pc;
    bool& bios_readable = record.bios_readable;
    bool& exec_thumb = record.exec_thumb;
    std::vector<uint32_t> steps;          // every step_devices call
    std::vector<ScheduledEvent> events;   // sorted by `at`
    uint32_t idle_distance = 100000;      // distance when no event is scheduled
    bool vblank_counts = false;           // events count as VBlanks
    std::function<void()> during_step;    // runs inside each step, as a device callback would

    // IE, IF and IME as a test changes them: the clock looks at them on its next tick.
    uint16_t& ie() { return line(0x200); }
    uint16_t& if_() { return line(0x202); }
    uint16_t& ime() { return line(0x208); }
    uint16_t& line(uint32_t offset) {
        tolvane::runtime_machine_lines_changed();
        return *bus.io16(offset);
    }

    static FakeMachine*& current() {
        static FakeMachine* m = nullptr;
        return m;
    }

    static uint32_t step_devices(uint32_t cycles) {
        FakeMachine& m = *current();
        m.steps.push_back(cycles);
        bool was = g_runtime_in_device_step;
        g_runtime_in_device_step = true;
        g_runtime_side_effects += 1;
        m.device_clock += cycles;
        if (m.during_step) m.during_step();
        while (!m.events.empty() && m.events.front().at <= m.device_clock) {
            if (m.vblank_counts) ++g_runtime_vblank_count;
            m.if_() |= m.events.front().if_bits;
            m.events.erase(m.events.begin());
        }
        g_runtime_in_device_step = was;
        return event_distance();
    }
    static uint32_t event_distance() {
        FakeMachine& m = *current();
        if (m.events.empty()) return m.idle_distance;
        return uint32_t(std::max<uint64_t>(1, m.events.front().at - m.device_clock));
    }
    static uint8_t* memory_view(uint32_t address, uint32_t length) {
        FakeMachine& m = *current();
        uint32_t top = address >> 24;
        uint32_t size = top == 0x02 ? 0x40000 : top == 0x03 ? 0x8000 : 0;
        if (size == 0 || (address & (size - 1)) + length > size) return nullptr;
        return m.bus.data(address) + (address & (size - 1));
    }
    static uint32_t prefetched_opcode(uint32_t pc, bool thumb) {
        return thumb ? 0xBEEF0000u | (pc & 0xFFFF) : 0xA0000000u | pc;
    }

    // A record as the fixture attaches it.
    tolvane::RuntimeMachinePort make_record() {
        tolvane::RuntimeMachinePort p;
        p.bus = reinterpret_cast<gba::GbaBus*>(&bus);
        p.ppu = reinterpret_cast<gba::GbaPpu*>(&device_clock);
        p.memory = &bus;
        p.ewram = bus.data(0x02000000);
        p.iwram = bus.data(0x03000000);
        p.access_observer = &observer;
        p.ie = bus.io16(0x200);
        p.if_ = bus.io16(0x202);
        p.ime = bus.io16(0x208);
        p.step_devices = step_devices;
        p.event_distance = event_distance;
        p.prefetched_opcode = prefetched_opcode;
        p.memory_view = memory_view;
        return p;
    }
    // Attaches the record again after a test changed its entry points.
    void reattach() { tolvane::runtime_attach_machine(&record); }
};

// Puts the execution core into a known, quiet state.
inline void reset_runtime_globals() {
    g_cpu = GbaCpuState{};
    g_cpu.cpsr = 0x1F;  // System mode, ARM state, interrupts enabled
    runtime_trace_init();
    g_runtime_vblank_count = 0;
    g_runtime_presented_vblank = 0;
    g_runtime_pending_cycles = 0;
    g_runtime_event_countdown = 0;
    g_runtime_side_effects = 0;
    g_runtime_shadow_tick = 0;
    g_runtime_shadow_cycles = 0;
    g_runtime_irq_depth = 0;
    g_runtime_irq_return_depth = 0;
    g_runtime_irq_from_halt = false;
    g_runtime_swi_hle_hook = nullptr;
    g_runtime_read_observer = nullptr;
    g_runtime_call_stack.floor = 0;
    runtime_arm_attach_bus();
    runtime_set_present_hook({});
    runtime_set_vblank_callback({});
    runtime_set_frame_start_callback({});
    runtime_set_host_pulse_callback({});
    runtime_set_host_clock(nullptr);
    runtime_register_dispatch_tables(nullptr, 0, nullptr, 0);
    wait_table_reset(g_runtime_waits);
    g_force_interp = false;
}

// Fixture base: a fresh fake machine attached to the core.
class WithFakeMachine {
protected:
    WithFakeMachine() {
        reset_runtime_globals();
        FakeMachine::current() = &machine;
        tolvane::runtime_attach_machine(&machine.record);
        g_runtime_event_countdown = FakeMachine::event_distance();
        self_heal_install_runtime_port();
    }
    ~WithFakeMachine() {
        tolvane::runtime_attach_machine(nullptr);
        tolvane::runtime_install_miss_port(nullptr);
        FakeMachine::current() = nullptr;
    }
    FakeMachine machine;
};

}  // namespace runtime_test
