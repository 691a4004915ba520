// Fills a heal cache with overlay libraries of a game's own functions, made
// by self-heal's pipeline: the functions the finder finds from the ROM's
// entry, the first COUNT of them compiled with the tiny compiler into the
// "tcc" folder of CACHE_ROOT/SHA1. bench/startup.sh measures start-up with it.
//   bench_heal_cache_fill ROM SHA1 CACHE_ROOT COUNT
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/file_io.hpp"
#include "finder/function_finder.hpp"
#include "selfheal/heal_cache.hpp"
#include "selfheal/overlay_pipeline.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s ROM SHA1 CACHE_ROOT COUNT\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> rom = tolvane::read_whole_file(argv[1]);
    const size_t count = std::strtoul(argv[4], nullptr, 10);
    if (rom.empty() || count == 0) return 2;
    const std::string folder =
        (std::filesystem::path(argv[3]) / argv[2] / heal_backend_name(kHealBackendTcc) / "linux-x64" / "abi7-ram3").string();
    heal_cache_make_private(folder);

    armv4t::FunctionFinder finder(rom.data(), rom.size(), 0x08000000);
    armv4t::FinderSeed entry;
    entry.address = 0x08000000;
    finder.add_seed(entry);
    finder.run(256);
    const std::vector<armv4t::FoundFunction>& functions = finder.results();

    overlay_callbacks_fill(g_overlay_callbacks);
    std::atomic<size_t> next{0}, made{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < 6; ++t)
        workers.emplace_back([&] {
            while (made.load() < count) {
                const size_t i = next.fetch_add(1);
                if (i >= functions.size()) return;
                HealRequest request;
                request.pc = functions[i].entry;
                request.thumb = functions[i].mode;
                request.image = rom.data();
                request.length = rom.size();
                request.base = 0x08000000;
                HealedNative healed;
                if (overlay_compile_or_load(request, folder, &g_overlay_callbacks, true, kHealBackendTcc, healed,
                                            nullptr))
                    made.fetch_add(1);
            }
        });
    for (std::thread& w : workers) w.join();
    std::printf("%zu libraries in %s\n", made.load(), folder.c_str());
    return made.load() >= count ? 0 : 1;
}
