/*
 * Applies IPS, IPS32 and BPS patches in memory and publishes the results as files. Both appliers
 * fill an output vector and, on any refusal, empty it and return false, so a partial result never
 * reaches a caller. Launch preparation checks the source hash, patches, hashes the result, writes
 * it to the cache and then records it in the model and settings. The MSU-1 path writes a patched
 * copy beside the ROM and makes that the current content. Both write to a temporary name and
 * rename it when complete.
 */
#include "launcher/core/rom_patch.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/file_io.hpp"
#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_digest.hpp"
#include "launcher/core/launcher_text_util.hpp"

namespace tolvane {
namespace {

// Lowest byte first: 78 56 34 12 reads as 0x12345678. The cast keeps the top byte from being
// shifted into the sign bit of an int.
uint32_t read_le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A BPS number: 7 bits a byte, bit 7 ends it, at most 10 bytes, all before `end`.
bool read_number(const uint8_t* patch, size_t& at, size_t end, uint64_t& value) {
    value = 0;
    uint64_t shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (at >= end) return false;
        uint8_t byte = patch[at++];
        uint64_t part = uint64_t(byte & 0x7f);
        // Each limit is tested by division or subtraction before the arithmetic, because unsigned
        // overflow would wrap silently. The test on part also avoids dividing by zero.
        if (part && shift > UINT64_MAX / part) return false;
        if (value > UINT64_MAX - part * shift) return false;
        value += part * shift;
        if (byte & 0x80) return true;
        if (shift > UINT64_MAX / 128) return false;
        shift *= 128;
        if (value > UINT64_MAX - shift) return false;
        // Adding the new shift starts each longer form where the shorter one ends, so no value has
        // two encodings. 80 is 0, 00 80 is 128 and 00 81 is 256.
        value += shift;
    }
    return false;
}

// Clearing alone would keep the memory, so the shrink asks for it back. The constant false lets
// callers return this call directly.
bool reject(std::vector<uint8_t>& out) {
    out.clear();
    out.shrink_to_fit();
    return false;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::string error;
    bytes = read_whole_file(path, &error);
    return error.empty() && launcher_file_opens(path.c_str());
}

// The result keeps its dot: "game.sfc" gives ".sfc". No dot, or an extension over 12 characters
// with the dot, gives ".rom".
std::string extension_of(const char* path) {
    const char* name = launcher_file_name_of(path);
    const char* dot = std::strrchr(name, '.');
    return dot && std::strlen(dot) <= 12 ? dot : ".rom";
}

int fail(LauncherModel* m, const char* message) {
    launcher_copy_text(m->rom_patch_message, message);
    return 0;
}

} // namespace

// Returns 1 for IPS, 2 for IPS32, 3 for BPS and 0 for anything else. The appliers depend on these
// numbers. Each size test must precede its comparison, or a short file would be read past its end.
int rom_patch_format(const uint8_t* patch, size_t size) {
    if (!patch) return 0;
    if (size >= 5 && std::memcmp(patch, "PATCH", 5) == 0) return 1;
    if (size >= 5 && std::memcmp(patch, "IPS32", 5) == 0) return 2;
    if (size >= 4 && std::memcmp(patch, "BPS1", 4) == 0) return 3;
    return 0;
}

bool apply_rom_patch(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>& out) {
    // Unknown formats also go to the IPS applier, which refuses them itself.
    if (rom_patch_format(patch, patch_size) == 3) return apply_bps_patch(source, source_size, patch, patch_size, out);
    return apply_ips_patch(source, source_size, patch, patch_size, out);
}

bool apply_ips_patch(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>& out) {
    // The source must not point into out, since out is emptied before the source is copied.
    out.clear();
    if ((!source && source_size) || !patch || patch_size < 5) return reject(out);
    int format = rom_patch_format(patch, patch_size);
    if (format != 1 && format != 2) return reject(out);
    // Offsets and the end marker share one width, 3 bytes for IPS and 4 for IPS32. The smallest
    // patch is therefore 5 + 3 = 8 or 5 + 4 = 9 bytes, a header and a marker.
    size_t width = format == 1 ? 3 : 4;
    if (patch_size < (format == 1 ? 8u : 9u) || source_size > kRomPatchOutputMax) return reject(out);
    const char* marker = format == 1 ? "EOF" : "EEOF";
    out.assign(source, source + source_size);
    size_t at = 5;
    for (;;) {
        // A patch must end with its marker: one cut short (a broken
        // download) is refused rather than applied in part.
        if (patch_size - at < width) return reject(out);
        // The marker is tested before the bytes are taken as an offset, so an IPS record cannot
        // start at 0x454F46, the letters "EOF". Whatever follows the marker is ignored.
        if (std::memcmp(patch + at, marker, width) == 0) return true;
        uint64_t offset = 0;
        for (size_t i = 0; i < width; ++i) offset = offset << 8 | patch[at + i];
        at += width;
        if (patch_size - at < 2) return reject(out);
        // Sizes and offsets are stored highest byte first: 00 00 10, 00 03, AA BB CC writes three
        // bytes at offset 16.
        size_t size = size_t(patch[at] << 8 | patch[at + 1]);
        at += 2;
        size_t length;
        const uint8_t* data = nullptr;
        uint8_t fill = 0;
        if (size) {
            if (patch_size - at < size) return reject(out);
            data = patch + at;
            length = size;
            at += size;
        } else {
            // A size of zero marks a run: a 2-byte length and one fill byte, so 00 10 FF writes
            // sixteen bytes of FF. A run of length zero writes nothing but can still extend the
            // output up to its offset.
            if (patch_size - at < 3) return reject(out);
            length = size_t(patch[at] << 8 | patch[at + 1]);
            fill = patch[at + 2];
            at += 3;
        }
        // In 64 bits the largest IPS32 offset plus a 16-bit length cannot wrap, so the limit test
        // sees the true end.
        uint64_t end = offset + length;
        if (end > kRomPatchOutputMax) return reject(out);
        if (end > out.size()) {
            if (end > out.capacity()) {
                // Capacity doubles up to the output limit, so many small records past the end do
                // not each force a reallocation. From 4096, an end of 10000 reserves 16384. The
                // resize fills any gap with zeros.
                size_t capacity = out.capacity() ? out.capacity() : 4096;
                while (capacity < end) capacity *= 2;
                out.reserve(capacity < kRomPatchOutputMax ? capacity : kRomPatchOutputMax);
            }
            out.resize(size_t(end), 0);
        }
        if (data) std::memcpy(out.data() + offset, data, length);
        else std::memset(out.data() + offset, fill, length);
    }
}

bool apply_bps_patch(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>& out) {
    out.clear();
    // The smallest patch has 19 bytes: 4 of header, one for each of three numbers, and 12 of
    // footer.
    if ((!source && source_size) || !patch || patch_size <= 18 || std::memcmp(patch, "BPS1", 4) != 0)
        return reject(out);
    // The footer holds three CRC32 values, for source, target and patch, in that order. The last
    // covers the whole patch except its own four bytes. Checking the first and last here refuses a
    // wrong ROM or damaged patch before any action runs.
    size_t footer = patch_size - 12;
    if (read_le32(patch + footer + 8) != launcher_crc32(patch, patch_size - 4)) return reject(out);
    if (read_le32(patch + footer) != launcher_crc32(source, source_size)) return reject(out);
    size_t at = 4;
    uint64_t declared_source, target_size, metadata;
    if (!read_number(patch, at, footer, declared_source) || !read_number(patch, at, footer, target_size) ||
        !read_number(patch, at, footer, metadata))
        return reject(out);
    if (declared_source != source_size || metadata > footer - at) return reject(out);
    at += size_t(metadata);
    if (target_size > kRomPatchOutputMax) return reject(out);
    // The full size is set up front, so actions write in place; the length test in the loop keeps
    // them inside it.
    out.assign(size_t(target_size), 0);
    size_t position = 0;
    // These two cursors last across actions, one into the source and one into the output.
    int64_t source_cursor = 0, target_cursor = 0;
    while (position < target_size) {
        uint64_t action;
        if (!read_number(patch, at, footer, action)) return reject(out);
        // The low two bits choose the command and the rest is the length minus one. Action 13
        // gives command 1 and length (13 >> 2) + 1 = 4, so four bytes are taken from the patch
        // itself.
        uint64_t command = action & 3, length = (action >> 2) + 1;
        if (length > target_size - position) return reject(out);
        if (command == 0) {
            // Command 0 copies from the same position in the source, which may be shorter than the
            // target.
            if (position + length > source_size) return reject(out);
            std::memcpy(out.data() + position, source + position, size_t(length));
        } else if (command == 1) {
            if (length > footer - at) return reject(out);
            std::memcpy(out.data() + position, patch + at, size_t(length));
            at += size_t(length);
        } else {
            uint64_t step;
            if (!read_number(patch, at, footer, step)) return reject(out);
            int64_t& cursor = command == 2 ? source_cursor : target_cursor;
            // The low bit of step is the direction: 4 moves the cursor forward by 2 and 5 moves it
            // back by 2. The tests below keep the cursor from going negative or overflowing.
            uint64_t distance = step >> 1;
            if (distance > uint64_t(INT64_MAX)) return reject(out);
            if (step & 1) {
                if (int64_t(distance) > cursor) return reject(out);
                cursor -= int64_t(distance);
            } else {
                if (int64_t(distance) > INT64_MAX - cursor) return reject(out);
                cursor += int64_t(distance);
            }
            uint64_t start = uint64_t(cursor);
            if (command == 2) {
                // Subtracting after the first comparison avoids a sum that could overflow.
                if (start > source_size || length > source_size - start) return reject(out);
                std::memcpy(out.data() + position, source + start, size_t(length));
            } else {
                // Byte by byte: a copy may read what it has just written.
                for (uint64_t i = 0; i < length; ++i) {
                    // The copy may read only bytes already written. With position 10, start 9 and
                    // length 4, byte 9 is repeated four times, which a block copy would not
                    // guarantee.
                    if (start + i >= position + i) return reject(out);
                    out[size_t(position + i)] = out[size_t(start + i)];
                }
            }
            // The cursor rests after the copied bytes, and the next step is counted from there.
            cursor += int64_t(length);
        }
        position += size_t(length);
    }
    // The actions must end exactly at the footer, so leftover patch bytes are refused as well as a
    // wrong target checksum.
    if (at != footer || read_le32(patch + footer + 4) != launcher_crc32(out.data(), out.size())) return reject(out);
    return true;
}

// Returns 1 when launch may go on, which includes having no patch to apply, and 0 with a message
// for the player otherwise. Without a patch the earlier patched results are cleared and the launch
// text names the plain ROM.
int launcher_model_prepare_patched_rom(LauncherModel* m) {
    if (!m) return 1;
    LauncherSettings& s = m->settings;
    if (!m->offers_rom_patch || !s.rom_patch_enabled) {
        m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0;
        s.launch_rom_sha1[0] = s.launch_rom_crc32[0] = 0;
        launcher_copy_text(s.launch_rom_cfg_text, m->content_path);
        return 1;
    }
    if (!m->has_content || m->content_status != kContentVerified || !m->content_sha1[0])
        return fail(m, "The source ROM must verify before applying a patch.");
    if (!s.rom_patch_path[0] || !m->patch_cache_dir || !*m->patch_cache_dir)
        return fail(m, "Patch file or cache directory is unavailable.");
    std::vector<uint8_t> rom, patch, output;
    if (!read_file(m->content_path, rom) || !read_file(s.rom_patch_path, patch))
        return fail(m, "Could not read the source ROM or patch file.");
    // The ROM may have changed since it was identified: patch only the bytes
    // that verified.
    uint8_t digest[20];
    char rom_sha1[41];
    launcher_sha1(rom.data(), rom.size(), digest);
    launcher_sha1_hex(digest, rom_sha1);
    if (std::strcmp(rom_sha1, m->content_sha1) != 0)
        return fail(m, "The source ROM must verify before applying a patch.");
    if (!apply_rom_patch(rom.data(), rom.size(), patch.data(), patch.size(), output))
        return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    char patch_sha1[41], output_sha1[41];
    launcher_sha1(patch.data(), patch.size(), digest);
    launcher_sha1_hex(digest, patch_sha1);
    launcher_sha1(output.data(), output.size(), digest);
    launcher_sha1_hex(digest, output_sha1);
    bool expected = m->expected_patched_sha1 && *m->expected_patched_sha1;
    // The comparison is exact, so the expected hash must use the same letter case as
    // launcher_sha1_hex.
    if (expected && std::strcmp(m->expected_patched_sha1, output_sha1) != 0)
        return fail(m, "This executable was built for a different patch release.");
    std::snprintf(s.launch_rom_crc32, sizeof s.launch_rom_crc32, "%08x", launcher_crc32(output.data(), output.size()));
    std::string dir = m->patch_cache_dir;
    bool has_separator = dir.back() == '/' || dir.back() == '\\';
    // Both hashes are in the name, so a changed ROM or patch gets its own file, while the same
    // pair maps to the same one.
    std::string cache = dir + (has_separator ? "" : "/") + m->content_sha1 + "-" + patch_sha1 + extension_of(m->content_path);
    if (cache.size() >= 512) return fail(m, "The patched-ROM cache path is too long.");
    std::string temp = cache + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    bool written = file && std::fwrite(output.data(), 1, output.size(), file) == output.size();
    // Buffered data may reach the disk only at close, so a failed close counts as a failed write.
    // The file must also be closed before the rename.
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        std::remove(temp.c_str());
        return fail(m, "Could not write the patched-ROM cache.");
    }
    if (std::rename(temp.c_str(), cache.c_str()) != 0) {
        std::remove(temp.c_str());
        return fail(m, "Could not publish the patched-ROM cache.");
    }
    launcher_copy_text(m->patched_rom_path, cache.c_str());
    launcher_copy_text(m->patched_rom_sha1, output_sha1);
    // This text keeps the unpatched path, while the hash beside it describes the patched bytes.
    launcher_copy_text(s.launch_rom_cfg_text, m->content_path);
    launcher_copy_text(s.launch_rom_sha1, output_sha1);
    // IPS carries no checksum: "verified" only when one was checked.
    bool checked = expected || rom_patch_format(patch.data(), patch.size()) == 3;
    launcher_copy_text(m->rom_patch_message, checked ? "Patch prepared and checksum-verified." : "Patch prepared.");
    return 1;
}

// "roms/game.sfc" becomes "roms/game.msu1.sfc". A dot before the name belongs to a folder, so
// "v1.0/game" becomes "v1.0/game.msu1".
std::string msu1_rom_path(const char* rom_path) {
    const std::string path = rom_path ? rom_path : "";
    const size_t slash = path.find_last_of("/\\");
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < name) return path + ".msu1";
    return path.substr(0, dot) + ".msu1" + path.substr(dot);
}

void launcher_model_write_msu1_rom(LauncherModel* m) {
    if (!m || !m->msu1_prompt_visible || !m->has_content || !m->msu1_patch_path || !*m->msu1_patch_path) return;
    std::vector<uint8_t> rom, patch, output;
    if (!read_file(m->content_path, rom) || !read_file(m->msu1_patch_path, patch)) return;
    // Calling the IPS applier directly means a BPS file is refused here.
    if (!apply_ips_patch(rom.data(), rom.size(), patch.data(), patch.size(), output)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    const std::string path = msu1_rom_path(m->content_path);
    if (path.size() > 599) {
        std::fprintf(stderr, "launcher: cannot write %s\n", path.c_str());
        return;
    }
    // Written under a temporary name first, so a failed write never leaves a
    // half-written ROM under the name the prompt offers next time.
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "launcher: cannot write %s\n", path.c_str());
        return;
    }
    bool written = std::fwrite(output.data(), 1, output.size(), file) == output.size();
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "launcher: short write to %s\n", path.c_str());
        return;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "launcher: cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", path.c_str());
    // The flag is set first so that it already holds when the content changes to the patched file.
    m->msu1_prompt_declined = 1;
    launcher_model_set_content(m, path.c_str());
}

} // namespace tolvane
