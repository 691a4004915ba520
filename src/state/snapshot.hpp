#pragma once
// The "GBAS" snapshot container, version 5: a 52-byte header (magic, version,
// 40-byte ROM digest text, section count) followed by tagged sections
// (4 tag characters, u32 payload length, payload), all little-endian.
//
// The container does not know the machine. Each section owner is a row of
// {tag, save, check, load} callables that the session registers once:
// CPU0 BUS0 IO_0 AUD0 SAV0 PPU0 META TIME (CPU0, META and TIME are built by
// cpu_section, meta_section and time_section; IO_0's load also re-derives the
// bus's wait-state table). MODS comes from the mod state registry when it
// holds providers.
//
// Reading is two phases. The check phase validates the container and every
// section's payload through its owner's check, with no effect on the machine;
// only then does the apply phase load the sections. A refused snapshot leaves
// the machine and the mod providers exactly as they were.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/section_io.hpp"

namespace tolvane {

class ModStateRegistry;

// The cursor every snapshot payload is read back through.
using SnapshotReader = SectionReader;

constexpr uint32_t kSnapshotVersion = 5;
constexpr size_t kSnapshotHeaderSize = 52;
constexpr size_t kSnapshotDigestSize = 40;
constexpr size_t kSnapshotSectionHeaderSize = 8;

// A section tag: its four characters in reading order, taken as a little-endian u32.
constexpr uint32_t snapshot_tag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8) |
           (uint32_t(uint8_t(text[2])) << 16) | (uint32_t(uint8_t(text[3])) << 24);
}
std::string snapshot_tag_text(uint32_t tag);

constexpr uint32_t kTagCpu = snapshot_tag("CPU0");
constexpr uint32_t kTagBus = snapshot_tag("BUS0");
constexpr uint32_t kTagIo = snapshot_tag("IO_0");
constexpr uint32_t kTagAudio = snapshot_tag("AUD0");
constexpr uint32_t kTagSave = snapshot_tag("SAV0");
constexpr uint32_t kTagPpu = snapshot_tag("PPU0");
constexpr uint32_t kTagMeta = snapshot_tag("META");
constexpr uint32_t kTagTime = snapshot_tag("TIME");
constexpr uint32_t kTagMods = snapshot_tag("MODS");

// One section owner. `save` appends the payload to an empty vector; `check`
// validates a whole payload (exact length, every range) without side effects
// and may set a reason; `load` applies a payload that `check` accepted.
struct SnapshotSection {
    uint32_t tag = 0;
    std::function<void(std::vector<uint8_t>&)> save;
    std::function<bool(SectionReader, std::string&)> check;
    std::function<void(SectionReader)> load;
};

// The row of a machine part that follows the save_state / check_state /
// load_state contract of common/section_io.hpp. The owner must outlive the row.
template <class Owner>
SnapshotSection snapshot_section(const char (&tag)[5], Owner& owner) {
    return SnapshotSection{
        snapshot_tag(tag),
        [&owner](std::vector<uint8_t>& out) { owner.save_state(out); },
        [&owner](SectionReader in, std::string& error) { return owner.check_state(in, error); },
        [&owner](SectionReader in) { owner.load_state(in); },
    };
}

// What the caller hands to the writer and the reader; nothing is owned.
struct SnapshotContext {
    // The eight section owners CPU0 BUS0 IO_0 AUD0 SAV0 PPU0 META TIME, each
    // once, in any order; the container writes and applies them in its own order.
    std::span<const SnapshotSection> sections;
    const char* rom_sha1 = nullptr;          // the loaded ROM's SHA-1 hex text; may be null or empty
    ModStateRegistry* mod_state = nullptr;   // normally mod_state_registry(); may be null
};

// Builds the complete snapshot and replaces `out`'s content with it. On
// failure `out` is left as it was and `error` (when given) says why.
bool snapshot_write(std::vector<uint8_t>* out, const SnapshotContext& context,
                    std::string* error = nullptr);

// Checks the snapshot in [data, data + size) and, only when every check
// passed, applies it. On false the machine is unchanged.
bool snapshot_read(const uint8_t* data, size_t size, const SnapshotContext& context,
                   std::string* error = nullptr);

// Where each section's payload lies in the caller's buffer.
struct SnapshotSpan {
    size_t offset = 0;
    size_t length = 0;
};
using SnapshotSectionMap = std::unordered_map<uint32_t, SnapshotSpan>;

// A reader over the payload of `tag`, or an empty reader (null position and
// end, ok set) when the section is absent.
SnapshotReader snapshot_find_section(const SnapshotSectionMap& map, const uint8_t* base,
                                     uint32_t tag);

// The largest snapshot of this build with `registry`'s providers (null: none):
// the machine sections' allowance plus the largest MODS section. A file larger
// than this is refused before it is read.
size_t snapshot_size_limit(const ModStateRegistry* registry);

} // namespace tolvane
