#pragma once
// Mod state that travels in snapshots: the process-wide registry of named
// providers and the "MODS" section built from them.
//
// MODS payload: u32 format version 1, u32 provider count, then per provider
// in registration order: u16 id length, id bytes, u32 schema version, u32
// payload length, payload. Registration closes at the first MODS write or
// preflight; from then on every MODS section must list exactly these providers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/snapshot.hpp"

namespace tolvane {

struct ModStateProvider {
    const char* id = nullptr;        // 1 to 64 of [a-z0-9], then [a-z0-9._-]
    uint32_t schema_version = 0;     // written with each record, must match on load
    void* user = nullptr;            // handed back to every callback
    // Appends the provider's state to the empty vector; false on failure.
    bool (*save)(void* user, std::vector<uint8_t>& out, std::string* error) = nullptr;
    // Checks a payload without changing any state.
    bool (*preflight)(void* user, SnapshotReader& in, std::string* error) = nullptr;
    // Applies a payload that preflight accepted.
    void (*load)(void* user, SnapshotReader& in) = nullptr;
};

class ModStateRegistry {
public:
    static constexpr size_t kMaxProviders = 32;
    static constexpr size_t kMaxIdLength = 64;
    static constexpr uint32_t kMaxPayload = 4194304;
    static constexpr uint32_t kFormatVersion = 1;

    bool register_provider(const ModStateProvider& provider, std::string* error);

    // Closes registration and appends a complete MODS payload to `out`. On
    // failure `out` holds a partial payload, which the caller discards.
    bool write_section(std::vector<uint8_t>& out, std::string* error);

    // Closes registration and checks the payload through every provider's preflight.
    bool preflight_section(SnapshotReader in, std::string* error);

    // Parses the payload again and hands each record to its provider's load.
    // False when a provider's load leaves its reader failed or not at the end
    // (it broke its own preflight); the providers before it have been loaded.
    bool apply_section(SnapshotReader in, std::string* error);

    bool read_section(SnapshotReader in, bool preflight, bool apply, std::string* error);

    size_t provider_count() const { return entries_.size(); }
    bool closed() const { return closed_; }

    // The largest MODS payload the registered providers can produce.
    size_t section_size_limit() const;

private:
    struct Entry {
        ModStateProvider provider;
        std::string id;   // the registry's own copy; provider.id is not used after registration
    };
    std::vector<Entry> entries_;
    bool closed_ = false;
};

// The process-wide registry, created on first use.
ModStateRegistry& mod_state_registry();

bool mod_state_register_provider(const ModStateProvider& provider, std::string* error);

} // namespace tolvane
