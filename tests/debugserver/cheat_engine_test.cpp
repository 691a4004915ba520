/*
 * Checks that CodeBreaker text turns into the right list of CheatOp entries and that applying such
 * a list changes guest memory as the codes say. The parser is compared with hand-built operations
 * first; later tests send code text through parsed() and hand the result to cheat_apply with a
 * CheatBusOps, a context pointer plus read and write callbacks. Those callbacks lead to
 * ByteMemory, a sparse byte map that shows which addresses were touched, or to a real GbaBus where
 * the key register matters.
 */
#include "debugserver/cheat_engine.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/bus_fixture.hpp"

namespace tolvane {
namespace {

CheatOp op(uint8_t kind, uint32_t address, uint32_t value) {
    CheatOp o;
    o.op = kind;
    o.address = address;
    o.value = value;
    return o;
}

// count is the number of writes, and both steps are added between writes: slide(0x03000000,
// 0xFFFF, 2, 2, 1) stands for 0xFFFF at 0x03000000 and 0x0000 at 0x03000002.
CheatOp slide(uint32_t address, uint32_t value, uint32_t count, uint32_t address_step, uint32_t value_step) {
    CheatOp o = op(kCheatSlide, address, value);
    o.count = count;
    o.address_step = address_step;
    o.value_step = value_step;
    return o;
}

// A fill carries its length in value, so value and halfwords.size() agree. The size is read before
// the vector is moved from; afterwards it could no longer be relied on.
CheatOp fill(uint32_t address, std::vector<uint16_t> halfwords) {
    CheatOp o = op(kCheatFill, address, uint32_t(halfwords.size()));
    o.halfwords = std::move(halfwords);
    return o;
}

const std::string kNotCode = "expected \"XXXXXXXX YYYY\" hex words";

// In a write code the first hex digit picks the kind and the other seven are the address, so
// 32000001 00FF is an 8-bit write of 0xFF to 0x02000001. Error texts count lines from 1 and name
// the line at fault: a slide that runs out of its region is reported on its first line, an odd
// step on its continuation line.
TEST(CheatEngine, CodeLinesParseToOperationsOrToTheirLineError) {
    struct Case {
        // A slide's second line packs value step, count and address step: 00010002 0002 is value
        // step 1, count 2, address step 2. From 0x0203FFFC two writes end at 0x0203FFFF and pass;
        // a third would start at 0x02040000 and is refused. With a count of 1 an odd step is
        // accepted, as no second write would use it.
        std::vector<std::string> lines;
        // Fill data is taken in byte order, three halfwords a line: 11223344 5566 gives 0x2211,
        // 0x4433, 0x6655. With a count of 4 the second line supplies only 0x8877 and its other
        // digits are ignored.
        std::vector<CheatOp> ops;  // empty: error expected
        std::string error;
    } cases[] = {
        {{"82000000 1234"}, {op(kCheatWrite16, 0x02000000, 0x1234)}, ""},
        {{"32000001 00FF"}, {op(kCheatWrite8, 0x02000001, 0xFF)}, ""},
        {{"  8203fffe\t0000  "}, {op(kCheatWrite16, 0x0203FFFE, 0)}, ""},
        {{"820000001234"}, {op(kCheatWrite16, 0x02000000, 0x1234)}, ""},
        {{"23007FFE 0001", "63000000 00F0", "E2000000 0010"},
         {op(kCheatOr16, 0x03007FFE, 1), op(kCheatAnd16, 0x03000000, 0xF0), op(kCheatAdd16, 0x02000000, 0x10)},
         ""},
        {{"72000000 0001", "A2000000 0002", "B2000000 0003", "C2000000 0004", "F2000000 0005", "D0000020 0001",
          "82000000 0063"},
         {op(kCheatIfEqual, 0x02000000, 1), op(kCheatIfNotEqual, 0x02000000, 2), op(kCheatIfGreater, 0x02000000, 3),
          op(kCheatIfLess, 0x02000000, 4), op(kCheatIfAnySet, 0x02000000, 5), op(kCheatIfAllClear, 0x04000130, 1),
          op(kCheatWrite16, 0x02000000, 0x63)},
         ""},
        // Type 0 and 1 lines do not separate a conditional from its code.
        {{"72000000 0001", "00000000 0000", "12345678 9999", "82000000 0063"},
         {op(kCheatIfEqual, 0x02000000, 1), op(kCheatWrite16, 0x02000000, 0x63)},
         ""},
        {{"82000001 1234"}, {}, "CodeBreaker line 1: address is outside EWRAM/IWRAM or misaligned"},
        {{"82040000 0000"}, {}, "CodeBreaker line 1: address is outside EWRAM/IWRAM or misaligned"},
        {{"83007FFF 0000"}, {}, "CodeBreaker line 1: address is outside EWRAM/IWRAM or misaligned"},
        {{"32040000 0000"}, {}, "CodeBreaker line 1: address is outside EWRAM/IWRAM"},
        {{"82000000 1234\r"}, {}, "CodeBreaker line 1: " + kNotCode},
        {{"82000000 1234", ""}, {}, "CodeBreaker line 2: " + kNotCode},
        {{"# infinite lives"}, {}, "CodeBreaker line 1: " + kNotCode},
        {{"8200000 1234"}, {}, "CodeBreaker line 1: " + kNotCode},
        {{"82000000 12345"}, {}, "CodeBreaker line 1: " + kNotCode},
        {{}, {}, "CodeBreaker line 1: no codes"},
        {{"00000000 0000", "10000000 0000"}, {}, "CodeBreaker line 2: no code has an effect"},
        {{"82000000 0001", "72000000 0001", "00000000 0000"}, {},
         "CodeBreaker line 3: conditional is not followed by a code"},
        {{"D0000022 0001", "82000000 0063"}, {}, "CodeBreaker line 1: only the D0000020 button conditional is supported"},
        {{"82000000 0001", "92000000 0063", "82000000 0001"}, {},
         "CodeBreaker line 2: encrypted CodeBreaker codes are not supported; use the decrypted codes"},
        // Slides.
        {{"4203FFFC 0000", "00000002 0002"}, {slide(0x0203FFFC, 0, 2, 2, 0)}, ""},
        {{"4203FFFC 0000", "00000003 0002"}, {}, "CodeBreaker line 1: slide leaves its EWRAM/IWRAM region"},
        {{"4203FFFC 0000", "00020003 0003"}, {}, "CodeBreaker line 2: slide address step must be even"},
        {{"42000000 0000", "00000001 0003"}, {slide(0x02000000, 0, 1, 3, 0)}, ""},
        {{"42000000 0000", "00000000 0000"}, {slide(0x02000000, 0, 0, 0, 0)}, ""},
        {{"42000000 0000"}, {}, "CodeBreaker line 1: slide code is missing its continuation line"},
        {{"42000000 0000", "bad"}, {}, "CodeBreaker line 2: " + kNotCode},
        {{"42000001 0000", "00000002 0002"}, {}, "CodeBreaker line 1: address is outside EWRAM/IWRAM or misaligned"},
        {{"43000000 FFFF", "00010002 0002"}, {slide(0x03000000, 0xFFFF, 2, 2, 1)}, ""},
        // Fills.
        {{"52000000 0004", "11223344 5566", "77889900 AABB"},
         {fill(0x02000000, {0x2211, 0x4433, 0x6655, 0x8877})},
         ""},
        {{"52000000 0004", "11223344 5566"}, {}, "CodeBreaker line 1: fill list is missing data lines"},
        {{"52000000 0000"}, {}, "CodeBreaker line 1: fill list has no halfwords"},
        {{"52000001 0001", "11223344 5566"}, {}, "CodeBreaker line 1: fill list leaves its EWRAM/IWRAM region or is misaligned"},
        {{"5203FFFE 0002", "11223344 5566"}, {}, "CodeBreaker line 1: fill list leaves its EWRAM/IWRAM region or is misaligned"},
        {{"52000000 0002", "oops"}, {}, "CodeBreaker line 2: " + kNotCode},
        {{"52000000 0001", "11223344 5566", "82000000 0001"},
         {fill(0x02000000, {0x2211}), op(kCheatWrite16, 0x02000000, 1)},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? std::string("(none)") : c.lines.front());
        // Start from a leftover entry: it has to be gone after success, where the list is replaced
        // and not extended, and after failure, where the expected list is empty.
        std::vector<CheatOp> ops = {op(kCheatWrite8, 1, 1)};
        std::string error;
        const bool ok = cheat_parse_codebreaker(c.lines, &ops, &error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(ops == c.ops);
    }
    // Both outputs are optional.
    EXPECT_FALSE(cheat_parse_codebreaker({"92000000 0000"}, nullptr, nullptr));
    EXPECT_TRUE(cheat_parse_codebreaker({"82000000 0000"}, nullptr, nullptr));
}

// Guest memory as a map of bytes; reads of unset bytes give 0.
struct ByteMemory {
    // operator[] inserts a zero byte for an address it has not seen, so a read leaves an entry
    // too. A test that uses count() to prove a location was not written must do so before read16
    // or half() touches it.
    std::map<uint32_t, uint8_t> bytes;
    std::vector<uint32_t> writes;
    CheatBusOps ops() {
        CheatBusOps o;
        // The callbacks capture nothing and reach their memory through context, so this ByteMemory
        // has to outlive the returned CheatBusOps.
        o.context = this;
        o.read16 = [](void* c, uint32_t a) {
            auto& m = static_cast<ByteMemory*>(c)->bytes;
            return uint16_t(m[a] | m[a + 1] << 8);
        };
        o.write8 = [](void* c, uint32_t a, uint8_t v) {
            static_cast<ByteMemory*>(c)->bytes[a] = v;
            static_cast<ByteMemory*>(c)->writes.push_back(a);
        };
        o.write16 = [](void* c, uint32_t a, uint16_t v) {
            auto* m = static_cast<ByteMemory*>(c);
            m->bytes[a] = uint8_t(v);
            m->bytes[a + 1] = uint8_t(v >> 8);
            m->writes.push_back(a);
        };
        return o;
    }
    uint16_t half(uint32_t a) { return uint16_t(bytes[a] | bytes[a + 1] << 8); }
};

std::vector<CheatOp> parsed(const std::vector<std::string>& lines) {
    std::vector<CheatOp> ops;
    std::string error;
    EXPECT_TRUE(cheat_parse_codebreaker(lines, &ops, &error)) << error;
    return ops;
}

TEST(CheatEngine, ApplyingWritesReadModifiesSlidesAndFills) {
    ByteMemory m;
    m.bytes[0x02000010] = 0x0F;
    m.bytes[0x02000012] = 0xFF;
    m.bytes[0x02000014] = 0xFE;
    m.bytes[0x02000015] = 0xFF;
    // Worked results: 0x000F | 0x00F0 = 0x00FF, 0x00FF & 0x000F = 0x000F, and 0xFFFE + 3 =
    // 0x10001, kept as 0x0001. The slide adds 1 to 0xFFFF and so stores 0 at its second address.
    cheat_apply(parsed({"32000001 00AB", "22000010 00F0", "62000012 000F", "E2000014 0003", "43000000 FFFF",
                        "00010002 0002", "52000100 0004", "11223344 5566", "77889900 AABB"}),
                m.ops());
    EXPECT_EQ(m.bytes[0x02000001], 0xAB);
    EXPECT_EQ(m.half(0x02000010), 0x00FF);
    EXPECT_EQ(m.half(0x02000012), 0x000F);
    EXPECT_EQ(m.half(0x02000014), 0x0001);  // wraps at 16 bits
    EXPECT_EQ(m.half(0x03000000), 0xFFFF);
    EXPECT_EQ(m.half(0x03000002), 0x0000);
    const uint8_t expected[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.bytes[0x02000100 + i], expected[i]) << i;
    // The fill has four halfwords, 8 bytes, so the 9900 AABB left on its last data line must not
    // reach memory.
    EXPECT_EQ(m.bytes.count(0x02000108), 0u);
}

// When a condition is false the entry after it is skipped; if that entry is itself a condition,
// the one it governs goes too. With memory 0, IfEqual 1 followed by IfNotEqual 1 must not write,
// though the inner test alone would hold. A slide is one entry although it takes two code lines.
// Comparisons are unsigned: 0x8000 is greater than 1.
TEST(CheatEngine, ConditionalsGovernTheNextEntryAndNestUnderFalseOuterOnes) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        uint16_t memory;  // halfword at 0x02000000
        bool writes;      // whether 0x02000100 is written
    } cases[] = {
        {"equal holds", {"72000000 0005", "82000100 0063"}, 5, true},
        {"equal fails", {"72000000 0005", "82000100 0063"}, 6, false},
        {"not equal", {"A2000000 0005", "82000100 0063"}, 6, true},
        {"greater is unsigned", {"B2000000 0001", "82000100 0063"}, 0x8000, true},
        {"less fails on equal", {"C2000000 0005", "82000100 0063"}, 5, false},
        {"any set", {"F2000000 0030", "82000100 0063"}, 0x10, true},
        {"any set fails", {"F2000000 0030", "82000100 0063"}, 0x0F, false},
        {"false condition skips a whole slide",
         {"72000000 0001", "42000100 0063", "00000004 0002"}, 0, false},
        // A nested condition under a false outer one must not write.
        {"nested under false outer", {"72000000 0001", "A2000000 0001", "82000100 0063"}, 0, false},
        {"nested both true", {"72000000 0001", "A2000000 0002", "82000100 0063"}, 1, true},
        {"nested inner false", {"72000000 0001", "A2000000 0001", "82000100 0063"}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteMemory m;
        m.bytes[0x02000000] = uint8_t(c.memory);
        m.bytes[0x02000001] = uint8_t(c.memory >> 8);
        cheat_apply(parsed(c.lines), m.ops());
        // No condition reads 0x02000100, so an entry for it in the map means it was written.
        EXPECT_EQ(m.bytes.count(0x02000100) != 0, c.writes);
    }
    // The entry after a skipped one runs again.
    ByteMemory m;
    cheat_apply(parsed({"72000000 0001", "82000100 0063", "82000200 0064"}), m.ops());
    EXPECT_EQ(m.bytes.count(0x02000100), 0u);
    EXPECT_EQ(m.half(0x02000200), 0x64);
    // An entry of an unknown kind is passed over.
    std::vector<CheatOp> ops = {op(99, 0x02000000, 1), op(kCheatWrite16, 0x02000300, 7)};
    cheat_apply(ops, m.ops());
    EXPECT_EQ(m.half(0x02000300), 7);
}

TEST(CheatEngine, TheButtonConditionalReadsKeyInputThroughTheBus) {
    test_support::BusFixture f;
    gba::GbaBus& bus = *f.bus;
    CheatBusOps ops;
    ops.context = &bus;
    ops.read16 = [](void* c, uint32_t a) { return static_cast<gba::GbaBus*>(c)->read16(a); };
    ops.write8 = [](void* c, uint32_t a, uint8_t v) { static_cast<gba::GbaBus*>(c)->write8(a, v); };
    ops.write16 = [](void* c, uint32_t a, uint16_t v) { static_cast<gba::GbaBus*>(c)->write16(a, v); };
    const std::vector<CheatOp> list = parsed({"D0000020 0001", "82000000 0063", "33000004 0042"});
    // Key bits are active low. With 0x3FF bit 0 is set, so IfAllClear with mask 1 is false and the
    // EWRAM write is skipped; the IWRAM write after it is not governed and still happens. 0x3FE
    // clears bit 0 and makes the condition true.
    bus.io.set_keys(0x3FF);  // nothing pressed
    cheat_apply(list, ops);
    EXPECT_EQ(bus.ewram[0], 0);
    EXPECT_EQ(bus.iwram[4], 0x42);
    bus.io.set_keys(0x3FE);  // A pressed
    // The same list is applied again: the condition is read from the bus at each call, not fixed
    // at parse time.
    cheat_apply(list, ops);
    EXPECT_EQ(bus.ewram[0], 0x63);
}

} // namespace
} // namespace tolvane
