/*
 * Runs child programs for the tests and reports what they printed and how they ended.
 * start_program forks and points the child's streams at files; run_program gives it two temporary
 * files, waits, and reads them back after the wait, so a large output cannot block the child on a
 * full pipe. run_under_xvfb goes through run_program with the X wrapper as the program.
 */
#include "program_run.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {
namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// rfind with position 0 can match only at the start of the line, so "misses: " finds "misses: 0"
// but not "no misses: 0".
std::optional<std::string> first_line(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return std::nullopt;
}

}  // namespace

bool ProgramResult::has_out_line(const std::string& prefix) const { return first_line(out, prefix).has_value(); }
bool ProgramResult::has_err_line(const std::string& prefix) const { return first_line(err, prefix).has_value(); }

std::string ProgramResult::out_line(const std::string& prefix) const { return first_line(out, prefix).value_or(""); }
std::string ProgramResult::err_line(const std::string& prefix) const { return first_line(err, prefix).value_or(""); }

std::filesystem::path private_program_copy(const std::filesystem::path& program, const std::filesystem::path& folder) {
    const auto copy = folder / program.filename();
    std::error_code ec;
    // create_hard_link fails on an existing name, so a copy left from before goes first.
    std::filesystem::remove(copy, ec);
    std::filesystem::create_hard_link(program, copy, ec);
    // A hard link cannot cross file systems; the bytes are copied then.
    if (ec) std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, ec);
    return copy;
}

int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::filesystem::path& working_dir, const std::string& out_path,
                  const std::string& err_path) {
    const pid_t pid = fork();
    // The parent leaves here with the child's id, or with -1 when fork failed, which run_program
    // turns into an exit code of -1.
    if (pid != 0) return pid;
    const char* null = "/dev/null";
    int out = open(out_path.empty() ? null : out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.empty() ? null : err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open(null, O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // _exit skips the exit handlers and stream buffers inherited from the test process, which
    // would otherwise run or print twice.
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
    // Cleared before env is applied, so a caller can still pass a display of its own.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::filesystem::path& working_dir, int time_limit_seconds) {
    const auto base = std::filesystem::temp_directory_path() /
                      ("harrowfen-run-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
    const auto out_path = base.string() + ".out", err_path = base.string() + ".err";
    ProgramResult result;
    const pid_t pid = start_program(program, args, env, working_dir, out_path, err_path);
    int status = 0;
    pid_t waited = -1;
    if (pid > 0 && time_limit_seconds > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
        // With WNOHANG, waitpid returns 0 while the child still runs.
        while ((waited = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waited == 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            // Collects the killed child, so no zombie stays and status holds its signal.
            waited = waitpid(pid, &status, 0);
        }
    } else if (pid > 0) {
        waited = waitpid(pid, &status, 0);
    }
    if (pid > 0 && waited == pid) {
        // A death by signal follows the shell's convention: SIGKILL (9) gives 137.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

ProgramResult run_under_xvfb(const std::vector<std::string>& command,
                             const std::vector<std::pair<std::string, std::string>>& env,
                             const std::filesystem::path& working_dir) {
    // The process id picks the first display tried, from 100 to 20099: id 41234 gives 1334. With
    // -a the wrapper moves on when that one is taken.
    std::vector<std::string> args = {"-a", "-n", std::to_string(100 + getpid() % 20000), "-s",
                                     "-screen 0 1920x1080x24 -dpi 96"};
    args.insert(args.end(), command.begin(), command.end());
    return run_program(kXvfbRun, args, env, working_dir);
}

}  // namespace test_support
