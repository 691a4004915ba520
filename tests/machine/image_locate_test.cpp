/*
 * Checks how a ROM or BIOS image is found and accepted, from the test of a single file up to the
 * search through several sources. The search tries a given path, then the path remembered on the
 * first line of a small file beside the executable, then a file dialog that asks again after a
 * refused pick. Size problems refuse an image, while a digest mismatch only warns unless the
 * request says otherwise. The fixture makes the images and the request, and scripted dialogs stand
 * in for the user, so that results, messages and the remembered file can be compared exactly.
 */
#include "machine/image_locate.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

#include "common/crc32.hpp"
#include "common/sha1.hpp"

#include <gtest/gtest.h>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace gba;

// Label and pattern alternate, each ended by a NUL. The last written NUL and the literal's own
// terminator together form the empty entry that closes the list.
constexpr char kBiosFilter[] = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";

// A folder per test, so tests can run in parallel.
class ImageLocate : public ::testing::Test {
protected:
    // The remembered file lies beside the executable and not in the test's folder, so it needs a
    // name of its own per test. It is removed here as well as in TearDown because a run that was
    // cut short may have left one behind, which the search would then pick up.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = test_support::fresh_test_folder("locate");
        remember_name = std::string("locate_") + info->name() + ".cfg";
        remembered = remembered_path_file("", remember_name.c_str());
        fs::remove(remembered);
    }
    void TearDown() override { fs::remove(remembered); }

    // The contents depend only on size and seed, so the same call gives the same digests on each
    // run, and another seed gives a different image of equal size. The temporary stream closes at
    // the end of its statement, so the bytes are written out before the path is returned.
    std::string file(const char* name, size_t size, uint8_t seed = 1) {
        std::vector<char> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 13 + seed);
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        return path;
    }
    // Expected digests are computed from the file as it lies on disk, which spares the tests fixed
    // values that would change with the byte pattern.
    static std::string digest_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return tolvane::sha1_hex(tolvane::sha1_digest(b.data(), b.size()));
    }
    static uint32_t crc_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return tolvane::crc32(b.data(), b.size());
    }
    // A request without expected digests, so tests add just the check they are about. The
    // remember_file pointer comes from a fixture member and stays valid for the whole test.
    ImageLocateRequest bios_request() const {
        ImageLocateRequest r;
        r.display_name = "GBA BIOS";
        r.filter = kBiosFilter;
        r.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
        r.remember_file = remember_name.c_str();
        r.expected_size = 16384;
        r.remember = true;
        return r;
    }
    // Binary mode and reading to the end keep line endings and later lines, so a comparison
    // notices a rewrite of the file.
    std::string read_remembered() const {
        std::ifstream in(remembered, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    std::string remember_name;
    std::string remembered;
};

// Scripted dialog: hands out the picks in order, then cancels; records boxes.
struct ScriptedDialogs {
    std::vector<std::string> picks;
    size_t next = 0;
    int opened = 0;
    std::vector<std::pair<std::string, tolvane::MessageBoxIcon>> boxes;
    std::vector<std::string> titles;
    tolvane::DialogFilter filter;

    // Both lambdas work on this object through its pointer, so it has to outlive their last call.
    // Each opening is counted, including one that ends in a cancel: with one pick scripted, the
    // second opening returns nullopt.
    ImageLocateDialogs seam() {
        return {[this](const std::string& title, const tolvane::DialogFilter& f) -> std::optional<std::string> {
                    ++opened;
                    titles.push_back(title);
                    filter = f;
                    if (next < picks.size()) return picks[next++];
                    return std::nullopt;
                },
                [this](const std::string& text, const std::string& caption, tolvane::MessageBoxIcon icon) {
                    EXPECT_EQ(caption, "GBA BIOS");
                    boxes.emplace_back(text, icon);
                }};
    }
};

// Each refusal has its own wording. An empty file reports a failed read and not a size mismatch,
// although 0 is not 16384 either, and a directory counts as a file that can't be opened. The path
// is returned even on failure, but no digest is.
TEST_F(ImageLocate, VerifyRefusals) {
    ImageLocateRequest r = bios_request();
    std::string small = file("small.bin", 16383);
    std::string empty = file("empty.bin", 0);
    std::string missing = (dir / "missing.bin").string();
    struct Case { std::string path; std::string error; };
    const Case cases[] = {
        {small, "GBA BIOS size mismatch: got 16383 bytes, expected 16384 bytes."},
        {empty, "read failed: " + empty},
        {missing, "open failed: " + missing},
        {dir.string(), "open failed: " + dir.string()},
    };
    for (const Case& c : cases) {
        ImageLoadResult result = verify_rom_image(c.path, r);
        EXPECT_FALSE(result.ok) << c.path;
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.path, c.path);
        EXPECT_EQ(result.sha1, "");
    }
}

TEST_F(ImageLocate, WrongSizeIsRefusedBeforeReading) {
    // A sparse 1 GiB file: refused from its size, never read into memory.
    std::string huge = (dir / "huge.bin").string();
    std::ofstream(huge).close();
    // Extending the length writes no data, so the file takes almost no disk space. The cast comes
    // before the shift so that 1 << 30 is worked out in the type truncate expects.
    ASSERT_EQ(truncate(huge.c_str(), off_t(1) << 30), 0);
    ImageLoadResult result = verify_rom_image(huge, bios_request());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "GBA BIOS size mismatch: got 1073741824 bytes, expected 16384 bytes.");
    EXPECT_TRUE(result.bytes.empty());

    // A request of any size (the ROM's) still refuses more than 64 MiB unread,
    // and takes a file of exactly its limit.
    ImageLocateRequest any = bios_request();
    any.display_name = "game ROM";
    // An expected size of 0 accepts any length, which leaves the upper limit as the only size
    // check. Its default is 64 x 1024 x 1024 = 67108864 bytes.
    any.expected_size = 0;
    result = verify_rom_image(huge, any);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "game ROM too large: got 1073741824 bytes, at most 67108864 bytes.");
    EXPECT_TRUE(result.bytes.empty());
    any.max_size = 16;
    EXPECT_TRUE(verify_rom_image(file("sixteen.bin", 16), any).ok);
    result = verify_rom_image(file("seventeen.bin", 17), any);
    EXPECT_EQ(result.error, "game ROM too large: got 17 bytes, at most 16 bytes.");
    // A FIFO is never opened for a blocking read.
    const std::string fifo = (dir / "fifo").string();
    // Nobody opens this pipe for writing, so a blocking open would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(verify_rom_image(fifo, any).error, "open failed: " + fifo);
}

// Digests decide only whether there is a warning; the image loads in each case. A null or empty
// SHA-1 and a CRC of 0 mean that there is nothing to compare. Letter case is ignored, but the
// length must fit exactly, so one extra space or a missing character is a mismatch.
TEST_F(ImageLocate, DigestMatching) {
    std::string path = file("bios.bin", 16384);
    std::string sha1 = digest_of(path);
    uint32_t crc = crc_of(path);
    std::string upper = sha1;
    for (char& c : upper) c = char(std::toupper(c));
    std::string trailing = sha1 + " ";
    std::string short39 = sha1.substr(0, 39);

    // The table borrows its text, so upper, trailing and short39 must stay alive and unchanged
    // until the loop is done.
    struct Case { const char* what; const char* sha1; uint32_t crc; bool warns; };
    const Case cases[] = {
        {"no digests", nullptr, 0, false},
        {"empty digest", "", 0, false},
        {"uppercase", upper.c_str(), 0, false},
        {"uppercase and crc", upper.c_str(), crc, false},
        {"trailing space", trailing.c_str(), 0, true},
        {"39 characters", short39.c_str(), 0, true},
        {"crc only, wrong", nullptr, crc ^ 1, true},
        {"crc only, right", nullptr, crc, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageLocateRequest r = bios_request();
        r.expected_sha1 = c.sha1;
        r.expected_crc32 = c.crc;
        ImageLoadResult result = verify_rom_image(path, r);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.sha1, sha1);
        EXPECT_EQ(result.crc, crc);
        EXPECT_EQ(result.bytes.size(), 16384u);
        EXPECT_EQ(!result.warning.empty(), c.warns);
        EXPECT_EQ(result.error, "");
    }
}

TEST_F(ImageLocate, MismatchReportText) {
    std::string path = file("bios.bin", 16384);
    std::string sha1 = digest_of(path);
    uint32_t crc = crc_of(path);
    // Eight hex digits and the terminating NUL.
    char crc_text[9], wrong_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08X", crc);
    std::snprintf(wrong_text, sizeof wrong_text, "%08X", crc ^ 0x10);

    ImageLocateRequest r = bios_request();
    // Only the CRC is wrong here. The report still lists both digests, so the matching SHA-1
    // appears with its expected value too.
    r.expected_sha1 = sha1.c_str();
    r.expected_crc32 = crc ^ 0x10;
    std::string report = "GBA BIOS hash mismatch:\n  SHA-1 got " + sha1 + "\n        expected " + sha1 +
                         "\n  CRC32 got " + crc_text + "\n        expected " + wrong_text;
    ImageLoadResult warned = verify_rom_image(path, r);
    EXPECT_TRUE(warned.ok);
    EXPECT_EQ(warned.warning, report +
              "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.");

    // The same report moves from warning to error, without the closing sentence about proceeding,
    // and the load fails.
    r.refuse_on_mismatch = true;
    ImageLoadResult refused = verify_rom_image(path, r);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, report);
    EXPECT_EQ(refused.warning, "");

    r.expected_sha1 = "0123";
    // With no CRC to expect, the report still gives the computed one but leaves out its "expected"
    // line.
    r.expected_crc32 = 0;
    EXPECT_EQ(verify_rom_image(path, r).error,
              "GBA BIOS hash mismatch:\n  SHA-1 got " + sha1 + "\n        expected 0123\n  CRC32 got " + crc_text);
}

// Empty paths and paths that are not regular files are turned away with messages of their own, so
// a directory reads differently here than in verify_rom_image, where it is "open failed".
TEST_F(ImageLocate, ResolvePath) {
    ImageLocateRequest r = bios_request();
    ImageLoadResult empty = rom_resolve_path("", r);
    EXPECT_EQ(empty.error, "GBA BIOS: no file selected.");
    EXPECT_EQ(empty.path, "");
    for (std::string path : {dir.string(), (dir / "missing.bin").string()}) {
        ImageLoadResult result = rom_resolve_path(path, r);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.path, path);
        EXPECT_EQ(result.error, "GBA BIOS: file is missing or is not a regular file.");
    }
    EXPECT_TRUE(rom_resolve_path(file("bios.bin", 16384), r).ok);
}

TEST_F(ImageLocate, RememberedFileSitsBesideTheExecutable) {
    // On Linux this link leads to the running binary, whatever name or folder it was started with.
    fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(fs::path(remembered), exe.parent_path() / remember_name);
    EXPECT_EQ(remembered_path_file("somewhere/else/program", "x.cfg"), (exe.parent_path() / "x.cfg").string())
        << "the program name given by the starter does not move the file";
}

// For a given path the mismatch comes back only in result.warning: no box is shown, and the path
// is still saved. A dialog pick with the same kind of mismatch does show a box.
TEST_F(ImageLocate, GivenPathWithMismatchIsAcceptedSilentlyAndRemembered) {
    std::string path = file("bios.bin", 16384);
    ImageLocateRequest r = bios_request();
    r.expected_sha1 = "0000000000000000000000000000000000000000";
    ScriptedDialogs d;
    ImageLoadResult result = locate_rom_image(path, r, "", d.seam());
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.warning.empty());
    EXPECT_EQ(d.opened, 0);
    EXPECT_TRUE(d.boxes.empty());
    EXPECT_EQ(read_remembered(), path + "\n");
    EXPECT_FALSE(fs::exists(remembered + ".tmp"));
}

// A path given relative to the working folder is remembered absolute, so a
// program started from another folder finds the same file.
TEST_F(ImageLocate, RememberedPathsAreAbsolute) {
    const std::string path = file("bios.bin", 16384);
    const fs::path cwd = fs::current_path();
    // Three spellings of one file: plainly relative, relative with a detour through "." and "..",
    // and absolute. All must be saved as the same normalized text, so normalizing has to go along
    // with making the path absolute.
    const std::string given[] = {fs::relative(path, cwd).string(),
                                 (fs::relative(dir, cwd) / "." / ".." / dir.filename() / "bios.bin").string(), path};
    for (const std::string& g : given) {
        ASSERT_TRUE(locate_rom_image(g, bios_request(), "", ScriptedDialogs{}.seam()).ok) << g;
        EXPECT_EQ(read_remembered(), fs::path(path).lexically_normal().string() + "\n") << g;
    }
}

TEST_F(ImageLocate, RefusedGivenPathFallsBackToRememberedWithoutRewrite) {
    std::string good = file("bios.bin", 16384);
    // The carriage return must be dropped before the path is used, and the second line is ignored.
    // Both also act as markers: a rewrite would leave just the path and one newline, as a
    // successful given path does.
    std::ofstream(remembered, std::ios::binary) << good << "\r\n" << "second line\n";
    ScriptedDialogs d;
    const std::string small = file("small.bin", 100), missing = (dir / "missing.bin").string();
    const struct {
        std::string given;
        std::string line;  // one line naming both paths
    } cases[] = {
        {dir.string(), "GBA BIOS: given path " + dir.string() + " refused: open failed: " + dir.string()},
        {small, "GBA BIOS: given path " + small + " refused: GBA BIOS size mismatch: got 100 bytes, expected 16384 bytes."},
        {missing, "GBA BIOS: given path " + missing + " does not exist"},
    };
    for (const auto& c : cases) {
        ImageLoadResult result;
        // The result is assigned inside the lambda because capture_output hands back the captured
        // text, not the value of the call.
        const std::string err =
            test_support::capture_output([&] { result = locate_rom_image(c.given, bios_request(), "", d.seam()); }).err;
        EXPECT_TRUE(result.ok) << c.given;
        EXPECT_EQ(result.path, good);
        EXPECT_EQ(err, c.line + "; using the remembered " + good + " instead\n");
    }
    EXPECT_EQ(d.opened, 0);
    EXPECT_EQ(read_remembered(), good + "\r\nsecond line\n") << "the remembered file is not rewritten";
}

TEST_F(ImageLocate, WithoutADialogTheFileIsMissing) {
    const std::string missing = (dir / "missing.bin").string();
    ImageLocateDialogs headless = ScriptedDialogs{}.seam();
    // A null open_file is what tells the search that no dialog can be shown, so it ends with an
    // error instead of asking.
    headless.open_file = nullptr;
    ImageLoadResult result;
    const std::string err = test_support::capture_output([&] {
        result = locate_rom_image(missing, bios_request(), "", headless);
    }).err;
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "GBA BIOS: file is missing (no usable given or remembered path, and no file dialog in a headless run).");
    EXPECT_EQ(err, "GBA BIOS: given path " + missing + " does not exist\n");
    // With no path given at all the error is the same as for one that doesn't exist.
    result = locate_rom_image("", bios_request(), "", headless);
    EXPECT_EQ(result.error,
              "GBA BIOS: file is missing (no usable given or remembered path, and no file dialog in a headless run).");
}

TEST_F(ImageLocate, EmptyRememberedLineGoesToTheDialog) {
    // An empty first line, and a FIFO in the file's place (never waited on).
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "empty line");
        // mkfifo fails if the name is already taken, so the file from the first round has to go
        // first.
        fs::remove(remembered);
        if (fifo) {
            ASSERT_EQ(::mkfifo(remembered.c_str(), 0600), 0);
        } else {
            // The second line names a good image on purpose: if the search read past the empty
            // first line, the result would be ok and no dialog would open.
            std::ofstream(remembered) << "\n" << file("bios.bin", 16384) << "\n";
        }
        ScriptedDialogs d;
        ImageLoadResult result = locate_rom_image("", bios_request(), "", d.seam());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(d.opened, 1);
        EXPECT_EQ(result.error, "GBA BIOS: no file selected (dialog cancelled).");
    }
}

// One refused pick and one cancel make two openings but a single error box. The cancel decides the
// result, so the refused file shows up neither in error nor in path, and nothing is remembered.
TEST_F(ImageLocate, RefusedPickAsksAgainThenCancelWritesNothing) {
    ScriptedDialogs d;
    d.picks = {file("small.bin", 16383)};
    ImageLoadResult result = locate_rom_image("", bios_request(), "", d.seam());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "GBA BIOS: no file selected (dialog cancelled).");
    EXPECT_EQ(result.path, "");
    EXPECT_EQ(d.opened, 2);
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_EQ(d.boxes[0].first,
              "GBA BIOS size mismatch: got 16383 bytes, expected 16384 bytes.\n\nPlease pick a different file.");
    EXPECT_EQ(d.boxes[0].second, tolvane::MessageBoxIcon::error);
    EXPECT_FALSE(fs::exists(remembered));
    EXPECT_EQ(d.titles[0], "Select your GBA BIOS dump (gba_bios.bin)");
    // The NUL-separated filter text reaches the dialog split into pairs of label and pattern, in
    // its original order.
    tolvane::DialogFilter filter = {{"GBA BIOS (*.bin;*.BIN)", "*.bin;*.BIN"}, {"All Files (*.*)", "*.*"}};
    EXPECT_EQ(d.filter, filter);
}

TEST_F(ImageLocate, PickWithWarningShowsOneBoxThenRemembers) {
    ScriptedDialogs d;
    std::string path = file("bios.bin", 16384);
    d.picks = {path};
    ImageLocateRequest r = bios_request();
    // Any non-zero value other than the file's real CRC would do, since 0 would switch the
    // comparison off.
    r.expected_crc32 = 1;
    ImageLoadResult result = locate_rom_image("", r, "", d.seam());
    EXPECT_TRUE(result.ok);
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_EQ(d.boxes[0].first, result.warning);
    EXPECT_EQ(d.boxes[0].second, tolvane::MessageBoxIcon::warning);
    EXPECT_EQ(read_remembered(), path + "\n");
}

TEST_F(ImageLocate, WithoutRememberNothingIsReadOrWritten) {
    // This remembered image would pass the check, so only the remember flag keeps it from being
    // used. The pick gets another seed and name, which lets the path show which source won, and
    // the file must still name bios.bin afterwards.
    std::ofstream(remembered) << file("bios.bin", 16384) << "\n";
    ImageLocateRequest r = bios_request();
    r.remember = false;
    ScriptedDialogs d;
    d.picks = {file("other.bin", 16384, 7)};
    ImageLoadResult result = locate_rom_image("", r, "", d.seam());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.path, d.picks[0]);
    EXPECT_EQ(read_remembered(), (dir / "bios.bin").string() + "\n");
}

} // namespace
