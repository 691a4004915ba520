#pragma once
// The mod state sidecar: one opaque payload of mod state in a small file of
// its own, with the identity text it belongs to. Named by a directory and a
// slot key K: K.mods, K.tmp while saving, K.bak for the file the last save
// replaced. Saving writes the temporary file, flushes it to the device,
// keeps the previous file as the backup and renames; loading falls back to
// the backup when the main file is missing or damaged.
//
// File (little-endian): "GBAMODS1", u32 version 1, u32 identity length
// (<= 256), u32 payload length (<= 16 MiB), u32 CRC-32 of the whole file with
// this field zero, the identity bytes, the payload bytes; nothing else.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

struct FileCommitOps;

enum class SidecarSlotResult { ok = 0, missing = 1, invalid = 2, identity_mismatch = 3 };

// The writing steps of a save; tests substitute failing ones.
struct SidecarFileOps {
    const FileCommitOps* commit = nullptr;  // rename, remove, exists; null: the host's
    // Creates or truncates path with the bytes; false on any stream failure.
    bool (*write)(const std::string& path, const std::vector<uint8_t>& bytes) = nullptr;
    // Reopens the existing file and flushes its data to the storage device.
    bool (*sync)(const std::string& path) = nullptr;
};
const SidecarFileOps& host_sidecar_file_ops();

bool mod_state_save_sidecar(const std::string& directory, const std::string& slot_key, const std::string& identity,
                            const std::vector<uint8_t>& payload, std::string* error,
                            const SidecarFileOps& ops = host_sidecar_file_ops());
bool mod_state_load_sidecar(const std::string& directory, const std::string& slot_key,
                            const std::string& expected_identity, std::vector<uint8_t>* payload, std::string* error);
SidecarSlotResult mod_state_read_sidecar_slot(const std::string& path, const std::string& expected_identity,
                                              std::vector<uint8_t>& payload);
bool mod_state_normalize_slot_key(const std::string& slot_key, std::string* out, std::string* error);
// "C:" or "C:mods": a drive letter without a separator after it.
bool path_is_drive_relative(const std::string& path);

} // namespace tolvane
