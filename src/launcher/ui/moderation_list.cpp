/*
 * Keeps one process-wide table of account ids marked ignored or blocked, and mirrors it in an ini
 * file. Loading has to come first: it sets the path that saving needs and refills the table from
 * the file. Later changes go through moderation_set, which edits the table and then rewrites the
 * whole file. The queries and the export scan the same table in place, with no locking.
 */
#include "launcher/ui/moderation_list.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/input/keybinds_file.hpp"

namespace tolvane {
namespace {

constexpr int kMaxEntries = 512;
// One less than the arrays in ModerationEntry, which leaves room for the terminator; a change to
// an array size has to be matched here.
constexpr size_t kMaxIdLength = 39, kMaxLabelLength = 63;

struct ModerationEntry {
    char account_id[40];
    char label[64];
    int state;
};

// Entries 0 to count - 1 are in use. path_known is false until the first load, and a save before
// that fails without touching the disk.
struct ModerationList {
    ModerationEntry entries[kMaxEntries];
    int count;
    char path[1024];
    bool path_known;
};

ModerationList g_moderation;

constexpr const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
// Pins the text at 561 characters without its terminator, so an edit that changes the length must
// change this number too.
static_assert(sizeof kHeader - 1 == 561, "the file's fixed header");

ModerationEntry* find(const char* id) {
    for (int i = 0; i < g_moderation.count; ++i)
        if (!std::strcmp(g_moderation.entries[i].account_id, id)) return &g_moderation.entries[i];
    return nullptr;
}

// Does no bounds check: callers must first make sure that count is below kMaxEntries.
void append(const char* id, const char* label, int state) {
    ModerationEntry& e = g_moderation.entries[g_moderation.count++];
    launcher_copy_text(e.account_id, id);
    launcher_copy_text(e.label, label ? label : "");
    e.state = state;
}

void write_section(std::FILE* file, const char* name, int state) {
    bool any = false;
    // A first pass looks for a match, so that a section without entries gets no heading.
    for (int i = 0; i < g_moderation.count; ++i) any = any || g_moderation.entries[i].state == state;
    if (!any) return;
    std::fprintf(file, "\n[%s]\n", name);
    for (int i = 0; i < g_moderation.count; ++i) {
        const ModerationEntry& e = g_moderation.entries[i];
        if (e.state == state) std::fprintf(file, "%s = %s\n", e.account_id, e.label);
    }
}

} // namespace

void load_moderation_list(const char* folder) {
    g_moderation.count = 0;
    std::string dir = folder && *folder ? folder : ".";
    // "mods/" becomes "mods", so the join below yields a single slash; the size test keeps a lone
    // "/" from shrinking to an empty name.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::snprintf(g_moderation.path, sizeof g_moderation.path, "%s/moderation.ini", dir.c_str());
    g_moderation.path_known = true;
    std::FILE* file = std::fopen(g_moderation.path, "rb");
    // The path is already stored at this point, so a missing file means an empty list that a later
    // save can still create.
    if (!file) return;
    char line[512];
    int section = 0;
    while (std::fgets(line, sizeof line, file)) {
        trim_in_place(line);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // An unknown heading gives section 0, and the lines under it are skipped until a known
            // heading follows.
            section = !std::strcmp(line, "[ignored]") ? kModerationIgnored
                      : !std::strcmp(line, "[blocked]") ? kModerationBlocked
                                                        : 0;
            continue;
        }
        if (!section) continue;
        if (g_moderation.count >= kMaxEntries) break;
        // Splits at the first '=' only: "abc = x=y" gives id "abc" and label "x=y". A line without
        // '=' is an id with an empty label.
        char* equals = std::strchr(line, '=');
        const char* label = "";
        if (equals) {
            *equals = 0;
            label = equals + 1;
        }
        char id[512], name[512];
        launcher_copy_text(id, line);
        launcher_copy_text(name, label);
        trim_in_place(id);
        trim_in_place(name);
        if (!id[0] || std::strlen(id) > kMaxIdLength) continue;
        // A long label is merely cut to 63 characters, since nothing is matched on it, whereas an
        // id over the limit drops the line above.
        name[kMaxLabelLength] = 0;
        append(id, name, section);
    }
    std::fclose(file);
}

int save_moderation_list() {
    if (!g_moderation.path_known) return -1;
    std::FILE* file = std::fopen(g_moderation.path, "wb");
    if (!file) return -1;
    std::fputs(kHeader, file);
    write_section(file, "ignored", kModerationIgnored);
    write_section(file, "blocked", kModerationBlocked);
    std::fclose(file);
    return 0;
}

int moderation_state(const char* account_id) {
    if (!account_id || !*account_id) return kModerationNone;
    const ModerationEntry* e = find(account_id);
    return e ? e->state : kModerationNone;
}

bool moderation_is_listed(const char* account_id) { return moderation_state(account_id) != kModerationNone; }
bool moderation_is_blocked(const char* account_id) { return moderation_state(account_id) == kModerationBlocked; }
int moderation_count() { return g_moderation.count; }

int moderation_entry(int index, char* id, size_t id_size, char* label, size_t label_size, int* state) {
    if (index < 0 || index >= g_moderation.count) return 0;
    const ModerationEntry& e = g_moderation.entries[index];
    if (id && id_size) launcher_copy_text(id, id_size, e.account_id);
    if (label && label_size) launcher_copy_text(label, label_size, e.label);
    if (state) *state = e.state;
    return 1;
}

void moderation_set(const char* account_id, const char* label, int state) {
    if (!account_id || !*account_id) return;
    // An id that does not fit is refused rather than cut: a cut id could name another account.
    if (std::strlen(account_id) > kMaxIdLength) return;
    if (ModerationEntry* e = find(account_id)) {
        // Removing A from A, B, C lowers count to 2 and copies C over A, leaving C, B. An index
        // for moderation_entry may therefore name another account after a removal.
        if (state == kModerationNone) {
            *e = g_moderation.entries[--g_moderation.count];
        } else {
            e->state = state;
            // An empty or null label keeps the stored name.
            if (label && *label) launcher_copy_text(e->label, label);
        }
        save_moderation_list();
        return;
    }
    // Removing an unlisted id or adding to a full list changes nothing, so the file is not
    // rewritten.
    if (state == kModerationNone || g_moderation.count >= kMaxEntries) return;
    append(account_id, label, state);
    save_moderation_list();
}

// The result excludes the terminator, so the text is complete only when the result is less than
// size. With "ab" and "cd" blocked and size 5, "ab" is written, ";cd" would need 6 bytes in total,
// and the function returns 5.
size_t moderation_export_blocked(char* buffer, size_t size) {
    size_t needed = 0, written = 0;
    if (buffer && size) buffer[0] = 0;
    bool fits = true;
    for (int i = 0; i < g_moderation.count; ++i) {
        const ModerationEntry& e = g_moderation.entries[i];
        if (e.state != kModerationBlocked) continue;
        size_t separator = needed ? 1 : 0, length = std::strlen(e.account_id);
        needed += separator + length;
        if (!buffer || !size || !fits) continue;
        // Once one id does not fit, later ones are only counted, even shorter ones, so the buffer
        // holds an unbroken run from the start of the list.
        if (written + separator + length + 1 > size) {
            fits = false;
            continue;
        }
        if (separator) buffer[written++] = ';';
        std::memcpy(buffer + written, e.account_id, length);
        written += length;
        buffer[written] = 0;
    }
    return needed;
}

} // namespace tolvane
