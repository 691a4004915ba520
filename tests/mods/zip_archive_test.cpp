/*
 * Checks the ZIP reader against archives kept in a fixture folder, and the Huffman builder and
 * decoder against small tables in memory. An archive takes one path through the tests:
 * zip_archive_load fills a byte image, zip_archive_parse turns that into ZipEntry records, and
 * zip_entry_read unpacks one entry, for which it needs the image as well as the record. Failures
 * come back as false plus an error string. The tests pin that string exactly, so rewording a
 * message in the reader means changing it here too.
 */
#include "mods/zip_archive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/file_io.hpp"
#include "mods/inflate.hpp"
#include "support/test_folder.hpp"

namespace {

using namespace tolvane;

// The trailing slash matters: the tests append bare file names to this string.
const std::string kFixtures = std::string(HARROWFEN_TEST_BINARY_DIR) + "/zip_fixtures/";

// Uses EXPECT rather than ASSERT, because ASSERT cannot leave a function that returns a value.
// After a failed load the caller therefore goes on with whatever the image holds, and the load's
// error is the first one to read.
std::vector<uint8_t> load(const std::string& name) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(zip_archive_load(kFixtures + name, image, error)) << error;
    return image;
}

TEST(ZipArchive, PythonWrittenEntriesReadBackByteIdentical) {
    const std::vector<uint8_t> image = load("roundtrip.zip");
    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(zip_archive_parse(image, entries, error)) << error;
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_TRUE(entries[0].is_directory);
    EXPECT_EQ(entries[0].name, "nested/");
    EXPECT_EQ(entries[15].name, "nested/dir/file.txt");
    // Starts at 1 because entry 0 is the directory. The expected contents are stored under the
    // entry's index and not its name, so entry 15 is compared with roundtrip.expect/15, and
    // reordering the archive breaks the match.
    for (size_t i = 1; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(zip_entry_read(image, entries[i], bytes, error)) << error;
        EXPECT_EQ(bytes, read_whole_file(kFixtures + "roundtrip.expect/" + std::to_string(i)));
    }
    EXPECT_EQ(entries[14].uncompressed_size, 1u << 20);
}

// One broken archive, the stage that must refuse it and the exact error text. With at_parse false
// the parse has to succeed first, which shows that the fault is noticed when the entry is read and
// not before.
struct FailureCase {
    const char* file;
    bool at_parse;  // else the first entry's read fails
    const char* error;
};

TEST(ZipArchive, MalformedArchivesFailWithTheirText) {
    const FailureCase cases[] = {
        {"short.zip", true, "not a ZIP archive"},
        {"end_too_far.zip", true, "ZIP end record is missing"},
        {"entries_4097.zip", true, "ZIP central directory is invalid"},
        {"directory_past_end.zip", true, "ZIP central directory is invalid"},
        {"directory_wraps_32_bits.zip", true, "ZIP central directory is invalid"},
        {"record_missing.zip", true, "ZIP entry record is invalid"},
        {"encrypted_method_12.zip", true, "encrypted ZIP entries are not supported"},
        {"method_12.zip", true, "ZIP compression method is not supported"},
        {"name_truncated.zip", true, "ZIP entry name is truncated"},
        {"unsafe_dotdot.zip", true, "unsafe ZIP path: ../x"},
        {"unsafe_absolute.zip", true, "unsafe ZIP path: /x"},
        {"unsafe_backslash_root.zip", true, "unsafe ZIP path: /x"},
        {"unsafe_drive.zip", true, "unsafe ZIP path: C:x"},
        {"unsafe_up_to_dot.zip", true, "unsafe ZIP path: a/.."},
        {"unsafe_double_slash_dir.zip", true, "unsafe ZIP path: a//"},
        {"unsafe_name_513.zip", true, "unsafe ZIP path: " /* 513 x 'a' checked below */},
        {"unsafe_empty_name.zip", true, "unsafe ZIP path: "},
        {"unsafe_bad_utf8.zip", true, "unsafe ZIP path: bad\xffname"},
        {"unsafe_control_byte.zip", true, "unsafe ZIP path: bad\x01name"},
        {"sizes_over_limit.zip", true, "expanded archive exceeds the size limit"},
        {"stored_short.zip", false, "stored ZIP entry has inconsistent size"},
        {"deflate_long.zip", false, "cannot inflate ZIP entry: d"},
        {"deflate_short.zip", false, "cannot inflate ZIP entry: d"},
        {"deflate_truncated.zip", false, "cannot inflate ZIP entry: d"},
        {"block_type_3.zip", false, "cannot inflate ZIP entry: t"},
        {"distance_30.zip", false, "cannot inflate ZIP entry: x"},
        {"distance_31.zip", false, "cannot inflate ZIP entry: x"},
        {"length_286.zip", false, "cannot inflate ZIP entry: x"},
        {"length_287.zip", false, "cannot inflate ZIP entry: x"},
        {"distance_before_start.zip", false, "cannot inflate ZIP entry: x"},
        {"stored_block_bad_nlen.zip", false, "cannot inflate ZIP entry: x"},
        {"dynamic_no_distances_length.zip", false, "cannot inflate ZIP entry: x"},
        {"repeat_without_previous.zip", false, "cannot inflate ZIP entry: x"},
        {"flipped_bit.zip", false, "ZIP entry checksum failed: f"},
        {"local_signature.zip", false, "ZIP local entry is invalid"},
        {"local_past_end.zip", false, "ZIP local entry is invalid"},
        {"payload_past_end.zip", false, "ZIP entry payload is invalid"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> image = load(c.file);
        std::vector<ZipEntry> entries;
        std::string error;
        std::string expected = c.error;
        // The 513-byte name is appended here instead of being written out in the table. It is one
        // byte over the longest name that names_accepted.zip shows to be accepted, 512.
        if (std::string(c.file) == "unsafe_name_513.zip") expected += std::string(513, 'a');
        const bool parsed = zip_archive_parse(image, entries, error);
        if (c.at_parse) {
            EXPECT_FALSE(parsed);
            // A refused archive must leave no entries behind, including those parsed before the
            // bad one.
            EXPECT_TRUE(entries.empty());
            EXPECT_EQ(error, expected);
            continue;
        }
        ASSERT_TRUE(parsed) << error;
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(zip_entry_read(image, entries.at(0), bytes, error));
        // Output must be empty after a failure even where bytes could already have been produced,
        // as with a checksum that is compared after unpacking.
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(error, expected);
    }
}

TEST(ZipArchive, HandWrittenDeflateStreamsInflate) {
    // Empty distance code with only literals, a stored block inside deflate
    // and a copy that overlaps its own output.
    const std::pair<const char*, std::string> cases[] = {
        {"dynamic_no_distances.zip", "ABBA"}, {"stored_block.zip", "raw"}, {"overlapping_copy.zip", "ABABAB"}};
    for (const auto& [file, content] : cases) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> image = load(file);
        std::vector<ZipEntry> entries;
        std::string error;
        ASSERT_TRUE(zip_archive_parse(image, entries, error)) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(zip_entry_read(image, entries.at(0), bytes, error)) << error;
        // Compared as a string so that a mismatch prints readable text. For the overlapping copy,
        // ABABAB needs bytes that the same copy has just written, so a block move of the old
        // contents would give a different result.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    }
}

// The name is kept as stored while relative_path is the resolved form: "a/../b" stays the name and
// extracts to "b". A ".." is thus accepted as long as the path stays inside and does not end up
// empty, unlike "../x" and "a/.." in the failure table.
TEST(ZipArchive, SafeNamesAreKeptAndNormalisedForExtraction) {
    const std::vector<uint8_t> image = load("names_accepted.zip");
    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(zip_archive_parse(image, entries, error)) << error;
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "a/../b");
    EXPECT_EQ(entries[0].relative_path, "b");
    EXPECT_EQ(entries[1].name, "dir/file");
    EXPECT_EQ(entries[1].relative_path, "dir/file");
    EXPECT_TRUE(entries[2].is_directory);
    EXPECT_EQ(entries[2].relative_path, "d");
    EXPECT_EQ(entries[3].name, std::string(512, 'n'));
    EXPECT_EQ(entries[4].name, "caf\xc3\xa9.txt");
}

// A ZIP comment has a 16-bit length, so 65535 bytes is the furthest the end record can be pushed
// from the end of the file. The entries vector is reused on purpose: 2 entries after the second
// parse, not 3, shows that a parse replaces the old contents.
TEST(ZipArchive, EndRecordBehindTheLongestCommentAndSizeLimit) {
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_TRUE(zip_archive_parse(load("comment_65535.zip"), entries, error)) << error;
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(zip_archive_parse(load("sizes_at_limit.zip"), entries, error)) << error;
    EXPECT_EQ(entries.size(), 2u);
}

TEST(ZipArchive, LoaderRefusesMissingAndOversizedFiles) {
    const std::filesystem::path folder = test_support::fresh_test_folder("zip");
    std::vector<uint8_t> image;
    std::string error;
    const std::string missing = (folder / "missing.gbamod").string();
    EXPECT_FALSE(zip_archive_load(missing, image, error));
    EXPECT_EQ(error, "cannot open " + missing);

    const std::filesystem::path big = folder / "big.gbamod";
    std::ofstream(big).put('x');
    // One byte over the limit is the smallest size that must be refused.
    std::filesystem::resize_file(big, kZipMaxArchiveBytes + 1);  // sparse
    EXPECT_FALSE(zip_archive_load(big.string(), image, error));
    EXPECT_EQ(error, "archive is too large");
}

// A code of length n takes 1/2^n of the code space. Three codes of length 1 need 3/2 and cannot
// fit, 16 is over deflate's 15-bit maximum, and three zero lengths define no code. Lengths 1 and 2
// use 3/4, which is accepted, so the unused pattern has to be caught while decoding.
TEST(Inflate, HuffmanCodeSetsThatCannotBeBuilt) {
    HuffmanCode code;
    const uint8_t over_subscribed[] = {1, 1, 1};
    const uint8_t too_long[] = {16, 1};
    const uint8_t all_zero[] = {0, 0, 0};
    const uint8_t incomplete[] = {1, 2};
    EXPECT_FALSE(inflate_build_huffman(over_subscribed, 3, code));
    EXPECT_FALSE(inflate_build_huffman(too_long, 2, code));
    EXPECT_FALSE(inflate_build_huffman(all_zero, 3, code));
    ASSERT_TRUE(inflate_build_huffman(incomplete, 2, code));
    // Codes 0 -> symbol 0, 10 -> symbol 1; 11 reaches no code.
    const uint8_t bits[] = {0b0000'0110};  // read LSB first: 0, 1, 1, 0 ...
    std::vector<uint8_t> out;
    InflateState s;
    s.input = bits;
    s.input_size = 1;
    s.output = &out;
    // A value no symbol here can have, so a decode that returns true without storing a symbol is
    // noticed.
    uint32_t symbol = 99;
    ASSERT_TRUE(inflate_decode_symbol(s, code, symbol));
    EXPECT_EQ(symbol, 0u);
    EXPECT_FALSE(inflate_decode_symbol(s, code, symbol));
}

} // namespace
