#pragma once
// The miss path as the execution core sees it. Self-heal sits above the core
// and installs these entries; the dispatcher calls them for a pc that no
// translated code covers, and the fatal reporters hand it their message.
#include <cstdint>

namespace tolvane {

struct RuntimeMissPort {
    // The live healed native of (pc, thumb), made ready to run, for the
    // dispatcher to call in its tail (a chain of natives then keeps one host
    // frame); null when there is none.
    void (*(*native_entry)(uint32_t pc, bool thumb))() = nullptr;
    // Whether a live healed native of (pc, thumb) would run; 1 or 0.
    int (*has_native)(uint32_t pc, bool thumb) = nullptr;
    // The dispatch miss entry, with the pc as dispatched (bit 0 ignored).
    int (*dispatch_miss)(uint32_t pc) = nullptr;
    // Runs the code at pc on the interpreter until translated code can take over.
    int (*interp_bridge)(uint32_t pc, uint8_t thumb) = nullptr;
    // Crash log and reports for a fatal message, written before the abort.
    void (*fatal_report)(const char* message) = nullptr;
};

// Installs (or, with null, removes) the miss path. Copies the port.
void runtime_install_miss_port(const RuntimeMissPort* port);
const RuntimeMissPort& runtime_miss_port();

} // namespace tolvane
