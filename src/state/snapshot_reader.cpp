/*
 * Restores a machine from a snapshot buffer in two phases, so that a refusal in the check phase
 * comes before any section is loaded. The container is parsed into a map from tag to offset and
 * length, and the MODS preflight and the owners' checks run on payloads found through it. Then the
 * machine sections are loaded, the mod state after them and the clock last. Payloads are read in
 * place, so the buffer must stay valid for the whole call. If the mod state fails to load, a
 * backup taken just before is put back.
 */
#include <cstdlib>
#include <cstring>

#include "state/mod_state.hpp"
#include "state/snapshot.hpp"
#include "state/snapshot_owners.hpp"

namespace tolvane {

namespace {

// META is left out because a snapshot without it is still accepted. MODS is required only when
// providers are registered, which read_snapshot tests itself.
constexpr std::array<uint32_t, 7> kRequiredTags = {
    kTagCpu, kTagBus, kTagIo, kTagAudio, kTagSave, kTagPpu, kTagTime};

// Owner checks run in this order: the clock and the CPU continuation first,
// then the machine parts; META only when present.
constexpr std::array<uint32_t, 8> kCheckOrder = {
    kTagTime, kTagCpu, kTagBus, kTagIo, kTagAudio, kTagSave, kTagPpu, kTagMeta};

// Applied in this order; the mod state follows them and the clock comes last.
constexpr std::array<uint32_t, 7> kApplyOrder = {
    kTagCpu, kTagBus, kTagIo, kTagAudio, kTagSave, kTagPpu, kTagMeta};

bool fail(std::string& text, const char* reason) {
    text = reason;
    return false;
}

// Header and section table. Fills `map`; nothing else is touched.
bool parse_container(const uint8_t* data, size_t size, const char* rom_sha1,
                     SnapshotSectionMap& map, std::string& text) {
    if (!data || size == 0) return fail(text, "snapshot: empty/unreadable memory state");

    // A header cut short reads zeros for its missing bytes; the checks below
    // run on those values.
    SnapshotReader in(data, size);
    if (in.u32() != snapshot_tag("GBAS")) return fail(text, "snapshot: bad magic (not a GBAS file)");
    uint32_t version = in.u32();
    if (version != kSnapshotVersion) {
        text = "snapshot: version mismatch (file v" + std::to_string(version) + ", runtime v5)";
        return false;
    }
    std::array<uint8_t, kSnapshotDigestSize> digest{};
    if (in.remaining() >= digest.size()) {
        std::memcpy(digest.data(), in.pos, digest.size());
        in.skip(digest.size());
    } else {
        // The digest stays all zeros here, so when a ROM digest is given, a 20-byte file with good
        // magic and version is refused as a ROM mismatch, not as a truncated header.
        in.ok = false;
    }
    if (rom_sha1 && *rom_sha1 && digest != snapshot_digest_field(rom_sha1))
        return fail(text, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
    // Taken before the count is read, because a short read would yield a zero count that looks
    // valid.
    bool header_complete = in.ok && in.remaining() >= 4;
    uint32_t count = in.u32();
    if (!header_complete) return fail(text, "snapshot: truncated header");
    // Each section needs at least its 8-byte header: with 80 bytes left, a count of 11 is refused
    // before the loop starts.
    if (count > in.remaining() / kSnapshotSectionHeaderSize)
        return fail(text, "snapshot: impossible section count");

    for (uint32_t i = 0; i < count; ++i) {
        if (in.remaining() < kSnapshotSectionHeaderSize) return fail(text, "snapshot: truncated section header");
        uint32_t tag = in.u32();
        uint32_t length = in.u32();
        if (length > in.remaining()) return fail(text, "snapshot: section overruns file");
        // Unknown tags enter the map as well and are later ignored, but a repeated tag, known or
        // not, is refused.
        if (!map.emplace(tag, SnapshotSpan{size_t(in.pos - data), length}).second)
            return fail(text, "snapshot: duplicate section");
        in.skip(length);
    }
    if (!in.empty()) return fail(text, "snapshot: trailing container data");
    return true;
}

// A reason that already carries the prefix passes unchanged; otherwise "bad size" for BUS0 becomes
// "snapshot: invalid BUS0 section: bad size".
std::string section_refusal(uint32_t tag, const std::string& reason) {
    if (reason.rfind("snapshot: ", 0) == 0) return reason;
    std::string text = "snapshot: invalid " + snapshot_tag_text(tag) + " section";
    if (!reason.empty()) text += ": " + reason;
    return text;
}

void apply_machine(const SnapshotOwners& owners, const SnapshotSectionMap& map, const uint8_t* base) {
    for (uint32_t tag : kApplyOrder)
        if (map.count(tag)) owners[tag].load(snapshot_find_section(map, base, tag));
}

// A provider's load broke its own preflight after the machine sections were
// applied: put the machine and every provider back from `backup`.
void roll_back(const SnapshotOwners& owners, ModStateRegistry& registry,
               const std::vector<uint8_t>& backup) {
    // No ROM digest is passed, since the backup was just made from the same context. TIME is not
    // loaded because read_snapshot loads the clock only after the mod state succeeded. If even the
    // backup cannot be applied, the process aborts rather than run on half restored. The local
    // text keeps the caller's first failure reason intact.
    SnapshotSectionMap map;
    std::string text;
    if (!parse_container(backup.data(), backup.size(), nullptr, map, text)) std::abort();
    apply_machine(owners, map, backup.data());
    if (!registry.apply_section(snapshot_find_section(map, backup.data(), kTagMods), &text)) std::abort();
}

bool read_snapshot(const uint8_t* data, size_t size, const SnapshotContext& context, std::string& text) {
    SnapshotOwners owners;
    if (!wire_snapshot_owners(context.sections, owners)) return fail(text, "snapshot: bus/ppu not wired");

    // Check phase: nothing below changes the machine.
    SnapshotSectionMap map;
    if (!parse_container(data, size, context.rom_sha1, map, text)) return false;
    for (uint32_t tag : kRequiredTags)
        if (!map.count(tag)) return fail(text, "snapshot: missing required section");

    ModStateRegistry* registry = context.mod_state;
    bool providers = registry && registry->provider_count() > 0;
    bool has_mods = map.count(kTagMods) != 0;
    if (providers && !has_mods) return fail(text, "snapshot: missing MODS section for active mod catalog");
    if (has_mods) {
        // Without a registry the section must list no provider at all.
        ModStateRegistry empty;
        ModStateRegistry& target = registry ? *registry : empty;
        text.clear();
        if (!target.preflight_section(snapshot_find_section(map, data, kTagMods), &text)) {
            if (text.empty()) text = "snapshot: MODS preflight failed";
            return false;
        }
    }

    for (uint32_t tag : kCheckOrder) {
        if (!map.count(tag)) continue;
        std::string reason;
        if (!owners[tag].check(snapshot_find_section(map, data, tag), reason)) {
            text = section_refusal(tag, reason);
            return false;
        }
    }

    // Apply phase.
    bool apply_mods = providers && has_mods;
    // An owner's load returns nothing, so only the mod state can report a failure once loading has
    // begun, and the backup is skipped when none will be applied. A failed backup ends the read
    // before any section is loaded.
    std::vector<uint8_t> backup;
    if (apply_mods && !snapshot_write(&backup, context, &text)) return false;

    apply_machine(owners, map, data);
    if (apply_mods) {
        text.clear();
        if (!registry->apply_section(snapshot_find_section(map, data, kTagMods), &text)) {
            roll_back(owners, *registry, backup);
            return false;
        }
    }
    owners[kTagTime].load(snapshot_find_section(map, data, kTagTime));
    return true;
}

} // namespace

SnapshotReader snapshot_find_section(const SnapshotSectionMap& map, const uint8_t* base, uint32_t tag) {
    auto it = map.find(tag);
    if (it == map.end()) return SnapshotReader();
    return SnapshotReader(base + it->second.offset, it->second.length);
}

// error is written only on failure; after a success it keeps its old content.
bool snapshot_read(const uint8_t* data, size_t size, const SnapshotContext& context, std::string* error) {
    std::string text;
    bool applied = read_snapshot(data, size, context, text);
    if (!applied && error) *error = text;
    return applied;
}

} // namespace tolvane
