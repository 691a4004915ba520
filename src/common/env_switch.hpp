#pragma once
// Environment switches. Each switch follows one of three rules for "on".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tolvane {

// The rules applied to a variable's value (null when it is unset).
// Set at all, whatever its value.
constexpr bool switch_present(const char* value) { return value != nullptr; }
// On unless set to exactly "0" (unset counts as on).
inline bool switch_on_unless_zero(const char* value) { return !(value && std::strcmp(value, "0") == 0); }
// Set, not empty and not beginning with "0".
constexpr bool switch_enabled(const char* value) { return value && *value && *value != '0'; }
// A number with base-prefix detection (0x hexadecimal, 0 octal); none when
// unset, empty or not a whole number.
std::optional<uint64_t> switch_address(const char* value);
// A decimal count; none when unset, empty or not a whole number.
std::optional<uint64_t> switch_count(const char* value);

// The same rules on the variable as it is set now.
bool env_present(const char* name);
bool env_on_unless_zero(const char* name);
bool env_enabled(const char* name);
std::optional<uint64_t> env_address(const char* name);
std::optional<uint64_t> env_count(const char* name);

// A variable looked up on every use without scanning the environment each
// time: the answer is kept with a fingerprint of the environment array (its
// address, its length, its last entry and the variable's own entry), and the
// array is scanned again as soon as setenv, unsetenv or putenv changed one of
// them. One watch belongs to one thread.
class EnvWatch {
public:
    explicit constexpr EnvWatch(const char* name) : name_(name) {}
    // The whole "NAME=value" entry, or null while the variable is unset. An
    // entry is a new string whenever setenv changes the value.
    const char* entry() {
        char** env = environment();
        if (env == array_ && env[count_] == nullptr && env[last_slot_] == last_ && env[slot_] == entry_) [[likely]]
            return entry_;
        return rescan(env);
    }
    const char* value() {
        const char* e = entry();
        return e ? e + std::strlen(name_) + 1 : nullptr;
    }
    bool present() { return entry() != nullptr; }
    const char* name() const { return name_; }

private:
    static char** environment();
    [[gnu::noinline]] const char* rescan(char** env);

    // The fingerprint as indices into the array, so that the test above
    // needs no branch of its own: with no entries the last slot is the
    // terminator (last_ null), and an absent variable's slot is the
    // terminator too (entry_ null). An array no environment is stands for
    // "not scanned" and for a null environment, which is scanned on each use.
    static inline char* unscanned_[1] = {nullptr};
    const char* name_;
    char** array_ = unscanned_;
    size_t count_ = 0;
    size_t last_slot_ = 0;
    const char* last_ = nullptr;
    size_t slot_ = 0;
    const char* entry_ = nullptr;
};

} // namespace tolvane
