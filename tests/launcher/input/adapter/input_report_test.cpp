// The JSON-lines input report on SDL virtual controllers.
#include "launcher/input/adapter/input_report.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "common/json.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

// Runs the input report on virtual controllers and hand-made SDL events, then reads the report
// file back and parses its lines as JSON. A test begins a report, may push events onto SDL's
// queue, and ends it either by closing it or by a tick after its time is up. Only one report can
// run at a time, so one left open would make the next begin return 0; the fixture therefore closes
// it in teardown. The tests pin down the order of the records, the event and time limits, and
// which existing files may be replaced.
std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads one value and then requires the parser to have reached the end of the line, so text
// trailing a valid object fails too. Both checks are non-fatal, and the caller still gets whatever
// was parsed.
JsonValue parsed(const std::string& line) {
    JsonParser parser(line);
    JsonValue v;
    EXPECT_TRUE(parser.parse_value(v, 0)) << parser.error << ": " << line;
    EXPECT_EQ(parser.pos, line.size()) << line;
    return v;
}

class InputReport : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // SDL can discard joystick input while the application has no focus; the hint lets it
        // through regardless.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        dir_ = test_support::fresh_test_folder("input_report");
        file_ = dir_ / "report.jsonl";
    }
    void TearDown() override {
        // Also ends a report left running by a test that returned early from a failed ASSERT. It
        // comes before SDL shuts down.
        input_report_close(nullptr);
        // Detaching a device shifts the indices after it, so the loop goes from the last to the
        // first.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    }
    // Six axes and fifteen buttons cover SDL's standard controller layout, and the controller type
    // lets SDL supply a mapping, which the "mapped" check relies on. A failed ASSERT here leaves
    // only this helper; the calling test goes on.
    void attach(const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.nhats = 1;
        desc.name = name;
        ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    }
    // Pushes a raw joystick event with the made-up instance id 7. No such controller needs to be
    // attached, and the id reappears as "instance":7 in the expected line.
    void push_button(uint8_t button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
        e.jbutton.which = 7;
        e.jbutton.button = button;
        SDL_PushEvent(&e);
    }
    fs::path dir_, file_;
};

TEST_F(InputReport, EveryLineIsJsonFromHeaderToCompleteRecord) {
    attach("Pad \"One\"\tTab");
    auto model = std::make_unique<LauncherModel>();
    model->settings.player_source[0] = 2;
    std::snprintf(model->device_name[0], 64, "%s", "Pad");
    std::snprintf(model->pad_labels[0][4], 32, "%s", "a");
    model->settings.pad_bindings[0][4] = 1;
    // The requested 50 ms is below the minimum, so the header checked further down reports 100.
    ASSERT_EQ(input_report_begin(file_.c_str(), model.get(), "/cfg/config.ini", "/cfg/keybinds.ini", 50), 1);
    EXPECT_EQ(input_report_begin(file_.c_str(), model.get(), nullptr, nullptr, 50), 0) << "one report at a time";
    EXPECT_EQ(input_report_running(), 1);
    push_button(3, true);
    push_button(3, false);
    SDL_Event axis{};
    axis.type = SDL_JOYAXISMOTION;
    axis.jaxis.axis = 2;
    axis.jaxis.value = -1200;
    SDL_PushEvent(&axis);
    // A mapped controller event, which the report must ignore. That leaves two button events and
    // one axis event, hence the count of 3.
    SDL_Event other{};
    other.type = SDL_CONTROLLERBUTTONDOWN;
    SDL_PushEvent(&other);
    input_report_close(model.get());
    EXPECT_EQ(input_report_running(), 0);

    const std::vector<std::string> lines = lines_of(file_);
    ASSERT_GE(lines.size(), 8u);
    // rfind with position 0 can match only at the start of the line, so this is a prefix check
    // that also fixes the order of the fields.
    EXPECT_EQ(lines[0].rfind("{\"kind\":\"header\",\"schema\":\"sarvik-input-report/1\",\"sdl_major\":2,"
                             "\"duration_ms\":100,\"config_path\":\"/cfg/config.ini\",\"keybinds_path\":"
                             "\"/cfg/keybinds.ini\"}",
                             0),
              0u)
        << lines[0];
    int events = 0;
    for (const std::string& line : lines) {
        const JsonValue v = parsed(line);
        events += json_get_string(v, "kind", "") == "event";
    }
    EXPECT_EQ(events, 3) << "only raw joystick events";
    EXPECT_NE(lines[2].find("\"name\":\"Pad \\\"One\\\"\\u0009Tab\""), std::string::npos) << lines[2];
    const JsonValue device = parsed(lines[2]);
    EXPECT_EQ(json_get_string(device, "name", ""), "Pad \"One\"\tTab");
    EXPECT_EQ(device.find("mapped")->boolean, true);
    EXPECT_EQ(device.find("axis_values")->items.size(), 6u);
    // The one device record sits at index 2 and moves the begin record to index 3; without a
    // controller the begin record is itself at index 2, as the next test shows.
    const JsonValue begin = parsed(lines[3]);
    EXPECT_EQ(json_get_string(begin, "phase", ""), "begin");
    ASSERT_EQ(begin.find("players")->items.size(), 8u);
    const JsonValue& p1 = begin.find("players")->items[0];
    EXPECT_EQ(json_get_int(p1, "source", -1), 2);
    EXPECT_EQ(p1.find("bindings")->items.size(), 24u);
    EXPECT_EQ(json_get_string(p1.find("bindings")->items[4], "gamepad", ""), "a");
    EXPECT_EQ(json_get_int(p1.find("bindings")->items[4], "pad_value", 0), 1);
    // The elapsed time differs from run to run, so it is taken from the line itself and put into
    // the expected text. Everything else must match exactly.
    EXPECT_EQ(lines[4], "{\"kind\":\"event\",\"elapsed_ms\":" + std::to_string(json_get_int(parsed(lines[4]), "elapsed_ms", 0)) +
                            ",\"control\":\"button\",\"instance\":7,\"index\":3,\"value\":1}");
    const JsonValue complete = parsed(lines.back());
    EXPECT_EQ(json_get_string(complete, "kind", ""), "complete");
    EXPECT_EQ(json_get_int(complete, "events", -1), 3);
    EXPECT_EQ(json_get_int(complete, "dropped", -1), 0);
}

TEST_F(InputReport, The4097thEventIsDroppedAndCounted) {
    ASSERT_EQ(input_report_begin(file_.c_str(), nullptr, nullptr, nullptr, 30000), 1);
    for (int i = 0; i < 4097; ++i) {
        push_button(uint8_t(i % 15), i % 2 == 0);
        // Empties SDL's queue after events 1000, 2000, 3000 and 4000. The totals below still
        // include those events, so the report has to record an event when it is pushed and not
        // when somebody polls it.
        if (i % 1000 == 999) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    input_report_close(nullptr);
    const std::vector<std::string> lines = lines_of(file_);
    const JsonValue complete = parsed(lines.back());
    // Of the 4097 events pushed, 4096 are written and the last is only counted.
    EXPECT_EQ(json_get_int(complete, "events", -1), 4096);
    EXPECT_EQ(json_get_int(complete, "dropped", -1), 1);
    EXPECT_EQ(lines[2], "{\"kind\":\"assignments\",\"phase\":\"begin\",\"model_available\":false,\"players\":[]}");
    // The end record is still written, third from the last line, although the event limit was
    // reached: the limit does not hold back closing records.
    EXPECT_EQ(lines[lines.size() - 3],
              "{\"kind\":\"assignments\",\"phase\":\"end\",\"model_available\":false,\"players\":[]}");
}

TEST_F(InputReport, EventsAfterTheDurationAreNeitherWrittenNorCounted) {
    ASSERT_EQ(input_report_begin(file_.c_str(), nullptr, nullptr, nullptr, 100), 1);
    // 150 ms is past the 100 ms limit, but no tick has run yet, so the report is still open when
    // the button arrives. The event must be turned away by its time, not because the report was
    // closed.
    SDL_Delay(150);
    push_button(1, true);
    input_report_tick(nullptr);
    EXPECT_EQ(input_report_running(), 0) << "the tick ends a report whose time is up";
    const JsonValue complete = parsed(lines_of(file_).back());
    EXPECT_EQ(json_get_int(complete, "events", -1), 0);
    EXPECT_EQ(json_get_int(complete, "dropped", -1), 0);
}

TEST_F(InputReport, DurationFromItsEnvironmentText) {
    const struct {
        const char* text;
        uint32_t ms;
    } cases[] = {{"50", 100}, {"60000", 30000}, {"abc", 100}, {nullptr, 10000}, {"2500", 2500}};
    for (const auto& c : cases) EXPECT_EQ(input_report_duration(c.text), c.ms) << (c.text ? c.text : "null");
}

TEST_F(InputReport, AnotherFileIsNeverTruncated) {
    std::ofstream(dir_ / "notes.txt") << "precious\n";
    const auto out = test_support::capture_output(
        [&] { EXPECT_EQ(input_report_begin((dir_ / "notes.txt").c_str(), nullptr, nullptr, nullptr, 100), 0); });
    EXPECT_EQ(lines_of(dir_ / "notes.txt"), std::vector<std::string>{"precious"});
    EXPECT_NE(out.err.find("not an earlier report"), std::string::npos);
    // The link has a report's file name but leads to the notes, so the refusal must depend on what
    // the file contains and not on its name.
    fs::create_symlink(dir_ / "notes.txt", dir_ / "link.jsonl");
    EXPECT_EQ(input_report_begin((dir_ / "link.jsonl").c_str(), nullptr, nullptr, nullptr, 100), 0);
    EXPECT_EQ(input_report_begin("", nullptr, nullptr, nullptr, 100), 0);
    // The parent folder does not exist, and begin fails instead of creating it.
    EXPECT_EQ(input_report_begin((dir_ / "no" / "such").c_str(), nullptr, nullptr, nullptr, 100), 0);

    // An earlier report is replaced.
    ASSERT_EQ(input_report_begin(file_.c_str(), nullptr, nullptr, nullptr, 100), 1);
    input_report_close(nullptr);
    // Both reports are empty of events and so have the same number of lines; appending to the
    // first one would have doubled it.
    const size_t first = lines_of(file_).size();
    ASSERT_EQ(input_report_begin(file_.c_str(), nullptr, nullptr, nullptr, 100), 1);
    input_report_close(nullptr);
    EXPECT_EQ(lines_of(file_).size(), first);
}

} // namespace
