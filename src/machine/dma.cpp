// The four DMA channels. Transfers run to completion through the machine's
// bus; their cost is charged to the guest clock through dma_stall_cycles.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "armv4t/bus.hpp"
#include "common/switches.hpp"
#include "machine/bus.hpp"
#include "machine/io.hpp"

namespace gba {
namespace {

// Each of the three shifts marks the low bit of a two-bit field: destination control in bits 5-6,
// source control in bits 7-8, start timing in bits 12-13. Shift first, then mask with 3.
constexpr uint16_t kDestControlShift = 5;
constexpr uint16_t kSourceControlShift = 7;
constexpr uint16_t kRepeat = 1u << 9;
constexpr uint16_t kWordUnits = 1u << 10;
constexpr uint16_t kTimingShift = 12;
constexpr uint16_t kIrqAtEnd = 1u << 14;
constexpr uint16_t kEnable = 1u << 15;

// For a destination, increment_reload steps like increment and differs only in a repeating timed
// transfer, where the next trigger starts again from the destination register.
enum AddressControl : uint32_t { increment = 0, decrement = 1, fixed = 2, increment_reload = 3 };

// Register blocks lie 12 bytes apart: source word at +0, destination word at +4, unit count at +8,
// control at +10. Channel 3 therefore starts at DMA0SAD + 36.
uint32_t channel_base(int n) { return io_reg::DMA0SAD + 12u * uint32_t(n); }

// A count of 0 stands for the longest transfer: 0x10000 units on channel 3, 0x4000 on the others.
// The register is read at every run, not latched when the channel is enabled.
uint32_t unit_count(const GbaIo& io, int n) {
    uint32_t count = io.reg16(channel_base(n) + 8);
    if (count == 0) count = n == 3 ? 0x10000 : 0x4000;
    return count;
}

// Control 3 is the case that depends on the caller: with source_reload_fixed the address stays,
// otherwise it advances like increment.
uint32_t step(uint32_t address, uint32_t control, uint32_t size, bool source_reload_fixed) {
    switch (control) {
    case increment: return address + size;
    case decrement: return address - size;
    case fixed: return address;
    default: return source_reload_fixed ? address : address + size;
    }
}

void copy_unit(armv4t::Bus& bus, uint32_t source, uint32_t dest, bool word) {
    if (word) bus.write32(dest, bus.read32(source));
    else bus.write16(dest, bus.read16(source));
}

// Used for the watch report alone. It shows what the bus gives back after the write, which can
// differ from the unit written if the destination is not plain memory.
uint32_t read_back(armv4t::Bus& bus, uint32_t dest, bool word) {
    return word ? bus.read32(dest) : bus.read16(dest);
}

// TOLVANE_DMA_WATCH_ADDR: a destination address whose units are reported.
std::optional<uint32_t> read_watch_switch() {
    auto value = tolvane::switches().dma_watch_addr();
    if (!value || *value > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return uint32_t(*value);
}

} // namespace

const char* GbaIo::dma_backend_name() { return "LLE (per-unit DMA bus service)"; }

// Prices a whole transfer from its two starting addresses. The first unit pays the access cost
// with the last argument false, plus 2; the later ones pay the cost with it true. If those costs
// were 3 and 1 per access, four units would take (3 + 3 + 2) + 2 * 3 = 14 cycles.
uint32_t GbaIo::dma_cycles(uint32_t source, uint32_t dest, bool word, uint32_t count) const {
    if (!bus || count == 0) return 0;
    uint8_t width = word ? 4 : 2;
    uint32_t first = uint32_t(bus->access_cycles(source, width, false) + bus->access_cycles(dest, width, false)) + 2;
    uint32_t rest = uint32_t(bus->access_cycles(source, width, true) + bus->access_cycles(dest, width, true));
    return first + rest * (count - 1);
}

// Rebuilds the table from the control registers: the index is the timing mode, the value has one
// bit per channel. Channel 2 enabled with timing 1 sets dma_armed_[1] to include 4. Every change
// of an enable bit has to be followed by this call, or the table goes stale.
void GbaIo::refresh_dma_masks() {
    std::fill(std::begin(dma_armed_), std::end(dma_armed_), 0);
    for (int n = 0; n < 4; ++n) {
        const uint16_t control = reg16(channel_base(n) + 10);
        if (control & kEnable) dma_armed_[(control >> kTimingShift) & 3] |= uint8_t(1u << n);
    }
}

void GbaIo::write_dma_control(int n, uint16_t value) {
    uint32_t control = channel_base(n) + 10;
    uint16_t old = reg16(control);
    store16(control, value);
    refresh_dma_masks();
    // Addresses are latched on the 0 to 1 change of the enable bit alone. Writing the control
    // again while the channel is enabled leaves dma_source and dma_dest where the last timed run
    // put them.
    if ((old & kEnable) || !(value & kEnable)) return;
    dma_source[n] = reg32(channel_base(n)) & 0x0FFFFFFF;
    dma_dest[n] = reg32(channel_base(n) + 4);
    // An immediate transfer runs inside this register write, so with a bus attached all its units
    // are copied before the write returns.
    if (DmaTiming((value >> kTimingShift) & 3) == DmaTiming::immediate) run_dma_now(n);
}

// The length of a request sent to region 0x0D tells how many address bits the game uses. A bus
// that is not a GbaBus has no save media to adjust, hence the cast.
void GbaIo::detect_eeprom_size(uint32_t dest, uint32_t count) {
    if ((dest >> 24) != 0x0D) return;
    auto* machine = dynamic_cast<GbaBus*>(bus);
    if (!machine) return;
    GbaSaveMedia& media = machine->save_media;
    if (media.eeprom_dma_request(count))
        std::fprintf(stderr, "[tolvane:save] EEPROM part taken from the game's requests: %s (%u-bit request, %zu bytes)\n",
                     media.eeprom_size == 512 ? "4 Kbit" : "64 Kbit", count, size_t(media.eeprom_size));
}

// Works from the registers, not from the latched addresses, and leaves the latches as they were.
// Every unit is copied before the cycle cost is added.
void GbaIo::run_dma_now(int n) {
    if (!bus) return;
    // The switch is read once, on the first transfer, and kept for the rest of the run.
    static const std::optional<uint32_t> watch = read_watch_switch();
    uint32_t control_offset = channel_base(n) + 10;
    uint16_t control = reg16(control_offset);
    bool word = control & kWordUnits;
    uint32_t size = word ? 4 : 2;
    // Low address bits are cleared to the unit size: a word transfer from 0x02000003 starts at
    // 0x02000000.
    uint32_t source = (reg32(channel_base(n)) & 0x0FFFFFFF) & ~(size - 1);
    uint32_t dest = (reg32(channel_base(n) + 4) & 0x0FFFFFFF) & ~(size - 1);
    uint32_t count = unit_count(*this, n);
    uint32_t dest_control = (control >> kDestControlShift) & 3;
    uint32_t source_control = (control >> kSourceControlShift) & 3;

    ++dma_runs[n];
    dma_units[n] += count;
    // Must come before the copy loop, because the units themselves carry the request bits and are
    // decoded with the address width set here.
    if (n == 3) detect_eeprom_size(dest, count);
    const uint32_t first_source = source, first_dest = dest;
    for (uint32_t unit = 0; unit < count; ++unit) {
        copy_unit(*bus, source, dest, word);
        if (watch && dest == *watch)
            std::fprintf(stderr,
                         "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u word=%u/%u "
                         "cnt_h=0x%04X\n",
                         n, first_dest, dest, source, read_back(*bus, dest, word), size, unit, count, control);
        source = step(source, source_control, size, false);
        dest = step(dest, dest_control, size, false);
    }
    dma_stall_cycles += dma_cycles(first_source, first_dest, word, count);
    // An immediate transfer has no later trigger to repeat on: it always ends
    // disabled, so a game polling the enable bit sees it finish.
    store16(control_offset, uint16_t(reg16(control_offset) & ~kEnable));
    refresh_dma_masks();
    // Tests the control value read at the start, so a transfer that overwrites its own control
    // register still raises its interrupt.
    if (control & kIrqAtEnd) raise_irq(uint16_t(irq::DMA0 << n));
}

// Serves one trigger: channels 0 to 3 are visited in order, and those enabled with this timing
// copy their whole count at once. The time this would take is tracked separately in dma_busy.
void GbaIo::run_timed_dma(DmaTiming timing) {
    if (!bus) return;
    static const std::optional<uint32_t> watch = read_watch_switch();
    // The engine's work not yet done: a new transfer's units come after it.
    uint32_t backlog = std::max({dma_busy[0], dma_busy[1], dma_busy[2], dma_busy[3]});
    for (int n = 0; n < 4; ++n) {
        uint32_t control_offset = channel_base(n) + 10;
        uint16_t control = reg16(control_offset);
        if (!(control & kEnable) || DmaTiming((control >> kTimingShift) & 3) != timing) continue;
        // A channel still working off its previous transfer misses this trigger and stays enabled
        // for a later one.
        if (dma_busy[n]) continue;
        bool word = control & kWordUnits;
        uint32_t size = word ? 4 : 2;
        uint32_t count = unit_count(*this, n);
        uint32_t source = dma_source[n] & ~(size - 1);
        uint32_t dest = dma_dest[n] & ~(size - 1);
        uint32_t dest_control = (control >> kDestControlShift) & 3;
        uint32_t source_control = (control >> kSourceControlShift) & 3;

        if (n == 3) detect_eeprom_size(dest, count);
        const uint32_t cost = dma_cycles(source, dest, word, count);
        // The cost goes to the guest clock and also onto the end of the queue. With dma_busy at
        // {0, 100, 0, 0}, a 40-cycle transfer on channel 0 gets 140, channel 1 is skipped as busy,
        // and a 20-cycle one on channel 3 gets 160.
        dma_stall_cycles += cost;
        backlog += cost;
        dma_busy[n] = backlog;
        dma_counting_ = dma_counting_ || backlog != 0;
        for (uint32_t unit = 0; unit < count; ++unit) {
            copy_unit(*bus, source, dest, word);
            if (watch && dest == *watch)
                std::fprintf(stderr,
                             "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u word=%u/%u "
                             "cnt_h=0x%04X\n",
                             int(timing), n, dest, source, read_back(*bus, dest, word), size, unit, count, control);
            // Source control 3 is not a valid mode for timed transfers: the source stays.
            source = step(source, source_control, size, true);
            dest = step(dest, dest_control, size, false);
        }
        ++dma_runs[n];
        dma_units[n] += count;
        // The source carries on from here at the next trigger, even when the destination is
        // reloaded.
        dma_source[n] = source;
        if (control & kRepeat) {
            dma_dest[n] = dest_control == increment_reload ? reg32(channel_base(n) + 4) & 0x0FFFFFFF : dest;
        } else {
            dma_dest[n] = dest;
            store16(control_offset, uint16_t(reg16(control_offset) & ~kEnable));
            refresh_dma_masks();
        }
        // Raised as soon as the units are copied, without waiting for dma_busy to run out.
        if (control & kIrqAtEnd) raise_irq(uint16_t(irq::DMA0 << n));
    }
}

// Counts stop at 0 instead of wrapping: 30 cycles left minus 40 gives 0. dma_counting_ stays true
// while one channel or more has work left.
void GbaIo::count_down_dma(uint32_t cycles) {
    for (uint32_t& busy : dma_busy) busy = busy > cycles ? busy - cycles : 0;
    dma_counting_ = (dma_busy[0] | dma_busy[1] | dma_busy[2] | dma_busy[3]) != 0;
}

// Moves four words per call whatever the count register says, and leaves the enable bit set. The
// enable bit and timing are not tested here, nor is dma_busy used.
void GbaIo::run_armed_sound_dma(int n) {
    // Only a transfer in word units is a sound transfer.
    const uint16_t control = reg16(channel_base(n) + 10);
    if (!bus || !(control & kWordUnits)) return;
    // A latch of 0 counts as not set, and the register is used in its place.
    uint32_t source = dma_source[n] ? dma_source[n] : reg32(channel_base(n)) & 0x0FFFFFFF;
    uint32_t dest = dma_dest[n] ? dma_dest[n] : reg32(channel_base(n) + 4);
    source &= ~3u;
    dest &= ~3u;
    uint32_t source_control = (control >> kSourceControlShift) & 3;

    ++dma_runs[n];
    dma_units[n] += 4;
    dma_stall_cycles += dma_cycles(source, dest, true, 4);
    // The FIFO is one register: the destination never moves. A word for
    // FIFO A or B goes straight to the I/O block, as the bus would hand it
    // on, unless something watches the bus's accesses.
    const auto* machine = dest == 0x040000A0 || dest == 0x040000A4 ? dynamic_cast<const GbaBus*>(bus) : nullptr;
    const bool direct = machine && !machine->access_observer;
    for (int unit = 0; unit < 4; ++unit) {
        const uint32_t word = bus->read32(source);
        // write_fifo32 is given an offset within the I/O block: 0x040000A0 becomes 0xA0.
        if (direct) write_fifo32(dest - 0x04000000, word);
        else bus->write32(dest, word);
        source = step(source, source_control, 4, false);
    }
    // Kept for the next call, which continues 16 bytes further on when the source increments.
    dma_source[n] = source;
    dma_dest[n] = dest;
    if (control & kIrqAtEnd) raise_irq(uint16_t(irq::DMA0 << n));
}

} // namespace gba
