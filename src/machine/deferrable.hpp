#pragma once
// Side-effect-free classification of the instruction at the current pc: may
// it run ahead of the device clock (it touches only registers and ordinary
// memory)?
#include "runtime/cpu_state.hpp"

namespace gba { class GbaBus; }

// False for anything that cannot be read or classified; never fails.
bool runtime_instruction_is_deferrable(const gba::GbaBus& bus, const GbaCpuState& cpu);
