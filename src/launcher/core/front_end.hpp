#pragma once
// The launcher front end: runs before the game, may show the launcher window
// and rewrites the argument vector with the user's choices.
#include <string>
#include <vector>

#include "session/run_options.hpp"

namespace tolvane {

// 0: start the game with `args` (possibly rewritten); 1: the user quit.
int launcher_front_end_main(std::vector<std::string>& args, const RunOptions& options);
int run_with_launcher(std::vector<std::string>& args, const RunOptions& options);

} // namespace tolvane
