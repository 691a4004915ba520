// "settings.ini" of the Genesis runtime: the six-button pad sections.
#include "launcher/input/genesis_settings.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/input/fixed_text.hpp"
#include "launcher/input/ini_lines.hpp"

namespace tolvane {
namespace {

// Holds the keyboard and pad bindings of the Genesis players in memory and stores them in one ini
// section per player. The first getter or setter call loads the file over the defaults; after that
// the table in memory counts. A setter changes the table and then writes that player's whole set
// of bindings. The writer works on the existing lines, replacing known entries in place and adding
// missing ones, so other sections and unrelated lines survive.
constexpr const char* kControls[kGenesisControls] = {"Up", "Down", "Left", "Right", "A", "B",
                                                     "C",  "Start", "X",   "Y",     "Z", "Mode"};
// Scancodes in the order of kControls, one row for each of the first two players.
constexpr int32_t kKeyDefaults[2][kGenesisControls] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                                       {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
// Button indices in the order of kControls, the same for every player: Up has button 11 and Mode
// button 4.
constexpr int32_t kPadDefaults[kGenesisControls] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

const char* file_of(const char* path) { return path && *path ? path : "settings.ini"; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Changes memory only. Players after the second get no keys, but do get the pad defaults.
void set_player_defaults(int p) {
    for (int c = 0; c < kGenesisControls; ++c) {
        g_genesis_settings.keys[p][c] = p < 2 ? kKeyDefaults[p][c] : 0;
        g_genesis_settings.pads[p][c] = {1, kPadDefaults[c], 0};
    }
}

// Lays the file's values over whatever the table holds, so the defaults must already be in place.
// Entries count only below a player's section header; player is -1 everywhere else.
void read_lines(const std::vector<std::string>& lines) {
    int player = -1;
    for (const std::string& raw : lines) {
        const std::string_view line = strip(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // A header without "]" is skipped and the section before it goes on.
            if (close == std::string_view::npos) continue;
            const std::string_view name = line.substr(1, close - 1);
            // Cleared before the comparison, so that a foreign section stops the entries from
            // going to the previous player.
            player = -1;
            for (int p = 0; p < kGenesisPlayers; ++p)
                if (name == "input.p" + std::to_string(p + 1)) player = p;
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string_view::npos) continue;
        const std::string_view key = strip(line.substr(0, eq));
        const std::string value(strip(line.substr(eq + 1)));
        for (int c = 0; c < kGenesisControls; ++c) {
            if (key == std::string("key.") + kControls[c]) {
                g_genesis_settings.keys[player][c] = int32_t(std::strtol(value.c_str(), nullptr, 10));
            } else if (key == std::string("pad.") + kControls[c]) {
                GenesisPadBinding& b = g_genesis_settings.pads[player][c];
                // Unbound first, so "none" and any form not recognised below leave the control
                // without a pad binding.
                b = {0, 0, 0};
                if (value.rfind("button:", 0) == 0) {
                    b = {1, int32_t(std::strtol(value.c_str() + 7, nullptr, 10)), 0};
                } else if (value.rfind("axis:", 0) == 0) {
                    // The sign follows the last colon: "axis:4:-" gives axis 4 with -1, because
                    // strtol stops at the second colon. In "axis:4" the last colon is followed by
                    // "4", so the sign is 1.
                    const size_t last = value.rfind(':');
                    b = {2, int32_t(std::strtol(value.c_str() + 5, nullptr, 10)),
                         last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
                }
            }
        }
    }
}

// Only the first call uses its path for loading; genesis_settings_load reads the file again at any
// time.
void ensure_loaded(const char* path) {
    if (!g_genesis_settings.loaded) genesis_settings_load(path);
}

bool in_range(int32_t player, int32_t control) {
    return player >= 0 && player < kGenesisPlayers && control >= 0 && control < kGenesisControls;
}

// The body line of "key."/"pad." plus the control, then blanks and "=".
bool entry_line(std::string_view line, const std::string& name) {
    line = skip_blanks(line);
    if (line.substr(0, name.size()) != name) return false;
    line = skip_blanks(line.substr(name.size()));
    // Requiring the "=" keeps a longer name with the same beginning from matching.
    return !line.empty() && line.front() == '=';
}

} // namespace

GenesisPadSettings g_genesis_settings = {};

void genesis_settings_load(const char* path) {
    for (int p = 0; p < kGenesisPlayers; ++p) set_player_defaults(p);
    // Set before the read, so a file that can't be read leaves the defaults in force and is not
    // tried again on each access.
    g_genesis_settings.loaded = true;
    std::vector<std::string> lines;
    std::string error;
    if (read_text_lines(file_of(path), lines, &error) == TextFileRead::failed)
        std::fprintf(stderr, "[launcher] %s (file left unchanged)\n", error.c_str());
    read_lines(lines);
}

int32_t genesis_settings_get_key(const char* path, int32_t player, int32_t control) {
    ensure_loaded(path);
    return in_range(player, control) ? g_genesis_settings.keys[player][control] : 0;
}

// Each of the three results may be null when it isn't wanted. Out of range gives 0 for all of
// them, the same as an unbound control.
void genesis_settings_get_pad(const char* path, int32_t player, int32_t control, int32_t* kind, int32_t* index,
                              int32_t* sign) {
    ensure_loaded(path);
    const GenesisPadBinding b = in_range(player, control) ? g_genesis_settings.pads[player][control]
                                                          : GenesisPadBinding{0, 0, 0};
    if (kind) *kind = b.kind;
    if (index) *index = b.index;
    if (sign) *sign = b.sign;
}

// Stores the scancode as given. Unlike the Game Boy setter it takes the key from no other control,
// so one key can serve several.
void genesis_settings_set_key(const char* path, int32_t player, int32_t control, int32_t scancode) {
    ensure_loaded(path);
    if (!in_range(player, control)) return;
    g_genesis_settings.keys[player][control] = scancode;
    genesis_settings_write_player(path, player);
}

void genesis_settings_set_pad(const char* path, int32_t player, int32_t control, int32_t kind, int32_t index,
                              int32_t sign) {
    ensure_loaded(path);
    if (!in_range(player, control)) return;
    // Only an axis has a sign, and it is brought to -1 or 1, with 0 becoming 1; this matches the
    // "-" or "+" in the file, so a binding reads back unchanged.
    g_genesis_settings.pads[player][control] = {kind, index, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    genesis_settings_write_player(path, player);
}

void genesis_settings_reset_player(const char* path, int32_t player) {
    ensure_loaded(path);
    if (player < 0 || player >= kGenesisPlayers) return;
    set_player_defaults(player);
    genesis_settings_write_player(path, player);
}

// Writes from the table in memory, so the player's values must be loaded or set beforehand; the
// setters see to that through ensure_loaded.
void genesis_settings_write_player(const char* path, int32_t p) {
    if (p < 0 || p >= kGenesisPlayers) return;
    std::vector<std::string> lines;
    std::string error;
    // Stops here because writing without the old lines would drop the other sections.
    if (read_text_lines(file_of(path), lines, &error) == TextFileRead::failed) {
        std::fprintf(stderr, "[launcher] %s; player %d's keys are not stored, the file is left as it is\n",
                     error.c_str(), p + 1);
        return;
    }
    std::vector<std::string> entries;
    // The blank before "=" is needed: the replacement step below takes the entry's name as the
    // text up to the first blank.
    for (int c = 0; c < kGenesisControls; ++c)
        entries.push_back(std::string("key.") + kControls[c] + " = " + std::to_string(g_genesis_settings.keys[p][c]));
    for (int c = 0; c < kGenesisControls; ++c) {
        const GenesisPadBinding& b = g_genesis_settings.pads[p][c];
        char field[32];
        if (b.kind == 1) std::snprintf(field, sizeof field, "button:%d", b.index);
        else if (b.kind == 2) std::snprintf(field, sizeof field, "axis:%d:%c", b.index, b.sign < 0 ? '-' : '+');
        else std::snprintf(field, sizeof field, "none");
        entries.push_back(std::string("pad.") + kControls[c] + " = " + field);
    }
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    size_t begin = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (skip_blanks(lines[i]).substr(0, header.size()) == header) {
            begin = i;
            break;
        }
    // No section yet: it goes to the end of the file, set apart by an empty line unless the file
    // is empty or already ends with one.
    if (begin == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.insert(lines.end(), entries.begin(), entries.end());
    } else {
        // One past the section's last line, that is, the next line that starts with "[" or the end
        // of the file.
        size_t end = begin + 1;
        while (end < lines.size() && skip_blanks(lines[end]).substr(0, 1) != "[") ++end;
        for (size_t e = 0; e < entries.size(); ++e) {
            const std::string name = entries[e].substr(0, entries[e].find(' '));
            bool replaced = false;
            for (size_t i = begin + 1; i < end && !replaced; ++i)
                if (entry_line(lines[i], name)) lines[i] = entries[e], replaced = true;
            if (replaced) continue;
            // A missing entry goes after the section's last line that isn't blank, which keeps the
            // blank lines before the next header where they are. With the header at 0, an entry at
            // 1, a blank at 2 and the next header at 3, it is inserted at 2.
            size_t at = begin + 1;
            for (size_t i = begin + 1; i < end; ++i)
                if (!skip_blanks(lines[i]).empty()) at = i + 1;
            lines.insert(lines.begin() + std::ptrdiff_t(at), entries[e]);
            // The insertion moved the next header down by one; without this step the search for
            // the following entry would miss the section's last line.
            ++end;
        }
    }
    write_text_lines(file_of(path), lines);
}

} // namespace tolvane
