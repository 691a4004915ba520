/*
 * Stores one mod state payload per slot key in a checksummed file and reads it back. Saving builds
 * the whole file image in memory, writes and syncs a temporary, moves the current file to the
 * backup name and renames the temporary into place, with the file operations taken from a
 * replaceable table. Loading tries the main file and then the backup, except that an intact main
 * file with another identity ends the search. Both directions normalize the slot key first, so
 * keys that differ only in case share the same files.
 */
#include "state/mod_state_sidecar.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/crc32.hpp"
#include "common/file_commit.hpp"
#include "common/little_endian.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'G', 'B', 'A', 'M', 'O', 'D', 'S', '1'};
constexpr uint32_t kVersion = 1;
// Eight magic bytes, then four u32 fields at offsets 8, 12, 16 and 20.
constexpr size_t kHeaderSize = 24;
constexpr size_t kMaxIdentity = 256;
constexpr size_t kMaxPayload = 16777216;
constexpr size_t kMaxKey = 48;

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

bool host_write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing pushes out buffered bytes, so it has to come before the check. A failed open also
    // leaves the fail bit set until then.
    out.close();
    return !out.fail();
}

bool host_sync(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // The close stands first in the test so that it runs even when the sync failed.
    return ::close(fd) == 0 && synced;
}

// Works on its own copy, so zeroing the checksum field leaves the caller's image with the stored
// value to compare against. The image must hold at least the 24 header bytes.
uint32_t image_crc(std::vector<uint8_t> image) {
    std::memset(image.data() + 20, 0, 4);
    return crc32(image.data(), image.size());
}

bool key_and_directory(const std::string& directory, const std::string& slot_key, std::string& key,
                       std::string* error) {
    if (!mod_state_normalize_slot_key(slot_key, &key, error)) return false;
    // On Windows "C:mods" is resolved against the current folder of that drive, so the same text
    // could mean different places at different times.
    if (path_is_drive_relative(directory)) return fail(error, "mod state: drive-relative sidecar directory rejected");
    return true;
}

} // namespace

const SidecarFileOps& host_sidecar_file_ops() {
    static const SidecarFileOps ops{&host_file_commit_ops(), host_write, host_sync};
    return ops;
}

bool path_is_drive_relative(const std::string& path) {
    if (path.size() < 2) return false;
    const unsigned char letter = static_cast<unsigned char>(path[0]);
    const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    if (!is_letter || path[1] != ':') return false;
    // The size test comes first because path[2] does not exist in "C:". "C:/mods" gives false.
    return path.size() == 2 || (path[2] != '\\' && path[2] != '/');
}

bool mod_state_normalize_slot_key(const std::string& slot_key, std::string* out, std::string* error) {
    if (!out || slot_key.empty() || slot_key.size() > kMaxKey) return fail(error, "mod state: invalid slot key");
    std::string key;
    for (const char c : slot_key) {
        if (c >= 'A' && c <= 'Z') {
            // Folding makes "Slot1" and "slot1" the same files on every file system, whether or
            // not it tells case apart.
            key += char(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            key += c;
        } else {
            // Refusing dots and separators keeps the key a single plain file name inside the
            // directory.
            return fail(error, "mod state: slot key contains unsafe characters");
        }
    }
    // key[0] exists: the input is not empty and each accepted character added one. The output is
    // assigned only after this last check, so a refused key leaves it unchanged.
    if (!((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9')))
        return fail(error, "mod state: slot key must start alphanumeric");
    *out = key;
    return true;
}

bool mod_state_save_sidecar(const std::string& directory, const std::string& slot_key, const std::string& identity,
                            const std::vector<uint8_t>& payload, std::string* error, const SidecarFileOps& ops) {
    std::string key;
    if (!key_and_directory(directory, slot_key, key, error)) return false;
    if (identity.size() > kMaxIdentity || payload.size() > kMaxPayload)
        return fail(error, "mod state: sidecar identity or payload too large");
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return fail(error, "mod state: cannot create sidecar directory");

    const size_t payload_at = kHeaderSize + identity.size();
    // The vector starts out zeroed, which the checksum step relies on. An identity of 10 bytes
    // puts the payload at 34, and 100 payload bytes make an image of 134.
    std::vector<uint8_t> image(payload_at + payload.size());
    std::memcpy(image.data(), kMagic, 8);
    store_le32(image.data() + 8, kVersion);
    store_le32(image.data() + 12, uint32_t(identity.size()));
    store_le32(image.data() + 16, uint32_t(payload.size()));
    std::copy(identity.begin(), identity.end(), image.begin() + kHeaderSize);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty()) std::memcpy(image.data() + payload_at, payload.data(), payload.size());
    // Has to be the last store: it covers all other bytes, with its own field still zero, just as
    // image_crc computes it on reading.
    store_le32(image.data() + 20, crc32(image.data(), image.size()));

    const FileCommitOps& files = ops.commit ? *ops.commit : host_file_commit_ops();
    const fs::path dir(directory);
    const std::string main_path = (dir / (key + ".mods")).string();
    const std::string temp_path = (dir / (key + ".tmp")).string();
    const std::string backup_path = (dir / (key + ".bak")).string();
    if (!ops.write(temp_path, image)) return fail(error, "mod state: temporary sidecar write failed");
    // Synced before any rename, or a power loss could leave the final name on data that never
    // reached the device.
    if (!ops.sync(temp_path)) {
        files.remove(temp_path, ec);
        return fail(error, "mod state: temporary sidecar flush failed");
    }
    if (files.exists(main_path)) {
        files.remove(backup_path, ec);
        // A failed removal of the old backup is not fatal in itself; the rename that follows
        // decides.
        ec.clear();
        files.rename(main_path, backup_path, ec);
        if (ec) {
            files.remove(temp_path, ec);
            return fail(error, "mod state: cannot make sidecar backup");
        }
    }
    // If a main file was there, it is now under the backup name, and a load between the two
    // renames finds it there. After a failure here the temporary stays, and the next save to this
    // key writes over it.
    files.rename(temp_path, main_path, ec);
    if (ec) return fail(error, "mod state: atomic sidecar replacement failed (backup retained)");
    return true;
}

SidecarSlotResult mod_state_read_sidecar_slot(const std::string& path, const std::string& expected_identity,
                                              std::vector<uint8_t>& payload) {
    std::error_code ec;
    // exists also returns false when the query itself fails; ec tells that apart from a file that
    // is simply not there.
    if (!fs::exists(path, ec)) return ec ? SidecarSlotResult::invalid : SidecarSlotResult::missing;
    const uintmax_t size = fs::file_size(path, ec);
    // Bounds the allocation below to 16777496 bytes and guarantees that the header fields can be
    // read.
    if (ec || size < kHeaderSize || size > kHeaderSize + kMaxIdentity + kMaxPayload) return SidecarSlotResult::invalid;
    std::ifstream in(path, std::ios::binary);
    if (!in) return SidecarSlotResult::invalid;
    std::vector<uint8_t> image(size);
    if (!in.read(reinterpret_cast<char*>(image.data()), std::streamsize(size)) ||
        std::memcmp(image.data(), kMagic, 8) != 0)
        return SidecarSlotResult::invalid;
    const uint32_t identity_size = load_le32(image.data() + 12);
    const uint32_t payload_size = load_le32(image.data() + 16);
    // The lengths must add up to the file size exactly: 10 and 100 need 134 bytes. That rules out
    // trailing data and keeps the identity and payload ranges inside the image.
    if (load_le32(image.data() + 8) != kVersion || identity_size > kMaxIdentity || payload_size > kMaxPayload ||
        size != kHeaderSize + uint64_t(identity_size) + payload_size)
        return SidecarSlotResult::invalid;
    if (image_crc(image) != load_le32(image.data() + 20)) return SidecarSlotResult::invalid;
    const char* identity = reinterpret_cast<const char*>(image.data() + kHeaderSize);
    // Compared only after the checksum, so a mismatch means an intact file that belongs to
    // something else, not a damaged one.
    if (std::string(identity, identity_size) != expected_identity) return SidecarSlotResult::identity_mismatch;
    // The output is touched only on success, so a failed main file leaves nothing in it before the
    // backup is tried.
    payload.assign(image.begin() + kHeaderSize + identity_size, image.end());
    return SidecarSlotResult::ok;
}

bool mod_state_load_sidecar(const std::string& directory, const std::string& slot_key,
                            const std::string& expected_identity, std::vector<uint8_t>* payload, std::string* error) {
    if (!payload) return fail(error, "mod state: null payload output");
    std::string key;
    if (!key_and_directory(directory, slot_key, key, error)) return false;
    const fs::path dir(directory);
    switch (mod_state_read_sidecar_slot((dir / (key + ".mods")).string(), expected_identity, *payload)) {
    case SidecarSlotResult::ok: return true;
    // No fallback here: the backup is for a missing or damaged file, not for one with a different
    // owner.
    case SidecarSlotResult::identity_mismatch: return fail(error, "mod state: sidecar identity mismatch");
    default: break;
    }
    switch (mod_state_read_sidecar_slot((dir / (key + ".bak")).string(), expected_identity, *payload)) {
    case SidecarSlotResult::ok: return true;
    case SidecarSlotResult::identity_mismatch: return fail(error, "mod state: backup identity mismatch");
    default: return fail(error, "mod state: no valid sidecar slot");
    }
}

} // namespace tolvane
