#pragma once
// The interpreter bridge: its ring of control transfers and its test seam.
#include <cstdint>

#include "runtime/bridge_ring.hpp"

// Test seam: the runaway budget (0 restores 200,000,000 instructions).
void bridge_set_instruction_budget_for_testing(uint64_t budget);
