// Self-heal's share of the session: its set-up before the machine runs (miss
// records, program identity, report paths, the heal cache of this ROM), and
// its exit reports before the compile worker is joined.
#include <cctype>
#include <cstdlib>

#include "selfheal/miss_records.hpp"
#include "selfheal/self_heal.hpp"
#include "session/session.hpp"
#include "state/session_diagnostics.hpp"

namespace tolvane {

namespace {

std::string ascii_lower_text(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The game code with everything but letters and digits removed, or "unknown".
std::string report_code(const std::string& code) {
    std::string out;
    for (unsigned char c : code)
        if (std::isalnum(c)) out += char(c);
    return out.empty() ? "unknown" : out;
}

void write_exit_reports(const char* coverage_path) { self_heal_write_exit_reports(coverage_path); }

} // namespace

void session_start_self_heal(Session& s) {
    self_heal_install_runtime_port();
    dispatch_miss_reset();
    const std::string sha1 = ascii_lower_text(s.rom_sha1);
    self_heal_set_program_identity(s.header.title.c_str(), s.header.game_code.c_str(), sha1.c_str());
    const std::string code = report_code(s.header.game_code);
    const char* fragment = std::getenv("TOLVANE_MISS_FRAG");
    const char* coverage = std::getenv("TOLVANE_COVERAGE_JSON");
    s.miss_proposal_path = fragment ? fragment : "sarvik_master_misses_" + code + ".toml.frag";
    s.coverage_report_path = coverage ? coverage : "sarvik_coverage_" + code + ".json";
    self_heal_configure_reports(s.miss_proposal_path.c_str(), s.coverage_report_path.c_str());
    self_heal_init("sarvik_cache", sha1.c_str(), &s.bios);
}

void session_write_exit_dumps(Session& s) {
    SelfHealExitReports reports;
    reports.print_coverage_summary = self_heal_print_coverage_summary;
    reports.write_exit_reports = write_exit_reports;
    write_exit_debug_dumps(s.miss_proposal_path.c_str(), s.coverage_report_path.c_str(), *s.bus, reports);
}

} // namespace tolvane
