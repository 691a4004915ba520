// The game TOML reader on any file: it accepts or names what it refused.
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "session/game_toml.hpp"
#include "session/launch_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratch_file("game.toml", data, size);
    for (bool with_region : {false, true}) {
        tolvane::LaunchOptions options;
        std::string region, error;
        if (!tolvane::read_game_toml(path, options, with_region ? &region : nullptr, error))
            fuzz::require(!error.empty(), "a refused file has a reason");
    }
    return 0;
}
