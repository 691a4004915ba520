// Host input reaching a windowed session run in this process on SDL's
// dummy driver: events put in SDL's queue from another thread while frames
// are served drive the state slots, pause and the background suspension.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "common/sha1.hpp"
#include "session/run_game.hpp"
#include "state/state_paths.hpp"
#include "support/guest_image.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::file_sha1;

struct Timed {
    int after_ms;  // since the previous event (the first: since the window opened)
    SDL_Event event;
    std::function<void()> before = nullptr;  // a look at the session's files just before the event
};

SDL_Event plain(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

SDL_Event key(SDL_Keycode sym, uint16_t mods = 0) {
    SDL_Event e = plain(SDL_KEYDOWN);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mods;
    return e;
}

class InputSession : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TOLVANE_WINDOW_HIDDEN", "1", 1);
        dir_ = test_support::fresh_test_folder("input_session");
        bios_ = test_support::guest_bios_path();
        if (!bios_) GTEST_SKIP() << "guest BIOS not built";
        rom_ = test_support::copy_guest_image("demo_bars", dir_);
    }
    // Runs the session while another thread puts the events in SDL's queue;
    // the frame limit only bounds a failure.
    int run(const std::vector<Timed>& events, std::vector<std::string> extra = {}) {
        std::thread pusher([events] {
            while (!SDL_WasInit(SDL_INIT_VIDEO)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (const Timed& t : events) {
                std::this_thread::sleep_for(std::chrono::milliseconds(t.after_ms));
                if (t.before) t.before();
                SDL_Event e = t.event;
                while (SDL_PushEvent(&e) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::vector<std::string> args = {"Harrowfen", "--window", "--bios", bios_->string(), "--bios-hle", "--rom",
                                         rom_.string(), "--rom-sha1", file_sha1(rom_), "--frames", "3000"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int code = -1;
        output_ = test_support::capture_output([&] { code = tolvane::run_game(int(args.size()), argv.data(), {}); });
        pusher.join();
        return code;
    }
    std::vector<std::string> lines(const std::string& text, const std::string& prefix) const {
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    bool err_has(const std::string& text) const { return output_.err.find(text) != std::string::npos; }
    // Frames presented (by the loop's count) and presents (by the window's).
    std::pair<uint64_t, uint64_t> presents() const {
        const std::string bounded = lines(output_.out, "bounded_window ").at(0);
        const std::string health = lines(output_.err, "host_window: session_health (exit) frames=").at(0);
        return {std::stoull(bounded.substr(bounded.find(" presented=") + 11)),
                std::stoull(health.substr(health.find(" frames=") + 8))};
    }

    fs::path dir_, rom_;
    std::optional<fs::path> bios_;
    test_support::CapturedOutput output_;
};

TEST_F(InputSession, ShiftF3SavesTheSlotF3LoadsItF10IsNeither) {
    ASSERT_EQ(run({{400, key(SDLK_F3, KMOD_LSHIFT)}, {300, key(SDLK_F10)}, {300, key(SDLK_F3)},
                   {400, plain(SDL_QUIT)}}),
              0) << output_.err;
    const std::vector<std::string> slots = lines(output_.out, "savestate_");
    ASSERT_EQ(slots.size(), 2u) << output_.out;
    EXPECT_EQ(slots[0].rfind("savestate_saved slot=3 path=\"", 0), 0u) << slots[0];
    EXPECT_EQ(slots[1].rfind("savestate_loaded slot=3 path=\"", 0), 0u) << slots[1];
}

TEST_F(InputSession, ShiftPPausesAndThePausedFrameIsPresentedAgain) {
    ASSERT_EQ(run({{400, key(SDLK_p, KMOD_RSHIFT)}, {600, key(SDLK_p, KMOD_LSHIFT)}, {300, plain(SDL_QUIT)}}), 0)
        << output_.err;
    const auto [frames, window_presents] = presents();
    // While paused the counter stands and the last frame is shown every 10 ms.
    EXPECT_GT(window_presents, frames + 10) << output_.out << output_.err;
}

TEST_F(InputSession, CtrlShiftPDoesNotPause) {
    ASSERT_EQ(run({{400, key(SDLK_p, KMOD_LSHIFT | KMOD_LCTRL)}, {600, plain(SDL_QUIT)}}), 0) << output_.err;
    const auto [frames, window_presents] = presents();
    EXPECT_EQ(window_presents, frames);
}

TEST_F(InputSession, BackgroundSuspendsAndTheForegroundResumes) {
    const fs::path sav = dir_ / "bg.sav";
    const std::string state = tolvane::suspend_state_path("", rom_.string());
    const std::string marker = tolvane::suspend_pending_path("", rom_.string());
    bool marker_while_away = false, marker_after = true;
    ASSERT_EQ(run({{800, plain(SDL_APP_DIDENTERBACKGROUND)},
                   {800, plain(SDL_APP_DIDENTERFOREGROUND), [&] { marker_while_away = fs::exists(marker); }},
                   {800, plain(SDL_QUIT), [&] { marker_after = fs::exists(marker); }}},
                  {"--save", sav.string()}),
              0) << output_.err;
    EXPECT_TRUE(marker_while_away) << "the state written on the way out is marked for resuming";
    EXPECT_FALSE(marker_after) << "the session went on, so the marker is gone";
    EXPECT_TRUE(err_has("[tolvane:runtime] entering background: save=flushed suspend_state=" + state + "\n"))
        << output_.err;
    // The health report of the time before follows the suspension (a loaded
    // machine may note a late last frame between them).
    const size_t suspended = output_.err.find("host_window: background \xE2\x80\x94 emulation suspended\n");
    ASSERT_NE(suspended, std::string::npos) << output_.err;
    EXPECT_NE(output_.err.find("host_window: session_health (background) frames=", suspended), std::string::npos)
        << output_.err;
    EXPECT_TRUE(err_has("host_window: foreground \xE2\x80\x94 emulation resumed\n")) << output_.err;
    EXPECT_TRUE(fs::exists(state));
    // The time away (800 ms) is not a hitch; a loaded machine may still show short ones.
    for (const std::string& hitch : lines(output_.err, "host_window: hitch "))
        EXPECT_LT(std::stod(hitch.substr(19)), 700.0) << hitch;
}

TEST_F(InputSession, QuitWhileAwayEndsWithTheStateKept) {
    const std::string marker = tolvane::suspend_pending_path("", rom_.string());
    ASSERT_EQ(run({{400, plain(SDL_APP_WILLENTERBACKGROUND)}, {400, plain(SDL_QUIT)}},
                  {"--save", (dir_ / "q.sav").string()}),
              0) << output_.err;
    EXPECT_TRUE(err_has("host_window: terminated while suspended\n")) << output_.err;
    EXPECT_TRUE(fs::exists(marker)) << "the next start resumes from the state written";
    EXPECT_EQ(lines(output_.out, "bounded_window start_frame=0 end_frame=3000 ").size(), 0u);
}

} // namespace
