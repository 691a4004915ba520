// What a recording says about the build and the run: the executable's
// fingerprint, the source revision, the capture preference, the checkpoint
// budget and the directory recordings go to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "common/file_io.hpp"
#include "common/xxh64.hpp"
#include "diagnostics/replay_recorder.hpp"

namespace tolvane::debug {
namespace {

std::string compute_exe_fingerprint() {
    const std::string path = executable_path();
    if (path.empty()) return "unknown";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "unknown";
    Xxh64Stream hash;
    std::vector<uint8_t> chunk(1048576);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) hash.update(chunk.data(), got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return "unknown";
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash.finalize()));
    return text;
}

// The fallback in the shared temporary directory is this user's own folder:
// created 0700, and used only when it is a real directory (no link) owned by
// this user that nobody else can enter, so no other user can plant files in
// it or read the copied session files.
std::string private_temp_folder(const std::string& program) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec || temp.empty()) return {};
    const std::filesystem::path own = temp / (program + "-" + std::to_string(getuid()));
    ::mkdir(own.c_str(), 0700);
    struct stat st{};
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    return (own / "replays").string();
}

} // namespace

std::string exe_fingerprint() {
    static const std::string fingerprint = compute_exe_fingerprint();
    return fingerprint;
}

std::string build_revision() {
    const std::string revision = HARROWFEN_REVISION;
    return revision;
}

std::string trim_whitespace(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool read_replay_capture_setting(const std::string& path, bool fallback) {
    // A regular file only: a FIFO would block the open, a device never end.
    const std::vector<uint8_t> bytes = read_whole_file(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    bool result = fallback;
    bool in_section = false;
    for (std::string raw; std::getline(in, raw);) {
        const std::string line = trim_whitespace(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            in_section = trim_whitespace(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)) ==
                         "Diagnostics";
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos) continue;
        if (trim_whitespace(line.substr(0, eq)) == "replay_capture")
            result = trim_whitespace(line.substr(eq + 1)) != "0";
    }
    return result;
}

bool probe_dir_writable(const std::string& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const std::string probe = (std::filesystem::path(directory) / (".probe-" + std::to_string(getpid()))).string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string replay_capture_directory(const ReplayConfig& config) {
    const std::string chosen = config.diagnostics_dir.empty()
                                   ? (std::filesystem::path("diagnostics") / "replays").string()
                                   : config.diagnostics_dir;
    if (probe_dir_writable(chosen)) return chosen;
    const std::string fallback = private_temp_folder(config.program_name.empty() ? "tolvane" : config.program_name);
    if (fallback.empty() || !probe_dir_writable(fallback)) return {};
    return fallback;
}

uint64_t replay_checkpoint_budget(const char* history_mib) {
    if (!history_mib || !*history_mib) return kReplayDefaultBudget;
    char* end = nullptr;
    const long long mib = std::strtoll(history_mib, &end, 10);
    if (*end != '\0' || mib < 8 || mib > 4096) return kReplayDefaultBudget;
    return uint64_t(mib) * 1048576;
}

} // namespace tolvane::debug
