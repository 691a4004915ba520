// A binding captured in the real program's launcher window under Xvfb lands
// in the keybinds file beside the program, where the game reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_run.hpp"
#include "support/test_folder.hpp"

namespace fs = std::filesystem;
using test_support::kXvfbRun;
using test_support::ProgramResult;

namespace {


std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The [player1] section of a keybinds file.
std::string player1(const std::string& text) {
    const size_t at = text.find("[player1]\n");
    if (at == std::string::npos) return "";
    return text.substr(at, text.find("\n\n", at) - at + 1);
}

TEST(LauncherWindowBindings, ACapturedKeyLandsInPlayerOneBesideTheProgram) {
    if (!fs::exists(kXvfbRun)) GTEST_SKIP() << "xvfb-run not installed";
    const fs::path dir = test_support::fresh_test_folder("capture_program");
    const fs::path program = test_support::private_program_copy(HARROWFEN_PROGRAM, dir);
    // Started from another folder: the files still belong beside the program.
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string script = "ZORV_SCRIPT='capbtn:4;key:q;wait:2' \"$HARROWFEN\" --launcher";
    const ProgramResult r =
        test_support::run_under_xvfb({"sh", "-c", script}, {{"HARROWFEN", program.string()}}, elsewhere);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string keys = player1(read(dir / "keybinds.ini"));
    EXPECT_NE(keys.find("\na       = Q\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(keys.find("\nb       = Z\n"), std::string::npos) << keys;
    EXPECT_FALSE(fs::exists(elsewhere / "keybinds.ini"));
    EXPECT_TRUE(fs::exists(dir / "input.ini")) << "the controller store beside it too";
}

} // namespace
