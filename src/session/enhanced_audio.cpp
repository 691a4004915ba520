/*
 * Thin wrappers over the sound unit's shadow: a positive entry count means available, and
 * switching goes through set_player_enabled.
 */
#include "session/enhanced_audio.hpp"

#include "audio/apu.hpp"

namespace tolvane {

bool enhanced_audio_available(const gba::GbaApu& apu) { return apu.shadow.entry_count > 0; }
bool enhanced_audio_on(const gba::GbaApu& apu) { return apu.shadow_enabled; }
void enhanced_audio_switch(gba::GbaApu& apu, bool on) { apu.shadow.set_player_enabled(on); }

} // namespace tolvane
