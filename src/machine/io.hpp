#pragma once
// The console's I/O register block (0x04000000-0x040003FF): a byte image of
// the registers plus the live state of interrupts, key input, timers, DMA
// latches and the serial port. DMA (dma.cpp), timers (timers.cpp) and the
// serial port (serial.cpp) are operations of this class too.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/section_io.hpp"
#include "runtime/machine_port.hpp"

namespace armv4t { class Bus; }

namespace gba {

class GbaApu;
class GbaPpu;
class GbaIo;

// A peripheral on the serial port (link cable partner and the like). While
// one is attached it owns the serial registers 0x120-0x12B and 0x134-0x135.
class GbaSerialDevice {
public:
    GbaIo* owner = nullptr;

    virtual ~GbaSerialDevice() = 0;
    virtual uint16_t read16(uint32_t offset) = 0;
    // Writes the bits of `mask` (0x00FF, 0xFF00 or 0xFFFF).
    virtual void write16(uint32_t offset, uint16_t value, uint16_t mask) = 0;
    virtual void advance(uint32_t cycles) = 0;
    // Cycles until the device next needs `advance`; 0xFFFFFFFF for never.
    virtual uint32_t cycles_to_event() = 0;
    virtual void attachment_changed() {}

    // Raises the serial interrupt on the owner.
    void request_irq();
};

// I/O offsets of the registers this block gives meaning to.
namespace io_reg {
constexpr uint32_t DISPCNT = 0x000;
constexpr uint32_t DISPSTAT = 0x004;
constexpr uint32_t VCOUNT = 0x006;
constexpr uint32_t SOUND_FIRST = 0x060;
constexpr uint32_t SOUND_LAST = 0x0AF;
constexpr uint32_t SOUNDCNT_L = 0x080;
constexpr uint32_t SOUNDCNT_H = 0x082;
constexpr uint32_t SOUNDBIAS = 0x088;
constexpr uint32_t DMA0SAD = 0x0B0;   // + 12 per channel
constexpr uint32_t TM0CNT_L = 0x100;  // + 4 per timer
constexpr uint32_t SIODATA32 = 0x120;
constexpr uint32_t SIOCNT = 0x128;
constexpr uint32_t KEYINPUT = 0x130;
constexpr uint32_t KEYCNT = 0x132;
constexpr uint32_t RCNT = 0x134;
constexpr uint32_t IE = 0x200;
constexpr uint32_t IF = 0x202;
constexpr uint32_t WAITCNT = 0x204;
constexpr uint32_t IME = 0x208;
constexpr uint32_t POSTFLG = 0x300;
constexpr uint32_t HALTCNT = 0x301;
} // namespace io_reg

// Interrupt request bits.
namespace irq {
constexpr uint16_t VBLANK = 0x0001;
constexpr uint16_t HBLANK = 0x0002;
constexpr uint16_t VCOUNT = 0x0004;
constexpr uint16_t TIMER0 = 0x0008;   // << timer
constexpr uint16_t SERIAL = 0x0080;
constexpr uint16_t DMA0 = 0x0100;     // << channel
constexpr uint16_t KEYPAD = 0x1000;
} // namespace irq

// DMA start timings (CNT_H bits 12-13).
enum class DmaTiming : uint8_t { immediate = 0, vblank = 1, hblank = 2, special = 3 };

// The I/O words whose accesses need the devices caught up (see
// RuntimeMachinePort::io_timed_words): DISPSTAT and VCOUNT, the sound
// registers but the FIFOs, the DMA counts and controls, the timers, the
// serial and key registers, WAITCNT, HALTCNT and every word with no register.
// The display registers, the FIFOs, the DMA addresses, IE, IF and IME are
// read by the devices only at their events.
extern const std::array<uint64_t, 4> kIoTimedWords;
// The words whose reads need them caught up: those, but DISPSTAT and VCOUNT,
// which are read ahead by the cycles the devices stand behind.
extern const std::array<uint64_t, 4> kIoTimedReadWords;

class GbaIo {
    // The lines a block on its own keeps; a block inside a bus keeps them in
    // the bus's core record.
    struct OwnLines {
        bool halted = false;
        uint32_t dma_stall_cycles = 0;
        uint32_t read_ahead = 0;
    } own_lines_;

public:
    static constexpr uint32_t kSize = 0x400;
    static constexpr size_t kStateSize = 1189;        // "IO_0" payload bytes
    static constexpr size_t kLegacyStateSize = 1169;  // without the DMA engine's backlog
    // The most DMA time a state may owe: far above what four transfers cost.
    static constexpr uint32_t kMaxDmaBacklog = 1u << 26;

    GbaIo();
    // The block of a bus: `halted` and `dma_stall_cycles` are the record's.
    explicit GbaIo(tolvane::RuntimeMachinePort& port);
    ~GbaIo();
    GbaIo(const GbaIo&) = delete;
    GbaIo& operator=(const GbaIo&) = delete;

    GbaSerialDevice* serial = nullptr;  // not owned; set by attach_serial
    GbaPpu* ppu = nullptr;              // live DISPSTAT and VCOUNT; may be null
    armv4t::Bus* bus = nullptr;         // DMA transfers; DMA does nothing while null
    GbaApu* apu = nullptr;              // sound registers 0x060-0x0AF; may be null
    alignas(4) uint8_t regs[kSize] = {};
    bool& halted;
    uint16_t host_keys = 0x3FF;         // active-low
    uint16_t synthetic_keys = 0x3FF;    // active-low
    uint64_t io_unhandled = 0;
    uint64_t vblank_irqs_raised = 0;    // statistics of the session; not in the state
    uint64_t dma_runs[4] = {};
    uint64_t dma_units[4] = {};
    uint16_t timer_reload[4] = {};
    // Counter, control and prescaler count are written through write16, a
    // state load or the timers' own advance, which keep the running masks and
    // the distance to the next overflow; after setting one directly, call
    // refresh_timer_masks. Short of an overflow the timers that count cycles
    // only owe them: counter and prescaler count (and TMxCNT_L in `regs`)
    // stand as of the last settle_timers(), which every register access,
    // control write and state look makes first.
    uint16_t timer_counter[4] = {};
    uint16_t timer_control[4] = {};
    uint32_t timer_accum[4] = {};
    uint32_t dma_source[4] = {};
    uint32_t dma_dest[4] = {};
    // The internal transfer; both change only in serial.cpp, which keeps serial_clocked_.
    bool serial_active = false;
    uint32_t serial_countdown = 0;
    uint32_t& dma_stall_cycles;         // taken and cleared by the scheduler
    const uint32_t& read_ahead;         // the core's io_read_ahead: DISPSTAT and VCOUNT read so far ahead
    // Cycles until each channel's timed transfer has run its course. The
    // engine moves one transfer's units at a time, so a channel's units are
    // done once those started before them are: a trigger for a channel still
    // moving units is missed, one for another channel queues behind them.
    // Set by timed transfers only, which keep dma_counting_.
    uint32_t dma_busy[4] = {};
    // The device step's distance to the next event that ends one of its
    // chunks, as the step left the devices. Every register write, state load
    // and serial attachment drops it: only they change where the devices'
    // events lie between two steps.
    struct ChunkEndNote {
        bool held = false;
        bool batched = false;  // taken with the lines of a halted CPU batched
        uint32_t distance = 0;
    } chunk_end_note;

    uint8_t read8(uint32_t offset);
    uint16_t read16(uint32_t offset);
    uint32_t read32(uint32_t offset);
    void write8(uint32_t offset, uint8_t value);
    void write16(uint32_t offset, uint16_t value, bool capture = true);
    void write32(uint32_t offset, uint32_t value);

    void set_keys(uint16_t mask);
    void set_synthetic_keys(uint16_t mask);

    // The core's clock looks at IE & IF again on its next tick.
    void raise_irq(uint16_t bits) {
        store16(io_reg::IF, uint16_t(reg16(io_reg::IF) | bits));
        tolvane::runtime_machine_lines_changed();
    }
    bool irq_pending() const { return (reg16(io_reg::IE) & reg16(io_reg::IF)) && (reg16(io_reg::IME) & 1); }
    uint16_t ie() const { return reg16(io_reg::IE); }
    uint16_t if_flags() const { return reg16(io_reg::IF); }
    bool ime() const { return reg16(io_reg::IME) & 1; }
    uint16_t dispstat() const { return reg16(io_reg::DISPSTAT); }

    void report_unhandled(uint32_t offset, uint32_t value, bool is_write, uint32_t width);
    int dump_text(char* buffer, int capacity) const;
    uint64_t io_fingerprint() const;

    // "IO_0" section.
    void save_state(std::vector<uint8_t>& out) const;
    bool check_state(tolvane::SectionReader in, std::string& error) const;
    void load_state(tolvane::SectionReader in);

    // DMA controller.
    uint32_t dma_cycles(uint32_t source, uint32_t dest, bool word, uint32_t count) const;
    void run_dma_now(int channel);
    // Runs the channels waiting for `timing`; returns at once when none is armed for it.
    void run_dma(DmaTiming timing) {
        if (dma_armed_[int(timing)]) run_timed_dma(timing);
    }
    bool dma_armed(DmaTiming timing) const { return dma_armed_[int(timing)] != 0; }
    // Rebuilds the masks of armed channels from the DMAxCNT_H images.
    void refresh_dma_masks();
    // The FIFO refill of channel 1 or 2, when it is enabled for special timing.
    void run_sound_dma(int channel) {
        if ((channel == 1 || channel == 2) && (dma_armed_[int(DmaTiming::special)] >> channel & 1))
            run_armed_sound_dma(channel);
    }
    // Counts down the busy channels; nothing to do in the common case.
    void advance_dma(uint32_t cycles) {
        if (dma_counting_) count_down_dma(cycles);
    }
    static const char* dma_backend_name();

    // Timers. With none counting cycles a chunk costs one test (count-up
    // timers with none below stand still); short of the next overflow it only
    // adds to the cycles they owe.
    void advance_timers(uint32_t cycles) {
        if (!timers_clocked_) return;
        if (timer_clock_ + cycles < timer_next_due_) timer_clock_ += cycles;
        else count_timers(cycles);
    }
    // Counts the owed cycles into the counters and prescaler counts.
    void settle_timers() {
        if (timer_clock_ != timer_settled_) count_owed_cycles();
    }
    // Cycles to the nearest overflow of a timer that counts cycles, at least 1.
    uint32_t cycles_to_timer_event() const {
        if (timer_next_due_ <= timer_clock_) return 1;
        return uint32_t(std::min<uint64_t>(timer_next_due_ - timer_clock_, 0xFFFFFFFFu));
    }
    // While only the devices run (a halted CPU): the cycles to the first
    // overflow that acts beyond its own timer and the FIFO pops (it raises
    // an interrupt, ticks a count-up timer or finds a FIFO to refill) when
    // it comes within `limit`, else UINT32_MAX with the latest overflow
    // within `limit` in `latest_quiet` (0: none). 0 when one is already due.
    uint32_t cycles_to_acting_overflow(uint32_t limit, uint32_t& latest_quiet) const;
    // Rebuilds the masks of running timers from timer_control and the
    // distance to the next overflow from the counters.
    void refresh_timer_masks();

    // Serial port.
    void attach_serial(GbaSerialDevice* device);
    // Nothing to do while no device is attached and no transfer runs.
    void advance_serial(uint32_t cycles) {
        if (serial_clocked_) step_serial(cycles);
    }
    uint32_t cycles_to_serial_event() const { return serial_clocked_ ? serial_event_distance() : 0xFFFFFFFFu; }

    // Little-endian halfword and word of the register image.
    uint16_t reg16(uint32_t offset) const { return uint16_t(regs[offset] | (regs[offset + 1] << 8)); }
    uint32_t reg32(uint32_t offset) const { return reg16(offset) | (uint32_t(reg16(offset + 2)) << 16); }
    void store16(uint32_t offset, uint16_t value) {
        regs[offset] = uint8_t(value);
        regs[offset + 1] = uint8_t(value >> 8);
    }
    void store32(uint32_t offset, uint32_t value) {
        store16(offset, uint16_t(value));
        store16(offset + 2, uint16_t(value >> 16));
    }

private:
    friend class GbaSerialDevice;  // a destroyed device detaches itself
    GbaIo(bool& halted_line, uint32_t& stall_line, const uint32_t& read_ahead_line);
    void write_dma_control(int channel, uint16_t value);
    void write_timer_control(int timer, uint16_t value);
    void write_serial_control(uint16_t value);
    void step_serial(uint32_t cycles);
    uint32_t serial_event_distance() const;
    void timer_overflow_fifo_service(int timer);
    void count_timers(uint32_t cycles);
    bool count_one_overflow(uint64_t end);
    [[gnu::noinline]] void count_timers_through(uint32_t cycles);
    // Bit f (0: FIFO A, 1: FIFO B): SOUNDCNT_H names `timer` for FIFO f and
    // its transfer (channel 1 + f, special timing) is armed, so an overflow
    // that finds the FIFO short of four words refills it.
    uint32_t fifos_refilled_by(int timer) const;
    // Whether timer n's overflow now starts the refill of a FIFO it feeds.
    bool fifo_refill_due(int timer) const;
    // The overflows of cycle-counting timer n from the next one on that only
    // count and pop FIFOs, before one that acts; UINT64_MAX for all.
    uint64_t quiet_overflows(int n) const;
    // Whether a running count-up timer counts timer n's overflows.
    bool counted_up_by_next(int n) const;
    // Cycles between two overflows of cycle-counting timer n.
    uint64_t overflow_period(int n) const;
    void count_owed_cycles();
    void count_in(int timer);
    uint64_t cycles_to_overflow(int timer) const;
    // Timer n with the owed cycles counted in: its counter, prescaler count,
    // and whether it ticked (which stores the counter in TMxCNT_L).
    struct TimerNow {
        uint16_t counter;
        uint32_t accum;
        bool ticked;
    };
    TimerNow timer_now(int n) const;
    // The register image and the timers' counts as settle_timers() would
    // leave them, for the state and the fingerprint.
    struct Settled {
        uint8_t regs[kSize];
        uint16_t counter[4];
        uint32_t accum[4];
    };
    void settled(Settled& out) const;
    // Sets timer_next_due_, timer_next_ and timer_later_due_ from timer_due_.
    void note_next_dues();
    // KEYINPUT from the two key sources; a change may request the keypad interrupt.
    void update_keyinput();
    // IF bit 12 when KEYCNT asks for it and the keys satisfy its condition.
    void request_keypad_irq();
    void mark_affine_reload(uint32_t offset);
    void detect_eeprom_size(uint32_t dest, uint32_t count);
    void count_down_dma(uint32_t cycles);
    void run_armed_sound_dma(int channel);
    // What write32 does with a word for FIFO A (offset 0xA0) or B (0xA4).
    void write_fifo32(uint32_t offset, uint32_t value);
    void run_timed_dma(DmaTiming timing);

    bool dma_counting_ = false;    // some dma_busy is not 0
    bool serial_clocked_ = false;  // a device is attached or an internal transfer runs
    uint8_t dma_armed_[4] = {};    // by timing, bit n: channel n enabled for it
    uint8_t timers_running_ = 0;   // bit n: timer n enabled
    uint8_t timers_clocked_ = 0;   // bit n: timer n enabled and counting cycles, not overflows
    // The cycles the timers have been advanced; a timer in timers_clocked_
    // owes those since timer_since_, all short of its overflow at timer_due_.
    uint64_t timer_clock_ = 0;
    uint64_t timer_since_[4] = {};
    uint64_t timer_due_[4] = {};
    // The earliest timer_due_ of timers_clocked_ (none: the largest value),
    // the timer whose it is, and the earliest of the others'.
    uint64_t timer_next_due_ = UINT64_MAX;
    uint64_t timer_later_due_ = UINT64_MAX;
    uint8_t timer_next_ = 0;
    uint64_t timer_settled_ = 0;  // no timer owes cycles from before this
};

} // namespace gba
