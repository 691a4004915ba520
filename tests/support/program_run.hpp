#pragma once
// Runs a program as a child process with extra environment variables and
// captures its exit code, standard output and standard error.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ProgramResult {
    int exit_code = -1;
    bool timed_out = false;  // killed at the time limit
    std::string out;
    std::string err;
    bool has_out_line(const std::string& prefix) const;
    bool has_err_line(const std::string& prefix) const;
    // The first standard-output (standard-error) line that begins with prefix, or "".
    std::string out_line(const std::string& prefix) const;
    std::string err_line(const std::string& prefix) const;
};

// A hard link (or copy) of program inside folder, so the program's files
// beside its executable (remembered paths, crash.log) stay in that folder.
std::filesystem::path private_program_copy(const std::filesystem::path& program, const std::filesystem::path& folder);

// Starts program without waiting for it, its standard output and error going
// to the files given (empty: /dev/null); returns its process id.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::filesystem::path& working_dir, const std::string& out_path = {},
                  const std::string& err_path = {});

// A time limit above 0 s kills a program still running then (a hang is
// reported as timed_out, not waited for).
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          const std::filesystem::path& working_dir = {}, int time_limit_seconds = 0);

// The X server wrapper the window tests run under.
inline constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";

// Runs command (a program and its arguments) on a fresh 1920x1080 X server.
// The search for a free display starts at a number of this process's own, so
// test processes started together do not race for one.
ProgramResult run_under_xvfb(const std::vector<std::string>& command,
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             const std::filesystem::path& working_dir = {});

}  // namespace test_support
