// The two outside compilers of self-heal ("gcc": a g++-compatible compiler,
// "tcc": the Tiny C Compiler), their command lines, and the child process
// that runs one of them with its output in a log file.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/file_io.hpp"
#include "common/switches.hpp"
#include "selfheal/overlay_pipeline.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The first folder of PATH (absolute entries only: the working folder is
// never searched) holding an executable `name`, as an absolute path.
std::string find_on_path(const char* name) {
    const char* path = env_text("PATH");
    if (!path) return "";
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string folder = list.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Set at shut-down: a compile still running is stopped.
std::atomic<bool> g_cancel_compiles{false};

// -1 not yet probed, 0 no, 1 yes.
std::atomic<int> g_path_probe{-1};

std::string header_dir_if_present(const std::string& folder) {
    return tolvane::regular_file_exists(folder + "/overlay_runtime_arm.h") ? folder : "";
}

} // namespace

const char* heal_backend_name(int backend) { return backend == kHealBackendTcc ? "tcc" : "gcc"; }

std::string overlay_exe_directory() {
    const std::string exe = tolvane::executable_path();
    if (exe.empty() || exe.size() >= 260) return "";
    return fs::path(exe).parent_path().string();
}

std::string locate_overlay_tcc() {
    const std::string folder = overlay_exe_directory();
    if (folder.empty()) return "";
    const std::string path = (fs::path(folder) / "overlay_toolchain" / "tcc" / "tcc").string();
    return tolvane::regular_file_exists(path) ? path : "";
}

bool overlay_tcc_available() { return !locate_overlay_tcc().empty(); }

bool heal_path_has_compiler(const char* path_list) {
    if (!path_list || !*path_list) return false;
    static const char* const kNames[] = {"g++", "gcc", "cc", "clang"};
    const char* p = path_list;
    while (true) {
        const char* end = std::strchr(p, ':');
        const size_t length = end ? size_t(end - p) : std::strlen(p);
        if (length >= 1 && length <= 479) {
            for (const char* name : kNames) {
                char candidate[512];
                std::snprintf(candidate, sizeof candidate, "%.*s/%s", int(length), p, name);
                if (std::FILE* f = std::fopen(candidate, "rbe")) {
                    std::fclose(f);
                    return true;
                }
            }
        } else if (!end) {
            return false;
        }
        if (!end) return false;
        p = end + 1;
    }
}

int heal_choose_backend() {
    const std::string choice = tolvane::switches().heal_backend.now();
    if (choice == "gcc") return kHealBackendGcc;
    if (choice == "tcc" || choice == "auto-no-gcc") return kHealBackendTcc;
    if (overlay_tcc_available()) return kHealBackendTcc;
    int probe = g_path_probe.load();
    if (probe < 0) {
        probe = heal_path_has_compiler(std::getenv("PATH")) ? 1 : 0;
        g_path_probe.store(probe);
    }
    return probe ? kHealBackendGcc : kHealBackendTcc;
}

std::vector<std::string> overlay_include_folders() {
    const std::string exe = overlay_exe_directory();
    const std::string local = exe.empty() ? "" : (fs::path(exe) / "overlay_toolchain" / "include").generic_string();
    if (tolvane::switches().heal_backend.now() == "auto-no-gcc" && !local.empty()) return {local};
    // The header shipped beside the program first: it is the one this
    // program's table was built with.
    if (!local.empty() && !header_dir_if_present(local).empty()) return {local};
    return {HARROWFEN_OVERLAY_HEADER_DIR};
}

std::string overlay_include_flags() {
    std::string out;
    for (const std::string& folder : overlay_include_folders()) out += " -I\"" + folder + "\"";
    return out;
}

std::string heal_compiler_path(int backend) {
    if (backend == kHealBackendTcc) {
        if (std::string tcc = tolvane::switches().heal_tcc.now(); !tcc.empty()) return tcc;
        const std::string local = locate_overlay_tcc();
        if (!local.empty()) return local;
        const std::string found = find_on_path("tcc");
        return found.empty() ? "tcc" : found;
    }
    if (std::string cxx = tolvane::switches().heal_cxx.now(); !cxx.empty()) return cxx;
    const std::string found = find_on_path("g++");
    return found.empty() ? "g++" : found;
}

std::vector<std::string> heal_compiler_argv(int backend, const std::string& output, const std::string& input) {
    std::vector<std::string> argv{heal_compiler_path(backend)};
    if (backend == kHealBackendTcc) {
        argv.push_back("-shared");
        for (const std::string& folder : overlay_include_folders()) argv.push_back("-I" + folder);
        argv.insert(argv.end(), {"-o", output, input});
        return argv;
    }
    // -O1 with sibling calls: half the compile time of -O2 for natives about
    // 6 % slower, and a native still ends in the dispatcher's tail.
    argv.insert(argv.end(), {"-O1", "-foptimize-sibling-calls", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-fPIC",
                             "-shared"});
    for (const std::string& folder : overlay_include_folders()) argv.push_back("-I" + folder);
    argv.insert(argv.end(), {"-o", output, "-x", "c++", input});
    return argv;
}

namespace {

// Runs the compiler ("$@"), then renames its output ($1) to the finished
// name ($2); the paths are arguments, never part of the script. A watch
// stops the whole process group once the time limit ($3) has passed, so a
// compile left to finish after shut-down keeps the limit no one polls.
const char kNice[] = "/usr/bin/nice";
constexpr int kCompileNice = 10;

// A background compile runs kCompileNice above the program's main thread:
// the increment over the starting thread's own (the worker's is raised
// already).
int compile_nice_increment() {
    const int own = ::getpriority(PRIO_PROCESS, ::gettid());
    const int program = ::getpriority(PRIO_PROCESS, ::getpid());
    return std::max(0, kCompileNice - (own - program));
}
const char kFinishScript[] =
    "out=$1; finished=$2; limit=$3; shift 3; "
    "(trap 'kill $s 2>/dev/null; exit 0' TERM; sleep \"$limit\" & s=$!; wait $s && kill -KILL 0) & watch=$!; "
    "\"$@\"; rc=$?; kill $watch 2>/dev/null; [ $rc -eq 0 ] || exit $rc; exec mv -f -- \"$out\" \"$finished\"";

} // namespace

bool start_compiler_process(const std::vector<std::string>& argv, const std::string& log_path, std::string* error,
                            int timeout_seconds, CompilerProcess& process, const std::string& output,
                            const std::string& finished) {
    process = CompilerProcess{};
    if (argv.empty()) return false;
    // Created before the start: a compiler that cannot start leaves its reason there.
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const auto cannot_start = [&](const std::string& reason) {
        const std::string text = "posix_spawn(compiler) failed: " + reason;
        if (log >= 0) {
            const std::string line = text + "\n";
            if (::write(log, line.data(), line.size()) < 0) {}  // the log is a courtesy
            ::close(log);
        }
        if (error) *error = text;
        return false;
    };
    // A bare name is looked up in the absolute folders of PATH; any other
    // path must be absolute.
    std::string program = argv[0];
    if (!program.empty() && program.find('/') == std::string::npos) {
        const std::string found = find_on_path(program.c_str());
        if (found.empty()) return cannot_start(program + " is not on the search path");
        program = found;
    } else if (program.empty() || program[0] != '/') {
        return cannot_start(program + " is not an absolute path");
    }

    // The child's environment: exactly one PATH, led by the compiler's folder.
    const std::string folder = fs::path(program).parent_path().string();
    std::vector<std::string> env_entries;
    const char* old_path = std::getenv("PATH");
    env_entries.push_back("PATH=" + folder + (old_path ? std::string(":") + old_path : std::string()));
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "PATH=", 5) != 0) env_entries.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    args[0] = program;
    if (!finished.empty()) {
        // Behind the game in the scheduler's queue: a background compile
        // takes the cores the game leaves.
        const int increment = compile_nice_increment();
        if (increment > 0 && ::access(kNice, X_OK) == 0)
            args.insert(args.begin(), {kNice, "-n", std::to_string(increment)});
        args.insert(args.begin(),
                    {"/bin/sh", "-c", kFinishScript, "sh", output, finished, std::to_string(timeout_seconds)});
        program = "/bin/sh";
    }
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (log >= 0) {
        posix_spawn_file_actions_adddup2(&actions, log, 1);
        posix_spawn_file_actions_adddup2(&actions, log, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Only the three standard streams reach the compiler.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // Its own process group, so that stopping it stops the passes it runs too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, program.c_str(), &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return cannot_start(std::to_string(started) + " (" + std::strerror(started) + ")");
    if (log >= 0) ::close(log);
    process.pid = child;
    process.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    process.timeout_seconds = timeout_seconds;
    process.finishes_alone = !finished.empty();
    return true;
}

bool poll_compiler_process(CompilerProcess& process, int* status_out, std::string* error) {
    if (process.pid <= 0) {
        *status_out = -1;
        return true;
    }
    const pid_t child = process.pid;
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) {
        // A compiler that hangs is stopped rather than holding the worker
        // (and the program's exit) forever.
        const bool cancelled = g_cancel_compiles.load(std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        if (now < process.deadline && (!cancelled || (process.finishes_alone && now < process.left_after))) return false;
        if (cancelled && process.finishes_alone) {
            // Not waited for: it ends on its own, after this process if need be.
            if (error) *error = "compile left to finish after shut-down";
            *status_out = -1;
            process.pid = -1;
            return true;
        }
        ::kill(-child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        if (error)
            *error = cancelled ? "compile abandoned at shut-down"
                               : "compiler timed out after " + std::to_string(process.timeout_seconds) + " s";
        *status_out = -1;
    } else if (done < 0) {
        *status_out = 1;
    } else {
        *status_out = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    process.pid = -1;
    return true;
}

int run_compiler_process(const std::vector<std::string>& argv, const std::string& log_path, std::string* error,
                         int timeout_seconds) {
    CompilerProcess process;
    if (!start_compiler_process(argv, log_path, error, timeout_seconds, process)) return -1;
    int status = 0;
    while (!poll_compiler_process(process, &status, error)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return status;
}

void heal_cancel_compiles(bool cancel) { g_cancel_compiles.store(cancel, std::memory_order_relaxed); }
bool heal_compiles_cancelled() { return g_cancel_compiles.load(std::memory_order_relaxed); }
