/*
 * Decodes CPU reads and writes of the I/O registers and passes each to whatever holds its live
 * state, with the byte image regs behind them all. An access goes first to an attached serial
 * device, then through the range check, then to the sound unit, timers, DMA or a plain store. Word
 * accesses are mostly built from two halfword ones, so special cases sit in read16 and write16,
 * with byte versions of their own. Timer registers need settle_timers before they are touched,
 * because counters lag behind the clock. Key changes, the unhandled-access log, the text dump and
 * the fingerprint work on the same state.
 */
#include "machine/io.hpp"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "audio/apu.hpp"
#include "common/switches.hpp"
#include "machine/mmio_capture.hpp"
#include "runtime/clock.hpp"
#include "runtime/cpu_state.hpp"
#include "video/ppu.hpp"

namespace gba {
namespace {

// Leaves out KEYINPUT and KEYCNT at 0x130-0x133, which lie between the two ranges and stay with
// this block even while a device is attached.
bool in_serial_range(uint32_t offset) {
    return (offset >= 0x120 && offset <= 0x12B) || offset == 0x134 || offset == 0x135;
}

// DMAxCNT_H, either byte.
bool is_dma_control(uint32_t offset) {
    // Control halfwords repeat every 12 bytes from 0x0BA, so the remainder is 0 or 1 for their two
    // bytes: 0x0C7 gives 13 % 12 = 1 and matches, 0x0C4 gives 10 and does not.
    return offset >= 0x0BA && offset <= 0x0DF && (offset - 0x0BA) % 12 < 2;
}

bool in_sound_range(uint32_t offset) {
    return offset >= io_reg::SOUND_FIRST && offset <= io_reg::SOUND_LAST;
}

// The unsigned subtraction wraps for offsets below 0x100 to a huge value, so one comparison checks
// both ends of the range.
bool in_timer_range(uint32_t offset) { return offset - io_reg::TM0CNT_L < 16; }

void capture(uint32_t offset, uint32_t value, uint32_t size) {
    if (mmio_capture_enabled())
        mmio_capture_record(g_runtime_cycles, 0x04000000u + offset, value, size, g_cpu.R[15]);
}

// Keys of unhandled accesses already reported, process-wide.
struct UnhandledLog {
    std::mutex lock;
    std::unordered_set<uint64_t> keys;
    bool suppressed = false;
};

constexpr size_t kMaxReportedKeys = 64;

// Word offsets [first, last] the devices read only at their events.
struct UntimedWords {
    uint32_t first, last;
};
constexpr UntimedWords kUntimed[] = {
    {0x000, 0x000},                  // DISPCNT
    {0x008, 0x05C},                  // backgrounds, windows, mosaic, blending
    {0x0A0, 0x0A4},                  // FIFO A and B
    {0x0B0, 0x0B4}, {0x0BC, 0x0C0},  // DMA source and destination
    {0x0C8, 0x0CC}, {0x0D4, 0x0D8},
    {0x200, 0x200},                  // IE, IF
    {0x208, 0x208},                  // IME
};

// One bit for each of the 256 words of the block, set when the access is timed. Offset 0x208 is
// word 130, so it clears bit 2 of element 2. The read version also clears word 1, which holds both
// DISPSTAT and VCOUNT.
constexpr std::array<uint64_t, 4> timed_words(bool reads) {
    std::array<uint64_t, 4> timed{~0ull, ~0ull, ~0ull, ~0ull};
    for (const UntimedWords& r : kUntimed)
        for (uint32_t offset = r.first; offset <= r.last; offset += 4)
            timed[offset / 4 / 64] &= ~(1ull << (offset / 4 % 64));
    if (reads) timed[0] &= ~(1ull << (io_reg::DISPSTAT / 4));
    return timed;
}

} // namespace

constinit const std::array<uint64_t, 4> kIoTimedWords = timed_words(false);
constinit const std::array<uint64_t, 4> kIoTimedReadWords = timed_words(true);

// The delegated constructor only binds references to own_lines_, which is declared first and
// therefore initialised before its body assigns through them.
GbaIo::GbaIo() : GbaIo(own_lines_.halted, own_lines_.dma_stall_cycles, own_lines_.read_ahead) {}

GbaIo::GbaIo(tolvane::RuntimeMachinePort& port) : GbaIo(port.halted, port.dma_stall_cycles, port.io_read_ahead) {}

GbaIo::GbaIo(bool& halted_line, uint32_t& stall_line, const uint32_t& read_ahead_line)
    : halted(halted_line), dma_stall_cycles(stall_line), read_ahead(read_ahead_line) {
    halted = false;
    dma_stall_cycles = 0;
    // The image is still zero here, so the idle value 0x3FF counts as a change and gets stored;
    // KEYCNT is zero too, so no interrupt is requested.
    update_keyinput();
    regs[io_reg::SOUNDBIAS + 1] = 0x02;
}

GbaIo::~GbaIo() { attach_serial(nullptr); }

void GbaIo::update_keyinput() {
    // Both masks are active-low, so AND presses a key when either source does: 0x3FE and 0x3FD
    // combine to 0x3FC, keys 0 and 1 down.
    const uint16_t keys = uint16_t(host_keys & synthetic_keys);
    if (keys == reg16(io_reg::KEYINPUT)) return;
    store16(io_reg::KEYINPUT, keys);
    request_keypad_irq();
}

// KEYCNT bit 14 enables the request; bit 15 chooses between any (0) and all
// (1) of the keys selected by bits 0-9 being pressed. An empty selection
// requests nothing.
void GbaIo::request_keypad_irq() {
    const uint16_t control = reg16(io_reg::KEYCNT);
    const uint16_t selected = control & 0x3FF;
    if (!(control & 0x4000) || selected == 0) return;
    // Turned to active-high for the test. With KEYINPUT 0x3FE and keys 0 and 1 selected, pressed
    // is 1 and selected is 3: the "any" condition holds, the "all" condition does not.
    const uint16_t pressed = uint16_t(~reg16(io_reg::KEYINPUT) & selected);
    if (control & 0x8000 ? pressed == selected : pressed != 0) raise_irq(irq::KEYPAD);
}

void GbaIo::set_keys(uint16_t mask) {
    host_keys = mask & 0x3FF;
    update_keyinput();
}

void GbaIo::set_synthetic_keys(uint16_t mask) {
    synthetic_keys = mask & 0x3FF;
    update_keyinput();
}

uint8_t GbaIo::read8(uint32_t offset) {
    if (serial && in_serial_range(offset)) {
        // Devices are read by halfwords only, so the aligned halfword is fetched and the wanted
        // byte picked from it.
        uint16_t half = serial->read16(offset & ~1u);
        return uint8_t(offset & 1 ? half >> 8 : half);
    }
    if (offset >= kSize) {
        report_unhandled(offset, 0, false, 1);
        return 0;
    }
    if (in_timer_range(offset)) settle_timers();
    switch (offset) {
    case io_reg::POSTFLG: return regs[offset] & 1;
    case io_reg::VCOUNT:
        if (ppu) return uint8_t(ppu->vcount_ahead(read_ahead));
        break;
    case io_reg::DISPSTAT:
        // Bits 0-2 are live status from the PPU, computed for the moment read_ahead cycles on; the
        // other bits come from the image. The PPU also gets the register's high byte, which holds
        // the line to compare with.
        if (ppu) return uint8_t((regs[offset] & 0xF8) | ppu->dispstat_status(regs[io_reg::DISPSTAT + 1], read_ahead));
        break;
    default: break;
    }
    return regs[offset];
}

uint16_t GbaIo::read16(uint32_t offset) {
    if (serial && in_serial_range(offset)) return serial->read16(offset);
    if (offset + 1 >= kSize) {
        report_unhandled(offset, 0, false, 2);
        return 0;
    }
    switch (offset) {
    case io_reg::VCOUNT: return ppu ? ppu->vcount_ahead(read_ahead) : 0;
    case io_reg::DISPSTAT:
        if (ppu)
            return uint16_t((reg16(offset) & 0xFFF8) | ppu->dispstat_status(regs[io_reg::DISPSTAT + 1], read_ahead));
        break;
    case 0x100: case 0x104: case 0x108: case 0x10C:
        settle_timers();
        // The image may hold a newly written reload value at this offset, so the running counter
        // is returned instead.
        return timer_counter[(offset - io_reg::TM0CNT_L) / 4];
    default: break;
    }
    return reg16(offset);
}

uint32_t GbaIo::read32(uint32_t offset) {
    if (offset + 3 >= kSize) {
        report_unhandled(offset, 0, false, 4);
        return 0;
    }
    return read16(offset) | (uint32_t(read16(offset + 2)) << 16);
}

// Each background has its X reference in the first four bytes and Y in the next four; the last
// argument is true for Y. A write to any part of one triggers the reload, so a word written as two
// halves triggers it twice.
void GbaIo::mark_affine_reload(uint32_t offset) {
    if (!ppu) return;
    if (offset >= 0x028 && offset <= 0x02F) ppu_reload_affine_reference(*ppu, 2, offset >= 0x02C);
    else if (offset >= 0x038 && offset <= 0x03F) ppu_reload_affine_reference(*ppu, 3, offset >= 0x03C);
}

void GbaIo::write8(uint32_t offset, uint8_t value) {
    // Dropped ahead of the early returns, so writes taken by a serial device or by no register
    // drop it too.
    chunk_end_note.held = false;
    if (serial && in_serial_range(offset)) {
        bool high = offset & 1;
        // The mask confines the write to the addressed byte; the other half of the value is zero
        // and must not reach the register.
        serial->write16(offset & ~1u, uint16_t(high ? value << 8 : value), high ? 0xFF00 : 0x00FF);
        return;
    }
    // This offset lies past kSize, so it has to be tested before the range check.
    if (offset == 0x410) {
        // The BIOS's debug port: captured, otherwise ignored and not unhandled.
        capture(offset, value, 1);
        return;
    }
    if (offset >= kSize) {
        report_unhandled(offset, value, true, 1);
        return;
    }
    capture(offset, value, 1);
    if (apu && in_sound_range(offset)) {
        apu->write8(offset, value);
        regs[offset] = value;
        return;
    }
    if (in_timer_range(offset)) settle_timers();
    switch (offset) {
    case io_reg::POSTFLG: regs[offset] = value & 1; return;
    case io_reg::HALTCNT:
        regs[offset] = value;
        halted = true;
        return;
    case io_reg::KEYINPUT: case io_reg::KEYINPUT + 1: return;
    case io_reg::IF: case io_reg::IF + 1:
        regs[offset] &= uint8_t(~value);  // writing 1 acknowledges
        return;
    case io_reg::KEYCNT: case io_reg::KEYCNT + 1:
        regs[offset] = value;
        request_keypad_irq();
        return;
    default: break;
    }
    regs[offset] = value;
    // The masks are rebuilt from the register image, so this must follow the store.
    if (is_dma_control(offset)) refresh_dma_masks();
    mark_affine_reload(offset);
}

void GbaIo::write16(uint32_t offset, uint16_t value, bool capture_write) {
    chunk_end_note.held = false;
    if (serial && in_serial_range(offset)) {
        serial->write16(offset, value, 0xFFFF);
        return;
    }
    if (offset + 1 >= kSize) {
        report_unhandled(offset, value, true, 2);
        return;
    }
    // write32 passes false because it has already recorded the whole word; otherwise one access
    // would be captured three times.
    if (capture_write) capture(offset, value, 2);
    if (apu && in_sound_range(offset)) apu->write16(offset, value);
    // The FIFO reset bits 11 and 15 of SOUNDCNT_H act but never read back.
    if (offset == io_reg::SOUNDCNT_H) {
        // The sound unit has already received the full value, reset bits included; a write of
        // 0x8B0F stays in the image as 0x030F.
        store16(offset, value & 0x77FF);
        return;
    }
    if (in_sound_range(offset)) {
        store16(offset, value);
        return;
    }
    switch (offset) {
    case io_reg::DISPSTAT:
        // The three status bits are not writable: 0xFFFF written over an image ending in 2 stores
        // 0xFFFA.
        store16(offset, uint16_t((value & 0xFFF8) | (reg16(offset) & 7)));
        return;
    case io_reg::VCOUNT: case io_reg::KEYINPUT: return;
    case io_reg::KEYCNT:
        store16(offset, value);
        request_keypad_irq();
        return;
    // Reached only with no device attached, since a device takes this register at the top.
    case io_reg::SIOCNT: write_serial_control(value); return;
    // Clears just the acknowledged requests: 0x0008 written to 0x0009 leaves 0x0001.
    case io_reg::IF: store16(offset, uint16_t(reg16(offset) & ~value)); return;
    case 0x100: case 0x104: case 0x108: case 0x10C:
        settle_timers();  // a later tick stores the counter over the reload
        timer_reload[(offset - io_reg::TM0CNT_L) / 4] = value;
        store16(offset, value);
        return;
    case 0x102: case 0x106: case 0x10A: case 0x10E:
        write_timer_control(int((offset - 0x102) / 4), value);
        return;
    case 0x0BA: case 0x0C6: case 0x0D2: case 0x0DE:
        write_dma_control(int((offset - 0x0BA) / 12), value);
        return;
    default: break;
    }
    store16(offset, value);
    mark_affine_reload(offset);
}

void GbaIo::write32(uint32_t offset, uint32_t value) {
    chunk_end_note.held = false;
    if (offset + 3 >= kSize) {
        report_unhandled(offset, value, true, 4);
        return;
    }
    capture(offset, value, 4);
    if (apu && in_sound_range(offset)) {
        apu->write32(offset, value);
        if (offset == io_reg::SOUNDCNT_L) {
            store16(offset, uint16_t(value));
            store16(offset + 2, uint16_t((value >> 16) & 0x77FF));
        } else {
            store32(offset, value);
        }
        return;
    }
    // The low half goes first, so a timer's reload value or a DMA channel's count is in place when
    // the control half is handled.
    write16(offset, uint16_t(value), false);
    write16(offset + 2, uint16_t(value >> 16), false);
}

// Does no range check or dispatch, so the offset must be that of a FIFO.
void GbaIo::write_fifo32(uint32_t offset, uint32_t value) {
    chunk_end_note.held = false;
    capture(offset, value, 4);
    if (apu) apu->write32(offset, value);
    store32(offset, value);
}

void GbaIo::report_unhandled(uint32_t offset, uint32_t value, bool is_write, uint32_t width) {
    // Counted before the verbosity test and the duplicate check, so the total covers accesses that
    // print nothing.
    ++io_unhandled;
    static const bool verbose = tolvane::switches().verbose_io_warnings();
    if (!verbose) return;
    static UnhandledLog log;
    // Value and program counter stay out of the key, so repeats at one offset, width and direction
    // print once. A halfword write at 0x400 gives 0x04000201.
    uint64_t key = (uint64_t(offset) << 16) | (uint64_t(width) << 8) | (is_write ? 1 : 0);
    std::lock_guard<std::mutex> guard(log.lock);
    if (log.keys.count(key)) return;
    if (log.keys.size() >= kMaxReportedKeys) {
        if (!log.suppressed) {
            log.suppressed = true;
            std::fprintf(stderr, "[gba:io] further unhandled-I/O warnings suppressed; the aggregate "
                                 "io_unhandled counter remains available\n");
        }
        return;
    }
    log.keys.insert(key);
    std::fprintf(stderr, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n", is_write ? "W" : "R",
                 width, 0x04000000u + offset, is_write ? value : 0u, g_cpu.R[15],
                 (unsigned long long)g_runtime_cycles);
}

int GbaIo::dump_text(char* buffer, int capacity) const {
    int length = 0;
    auto append = [&](const char* format, auto... args) {
        if (length >= capacity) return;
        int n = std::snprintf(buffer + length, size_t(capacity - length), format, args...);
        // snprintf returns the length the whole piece needed, so a truncated piece pushes length
        // to capacity or beyond and later ones are skipped. The result can thus exceed what was
        // written; a result below capacity means the text is complete.
        if (n > 0) length += n;
    };
    append("ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", ie(), if_flags(), int(ime()), dispstat(),
           reg16(io_reg::WAITCNT), int(halted));
    for (int t = 0; t < 4; ++t) {
        // Counts owed cycles into a copy, so dumping leaves the timers as they were.
        const TimerNow now = timer_now(t);
        append(" t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x", t, now.counter, t, timer_reload[t], t,
               timer_control[t], t, now.accum);
    }
    for (int d = 0; d < 4; ++d) append(" d%d_src %08x d%d_dst %08x", d, dma_source[d], d, dma_dest[d]);
    append("\n");
    return length;
}

uint64_t GbaIo::io_fingerprint() const {
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a offset basis
    auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    };
    Settled now;
    // Hashing the settled copy makes the result independent of how many cycles the timers happen
    // to owe. DMA backlog and the serial countdown are not mixed in.
    settled(now);
    for (uint8_t byte : now.regs) mix(byte);
    mix(halted ? 1 : 0);
    auto mix_le = [&mix](uint64_t v, int bytes) {
        // Low byte first whatever the host's byte order: 0x1234 mixes 0x34, then 0x12.
        for (int i = 0; i < bytes; ++i) mix(uint8_t(v >> (8 * i)));
    };
    for (uint16_t v : timer_reload) mix_le(v, 2);
    for (uint16_t v : now.counter) mix_le(v, 2);
    for (uint16_t v : timer_control) mix_le(v, 2);
    for (uint32_t v : now.accum) mix_le(v, 4);
    for (uint32_t v : dma_source) mix_le(v, 4);
    for (uint32_t v : dma_dest) mix_le(v, 4);
    return hash;
}

} // namespace gba
