#pragma once
// Shared by the snapshot writer and reader: the owner table and the digest field.
#include <array>
#include <cstdint>
#include <span>

#include "state/snapshot.hpp"

namespace tolvane {

// The machine sections in the order the writer emits them.
constexpr std::array<uint32_t, 8> kSnapshotWriteOrder = {
    kTagCpu, kTagBus, kTagIo, kTagAudio, kTagSave, kTagPpu, kTagMeta, kTagTime};

// The context's owners, one per tag of kSnapshotWriteOrder.
struct SnapshotOwners {
    std::array<const SnapshotSection*, 8> rows{};
    const SnapshotSection& operator[](uint32_t tag) const;
};

// True when `sections` holds each machine tag exactly once, with all three
// callables, and nothing else.
bool wire_snapshot_owners(std::span<const SnapshotSection> sections, SnapshotOwners& owners);

// The header's digest field: the first 40 characters of `rom_sha1`, zero-padded.
std::array<uint8_t, kSnapshotDigestSize> snapshot_digest_field(const char* rom_sha1);

} // namespace tolvane
