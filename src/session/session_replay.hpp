#pragma once
// Session replays from the run loop's side: set-up (verification of
// --replay-diagnostic, or capture of a windowed run), the two per-frame calls
// and the verdict at shut-down.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gba { class GbaSaveMedia; }

namespace tolvane {

struct Session;

// Creates the recorder and starts verification or capture; -1 to go on, 2
// when a replay diagnostic is refused or cannot start.
int session_replay_setup(Session& s);
bool session_replay_verifying(const Session& s);
bool session_replay_capturing(const Session& s);
// A verification reached its verdict: the run ends.
bool session_replay_done(const Session& s);

// The frame's fingerprint; returns whether the recorder was at its expected
// frame before it (the machine completed no frame since the last input).
bool session_replay_fingerprint(Session& s);
// The input for the next frame; 'h' from the present hook, 'l' from the run
// loop. Sets the quit flag once a verification has its verdict.
void session_replay_input(Session& s, char site);

// Both calls for a frame not yet served, then the frame limit; the run loop's
// frame step of a verification without a window.
void replay_frame_tick(Session& s, char site);
// The present hook of such a verification.
bool replay_frame_hook(Session& s);

// Finishes the recording; the exit code of the verification (0 matched or no
// verification, 3 diverged, 4 stopped early).
int session_replay_finish(Session& s);

// The save image a recording fingerprints: the EEPROM when configured, else
// the Flash, else the SRAM; empty without save media.
std::vector<uint8_t> replay_save_media_image(const gba::GbaSaveMedia& media);

// Native-set keys as a recording holds them: lower-case hex, one blank
// between keys. The parser takes hex keys with an optional "0x" between any
// number of blanks; false on anything else (or a key past 64 bits).
std::string native_set_text(const std::vector<uint64_t>& keys);
bool parse_native_set(std::string_view text, std::vector<uint64_t>& keys);

} // namespace tolvane
