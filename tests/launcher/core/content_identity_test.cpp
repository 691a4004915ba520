/*
 * Checks how the launcher model identifies a picked ROM or BIOS file. Most tests write a small
 * file into a working folder and pass it to identify, which builds a host descriptor, initialises
 * a model from it and then sets the content path. Digests, status and note are then read from the
 * model and compared with values computed by Python or with fixed texts. The BIOS test drives the
 * model directly and swaps in a callback that counts its calls. Strings and dump tables handed to
 * the model must stay alive while the test reads it.
 */
#include "launcher/core/content_identity.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher_fixture.hpp"

namespace {

using launcher_test::WorkingFolder;
using Bytes = std::vector<uint8_t>;

// The model borrows the descriptor's lists: they live as long as it does.
struct Identified {
    // Held by pointer, so the addresses of the model and of its list stay the same when the struct
    // is returned by value.
    std::unique_ptr<tolvane::LauncherModel> model = std::make_unique<tolvane::LauncherModel>();
    std::unique_ptr<const char*[]> sha1_list = std::make_unique<const char*[]>(1);
};

// Without an expected digest or dump table the descriptor offers nothing to compare with, and the
// model can just compute digests. The digest text and the dumps are not copied here: the caller
// owns them.
Identified identify(const std::string& path, const char* platform, const char* expected_sha1 = nullptr,
                    const tolvane::KnownDump* dumps = nullptr, int dump_count = 0) {
    Identified result;
    tolvane::LauncherHostDescriptor d{};
    d.platform_name = platform;
    d.title = "Quelmarch";
    result.sha1_list[0] = expected_sha1;
    // Left out for a null digest, so the count stays 0 instead of announcing a list with a null
    // entry.
    if (expected_sha1) {
        d.expected_sha1 = result.sha1_list.get();
        d.expected_sha1_count = 1;
    }
    d.known_dumps = dumps;
    d.known_dump_count = dump_count;
    // Initialising comes first because the content is judged against what the descriptor supplied.
    // The descriptor itself is local and gone after the return.
    tolvane::launcher_model_init(result.model.get(), nullptr, &d, nullptr);
    tolvane::launcher_model_set_content(result.model.get(), path.c_str());
    return result;
}

// The reference digest comes from Python's hashlib, independent of the code under test.
std::string sha1_of(const std::string& path) {
    return launcher_test::python_of_file("hashlib.sha1(d).hexdigest()", path);
}

TEST(ContentIdentity, DigestsMatchHashlibAndZlib) {
    WorkingFolder folder("identity_digests");
    // The sizes sit around the padding limits of the 64-byte SHA blocks. With 55 bytes, the marker
    // byte and the 8-byte length fill one block exactly (55 + 1 + 8 = 64); 56 spills into a
    // second. 119 is the same limit one block later, and 4103 ends in a partial block.
    for (size_t size : {1u, 55u, 56u, 64u, 119u, 4096u + 7u}) {
        launcher_test::write_bytes(folder.file("rom.gba"), launcher_test::pattern_bytes(size, uint32_t(size)));
        auto id = identify(folder.file("rom.gba"), "GAME BOY ADVANCE");
        const auto* m = id.model.get();
        EXPECT_EQ(m->content_sha1, sha1_of(folder.file("rom.gba"))) << size;
        EXPECT_EQ(m->content_sha256, launcher_test::python_of_file("hashlib.sha256(d).hexdigest()", folder.file("rom.gba")))
            << size;
        // The model stores the CRC as eight uppercase hex digits with leading zeros, so the format
        // has to match as well as the number.
        EXPECT_EQ(m->content_crc32, launcher_test::python_of_file("'%08X' % zlib.crc32(d)", folder.file("rom.gba")))
            << size;
        // With nothing to compare against, the content is neither right nor wrong, and no note is
        // given.
        EXPECT_EQ(m->content_status, tolvane::kContentNotVerified);
        EXPECT_STREQ(m->content_note, "");
    }
}

TEST(ContentIdentity, StatusesAndTheirTexts) {
    WorkingFolder folder("identity_status");
    Bytes rom = launcher_test::pattern_bytes(2048);
    launcher_test::write_bytes(folder.file("rom.gba"), rom);
    std::string sha1 = sha1_of(folder.file("rom.gba"));
    std::string upper = sha1;
    // The digest is passed in uppercase although hashlib writes lowercase, which shows that the
    // comparison ignores case.
    for (char& c : upper) c = char(std::toupper(c));

    auto verified = identify(folder.file("rom.gba"), "GAME BOY ADVANCE", upper.c_str());
    EXPECT_EQ(verified.model->content_status, tolvane::kContentVerified);
    EXPECT_EQ(tolvane::launcher_model_is_content_verified(verified.model.get()), 1);
    // 2048 bytes are about 0.002 MB and 0.016 Mbit, so both figures print as zero.
    EXPECT_STREQ(verified.model->content_size_text, "0.00 MB (0 Mbit)");

    // The right ROM inside a ZIP is an archive, never the ROM.
    Bytes zip = rom;
    // Four replaced bytes at the start are enough to be taken for a ZIP; the rest is still ROM
    // data and no valid archive is needed.
    const uint8_t zip_magic[] = {'P', 'K', 3, 4};
    std::memcpy(zip.data(), zip_magic, sizeof zip_magic);
    launcher_test::write_bytes(folder.file("rom.zip"), zip);
    auto archive = identify(folder.file("rom.zip"), "GAME BOY ADVANCE", sha1.c_str());
    EXPECT_EQ(archive.model->content_status, tolvane::kContentArchive);
    EXPECT_STREQ(archive.model->content_note,
                 "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.");
    char status[64];
    tolvane::launcher_model_format_content_status(archive.model.get(), status, sizeof status);
    EXPECT_STREQ(status, "Archive, not a ROM");

    launcher_test::write_bytes(folder.file("gz"), Bytes{0x1f, 0x8b});
    // The gzip mark needs two bytes and the ZIP mark four. One byte fewer must give null, which
    // also keeps the check from reading past a short buffer.
    const uint8_t gzip_magic[] = {0x1f, 0x8b};
    const uint8_t zip_cut[] = {'P', 'K', 3};
    EXPECT_STREQ(tolvane::launcher_archive_kind(gzip_magic, 2), "gzip");
    EXPECT_EQ(tolvane::launcher_archive_kind(gzip_magic, 1), nullptr);
    EXPECT_EQ(tolvane::launcher_archive_kind(zip_cut, 3), nullptr);
    auto gz = identify(folder.file("gz"), "GAME BOY ADVANCE", sha1.c_str());
    EXPECT_EQ(gz.model->content_status, tolvane::kContentArchive);
    // A lone first byte of the gzip mark is no archive, so the file goes on to the digest
    // comparison and fails there with a note naming the required ROM.
    launcher_test::write_bytes(folder.file("one"), Bytes{0x1f});
    auto one = identify(folder.file("one"), "GAME BOY ADVANCE", sha1.c_str());
    EXPECT_EQ(one.model->content_status, tolvane::kContentNotRecognized);
    EXPECT_NE(std::strstr(one.model->content_note, "Quelmarch needs the ROM it was built from (SHA-1 " ), nullptr);

    // An empty file exists but has no content to judge: it counts as unreadable, not as
    // unrecognized, and its size shows as dashes.
    launcher_test::write_bytes(folder.file("empty"), {});
    auto empty = identify(folder.file("empty"), "GAME BOY ADVANCE", sha1.c_str());
    EXPECT_EQ(empty.model->content_status, tolvane::kContentUnreadable);
    EXPECT_STREQ(empty.model->content_note, "This file is empty.");
    EXPECT_STREQ(empty.model->content_size_text, "--");

    char report[2048];
    tolvane::launcher_model_format_content_report(verified.model.get(), report, sizeof report);
    // Just the start of the report is fixed here: the title with the verdict, then the path, then
    // the SHA-256 line.
    EXPECT_EQ(std::string(report).rfind("Quelmarch: ROM verified\nFile: " + folder.file("rom.gba") + "\nSHA-256: ", 0), 0u);
}

TEST(ContentIdentity, KnownDumpsDecideWithoutExpectedDigests) {
    WorkingFolder folder("identity_dumps");
    launcher_test::write_bytes(folder.file("rom.gba"), launcher_test::pattern_bytes(300));
    std::string sha1 = sha1_of(folder.file("rom.gba"));
    // Both entries carry the same digest and differ in the fifth field, 0 for the bad dump and 1
    // for the good one. The bad one comes first, so stopping at the first match would give the
    // wrong verdict.
    tolvane::KnownDump two[] = {{"Bad dump", nullptr, sha1.c_str(), nullptr, 0, "Redump it."},
                                {"Good dump", nullptr, sha1.c_str(), nullptr, 1, nullptr}};
    auto both = identify(folder.file("rom.gba"), "GAME BOY ADVANCE", nullptr, two, 2);
    EXPECT_EQ(both.model->content_status, tolvane::kContentVerified);
    EXPECT_STREQ(both.model->identified_as, "Good dump");
    // The good entry's digest "00" cannot match, which leaves the bad one. The note joins its
    // name, the name and digest of the wanted dump, and the advice text.
    tolvane::KnownDump wrong[] = {{"Bad dump", nullptr, sha1.c_str(), nullptr, 0, "Redump it."},
                                  {"Good dump", nullptr, "00", nullptr, 1, nullptr}};
    auto bad = identify(folder.file("rom.gba"), "GAME BOY ADVANCE", nullptr, wrong, 2);
    EXPECT_EQ(bad.model->content_status, tolvane::kContentWrong);
    EXPECT_STREQ(bad.model->content_note, "This is Bad dump. Quelmarch needs Good dump (SHA-1 00). Redump it.");
}

TEST(ContentIdentity, CopierHeadersAreSkippedOnlyForConsolesThatHaveThem) {
    WorkingFolder folder("identity_headers");
    // 524800 is 512 KiB plus 512 bytes, the size of an image with a 512-byte copier header. The
    // NES mark written next also makes it look like a file with a 16-byte header, so one file fits
    // both cases and the platform name decides.
    Bytes image = launcher_test::pattern_bytes(524800, 5);
    std::memcpy(image.data(), "NES\x1a", 4);
    launcher_test::write_bytes(folder.file("image.bin"), image);
    launcher_test::write_bytes(folder.file("from512.bin"), Bytes(image.begin() + 512, image.end()));
    launcher_test::write_bytes(folder.file("from16.bin"), Bytes(image.begin() + 16, image.end()));
    struct Case {
        const char* platform;
        std::string hashed;
    };
    // hashed names the file whose plain digest the model should report: the whole image, the image
    // without 512 bytes, or without 16.
    const Case cases[] = {{"GAME BOY ADVANCE", folder.file("image.bin")},
                          {"SUPER NINTENDO", folder.file("from512.bin")},
                          {"NINTENDO ENTERTAINMENT SYSTEM", folder.file("from16.bin")}};
    for (const Case& c : cases) {
        auto id = identify(folder.file("image.bin"), c.platform);
        EXPECT_EQ(id.model->content_sha1, sha1_of(c.hashed)) << c.platform;
    }
}

// Counts the callback's runs and is never reset, so the test compares against an earlier reading.
int g_checks = 0;
// Ignores case, so good.bin and GOOD.bin both pass. It searches the whole path, so the folder name
// must not contain the word either. The verdict travels in usable, while the return value is 1
// either way.
int fake_bios_check(const char* path, tolvane::BiosCheckResult* result) {
    ++g_checks;
    bool good = strcasestr(path, "good") != nullptr;
    result->usable = good;
    std::snprintf(result->message, sizeof result->message, "%s", good ? "Fine." : "Not a BIOS.");
    return 1;
}

TEST(ContentIdentity, BiosPicksAreCheckedAndComparedExactly) {
    WorkingFolder folder("identity_bios");
    launcher_test::write_bytes(folder.file("good.bin"), Bytes(16, 1));
    launcher_test::write_bytes(folder.file("GOOD.bin"), Bytes(16, 2));
    launcher_test::write_bytes(folder.file("other.bin"), Bytes(16, 3));
    tolvane::LauncherHostDescriptor d{};
    d.platform_name = "GAME BOY ADVANCE";
    d.bios_step = 1;
    d.bios_check = fake_bios_check;
    d.host_persists_selections = 1;
    auto model = std::make_unique<tolvane::LauncherModel>();
    tolvane::launcher_model_init(model.get(), nullptr, &d, nullptr);
    EXPECT_EQ(model->bios_ready, 0);
    tolvane::launcher_model_set_bios_path(model.get(), folder.file("good.bin").c_str());
    EXPECT_STREQ(model->settings.bios_path, folder.file("good.bin").c_str());
    EXPECT_EQ(model->bios_ready, 1);
    EXPECT_STREQ(model->bios_message, "Fine.");
    // Taken after the first pick, so the next check sees just the runs caused by picking the same
    // path again.
    int checks = g_checks;
    tolvane::launcher_model_set_bios_path(model.get(), folder.file("good.bin").c_str());
    EXPECT_EQ(g_checks, checks);  // the same pick changes nothing
    // A name differing only in case is another file here.
    tolvane::launcher_model_set_bios_path(model.get(), folder.file("GOOD.bin").c_str());
    EXPECT_GT(g_checks, checks);
    tolvane::launcher_model_set_bios_path(model.get(), folder.file("other.bin").c_str());
    EXPECT_EQ(model->bios_rejected, 1);
    EXPECT_STREQ(model->bios_message, "Not a BIOS.");
    // A rejected pick sets the flag and the message but leaves the last accepted path in the
    // settings.
    EXPECT_STREQ(model->settings.bios_path, folder.file("GOOD.bin").c_str());
}

} // namespace
