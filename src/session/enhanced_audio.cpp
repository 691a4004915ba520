#include "session/enhanced_audio.hpp"

namespace tolvane {

bool enhanced_audio_available(const gba::GbaApu&) { return false; }
bool enhanced_audio_on(const gba::GbaApu&) { return false; }
void enhanced_audio_switch(gba::GbaApu&, bool) {}

} // namespace tolvane
