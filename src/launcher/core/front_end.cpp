#include "launcher/core/front_end.hpp"

namespace tolvane {

// The launcher window is not part of this build: the front end filters its
// own switches out of the arguments and lets every run start the game, as it
// does for automation and "--no-launcher" runs.
int launcher_front_end_main(std::vector<std::string>& args, const RunOptions& options) {
    (void)options;
    if (args.empty()) return 0;
    std::vector<std::string> filtered{args.front()};
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--launcher" || args[i] == "--no-launcher") continue;
        filtered.push_back(args[i]);
    }
    args = std::move(filtered);
    return 0;
}

int run_with_launcher(std::vector<std::string>& args, const RunOptions& options) {
    return launcher_front_end_main(args, options);
}

} // namespace tolvane
