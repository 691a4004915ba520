/*
 * Keeps an ordered list of named state providers and turns their state into one section of bytes
 * and back. Writing calls each provider's save in list order; checking and applying share one
 * parser that walks the same list and compares each record with the entry at its position.
 * Providers have to be registered before the first write or preflight, which close the list. A
 * section should pass preflight before it is applied, because applying changes providers one after
 * another and does not undo the earlier ones when a later one fails.
 */
#include "state/mod_state.hpp"

#include <cstring>

namespace tolvane {

namespace {

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// A provider refused or misread its payload: its own reason stays.
bool reject_payload(std::string* error) {
    // Used only when the callback left the text empty. Callers should pass in an empty string,
    // since an older message in it would be kept as the reason.
    if (error && error->empty()) *error = "mod state: provider payload rejected";
    return false;
}

bool valid_id(const char* id) {
    if (!id) return false;
    size_t length = std::strlen(id);
    if (length == 0 || length > ModStateRegistry::kMaxIdLength) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = id[i];
        // Punctuation is refused in first place only: "a.b" passes, ".ab" does not. Upper case
        // fails anywhere.
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       (i > 0 && (c == '-' || c == '.' || c == '_'));
        if (!allowed) return false;
    }
    return true;
}

// Each record: u16 id length, id, u32 schema version, u32 payload length.
constexpr size_t kRecordOverhead = 2 + 4 + 4;

} // namespace

bool ModStateRegistry::register_provider(const ModStateProvider& provider, std::string* error) {
    if (closed_) return fail(error, "mod state: registration is closed after first snapshot");
    if (entries_.size() >= kMaxProviders) return fail(error, "mod state: provider limit reached");
    if (!valid_id(provider.id) || !provider.save || !provider.preflight || !provider.load)
        return fail(error, "mod state: invalid provider registration");
    for (const Entry& entry : entries_)
        if (entry.id == provider.id) return fail(error, "mod state: duplicate provider id");
    entries_.push_back(Entry{provider, provider.id});
    // The caller's text may be gone after this call, so the pointer is dropped rather than left
    // dangling.
    entries_.back().provider.id = nullptr;
    return true;
}

bool ModStateRegistry::write_section(std::vector<uint8_t>& out, std::string* error) {
    // Set before any provider runs, so a write that fails closes registration as well.
    closed_ = true;
    SectionWriter writer(out);
    writer.u32(kFormatVersion);
    writer.u32(uint32_t(entries_.size()));
    for (const Entry& entry : entries_) {
        std::vector<uint8_t> payload;
        if (!entry.provider.save(entry.provider.user, payload, error)) return false;
        // The reader refuses anything above the same limit, and the limit keeps the cast to u32
        // below lossless.
        if (payload.size() > kMaxPayload) return fail(error, "mod state: provider payload too large");
        writer.u16(uint16_t(entry.id.size()));
        writer.bytes(entry.id.data(), entry.id.size());
        writer.u32(entry.provider.schema_version);
        writer.u32(uint32_t(payload.size()));
        writer.bytes(payload.data(), payload.size());
    }
    return true;
}

// The reader is taken by value, so the caller's own position does not move and the same reader can
// be passed to apply_section afterwards.
bool ModStateRegistry::preflight_section(SnapshotReader in, std::string* error) {
    closed_ = true;
    return read_section(in, true, false, error);
}

bool ModStateRegistry::apply_section(SnapshotReader in, std::string* error) {
    return read_section(in, false, true, error);
}

bool ModStateRegistry::read_section(SnapshotReader in, bool preflight, bool apply,
                                    std::string* error) {
    uint32_t version = in.u32();
    uint32_t count = in.u32();
    // Equal counts are what allow the loop below to run over entries_ alone, without a second
    // bound.
    if (!in.ok || version != kFormatVersion || count != entries_.size())
        return fail(error, "mod state: catalog format or provider count mismatch");

    for (const Entry& entry : entries_) {
        uint16_t id_length = in.u16();
        if (!in.ok || id_length > kMaxIdLength || in.remaining() < id_length)
            return fail(error, "mod state: invalid provider id in snapshot");
        std::string id(id_length, '\0');
        in.bytes(id.data(), id_length);

        uint32_t schema_version = in.u32();
        uint32_t length = in.u32();
        // Checked before the copy, which takes its range straight from in.pos: a length of 100
        // with 40 bytes left would otherwise read past the section.
        if (!in.ok || length > kMaxPayload || in.remaining() < length)
            return fail(error, "mod state: invalid provider payload length");
        // Records are matched by position, so a reordered list fails here too.
        if (id != entry.id || schema_version != entry.provider.schema_version)
            return fail(error, "mod state: provider catalog/schema mismatch");

        // The provider reads a private copy of exactly its own payload.
        std::vector<uint8_t> payload(in.pos, in.pos + length);
        in.skip(length);
        const ModStateProvider& provider = entry.provider;
        if (preflight) {
            SnapshotReader record(payload.data(), payload.size());
            // The provider has to consume its record exactly; reading 8 bytes of a 12-byte payload
            // is a rejection even if it returns true.
            if (!provider.preflight(provider.user, record, error) || !record.ok || !record.empty())
                return reject_payload(error);
        }
        if (apply) {
            SnapshotReader record(payload.data(), payload.size());
            provider.load(provider.user, record);
            // load returns nothing, so the state of its reader is the only sign of failure.
            if (!record.ok || !record.empty()) return reject_payload(error);
        }
    }
    if (!in.ok || !in.empty()) return fail(error, "mod state: trailing data in MODS section");
    return true;
}

size_t ModStateRegistry::section_size_limit() const {
    // The 8 is the version and count fields. Two providers give 8 + 2 * (10 + 64 + 4194304) =
    // 8388764 bytes.
    return 8 + entries_.size() * (kRecordOverhead + kMaxIdLength + kMaxPayload);
}

ModStateRegistry& mod_state_registry() {
    // Built on the first call, so registrations made from static initializers work in whatever
    // order those run.
    static ModStateRegistry registry;
    return registry;
}

bool mod_state_register_provider(const ModStateProvider& provider, std::string* error) {
    return mod_state_registry().register_provider(provider, error);
}

} // namespace tolvane
