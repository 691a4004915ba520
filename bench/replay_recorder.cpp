// The replay recorder's cost on the guest thread per recorded frame, with
// the present host's nine fingerprint slots (EWRAM, IWRAM, CPU, IO, call
// stack, VRAM, palette, OAM and a 32 KiB save written every 16th frame) and a
// ~590 KB checkpoint opening every 600-frame segment. The disk thread hashes
// and writes in the background; between frames (outside the timing) the
// bench waits for it, as 16.7 ms of game time would.
//
//   bench_replay_recorder --count-frames <frames>
// records that many frames without timing, for instruction counts:
// valgrind --tool=callgrind --toggle-collect='*replay_record_*' (bench/replay_callgrind.sh).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/replay_recorder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane::debug;

struct PresentHostMemory {
    std::vector<uint8_t> ewram = std::vector<uint8_t>(262144, 1), iwram = std::vector<uint8_t>(32768, 2),
                         cpu = std::vector<uint8_t>(180, 3), io = std::vector<uint8_t>(1024, 4),
                         stack = std::vector<uint8_t>(64, 5), vram = std::vector<uint8_t>(98304, 6),
                         palette = std::vector<uint8_t>(1024, 7), oam = std::vector<uint8_t>(1024, 8),
                         save = std::vector<uint8_t>(32768, 9), checkpoint = std::vector<uint8_t>(586340, 10);
    uint64_t frame = 0, save_writes = 0;

    ReplayHostCallbacks callbacks() {
        ReplayHostCallbacks cb;
        cb.frame_counter = [this] { return frame; };
        cb.state_generation = [] { return uint64_t(0); };
        cb.save_machine = [this](std::vector<uint8_t>& out, std::string&) {
            out = checkpoint;
            return true;
        };
        cb.load_machine = [](const std::vector<uint8_t>&, std::string&) { return false; };
        cb.scheduling_record = [] { return std::string("478019 2 2 0 189"); };
        cb.apply_scheduling_record = [](const std::string&) { return true; };
        cb.regions = [this](std::vector<DiagnosticRegion>& out) {
            out.clear();
            out.push_back({"EWRAM", ewram.data(), ewram.size(), false});
            out.push_back({"IWRAM", iwram.data(), iwram.size(), false});
            out.push_back({"CPU", cpu.data(), cpu.size(), false});
            out.push_back({"IO", io.data(), io.size(), false});
            out.push_back({"call-stack", stack.data(), stack.size(), true});
            out.push_back({"VRAM", vram.data(), vram.size(), false});
            out.push_back({"palette", palette.data(), palette.size(), false});
            out.push_back({"OAM", oam.data(), oam.size(), false});
        };
        cb.save_image = [this](std::vector<uint8_t>& out) { out = save; };
        cb.save_writes = [this] { return save_writes; };
        cb.capture_input = [](DiagnosticFrameInput&) {};
        cb.apply_input = [](const DiagnosticFrameInput&) {};
        cb.request_unwind = [] {};
        return cb;
    }
    // What the game does in a frame, as far as the recorder sees it.
    void advance() {
        ++frame;
        ewram[frame % ewram.size()] ^= 1;
        if (frame % 16 == 0) ++save_writes;
    }
};

struct Recording {
    PresentHostMemory host;
    std::unique_ptr<ReplayRecorder> recorder = replay_recorder_init();
    fs::path dir;

    Recording() {
        char folder[] = "/tmp/bench_replay_XXXXXX";
        dir = mkdtemp(folder);
        ReplayConfig c;
        c.diagnostics_dir = dir.string();
        replay_capture_start(*recorder, c, host.callbacks());
    }
    ~Recording() {
        replay_finish(*recorder);
        fs::remove_all(dir);
    }
    void frame() {
        replay_record_fingerprint(*recorder);
        replay_record_input(*recorder, 'h');
        host.advance();
    }
    void wait_for_disk() const {
        while (recorder->writer && recorder->writer->free_bytes() != kReplayRingMask)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

void BM_RecordedFrame(benchmark::State& state) {
    Recording rec;
    for (auto _ : state) {
        rec.frame();
        state.PauseTiming();
        rec.wait_for_disk();
        state.ResumeTiming();
    }
    state.counters["gaps"] = double(rec.recorder->gaps);
    state.counters["segments"] = double(rec.recorder->segment);
}
BENCHMARK(BM_RecordedFrame)->Unit(benchmark::kMicrosecond)->Iterations(1800);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--count-frames") == 0) {
        Recording rec;
        const long frames = std::atol(argv[2]);
        for (long i = 0; i < frames; ++i) {
            rec.frame();
            rec.wait_for_disk();
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
