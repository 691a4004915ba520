/*
 * Assembles a snapshot from the section owners and holds helpers that the reader shares, such as
 * the owner lookup and the digest field. Writing settles the devices, saves the mod state, then
 * emits the header and the machine sections in a fixed order with MODS at the end. The result
 * grows in a local buffer and is moved to the caller as the last step, so a failure leaves the
 * caller's buffer as it was.
 */
#include <algorithm>
#include <utility>

#include "runtime/clock.hpp"
#include "state/mod_state.hpp"
#include "state/snapshot.hpp"
#include "state/snapshot_owners.hpp"

namespace tolvane {

namespace {

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

void append_section(SectionWriter& writer, uint32_t tag, const std::vector<uint8_t>& payload) {
    writer.u32(tag);
    writer.u32(uint32_t(payload.size()));
    writer.bytes(payload.data(), payload.size());
}

// Room for every machine section of this build (about 600 KiB today) with a
// wide margin; it also bounds the section map a file can make the reader build.
constexpr size_t kMachineSnapshotAllowance = size_t(16) << 20;

} // namespace

// The inverse of snapshot_tag, lowest byte first: 0x30555043 gives "CPU0".
std::string snapshot_tag_text(uint32_t tag) {
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i) text[i] = char(tag >> (8 * i));
    return text;
}

// Valid only after wire_snapshot_owners returned true, and for a tag in kSnapshotWriteOrder;
// another tag would give index 8, past the end of rows.
const SnapshotSection& SnapshotOwners::operator[](uint32_t tag) const {
    size_t index = size_t(std::find(kSnapshotWriteOrder.begin(), kSnapshotWriteOrder.end(), tag) -
                          kSnapshotWriteOrder.begin());
    return *rows[index];
}

// The table points into sections, so that storage must outlive owners. A row already filled means
// a duplicate tag, and the final test catches a missing one.
bool wire_snapshot_owners(std::span<const SnapshotSection> sections, SnapshotOwners& owners) {
    owners.rows.fill(nullptr);
    for (const SnapshotSection& section : sections) {
        auto it = std::find(kSnapshotWriteOrder.begin(), kSnapshotWriteOrder.end(), section.tag);
        if (it == kSnapshotWriteOrder.end()) return false;
        const SnapshotSection*& row = owners.rows[size_t(it - kSnapshotWriteOrder.begin())];
        if (row || !section.save || !section.check || !section.load) return false;
        row = &section;
    }
    return std::all_of(owners.rows.begin(), owners.rows.end(), [](auto row) { return row; });
}

// Text of 40 characters or more fills the field with no terminating zero; null gives all zeros.
std::array<uint8_t, kSnapshotDigestSize> snapshot_digest_field(const char* rom_sha1) {
    std::array<uint8_t, kSnapshotDigestSize> field{};
    for (size_t i = 0; rom_sha1 && i < field.size() && rom_sha1[i]; ++i) field[i] = uint8_t(rom_sha1[i]);
    return field;
}

size_t snapshot_size_limit(const ModStateRegistry* registry) {
    size_t limit = kMachineSnapshotAllowance;
    if (registry && registry->provider_count() > 0)
        limit += kSnapshotSectionHeaderSize + registry->section_size_limit();
    return limit;
}

bool snapshot_write(std::vector<uint8_t>* out, const SnapshotContext& context, std::string* error) {
    if (!out) return fail(error, "snapshot: output buffer not provided");
    SnapshotOwners owners;
    if (!wire_snapshot_owners(context.sections, owners)) return fail(error, "snapshot: bus/ppu not wired");
    // The devices as the accesses so far left them.
    runtime_settle_devices();

    // Mod state first: it is the only step that can fail, and it closes the
    // registry. A registry without providers is not asked and stays open.
    std::vector<uint8_t> mods;
    bool with_mods = context.mod_state && context.mod_state->provider_count() > 0;
    if (with_mods) {
        // Cleared so that old text is not mistaken for the provider's reason below.
        if (error) error->clear();
        if (!context.mod_state->write_section(mods, error)) {
            if (error && error->empty()) *error = "mod state: provider save failed";
            return false;
        }
    }

    std::vector<uint8_t> snapshot;
    SectionWriter writer(snapshot);
    writer.u32(snapshot_tag("GBAS"));
    writer.u32(kSnapshotVersion);
    auto digest = snapshot_digest_field(context.rom_sha1);
    writer.bytes(digest.data(), digest.size());
    // Must match the sections appended below, as the reader refuses leftover bytes: eight machine
    // sections, plus MODS when there are providers.
    writer.u32(with_mods ? 9 : 8);

    std::vector<uint8_t> payload;
    for (uint32_t tag : kSnapshotWriteOrder) {
        payload.clear();
        owners[tag].save(payload);
        append_section(writer, tag, payload);
    }
    if (with_mods) append_section(writer, kTagMods, mods);

    *out = std::move(snapshot);
    return true;
}

} // namespace tolvane
