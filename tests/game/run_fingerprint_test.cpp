// Whole-program runs whose outcome must not move when the core path is
// reworked for speed: each public test ROM and each of our guest images runs
// headless for 120 frames, on the forced interpreter and on the default
// backend, and the final register file, clock, memories and picture are
// compared with fingerprints recorded from an earlier build. A change to a
// guest program's source changes its rows; a change of behaviour anywhere
// else is a fault, or, when the behaviour change is intended, a reason to
// re-record the rows (each run prints its row as it would be recorded).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sha1.hpp"
#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/snapshot_file.hpp"
#include "support/test_folder.hpp"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 120;
// EWRAM, IWRAM, palette, VRAM and OAM, then the BIOS latch word, the BIOS
// readability flag and the unmapped-access count.
constexpr size_t kBusMemoryBytes = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400 + 4 + 1 + 8;

struct Recorded {
    const char* image;     // public ROM file name, or guest image stem with "guest:"
    bool force_interp;
    const char* cpu;       // first 16 hex digits of the SHA-1 of the 180-byte register file
    const char* time;      // ... of the TIME section (cycles, VBlank counts, event countdown)
    const char* memory;    // ... of the memories, BIOS latch and unmapped count opening BUS0
    const char* devices;   // ... of the IO_0, AUD0, SAV0 and PPU0 sections
    const char* frame;     // ... of the final 240x160 RGB24 picture
};

// clang-format off
const Recorded kRecorded[] = {
#include "run_fingerprints.inc"
};
// clang-format on

void PrintTo(const Recorded& r, std::ostream* out) { *out << r.image << (r.force_interp ? " interp" : " default"); }

std::string short_sha1(const uint8_t* data, size_t size) {
    return tolvane::sha1_hex(tolvane::sha1_digest(data, size)).substr(0, 16);
}

class RunFingerprint : public testing::TestWithParam<Recorded> {};

TEST_P(RunFingerprint, MatchesTheRecordedRun) {
    const Recorded& r = GetParam();
    const std::string name = r.image;
    const bool guest = name.rfind("guest:", 0) == 0;
    auto rom = guest ? test_support::guest_image_path(name.substr(6)) : test_support::test_rom_path(name);
    auto bios = test_support::guest_bios_path();
    if (!rom || !bios) GTEST_SKIP() << name << " or the guest BIOS is absent";

    const std::string stem = (guest ? name.substr(6) : name.substr(0, name.find('.'))) +
                             (r.force_interp ? "_interp" : "_default");
    const fs::path dir = test_support::fresh_test_folder(fs::path(HARROWFEN_TEST_BINARY_DIR), "fingerprint_" + stem);
    const fs::path program = test_support::private_program_copy(HARROWFEN_PROGRAM, dir);
    const fs::path png = dir / "frame.png", state = dir / "final.state";
    auto rom_bytes = test_support::read_file_bytes(*rom);
    ASSERT_TRUE(rom_bytes);
    const std::string sha1 = tolvane::sha1_hex(tolvane::sha1_digest(rom_bytes->data(), rom_bytes->size()));

    std::vector<std::pair<std::string, std::string>> env;
    if (r.force_interp) env.push_back({"TOLVANE_FORCE_INTERP", "1"});
    test_support::ProgramResult run = test_support::run_program(
        program.string(),
        {"--no-window", "--uncapped", "--frames", std::to_string(kFrames), "--bios", bios->string(), "--bios-hle",
         "--rom", rom->string(), "--rom-sha1", sha1, "--save", (dir / "image.sav").string(), "--dump-png",
         png.string(), "--dump-state", state.string()},
        env, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    auto file = test_support::read_file_bytes(state);
    ASSERT_TRUE(file);
    std::vector<uint8_t> cpu, time, memory, devices;
    ASSERT_TRUE(test_support::snapshot_file_section(*file, "CPU0", cpu) && cpu.size() >= 180);
    ASSERT_TRUE(test_support::snapshot_file_section(*file, "TIME", time));
    // The real-time clock that follows in BUS0 reads the host's clock.
    ASSERT_TRUE(test_support::snapshot_file_section(*file, "BUS0", memory) && memory.size() >= kBusMemoryBytes);
    memory.resize(kBusMemoryBytes);
    for (const char* tag : {"IO_0", "AUD0", "SAV0", "PPU0"}) {
        std::vector<uint8_t> payload;
        ASSERT_TRUE(test_support::snapshot_file_section(*file, tag, payload)) << tag;
        devices.insert(devices.end(), payload.begin(), payload.end());
    }

    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    const std::string frame = short_sha1(pixels, size_t(w) * size_t(h) * 3);
    stbi_image_free(pixels);

    const std::string got_cpu = short_sha1(cpu.data(), 180), got_time = short_sha1(time.data(), time.size()),
                      got_memory = short_sha1(memory.data(), memory.size()),
                      got_devices = short_sha1(devices.data(), devices.size());
    EXPECT_EQ(got_cpu, r.cpu);
    EXPECT_EQ(got_time, r.time);
    EXPECT_EQ(got_memory, r.memory);
    EXPECT_EQ(got_devices, r.devices);
    EXPECT_EQ(frame, r.frame);
    // The row as it would be recorded, to compare by eye.
    std::printf("    {\"%s\", %s, \"%s\", \"%s\", \"%s\", \"%s\", \"%s\"},\n", r.image,
                r.force_interp ? "true" : "false", got_cpu.c_str(), got_time.c_str(), got_memory.c_str(),
                got_devices.c_str(), frame.c_str());
}

std::string case_name(const testing::TestParamInfo<Recorded>& info) {
    std::string n = info.param.image;
    if (n.rfind("guest:", 0) == 0) n = "guest_" + n.substr(6);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n + (info.param.force_interp ? "_interp" : "_default");
}

INSTANTIATE_TEST_SUITE_P(Recorded, RunFingerprint, testing::ValuesIn(kRecorded), case_name);

} // namespace
