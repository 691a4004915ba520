#pragma once
// The seam to the CodeBreaker cheat engine, which this build does not
// contain: every code list is refused with a text that says so, so no mod
// cheat is ever committed or applied.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

constexpr bool codebreaker_engine_available() { return false; }
constexpr const char* kCodebreakerMissing = "CodeBreaker cheats are not available in this build";

// One parsed CodeBreaker entry; its decoded form belongs to the engine.
struct CheatOp {
    uint32_t address = 0;
    uint32_t value = 0;
};

// Memory through which a cheat list is applied.
struct CheatBusOps {
    void* context = nullptr;
    uint8_t (*read8)(void* context, uint32_t address) = nullptr;
    void (*write8)(void* context, uint32_t address, uint8_t value) = nullptr;
};

inline bool cheat_parse_codes(const std::vector<std::string>& /*codes*/, std::vector<CheatOp>& ops,
                              std::string& message) {
    ops.clear();
    message = kCodebreakerMissing;
    return false;
}

} // namespace tolvane
