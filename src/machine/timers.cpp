// The four 16-bit timers: prescaled or cascaded counting, overflow reload and
// interrupts, and the direct-sound FIFO service of timers 0 and 1.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "audio/apu.hpp"
#include "machine/io.hpp"

namespace gba {
namespace {

constexpr uint16_t kCountUp = 1u << 2;
constexpr uint16_t kOverflowIrq = 1u << 6;
constexpr uint16_t kEnable = 1u << 7;
// Prescalers 1, 64, 256 and 1,024 as shifts.
constexpr uint32_t kPrescalerShift[4] = {0, 6, 8, 10};

uint32_t prescaler_shift(uint16_t control) { return kPrescalerShift[control & 3]; }
bool counts_cycles(int timer, uint16_t control) { return timer == 0 || !(control & kCountUp); }

} // namespace

// Cycles from timer n's counter and prescaler count to its overflow; 0 when
// the count already stands past it.
[[gnu::always_inline]] inline uint64_t GbaIo::cycles_to_overflow(int n) const {
    const uint64_t target = uint64_t(0x10000 - timer_counter[n]) << prescaler_shift(timer_control[n]);
    return timer_accum[n] >= target ? 0 : target - timer_accum[n];
}

[[gnu::always_inline]] inline bool GbaIo::counted_up_by_next(int n) const {
    return n < 3 && ((timers_running_ & ~timers_clocked_) >> (n + 1) & 1);
}

[[gnu::always_inline]] inline uint64_t GbaIo::overflow_period(int n) const {
    return uint64_t(0x10000 - timer_reload[n]) << prescaler_shift(timer_control[n]);
}

void GbaIo::note_next_dues() {
    uint64_t next = UINT64_MAX, later = UINT64_MAX;
    int first = 0;
    for (uint32_t clocked = timers_clocked_; clocked; clocked &= clocked - 1) {
        const int n = std::countr_zero(clocked);
        const uint64_t due = timer_due_[n];
        if (due < next) {
            later = next;
            next = due;
            first = n;
        } else {
            later = std::min(later, due);
        }
    }
    timer_next_due_ = next;
    timer_later_due_ = later;
    timer_next_ = uint8_t(first);
}

void GbaIo::refresh_timer_masks() {
    timers_running_ = 0;
    timers_clocked_ = 0;
    for (int n = 0; n < 4; ++n) {
        if (!(timer_control[n] & kEnable)) continue;
        timers_running_ |= uint8_t(1u << n);
        if (counts_cycles(n, timer_control[n])) {
            timers_clocked_ |= uint8_t(1u << n);
            timer_due_[n] = timer_since_[n] + cycles_to_overflow(n);
        }
    }
    note_next_dues();
}

void GbaIo::write_timer_control(int n, uint16_t value) {
    settle_timers();  // the owed cycles count under the old controls
    uint16_t old = timer_control[n];
    timer_control[n] = value;
    store16(0x102 + 4u * uint32_t(n), value);
    // A timer that starts counting cycles counts them from here.
    timer_since_[n] = std::max(timer_since_[n], timer_clock_);
    if (!(old & kEnable) && (value & kEnable)) {
        // Start edge: the counter reloads and the prescaler restarts.
        timer_counter[n] = timer_reload[n];
        timer_accum[n] = 0;
        store16(io_reg::TM0CNT_L + 4u * uint32_t(n), timer_counter[n]);
    }
    refresh_timer_masks();
}

[[gnu::always_inline]] inline uint32_t GbaIo::fifos_refilled_by(int timer) const {
    const uint16_t soundcnt_h = reg16(io_reg::SOUNDCNT_H);
    const uint8_t armed = dma_armed_[int(DmaTiming::special)];
    uint32_t fifos = 0;
    if (int((soundcnt_h >> 10) & 1) == timer && (armed & 2)) fifos |= 1;
    if (int((soundcnt_h >> 14) & 1) == timer && (armed & 4)) fifos |= 2;
    return fifos;
}

void GbaIo::timer_overflow_fifo_service(int timer) {
    if (!apu) return;
    const uint32_t fifos = fifos_refilled_by(timer);
    const bool need_a = (fifos & 1) && apu->fifo_wants_dma(0);
    const bool need_b = (fifos & 2) && apu->fifo_wants_dma(1);
    apu->on_timer_overflow(uint32_t(timer));
    if (need_a) run_sound_dma(1);
    if (need_b) run_sound_dma(2);
}

GbaIo::TimerNow GbaIo::timer_now(int n) const {
    if (!(timers_clocked_ >> n & 1) || timer_since_[n] >= timer_clock_) return {timer_counter[n], timer_accum[n], false};
    const uint32_t shift = prescaler_shift(timer_control[n]);
    const uint64_t total = timer_accum[n] + (timer_clock_ - timer_since_[n]);
    const uint32_t ticks = uint32_t(total >> shift);  // short of the overflow
    return {uint16_t(timer_counter[n] + ticks), uint32_t(total & ((1u << shift) - 1)), ticks != 0};
}

void GbaIo::count_in(int n) {
    const TimerNow now = timer_now(n);
    timer_counter[n] = now.counter;
    timer_accum[n] = now.accum;
    if (now.ticked) store16(io_reg::TM0CNT_L + 4u * uint32_t(n), now.counter);
    timer_since_[n] = std::max(timer_since_[n], timer_clock_);
}

void GbaIo::count_owed_cycles() {
    for (uint32_t clocked = timers_clocked_; clocked; clocked &= clocked - 1) count_in(std::countr_zero(clocked));
    timer_settled_ = timer_clock_;
}

void GbaIo::settled(Settled& out) const {
    std::copy(std::begin(regs), std::end(regs), out.regs);
    for (int n = 0; n < 4; ++n) {
        const TimerNow now = timer_now(n);
        out.counter[n] = now.counter;
        out.accum[n] = now.accum;
        if (!now.ticked) continue;
        out.regs[io_reg::TM0CNT_L + 4u * uint32_t(n)] = uint8_t(now.counter);
        out.regs[io_reg::TM0CNT_L + 4u * uint32_t(n) + 1] = uint8_t(now.counter >> 8);
    }
}

[[gnu::always_inline]] inline bool GbaIo::fifo_refill_due(int timer) const {
    const uint32_t fifos = fifos_refilled_by(timer);
    return ((fifos & 1) && apu->fifo_wants_dma(0)) || ((fifos & 2) && apu->fifo_wants_dma(1));
}

uint64_t GbaIo::quiet_overflows(int n) const {
    if (timer_control[n] & kOverflowIrq) return 0;
    if (counted_up_by_next(n)) return 0;
    if (n >= 2 || !apu) return UINT64_MAX;
    uint64_t quiet = UINT64_MAX;
    for (uint32_t fifos = fifos_refilled_by(n); fifos; fifos &= fifos - 1) {
        const uint32_t pops = apu->pops_before_refill(std::countr_zero(fifos), uint32_t(n));
        if (pops != UINT32_MAX) quiet = std::min<uint64_t>(quiet, pops);
    }
    return quiet;
}

uint32_t GbaIo::cycles_to_acting_overflow(uint32_t limit, uint32_t& latest_quiet) const {
    latest_quiet = 0;
    uint64_t acting = limit + uint64_t(1);
    for (uint32_t clocked = timers_clocked_; clocked; clocked &= clocked - 1) {
        const int n = std::countr_zero(clocked);
        if (timer_due_[n] <= timer_clock_) return 0;
        const uint64_t first = timer_due_[n] - timer_clock_;
        if (first > limit) continue;
        const uint64_t quiet = quiet_overflows(n);
        const uint64_t period = overflow_period(n);
        // Overflows come at first + k * period: the quiet ones for k < quiet.
        const uint64_t reach = quiet > (limit - first) / period ? limit + uint64_t(1) : first + quiet * period;
        acting = std::min(acting, reach);
    }
    if (acting <= limit) return uint32_t(acting);
    for (uint32_t clocked = timers_clocked_; clocked; clocked &= clocked - 1) {
        const int n = std::countr_zero(clocked);
        const uint64_t first = timer_due_[n] - timer_clock_;
        if (first > limit) continue;
        const uint64_t period = overflow_period(n);
        latest_quiet = std::max(latest_quiet, uint32_t(first + (limit - first) / period * period));
    }
    return UINT32_MAX;
}

// The common chunk end: one timer that counts cycles overflows once, no
// count-up timer counts that overflow, and its FIFO service starts no
// transfer. Leaves what count_timers would; false where it does not apply.
[[gnu::always_inline]] inline bool GbaIo::count_one_overflow(uint64_t end) {
    if (timer_next_due_ > end || timer_later_due_ <= end) return false;
    const int n = timer_next_;
    if (counted_up_by_next(n)) return false;
    if (timer_since_[n] >= end) return false;
    const uint16_t control = timer_control[n];
    const uint32_t shift = prescaler_shift(control);
    // The prescaler cycles counted at `end`, and those to the overflow.
    const uint64_t total = timer_accum[n] + (end - timer_since_[n]);
    const uint64_t target = uint64_t(0x10000 - timer_counter[n]) << shift;
    const uint64_t period = overflow_period(n);
    if (total < target || total - target >= period) return false;
    if (n < 2 && apu && fifo_refill_due(n)) return false;
    const uint64_t past = total - target;  // cycles since the overflow
    timer_counter[n] = uint16_t(timer_reload[n] + (past >> shift));
    timer_accum[n] = uint32_t(past) & ((1u << shift) - 1);
    timer_since_[n] = end;
    timer_due_[n] = end + (period - past);
    if (control & kOverflowIrq) raise_irq(uint16_t(irq::TIMER0 << n));
    if (n < 2 && apu) apu->on_timer_overflow(uint32_t(n));
    store16(io_reg::TM0CNT_L + 4u * uint32_t(n), timer_counter[n]);
    timer_clock_ = end;
    // The others' dues stand: this one stays the nearest short of them.
    if (timer_due_[n] < timer_later_due_) timer_next_due_ = timer_due_[n];
    else note_next_dues();
    return true;
}

// A chunk that reaches the nearest overflow. The timers that overflow in it
// count from its start; the others go on owing. While an overflow's FIFO
// transfer runs, the timers below stand at the chunk's end and those above
// at its start.
void GbaIo::count_timers(uint32_t cycles) {
    if (!count_one_overflow(timer_clock_ + cycles)) count_timers_through(cycles);
}

void GbaIo::count_timers_through(uint32_t cycles) {
    const uint64_t start = timer_clock_, end = start + cycles;
    uint32_t overflows[4] = {};
    // Lowest timer first, so a count-up timer sees the overflows of the one
    // below. The mask is read afresh for each timer: an overflow's FIFO
    // transfer may write a timer's control.
    auto next_running = [this](int from) { return std::countr_zero(uint32_t(timers_running_) >> from << from); };
    for (int n = next_running(0); n < 4; n = next_running(n + 1)) {
        const uint16_t control = timer_control[n];
        uint64_t ticks;
        if (!counts_cycles(n, control)) {
            ticks = overflows[n - 1];
        } else {
            if (timer_due_[n] > end || timer_since_[n] >= end) continue;  // owes the chunk
            const uint32_t shift = prescaler_shift(control);
            const uint32_t mask = (1u << shift) - 1;
            if (timer_since_[n] < start) {
                // What it owes up to the chunk, short of the overflow.
                const uint64_t owed = timer_accum[n] + (start - timer_since_[n]);
                if (const uint32_t before = uint32_t(owed >> shift)) {
                    timer_counter[n] = uint16_t(timer_counter[n] + before);
                    store16(io_reg::TM0CNT_L + 4u * uint32_t(n), timer_counter[n]);
                }
                timer_accum[n] = uint32_t(owed) & mask;
            }
            const uint64_t total = uint64_t(timer_accum[n]) + cycles;
            timer_accum[n] = uint32_t(total) & mask;
            timer_since_[n] = end;
            ticks = total >> shift;
        }
        if (ticks == 0) continue;
        uint32_t counter = timer_counter[n];
        while (ticks) {
            uint32_t room = 0x10000 - counter;
            if (ticks < room) {
                counter += uint32_t(ticks);
                break;
            }
            counter = timer_reload[n];
            ticks -= room;
            ++overflows[n];
            if (control & kOverflowIrq) raise_irq(uint16_t(irq::TIMER0 << n));
            if (n < 2) timer_overflow_fifo_service(n);
        }
        timer_counter[n] = uint16_t(counter);
        store16(io_reg::TM0CNT_L + 4u * uint32_t(n), timer_counter[n]);
        if (timers_clocked_ >> n & 1) timer_due_[n] = timer_since_[n] + cycles_to_overflow(n);
    }
    timer_clock_ = end;
    note_next_dues();
}

} // namespace gba
