#pragma once
// The battery save file: the raw image of the cartridge's save medium, byte
// for byte. Read whole once at start-up; written back when the media have
// changed, through save path + ".tmp" and the commit with backup, keeping a
// one-time copy of the file as save path + ".prev-size.bak" before the first
// write that would shrink it. Paths are UTF-8 text; names are formed by
// appending to the save path, never by replacing its extension.
#include <cstdint>
#include <string>
#include <vector>

namespace gba {
class GbaSaveMedia;
}

namespace tolvane {

struct FileCommitOps;

// The largest save chip holds 128 KiB; a larger battery file is refused
// unread.
inline constexpr uint64_t kSaveFileLimit = 131072;

// The whole file into bytes (an empty file gives none). False with error set
// to "could not open " + path (also for anything but a regular file),
// "could not read " + path, or "save file too large: " + path and its size.
// Prints nothing.
bool read_save_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// The image the battery file holds: SRAM when it is on, else Flash, else
// EEPROM (with Flash and EEPROM both on, Flash). Empty when every medium is
// off. Anything else that stores or fingerprints "the save" takes this one.
std::vector<uint8_t> battery_save_image(const gba::GbaSaveMedia& media);

enum : int {
    kSaveFlushNothing = 0,  // nothing to write; no file touched
    kSaveFlushWritten = 1,  // written and committed; dirty cleared
    kSaveFlushFailed = 2,   // failure printed on standard error; dirty kept
};

// What the run loop binds once for every later flush.
struct BatterySaveFlush {
    gba::GbaSaveMedia* media = nullptr;
    std::string save_path;
    bool quiet = false;       // suppresses the success line only
    std::string error;        // the last failure of the flush's own steps
    // The session sets this when the file at save_path exists but the media
    // refused it at start-up: the media then hold a fresh image, and writing it
    // would replace the player's save. Every flush then fails without writing.
    bool file_refused = false;
    const FileCommitOps* commit_ops = nullptr;  // null: the host's file system
};

// Whether a flush could write the save path now: its temporary can be made
// in its folder. A folder still to be made is made for the trial and removed
// again. False with error set to the reason a flush would fail.
bool battery_save_writable(const std::string& path, std::string& error);

// Writes the media's image to the save path when the media are dirty.
// Returns kSaveFlushNothing, kSaveFlushWritten or kSaveFlushFailed.
int flush_save_file(BatterySaveFlush& save);

} // namespace tolvane
