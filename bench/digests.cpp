// Throughput of the image and fingerprint digests over a 16 MiB buffer (the
// size class of a ROM image).
#include "common/crc32.hpp"
#include "common/sha1.hpp"
#include "common/xxh64.hpp"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Built once, on the first call, and shared by the three benchmarks. Each of them fetches it
// before its timing loop, so the fill is not measured.
const std::vector<uint8_t>& buffer() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(16u << 20);
        // The bytes run 3, 10, 17 and so on, modulo 256; as 7 is odd, each 256-byte stretch holds
        // every value once.
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 3);
        return b;
    }();
    return bytes;
}

void BM_Sha1(benchmark::State& state) {
    const auto& b = buffer();
    // DoNotOptimize counts as a use of the digest, so the compiler cannot drop the call as dead
    // code.
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::sha1_digest(b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);

void BM_Crc32(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::crc32(b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

void BM_Xxh64(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::xxh64_bytes(b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_Xxh64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
