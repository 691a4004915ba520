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

void GbaIo::refresh_timer_masks() {
    timers_running_ = 0;
    timers_clocked_ = 0;
    for (int n = 0; n < 4; ++n) {
        if (!(timer_control[n] & kEnable)) continue;
        timers_running_ |= uint8_t(1u << n);
        if (counts_cycles(n, timer_control[n])) timers_clocked_ |= uint8_t(1u << n);
    }
    timer_event_ = nearest_timer_overflow();
}

void GbaIo::write_timer_control(int n, uint16_t value) {
    uint16_t old = timer_control[n];
    timer_control[n] = value;
    store16(0x102 + 4u * uint32_t(n), value);
    if (!(old & kEnable) && (value & kEnable)) {
        // Start edge: the counter reloads and the prescaler restarts.
        timer_counter[n] = timer_reload[n];
        timer_accum[n] = 0;
        store16(io_reg::TM0CNT_L + 4u * uint32_t(n), timer_counter[n]);
    }
    refresh_timer_masks();
}

void GbaIo::timer_overflow_fifo_service(int timer) {
    if (!apu) return;
    uint16_t soundcnt_h = reg16(io_reg::SOUNDCNT_H);
    bool need_a = int((soundcnt_h >> 10) & 1) == timer && apu->fifo_wants_dma(0);
    bool need_b = int((soundcnt_h >> 14) & 1) == timer && apu->fifo_wants_dma(1);
    apu->on_timer_overflow(uint32_t(timer));
    if (need_a) run_sound_dma(1);
    if (need_b) run_sound_dma(2);
}

void GbaIo::count_timers(uint32_t cycles) {
    if (cycles < timer_event_) {
        // Short of every overflow: the clocked timers only count, and the
        // count-up timers, which see no overflow, stand still.
        for (uint32_t clocked = timers_clocked_; clocked; clocked &= clocked - 1) {
            const int n = std::countr_zero(clocked);
            const uint32_t shift = prescaler_shift(timer_control[n]);
            const uint32_t total = timer_accum[n] + cycles;
            timer_accum[n] = total & ((1u << shift) - 1);
            if (const uint32_t ticks = total >> shift) {
                timer_counter[n] = uint16_t(timer_counter[n] + ticks);
                store16(io_reg::TM0CNT_L + 4u * uint32_t(n), timer_counter[n]);
            }
        }
        if (timers_clocked_) timer_event_ -= cycles;
        return;
    }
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
            const uint32_t shift = prescaler_shift(control);
            const uint64_t total = uint64_t(timer_accum[n]) + cycles;
            timer_accum[n] = uint32_t(total & ((1u << shift) - 1));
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
    }
    timer_event_ = nearest_timer_overflow();
}

uint32_t GbaIo::nearest_timer_overflow() const {
    uint64_t nearest = 0xFFFFFFFFu;
    for (uint32_t clocked = timers_clocked_; clocked; clocked &= clocked - 1) {
        const int n = std::countr_zero(clocked);
        const uint64_t target = uint64_t(0x10000 - timer_counter[n]) << prescaler_shift(timer_control[n]);
        const uint64_t need = timer_accum[n] >= target ? 0 : target - timer_accum[n];
        nearest = std::min(nearest, need);
    }
    return uint32_t(nearest);
}

} // namespace gba
