/*
 * Turns a dialog request into an argument vector, runs it as a child process and maps its exit
 * status and printed path to an answer. The program is looked up anew for each request, so a
 * change of PATH, display or the enable switch takes effect at once. The calling thread blocks
 * until the child has closed its output and exited.
 */
#include "common/file_dialog.hpp"

#include "common/file_io.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Atomic, so one thread may switch dialogs off while another is about to open one.
std::atomic<bool> g_dialogs_enabled{true};

enum class DialogProgram { none, zenity, kdialog };

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    // An empty PATH entry means the current folder. The `<=` lets a trailing one count: for
    // "/usr/bin:" the second round starts at 9, the string's size, and tries "."; the next start
    // of 10 ends the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

DialogProgram dialog_program() {
    if (!g_dialogs_enabled.load() || !(env_set("DISPLAY") || env_set("WAYLAND_DISPLAY")))
        return DialogProgram::none;
    if (on_path("zenity")) return DialogProgram::zenity;
    if (on_path("kdialog")) return DialogProgram::kdialog;
    return DialogProgram::none;
}

// Runs argv with stdin from /dev/null and collects its standard output.
// Returns the exit status, or -1 when the program could not be run.
int run_program(const std::vector<std::string>& args, std::string* output) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    // The pointers refer to the strings in args, which must stay unchanged until the exec.
    // Building the vector before the fork keeps allocation out of the child.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, STDIN_FILENO);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, which would otherwise be flushed twice. run_file_dialog treats
        // the 127 as a failure.
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop would never see the end of the
    // output.
    close(pipe_fds[1]);
    char buffer[512];
    for (;;) {
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (output) output->append(buffer, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    // Waiting also reaps the child, so no zombie stays behind. A signal may interrupt the wait,
    // which is then repeated; a child killed by a signal gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "*.gba;*.GBA" -> "*.gba *.GBA"
std::string space_separated(const std::string& patterns) {
    std::string out = patterns;
    for (char& c : out)
        if (c == ';') c = ' ';
    return out;
}

} // namespace

DialogFilter parse_dialog_filter(const char* filter) {
    DialogFilter pairs;
    if (!filter) {
        pairs.emplace_back("All Files", "*.*");
        return pairs;
    }
    // A description without its pattern list ends the list as well.
    for (const char* p = filter; *p;) {
        // Copying stops at the NUL, and size() + 1 steps over it. "ROMs\0*.gba\0\0" gives one pair
        // and then stands on the empty string that ends the loop.
        std::string description = p;
        p += description.size() + 1;
        if (!*p) break;
        std::string patterns = p;
        p += patterns.size() + 1;
        pairs.emplace_back(std::move(description), std::move(patterns));
    }
    return pairs;
}

void set_dialogs_enabled(bool enabled) { g_dialogs_enabled.store(enabled); }

bool dialogs_available() { return dialog_program() != DialogProgram::none; }

DialogAnswer run_file_dialog(DialogKind kind, const std::string& title, const DialogFilter& filter,
                             const std::string& start, size_t max_path) {
    std::vector<std::string> args;
    switch (dialog_program()) {
    case DialogProgram::none:
        return {DialogResult::failed, {}};
    case DialogProgram::zenity:
        // Each option and its value form one argument and no shell is involved, so spaces and
        // quotes in the title or path need no escaping.
        args = {"zenity", "--file-selection", "--title=" + title};
        if (kind == DialogKind::save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
        if (kind == DialogKind::folder) args.push_back("--directory");
        if (!start.empty()) args.push_back("--filename=" + start);
        if (kind != DialogKind::folder)
            for (const auto& [description, patterns] : filter)
                args.push_back("--file-filter=" + description + " | " + space_separated(patterns));
        break;
    case DialogProgram::kdialog: {
        // kdialog takes all filters in one argument, one per line with the patterns first, as in
        // "*.gba *.GBA|GBA ROM". zenity gets one option per filter with the description first.
        std::string kfilter;
        for (const auto& [description, patterns] : filter) {
            if (!kfilter.empty()) kfilter += '\n';
            kfilter += space_separated(patterns) + "|" + description;
        }
        const char* verb = kind == DialogKind::save     ? "--getsavefilename"
                           : kind == DialogKind::folder ? "--getexistingdirectory"
                                                        : "--getopenfilename";
        // The start folder is positional here, so an empty one becomes "."; otherwise the filter
        // after it could not keep its place.
        args = {"kdialog", "--title", title, verb, start.empty() ? "." : start};
        if (kind != DialogKind::folder) args.push_back(kfilter);
        break;
    }
    }
    std::string output;
    int status = run_program(args, &output);
    // Both programs answer 1 for Cancel; anything else is a failure.
    if (status == 1) return {DialogResult::cancelled, {}};
    // Covers -1 from run_program as well as the child's own error codes.
    if (status != 0) return {DialogResult::failed, {}};
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // Success without a path is taken as a cancel, so a chosen answer is never empty.
    if (output.empty()) return {DialogResult::cancelled, {}};
    if (output.size() > max_path) return {DialogResult::too_long, {}};
    return {DialogResult::chosen, output};
}

std::optional<std::string> open_file_dialog(const std::string& title, const DialogFilter& filter) {
    // One byte of the 260 is kept for the terminator, so a path of 259 bytes is the longest
    // accepted.
    DialogAnswer answer = run_file_dialog(DialogKind::open, title, filter, {}, kDialogNameBufferSize - 1);
    // The pick must name an existing file.
    if (answer.result != DialogResult::chosen || !regular_file_exists(answer.path)) return std::nullopt;
    return answer.path;
}

void show_message_box(const std::string& text, const std::string& caption, MessageBoxIcon icon) {
    std::vector<std::string> args;
    bool warning = icon == MessageBoxIcon::warning;
    switch (dialog_program()) {
    case DialogProgram::none:
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    case DialogProgram::zenity:
        // Without --no-markup zenity would read '<' and '&' in the text as Pango markup.
        args = {"zenity", warning ? "--warning" : "--error", "--no-markup", "--title=" + caption,
                "--text=" + text};
        break;
    case DialogProgram::kdialog:
        args = {"kdialog", "--title", caption, warning ? "--sorry" : "--error", text};
        break;
    }
    // If the child could not be started or was killed by a signal, the message still reaches the
    // error stream.
    if (run_program(args, nullptr) < 0) std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

} // namespace tolvane
