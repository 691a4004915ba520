// SHA-1, CRC-32 and the streaming fingerprint hash against reference values
// (sha1sum, zlib's crc32, and the hash's own definition computed
// independently).
#include "common/crc32.hpp"
#include "common/sha1.hpp"
#include "common/xxh64.hpp"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

// The name doubles as the recipe for the input, which input_of() turns into bytes; size is the
// length that the result must have.
struct DigestCase {
    const char* name;
    size_t size;
    const char* sha1;
    uint32_t crc;
    uint64_t xxh;
};

// "pattern n" is n bytes of (i * 7 + 3) & 0xFF.
const DigestCase kCases[] = {
    {"empty", 0, "da39a3ee5e6b4b0d3255bfef95601890afd80709", 0x00000000u, 0xB8CB396DE59EAB6Aull},
    {"abc", 3, "a9993e364706816aba3e25717850c26c9cd0d89d", 0x352441C2u, 0x4D406D7A5EB2181Bull},
    {"abcdefgh", 8, "425af12a0743502b322e93a015bcf868e324d56a", 0xAEEF2A50u, 0x51F0CCE371EF0590ull},
    {"abcdefghi", 9, "c63b19f1e4c8b5f76b25c49b8b87f57d8e4872a1", 0x8DA988AFu, 0x4DDE0BAFC5013908ull},
    {"123456789", 9, "f7c3bc1d808e04732adf679965ccc34ca7ae3441", 0xCBF43926u, 0x0D9DE427B9355D78ull},
    {"pattern 40", 40, "211f8d2930f827e5c7a66cd81d79c1d2df12ea6b", 0xE730B7EAu, 0xB2CD5663BCB24B4Dull},
    {"pattern 55", 55, "ddf57317ef34bfee3b6df83d359098930eb278bc", 0x30C94412u, 0x34676E29539CB701ull},
    {"pattern 56", 56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369", 0xCB5E10B8u, 0xB4011F028B669D4Dull},
    {"pattern 63", 63, "c55856749bef509bdfe6bfebfc7bf4e793e82132", 0xB7350C2Au, 0x27AC8CD9B6769444ull},
    {"pattern 64", 64, "bede92be29c3874e1b54ddc77988d606fc857a8e", 0xCBD9ECF0u, 0xA812E1D0C6422E90ull},
    {"pattern 65", 65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f", 0x6D195777u, 0x999C79B46C2EB665ull},
    {"pattern 1048576", 1048576, "9d4a07b141606cf1c54373230e895e684c654460", 0x4A24D8FAu, 0xFBD953BAFA057B18ull},
};

// A name is used literally as the input unless it starts with "pattern " or is "empty". For
// patterns the length comes from the size field and not from the number in the name.
std::vector<uint8_t> input_of(const DigestCase& c) {
    std::string name = c.name;
    if (name.rfind("pattern ", 0) == 0) {
        std::vector<uint8_t> bytes(c.size);
        // The cast wraps at 256: index 36 gives 255 and index 37 gives 262 - 256 = 6.
        for (size_t i = 0; i < c.size; ++i) bytes[i] = uint8_t(i * 7 + 3);
        return bytes;
    }
    if (name == "empty") return {};
    return std::vector<uint8_t>(name.begin(), name.end());
}

// The lengths around 64 matter for SHA-1 padding: 55 bytes still fit into one block with the
// marker and the 8-byte length, 56 need a second block, and 64 fill a block exactly.
TEST(Digests, MatchReferenceValues) {
    for (const DigestCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in = input_of(c);
        // Stops here if a table row's name and size disagree, since the digest mismatches that
        // follow would be misleading.
        ASSERT_EQ(in.size(), c.size);
        EXPECT_EQ(sha1_hex(sha1_digest(in.data(), in.size())), c.sha1);
        EXPECT_EQ(crc32(in.data(), in.size()), c.crc);
        EXPECT_EQ(xxh64_bytes(in.data(), in.size()), c.xxh);
    }
}

TEST(Digests, Sha1HexIsFortyLowercaseDigits) {
    Sha1Digest d;
    // The bytes run from 0xA0 to 0xA0 + 19 * 3 = 0xD9, so the text contains letters and would
    // reveal upper case.
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0xA0 + i * 3);
    std::string text = sha1_hex(d);
    EXPECT_EQ(text, "a0a3a6a9acafb2b5b8bbbec1c4c7cacdd0d3d6d9");
}

TEST(Xxh64Stream, AnySplitGivesTheOneShotValue) {
    for (const DigestCase& c : kCases) {
        // Fed a byte at a time, the 1 MiB pattern would need over a million updates, so only the
        // short inputs are split.
        if (c.size > 4096) continue;
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in = input_of(c);
        // Pieces of 3, 7 and 13 bytes end at uneven offsets, so the stream has to carry partial
        // data between updates. For the empty input this loop makes no update at all, and
        // finalize() must still give the right value.
        for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(8), size_t(13)}) {
            Xxh64Stream s;
            for (size_t at = 0; at < in.size(); at += piece)
                s.update(in.data() + at, std::min(piece, in.size() - at));
            EXPECT_EQ(s.finalize(), c.xxh) << "pieces of " << piece;
        }
        Xxh64Stream halves;
        halves.update(in.data(), in.size() / 2);
        halves.update(in.data() + in.size() / 2, in.size() - in.size() / 2);
        EXPECT_EQ(halves.finalize(), c.xxh);
    }
}

TEST(Xxh64Stream, FinalizeOnlyReadsAndEmptyUpdatesChangeNothing) {
    Xxh64Stream s;
    s.update("abcd", 4);
    uint64_t first = s.finalize();
    EXPECT_EQ(s.finalize(), first);
    // A null pointer has to be accepted when the length is zero.
    s.update(nullptr, 0);
    EXPECT_EQ(s.finalize(), first);
    // Continues after three finalize() calls; reaching the value of the nine-byte table row shows
    // that they left the state intact.
    s.update("efghi", 5);
    EXPECT_EQ(s.finalize(), 0x4DDE0BAFC5013908ull);  // "abcdefghi"
}

} // namespace
