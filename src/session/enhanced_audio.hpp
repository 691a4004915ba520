#pragma once
// The sound driver's high-precision mix, which replaces the sound unit's
// direct-sound output once the game's sound driver is found: the menu's
// "Enhanced audio" row and the settings bridge's "audio.enhanced".
namespace gba {
class GbaApu;
}

namespace tolvane {

// The game's sound driver was found, so the mix can be switched.
bool enhanced_audio_available(const gba::GbaApu& apu);
// The mix is on.
bool enhanced_audio_on(const gba::GbaApu& apu);
// Switches the mix; the caller brings the devices up to the current cycle
// before and re-synchronises their events after.
void enhanced_audio_switch(gba::GbaApu& apu, bool on);

} // namespace tolvane
