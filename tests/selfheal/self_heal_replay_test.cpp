// Healed natives in session replays: a windowed recording of a product that
// leaves functions to the background heals names the natives that become
// live at each frame boundary, and a verification makes exactly those live
// whatever its heal cache holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/guest_image.hpp"
#include "support/program_run.hpp"
#include "support/test_folder.hpp"
#include "support/text_lines.hpp"

namespace {

#ifdef HARROWFEN_PARTIAL_PRODUCT
namespace fs = std::filesystem;
using test_support::ProgramResult;
using Env = std::vector<std::pair<std::string, std::string>>;
using test_support::count_text;
const auto& lines_of = test_support::read_lines;
constexpr const char* kImage = "vblank_wait";

fs::path segment(const std::string& prefix, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "-%06d.replay", n);
    return prefix + name;
}

std::vector<uint64_t> keys_of(const std::string& record) {
    std::vector<uint64_t> keys;
    std::istringstream in(record.substr(2));
    for (std::string key; in >> key;) {
        EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]+"))) << record;
        keys.push_back(std::stoull(key, nullptr, 16));
    }
    return keys;
}

std::string text_of(const std::set<uint64_t>& keys) {
    std::string text;
    char item[24];
    for (uint64_t k : keys) {
        std::snprintf(item, sizeof item, "%s%llx", text.empty() ? "" : " ", static_cast<unsigned long long>(k));
        text += item;
    }
    return text;
}

// The keys of the misses a coverage report marks healed.
std::set<uint64_t> healed_in(const fs::path& report) {
    const std::string json = test_support::read_bytes(report);
    std::set<uint64_t> keys;
    const std::regex entry("\\{\"pc\":\"0x([0-9A-F]{8})\",\"mode\":\"(arm|thumb)\",\"bridged\":[0-9]+,\"healed\":true");
    for (std::sregex_iterator it(json.begin(), json.end(), entry), end; it != end; ++it)
        keys.insert((std::stoull((*it)[1], nullptr, 16) << 1) | ((*it)[2] == "thumb" ? 1 : 0));
    return keys;
}

std::string json_number(const fs::path& report, const std::string& name) {
    const std::string json = test_support::read_bytes(report);
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":([0-9]+)"))) return "<none>";
    return m[1];
}

class ReplayNatives : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::guest_image_path(kImage) || !test_support::guest_bios_path())
            GTEST_SKIP() << "guest images not built";
        dir_ = test_support::fresh_test_folder("replay_natives");
    }
    std::vector<std::string> args(const fs::path& rom, std::vector<std::string> extra) const {
        std::vector<std::string> a = {"--bios", test_support::guest_bios_path()->string(), "--bios-hle", "--rom",
                                      rom.string(), "--rom-sha1", test_support::file_sha1(rom)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // Verifies segment 1 of prefix headless in a folder of its own.
    ProgramResult verify(const std::string& name, const std::string& prefix, Env env) {
        const fs::path work = dir_ / name;
        fs::create_directories(work);
        const fs::path rom = test_support::copy_guest_image(kImage, work);
        env.push_back({"TOLVANE_COVERAGE_JSON", (work / "coverage.json").string()});
        return test_support::run_program(HARROWFEN_PARTIAL_PRODUCT,
                                         args(rom, {"--no-window", "--replay-diagnostic", segment(prefix, 1).string()}),
                                         env, work);
    }
    fs::path dir_;
};

TEST_F(ReplayNatives, RecordingNamesTheLiveNativesAndVerificationInstallsExactlyThose) {
    const fs::path record = dir_ / "record";
    fs::create_directories(record);
    const fs::path program = test_support::private_program_copy(HARROWFEN_PARTIAL_PRODUCT, record);
    const fs::path rom = test_support::copy_guest_image(kImage, record);
    std::ofstream(record / "config.ini") << "[Diagnostics]\nreplay_capture = 1\n";
    const fs::path cache = dir_ / "cache";
    // At the console's pace, so that background heals finish while it records.
    const ProgramResult recording = test_support::run_program(
        program.string(), args(rom, {"--window", "--frames", "700"}),
        {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"TOLVANE_WINDOW_HIDDEN", "1"},
         {"TOLVANE_HEAL_CACHE", cache.string()}, {"TOLVANE_COVERAGE_JSON", (record / "coverage.json").string()}},
        record);
    ASSERT_EQ(recording.exit_code, 0) << recording.err;
    const std::string saved = "[tolvane:diagnostics] replay saved: ";
    const size_t at = recording.err.find(saved);
    ASSERT_NE(at, std::string::npos) << recording.err;
    const std::string prefix =
        recording.err.substr(at + saved.size(), recording.err.find("-*.replay", at) - at - saved.size());

    // Each segment opens with the complete live set; between them the set
    // grows only by the keys an O record commits before a frame's input.
    std::set<uint64_t> live;
    size_t commits = 0, sets = 0;  // O records; sets naming at least one native
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        const std::vector<std::string> lines = lines_of(segment(prefix, n));
        bool opened = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("T ", 0) == 0 && !opened) {
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1], "N " + text_of(live));
                sets += live.empty() ? 0 : 1;
                opened = true;
            } else if (line.rfind("O ", 0) == 0) {
                const std::vector<uint64_t> keys = keys_of(line);
                ASSERT_FALSE(keys.empty()) << line;
                EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << line;
                for (uint64_t k : keys) EXPECT_TRUE(live.insert(k).second) << "committed twice: " << line;
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1].rfind("I ", 0), 0u) << lines[i + 1];
                ++commits;
                ++sets;
            }
        }
        EXPECT_TRUE(opened);
    }
    ASSERT_GE(commits, 1u) << "no heal was committed while recording";
    // Every committed native was a miss the recording healed.
    const std::set<uint64_t> recorded_healed = healed_in(record / "coverage.json");
    for (uint64_t k : live) EXPECT_TRUE(recorded_healed.count(k)) << std::hex << k;

    // The cache holds every committed native; this compiler must never run.
    const fs::path marker = dir_ / "compiler-ran";
    const fs::path no_compiler = dir_ / "no-compiler.sh";
    std::ofstream(no_compiler) << "#!/bin/sh\necho ran >> '" << marker.string() << "'\nexit 1\n";
    fs::permissions(no_compiler, fs::perms::owner_all);
    const Env cached = {{"TOLVANE_HEAL_CACHE", cache.string()}, {"TOLVANE_HEAL_CXX", no_compiler.string()}};
    const std::string matched = "[tolvane:diagnostics] replay MATCHED: all ";

    // Everything the cache held was live from the start; the recording's
    // sets leave exactly its natives live at the end.
    const ProgramResult same = verify("same", prefix, cached);
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(count_text(same.err, matched), 1u) << same.err;
    EXPECT_EQ(same.err.find("WARNING"), std::string::npos) << same.err;
    EXPECT_EQ(json_number(dir_ / "same" / "coverage.json", "healed_native"), std::to_string(live.size()));
    const std::set<uint64_t> verified_healed = healed_in(dir_ / "same" / "coverage.json");
    EXPECT_FALSE(verified_healed.empty());
    for (uint64_t k : verified_healed) EXPECT_TRUE(live.count(k)) << std::hex << k;

    // A copy whose sets name no native: all stay parked, and no miss of the
    // verification queues a heal of its own.
    const fs::path copy = dir_ / "none";
    fs::create_directories(copy);
    fs::copy(fs::path(prefix).parent_path(), copy / "replays");
    const std::string none = (copy / "replays" / fs::path(prefix).filename()).string();
    for (int n : {1, 2}) {
        std::vector<std::string> lines;
        for (const std::string& line : lines_of(segment(none, n))) {
            if (line.rfind("O ", 0) == 0) continue;
            lines.push_back(line.rfind("N ", 0) == 0 ? "N " : line);
        }
        test_support::write_lines(segment(none, n), lines);
    }
    const ProgramResult parked = verify("none-run", none, cached);
    EXPECT_EQ(parked.exit_code, 0) << parked.err;
    EXPECT_EQ(count_text(parked.err, matched), 1u) << parked.err;
    EXPECT_TRUE(healed_in(dir_ / "none-run" / "coverage.json").empty());
    EXPECT_EQ(json_number(dir_ / "none-run" / "coverage.json", "healed_native"), "0");
    EXPECT_EQ(json_number(dir_ / "none-run" / "coverage.json", "inflight"), "0");
    EXPECT_FALSE(fs::exists(marker)) << test_support::read_bytes(marker);

    // Without self-heal the recorded natives cannot be made: each set that
    // names one is a warning, and the replay goes on.
    const ProgramResult off = verify("off", prefix, {{"TOLVANE_SELFHEAL_RECOMPILE", "off"}});
    EXPECT_EQ(off.exit_code, 0) << off.err;
    EXPECT_EQ(count_text(off.err, matched), 1u) << off.err;
    EXPECT_EQ(count_text(off.err, "[tolvane:diagnostics] WARNING: cannot make native here: "), sets) << off.err;
    EXPECT_EQ(count_text(off.err, " (self-heal recompile is disabled); native-code coverage differs from the "
                                  "recording\n"),
              sets)
        << off.err;
}

#endif

}  // namespace
