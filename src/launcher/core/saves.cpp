/*
 * Imports, backs up and deletes save files, reads and writes a twelve-digit game password, and
 * creates blank memory card images. An imported save is copied to a staging file beside the
 * target, the old save is copied to a backup, and a rename then puts the new one in place, so the
 * target is never half written. Password writes finish by reading the file again, so the displayed
 * text comes from what was stored. Outcomes of save operations reach the user through the model's
 * save_message.
 */
#include "launcher/core/saves.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/file_io.hpp"
#include "launcher/core/launcher_text_util.hpp"

namespace tolvane {
namespace {

// The terminating zero is part of the signature: all eight bytes are written and compared.
constexpr char kPasswordMagic[8] = {'Q', 'O', 'V', 'P', 'A', 'S', 'S', 0};

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Copies source to a new file and flushes it to the disk before closing.
bool copy_durably(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fclose(in);
        return false;
    }
    // A short read can mean the end or an error, so ferror decides after the loop. Failures of
    // fsync and close count too, since a delayed write error may first show up there. On failure
    // the partial copy stays, and removing it is up to the caller.
    bool ok = true;
    uint8_t chunk[8192];
    size_t n;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0) ok = write_all(fd, chunk, n);
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// A rename is recorded in the folder, so the folder must be flushed as well for it to survive a
// power loss. "a/b" flushes "a", "/b" flushes "/", and "b" flushes ".". Failures are ignored.
void sync_folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void set_message(LauncherModel* m, const char* text) { launcher_copy_text(m->save_message, text); }

// Byte 127 becomes the XOR of the 127 before it, so it must be set after the rest of the frame.
// For a frame holding only 'M' and 'C' it is 0x4d ^ 0x43 = 0x0e.
void frame_check(uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    frame[127] = x;
}

} // namespace

void launcher_model_import_save(LauncherModel* m, const char* source) {
    if (!m || !m->save_path || !*m->save_path || !source || !*source) return;
    const std::string target = m->save_path;
    // Stays -1 when the source cannot be opened or measured, which the size check then rejects
    // together with empty files.
    long size = -1;
    if (FILE* in = std::fopen(source, "rb")) {
        if (std::fseek(in, 0, SEEK_END) == 0) size = std::ftell(in);
        std::fclose(in);
    }
    size_t expected = size_t(m->expected_save_size);
    // An expected size of 0 means unknown and admits any non-empty file; otherwise the match must
    // be exact, so 8,704 bytes are refused where 8,192 are expected.
    if (size <= 0 || (expected && size_t(size) != expected)) {
        std::snprintf(m->save_message, sizeof m->save_message,
                      "Save import rejected: %ld bytes; expected %zu native save bytes.", size, expected);
        std::fprintf(stderr, "[launcher:save-import] rejected source=\"%s\" target=\"%s\" bytes=%ld expected=%zu\n",
                     source, target.c_str(), size, expected);
        return;
    }
    const std::string backup = target + ".bak";
    const std::string staging = target + ".import.tmp";
    if (backup.size() > 1023 || staging.size() > 1023) return set_message(m, "Save path is too long.");
    // A staging file can only be left by an import of ours that was cut
    // short; it is never the user's save, so it does not block this one.
    if (exists(staging)) std::remove(staging.c_str());
    if (!copy_durably(source, staging)) {
        std::remove(staging.c_str());
        return set_message(m, "Could not stage save import; existing save was kept.");
    }
    // The backup is made after staging has succeeded, so an unreadable source does not replace an
    // earlier backup. With no existing save there is nothing to back up.
    if (exists(target) && !copy_durably(target, backup)) {
        std::remove(staging.c_str());
        return set_message(m, "Could not back up existing save; import cancelled.");
    }
    // Both names lie in the same folder, so the rename swaps the file in one step: the target is
    // either the old save or the complete new one.
    if (std::rename(staging.c_str(), target.c_str()) != 0) {
        std::remove(staging.c_str());
        return set_message(m, "Could not replace save; existing save was kept.");
    }
    sync_folder_of(target);
    std::snprintf(m->save_message, sizeof m->save_message, "Imported %ld native save bytes.", size);
    std::fprintf(stderr, "[launcher:save-import] imported source=\"%s\" target=\"%s\" bytes=%ld backup=\"%s\"\n",
                 source, target.c_str(), size, backup.c_str());
}

void launcher_model_clear_save(LauncherModel* m) {
    if (!m || !m->save_path || !*m->save_path || !exists(m->save_path)) return;
    std::string target = m->save_path;
    // Deletion goes ahead only once the backup is on disk.
    if (!copy_durably(target, target + ".bak")) return set_message(m, "Could not back up the save; it was kept.");
    if (std::remove(target.c_str()) != 0) set_message(m, "Could not delete the save.");
}

uint8_t game_password_check(const uint8_t digits[12]) {
    uint8_t h = 0x9a ^ digits[0];
    // Each step multiplies by 33 modulo 256 and mixes in the next digit, so order matters, and
    // changing any single digit changes the result. With twelve ones, the start is 0x9a ^ 1 =
    // 0x9b, and the next step gives 0xfb ^ 1 = 0xfa.
    for (int i = 1; i < 12; ++i) h = uint8_t(h * 33) ^ digits[i];
    return h;
}

void launcher_model_read_game_password(LauncherModel* m) {
    if (!m) return;
    // Cleared first, so each early return below leaves the display empty. A record path takes
    // precedence: if its record is bad, the text file is not tried.
    m->password_display[0] = 0;
    if (m->password_record_path && *m->password_record_path) {
        FILE* file = std::fopen(m->password_record_path, "rb");
        if (!file) return;
        uint8_t record[kGamePasswordRecordSize];
        bool read = (m->password_offset <= 0 || std::fseek(file, m->password_offset, SEEK_SET) == 0) &&
                    std::fread(record, 1, sizeof record, file) == sizeof record;
        std::fclose(file);
        // The record holds the signature in bytes 0 to 7, a 1 in byte 8, the digits in bytes 9 to
        // 20 as plain values from 1 to 8, and the check in byte 21.
        if (!read || std::memcmp(record, kPasswordMagic, 8) != 0 || record[8] != 1) return;
        const uint8_t* d = record + 9;
        for (int i = 0; i < 12; ++i)
            if (d[i] < 1 || d[i] > 8) return;
        if (game_password_check(d) != record[21]) return;
        std::snprintf(m->password_display, sizeof m->password_display, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2],
                      d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (m->password_text_path && *m->password_text_path) {
        FILE* file = std::fopen(m->password_text_path, "r");
        if (!file) return;
        char line[128] = {};
        if (std::fgets(line, sizeof line, file)) {
            size_t n = std::strlen(line);
            while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
            launcher_copy_text(m->password_display, line);
        }
        std::fclose(file);
    }
}

void launcher_model_write_game_password(LauncherModel* m, const char* text) {
    if (!m) return;
    if (!m->password_record_path || !*m->password_record_path) {
        if (m->password_text_path && *m->password_text_path) {
            if (FILE* file = std::fopen(m->password_text_path, "w")) {
                std::fprintf(file, "%s\n", text ? text : "");
                std::fclose(file);
            }
        }
        launcher_model_read_game_password(m);
        return;
    }
    if (!text || !*text) return;
    uint8_t digits[12];
    int count = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        // Characters above '-' must be digits from 1 to 8; at or below it only blanks, line ends
        // and the dash pass. "1234-5678 1234" is accepted, while a 0, a 9 or a thirteenth digit
        // ends the call before the file is opened.
        if (c > '-') {
            if (c < '1' || c > '8' || count == 12) return;
            digits[count++] = uint8_t(c - '0');
        } else if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != '-') {
            return;
        }
    }
    if (count != 12) return;
    // "r+b" keeps the other contents of an existing file, since the record may sit in the middle
    // of it; "w+b" creates a missing one.
    FILE* file = std::fopen(m->password_record_path, "r+b");
    if (!file) file = std::fopen(m->password_record_path, "w+b");
    if (!file) return;
    long offset = m->password_offset > 0 ? m->password_offset : 0;
    long minimum = m->password_file_min_size > 0 ? m->password_file_min_size : 2048;
    // The file must reach both its minimum size and the end of the record. At offset 4096 with the
    // default minimum of 2048, the record's end decides. Zeros are appended up to that length; a
    // longer file keeps its size.
    long required = minimum > offset + kGamePasswordRecordSize ? minimum : offset + kGamePasswordRecordSize;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    for (; size < required; ++size) std::fputc(0, file);
    uint8_t record[kGamePasswordRecordSize];
    std::memcpy(record, kPasswordMagic, 8);
    record[8] = 1;
    std::memcpy(record + 9, digits, 12);
    record[21] = game_password_check(digits);
    std::fseek(file, offset, SEEK_SET);
    std::fwrite(record, 1, sizeof record, file);
    std::fclose(file);
    launcher_model_read_game_password(m);
}

int memcard_write_blank_image(const char* path) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> image(kMemcardImageSize, 0);
    uint8_t* block0 = image.data();
    block0[0] = 'M';
    block0[1] = 'C';
    frame_check(block0);
    // Block 0 is 8,192 bytes, or 64 frames of 128. Frames 1 to 15 and 16 to 35 get their own
    // patterns, 36 to 62 stay zero, and 63 repeats frame 0, so it must be copied after that
    // frame's check byte is set.
    for (int frame = 1; frame < 16; ++frame) {
        uint8_t* f = block0 + frame * 128;
        f[0] = 0xa0;
        f[8] = f[9] = 0xff;
        frame_check(f);
    }
    for (int frame = 16; frame < 36; ++frame) {
        uint8_t* f = block0 + frame * 128;
        std::memset(f, 0xff, 4);
        f[8] = f[9] = 0xff;
        frame_check(f);
    }
    std::memcpy(block0 + 63 * 128, block0, 128);
    std::memset(image.data() + 8192, 0xff, image.size() - 8192);
    // O_EXCL makes the call fail if the path already exists, so an existing card is never
    // overwritten.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    bool ok = write_all(fd, image.data(), image.size());
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok ? 0 : -1;
}

} // namespace tolvane
