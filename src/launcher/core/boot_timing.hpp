#pragma once
// Boot-timing marks of the launcher's start-up on the error stream.

namespace tolvane {

// One "[boot-timing] +%7.1f ms  total %7.1f ms  %s" line, when
// PSX_LAUNCHER_BOOT_TIMING (or, when that is unset or empty,
// ZORV_BOOT_TIMING) is set and does not begin with "0". Decided once per
// process, at the first mark; the times count from that mark.
void boot_mark(const char* text);

} // namespace tolvane
