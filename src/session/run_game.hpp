#pragma once
#include "session/run_options.hpp"

namespace tolvane {

// The session spine: configuration layers, BIOS and ROM checks, the machine,
// the run loop and the shut-down. Returns the process exit code.
int run_game(int argc, char** argv, const RunOptions& options);

} // namespace tolvane
