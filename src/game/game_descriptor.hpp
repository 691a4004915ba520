#pragma once
#include "session/run_options.hpp"

namespace quelmarch {

// The hosted game's descriptor, as the entry hands it to the launcher and the session.
tolvane::RunOptions game_descriptor();

// The entry: banner, help, descriptor, launcher front end, then the session.
int program_main(int argc, char** argv);
// The launcher, then the session, with the given descriptor.
int launch_with_options(int argc, char** argv, const tolvane::RunOptions& options);

extern const char* const kUsageText;

} // namespace quelmarch
