// The command line: the input split at NUL bytes into arguments after the
// program name, through the configuration-path scan and the parser.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "session/command_line.hpp"
#include "session/launch_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"Harrowfen"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 256; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    if (!current.empty()) args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    tolvane::LaunchOptions options;
    tolvane::scan_config_path(int(args.size()), argv.data(), options);
    std::string error;
    if (!tolvane::parse_command_line(int(args.size()), argv.data(), options, &error))
        fuzz::require(!error.empty(), "a refused command line has a reason");
    return 0;
}
