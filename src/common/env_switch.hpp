#pragma once
// Environment switches. Each switch follows one of three rules for "on".
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tolvane {

// Set at all, whatever its value.
bool env_present(const char* name);
// On unless set to exactly "0" (unset counts as on).
bool env_on_unless_zero(const char* name);
// Set, not empty and not beginning with "0".
bool env_enabled(const char* name);
// A number with base-prefix detection (0x hexadecimal, 0 octal); none when
// unset, empty or not a whole number.
std::optional<uint64_t> env_address(const char* name);
// A decimal count; none when unset, empty or not a whole number.
std::optional<uint64_t> env_count(const char* name);

// A presence switch looked up on every use without scanning the environment
// each time: the answer is kept with a fingerprint of the environment array
// (its address, its length, its last entry and the switch's own entry), and
// the array is scanned again as soon as setenv, unsetenv or putenv changed
// one of them.
class EnvPresence {
public:
    explicit constexpr EnvPresence(const char* name) : name_(name) {}
    bool present() {
        char** env = environment();
        if (env == array_ && env && env[count_] == nullptr && (count_ == 0 || env[count_ - 1] == last_) &&
            (slot_ == kAbsent || env[slot_] == entry_))
            return slot_ != kAbsent;
        return rescan(env);
    }

private:
    static constexpr size_t kAbsent = ~size_t(0);
    static char** environment();
    bool rescan(char** env);

    const char* name_;
    char** array_ = nullptr;
    size_t count_ = 0;
    const char* last_ = nullptr;
    size_t slot_ = kAbsent;
    const char* entry_ = nullptr;
};

} // namespace tolvane
