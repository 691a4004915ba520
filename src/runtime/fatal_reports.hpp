#pragma once
// Coverage misses and fatal reporters.
#include <cstddef>
#include <cstdint>
#include <string>

extern bool g_force_interp;

// TOLVANE_STRICT_STATIC, read once for the forced interpreter step:
// interpreter execution is forbidden.
bool runtime_strict_static();
[[noreturn]] void runtime_strict_static_abort(uint32_t pc, const char* label);
// Prints the message, hands it to the miss port's crash log and reports,
// dumps the trace and aborts.
[[noreturn]] void runtime_fatal_with_miss_log(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// Guest instructions run by the interpreter (bridge and forced step).
extern uint64_t g_runtime_interpreted_insns;
uint64_t interpreted_insn_count();
// Folder of the running executable (resolved through /proc/self/exe), or empty.
std::string runtime_executable_folder();
