// "SAV0" section: sizes, round trips, payloads ending at part boundaries and
// crafted payloads that must be refused without touching the media.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/save_media.hpp"

namespace {

using gba::GbaSaveMedia;
using tolvane::SectionReader;

// With both data arrays empty: 18 header bytes, the 8192-byte EEPROM array, 13 bytes of request
// and read state, 22 bytes of Flash header and 13 bytes of SRAM header. 18 + 8192 + 13 + 22 + 13 =
// 8258. Each request bit, Flash byte or SRAM byte then adds one byte.
constexpr size_t kFreshSize = 8258;
// Field offsets for a payload whose EEPROM request list is empty.
constexpr size_t kEepromSize = 2, kAddressBits = 10, kMaxBlock = 14, kBitCount = 8210, kReadOffset = 8215,
                 kReadPosition = 8219, kFlashPart = 8223, kFlashSize = 8224, kBankCount = 8232, kFlashState = 8238,
                 kFlashBank = 8240, kFlashLength = 8241, kFlashData = 8245;

// Tests compare whole payloads through this helper, so a field that is saved but not restored
// shows up as a byte difference.
std::vector<uint8_t> saved(const GbaSaveMedia& m) {
    std::vector<uint8_t> out;
    m.save_state(out);
    return out;
}

// Runs only the validation, which takes the medium as const. Every refusal must also carry a text;
// why receives it, or an empty string when the payload is accepted.
bool check(const GbaSaveMedia& m, const std::vector<uint8_t>& payload, std::string* why = nullptr) {
    std::string error;
    const bool ok = m.check_state(SectionReader(payload.data(), payload.size()), error);
    if (why) *why = error;
    if (!ok) {
        EXPECT_FALSE(error.empty());
    }
    return ok;
}

// Check, then load: the snapshot reader's order.
bool restore(GbaSaveMedia& m, const std::vector<uint8_t>& payload) {
    // The check and the load each need a reader that starts at byte 0, hence the second
    // SectionReader below. load_state reports nothing back here, so a bad payload has to be
    // stopped by the check, before m is changed.
    std::string error;
    if (!m.check_state(SectionReader(payload.data(), payload.size()), error)) return false;
    SectionReader in(payload.data(), payload.size());
    m.load_state(in);
    return true;
}

// Overwrites four bytes in place, low byte first: the value 0x20001 becomes 01 00 02 00. The
// vector is not grown, so at + 4 must lie within the payload.
void put_u32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (8 * i));
}
void put_u64(std::vector<uint8_t>& p, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[at + i] = uint8_t(v >> (8 * i));
}

// A medium with every part in use and in the middle of something.
GbaSaveMedia busy_media() {
    // The request list stays empty here, so the fixed offsets above hold for this medium's payload
    // too. Sizes are the largest EEPROM and Flash, giving 8258 + 131072 + 32768 = 172098 bytes.
    GbaSaveMedia m;
    m.configure_eeprom(8192);
    for (uint32_t i = 0; i < 8192; ++i) m.eeprom[i] = uint8_t(i * 13);
    m.configure_flash(131072);
    for (uint32_t i = 0; i < 131072; ++i) m.flash[i] = uint8_t(i >> 3);
    m.flash_write8(0x5555, 0xAA);
    m.flash_write8(0x2AAA, 0x55);
    // 0xB0 after the two unlock writes selects a bank, and the following write to address 0
    // supplies its number, 1.
    m.flash_write8(0x5555, 0xB0);
    m.flash_write8(0, 1);
    m.flash_write8(0x5555, 0xAA);
    m.flash_write8(0x2AAA, 0x55);
    m.flash_write8(0x5555, 0x90);  // ID mode, bank 1
    // Leaves flash_state at 1 while ID mode is on, so that a load has to bring back the command
    // step and the mode separately.
    m.flash_write8(0x5555, 0xAA);  // and one unlock step on top
    m.configure_sram(32768);
    for (uint32_t i = 0; i < 32768; ++i) m.sram[i] = uint8_t(i ^ 0x5A);
    // A fresh target starts with dirty false, so finding it true after the load shows that loading
    // has an effect on it.
    m.dirty = true;
    return m;
}

TEST(SaveMediaState, FreshSectionIs8258Bytes) {
    GbaSaveMedia m;
    const std::vector<uint8_t> p = saved(m);
    EXPECT_EQ(p.size(), kFreshSize);
    EXPECT_TRUE(check(m, p));
    GbaSaveMedia sram;
    sram.configure_sram(32768);
    sram.sram_write8(32767, 0x12);
    const std::vector<uint8_t> with_sram = saved(sram);
    // Must be an ASSERT: back() and end() - 32768 below are only valid if the SRAM data is really
    // there. That data is the last thing in the payload, so its final byte is SRAM byte 32767.
    ASSERT_EQ(with_sram.size(), kFreshSize + 32768);
    EXPECT_EQ(with_sram.back(), 0x12);
    EXPECT_TRUE(std::equal(sram.sram.begin(), sram.sram.end(), with_sram.end() - 32768));
    GbaSaveMedia flash;
    flash.configure_flash(65536);
    EXPECT_EQ(saved(flash).size(), kFreshSize + 65536);
    GbaSaveMedia eeprom;
    eeprom.configure_eeprom(512);
    EXPECT_EQ(saved(eeprom).size(), kFreshSize);  // the EEPROM array is always whole
}

TEST(SaveMediaState, RoundTripIsByteForByte) {
    const GbaSaveMedia source = busy_media();
    const std::vector<uint8_t> p = saved(source);
    EXPECT_EQ(p.size(), kFreshSize + 131072 + 32768);
    GbaSaveMedia target;
    // A value the source cannot have by accident, so that a load that overwrites or clears the
    // counter is noticed.
    target.write_count = 99;
    ASSERT_TRUE(restore(target, p));
    EXPECT_EQ(saved(target), p);
    EXPECT_EQ(target.write_count, 99u);  // not part of the snapshot
    EXPECT_TRUE(target.dirty);
    EXPECT_TRUE(target.flash_id_mode);
    EXPECT_EQ(target.flash_bank, 1);
    EXPECT_EQ(target.flash_state, 1);
    // The array holds 65537 >> 3, low byte 0, at this place in bank 1. Reading 0x09 therefore
    // proves that the answer comes from the chip ID and not from the data.
    EXPECT_EQ(target.flash_read8(1), 0x09u);
    target.flash_write8(0x5555, 0xF0);
    EXPECT_EQ(target.flash_read8(0), uint32_t(65536 >> 3 & 0xFF));  // bank 1 data again
    EXPECT_EQ(target.sram_read8(5), uint32_t(5 ^ 0x5A));
}

TEST(SaveMediaState, RequestInProgressResumesAfterLoad) {
    GbaSaveMedia m;
    m.configure_eeprom(512);
    // Block 7 starts at byte 56, and its six-bit address is 000111. The snapshot below is taken
    // between the 000 and the 111, so only a target that kept the first half can reach this block.
    m.eeprom[8 * 7] = 0xA5;
    for (uint32_t bit : {1u, 1u, 0u, 0u, 0u})  // read request, address bits 000 so far
        m.eeprom_write_bit(bit);
    const std::vector<uint8_t> p = saved(m);
    // Each pending request bit takes a whole byte in the payload: two command bits and three
    // address bits make five.
    EXPECT_EQ(p.size(), kFreshSize + 5);

    GbaSaveMedia target;
    ASSERT_TRUE(restore(target, p));
    EXPECT_EQ(target.eeprom_bits, m.eeprom_bits);
    // If the load had dropped the first five bits, these four could not complete a request, which
    // takes 2 + 6 + 1 = 9 bits on a 512-byte chip, and eeprom_reading would stay false.
    for (uint32_t bit : {1u, 1u, 1u, 0u})  // ... 111, stop bit
        target.eeprom_write_bit(bit);
    ASSERT_TRUE(target.eeprom_reading);
    // A read answers with four zero bits before the 64 data bits, which come highest bit first.
    // The loop below therefore shifts left to rebuild the byte.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(target.eeprom_read_bit(), 0u);
    uint32_t byte = 0;
    for (int i = 0; i < 8; ++i) byte = byte << 1 | target.eeprom_read_bit();
    EXPECT_EQ(byte, 0xA5u);
}

// A payload may stop exactly where the Flash part or the SRAM part would begin. The parts that are
// present replace the medium's state and the missing ones leave it as it was; a stop anywhere else
// is refused, as the crafted cuts below show.
TEST(SaveMediaState, PayloadEndingAfterTheEepromKeepsFlashAndSram) {
    const GbaSaveMedia source = busy_media();
    std::vector<uint8_t> p = saved(source);
    GbaSaveMedia other;
    other.configure_eeprom(512);
    other.eeprom[0] = 0x77;
    std::vector<uint8_t> eeprom_only = saved(other);
    // The offset is only valid because the request list of this medium is empty. With pending bits
    // the Flash part would begin that many bytes later.
    eeprom_only.resize(kFlashPart);

    GbaSaveMedia target = busy_media();
    ASSERT_TRUE(restore(target, eeprom_only));
    EXPECT_EQ(target.eeprom_size, 512u);
    EXPECT_EQ(target.eeprom[0], 0x77);
    EXPECT_TRUE(target.flash_id_mode);
    EXPECT_EQ(target.flash_bank, 1);
    EXPECT_EQ(target.flash, source.flash);
    EXPECT_EQ(target.sram, source.sram);

    // Ending after the Flash part keeps the SRAM.
    GbaSaveMedia flash_source;
    flash_source.configure_flash(65536);
    std::vector<uint8_t> no_sram = saved(flash_source);
    // An SRAM part without data is 13 bytes: one flag, an eight-byte size and a four-byte length.
    // Removing exactly these ends the payload on the boundary after the Flash data.
    no_sram.resize(no_sram.size() - 13);
    GbaSaveMedia target2 = busy_media();
    ASSERT_TRUE(restore(target2, no_sram));
    // The target went from 128 KiB in ID mode to 64 KiB in normal mode, so the Flash part was
    // replaced as a whole while the SRAM was kept.
    EXPECT_EQ(target2.flash_size, 65536u);
    EXPECT_FALSE(target2.flash_id_mode);
    EXPECT_TRUE(target2.sram_enabled);
    EXPECT_EQ(target2.sram, source.sram);
}

struct Patch {
    const char* why;
    // A plain function pointer, so the lambdas in the table must not capture anything. Each one
    // changes its own copy of the base payload.
    void (*apply)(std::vector<uint8_t>&);
    const char* text;  // the refusal
};

// Payload of a fresh object with a 64 KiB Flash and a 32 KiB SRAM on.
std::vector<uint8_t> base_payload() {
    // All three media are on, since several refusals apply only to a medium in use. The 32 KiB of
    // SRAM data ends the payload, so the table can find the SRAM fields from the end: the length
    // at size - 32768 - 4 and the size field eight bytes before it.
    GbaSaveMedia m;
    m.configure_eeprom(8192);
    m.configure_flash(65536);
    m.configure_sram(32768);
    return saved(m);
}

const Patch kCrafted[] = {
    {"EEPROM size above the array", [](auto& p) { put_u64(p, kEepromSize, 16384); put_u32(p, kMaxBlock, 2047); }, "EEPROM size above 8192 bytes"},
    {"EEPROM size 0 while on", [](auto& p) { put_u64(p, kEepromSize, 0); }, "EEPROM size 0 on an EEPROM in use"},
    {"EEPROM address width 8", [](auto& p) { put_u32(p, kAddressBits, 8); }, "EEPROM address width does not match its size"},
    {"EEPROM width 6 on 8 KiB", [](auto& p) { put_u32(p, kAddressBits, 6); }, "EEPROM address width does not match its size"},
    {"EEPROM block count too high", [](auto& p) { put_u32(p, kMaxBlock, 1024); }, "EEPROM block count does not match its size"},
    {"EEPROM request length near 4 G", [](auto& p) { put_u32(p, kBitCount, 0xFFFFFFF0u); }, "EEPROM request longer than any request"},
    {"EEPROM request longer than a request", [](auto& p) {
         // The longest request is a write on the 8 KiB chip: 2 command bits, 14 address bits, 64
         // data bits and a stop bit, 81 in all. Inserting 82 bytes to match the count makes the
         // length the only thing wrong.
         put_u32(p, kBitCount, 82);
         p.insert(p.begin() + kBitCount + 4, 82, 1);
     }, "EEPROM request longer than any request"},
    {"EEPROM request bit 2", [](auto& p) {
         // The count and the inserted byte agree, so that only the bit's value of 2 can be the
         // reason for the refusal.
         put_u32(p, kBitCount, 1);
         p.insert(p.begin() + kBitCount + 4, 1, 2);
     }, "EEPROM request bit not 0 or 1"},
    {"EEPROM read position 68", [](auto& p) { put_u32(p, kReadPosition, 68); }, "EEPROM read position above 67"},
    {"EEPROM read offset beyond the chip", [](auto& p) { put_u32(p, kReadOffset, 8192); }, "EEPROM read offset outside the chip"},
    {"EEPROM read offset not a block", [](auto& p) { put_u32(p, kReadOffset, 4); }, "EEPROM read offset outside the chip"},
    {"Flash size 0x20001", [](auto& p) { put_u64(p, kFlashSize, 0x20001); }, "Flash size not 0, 65536 or 131072"},
    {"Flash size 128 KiB with 64 KiB of data", [](auto& p) {
         // The bank count is raised as well; otherwise it would no longer match the size, and the
         // refusal could name that in place of the data length.
         put_u64(p, kFlashSize, 131072);
         put_u32(p, kBankCount, 2);
     }, "Flash data length differs from its size"},
    {"Flash data length near 4 G", [](auto& p) { put_u32(p, kFlashLength, 0xFFFFFFFFu); }, "Flash data length differs from its size"},
    {"Flash bank 1 of one", [](auto& p) { p[kFlashBank] = 1; }, "Flash bank outside the chip"},
    {"Flash bank count 2 on 64 KiB", [](auto& p) { put_u32(p, kBankCount, 2); }, "Flash bank count does not match its size"},
    {"Flash state 8", [](auto& p) { p[kFlashState] = 8; }, "Flash command state above 7"},
    {"Flash on with size 0", [](auto& p) {
         // Size, length and data are all taken down to 0 so that they agree. What remains wrong is
         // the enabled flag, which still says the Flash is in use.
         put_u64(p, kFlashSize, 0);
         put_u32(p, kFlashLength, 0);
         p.erase(p.begin() + kFlashData, p.begin() + kFlashData + 65536);
     }, "Flash size 0 on a Flash in use"},
    {"SRAM size 0 with data", [](auto& p) { put_u64(p, p.size() - 32768 - 12, 0); }, "SRAM size 0 on an SRAM in use"},
    {"SRAM size 40000", [](auto& p) { put_u64(p, p.size() - 32768 - 12, 40000); }, "SRAM size not 0, 32768 or 65536"},
    {"SRAM data length near 4 G", [](auto& p) { put_u32(p, p.size() - 32768 - 4, 0xFFFFFFFFu); }, "SRAM data length differs from its size"},
    {"SRAM size 64 KiB with 32 KiB of data", [](auto& p) { put_u64(p, p.size() - 32768 - 12, 65536); }, "SRAM data length differs from its size"},
    {"a byte after the SRAM", [](auto& p) { p.push_back(0); }, "bytes after the SRAM part"},
    {"cut in the SRAM data", [](auto& p) { p.pop_back(); }, "payload cut off in the SRAM data"},
    {"cut in the Flash header", [](auto& p) { p.resize(kFlashPart + 5); }, "payload cut off in the Flash part"},
    {"cut in the EEPROM array", [](auto& p) { p.resize(100); }, "payload cut off in the EEPROM contents"},
    {"cut in the EEPROM tail", [](auto& p) { p.resize(kFlashPart - 1); }, "payload cut off in the EEPROM part"},
    {"empty payload", [](auto& p) { p.clear(); }, "payload cut off in the EEPROM contents"},
};

TEST(SaveMediaState, CraftedSectionsAreRefusedWithTheirReason) {
    const std::vector<uint8_t> base = base_payload();
    // If the untouched base were refused, every patched copy would be refused too and the loop
    // would prove nothing.
    ASSERT_TRUE(check(GbaSaveMedia{}, base));
    for (const Patch& patch : kCrafted) {
        std::vector<uint8_t> p = base;
        patch.apply(p);
        GbaSaveMedia target = busy_media();
        std::string why;
        EXPECT_FALSE(check(target, p, &why)) << patch.why;
        // Comparing the exact text also fixes which check comes first when several would fail.
        // SRAM size 0 with 32768 bytes of data breaks the length rule as well, yet the size has to
        // be the one reported.
        EXPECT_EQ(why, patch.text) << patch.why;
        // The same medium then takes a good payload.
        ASSERT_TRUE(restore(target, base)) << patch.why;
        // The target was busy before the refused check. Equal bytes after loading the base show
        // that neither the refusal nor the earlier state leaves a trace.
        EXPECT_EQ(saved(target), base) << patch.why;
    }
}

TEST(SaveMediaState, EveryReachableStateIsAccepted) {
    // States the media reach by themselves must always load again.
    std::vector<GbaSaveMedia> states(6);
    states[0].configure_eeprom(512);
    states[1].configure_eeprom(1024);
    states[2].configure_eeprom(100);  // an odd size still keeps its blocks inside
    states[2].eeprom_write_bit(1);
    states[2].eeprom_write_bit(1);
    for (int i = 0; i < 7; ++i) states[2].eeprom_write_bit(1);  // read request of block 63 -> 11
    states[3].configure_eeprom(8192);
    // On the 8 KiB chip a read request is 2 + 14 + 1 = 17 bits, and all ones address block 1023,
    // the last one. Its offset, 8184, is the highest the check has to accept.
    for (int i = 0; i < 17; ++i) states[3].eeprom_write_bit(1);  // read of block 1023
    // A read hands out 4 + 64 = 68 bits, so after 67 of them the position is 67. That is the
    // largest value the check allows; 68 is refused in the table above.
    for (int i = 0; i < 67; ++i) states[3].eeprom_read_bit();   // last bit pending
    states[4].configure_flash(131072);
    states[5].configure_sram(65536);
    for (const GbaSaveMedia& m : states) {
        const std::vector<uint8_t> p = saved(m);
        std::string why;
        EXPECT_TRUE(check(GbaSaveMedia{}, p, &why)) << why;
    }
    EXPECT_EQ(states[3].eeprom_read_position, 67u);
    // Block 11 covers bytes 88 to 95 and fits into 100 bytes. Block 12 would run from 96 to 103,
    // past the configured size.
    EXPECT_EQ(states[2].eeprom_read_offset, 88u);
}

} // namespace
