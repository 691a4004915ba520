/*
 * Checks that IPS and BPS patches are applied to ROM bytes in memory, and then the launcher steps
 * built on that: a patched copy in the cache for launching, and an MSU-1 copy beside the ROM.
 * Patches come from a separate Python writer or are spelled out byte by byte, so the reader is not
 * tested against its own idea of the formats. PatchModel and Msu1Model write a ROM file first and
 * then initialise a launcher model on it. The tests call the launcher functions on that model and
 * compare its fields, its messages and the files left on disk.
 */
#include "launcher/core/rom_patch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/display_settings.hpp"
#include "launcher/core/launcher_digest.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher_fixture.hpp"

namespace {

using launcher_test::WorkingFolder;
using Bytes = std::vector<uint8_t>;

// Runs the independent patch writer of the test sources.
void write_patch(const std::string& arguments) {
    // The macro must give the path of a script that python3 can run.
    const std::string script = HARROWFEN_PATCH_WRITER;
    // The arguments reach the shell as they are, so callers put their own quotes around paths. A
    // failed ASSERT leaves only this helper; the calling test runs on and fails at its next check.
    ASSERT_EQ(std::system(("python3 '" + script + "' " + arguments).c_str()), 0) << arguments;
}

// Going through char does not change the data: 0xde may be held as -34 in the string, and the
// conversion to uint8_t makes it 0xde again.
Bytes read_bytes(const std::string& path) {
    std::string text = launcher_test::read_text(path);
    return Bytes(text.begin(), text.end());
}

// The tests reuse one output vector across calls, so a successful call must replace what an
// earlier one left there.
bool apply(const Bytes& source, const Bytes& patch, Bytes& out) {
    return tolvane::apply_rom_patch(source.data(), source.size(), patch.data(), patch.size(), out);
}

TEST(RomPatch, IpsRecordsRunsAndGrowth) {
    WorkingFolder folder("patch_ips");
    // The ROM is 0x100000 bytes long, so the first record starts exactly at its end and grows it
    // by four bytes to 0x100004. The run fills 0x10 to 0x13 with aa, and the last record then
    // overwrites 0x11.
    Bytes rom = launcher_test::pattern_bytes(1 << 20);
    write_patch("ips '" + folder.file("grow.ips") + "' 100000:deadbeef 10:run:4:aa 11:01");
    Bytes out;
    ASSERT_TRUE(apply(rom, read_bytes(folder.file("grow.ips")), out));
    ASSERT_EQ(out.size(), 0x100004u);
    EXPECT_EQ(Bytes(out.begin() + 0x100000, out.end()), (Bytes{0xde, 0xad, 0xbe, 0xef}));
    EXPECT_EQ(Bytes(out.begin() + 0x10, out.begin() + 0x14), (Bytes{0xaa, 0x01, 0xaa, 0xaa}));  // later record wins
    // From 0x14 up to the old end nothing was patched, so these bytes must equal the source.
    EXPECT_TRUE(std::equal(rom.begin() + 0x14, rom.end(), out.begin() + 0x14));

    // The source has 16 bytes and the record puts two bytes at 0x200, so the output ends at 0x202
    // and the bytes from 0x10 to 0x1ff belong to neither.
    write_patch("ips '" + folder.file("gap.ips") + "' --ips32 200:0102");
    ASSERT_TRUE(apply(Bytes(16, 7), read_bytes(folder.file("gap.ips")), out));
    ASSERT_EQ(out.size(), 0x202u);
    EXPECT_EQ(out[15], 7);
    EXPECT_EQ(out[16], 0);  // the gap past the old end is zeroed
    EXPECT_EQ(out[0x201], 2);
}

TEST(RomPatch, IpsMarkerAndTruncation) {
    WorkingFolder folder("patch_ips_cut");
    Bytes rom(64, 0x11), out;
    // An offset of "EOF" ends the patch: the record after it is never read.
    Bytes eof_offset{'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F', 0, 1, 0x22};
    // Read as a record, these bytes would put 0x22 at offset 0x454f46 and grow the 64-byte ROM to
    // several megabytes. An unchanged result shows that the marker was honoured.
    ASSERT_TRUE(apply(rom, eof_offset, out));
    EXPECT_EQ(out, rom);
    write_patch("ips '" + folder.file("whole.ips") + "' 4:aabbcc");
    Bytes whole = read_bytes(folder.file("whole.ips"));
    // This success fills the output, so finding it empty after the first refusal shows that a
    // refused patch clears it.
    ASSERT_TRUE(apply(rom, whole, out));
    // Cut inside the record, or after it with the marker missing: refused whole.
    for (size_t keep : {whole.size() - 4, whole.size() - 3, whole.size() - 1}) {
        // The whole patch has 16 bytes: 5 of header, 8 of record and 3 of end marker. Keeping 12
        // loses the last data byte, 13 loses the marker, and 15 leaves only two of its letters.
        Bytes cut(whole.begin(), whole.begin() + long(keep));
        EXPECT_FALSE(apply(rom, cut, out)) << keep;
        EXPECT_TRUE(out.empty());
    }
    // A header without the end marker is refused too; it does not count as a patch with no
    // changes.
    EXPECT_FALSE(apply(rom, Bytes{'P', 'A', 'T', 'C', 'H'}, out));
    EXPECT_FALSE(apply(rom, Bytes{'N', 'O', 'P', 'E', '!', 0, 0, 0}, out));
    // A record ending past the 32 MiB cartridge space is refused, not allocated.
    write_patch("ips '" + folder.file("huge.ips") + "' --ips32 ffff0000:00");
    EXPECT_FALSE(apply(rom, read_bytes(folder.file("huge.ips")), out));
}

TEST(RomPatch, BpsRoundTripAndChecks) {
    WorkingFolder folder("patch_bps");
    Bytes source = launcher_test::pattern_bytes(5000, 4);
    Bytes target = source;
    target.resize(6000, 0x5a);  // a run: TargetCopy from one byte behind
    // Flipping every bit makes each of these 40 bytes differ from the source at the same position,
    // so copying the source straight through cannot produce the target.
    for (size_t i = 100; i < 140; ++i) target[i] ^= 0xff;
    launcher_test::write_bytes(folder.file("source.bin"), source);
    launcher_test::write_bytes(folder.file("target.bin"), target);
    write_patch("bps '" + folder.file("source.bin") + "' '" + folder.file("target.bin") + "' '" +
                folder.file("p.bps") + "'");
    Bytes patch = read_bytes(folder.file("p.bps")), out;
    ASSERT_TRUE(apply(source, patch, out));
    EXPECT_EQ(out, target);
    EXPECT_EQ(tolvane::rom_patch_format(patch.data(), patch.size()), 3);

    Bytes other = source;
    // The length stays the same, so the refusal has to come from the source checksum that a BPS
    // patch carries.
    other[0] ^= 1;
    EXPECT_FALSE(apply(other, patch, out));
    Bytes damaged = patch;
    // One flipped bit in the patch is enough, because BPS also stores a checksum of the patch
    // itself.
    damaged[8] ^= 1;
    EXPECT_FALSE(apply(source, damaged, out));
    // 18 bytes is one short of the smallest BPS layout: 4 for the marker, at least 3 for the three
    // sizes and 12 for the checksums.
    EXPECT_FALSE(apply(source, Bytes(patch.begin(), patch.begin() + 18), out));

    // A 22-byte patch asking for a terabyte of output is refused before allocating.
    write_patch("bps-header '" + folder.file("huge.bps") + "' 0 1099511627776");
    Bytes huge = read_bytes(folder.file("huge.bps"));
    // A null source of length 0 matches the source size of 0 given to the writer, which leaves the
    // output size of 2 to the power 40 as the reason to refuse.
    EXPECT_FALSE(tolvane::apply_rom_patch(nullptr, 0, huge.data(), huge.size(), out));
}

// Puts a launcher model on a ROM file with patching offered and a cache folder that exists. No
// expected digest is given, so tests that need a verified ROM set content_status themselves.
struct PatchModel {
    std::unique_ptr<tolvane::LauncherModel> model = std::make_unique<tolvane::LauncherModel>();
    PatchModel(const WorkingFolder& folder, const Bytes& rom, const char* rom_name) {
        // The ROM must be on disk before the model is initialised, because its content is judged
        // there.
        launcher_test::write_bytes(folder.file(rom_name), rom);
        tolvane::LauncherHostDescriptor d{};
        d.platform_name = "GAME BOY ADVANCE";
        d.offers_rom_patch = 1;
        std::filesystem::create_directories(folder.file("cache"));
        // The descriptor and the model hold plain pointers into this string, so it is a member and
        // must not change after construction.
        cache = folder.file("cache");
        d.patch_cache_dir = cache.c_str();
        tolvane::launcher_model_init(model.get(), nullptr, &d, folder.file(rom_name).c_str());
        model->patch_cache_dir = cache.c_str();
    }
    std::string cache;
};

TEST(RomPatch, PrepareWritesTheCacheFileAndLaunchDigests) {
    WorkingFolder folder("patch_prepare");
    Bytes rom = launcher_test::pattern_bytes(1 << 16);
    PatchModel p(folder, rom, "game.gba");
    auto* m = p.model.get();
    ASSERT_EQ(m->content_status, tolvane::kContentNotVerified);  // no expected digest: not verified
    write_patch("ips '" + folder.file("fix.ips") + "' 20:0102");
    m->settings.rom_patch_enabled = 1;
    tolvane::launcher_copy_text(m->settings.rom_patch_path, folder.file("fix.ips").c_str());
    // Patching is switched on and the patch exists, but an unverified ROM is refused before
    // anything else is tried.
    EXPECT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 0);
    EXPECT_STREQ(m->rom_patch_message, "The source ROM must verify before applying a patch.");
    m->content_status = tolvane::kContentVerified;  // as an expected digest would have it

    ASSERT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 1) << m->rom_patch_message;
    std::string rom_sha1 = launcher_test::python_of_file("hashlib.sha1(d).hexdigest()", folder.file("game.gba"));
    std::string patch_sha1 = launcher_test::python_of_file("hashlib.sha1(d).hexdigest()", folder.file("fix.ips"));
    // The name joins the digests of the ROM and of the patch and keeps the ROM's extension, so a
    // different ROM or patch gets its own cache file.
    std::string cache = folder.file("cache/" + rom_sha1 + "-" + patch_sha1 + ".gba");
    EXPECT_STREQ(m->patched_rom_path, cache.c_str());
    // The launch digests describe the patched file, while launch_rom_cfg_text below still names
    // the ROM the player chose.
    EXPECT_EQ(launcher_test::python_of_file("hashlib.sha1(d).hexdigest()", cache), m->settings.launch_rom_sha1);
    EXPECT_EQ(launcher_test::python_of_file("'%08x' % zlib.crc32(d)", cache), m->settings.launch_rom_crc32);
    EXPECT_STREQ(m->settings.launch_rom_cfg_text, folder.file("game.gba").c_str());
    EXPECT_STREQ(tolvane::launcher_model_get_launch_content_path(m), cache.c_str());
    EXPECT_STREQ(m->rom_patch_message, "Patch prepared.");
    EXPECT_FALSE(std::filesystem::exists(cache + ".tmp"));

    // The same ROM and patch that just worked are refused once the result has to match another
    // digest.
    m->expected_patched_sha1 = "0000000000000000000000000000000000000000";
    EXPECT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 0);
    EXPECT_STREQ(m->rom_patch_message, "This executable was built for a different patch release.");
    // Cleared so that the next refusal can only come from the changed ROM.
    m->expected_patched_sha1 = nullptr;

    // The ROM changed on disk after it verified: not patched under the old identity.
    Bytes changed = rom;
    // content_status still says verified, so the change is noticed only if the file itself is read
    // and checked again.
    changed[0] ^= 1;
    launcher_test::write_bytes(folder.file("game.gba"), changed);
    EXPECT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 0);
    EXPECT_STREQ(m->rom_patch_message, "The source ROM must verify before applying a patch.");

    // With patching off there is nothing to prepare, which counts as success even with the changed
    // ROM. The path and digest of the earlier run must be cleared, or the launch would still use
    // them.
    m->settings.rom_patch_enabled = 0;
    EXPECT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 1);
    EXPECT_STREQ(m->patched_rom_path, "");
    EXPECT_STREQ(m->settings.launch_rom_sha1, "");
}

// Each step removes the cause of the refusal before it, so the messages appear in the order in
// which the conditions are checked.
TEST(RomPatch, PrepareMessages) {
    WorkingFolder folder("patch_messages");
    Bytes rom = launcher_test::pattern_bytes(4096, 2);
    PatchModel p(folder, rom, "game.extension-too-long");
    auto* m = p.model.get();
    m->content_status = tolvane::kContentVerified;
    m->settings.rom_patch_enabled = 1;
    EXPECT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 0);
    EXPECT_STREQ(m->rom_patch_message, "Patch file or cache directory is unavailable.");
    tolvane::launcher_copy_text(m->settings.rom_patch_path, folder.file("missing.ips").c_str());
    EXPECT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 0);
    EXPECT_STREQ(m->rom_patch_message, "Could not read the source ROM or patch file.");
    // The record announces nine bytes for offset 1, but the patch ends right after the length.
    launcher_test::write_bytes(folder.file("bad.ips"), Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 9});
    tolvane::launcher_copy_text(m->settings.rom_patch_path, folder.file("bad.ips").c_str());
    EXPECT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 0);
    EXPECT_STREQ(m->rom_patch_message, "Patch rejected: wrong source, invalid data, or checksum failure.");
    write_patch("ips '" + folder.file("ok.ips") + "' 0:ff");
    tolvane::launcher_copy_text(m->settings.rom_patch_path, folder.file("ok.ips").c_str());
    ASSERT_EQ(tolvane::launcher_model_prepare_patched_rom(m), 1);
    // The ROM's extension is too long to be kept, so the cache file falls back to .rom; the last
    // four characters are compared.
    EXPECT_EQ(std::string(m->patched_rom_path).substr(std::strlen(m->patched_rom_path) - 4), ".rom");
}

} // namespace

namespace {

// A model whose host offers an MSU-1 patch for the ROM it expects.
struct Msu1Model {
    std::unique_ptr<tolvane::LauncherModel> model = std::make_unique<tolvane::LauncherModel>();
    std::string patch;
    // The ROM on disk and the expected dump are separate arguments: the CRC-32 comes from the
    // expected bytes, so passing different ones makes the file an unexpected dump. The patch has a
    // fixed name, so all models in one folder share it.
    Msu1Model(const WorkingFolder& folder, const Bytes& rom, const Bytes& expected, const char* rom_name) {
        launcher_test::write_bytes(folder.file(rom_name), rom);
        patch = folder.file("msu1.ips");
        tolvane::LauncherHostDescriptor d{};
        d.platform_name = "SUPER NINTENDO";
        d.offers_msu1 = 1;
        d.msu1_patch_path = patch.c_str();
        d.has_expected_crc32 = 1;
        d.expected_crc32 = tolvane::launcher_crc32(expected.data(), expected.size());
        tolvane::launcher_model_init(model.get(), nullptr, &d, folder.file(rom_name).c_str());
    }
};

} // namespace

TEST(RomPatch, Msu1PromptOnlyForTheExpectedDumpAndPatchROMSwitchesToThePatchedCopy) {
    WorkingFolder folder("patch_msu1");
    const Bytes rom = launcher_test::pattern_bytes(4096, 3);
    // The patch is written before the models so that it is already there when they decide about
    // the prompt.
    write_patch("ips '" + folder.file("msu1.ips") + "' 10:cafe");

    Msu1Model other(folder, rom, Bytes(16, 1), "other.sfc");
    EXPECT_FALSE(other.model->msu1_prompt_visible) << "another dump gets no prompt";

    Msu1Model p(folder, rom, rom, "game.sfc");
    auto* m = p.model.get();
    ASSERT_TRUE(m->msu1_prompt_visible);
    tolvane::launcher_model_write_msu1_rom(m);
    const std::string patched = folder.file("game.msu1.sfc");
    EXPECT_STREQ(m->content_path, patched.c_str());
    EXPECT_FALSE(m->msu1_prompt_visible) << "the block is gone once the patched copy is chosen";
    Bytes expected = rom;
    // The record 10:cafe changes just these two bytes, at 0x10 and 0x11.
    expected[0x10] = 0xca;
    expected[0x11] = 0xfe;
    EXPECT_EQ(read_bytes(patched), expected);
    EXPECT_EQ(read_bytes(folder.file("game.sfc")), rom) << "the original is never modified";
    EXPECT_FALSE(std::filesystem::exists(patched + ".tmp"));

    // A patch that does not apply leaves the prompt and the content as they were.
    Msu1Model broken(folder, rom, rom, "broken.sfc");
    // Three bytes cannot hold the PATCH header. This overwrites the patch file shared with the
    // models above, so it has to come after their checks.
    launcher_test::write_bytes(broken.patch, Bytes{'P', 'A', 'T'});
    tolvane::launcher_model_write_msu1_rom(broken.model.get());
    EXPECT_TRUE(broken.model->msu1_prompt_visible);
    EXPECT_STREQ(broken.model->content_path, folder.file("broken.sfc").c_str());
    EXPECT_FALSE(std::filesystem::exists(folder.file("broken.msu1.sfc")));

    // Skipping hides it for good: choosing the ROM again does not bring it back.
    tolvane::launcher_model_skip_msu1_patch(broken.model.get());
    // Choosing the content again repeats the decision about the prompt, with the patch offer and
    // the matching ROM unchanged.
    tolvane::launcher_model_set_content(broken.model.get(), folder.file("broken.sfc").c_str());
    EXPECT_FALSE(broken.model->msu1_prompt_visible);
}

TEST(RomPatch, Msu1CopySitsBesideTheRomWithMsu1BeforeTheExtension) {
    const struct {
        const char* rom;
        const char* patched;
    } cases[] = {
        {"/roms/name.sfc", "/roms/name.msu1.sfc"},
        {"C:\\roms\\name.smc", "C:\\roms\\name.msu1.smc"},
        {"/roms/name", "/roms/name.msu1"},
        {"/roms.d/name", "/roms.d/name.msu1"},  // the folder's dot is not the name's
        {"name.v1.sfc", "name.v1.msu1.sfc"},
    };
    // The insert goes before the last dot of the file name, or at its end if it has none. Both
    // kinds of slash end the folder part, so in /roms.d/name the dot is skipped, and name.v1.sfc
    // is split at its second dot.
    for (const auto& c : cases) EXPECT_EQ(tolvane::msu1_rom_path(c.rom), c.patched) << c.rom;
}
