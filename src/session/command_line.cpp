/*
 * Turns argv into LaunchOptions in two separate walks over the same arguments. scan_config_path
 * picks out the configuration file and reports no errors, while parse_command_line applies the
 * other options in order and stops at the first bad one. Both walks consult kCliValueFlags to know
 * which options swallow the next argument, so they agree on what is a value and what is
 * positional. The small text parsers answer bad input differently: with nothing, a clamped number
 * or zero.
 */
#include "session/command_line.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tolvane {

// sizeof counts the terminating NUL, hence the minus one: "--rom" takes 6 bytes and gets length 5.
#define CLI_FLAG(text) CliValueFlag{sizeof(text) - 1, text}
// A value option belongs here as well as in the chain of parse_command_line. The header spells out
// the size too, so both change together; a size larger than the list would leave zero-length
// entries that match an empty argument.
const CliValueFlag kCliValueFlags[28] = {
    CLI_FLAG("--config"),        CLI_FLAG("--bios"),          CLI_FLAG("--rom"),
    CLI_FLAG("--bios-sha1"),     CLI_FLAG("--rom-sha1"),      CLI_FLAG("--rom-crc32"),
    CLI_FLAG("--steps"),         CLI_FLAG("--frames"),        CLI_FLAG("--scale"),
    CLI_FLAG("--tcp"),           CLI_FLAG("--tcp-observe"),   CLI_FLAG("--dump-bmp"),
    CLI_FLAG("--dump-png"),      CLI_FLAG("--load-state"),    CLI_FLAG("--dump-state"),
    CLI_FLAG("--view-width"),    CLI_FLAG("--widescreen"),    CLI_FLAG("--save"),
    CLI_FLAG("--save-path"),     CLI_FLAG("--gyro-sensitivity"), CLI_FLAG("--sharp-filter"),
    CLI_FLAG("--linear-filter"), CLI_FLAG("--affine-filter"), CLI_FLAG("--internal-resolution"),
    CLI_FLAG("--screen"),        CLI_FLAG("--volume"),        CLI_FLAG("--replay-diagnostic"),
    CLI_FLAG("--state-dir"),
};
#undef CLI_FLAG

namespace {

bool is_value_flag(std::string_view arg) {
    for (const auto& flag : kCliValueFlags) {
        // Comparing lengths first keeps memcmp inside both texts and stops "--rom" from matching
        // "--rom-sha1".
        if (flag.length == arg.size() && std::memcmp(flag.text, arg.data(), arg.size()) == 0) return true;
    }
    return false;
}

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::optional<float> parse_float(std::string_view text) {
    std::string s(text);
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    // Refuses text without a number and text with anything after it, such as "1.5x". "nan" and
    // "inf" pass, so the caller has to check for finite values.
    if (end == s.c_str() || *end != '\0') return std::nullopt;
    return v;
}

} // namespace

// Base 0 lets the prefix choose: "0x10" gives 16 and "010" gives 8. Numbers outside the range are
// pinned to its ends, so 3000000000 becomes 2147483647; strtoll itself saturates on still longer
// texts, which then clamp the same way.
std::optional<int32_t> parse_int32_clamped(std::string_view text) {
    std::string s(text);
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (end == s.c_str() || *end != '\0') return std::nullopt;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// Zero stands for empty, malformed and too large input alike, so the caller cannot tell these from
// a real 0. "0x1F" gives 31; a bare "0x" gives 0.
uint32_t parse_hex_u32_or_zero(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty()) return 0;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        v = v * 16 + uint64_t(d);
        // Checking after each digit keeps v within 36 bits, so the 64-bit sum cannot wrap however
        // long the text is. Leading zeros do no harm.
        if (v > 0xFFFFFFFFull) return 0;
    }
    return uint32_t(v);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// Later matches overwrite earlier ones. A trailing "--config" without a value falls through to the
// dash test and is skipped; reporting it is left to parse_command_line.
void scan_config_path(int argc, const char* const* argv, LaunchOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool has_next = i + 1 < argc;
        if (arg == "--config" && has_next) {
            options.config_path = argv[++i];
        } else if (is_value_flag(arg) && has_next) {
            // Steps over the value; otherwise the path in "--rom game.gba" would be taken as the
            // configuration file.
            ++i;
        } else if (arg.empty() || arg[0] == '-') {
            continue;
        } else {
            options.config_path = std::string(arg);
        }
    }
}

// On success index rests on the value, so the caller's own loop increment moves past it; on
// failure it stays put. A leading dash does not matter: "--rom --quiet" makes "--quiet" the path.
// The returned pointer is argv's own, not a copy.
const char* cli_option_value(const char* name, int argc, const char* const* argv, int& index,
                             std::string* error) {
    // An option the parser handles but the table lacks fails here, since scan_config_path would
    // take its value for the configuration file.
    if (!is_value_flag(name)) {
        set_error(error, std::string("internal: value flag ") + name + " is missing from kCliValueFlags");
        return nullptr;
    }
    if (index + 1 < argc) return argv[++index];
    set_error(error, std::string("missing value for ") + name);
    return nullptr;
}

// Options applied before a rejected argument stay applied, so after false the caller holds a
// partly updated structure.
bool parse_command_line(int argc, const char* const* argv, LaunchOptions& o, std::string* error) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* v = nullptr;
        // Takes the value of `name`; false stops the parse (the message is set).
        auto value = [&](const char* name) { return (v = cli_option_value(name, argc, argv, i, error)) != nullptr; };
        // An integer option: the field keeps its value when the text is no integer.
        auto integer = [&](const char* name, int32_t& field, const char* message) {
            if (!value(name)) return false;
            auto n = parse_int32_clamped(v);
            if (!n) { set_error(error, message); return false; }
            // Stored before the caller's range check, so an out-of-range number is already in the
            // field when the parse fails.
            field = *n;
            return true;
        };
        auto fail = [&](const char* message) { set_error(error, message); return false; };

        if (arg == "--config") {
            // The value is only consumed here; storing it is the job of scan_config_path.
            if (!value("--config")) return false;
        } else if (arg == "--bios") {
            if (!value("--bios")) return false;
            o.bios_path = v;
        } else if (arg == "--rom") {
            if (!value("--rom")) return false;
            o.rom_path = v;
        } else if (arg == "--rom-sha1") {
            if (!value("--rom-sha1")) return false;
            o.rom_sha1 = ascii_lower(v);
        } else if (arg == "--bios-sha1") {
            if (!value("--bios-sha1")) return false;
            o.bios_sha1 = ascii_lower(v);
        } else if (arg == "--rom-crc32") {
            if (!value("--rom-crc32")) return false;
            o.rom_crc32 = parse_hex_u32_or_zero(v);
        } else if (arg == "--steps") {
            if (!integer("--steps", o.steps, "invalid --steps value")) return false;
            o.steps_set = true;
        } else if (arg == "--frames") {
            if (!integer("--frames", o.frames, "invalid --frames value")) return false;
            o.frames_set = true;
        } else if (arg == "--scale") {
            if (!integer("--scale", o.scale, "invalid --scale value")) return false;
        } else if (arg == "--tcp") {
            // A port beyond 0..65535 would land on another port or turn the server off.
            if (!integer("--tcp", o.tcp_port, "invalid --tcp value")) return false;
            // Clamping matters here: 4294967297 arrives as 2147483647 and is refused, where a
            // plain cut to 32 bits would give port 1.
            if (o.tcp_port < 0 || o.tcp_port > 65535) return fail("invalid --tcp value");
            o.quiet = true;
        } else if (arg == "--dump-bmp") {
            if (!value("--dump-bmp")) return false;
            o.dump_bmp_path = v;
        } else if (arg == "--dump-png") {
            if (!value("--dump-png")) return false;
            o.dump_png_path = v;
        } else if (arg == "--dump-state") {
            if (!value("--dump-state")) return false;
            o.dump_state_path = v;
        } else if (arg == "--load-state") {
            if (!value("--load-state")) return false;
            o.load_state_path = v;
        } else if (arg == "--view-width") {
            const char* message = "invalid --view-width value (expected >= 240)";
            if (!integer("--view-width", o.view_width, message)) return false;
            if (o.view_width < 240) return fail(message);
        } else if (arg == "--resize-view") {
            o.resize_view = true;
            o.resize_view_set = true;
        } else if (arg == "--no-resize-view") {
            o.resize_view = false;
            o.resize_view_set = true;
        } else if (arg == "--touch-emulation") {
            o.touch_emulation = true;
        } else if (arg == "--view-density") {
            o.view_density = true;
        } else if (arg == "--tcp-observe") {
            const char* message = "invalid --tcp-observe port";
            if (!integer("--tcp-observe", o.tcp_observe_port, message)) return false;
            if (o.tcp_observe_port < 1 || o.tcp_observe_port > 65535) return fail(message);
        } else if (arg == "--widescreen") {
            const char* message = "invalid --widescreen value (expected >= 0)";
            int32_t n = 0;
            if (!integer("--widescreen", n, message)) return false;
            // The largest n allowed gives 240 + 2147483406 = 2147483646; one more would pass
            // INT32_MAX and overflow the sum below.
            if (n < 0 || n > 1073741703) return fail(message);
            // Writes the same field as --view-width, so the later of the two wins; n = 40 gives
            // 320.
            o.view_width = 240 + 2 * n;
        } else if (arg == "--save" || arg == "--save-path") {
            if (!value(arg.c_str())) return false;
            o.save_path = v;
        } else if (arg == "--replay-diagnostic") {
            if (!value("--replay-diagnostic")) return false;
            o.replay_diagnostic_path = v;
        } else if (arg == "--state-dir") {
            if (!value("--state-dir")) return false;
            o.state_dir = v;
        } else if (arg == "--screen") {
            if (!value("--screen")) return false;
            o.screen = v;
        } else if (arg == "--fullscreen") {
            o.fullscreen = 1;
        } else if (arg.rfind("--fullscreen=", 0) == 0) {
            // 13 is the length of "--fullscreen=". The value must be joined by the equals sign: in
            // "--fullscreen 2" the 2 is a separate positional argument.
            auto n = parse_int32_clamped(std::string_view(arg).substr(13));
            if (!n) return fail("invalid --fullscreen value (expected 0..2)");
            // Numbers out of range are pulled in, so 7 gives 2; only text that is no integer is an
            // error.
            o.fullscreen = *n < 0 ? 0 : (*n > 2 ? 2 : *n);
        } else if (arg == "--volume") {
            const char* message = "invalid --volume value (expected 0..100)";
            if (!integer("--volume", o.volume, message)) return false;
            if (o.volume < 0 || o.volume > 100) return fail(message);
        } else if (arg == "--linear-filter") {
            int32_t n = 0;
            if (!integer("--linear-filter", n, "invalid --linear-filter value (expected 0 or 1)")) return false;
            o.linear_filter = n != 0;
        } else if (arg == "--sharp-filter") {
            const char* message = "invalid --sharp-filter value (expected 0 or 1)";
            int32_t n = 0;
            if (!integer("--sharp-filter", n, message)) return false;
            if (n != 0 && n != 1) return fail(message);
            o.sharp_filter = n == 1;
        } else if (arg == "--internal-resolution") {
            const char* message = "--internal-resolution must be from 1 through 128";
            if (!integer("--internal-resolution", o.internal_resolution, message)) return false;
            if (o.internal_resolution < 1 || o.internal_resolution > 128) return fail(message);
            o.internal_resolution_set = true;
        } else if (arg == "--affine-filter") {
            const char* message = "invalid --affine-filter value (expected 0 or 1)";
            int32_t n = 0;
            if (!integer("--affine-filter", n, message)) return false;
            if (n != 0 && n != 1) return fail(message);
            o.affine_filter = n == 1;
        } else if (arg == "--gyro-sensitivity") {
            const char* message = "invalid --gyro-sensitivity value (expected 0.25..4.00)";
            if (!value("--gyro-sensitivity")) return false;
            auto f = parse_float(v);
            // NaN compares false against both bounds, so isfinite is what stops it.
            if (!f || !std::isfinite(*f) || *f < 0.25f || *f > 4.0f) return fail(message);
            o.gyro_sensitivity = *f;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--bios-hle") {
            o.bios_hle = true;
        } else if (arg == "--no-bios-hle") {
            o.bios_hle = false;
        } else if (arg == "--bios-hle-keep-intro") {
            o.bios_hle_keep_intro = true;
        } else if (arg == "--bios-skip-intro") {
            o.bios_skip_intro = 1;
        } else if (arg == "--no-bios-skip-intro") {
            o.bios_skip_intro = 0;
        } else if (arg == "--uncapped") {
            o.uncapped = true;
        } else if (arg == "--window") {
            o.window = true;
            o.window_set = true;
            o.quiet = true;
        } else if (arg == "--no-window") {
            o.window = false;
            o.window_set = true;
        } else if (arg == "--help" || arg == "-h") {
            // answered by the program entry
        } else if (arg.empty() || arg[0] == '-') {
            set_error(error, "unknown argument " + arg);
            return false;
        }
        // any other argument is positional: the pre-scan took it as the configuration file
    }
    return true;
}

} // namespace tolvane
