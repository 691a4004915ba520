#pragma once
// A stand-in zenity in a private bin folder put first on PATH, with DISPLAY
// set, so the dialog layer runs it: it writes each argument of its last run
// on its own line to args.txt and answers with a given text and exit status.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

struct FakeDialogProgram {
    std::filesystem::path dir;
    std::string saved_path;

    explicit FakeDialogProgram(const std::filesystem::path& folder) : dir(folder) {
        std::filesystem::create_directories(dir / "bin");
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        setenv("DISPLAY", ":99", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    ~FakeDialogProgram() { setenv("PATH", saved_path.c_str(), 1); }
    FakeDialogProgram(const FakeDialogProgram&) = delete;
    FakeDialogProgram& operator=(const FakeDialogProgram&) = delete;

    void answer(const std::string& text, int status) const {
        std::filesystem::path script = dir / "bin" / "zenity";
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args.txt").string()
                              << "'\n"
                              << "printf '%s\\n' '" << text << "'\n"
                              << "exit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // The arguments of the last run.
    std::string args() const {
        std::ifstream in(dir / "args.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void forget_args() const { std::filesystem::remove(dir / "args.txt"); }
};

} // namespace test_support
