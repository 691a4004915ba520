/*
 * Checks the predicates that decide when the launcher may start a game, prepare a disc or BIOS, or
 * use its toolchain. Each test builds a model through init from a host descriptor, then changes
 * the model's fields by hand and asks again, so the answers must follow the current fields and not
 * a result stored at init. The checks within a test build on each other: a field left set by one
 * step is part of the setup of the next, so their order matters.
 */
#include "launcher/core/readiness.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher_fixture.hpp"

namespace {

using namespace tolvane;
using launcher_test::WorkingFolder;

class Readiness : public ::testing::Test {
protected:
    // The folder carries the name of the running test, so tests do not share files. The test info
    // is available here because gtest constructs the fixture while its test is current.
    WorkingFolder folder{std::string("ready_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};

    // The tests declare the descriptor before the model, so it outlives the model and whatever
    // pointers were taken from it. A null content path is accepted and gives a model with no
    // content chosen.
    std::unique_ptr<LauncherModel> init(const LauncherHostDescriptor& d, const char* content) {
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &d, content);
        return m;
    }
};

// Only the address matters to these tests: a non-null callback is one of the conditions for
// preparing a disc, as the last check of the disc test shows by clearing it.
int prepare_disc(const char*, char*, uint64_t, char*, uint64_t) { return 0; }

TEST_F(Readiness, ContentReadyNeedsAReadFileAVerifiedRomAndNoJob) {
    launcher_test::write_bytes(folder.file("game.gba"), launcher_test::pattern_bytes(4096));
    // Both files have the same size, so only their contents can tell them apart.
    launcher_test::write_bytes(folder.file("other.gba"), launcher_test::pattern_bytes(4096, 7));
    // Python computes the digest, so the launcher's own SHA-1 code is not checked against itself.
    std::string sha1 = launcher_test::python_of_file("hashlib.sha1(d).hexdigest()", folder.file("game.gba"));
    // This points into sha1, which must stay alive and unchanged while the models below use it.
    const char* expected[] = {sha1.c_str()};

    struct Case { bool digests; const char* file; bool ready; };
    const Case cases[] = {
        {false, "game.gba", true}, {false, "other.gba", true},  // nothing to check against: any readable file
        {false, "missing.gba", false},
        {true, "game.gba", true}, {true, "other.gba", false},
    };
    for (const Case& c : cases) {
        LauncherHostDescriptor d{};
        d.platform_name = "GAME BOY ADVANCE";
        d.host_persists_selections = 1;
        // Without digests other.gba counts as ready; with the one digest of game.gba it does not,
        // although it can be read just as well.
        if (c.digests) {
            d.expected_sha1 = expected;
            d.expected_sha1_count = 1;
        }
        auto m = init(d, folder.file(c.file).c_str());
        EXPECT_EQ(launcher_model_content_ready(m.get()), c.ready) << c.file << " digests " << c.digests;
        // A running job must block even the cases that were ready one line earlier, and it locks
        // mod editing too.
        m->job_running = 1;
        EXPECT_EQ(launcher_model_content_ready(m.get()), 0);
        EXPECT_EQ(launcher_model_can_edit_mods(m.get()), 0);
        m->job_running = 0;
    }

    // A patch switched on without a patch file holds PLAY back.
    LauncherHostDescriptor d{};
    d.platform_name = "GAME BOY ADVANCE";
    d.host_persists_selections = 1;
    d.offers_rom_patch = 1;
    auto m = init(d, folder.file("game.gba").c_str());
    m->settings.rom_patch_enabled = 1;
    EXPECT_EQ(launcher_model_content_ready(m.get()), 0);
    m->settings.rom_patch_enabled = 0;
    EXPECT_EQ(launcher_model_content_ready(m.get()), 1);
    // The ROM is still good at this point, so the BIOS step alone turns the answer to 0.
    m->bios_step = 1;
    m->bios_ready = 0;
    EXPECT_EQ(launcher_model_content_ready(m.get()), 0);
    EXPECT_EQ(launcher_model_content_ready(nullptr), 0);
}

TEST_F(Readiness, DiscSetsMustBeCompleteBeforePreparation) {
    std::string one = folder.file("q1.cue"), two = folder.file("q2.cue");
    launcher_test::write_text(one, "1");
    launcher_test::write_text(two, "2");
    // The file of disc 3 is not written yet, so the set starts with two of its three discs.
    const LauncherDiscSlot discs[] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}, {3, nullptr, "q3.cue"}};
    LauncherHostDescriptor d{};
    d.platform_name = "PLAYSTATION";
    d.host_persists_selections = 1;
    d.build_tools_present = 1;
    d.prepare_disc = prepare_disc;
    d.discs = discs;
    d.disc_count = 3;
    auto m = init(d, one.c_str());
    ASSERT_EQ(m->disc_count, 3);
    m->bios_step = 1;
    m->bios_ready = 1;
    m->bios_needs_prepare = 1;
    std::strcpy(m->settings.bios_path, "scph.bin");
    // Tools, callback and BIOS are in place, so the missing third disc is what blocks here.
    EXPECT_EQ(launcher_model_can_prepare_disc(m.get()), 0);
    EXPECT_STREQ(launcher_model_get_generate_blocked_reason(m.get()), "Locate every disc of the set first");
    EXPECT_EQ(launcher_model_generate_allowed(m.get()), 0);
    launcher_test::write_text(folder.file("q3.cue"), "3");
    // The override array counts from 0, so index 2 belongs to disc number 3.
    std::strcpy(m->disc_path_override[2], folder.file("q3.cue").c_str());
    EXPECT_EQ(launcher_model_can_prepare_disc(m.get()), 1);
    // A null reason means that nothing blocks, and it must agree with generate_allowed returning
    // 1.
    EXPECT_EQ(launcher_model_get_generate_blocked_reason(m.get()), nullptr);
    EXPECT_EQ(launcher_model_generate_allowed(m.get()), 1);
    EXPECT_EQ(launcher_model_can_generate(m.get()), 1);

    m->job_running = 1;
    EXPECT_EQ(launcher_model_can_prepare_disc(m.get()), 0);
    EXPECT_STREQ(launcher_model_get_generate_blocked_reason(m.get()), "Wait for the current job to finish");
    m->job_running = 0;
    // Status 3 refuses the disc for both Generate and PLAY, although the whole set is still found.
    m->disc_info.status = 3;
    EXPECT_STREQ(launcher_model_get_generate_blocked_reason(m.get()), "Disc image not accepted");
    EXPECT_EQ(launcher_model_content_ready(m.get()), 0);
    m->disc_info.status = 1;
    m->netplay_offered = 1;
    EXPECT_EQ(launcher_model_can_prepare_disc(m.get()), 0);  // netplay needs a good table of contents
    EXPECT_EQ(launcher_model_netplay_ready(m.get()), 0);
    // The flag and the title are set together, so the two checks below hold for the pair and not
    // for either one alone.
    m->disc_info.toc_netplay_ok = 1;
    std::strcpy(m->disc_info.title, "Quest");
    EXPECT_EQ(launcher_model_can_prepare_disc(m.get()), 1);
    EXPECT_EQ(launcher_model_netplay_ready(m.get()), 1);

    // The build tools are still marked present; losing the callback is enough to make Generate
    // unavailable.
    m->prepare_disc = nullptr;
    EXPECT_STREQ(launcher_model_get_generate_blocked_reason(m.get()), "Generate is unavailable (project/SDK not found)");
}

TEST_F(Readiness, BiosPredicatesAndTexts) {
    launcher_test::write_bytes(folder.file("game.gba"), launcher_test::pattern_bytes(2048));
    LauncherHostDescriptor d{};
    d.platform_name = "GAME BOY ADVANCE";
    d.host_persists_selections = 1;
    auto m = init(d, folder.file("game.gba").c_str());
    m->bios_step = 1;
    m->bios_ready = 0;
    EXPECT_EQ(launcher_model_play_needs_bios(m.get()), 0);  // no BIOS picked
    std::strcpy(m->settings.bios_path, "bios.bin");
    EXPECT_EQ(launcher_model_play_needs_bios(m.get()), 1);
    // A label settles the question while bios_ready is still 0, until a pending preparation brings
    // the need back below.
    m->bios_label = "Retail BIOS";
    EXPECT_EQ(launcher_model_play_needs_bios(m.get()), 0);
    m->bios_needs_prepare = 1;
    EXPECT_EQ(launcher_model_play_needs_bios(m.get()), 1);
    EXPECT_EQ(launcher_model_bios_needs_prepare(m.get()), 0);  // no build tools here

    EXPECT_STREQ(launcher_model_get_bios_prepare_button(nullptr), "Prepare BIOS");
    EXPECT_STREQ(launcher_model_get_bios_prepare_title(m.get()), "Prepare this BIOS");
    // An empty title counts as no title, so the default text stays.
    m->bios_prepare_title = "";
    EXPECT_STREQ(launcher_model_get_bios_prepare_title(m.get()), "Prepare this BIOS");
    m->bios_prepare_title = "Compile";
    EXPECT_STREQ(launcher_model_get_bios_prepare_title(m.get()), "Compile");
    // The first 39 characters are exactly the opening sentence; the text after it may change
    // without breaking this check.
    EXPECT_EQ(std::strncmp(launcher_model_get_bios_prepare_text(m.get()), "This BIOS is not part of the build yet.", 39), 0);

    launcher_model_show_bios_not_ready(m.get());
    EXPECT_EQ(m->bios_not_ready_prompt, 1);
    // Choosing the built-in BIOS closes the prompt and also forgets the picked path.
    launcher_model_play_with_builtin_bios(m.get());
    EXPECT_EQ(m->bios_not_ready_prompt, 0);
    EXPECT_STREQ(m->settings.bios_path, "");
    launcher_model_request_fmv_optimize(m.get());
    EXPECT_EQ(m->fmv_optimize_prompt, 0);  // no optimisation job in this build
}

TEST_F(Readiness, ToolchainReadiness) {
    LauncherHostDescriptor d{};
    d.host_persists_selections = 1;
    auto m = init(d, nullptr);
    EXPECT_EQ(launcher_model_toolchain_ready(m.get()), 1);
    EXPECT_EQ(launcher_model_toolchain_ready(nullptr), 1);
    // Until this step is switched on there is nothing to wait for, which is also why a null model
    // counts as ready.
    m->toolchain_step = 1;
    EXPECT_EQ(launcher_model_toolchain_ready(m.get()), 1) << "automatic download starts on";
    m->toolchain_download_allowed = 0;
    EXPECT_EQ(launcher_model_toolchain_ready(m.get()), 0);
    // With downloads refused, a zip chosen by hand is the other way to get the tools.
    std::strcpy(m->toolchain_zip_path, "tools.zip");
    EXPECT_EQ(launcher_model_toolchain_ready(m.get()), 1);
    m->job_running = 1;
    EXPECT_EQ(launcher_model_toolchain_ready(m.get()), 0);
    m->job_running = 0;
    // The zip path is cleared so that it cannot make the model ready; an installed toolchain with
    // a pending update then has to wait until the update is skipped.
    m->toolchain_zip_path[0] = 0;
    m->toolchain_installed = 1;
    m->toolchain_update_available = 1;
    EXPECT_EQ(launcher_model_toolchain_ready(m.get()), 0);
    m->toolchain_update_skipped = 1;
    EXPECT_EQ(launcher_model_toolchain_ready(m.get()), 1);
}

} // namespace
