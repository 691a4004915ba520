/*
 * Gives the input tests a common base in which SetUp selects the dummy drivers, the test calls
 * create() when it wants the window, and TearDown destroys it. create() has to succeed before
 * state() is used, because state() dereferences the window's state pointer. The free functions
 * write and read files and build SDL events, and push() queues an event for the next poll to
 * handle.
 */
#pragma once
// A hidden window on SDL's dummy video driver with a fresh folder for its
// preference files, and the pieces the input tests build their events and
// readings from.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host_window.hpp"
#include "host/host_window_state.hpp"
#include "support/output_capture.hpp"
#include "support/test_folder.hpp"

namespace input_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

inline SDL_Event key_down(SDL_Keycode key, uint16_t mods = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mods;
    return e;
}

inline SDL_Event plain_event(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

class InputWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads these variables when its subsystems start, so they have to be set before
        // create().
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TOLVANE_WINDOW_HIDDEN", "1", 1);
        dir_ = test_support::fresh_test_folder("input");
    }
    void TearDown() override {
        test_support::capture_output([&] { tolvane::host_window_destroy(window_); });
    }
    bool create() {
        bool ok = false;
        log_ = test_support::capture_output([&] {
                   ok = tolvane::host_window_create(window_, 1, 240, 160, "test", nullptr, false, false, false, false);
               }).err;
        // The result is returned apart from the log, so a test can assert on it and print log_ as
        // the reason.
        return ok;
    }
    tolvane::HostWindowState& state() { return *window_.state; }
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    fs::path dir_;
    tolvane::HostWindow window_;
    std::string log_;
};

} // namespace input_test
