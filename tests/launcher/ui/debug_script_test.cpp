/*
 * Checks the launcher's debug scripts, in which semicolons separate commands that are carried out
 * over successive frames. Parsing is tested on the resulting command list alone. The ScriptSteps
 * tests parse a script and then step it against a model, so they can tell on which frame a command
 * took effect or the launcher was ended. The resource import tests put a mod table behind the
 * model and read the started job from the global g_launcher_job, ending the job before the next
 * case.
 */
#include "launcher/ui/debug_script.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_job.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "mods/mod_service_table.hpp"

using namespace tolvane;

namespace {

// Parses a script and copies out just the first count commands. It also checks that a script is
// active exactly when it holds at least one command.
std::vector<std::string> commands(const char* text) {
    auto script = std::make_unique<DebugScript>();
    debug_script_parse(script.get(), text);
    EXPECT_EQ(script->active, script->count > 0);
    return std::vector<std::string>(script->commands, script->commands + script->count);
}

// many(3) gives "wait:0;wait:1;wait:2;". The numbers show which commands were kept.
std::string many(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "wait:" + std::to_string(i) + ";";
    return s;
}

} // namespace

TEST(DebugScript, SplitsIntoCommands) {
    struct Case {
        const char* script;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {";;  ;", {}},
        {"wait:2;shot:out/dash.png", {"wait:2", "shot:out/dash.png"}},
        {"   view:mods;;quit;", {"view:mods", "quit"}},
        {"\tview:mods", {"\tview:mods"}},  // only spaces are blanks
        {"text:a b ", {"text:a b "}},
    };
    // A null pointer must not be streamed as text, so the message uses a substitute for it.
    for (const Case& c : cases) EXPECT_EQ(commands(c.script), c.expected) << (c.script ? c.script : "(null)");
}

TEST(DebugScript, KeepsTheFirst64Commands) {
    // Six more than fit: wait:64 to wait:69 are dropped without disturbing the ones before them.
    std::string script = many(70);
    std::vector<std::string> kept = commands(script.c_str());
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.front(), "wait:0");
    EXPECT_EQ(kept.back(), "wait:63");
}

class ScriptSteps : public ::testing::Test {
protected:
    void SetUp() override { model = std::make_unique<LauncherModel>(); }
    // Frame numbers (from 1) on which the step ended the launcher, and the views seen per frame.
    int run(const char* text, std::vector<int>* views = nullptr) {
        debug_script_parse(&script, text);
        // The limit of 100 frames keeps a script that does not end from hanging the test; 0 is
        // returned in that case.
        for (int frame = 1; frame <= 100; ++frame) {
            int end = debug_script_step(&script, nullptr, model.get());
            // Recorded after the step and before the return, so the ending frame has an entry too.
            if (views) views->push_back(model->view);
            if (end) return frame;
        }
        return 0;
    }
    // A member, so that a test can also parse and step it by hand and look at its position.
    DebugScript script;
    std::unique_ptr<LauncherModel> model;
};

TEST_F(ScriptSteps, OneCommandPerFrameAndWaitsCountFrames) {
    std::vector<int> views;
    // view on frame 1, wait: on frame 2 and two waited frames, the credits view
    // on frame 5, the end on frame 6.
    EXPECT_EQ(run("view:settings;wait:2;view:credits", &views), 6);
    EXPECT_EQ(views, (std::vector<int>{kViewSettings, kViewSettings, kViewSettings, kViewSettings, kViewCredits,
                                       kViewCredits}));
}

TEST_F(ScriptSteps, ViewNames) {
    struct Case {
        const char* script;
        int view;
    } cases[] = {
        {"view:settings", kViewSettings}, {"view:controller", kViewController}, {"view:mods", kViewMods},
        {"  view:mods", kViewMods},       {"view:Mods", kViewDashboard},        {"view:credits", kViewCredits},
        {"view:assist_tools", kViewAssistTools}, {"view:netplay_mode", kViewNetplayMode},
        {"view:", kViewDashboard},
    };
    for (const Case& c : cases) {
        // A new model starts on the dashboard. Names that match no view, such as "Mods" with a
        // capital or an empty one, must leave it there, and a view from an earlier case would hide
        // that.
        model = std::make_unique<LauncherModel>();
        run(c.script);
        EXPECT_EQ(model->view, c.view) << c.script;
    }
}

TEST_F(ScriptSteps, QuitEndsAtOnceAndAnEndedModelStopsTheScript) {
    // The quit ends the launcher on its own frame, so view:settings is not reached. A script that
    // just runs out ends one frame after its last command.
    EXPECT_EQ(run("quit;view:settings"), 1);
    EXPECT_EQ(model->view, kViewDashboard);
    // Once the model has an action, a step returns 0 and runs nothing, even though a new script is
    // waiting.
    model->launcher_action = kActionPlay;
    debug_script_parse(&script, "view:settings");
    EXPECT_EQ(debug_script_step(&script, nullptr, model.get()), 0);
    EXPECT_EQ(model->view, kViewDashboard);
}

TEST_F(ScriptSteps, WithoutAModelPageCommandsWait) {
    debug_script_parse(&script, "view:settings;wait:1");
    // Without a model the view command cannot be carried out, so the step keeps its place in the
    // script and tries again on the next frame.
    EXPECT_EQ(debug_script_step(&script, nullptr, nullptr), 0);
    EXPECT_EQ(script.next, 0) << "a view: command is left for a frame with the model";
    EXPECT_EQ(debug_script_step(&script, nullptr, model.get()), 0);
    EXPECT_EQ(model->view, kViewSettings);
    // A wait needs no model: the position moves from 1 to 2 although none is given.
    EXPECT_EQ(debug_script_step(&script, nullptr, nullptr), 0);
    EXPECT_EQ(script.next, 2) << "wait: runs without a model";
}

TEST_F(ScriptSteps, UnknownCommandsAreReportedAndSkipped) {
    testing::internal::CaptureStderr();
    // The unknown command uses up frame 1, the view is set on frame 2 and the script ends on frame
    // 3.
    EXPECT_EQ(run("frobnicate;view:settings"), 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] unknown command: frobnicate\n"), std::string::npos) << err;
    EXPECT_EQ(model->view, kViewSettings);
}

TEST(DebugScreenshot, RefusesAnEmptySize) {
    // One bad side is enough for a refusal: here the width is zero, below the height is negative.
    EXPECT_EQ(debug_screenshot("unused.png", 0, 10), 0);
    EXPECT_EQ(debug_screenshot("unused.png", 10, -1), 0);
}

namespace {

// Two features; the import operation only needs to be offered.
int32_t fake_get_feature(void*, int32_t index, ModFeatureInfo* out) {
    // Just indexes 0 and 1 exist; returning 0 tells the caller there is no such feature.
    if (index < 0 || index > 1) return 0;
    *out = ModFeatureInfo{};
    // The index goes into both ids, so the job shows which feature was selected: index 1 gives
    // pkg.1 and feature-1.
    std::snprintf(out->package_id, sizeof out->package_id, "pkg.%d", index);
    std::snprintf(out->feature_id, sizeof out->feature_id, "feature-%d", index);
    return 1;
}

int32_t fake_import(void*, const char*, const char*, const char*, const char*, const char*,
                    void (*)(void*, float, const char*), void*, char*, uint64_t) {
    return 1;
}

} // namespace

TEST_F(ScriptSteps, ResourceImportStartsAJobForTheSelectedFeature) {
    ModServiceTable table{};
    table.get_feature = fake_get_feature;
    // The import is offered by this entry being set; in a table without it no job would start.
    table.import_content = fake_import;
    struct Case {
        const char* script;
        bool starts;
        const char* package;
        const char* resource;
        const char* file;
    } cases[] = {
        {"mod-select:1;resource-import:music:/tmp/track 1.pcm", true, "pkg.1", "music", "/tmp/track 1.pcm"},
        {"resource-import:voices:c:/x.wav", true, "pkg.0", "voices", "c:/x.wav"},  // the first ":" ends the id
        {"mod-select:5;resource-import:music:/tmp/a", false, "", "", ""},  // no such feature
        {"resource-import:music", false, "", "", ""},                      // no path separator
        {"mod-select:0", false, "", "", ""},
    };
    for (const Case& c : cases) {
        // Starting over puts the selection back to feature 0, which the case without a mod-select
        // relies on.
        model = std::make_unique<LauncherModel>();
        model->mod_table = &table;
        launcher_copy_text(model->content_path, "/tmp/game.gba");
        run(c.script);
        EXPECT_EQ(model->job_running != 0, c.starts) << c.script;
        // The job is global and may still hold values from an earlier case, so it is read just
        // when this case started one.
        if (c.starts) {
            EXPECT_STREQ(g_launcher_job.package_id, c.package) << c.script;
            // Skips the four characters of "pkg.", so "pkg.1" leaves "1" and the expected id is
            // feature-1.
            EXPECT_STREQ(g_launcher_job.feature_id, std::string("feature-").append(c.package + 4).c_str());
            EXPECT_STREQ(g_launcher_job.resource_id, c.resource) << c.script;
            EXPECT_STREQ(g_launcher_job.import_path, c.file) << c.script;
        }
        // Ends the job while its model still exists, before the next case replaces it. It is also
        // called when no job was started.
        launcher_model_end_job(model.get());
    }
}

TEST_F(ScriptSteps, ResourceIdsLongerThan95CharactersAreRefused) {
    ModServiceTable table{};
    table.get_feature = fake_get_feature;
    table.import_content = fake_import;
    // Both sides of the limit: an id of 95 characters starts a job, one of 96 is refused as a
    // whole and not cut short.
    for (size_t length : {95u, 96u}) {
        model = std::make_unique<LauncherModel>();
        model->mod_table = &table;
        launcher_copy_text(model->content_path, "/tmp/game.gba");
        std::string script = "resource-import:" + std::string(length, 'r') + ":/tmp/a.pcm";
        run(script.c_str());
        EXPECT_EQ(model->job_running != 0, length == 95) << length;
        launcher_model_end_job(model.get());
    }
}

TEST_F(ScriptSteps, ModSelectSetsTheFeatureIndexOfTheRealModService) {
    // The program's own table offers features but no content import, so the
    // command selects and reads, and no job starts.
    model->mod_table = mods_service_table();
    launcher_copy_text(model->content_path, "/tmp/game.gba");
    run("mod-select:3;resource-import:music:/tmp/a.pcm");
    EXPECT_EQ(model->mod_feature_selection, 3);
    EXPECT_EQ(model->job_running, 0);
    // The selection takes the number as written, even a negative one. Whether the feature exists
    // is settled when it is used, as with mod-select:5 in the import cases.
    run("mod-select:-2");
    EXPECT_EQ(model->mod_feature_selection, -2);
}
