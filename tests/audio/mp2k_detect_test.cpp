// Finding the sound driver in a ROM image (its literal pool, else a code
// fingerprint), the bounded guest views and the SoundInfo report.
#include "audio/mp2k_detect.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/flat_bus.hpp"

namespace {

using gba::Mp2kSignature;

// Writes the word lowest byte first. There is no bounds check, so the caller must leave four bytes
// at `at`.
void put32(std::vector<uint8_t>& rom, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) rom[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Writes the five words, 20 bytes in all, that the search looks for. Only the third varies: it is
// the RAM address of the routine.
void put_pool(std::vector<uint8_t>& rom, size_t at, uint32_t ram) {
    const uint32_t words[5] = {0x03007FF0, 0x68736D53, ram, 0x04000006, 0x350};
    for (int i = 0; i < 5; ++i) put32(rom, at + size_t(4 * i), words[i]);
}

// Reduces each signature to its ROM offset and RAM address, in the order reported, so results
// compare as plain pairs.
std::vector<std::pair<uint64_t, uint64_t>> found(const std::vector<uint8_t>& rom) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const Mp2kSignature& s : gba::mp2k_detect(rom.data(), rom.size())) out.push_back({s.sound_main_off, s.sound_main_ram});
    return out;
}

TEST(Mp2kDetect, TheLiteralPoolNamesTheRoutine) {
    struct Case {
        const char* what;
        uint32_t ram;
        bool accepted;
    };
    // The address must lie in EWRAM or IWRAM and be either odd, as for Thumb code, or
    // word-aligned. Low bits 10 are neither, so 0x03001002 is refused.
    const Case cases[] = {
        {"Thumb in IWRAM", 0x03001001, true},  {"low bits 11", 0x03001003, true},
        {"word-aligned EWRAM", 0x02000400, true}, {"low bits 10", 0x03001002, false},
        {"ROM", 0x08001001, false},            {"VRAM", 0x06000001, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rom(256, 0);
        put_pool(rom, 64, c.ram);
        const auto result = found(rom);
        if (c.accepted) {
            ASSERT_EQ(result.size(), 1u) << c.what;
            // The offset reported is that of the pool itself, and the address keeps its Thumb bit.
            EXPECT_EQ(result[0], (std::pair<uint64_t, uint64_t>{64, c.ram})) << c.what;
        } else {
            EXPECT_TRUE(result.empty()) << c.what;
        }
    }
    EXPECT_TRUE(gba::mp2k_detect(nullptr, 0).empty());
    // 19 bytes is one short of the five-word pool, so the search must stop before reading a whole
    // one.
    std::vector<uint8_t> short_rom(19, 0);
    EXPECT_TRUE(found(short_rom).empty());
}

TEST(Mp2kDetect, FivePoolsGiveFourAndARepeatedPoolGivesOne) {
    std::vector<uint8_t> rom(1024, 0);
    // The pools start at 64, 164, 264, 364 and 464 with different addresses, so the fifth is
    // dropped for the limit of four and not as a repeat.
    for (int i = 0; i < 5; ++i) put_pool(rom, size_t(64 + 100 * i), 0x03001001u + 0x100u * uint32_t(i));
    const auto result = found(rom);
    ASSERT_EQ(result.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(result[size_t(i)].first, uint64_t(64 + 100 * i));
    std::vector<uint8_t> repeated(1024, 0);
    put_pool(repeated, 64, 0x03001001);
    // The same routine address at another offset counts as a repeat and gives no second signature.
    put_pool(repeated, 512, 0x03001001);
    EXPECT_EQ(found(repeated).size(), 1u);
}

// 48 bytes whose raw CRC-32 (no final inversion) is the driver's: 44 bytes
// of filler, then 4 bytes solved for the wanted register value.
std::array<uint8_t, 48> fingerprint_bytes() {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Builds the table of the reflected CRC-32, one entry for each value of the low byte.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    std::array<uint8_t, 48> b{};
    uint32_t c = 0xFFFFFFFFu;
    // The filler values are arbitrary; the last four bytes make up for whatever register they
    // leave.
    for (int i = 0; i < 44; ++i) {
        b[size_t(i)] = uint8_t(i * 37 + 11);
        c = table[(c ^ b[size_t(i)]) & 0xFF] ^ (c >> 8);
    }
    // Works backwards from the wanted register. A step computes table[i] ^ (c >> 8), and the
    // shifted part has a zero top byte, so the top byte of the result alone tells which entry was
    // used.
    uint32_t index[4];
    uint32_t x = 0xD8158030u;
    for (int k = 3; k >= 0; --k) {
        for (uint32_t i = 0; i < 256; ++i)
            if ((table[i] >> 24) == (x >> 24)) index[k] = i;
        // Undoes one step. The low byte of the earlier register is unknown and left 0; four steps
        // back never bring such a byte to the top before the loop ends.
        x = (x ^ table[index[k]]) << 8;
    }
    // Goes forward again and picks each byte so that (c ^ byte) & 0xFF is the entry found above.
    // Any starting register can be led to the target this way.
    for (int k = 0; k < 4; ++k) {
        b[size_t(44 + k)] = uint8_t((c ^ index[k]) & 0xFF);
        c = table[index[k]] ^ (c >> 8);
    }
    // Guards the helper itself: a slip here would otherwise look like a failure of the detector.
    EXPECT_EQ(c, 0xD8158030u);
    return b;
}

TEST(Mp2kDetect, WithoutAPoolTheCodeFingerprintFindsTheRoutine) {
    struct Case {
        const char* what;
        size_t at;
        uint32_t word;
        size_t size;
        bool found;
        bool noise = false;  // other bytes all around it
    };
    // The offsets 202 and 4002 are even but not multiples of four, so a search in word steps would
    // miss them. In the cut image of 218 bytes the word at 216 has only two of its four bytes.
    const Case cases[] = {
        {"IWRAM word", 100, 0x03002001, 512, true},
        {"EWRAM word", 202, 0x02000101, 512, true},
        {"ROM word", 100, 0x08002001, 512, false},
        {"word beyond the image", 100, 0x03002001, 100 + 118, false},
        {"among other bytes", 4002, 0x03000101, 8192, true, true},
    };
    const std::array<uint8_t, 48> code = fingerprint_bytes();
    for (const Case& c : cases) {
        std::vector<uint8_t> rom(c.size, 0);
        uint32_t seed = 12345;
        // A fixed seed gives the same bytes on each run. The code is copied in afterwards so that
        // the noise can't overwrite it.
        if (c.noise)
            for (uint8_t& b : rom) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        std::copy(code.begin(), code.end(), rom.begin() + ptrdiff_t(c.at));
        // The routine's RAM address is read 116 bytes after the start of the code, and is written
        // only where all four bytes fit.
        if (c.at + 120 <= c.size) put32(rom, c.at + 116, c.word);
        const auto result = found(rom);
        if (c.found) {
            ASSERT_EQ(result.size(), 1u) << c.what;
            EXPECT_EQ(result[0], (std::pair<uint64_t, uint64_t>{c.at, c.word})) << c.what;
        } else {
            EXPECT_TRUE(result.empty()) << c.what;
        }
    }
}

// The top byte picks the memory and the rest is wrapped for RAM, so 0x03FF8000 reads the start of
// IWRAM. A read must then fit before the end: 4 bytes at 0x03007FFC do, at 0x03007FFD they do not,
// and they don't wrap round.
TEST(Mp2kDetect, GuestViewsMapByTheTopByteWithinTheirBounds) {
    std::vector<uint8_t> rom(64, 0x11), ewram(0x40000, 0x22), iwram(0x8000, 0x33);
    put32(iwram, 0x7FF0, 0x03001234);
    const gba::Mp2kGuestViews views{rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size()};
    struct Case {
        uint32_t address;
        uint32_t length;
        int expected;   // the byte read, or -1 when refused
    };
    // 0x0C000010 reaches the ROM through a mirror. 0x08000040 is refused because the test ROM has
    // just 64 bytes, and the last two addresses belong to no view.
    const Case cases[] = {{0x03000000, 4, 0x33},  {0x03FF8000, 4, 0x33}, {0x03007FFC, 4, 0x33}, {0x03007FFD, 4, -1},
                          {0x0203FFFF, 1, 0x22},  {0x0203FFFF, 2, -1},   {0x0C000010, 4, 0x11}, {0x08000040, 1, -1},
                          {0x0E000000, 1, -1},    {0x06000000, 1, -1}};
    for (const Case& c : cases) {
        const uint8_t* p = gba::mp2k_read_guest(views, c.address, c.length);
        EXPECT_EQ(p ? int(*p) : -1, c.expected) << std::hex << c.address;
    }
    uint32_t word = 0;
    ASSERT_TRUE(gba::mp2k_read_guest_u32(views, 0x03007FF0, word));
    EXPECT_EQ(word, 0x03001234u);
    uint8_t byte = 0;
    // Empty views must refuse the read rather than follow a null pointer.
    EXPECT_FALSE(gba::mp2k_read_guest_u8(gba::Mp2kGuestViews{}, 0x03000000, byte));
}

class SoundInfoJson : public ::testing::Test {
protected:
    // Video memory is mapped too, so a wave pointer there can be read and is judged by its region
    // alone.
    void SetUp() override {
        bus_.map(0x02000000, 0x40000);
        bus_.map(0x03000000, 0x8000);
        bus_.map(0x06000000, 0x20000);
        bus_.map(0x08000000, 0x10000);
    }
    std::string json() {
        std::string out;
        gba::mp2k_sound_info_json(bus_, out);
        return out;
    }
    // A SoundInfo at 0x03001000 with one active sampled channel 0.
    void sound_info(uint8_t max_chans, uint32_t wave, uint8_t type = 0) {
        // The report starts from the pointer at 0x03007FF0 and follows it to the SoundInfo.
        bus_.write32(0x03007FF0, 0x03001000);
        bus_.write32(0x03001000, gba::kMp2kIdentBusy);
        // The report shows 0x85 as reverb 5 and 0x1C as master volume 12, so both bytes carry high
        // bits that must be masked off.
        bus_.write8(0x03001005, 0x85);
        bus_.write8(0x03001006, max_chans);
        bus_.write8(0x03001007, 0x1C);
        bus_.write32(0x03001010, 224);
        bus_.write32(0x03001014, 13379);
        // The channels start 80 bytes into the SoundInfo.
        const uint32_t ch = 0x03001000 + 80;
        bus_.write8(ch, 0x80);
        bus_.write8(ch + 1, type);
        bus_.write32(ch + 24, 10);
        bus_.write32(ch + 36, wave);
    }
    test_support::FlatBus bus_;
};

TEST_F(SoundInfoJson, APointerOutsideRamIsNotLive) {
    EXPECT_EQ(json(), "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x00000000 out of RAM\",\"sound_info\":0}");
}

// The stored count is held to 1..12 in the report, while channels 0 to 11 are listed whatever it
// says.
TEST_F(SoundInfoJson, ChannelCountIsClampedButTwelveChannelsAreListed) {
    struct Case {
        uint8_t byte;
        const char* shown;
    };
    const Case cases[] = {{0, "\"max_chans\":1,"}, {200, "\"max_chans\":12,"}, {5, "\"max_chans\":5,"}};
    for (const Case& c : cases) {
        bus_.map(0x03000000, 0x8000);
        sound_info(c.byte, 0x08000100);
        const std::string j = json();
        EXPECT_NE(j.find(c.shown), std::string::npos) << j;
        EXPECT_NE(j.find("\"ch\":11,"), std::string::npos);
        EXPECT_EQ(j.find("\"ch\":12,"), std::string::npos);
    }
    const std::string j = json();
    // rfind with position 0 can only match at the start, so this compares a prefix. 50335744 is
    // 0x03001000. The SoundInfo is still the last case's, with 5 channels.
    EXPECT_EQ(j.rfind("{\"ok\":true,\"sound_info\":50335744,\"ident\":1752395092,\"live\":true,\"master_vol\":12,"
                      "\"reverb\":5,\"max_chans\":5,\"pcm_freq\":13379,\"spv\":224,\"channels\":[",
                      0),
              0u)
        << j;
    EXPECT_EQ(j.substr(j.size() - 21), "],\"any_corrupt\":true}") << "channel 0's ROM wave has no valid header";
}

TEST_F(SoundInfoJson, AWaveOutsideRamAndRomIsCorruptOnlyForSampledChannels) {
    sound_info(1, 0x06000000);
    std::string j = json();
    EXPECT_NE(j.find("{\"ch\":0,\"active\":true,\"status\":128,\"type\":0,\"vol_r\":0,\"vol_l\":0,\"env\":0,\"count\":10,"
                     "\"freq\":0,\"wav\":100663296,\"wav_region_ok\":false,\"wav_hdr_ok\":false,\"wav_size\":0,"
                     "\"wav_loop\":0,\"loop\":false,\"corrupt\":true}"),
              std::string::npos)
        << j;
    // The same bad pointer with type 1: the channel does not play a sample, so its wave pointer is
    // not held against it.
    sound_info(1, 0x06000000, 1);
    j = json();
    EXPECT_NE(j.find("\"corrupt\":false}"), std::string::npos);
    EXPECT_NE(j.find("\"any_corrupt\":false}"), std::string::npos) << j;

    // A good looped header in ROM.
    sound_info(1, 0x08000100);
    // Fills the wave header at 0x08000100: loop flag at +2, loop start at +8 and size at +12. The
    // loop start of 40 lies inside the 100 samples.
    bus_.write16(0x08000102, 0x4000);
    bus_.write32(0x08000108, 40);
    bus_.write32(0x0800010C, 100);
    j = json();
    EXPECT_NE(j.find("\"wav_region_ok\":true,\"wav_hdr_ok\":true,\"wav_size\":100,\"wav_loop\":40,\"loop\":true,"
                     "\"corrupt\":false}"),
              std::string::npos)
        << j;
}

} // namespace
