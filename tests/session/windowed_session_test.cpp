// Windowed sessions run in this process on SDL's dummy driver, so the test
// can put events in SDL's queue and hand the session its own descriptor:
// each quitting event ends the session with the save written, termination
// before any frame keeps the previous suspend state, and a rewind goes back
// to the history entry a second old.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "common/sha1.hpp"
#include "host/session_health.hpp"
#include "machine/bus.hpp"
#include "session/session.hpp"
#include "session/windowed_run.hpp"
#include "session/run_game.hpp"
#include "state/state_paths.hpp"
#include "support/guest_image.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"
#include "video/ppu.hpp"

namespace {

namespace fs = std::filesystem;

using test_support::file_sha1;

class WindowedSession : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TOLVANE_WINDOW_HIDDEN", "1", 1);
        dir_ = test_support::fresh_test_folder("windowed_session");
        bios_ = test_support::guest_bios_path();
        if (!bios_) GTEST_SKIP() << "guest BIOS not built";
    }
    fs::path image(const char* stem) { return test_support::copy_guest_image(stem, dir_); }
    int run(const fs::path& rom, std::vector<std::string> extra, const tolvane::RunOptions& descriptor = {}) {
        std::vector<std::string> args = {"Harrowfen", "--window", "--bios", bios_->string(), "--bios-hle",
                                         "--rom", rom.string(), "--rom-sha1", file_sha1(rom)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int code = -1;
        output_ = test_support::capture_output([&] { code = tolvane::run_game(int(args.size()), argv.data(), descriptor); });
        return code;
    }
    bool err_has(const std::string& text) const { return output_.err.find(text) != std::string::npos; }
    bool out_has(const std::string& text) const { return output_.out.find(text) != std::string::npos; }

    fs::path dir_;
    std::optional<fs::path> bios_;
    test_support::CapturedOutput output_;
};

struct QuitEvent {
    const char* name;
    SDL_Event event;
};

SDL_Event quit_event(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

SDL_Event window_close() {
    SDL_Event e = quit_event(SDL_WINDOWEVENT);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = 1;
    return e;
}

SDL_Event escape_down() {
    SDL_Event e = quit_event(SDL_KEYDOWN);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_ESCAPE;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    return e;
}

// Puts the event in SDL's queue a while after the session opened its
// window, so that frames are being served (and the save written) by then.
std::thread push_while_running(SDL_Event event, int after_ms = 400) {
    return std::thread([event, after_ms] {
        while (!SDL_WasInit(SDL_INIT_VIDEO)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        SDL_Event e = event;
        while (SDL_PushEvent(&e) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
}

void PrintTo(const QuitEvent& e, std::ostream* os) { *os << e.name; }

class QuittingEvent : public WindowedSession, public ::testing::WithParamInterface<QuitEvent> {};

TEST_P(QuittingEvent, EndsTheSessionWithTheSaveWritten) {
    const fs::path rom = image("save_sram");
    const fs::path sav = dir_ / "quit.sav";
    // The event arrives while frames are being served; the frame limit only bounds a failure.
    std::thread pusher = push_while_running(GetParam().event);
    const int code = run(rom, {"--frames", "1200", "--save", sav.string()});
    pusher.join();
    EXPECT_EQ(code, 0) << output_.err;
    EXPECT_TRUE(out_has("bounded_window start_frame=0 ")) << output_.out;
    EXPECT_FALSE(out_has(" presented=1200 ")) << "the event ended the run";
    auto bytes = test_support::read_file_bytes(sav);
    ASSERT_TRUE(bytes) << "the battery save was flushed";
    ASSERT_EQ(bytes->size(), 32768u);
    EXPECT_EQ((*bytes)[1], 10);
    EXPECT_EQ((*bytes)[0x7FFF], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(, QuittingEvent,
                         ::testing::Values(QuitEvent{"SdlQuit", quit_event(SDL_QUIT)},
                                           QuitEvent{"WindowClose", window_close()}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the settings menu attached, Escape opens the menu and the run goes on
// to its frame limit.
TEST_F(WindowedSession, EscapeOpensTheMenuInsteadOfQuitting) {
    const fs::path rom = image("save_sram");
    std::thread pusher = push_while_running(escape_down());
    const int code = run(rom, {"--frames", "240", "--save", (dir_ / "menu.sav").string()});
    pusher.join();
    EXPECT_EQ(code, 0) << output_.err;
    EXPECT_TRUE(out_has("bounded_window start_frame=0 end_frame=240 presented=240 ")) << output_.out;
}

TEST_F(WindowedSession, TerminationBeforeAnyFrameKeepsThePreviousSuspendState) {
    const fs::path rom = image("save_sram");
    const std::string state = tolvane::suspend_state_path("", rom.string());
    const std::string marker = tolvane::suspend_pending_path("", rom.string());
    std::ofstream(state, std::ios::binary) << "earlier state";
    std::ofstream(marker, std::ios::binary) << "7\nmissing\n";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Event e = quit_event(SDL_APP_TERMINATING);
    ASSERT_EQ(SDL_PushEvent(&e), 1);

    EXPECT_EQ(run(rom, {"--frames", "60"}), 0) << output_.err;
    EXPECT_TRUE(err_has("[tolvane:runtime] terminating: save=flushed suspend_state=FAILED no frame run, previous "
                        "state kept\n")) << output_.err;
    EXPECT_TRUE(out_has("bounded_window start_frame=0 end_frame=0 presented=0 ")) << output_.out;
    EXPECT_EQ(file_sha1(state), tolvane::sha1_hex(tolvane::sha1_digest(
                                    reinterpret_cast<const uint8_t*>("earlier state"), 13)));
    EXPECT_TRUE(fs::exists(marker)) << "the marker of the earlier state is kept";
}

TEST_F(WindowedSession, TerminationAfterFramesWritesTheSuspendStateAndItsMarker) {
    const fs::path rom = image("save_sram");
    const fs::path sav = dir_ / "term.sav";
    // Late enough that a slow start (a loaded or instrumented build) has served frames.
    std::thread pusher = push_while_running(quit_event(SDL_APP_TERMINATING), 2000);
    EXPECT_EQ(run(rom, {"--frames", "1200", "--save", sav.string()}), 0) << output_.err;
    pusher.join();
    const std::string state = tolvane::suspend_state_path("", rom.string());
    const std::string marker = tolvane::suspend_pending_path("", rom.string());
    EXPECT_TRUE(err_has("[tolvane:runtime] terminating: save=flushed suspend_state=" + state + "\n")) << output_.err;
    EXPECT_TRUE(fs::exists(state));
    ASSERT_TRUE(fs::exists(marker)) << "a session that wrote a suspend state keeps its marker";
    std::ifstream in(marker);
    uint64_t frame = 0;
    std::string digest;
    in >> frame >> digest;
    EXPECT_GT(frame, 0u);
    EXPECT_EQ(digest, file_sha1(sav)) << "the marker names the battery save written with it";
}

TEST_F(WindowedSession, AMarkerThatCannotBeWrittenIsReported) {
    const fs::path rom = image("save_sram");
    // A folder where the marker file should go: the state is written, its marker not.
    fs::create_directories(tolvane::suspend_pending_path("", rom.string()));
    std::thread pusher = push_while_running(quit_event(SDL_APP_TERMINATING));
    EXPECT_EQ(run(rom, {"--frames", "1200", "--save", (dir_ / "m.sav").string()}), 0) << output_.err;
    pusher.join();
    const std::string state = tolvane::suspend_state_path("", rom.string());
    EXPECT_TRUE(err_has("[tolvane:runtime] terminating: save=flushed suspend_state=" + state +
                        " (marker FAILED, will not resume)\n")) << output_.err;
}

TEST_F(WindowedSession, AnErrorInsideAFrameStillWritesTheSave) {
    const fs::path rom = image("save_sram");
    const fs::path sav = dir_ / "error.sav";
    tolvane::RunOptions descriptor;
    // The game's per-frame view callback fails once frames are being presented.
    descriptor.view_callback = [](const tolvane::ViewFrameInfo* info) {
        if (info->frame >= 30) throw std::runtime_error("view callback failed");
    };
    EXPECT_EQ(run(rom, {"--frames", "600", "--save", sav.string()}, descriptor), 1);
    EXPECT_TRUE(err_has("[tolvane:runtime] session ended by an error: view callback failed\n")) << output_.err;
    EXPECT_TRUE(err_has("host_window: session_health (exit) frames=")) << "the window was closed";
    auto bytes = test_support::read_file_bytes(sav);
    ASSERT_TRUE(bytes) << "the battery save was flushed";
    EXPECT_EQ((*bytes)[0x7FFF], 0x5A);
}

TEST_F(WindowedSession, TheResizeDrivenViewFollowsTheDrawable) {
    const fs::path rom = image("demo_bars");
    tolvane::RunOptions descriptor;
    descriptor.resize_view = true;
    descriptor.resize_max_width = 480;
    descriptor.resize_max_height = 160;
    descriptor.max_view_width = 480;
    setenv("TOLVANE_FORCE_DRAWABLE", "1920x1080", 1);
    const int code = run(rom, {"--frames", "10", "--uncapped", "--resize-view"}, descriptor);
    unsetenv("TOLVANE_FORCE_DRAWABLE");
    EXPECT_EQ(code, 0) << output_.err;
    // (1920 x 160 + 540) / 1080 = 284 columns: margins of 22 on each side.
    EXPECT_TRUE(out_has(" presented=10 view_width=284 ")) << output_.out;
    EXPECT_TRUE(err_has("host_window: renderer=software flags=0x0000000d vsync=yes (adaptive) scaler=nearest"))
        << output_.err;
    EXPECT_TRUE(err_has("host_window: render surface logical=284x160 internal=284x160 upload=284x160\n"))
        << output_.err;
}

// The view's size rule: the drawable's aspect, or with density mode (the
// --view-density switch, or a descriptor whose view mode is 1) the pixel
// density of the display: 1920x1080 at 96 dpi gives 284 columns by aspect,
// and by density 1920 / 4 = 480 (the height's cap of 864 lets the width
// rule decide).
TEST_F(WindowedSession, DensityModeComesFromTheSwitchOrTheDescriptorsViewMode) {
    const fs::path rom = image("demo_bars");
    struct Case {
        const char* name;
        uint8_t view_mode;
        bool density_switch;
        const char* width;
    };
    const Case cases[] = {{"aspect", 0, false, "284"}, {"switch", 0, true, "480"}, {"view mode 1", 1, false, "480"}};
    setenv("TOLVANE_FORCE_DRAWABLE", "1920x1080", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tolvane::RunOptions descriptor;
        descriptor.resize_view = true;
        descriptor.resize_max_width = 480;
        descriptor.resize_max_height = 864;
        descriptor.max_view_width = 480;
        descriptor.view_mode = c.view_mode;
        std::vector<std::string> extra = {"--frames", "10", "--uncapped", "--resize-view"};
        if (c.density_switch) extra.push_back("--view-density");
        EXPECT_EQ(run(rom, extra, descriptor), 0) << output_.err;
        EXPECT_TRUE(out_has(std::string(" presented=10 view_width=") + c.width + " ")) << output_.out;
    }
    unsetenv("TOLVANE_FORCE_DRAWABLE");
}

TEST_F(WindowedSession, RewindRestoresTheEntryASecondBack) {
    const fs::path rom = image("demo_bars");
    tolvane::RunOptions descriptor;
    descriptor.rewind_interval = 15;
    descriptor.rewind_seconds = 1;
    setenv("TOLVANE_ASSIST_SCRIPT", "100:rewind", 1);
    // Frame numbers of captures: no native may change the timing midway.
    setenv("TOLVANE_SELFHEAL_RECOMPILE", "off", 1);
    const int code = run(rom, {"--frames", "120", "--uncapped"}, descriptor);
    unsetenv("TOLVANE_SELFHEAL_RECOMPILE");
    unsetenv("TOLVANE_ASSIST_SCRIPT");
    EXPECT_EQ(code, 0) << output_.err;
    // Pump 100 runs at frame 99: the newest capture at or before frame 39 is frame 30's.
    EXPECT_TRUE(out_has("assist_script_event pump=100 action=rewind\nrewind_loaded frame=30\n")) << output_.out;
    EXPECT_TRUE(out_has("bounded_window start_frame=0 end_frame=")) << output_.out;
}

// A game that keeps no rewind history says that rewind is off, each time it
// is asked for, never that the history is not ready yet.
// The descriptor's first window hint goes into the host window handle before
// the window is made; the handle's clearing forgets it.
TEST_F(WindowedSession, TheFirstWindowHintIsStoredInTheHandle) {
    tolvane::RunOptions descriptor;
    descriptor.window_hints[0] = 5;
    char* argv[1] = {nullptr};
    tolvane::Session s(0, argv, descriptor);
    s.bus = std::make_unique<gba::GbaBus>();
    s.ppu = std::make_unique<gba::GbaPpu>();
    s.options.window = true;
    int code = 0;
    output_ = test_support::capture_output([&] { code = tolvane::windowed_setup(s); });
    ASSERT_EQ(code, -1) << output_.err;
    EXPECT_TRUE(s.windowed->window.enabled);
    EXPECT_EQ(s.windowed->window.hint, 5);
    tolvane::host_window_clear_handle(s.windowed->window);
    EXPECT_EQ(s.windowed->window.hint, 0);
}

TEST_F(WindowedSession, RewindWithoutHistorySaysRewindIsOff) {
    const fs::path rom = image("demo_bars");
    setenv("TOLVANE_ASSIST_SCRIPT", "20:rewind;25:rewind", 1);
    const int code = run(rom, {"--frames", "30", "--uncapped"});
    unsetenv("TOLVANE_ASSIST_SCRIPT");
    EXPECT_EQ(code, 0) << output_.err;
    EXPECT_FALSE(out_has("rewind_loaded"));
    const std::string off = "[tolvane:runtime] rewind is off for this game: it keeps no rewind history\n";
    const size_t first = output_.err.find(off);
    ASSERT_NE(first, std::string::npos) << output_.err;
    EXPECT_NE(output_.err.find(off, first + 1), std::string::npos) << "both presses answered";
    EXPECT_FALSE(err_has("not ready")) << output_.err;
    EXPECT_TRUE(out_has("assist_script_event pump=20 action=rewind\n"));
}

} // namespace
