/*
 * Fixes the snapshot container format and the all-or-nothing rule of reading it. The writer tests
 * compare exact offsets, tags and lengths. The reader tests split a valid snapshot into raw
 * sections, change them, join them again and expect either a full load or a refusal with a given
 * reason and an untouched machine. The mod tests add providers through a registry, which also has
 * a point after which it takes no more of them. Machine hashes, the fake machine's apply log and a
 * second write serve as evidence of what changed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "state/fake_machine.hpp"
#include "state/mod_state.hpp"
#include "state/snapshot.hpp"

namespace tolvane::test {
namespace {

// Exactly 40 characters, which fill the digest field at bytes 8 to 47 without a terminator.
constexpr const char* kSha1 = "0123456789abcdef0123456789abcdef01234567";

// Copies in host byte order, so the result is little-endian only on a little-endian host. The
// caller must make sure that four bytes exist at the offset.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller goes on with an empty vector.
std::vector<uint8_t> write_snapshot(const FakeMachine& machine, const char* sha1 = nullptr,
                                    ModStateRegistry* mods = nullptr) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(snapshot_write(&out, machine.context(sha1, mods), &error)) << error;
    return out;
}

std::vector<uint8_t> u32_bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    SectionWriter writer(out);
    for (uint32_t word : words) writer.u32(word);
    return out;
}

std::vector<uint8_t> u64_bytes(std::initializer_list<uint64_t> words) {
    std::vector<uint8_t> out;
    SectionWriter writer(out);
    for (uint64_t word : words) writer.u64(word);
    return out;
}

// A CPU0 payload with `depth` stack entries and `ledger` ledger entries as counted.
std::vector<uint8_t> cpu_payload(uint32_t depth, uint32_t stack_words, uint32_t ledger, uint32_t ledger_words) {
    // Every register word becomes 0x11111111, whose low five bits 0x11 name FIQ mode, so the mode
    // checks pass. Counts and words are separate arguments so that they can disagree:
    // cpu_payload(3, 1, 0, 0) announces three stack entries and holds one. A ledger entry takes
    // two words, so 65 entries need 130.
    std::vector<uint8_t> out(180, 0x11);
    SectionWriter writer(out);
    writer.u32(depth);
    for (uint32_t i = 0; i < stack_words; ++i) writer.u32(0x08000100 + 4 * i);
    writer.u32(ledger);
    for (uint32_t i = 0; i < ledger_words; ++i) writer.u32(0x08000200 + 4 * i);
    return out;
}

TEST(SnapshotWriter, ContainerLayoutWithEmptyStacks) {
    FakeMachine machine;
    machine.fill(1, 0, 0);
    std::vector<uint8_t> bytes = write_snapshot(machine, kSha1);

    ASSERT_GE(bytes.size(), kSnapshotHeaderSize);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "GBAS", 4));
    EXPECT_EQ(5u, le32(bytes, 4));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8, kSha1, 40));
    EXPECT_EQ(8u, le32(bytes, 48));

    const char* tags[] = {"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META", "TIME"};
    // CPU0 is 180 register bytes and two 4-byte counts, 188 in all. META is three 8-byte counters
    // and TIME five 8-byte values.
    const uint32_t lengths[] = {188, 65, 17, 9, 13, 33, 24, 40};
    size_t offset = kSnapshotHeaderSize;
    for (int i = 0; i < 8; ++i) {
        ASSERT_LE(offset + 8, bytes.size());
        EXPECT_EQ(0, std::memcmp(bytes.data() + offset, tags[i], 4)) << "section " << i;
        EXPECT_EQ(lengths[i], le32(bytes, offset + 4)) << tags[i];
        // A section is a 4-byte tag and a 4-byte length followed by the payload; the length does
        // not include those 8 bytes.
        offset += 8 + le32(bytes, offset + 4);
    }
    // The last section must end exactly at the end of the file, with no padding.
    EXPECT_EQ(bytes.size(), offset);

    // CPU0 is the register file word by word, then two zero counts.
    size_t cpu = kSnapshotHeaderSize + 8;
    EXPECT_EQ(0, std::memcmp(bytes.data() + cpu, &machine.cpu, 180));
    EXPECT_EQ(0u, le32(bytes, cpu + 180));
    EXPECT_EQ(0u, le32(bytes, cpu + 184));
}

TEST(SnapshotWriter, CpuSectionCarriesStackAndLedger) {
    FakeMachine machine;
    machine.fill(2, 0, 0);
    machine.call_stack = {0x08000120, 0x03000040};
    machine.ledger = {0x0800013Cull | (0x08000138ull << 32)};
    std::vector<RawSection> sections = split_sections(write_snapshot(machine));
    // After the registers come the depth 2 with its two words, then the count 1 with one ledger
    // entry. The 64-bit entry is stored low half first, so 0x0800013C precedes 0x08000138.
    EXPECT_EQ(std::vector<uint8_t>(sections[0].payload.begin() + 180, sections[0].payload.end()),
              u32_bytes({2, 0x08000120, 0x03000040, 1, 0x0800013C, 0x08000138}));
}

TEST(SnapshotWriter, DigestFieldAndCounters) {
    FakeMachine machine;
    machine.fill(3);
    // 44 characters, of which only the first 40 fit the field; the writer must cut the text and
    // not spill into the section count at byte 48.
    std::string long_text = std::string(kSha1) + "ffff";
    struct Case { const char* sha1; std::string field; } cases[] = {
        {nullptr, std::string(40, '\0')},
        {"", std::string(40, '\0')},
        {"abc", "abc" + std::string(37, '\0')},
        {long_text.c_str(), kSha1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = write_snapshot(machine, c.sha1);
        EXPECT_EQ(c.field, std::string(bytes.begin() + 8, bytes.begin() + 48));
    }

    // A counter the context does not point to is written as 0.
    FakeMachine bare;
    bare.frame = 77;
    bare.sections[6] = meta_section(&bare.steps, nullptr, &bare.frame);
    // Set after the section was built and still written as 5, because the section keeps a pointer
    // to the counter and reads it at write time.
    bare.steps = 5;
    std::vector<RawSection> sections = split_sections(write_snapshot(bare));
    EXPECT_EQ(sections[6].payload, u64_bytes({5, 0, 77}));
}

TEST(SnapshotWriter, ReplacesOutputOnlyOnSuccess) {
    FakeMachine machine;
    machine.fill(4);
    std::vector<uint8_t> out = {1, 2, 3};
    // The three bytes already in out must be replaced and not appended to.
    ASSERT_TRUE(snapshot_write(&out, machine.context()));
    EXPECT_EQ(out, write_snapshot(machine));

    std::string error;
    EXPECT_FALSE(snapshot_write(nullptr, machine.context(), &error));
    EXPECT_EQ("snapshot: output buffer not provided", error);

    // Leaves out the last section, TIME, so the context is incomplete and the writer must refuse
    // before it touches the output.
    std::vector<SnapshotSection> partial(machine.sections.begin(), machine.sections.end() - 1);
    std::vector<uint8_t> kept = {9};
    EXPECT_FALSE(snapshot_write(&kept, SnapshotContext{partial, nullptr, nullptr}, &error));
    EXPECT_EQ("snapshot: bus/ppu not wired", error);
    EXPECT_EQ(std::vector<uint8_t>{9}, kept);
}

TEST(SnapshotReader, SaveLoadSaveIsByteIdentical) {
    FakeMachine source;
    source.fill(5);
    std::vector<uint8_t> first = write_snapshot(source, kSha1);

    FakeMachine target;
    // Other stack and ledger sizes than in the source, so that leftover entries would show up if
    // the load did not clear them.
    target.fill(6, 7, 5);
    std::string error;
    ASSERT_TRUE(snapshot_read(first.data(), first.size(), target.context(kSha1), &error)) << error;
    EXPECT_EQ(first, write_snapshot(target, kSha1));
    EXPECT_EQ(0, std::memcmp(&source.cpu, &target.cpu, sizeof source.cpu));
    EXPECT_EQ(source.call_stack, target.call_stack);
    EXPECT_EQ(source.ledger, target.ledger);
    EXPECT_EQ(source.clock, target.clock);
    EXPECT_EQ(source.frame, target.frame);

    // Applied in order, the bus's wait states refreshed after IO_0, the clock last.
    EXPECT_EQ((std::vector<std::string>{"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META", "TIME"}),
              target.log);
    EXPECT_EQ(1u, target.wait_state_refreshes);
}

TEST(SnapshotReader, AcceptsAnyOrderUnknownTagsAndNoMeta) {
    FakeMachine source;
    source.fill(7);
    std::vector<RawSection> sections = split_sections(write_snapshot(source));
    // Puts TIME first and CPU0 last; the reader has to find sections by tag and not by position.
    std::swap(sections[0], sections[7]);
    sections.push_back({snapshot_tag("XTRA"), {1, 2, 3}});
    // The unknown section was appended at the end, so META is still at index 6.
    sections.erase(sections.begin() + 6);   // META
    std::vector<uint8_t> bytes = join_sections(sections);

    FakeMachine target;
    target.fill(8);
    uint64_t steps = target.steps, frame = target.frame;
    std::string error;
    ASSERT_TRUE(snapshot_read(bytes.data(), bytes.size(), target.context(), &error)) << error;
    // Without META the counters keep the values they had before the load.
    EXPECT_EQ(steps, target.steps);
    EXPECT_EQ(frame, target.frame);
    EXPECT_EQ(source.bus.memory, target.bus.memory);

    // A longer META keeps its first three counters; an empty ROM text accepts any ROM.
    sections = split_sections(write_snapshot(source, kSha1));
    // 32 bytes instead of 24; the eight extra 0xEE bytes must be ignored.
    find_raw(sections, kTagMeta)->payload.resize(32, 0xEE);
    bytes = join_sections(sections, "a different rom");
    ASSERT_TRUE(snapshot_read(bytes.data(), bytes.size(), target.context(""), &error)) << error;
    EXPECT_EQ(source.steps, target.steps);

    // A shorter one reads zeros where its bytes are missing.
    sections = split_sections(write_snapshot(source));
    // Ten bytes: the first eight give steps 5, the last two are the low bytes of cycles, 0x1234
    // once the missing six count as zero, and frame has no bytes at all and reads 0.
    find_raw(sections, kTagMeta)->payload = {0x05, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12};
    bytes = join_sections(sections);
    ASSERT_TRUE(snapshot_read(bytes.data(), bytes.size(), target.context(), &error)) << error;
    EXPECT_EQ(target.steps, 5u);
    EXPECT_EQ(target.cycles, 0x1234u);
    EXPECT_EQ(target.frame, 0u);
}

TEST(SnapshotReader, AcceptsClockAtTheFrameLimit) {
    FakeMachine source;
    source.fill(9);
    // The limit itself is allowed for both the pending cycles and the next event; the refusal
    // table below shows that one more is not.
    source.clock[3] = kClockLimit;
    source.clock[4] = kClockLimit;
    std::vector<uint8_t> bytes = write_snapshot(source);
    FakeMachine target;
    EXPECT_TRUE(snapshot_read(bytes.data(), bytes.size(), target.context()));
    EXPECT_EQ(source.clock, target.clock);
}

// Every refusal: the reason and an untouched machine.
// An empty-stack CPU0 payload of 0x11 bytes (FIQ mode everywhere) with some words replaced.
std::vector<uint8_t> cpu_words(std::initializer_list<std::pair<size_t, uint32_t>> words) {
    std::vector<uint8_t> out = cpu_payload(0, 0, 0, 0);
    // The index counts 32-bit words from the start of the payload, so index 16, the CPSR, is
    // written at byte 64.
    for (auto [index, value] : words) std::memcpy(out.data() + 4 * index, &value, 4);
    return out;
}

TEST(SnapshotReader, EveryProcessorModeAndUnusedSpsrsLoad) {
    FakeMachine target;
    // The seven valid mode numbers. Each is tested in the CPSR with the four top bits set, and in
    // one SPSR, so bits above the low five must not disturb the check.
    for (uint32_t mode : {0x10u, 0x11u, 0x12u, 0x13u, 0x17u, 0x1Bu, 0x1Fu}) {
        std::vector<RawSection> sections = split_sections(write_snapshot(target));
        // A bank whose mode never ran holds SPSR 0.
        find_raw(sections, kTagCpu)->payload = cpu_words({{16, 0xF0000000 | mode}, {29, 0}, {30, mode}, {34, 0}});
        const std::vector<uint8_t> bytes = join_sections(sections, nullptr);
        std::string error;
        EXPECT_TRUE(snapshot_read(bytes.data(), bytes.size(), target.context(), &error)) << mode << " " << error;
    }
}

TEST(SnapshotReader, RefusalsLeaveTheMachineUnchanged) {
    FakeMachine source;
    source.fill(10);
    const std::vector<uint8_t> valid = write_snapshot(source, kSha1);
    const std::vector<RawSection> base = split_sections(valid);

    // Each case edits a fresh copy of the valid sections and joins them again, so the container
    // stays consistent and the reader gets as far as the check under test.
    auto edited = [&](std::function<void(std::vector<RawSection>&)> edit) {
        std::vector<RawSection> sections = base;
        edit(sections);
        return join_sections(sections, kSha1);
    };
    // Replaces one section's payload whole; the tag must exist in the base, since the result of
    // find_raw is used without a check.
    auto with_payload = [&](uint32_t tag, std::vector<uint8_t> payload) {
        return edited([=](std::vector<RawSection>& s) { find_raw(s, tag)->payload = payload; });
    };
    // The first three clock values are arbitrary; only the pending cycles and the next event are
    // range-checked by these cases.
    auto time_payload = [&](uint64_t pending, uint64_t next) {
        return with_payload(kTagTime, u64_bytes({1, 2, 3, pending, next}));
    };
    // Overwrites four bytes in the finished container and corrects nothing else, which suits the
    // header fields: magic at 0, version at 4 and section count at 48.
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = valid;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    std::vector<uint8_t> header_only(valid.begin(), valid.begin() + kSnapshotHeaderSize);
    // With the count at zero the container itself is consistent, so the refusal must come from the
    // missing required sections.
    std::memset(header_only.data() + 48, 0, 4);
    std::vector<uint8_t> two_sections = join_sections({{kTagCpu, {1, 2, 3, 4}}}, kSha1);
    // The count says two, but only one section of 12 bytes follows. Four more bytes make 16,
    // enough for a count of two at 8 bytes each, so the count check passes and the second section
    // header is found to be cut.
    two_sections[48] = 2;
    two_sections.resize(two_sections.size() + 4);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
        // Leaves the CPU section out of the context, so the load is refused for the machine's sake
        // although the bytes are valid.
        bool unwired = false;
        // Registers one provider, for which the snapshot then has no MODS section.
        bool with_provider = false;
    };
    // Each case breaks one thing and expects the reason for exactly that. The impossible count is
    // one more than the number of 8-byte section headers that fit after the file header. A file
    // cut after the version has no digest to compare and is reported as a ROM mismatch, while a
    // cut inside the section count is a truncated header. In MODS, the first word is the format
    // version and the second the provider count.
    const std::vector<Case> cases = {
        {"unwired", valid, "snapshot: bus/ppu not wired", true},
        {"empty", {}, "snapshot: empty/unreadable memory state"},
        {"bad magic", patched(0, snapshot_tag("GBAX")), "snapshot: bad magic (not a GBAS file)"},
        {"three bytes", {'G', 'B', 'A'}, "snapshot: bad magic (not a GBAS file)"},
        {"version", patched(4, 4), "snapshot: version mismatch (file v4, runtime v5)"},
        {"header cut after version", std::vector<uint8_t>(valid.begin(), valid.begin() + 8),
         "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
        {"rom digest", join_sections(base, "0123456789abcdef0123456789abcdef01234568"),
         "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
        {"truncated header", std::vector<uint8_t>(valid.begin(), valid.begin() + 51), "snapshot: truncated header"},
        {"impossible count", patched(48, uint32_t((valid.size() - kSnapshotHeaderSize) / 8 + 1)),
         "snapshot: impossible section count"},
        {"truncated section header", two_sections, "snapshot: truncated section header"},
        {"overrun", std::vector<uint8_t>(valid.begin(), valid.end() - 1), "snapshot: section overruns file"},
        {"duplicate unused tag", edited([](auto& s) {
             // A tag the reader does not know is ignored when it occurs once, but twice is
             // refused, even with different payloads.
             s.push_back({snapshot_tag("XTRA"), {}});
             s.push_back({snapshot_tag("XTRA"), {7}});
         }), "snapshot: duplicate section"},
        {"duplicate BUS0", edited([](auto& s) { s.push_back(s[1]); }), "snapshot: duplicate section"},
        {"trailing data", [&] { auto b = valid; b.push_back(0); return b; }(), "snapshot: trailing container data"},
        {"missing PPU0", edited([](auto& s) { s.erase(s.begin() + 5); }), "snapshot: missing required section"},
        {"missing TIME", edited([](auto& s) { s.pop_back(); }), "snapshot: missing required section"},
        {"header only", header_only, "snapshot: missing required section"},
        {"MODS missing for providers", valid, "snapshot: missing MODS section for active mod catalog", false, true},
        {"MODS lists a provider", edited([](auto& s) { s.push_back({kTagMods, u32_bytes({1, 1})}); }),
         "mod state: catalog format or provider count mismatch"},
        {"MODS format version", edited([](auto& s) { s.push_back({kTagMods, u32_bytes({2, 0})}); }),
         "mod state: catalog format or provider count mismatch"},
        {"MODS trailing byte", edited([](auto& s) { s.push_back({kTagMods, {1, 0, 0, 0, 0, 0, 0, 0, 0}}); }),
         "mod state: trailing data in MODS section"},
        {"TIME 39 bytes", with_payload(kTagTime, std::vector<uint8_t>(39)), "snapshot: invalid timing section size"},
        {"TIME 41 bytes", with_payload(kTagTime, std::vector<uint8_t>(41)), "snapshot: invalid timing section size"},
        {"TIME pending cycles", time_payload(kClockLimit + 1, 0), "snapshot: invalid pending device timing"},
        {"TIME next event", time_payload(0, kClockLimit + 1), "snapshot: invalid pending device timing"},
        {"TIME negative next event", time_payload(0, uint64_t(-5)), "snapshot: invalid pending device timing"},
        {"CPU0 1,025 entries", with_payload(kTagCpu, cpu_payload(1025, 1025, 0, 0)), "snapshot: invalid CPU continuation"},
        {"CPU0 65 ledger entries", with_payload(kTagCpu, cpu_payload(0, 0, 65, 130)), "snapshot: invalid CPU continuation"},
        {"CPU0 one byte extra", with_payload(kTagCpu, [] { auto p = cpu_payload(1, 1, 1, 2); p.push_back(0); return p; }()),
         "snapshot: invalid CPU continuation"},
        {"CPU0 count above bytes", with_payload(kTagCpu, cpu_payload(3, 1, 0, 0)), "snapshot: invalid CPU continuation"},
        {"CPU0 registers cut", with_payload(kTagCpu, std::vector<uint8_t>(179)), "snapshot: invalid CPU continuation"},
        {"CPU0 ledger cut", with_payload(kTagCpu, cpu_payload(0, 0, 1, 1)), "snapshot: invalid CPU continuation"},
        // CPSR (word 16) and the SPSRs (words 29 to 34) must name one of the seven modes.
        {"CPU0 CPSR 0", with_payload(kTagCpu, cpu_words({{16, 0}})), "snapshot: invalid CPU continuation"},
        {"CPU0 CPSR mode 0x14", with_payload(kTagCpu, cpu_words({{16, 0x60000014}})), "snapshot: invalid CPU continuation"},
        {"CPU0 CPSR mode 0x0F", with_payload(kTagCpu, cpu_words({{16, 0xFFFFFFEF}})), "snapshot: invalid CPU continuation"},
        {"CPU0 user SPSR", with_payload(kTagCpu, cpu_words({{29, 0x1E}})), "snapshot: invalid CPU continuation"},
        {"CPU0 IRQ SPSR", with_payload(kTagCpu, cpu_words({{31, 0x80000000}})), "snapshot: invalid CPU continuation"},
        {"CPU0 undefined SPSR", with_payload(kTagCpu, cpu_words({{34, 0x00000001}})), "snapshot: invalid CPU continuation"},
        // Every machine part's payload is checked by its owner before anything is applied.
        {"BUS0 cut", with_payload(kTagBus, std::vector<uint8_t>(64)), "snapshot: invalid BUS0 section"},
        {"SAV0 empty", with_payload(kTagSave, {}), "snapshot: invalid SAV0 section"},
        {"PPU0 out of range", with_payload(kTagPpu, [] { std::vector<uint8_t> p(33); p[0] = 9; return p; }()),
         "snapshot: invalid PPU0 section: mode out of range"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine target;
        // Differs from the source's fill of 10, so applying any part of the snapshot would change
        // the hash.
        target.fill(11);
        uint64_t before = target.hash();
        // A new registry for each case, because a registry stops taking providers once a snapshot
        // has used it.
        ModStateRegistry registry;
        if (c.with_provider) {
            ModStateProvider provider;
            provider.id = "probe";
            provider.save = [](void*, std::vector<uint8_t>&, std::string*) { return true; };
            provider.preflight = [](void*, SnapshotReader&, std::string*) { return true; };
            provider.load = [](void*, SnapshotReader&) {};
            ASSERT_TRUE(registry.register_provider(provider, nullptr));
        }
        SnapshotContext context = target.context(kSha1, &registry);
        std::vector<SnapshotSection> partial(target.sections.begin() + 1, target.sections.end());
        if (c.unwired) context.sections = partial;

        // Old text must be replaced by the reason, not kept or added to.
        std::string error = "stale";
        // The empty case passes a null pointer here; the second call below passes whatever data()
        // gives for an empty vector.
        EXPECT_FALSE(snapshot_read(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), context, &error));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(before, target.hash());
        // The hash alone would miss a section that was applied and then put back; the log shows
        // that none was applied at all.
        EXPECT_TRUE(target.log.empty());
        // Without an error text the result is the same.
        EXPECT_FALSE(snapshot_read(c.bytes.data(), c.bytes.size(), context, nullptr));
        EXPECT_EQ(before, target.hash());
    }
}

TEST(SnapshotReader, EveryCutAndEveryLengthChangeIsRefused) {
    FakeMachine source;
    source.fill(12);
    const std::vector<uint8_t> valid = write_snapshot(source);
    FakeMachine target;
    target.fill(13);
    const uint64_t before = target.hash();

    // Covers each shorter size from zero up to one byte less than the whole, so a cut falls inside
    // each header and each payload.
    for (size_t size = 0; size < valid.size(); ++size) {
        ASSERT_FALSE(snapshot_read(valid.data(), size, target.context())) << "cut at " << size;
        ASSERT_EQ(before, target.hash()) << "cut at " << size;
    }

    // Every section length and the section count, changed by a little and by a lot.
    std::vector<size_t> length_fields = {48};
    // Walks from one section to the next by its own length. The length field lies four bytes into
    // the section, behind the tag.
    for (size_t offset = kSnapshotHeaderSize; offset < valid.size(); offset += 8 + le32(valid, offset + 4))
        length_fields.push_back(offset + 4);
    for (size_t field : length_fields) {
        uint32_t length = le32(valid, field);
        // A changed length moves the place where the next header is read, so the error may surface
        // in a later section; only the refusal matters here, not its reason. The sums are unsigned
        // and may wrap, which just gives another wrong value.
        for (uint32_t changed : {length + 1, length - 1, length + 8, length - 8, length * 2, 0u, 0xFFFFFFFFu}) {
            // Doubling a zero, or setting it to zero, changes nothing and would leave a valid
            // file.
            if (changed == length) continue;
            std::vector<uint8_t> bytes = valid;
            std::memcpy(bytes.data() + field, &changed, 4);
            ASSERT_FALSE(snapshot_read(bytes.data(), bytes.size(), target.context()))
                << "field at " << field << " = " << changed;
            // The same target serves for all changes, so a trace left by any one of them fails
            // here.
            ASSERT_EQ(before, target.hash());
        }
    }
    EXPECT_TRUE(target.log.empty());
}

// A provider whose state is one u32; `refuse_load_of` makes its load misread that value.
struct CounterMod {
    uint32_t value = 0;
    uint32_t loads = 0;
    // The default is a value that no test stores, so load behaves unless a test sets this.
    uint32_t refuse_load_of = 0xFFFFFFFF;

    static bool save(void* user, std::vector<uint8_t>& out, std::string*) {
        SectionWriter(out).u32(static_cast<CounterMod*>(user)->value);
        return true;
    }
    // Reads exactly the four bytes that load reads later, so a normal load finds what preflight
    // accepted.
    static bool preflight(void*, SnapshotReader& in, std::string*) {
        in.u32();
        return true;
    }
    static void load(void* user, SnapshotReader& in) {
        auto* self = static_cast<CounterMod*>(user);
        uint32_t value = in.u32();
        // Leaves the position one byte before the end, as if a byte had not been read. The value
        // is still stored below, so there is a real change that the rollback has to undo.
        if (value == self->refuse_load_of) in.pos = in.end - 1;   // breaks its own preflight
        self->value = value;
        ++self->loads;
    }
    ModStateProvider provider(const char* id) {
        ModStateProvider p;
        p.id = id;
        p.schema_version = 3;
        // The provider refers to this object and does not own it, so the CounterMod must live as
        // long as the registry may call it.
        p.user = this;
        p.save = save;
        p.preflight = preflight;
        p.load = load;
        return p;
    }
};

TEST(SnapshotMods, EmptyRegistryWritesNoModsAndStaysOpen) {
    FakeMachine machine;
    machine.fill(14);
    ModStateRegistry registry;
    std::vector<uint8_t> bytes = write_snapshot(machine, nullptr, &registry);
    // Only the eight machine sections: an empty registry adds no MODS section.
    EXPECT_EQ(8u, le32(bytes, 48));
    EXPECT_FALSE(registry.closed());
    CounterMod mod;
    EXPECT_TRUE(registry.register_provider(mod.provider("late-but-open"), nullptr));
}

// A machine with two registered mod providers.
class TwoMods : public ::testing::Test {
protected:
    // Both providers are registered before any snapshot is written, while the registry still
    // accepts them.
    void SetUp() override {
        source.fill(15);
        ASSERT_TRUE(registry.register_provider(first.provider("first"), nullptr));
        ASSERT_TRUE(registry.register_provider(second.provider("second.mod"), nullptr));
    }
    FakeMachine source;
    ModStateRegistry registry;
    CounterMod first, second;
};

TEST_F(TwoMods, ProviderBytesRoundTripAndCloseRegistration) {
    first.value = 0xA1A2A3A4;
    second.value = 0x0B0C0D0E;

    std::vector<uint8_t> bytes = write_snapshot(source, nullptr, &registry);
    // The eight machine sections and one MODS section, which holds the state of both providers
    // together.
    EXPECT_EQ(9u, le32(bytes, 48));
    std::vector<RawSection> sections = split_sections(bytes);
    ASSERT_EQ(9u, sections.size());
    EXPECT_EQ(kTagMods, sections.back().tag);

    std::string error;
    CounterMod late;
    // The write above used a registry with providers and thereby closed it; a provider added later
    // would not match the catalog already saved.
    EXPECT_FALSE(registry.register_provider(late.provider("late"), &error));
    EXPECT_EQ("mod state: registration is closed after first snapshot", error);

    // Clears both values so that only the load can bring them back.
    first.value = second.value = 0;
    FakeMachine target;
    ASSERT_TRUE(snapshot_read(bytes.data(), bytes.size(), target.context(nullptr, &registry), &error)) << error;
    EXPECT_EQ(0xA1A2A3A4u, first.value);
    EXPECT_EQ(0x0B0C0D0Eu, second.value);
    EXPECT_EQ(bytes, write_snapshot(target, nullptr, &registry));
}

TEST(SnapshotMods, ModsWithoutProvidersIsCheckedButNeverApplied) {
    FakeMachine source;
    source.fill(16);
    std::vector<RawSection> sections = split_sections(write_snapshot(source));
    // Format version 1 and provider count 0, each as a 4-byte word: a valid section that lists
    // nobody.
    sections.push_back({kTagMods, {1, 0, 0, 0, 0, 0, 0, 0}});
    std::vector<uint8_t> bytes = join_sections(sections);

    FakeMachine target;
    ModStateRegistry registry;
    std::string error;
    // The section is accepted without a registry, and below with one that has no providers.
    EXPECT_TRUE(snapshot_read(bytes.data(), bytes.size(), target.context(), &error)) << error;
    EXPECT_TRUE(snapshot_read(bytes.data(), bytes.size(), target.context(nullptr, &registry), &error)) << error;
    // Reading a snapshot closes even an empty registry, whereas writing from an empty one leaves
    // it open.
    EXPECT_TRUE(registry.closed());
}

TEST(SnapshotMods, FailingProviderSaveLeavesOutputUnchanged) {
    FakeMachine machine;
    ModStateRegistry registry;
    ModStateProvider broken = CounterMod().provider("broken");
    // The provider supplies its own reason, and the writer must pass that text on unchanged.
    broken.save = [](void*, std::vector<uint8_t>&, std::string* error) {
        if (error) *error = "mod state: broken cannot save";
        return false;
    };
    ASSERT_TRUE(registry.register_provider(broken, nullptr));
    std::vector<uint8_t> out = {4, 5};
    std::string error;
    EXPECT_FALSE(snapshot_write(&out, machine.context(nullptr, &registry), &error));
    EXPECT_EQ("mod state: broken cannot save", error);
    EXPECT_EQ((std::vector<uint8_t>{4, 5}), out);
    // The registry closes as soon as a snapshot uses its providers, even when that snapshot fails.
    EXPECT_TRUE(registry.closed());
}

// A provider whose load breaks its own preflight after the machine was
// applied: the machine and every provider are put back and the load refused.
TEST_F(TwoMods, ProviderBreakingItsPreflightRollsBack) {
    first.value = 111;
    // This is the value that the second provider's load will later choke on.
    second.value = 0xBAD;
    std::vector<uint8_t> bytes = write_snapshot(source, nullptr, &registry);

    FakeMachine target;
    target.fill(18);
    first.value = 222;
    second.value = 333;
    // Set only now, for the coming load. The rollback loads 333 again, which does not match, so
    // putting the old state back succeeds.
    second.refuse_load_of = 0xBAD;
    // Taken after the new values are set, so it records the state that the refused load must
    // return to.
    std::vector<uint8_t> before = write_snapshot(target, nullptr, &registry);

    std::string error;
    EXPECT_FALSE(snapshot_read(bytes.data(), bytes.size(), target.context(nullptr, &registry), &error));
    EXPECT_EQ("mod state: provider payload rejected", error);
    // The first provider had already loaded 111 without trouble when the second one failed, so it
    // too must go back.
    EXPECT_EQ(222u, first.value);
    EXPECT_EQ(333u, second.value);
    // Comparing a whole new snapshot covers the machine and both providers at once.
    EXPECT_EQ(before, write_snapshot(target, nullptr, &registry));
}

} // namespace
} // namespace tolvane::test
