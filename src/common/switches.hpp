#pragma once
// The configuration record: every environment switch the execution core, the
// machine and self-heal read after start-up, each with its rule for "on" and
// the time it is read. A switch read at its first use keeps that value for
// the rest of the process; a switch read on every use follows setenv and
// unsetenv through an environment watch, so the lookup costs a few loads and
// never scans the environment while it is unchanged.
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/env_switch.hpp"

namespace tolvane {

enum class SwitchRead : uint8_t { FirstUse, EveryUse };

template <typename T> using SwitchRule = T (*)(const char* value);

// The value as text; unset and empty read the same.
inline std::string switch_text(const char* value) { return value ? value : ""; }
// None when unset; otherwise whether the value is other than exactly "0".
inline std::optional<bool> switch_set_to_on(const char* value) {
    if (!value) return std::nullopt;
    return std::strcmp(value, "0") != 0;
}
// A signed decimal; 0 when unset or not a whole number.
int64_t switch_signed(const char* value);

inline constexpr char kUnseen = 0;

template <typename T, SwitchRule<T> Rule> class Switch {
public:
    constexpr Switch(const char* name, SwitchRead read) : watch_(name), read_(read) {}

    // Game thread: the value by the switch's rule and read time.
    [[gnu::always_inline]] const T& operator()() {
        if (read_ == SwitchRead::FirstUse) {
            if (!taken_.load(std::memory_order_acquire)) [[unlikely]] take();
            return value_;
        }
        const char* entry = watch_.entry();
        if (entry != seen_) [[unlikely]] follow(entry);
        return value_;
    }
    // Any thread: the value by the rule as the variable is set now.
    T now() const { return Rule(std::getenv(watch_.name())); }
    // Any thread: whether the variable is set now, whatever its value.
    bool set_now() const { return std::getenv(watch_.name()) != nullptr; }
    const char* name() const { return watch_.name(); }

private:
    [[gnu::noinline]] void take() {
        std::call_once(once_, [this] {
            value_ = now();
            taken_.store(true, std::memory_order_release);
        });
    }
    [[gnu::noinline]] void follow(const char* entry) {
        value_ = Rule(entry ? entry + std::strlen(watch_.name()) + 1 : nullptr);
        seen_ = entry;
    }

    EnvWatch watch_;
    SwitchRead read_;
    std::atomic<bool> taken_{false};
    std::once_flag once_;
    // The entry value_ was derived from; no entry is ever this address.
    const char* seen_ = &kUnseen;
    T value_{};
};

using FlagSwitch = Switch<bool, switch_enabled>;
using PresenceSwitch = Switch<bool, switch_present>;
using OnUnlessZeroSwitch = Switch<bool, switch_on_unless_zero>;
using AddressSwitch = Switch<std::optional<uint64_t>, switch_address>;
using CountSwitch = Switch<std::optional<uint64_t>, switch_count>;
using TextSwitch = Switch<std::string, switch_text>;

struct Switches {
    static constexpr SwitchRead kFirst = SwitchRead::FirstUse;
    static constexpr SwitchRead kEvery = SwitchRead::EveryUse;

    // Runtime: traces, probes and abort switches.
    FlagSwitch runtime_trace{"TOLVANE_RUNTIME_TRACE", kFirst};
    FlagSwitch insn_trace{"TOLVANE_INSN_TRACE", kFirst};
    PresenceSwitch swi_log{"TOLVANE_SWI_LOG", kFirst};
    TextSwitch trace_on_dispatch_miss{"TOLVANE_TRACE_ON_DISPATCH_MISS", kEvery};
    AddressSwitch trace_dump_depth{"TOLVANE_TRACE_DUMP_DEPTH", kEvery};
    PresenceSwitch abort_on_bios_write{"TOLVANE_ABORT_ON_BIOS_WRITE", kFirst};
    AddressSwitch abort_on_mem_write_addr{"TOLVANE_ABORT_ON_MEM_WRITE_ADDR", kFirst};
    AddressSwitch abort_on_mem_write_min_frame{"TOLVANE_ABORT_ON_MEM_WRITE_MIN_FRAME", kFirst};
    AddressSwitch abort_on_mem_write_value{"TOLVANE_ABORT_ON_MEM_WRITE_VALUE", kFirst};
    PresenceSwitch abort_on_mem_read_high{"TOLVANE_ABORT_ON_MEM_READ_HIGH", kFirst};
    CountSwitch abort_after_branches{"TOLVANE_ABORT_AFTER_BRANCHES", kFirst};
    AddressSwitch abort_on_branch_pc{"TOLVANE_ABORT_ON_BRANCH_PC", kFirst};
    CountSwitch abort_on_irq_depth{"TOLVANE_ABORT_ON_IRQ_DEPTH", kFirst};
    FlagSwitch strict_static{"TOLVANE_STRICT_STATIC", kEvery};
    PresenceSwitch sample{"TOLVANE_SAMPLE", kFirst};
    CountSwitch sample_live_seconds{"TOLVANE_SAMPLE_LIVE_SECONDS", kFirst};
    OnUnlessZeroSwitch phase_prof{"TOLVANE_PHASE_PROF", kFirst};
    Switch<int64_t, switch_signed> cyc_lo{"TOLVANE_CYC_LO", kEvery};
    Switch<int64_t, switch_signed> cyc_hi{"TOLVANE_CYC_HI", kEvery};
    OnUnlessZeroSwitch idle_elision{"TOLVANE_IDLE_ELISION", kFirst};
    OnUnlessZeroSwitch vcount_spin_elision{"TOLVANE_VCOUNT_SPIN_ELISION", kFirst};

    // Runtime: presenting, breaks and the hang watchdog.
    OnUnlessZeroSwitch yield_on_vblank{"TOLVANE_YIELD_ON_VBLANK", kFirst};
    AddressSwitch present_in_place_call_depth{"TOLVANE_PRESENT_IN_PLACE_CALL_DEPTH", kFirst};
    AddressSwitch present_in_place_stack_kb{"TOLVANE_PRESENT_IN_PLACE_STACK_KB", kFirst};
    TextSwitch break_fp{"TOLVANE_BREAK_FP", kEvery};
    FlagSwitch hang_watchdog{"TOLVANE_HANG_WATCHDOG", kFirst};
    CountSwitch hang_seconds{"TOLVANE_HANG_SECONDS", kFirst};

    // Self-heal: the miss path, the bridge and the compiler.
    FlagSwitch selfheal_verbose{"TOLVANE_SELFHEAL_VERBOSE", kEvery};
    TextSwitch miss_ewram_dump{"TOLVANE_MISS_EWRAM_DUMP", kEvery};
    TextSwitch miss_iwram_dump{"TOLVANE_MISS_IWRAM_DUMP", kEvery};
    TextSwitch bridge_entry_fp{"TOLVANE_BRIDGE_ENTRY_FP", kEvery};
    TextSwitch bridge_abort_fp{"TOLVANE_BRIDGE_ABORT_FP", kEvery};
    FlagSwitch ram_overlay_heal{"TOLVANE_RAM_OVERLAY_HEAL", kEvery};
    FlagSwitch sync_overlay_heal{"TOLVANE_SYNC_OVERLAY_HEAL", kEvery};
    TextSwitch selfheal_recompile{"TOLVANE_SELFHEAL_RECOMPILE", kEvery};
    TextSwitch heal_cache{"TOLVANE_HEAL_CACHE", kEvery};
    // Read with now(): the compile worker reads them too.
    TextSwitch heal_backend{"TOLVANE_HEAL_BACKEND", kEvery};
    TextSwitch heal_tcc{"TOLVANE_HEAL_TCC", kEvery};
    TextSwitch heal_cxx{"TOLVANE_HEAL_CXX", kEvery};

    // Machine.
    PresenceSwitch log_unmapped{"TOLVANE_LOG_UNMAPPED", kEvery};
    FlagSwitch verbose_io_warnings{"TOLVANE_VERBOSE_IO_WARNINGS", kFirst};
    AddressSwitch dma_watch_addr{"TOLVANE_DMA_WATCH_ADDR", kEvery};
    FlagSwitch mmio_cap{"TOLVANE_MMIO_CAP", kEvery};
    TextSwitch mmio_dump{"TOLVANE_MMIO_DUMP", kEvery};
    TextSwitch gyro_test{"TOLVANE_GYRO_TEST", kEvery};
    PresenceSwitch solar_off{"SARVIK_SOLAR_OFF", kEvery};
    TextSwitch solar_fixed{"SARVIK_SOLAR_FIXED", kEvery};
    TextSwitch rtc_epoch{"SARVIK_RTC_EPOCH", kEvery};
    PresenceSwitch trace_rtc{"SARVIK_TRACE_RTC", kEvery};
    PresenceSwitch rtc_off{"SARVIK_RTC_OFF", kEvery};

    // Sound.
    FlagSwitch audio_fifo_trace{"TOLVANE_AUDIO_FIFO_TRACE", kEvery};
    Switch<std::optional<bool>, switch_set_to_on> audio_shadow{"TOLVANE_AUDIO_SHADOW", kEvery};

    // Function finder.
    PresenceSwitch no_jt{"TOLVANE_NO_JT", kFirst};
    PresenceSwitch jt_report{"TOLVANE_JT_REPORT", kFirst};
};

// The one record of the process.
Switches& switches();

} // namespace tolvane
