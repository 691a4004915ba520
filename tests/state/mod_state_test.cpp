/*
 * Exercises a registry that gathers the state of registered providers into one binary section and
 * later hands each payload back. A small fake provider supplies and records bytes, and a helper
 * builds sections by hand, well formed or not, to compare with the registry's output or feed to
 * its reader. The usual path is to register, write a section, preflight it and then apply it. The
 * first write or preflight closes registration, so tests register everything beforehand. Refusals
 * are told apart by their error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "state/mod_state.hpp"

namespace tolvane {
namespace {

// A provider whose state is a byte vector, written and read back whole.
struct BlobMod {
    std::vector<uint8_t> state;
    // Kept apart from `state` so that a test can see whether load ran at all and what it received.
    std::vector<uint8_t> loaded;
    size_t preflight_short_by = 0;   // preflight reads this many bytes less than its payload

    // Appends to `out`, leaving bytes that are already there in place.
    static bool save(void* user, std::vector<uint8_t>& out, std::string*) {
        const auto& state = static_cast<BlobMod*>(user)->state;
        out.insert(out.end(), state.begin(), state.end());
        return true;
    }
    static bool preflight(void* user, SnapshotReader& in, std::string*) {
        // The inner min keeps the subtraction from wrapping below zero. With 3 bytes and a
        // shortfall of 0 it skips 3, and with 1 byte and a shortfall of 1 it skips none. It
        // returns true either way, so noticing unread bytes is left to the registry.
        size_t skip = in.remaining() - std::min(in.remaining(), static_cast<BlobMod*>(user)->preflight_short_by);
        in.skip(skip);
        return true;
    }
    static void load(void* user, SnapshotReader& in) {
        auto* self = static_cast<BlobMod*>(user);
        // The copy has to come before the skip, which consumes the bytes between `pos` and `end`.
        self->loaded.assign(in.pos, in.end);
        in.skip(in.remaining());
    }
    // The provider holds a plain pointer to this object, so the object must stay alive and in
    // place while a registry may call it. A null id is passed on as it is, for the refusal test.
    ModStateProvider provider(const char* id, uint32_t schema = 1) {
        ModStateProvider p;
        p.id = id;
        p.schema_version = schema;
        p.user = this;
        p.save = save;
        p.preflight = preflight;
        p.load = load;
        return p;
    }
};

// Writes the value 1 and the record count, then for each record a 16-bit id length, the id, a
// 32-bit schema, a 32-bit payload length and the payload. One record "a" with three bytes takes 8
// + 2 + 1 + 4 + 4 + 3 = 22 bytes. No limits are checked, so tests can build sections the registry
// must refuse.
std::vector<uint8_t> mods_payload(std::initializer_list<std::pair<std::string, std::vector<uint8_t>>> records,
                                  uint32_t schema = 1) {
    std::vector<uint8_t> out;
    SectionWriter writer(out);
    writer.u32(1);
    writer.u32(uint32_t(records.size()));
    for (const auto& [id, payload] : records) {
        writer.u16(uint16_t(id.size()));
        writer.bytes(id.data(), id.size());
        writer.u32(schema);
        writer.u32(uint32_t(payload.size()));
        writer.bytes(payload.data(), payload.size());
    }
    return out;
}

// Clears the text first, so that a message from an earlier call cannot satisfy a later check.
bool preflight(ModStateRegistry& registry, const std::vector<uint8_t>& payload, std::string& error) {
    error.clear();
    return registry.preflight_section(SnapshotReader(payload.data(), payload.size()), &error);
}

TEST(ModState, ProviderIds) {
    const std::string longest(64, 'a');
    const std::string too_long(65, 'a');
    // Accepted ids have 1 to 64 characters and start with a lower-case letter or digit. The
    // punctuation "-", "." and "_" is refused only in first place.
    struct Case { std::string id; bool accepted; } cases[] = {
        {"a", true}, {"0abc", true}, {"my-mod.state2", true}, {"x_y", true}, {longest, true},
        {too_long, false}, {"", false}, {"-mod", false}, {".mod", false}, {"_mod", false},
        {"Mod", false}, {"my mod", false}, {"mod!", false},
    };
    // A new registry for each row keeps the duplicate and count limits out of the result.
    for (const Case& c : cases) {
        ModStateRegistry registry;
        BlobMod mod;
        std::string error;
        EXPECT_EQ(c.accepted, registry.register_provider(mod.provider(c.id.c_str()), &error)) << c.id;
        if (!c.accepted) {
            EXPECT_EQ("mod state: invalid provider registration", error) << c.id;
        }
    }
    ModStateRegistry registry;
    BlobMod mod;
    ModStateProvider no_load = mod.provider("fine");
    // The id is valid, so the missing callback alone causes the refusal.
    no_load.load = nullptr;
    std::string error;
    EXPECT_FALSE(registry.register_provider(no_load, &error));
    EXPECT_EQ("mod state: invalid provider registration", error);
    EXPECT_FALSE(registry.register_provider(mod.provider(nullptr), &error));
}

TEST(ModState, RegistrationLimitsDuplicatesAndClosing) {
    ModStateRegistry registry;
    BlobMod mod;
    std::vector<std::string> ids;
    // Fills the registry to its limit of 32. One provider object can back them all because only
    // the ids must differ.
    for (int i = 0; i < 32; ++i) ids.push_back("mod" + std::to_string(i));
    for (const std::string& id : ids) ASSERT_TRUE(registry.register_provider(mod.provider(id.c_str()), nullptr));

    std::string error;
    // This id is invalid as well, yet the limit is what gets reported, so the count is checked
    // before the id.
    EXPECT_FALSE(registry.register_provider(mod.provider("Invalid Id"), &error));
    EXPECT_EQ("mod state: provider limit reached", error);

    ModStateRegistry small;
    ASSERT_TRUE(small.register_provider(mod.provider("twin"), nullptr));
    EXPECT_FALSE(small.register_provider(mod.provider("twin"), &error));
    EXPECT_EQ("mod state: duplicate provider id", error);

    // The registry keeps its own copy of the id.
    std::string id = "copied";
    ASSERT_TRUE(small.register_provider(mod.provider(id.c_str()), nullptr));
    id = "changed";
    std::vector<uint8_t> out;
    ASSERT_TRUE(small.write_section(out, nullptr));
    EXPECT_NE(std::string(out.begin(), out.end()).find("copied"), std::string::npos);

    // The id is valid and new and there is room left, so only the write above can explain the
    // refusal.
    EXPECT_FALSE(small.register_provider(mod.provider("valid"), &error));
    EXPECT_EQ("mod state: registration is closed after first snapshot", error);

    // A preflight closes registration too, whatever its outcome.
    ModStateRegistry preflighted;
    // Two bytes cannot hold the 8-byte head, so this preflight fails before any record.
    EXPECT_FALSE(preflight(preflighted, {1, 2}, error));
    EXPECT_FALSE(preflighted.register_provider(mod.provider("valid"), &error));
    EXPECT_EQ("mod state: registration is closed after first snapshot", error);
}

TEST(ModState, PayloadSizeLimit) {
    ModStateRegistry registry;
    BlobMod mod;
    // Exactly the largest payload, which must survive writing, preflight and loading. One more
    // byte is added further down.
    mod.state.assign(ModStateRegistry::kMaxPayload, 0x5A);
    ASSERT_TRUE(registry.register_provider(mod.provider("big"), nullptr));
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(registry.write_section(out, &error)) << error;
    ASSERT_TRUE(preflight(registry, out, error)) << error;
    ASSERT_TRUE(registry.apply_section(SnapshotReader(out.data(), out.size()), &error)) << error;
    EXPECT_EQ(mod.state, mod.loaded);

    mod.state.push_back(0);
    out.clear();
    EXPECT_FALSE(registry.write_section(out, &error));
    EXPECT_EQ("mod state: provider payload too large", error);

    // A record claiming one byte more is refused on reading.
    std::vector<uint8_t> claim = mods_payload({{"big", {}}});
    uint32_t length = ModStateRegistry::kMaxPayload + 1;
    std::memcpy(claim.data() + claim.size() - 4, &length, 4);
    claim.resize(claim.size() + length);
    EXPECT_FALSE(preflight(registry, claim, error));
    EXPECT_EQ("mod state: invalid provider payload length", error);
}

TEST(ModState, SectionRefusals) {
    ModStateRegistry registry;
    BlobMod a, b;
    a.state = {1, 2, 3};
    b.state = {4};
    ASSERT_TRUE(registry.register_provider(a.provider("a"), nullptr));
    ASSERT_TRUE(registry.register_provider(b.provider("b"), nullptr));
    std::vector<uint8_t> good;
    ASSERT_TRUE(registry.write_section(good, nullptr));
    // Records appear in registration order, which the "reordered" row below depends on.
    EXPECT_EQ(good, mods_payload({{"a", {1, 2, 3}}, {"b", {4}}}));

    std::vector<uint8_t> long_id = mods_payload({{std::string(65, 'a'), {}}, {"b", {}}});
    // Cut down to the head and one id length, 10 bytes. Byte 4 sets the record count to 2 so that
    // the count check passes, and byte 8 claims a 5-byte id of which nothing follows.
    std::vector<uint8_t> cut_id = mods_payload({{"a", {}}});
    cut_id.resize(8 + 2);
    cut_id[4] = 2;
    cut_id[8] = 5;
    std::vector<uint8_t> overlong = mods_payload({{"a", {1, 2, 3}}, {"b", {4}}});
    // Offset 16 is the second byte of the length that starts at 15. Setting it to 1 turns 3 into
    // 259, while only 15 bytes remain.
    overlong[8 + 2 + 1 + 4 + 1] = 1;   // a's payload length runs past the section
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);

    struct Case { const char* name; std::vector<uint8_t> payload; const char* error; } cases[] = {
        {"empty", {}, "mod state: catalog format or provider count mismatch"},
        {"version", [] { auto p = mods_payload({{"a", {1, 2, 3}}, {"b", {4}}}); p[0] = 2; return p; }(),
         "mod state: catalog format or provider count mismatch"},
        {"count", mods_payload({{"a", {1, 2, 3}}}), "mod state: catalog format or provider count mismatch"},
        {"id too long", long_id, "mod state: invalid provider id in snapshot"},
        {"id cut", cut_id, "mod state: invalid provider id in snapshot"},
        {"payload length", overlong, "mod state: invalid provider payload length"},
        {"reordered", mods_payload({{"b", {4}}, {"a", {1, 2, 3}}}), "mod state: provider catalog/schema mismatch"},
        {"schema", mods_payload({{"a", {1, 2, 3}}, {"b", {4}}}, 2), "mod state: provider catalog/schema mismatch"},
        {"trailing", trailing, "mod state: trailing data in MODS section"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(preflight(registry, c.payload, error)) << c.name;
        EXPECT_EQ(c.error, error) << c.name;
        // A refused preflight must not have called load on either provider, even if the first
        // record was good.
        EXPECT_TRUE(a.loaded.empty() && b.loaded.empty()) << c.name;
    }

    // A preflight that leaves a byte unread rejects the payload.
    std::string error;
    // The payload of "b" is a single byte, so its preflight reads nothing and still returns true.
    // The registry itself must notice the rest.
    b.preflight_short_by = 1;
    EXPECT_FALSE(preflight(registry, good, error));
    EXPECT_EQ("mod state: provider payload rejected", error);
    b.preflight_short_by = 0;
    // The same section passes once it is read fully, so earlier refusals leave no lasting effect.
    // Passing still loads nothing.
    ASSERT_TRUE(preflight(registry, good, error)) << error;
    EXPECT_TRUE(a.loaded.empty());
}

TEST(ModState, EmptyRegistryAcceptsOnlyAnEmptyCatalog) {
    ModStateRegistry registry;
    std::string error;
    // The value 1 and a record count of 0, which is the whole section when there are no providers.
    std::vector<uint8_t> empty = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(preflight(registry, empty, error)) << error;
    EXPECT_TRUE(registry.apply_section(SnapshotReader(empty.data(), empty.size()), &error));
    EXPECT_FALSE(preflight(registry, mods_payload({{"a", {}}}), error));
    EXPECT_EQ("mod state: catalog format or provider count mismatch", error);
}

TEST(ModState, FailingSaveKeepsItsTextAndClosesRegistration) {
    ModStateRegistry registry;
    BlobMod mod;
    ModStateProvider failing = mod.provider("failing");
    failing.save = [](void*, std::vector<uint8_t>&, std::string* error) {
        if (error) *error = "mod state: failing has no state yet";
        return false;
    };
    ASSERT_TRUE(registry.register_provider(failing, nullptr));
    std::vector<uint8_t> out;
    std::string error;
    // The provider's own message must reach the caller instead of a general one.
    EXPECT_FALSE(registry.write_section(out, &error));
    EXPECT_EQ("mod state: failing has no state yet", error);
    // Registration closes even though the write failed.
    EXPECT_FALSE(registry.register_provider(mod.provider("other"), &error));
    EXPECT_EQ("mod state: registration is closed after first snapshot", error);
}

TEST(ModState, ProcessWideRegistry) {
    EXPECT_EQ(&mod_state_registry(), &mod_state_registry());
    BlobMod mod;
    ASSERT_TRUE(mod_state_register_provider(mod.provider("process-wide"), nullptr));
    // Holds only while nothing else in this process registers with the shared registry.
    EXPECT_EQ(1u, mod_state_registry().provider_count());
}

} // namespace
} // namespace tolvane
