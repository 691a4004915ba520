/*
 * Works out which disc, memory-card and accessory-pak files the model points at, and keeps what
 * host callbacks report about them. A disc slot's effective path is its stored override or else
 * the descriptor's path, and the existence checks, the sibling search and the content sync all
 * read it through one getter. Selecting a disc, or changing the selected one's path, passes that
 * path to launcher_model_set_content; the sync goes the other way and moves the selection to the
 * slot that matches the content path. Card and pak results carry a valid flag, cleared before a
 * new query so that a failed one leaves no stale answer.
 */
#include "launcher/core/media_slots.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_text_util.hpp"

namespace tolvane {
namespace {

// Serial shown for a disc console that cannot identify its disc.
constexpr const char* kFallbackDiscSerial = "UNKNOWN-00";

// A positive disc_count with a null list also fails, so callers may index m->discs as soon as this
// passes.
bool valid_disc(const LauncherModel* m, int32_t i) { return m && m->discs && i >= 0 && i < m->disc_count; }

// Tries the exact text first, then the file names without folder, extension or case, so
// /a/Game.cue and /b/GAME.bin count as one disc. A missing or empty path matches nothing.
bool same_disc(const char* a, const char* b) {
    if (!a || !*a || !b || !*b) return false;
    if (launcher_text_equal(a, b)) return true;
    char key_a[128], key_b[128];
    launcher_disc_match_key(a, key_a, sizeof key_a);
    launcher_disc_match_key(b, key_b, sizeof key_b);
    // Two paths without a usable file name would both give an empty key and look equal; the first
    // test rules that out.
    return key_a[0] && launcher_text_equal(key_a, key_b);
}

// The anchor's path with every "<word><space><number>" not followed by a
// digit renumbered to `target`; empty when nothing was replaced.
std::string renumbered(const char* path, const char* word, const char* space, int number, int target) {
    // Sixteen bytes hold any 32-bit int: the longest takes 11 characters plus the terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    size_t word_length = std::strlen(word), space_length = std::strlen(space), digit_length = std::strlen(digits);
    size_t length = std::strlen(path);
    std::string out;
    bool replaced = false;
    for (size_t i = 0; i < length;) {
        // One past the candidate match: for "disc", one space and number 1 it is i + 6. Testing it
        // against length first keeps the comparisons below inside the path.
        size_t end = i + word_length + space_length + digit_length;
        bool match = end <= length;
        // Only the path's side is lowered, so word has to be passed in lowercase.
        for (size_t k = 0; match && k < word_length; ++k)
            match = std::tolower(static_cast<unsigned char>(path[i + k])) == word[k];
        // The last test looks at the character after the number, so that number 1 does not match
        // the start of "Disc 10".
        match = match && std::strncmp(path + i + word_length, space, space_length) == 0 &&
                std::strncmp(path + i + word_length + space_length, digits, digit_length) == 0 &&
                !(end < length && path[end] >= '0' && path[end] <= '9');
        if (!match) {
            out += path[i++];
            continue;
        }
        // Copying from the path keeps its own capitals: "Game (Disc 1).cue" with target 2 becomes
        // "Game (Disc 2).cue".
        out.append(path + i, word_length + space_length);
        out += std::to_string(target);
        replaced = true;
        // Resuming after the old number lets later matches be replaced too, for instance a folder
        // name and then the file name.
        i = end;
    }
    return replaced ? out : std::string();
}

} // namespace

// ---- Disc slots ----

int32_t launcher_model_get_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

// Returns -1 when there is no disc. Otherwise an out-of-range selection is clamped in the result
// only: a stored 5 in a three-disc set reads as 2.
int32_t launcher_model_get_selected_disc(const LauncherModel* m) {
    if (!m || m->disc_count < 1 || !m->discs) return -1;
    return std::clamp(m->selected_disc, 0, m->disc_count - 1);
}

// A descriptor number below 1 counts as unset and the position is used instead, so index 1 gives
// disc 2. The result 0 is left for an invalid slot.
int32_t launcher_model_get_disc_number(const LauncherModel* m, int32_t i) {
    if (!valid_disc(m, i)) return 0;
    return m->discs[i].number >= 1 ? m->discs[i].number : i + 1;
}

// The fallback text, such as "Disc 2", is written into the model, which is why the model is not
// const here. Each slot has its own buffer, so asking for one label does not overwrite another.
const char* launcher_model_get_disc_label(LauncherModel* m, int32_t i) {
    if (!valid_disc(m, i)) return "";
    if (m->discs[i].label && m->discs[i].label[0]) return m->discs[i].label;
    std::snprintf(m->disc_label_buffer[i], sizeof m->disc_label_buffer[i], "Disc %d", launcher_model_get_disc_number(m, i));
    return m->disc_label_buffer[i];
}

// Gives an empty string, not null, when there is no path. The result points into the model or the
// descriptor, so copy it before changing the slot.
const char* launcher_model_get_disc_path(const LauncherModel* m, int32_t i) {
    if (!valid_disc(m, i)) return "";
    if (m->disc_path_override[i][0]) return m->disc_path_override[i];
    return m->discs[i].path ? m->discs[i].path : "";
}

// Takes the name from the descriptor's list, so a stored override does not change it.
const char* launcher_model_get_disc_file_name(const LauncherModel* m, int32_t i) {
    if (!valid_disc(m, i) || !m->discs[i].path) return "";
    return launcher_file_name_of(m->discs[i].path);
}

// An empty path counts as absent without an attempt to open it. The result is exactly 0 or 1,
// which lets launcher_model_count_present_discs add the results up.
int launcher_model_disc_exists(const LauncherModel* m, int32_t i) {
    const char* path = launcher_model_get_disc_path(m, i);
    return *path && launcher_file_opens(path);
}

int32_t launcher_model_count_present_discs(const LauncherModel* m) {
    int32_t count = 0;
    for (int32_t i = 0; i < launcher_model_get_disc_count(m); ++i) count += launcher_model_disc_exists(m, i);
    return count;
}

int32_t launcher_model_count_located_discs(const LauncherModel* m) { return launcher_model_count_present_discs(m); }

// Picking the slot that is already selected returns early and does not set the content again.
void launcher_model_select_disc(LauncherModel* m, int32_t i) {
    if (!valid_disc(m, i) || i == m->selected_disc) return;
    m->selected_disc = i;
    // The getter's pointer leads into storage that the model owns or refers to; the copy keeps the
    // text stable while the model's content is being changed.
    std::string path = launcher_model_get_disc_path(m, i);
    launcher_model_set_content(m, path.c_str());
}

void launcher_model_set_disc_path(LauncherModel* m, int32_t i, const char* path) {
    if (!valid_disc(m, i)) return;
    char attached[512] = {};
    // A side file is not stored as the slot's path itself. sbi_attach gets it together with the
    // slot's current disc, and the path it writes to attached is stored instead. With no disc, no
    // callback or a failed attach, the slot stays as it was.
    if (launcher_is_sbi_path(path)) {
        const char* disc = launcher_model_get_disc_path(m, i);
        if (!*disc || !m->sbi_attach) {
            launcher_copy_text(m->launcher_message, "Select a supported disc first, then select its matching SBI file.");
            return;
        }
        if (!m->sbi_attach(disc, path, attached, sizeof attached, m->launcher_message, sizeof m->launcher_message))
            return;
        path = attached;
    }
    // A null or empty path clears the override, after which the slot reads the descriptor's path
    // again.
    launcher_copy_text(m->disc_path_override[i], path ? path : "");
    // Only the selected slot feeds the content; a new path for another slot is just stored.
    if (i == m->selected_disc) {
        std::string selected = launcher_model_get_disc_path(m, i);
        launcher_model_set_content(m, selected.c_str());
    }
}

// Fills absent slots by renumbering the path of the first disc that is present, and returns how
// many it filled. With disc 1 at "Game (Disc 1).cue", the slot numbered 2 gets "Game (Disc 2).cue"
// if that file opens.
int32_t launcher_model_find_sibling_discs(LauncherModel* m) {
    int32_t count = launcher_model_get_disc_count(m);
    if (count < 2 || !m->discs) return 0;
    int32_t anchor = -1;
    for (int32_t i = 0; i < count && anchor < 0; ++i)
        if (launcher_model_disc_exists(m, i)) anchor = i;
    if (anchor < 0) return 0;
    std::string anchor_path = launcher_model_get_disc_path(m, anchor);
    int anchor_number = launcher_model_get_disc_number(m, anchor);
    static const char* const kWords[] = {"disc", "cd"};
    static const char* const kSpaces[] = {" ", ""};
    int32_t filled = 0;
    for (int32_t target = 0; target < count; ++target) {
        if (target == anchor || launcher_model_disc_exists(m, target)) continue;
        int number = launcher_model_get_disc_number(m, target);
        // With equal numbers the renumbered path would be the anchor's own, and two slots would
        // share one file.
        if (number == anchor_number) continue;
        bool found = false;
        for (const char* word : kWords)
            for (const char* space : kSpaces) {
                // The forms are tried in the order "disc 1", "disc1", "cd 1", "cd1", and the first
                // that opens wins. This break leaves only the inner loop; found then ends the next
                // word's pass at once as well.
                if (found) break;
                std::string candidate = renumbered(anchor_path.c_str(), word, space, anchor_number, number);
                // An empty candidate means that this form does not occur in the anchor's path. One
                // of 512 characters or more is skipped, since it would not fit a 512-byte path
                // buffer with its terminator.
                if (candidate.empty() || candidate.size() >= 512 || !launcher_file_opens(candidate.c_str())) continue;
                launcher_model_set_disc_path(m, target, candidate.c_str());
                ++filled;
                found = true;
            }
    }
    return filled;
}

void launcher_disc_match_key(const char* path, char* out, size_t cap) {
    if (!out || cap == 0) return;
    out[0] = 0;
    if (!path) return;
    const char* name = launcher_file_name_of(path);
    size_t length = std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    // A dot in first place does not start an extension: ".cue" keeps its whole name instead of
    // giving an empty key.
    if (dot && dot != name) length = size_t(dot - name);
    length = std::min({length, cap - 1, size_t(127)});
    for (size_t i = 0; i < length; ++i) out[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    out[length] = 0;
}

bool launcher_is_sbi_path(const char* path) {
    size_t length = path ? std::strlen(path) : 0;
    // A bare ".sbi" is refused because no name precedes the extension. The length test also keeps
    // the pointer arithmetic inside the text.
    return length > 4 && launcher_text_equal_nocase(path + length - 4, ".sbi");
}

// The selection is brought into range first, because the override written for unmatched content is
// indexed by selected_disc. Slots are searched in order and the first match wins; if none matches,
// loaded content takes over the selected slot.
void launcher_model_sync_disc_slots(LauncherModel* m) {
    if (!m) return;
    if (m->disc_count < 1) {
        m->selected_disc = -1;
        return;
    }
    if (m->selected_disc < 0 || m->selected_disc >= m->disc_count) m->selected_disc = 0;
    bool matched = false;
    if (m->content_path[0] && m->discs)
        for (int32_t i = 0; i < m->disc_count && !matched; ++i)
            if (same_disc(launcher_model_get_disc_path(m, i), m->content_path)) {
                m->selected_disc = i;
                matched = true;
            }
    if (!matched && m->has_content) launcher_copy_text(m->disc_path_override[m->selected_disc], m->content_path);
    m->settings.disc_number = m->discs ? launcher_model_get_disc_number(m, m->selected_disc) : 0;
}

void launcher_model_identify_disc(LauncherModel* m) {
    if (!m) return;
    LauncherDiscInfo& info = m->disc_info;
    info = LauncherDiscInfo{};
    if (m->has_content && m->disc_identify) {
        // The callback fills a separate record, so whatever it wrote before failing does not reach
        // the model.
        LauncherDiscInfo found{};
        if (m->disc_identify(m->content_path, &found)) {
            // The texts come from the host's callback; ending each array with a zero keeps later
            // reads within it.
            found.serial[sizeof found.serial - 1] = 0;
            found.region[sizeof found.region - 1] = 0;
            found.title[sizeof found.title - 1] = 0;
            found.toc_message[sizeof found.toc_message - 1] = 0;
            info = found;
            info.recognized = found.recognized != 0;
            if (found.ends_launcher) {
                m->mods_locked = 1;
                m->launcher_action = kActionQuit;
            }
            return;
        }
    }
    // The profile's default is asked even without content, whereas the fallback identity below
    // needs content.
    if (m->profile && m->profile->disc_identify_default && m->profile->disc_identify_default(m, &info)) return;
    if (!m->has_content) return;
    launcher_copy_text(info.serial, kFallbackDiscSerial);
    launcher_copy_text(info.region, m->region[0] ? m->region : "NTSC-U");
    info.recognized = 1;
    info.status = 1;
}

// ---- Memory cards ----

uint16_t launcher_model_get_memcard_block_mask(const LauncherModel* m, int32_t slot) {
    if (!m || slot < 0 || slot > 1) return 0;
    if (m->memcard_info_valid[slot]) return m->memcard_block_mask[slot];
    // Where the host supplies a card reader, its failure stands as "no blocks known"; the
    // profile's default is asked only when there is no reader.
    if (m->memcard_blocked[slot] || m->memcard_info) return 0;
    if (m->profile && m->profile->memcard_info_default &&
        m->profile->memcard_info_default(const_cast<LauncherModel*>(m), slot))
        return m->memcard_block_mask[slot];
    // Nothing is known about the card: report no used blocks rather than
    // made-up ones.
    return 0;
}

void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path) {
    if (!m || slot < 0 || slot > 1) return;
    // The path may be the very setting that is overwritten next, so its text is copied out first.
    char copy[512];
    launcher_copy_text(copy, path ? path : "");
    launcher_copy_text(m->settings.memcard_path[slot], copy);
    m->memcard_blocked[slot] = 0;
    m->memcard_info_valid[slot] = 0;
    m->memcard_has_data[slot] = 0;
    if (!m->memcard_info || !copy[0]) return;
    LauncherMemcardInfo info{};
    if (!m->memcard_info(copy, &info)) return;
    // One bit per block, starting at bit 0: blocks 0 and 2 in use give binary 101, which is 5.
    uint16_t mask = 0;
    for (int block = 0; block < 15; ++block)
        if (info.blocks[block]) mask = uint16_t(mask | (1u << block));
    m->memcard_block_mask[slot] = mask;
    m->memcard_info_valid[slot] = 1;
    m->memcard_has_data[slot] = info.has_data != 0;
}

// Flips the effective state rather than the stored number, so repeated calls on a fresh slot go 0,
// -1, 1, -1.
void launcher_model_toggle_memcard_slot(LauncherModel* m, int32_t slot) {
    if (!m || slot < 0 || slot > 1) return;
    // 1 on, -1 off: a stored 0 means "not chosen yet" and reads as on.
    m->settings.memcard_enabled[slot] = launcher_model_memcard_slot_enabled(m, slot) ? -1 : 1;
}

int launcher_model_memcard_slot_enabled(const LauncherModel* m, int32_t slot) {
    return m && slot >= 0 && slot <= 1 && m->settings.memcard_enabled[slot] >= 0;
}

// ---- Accessory paks ----

void launcher_model_refresh_pak_info(LauncherModel* m, int32_t player) {
    if (!m || player < 0 || player > 3) return;
    // Wiping the old record before the checks means that each early return below leaves the player
    // with a zeroed, invalid record.
    std::memset(m->pak_info_records[player], 0, kPakInfoSize);
    m->pak_info_valid[player] = 0;
    const char* rom = m->settings.pak_rom_path[player];
    if (!m->pak_info || !rom[0]) return;
    // An empty save setting is passed as null, so the callback can tell "no save file" from a
    // path.
    const char* save = m->settings.pak_save_path[player][0] ? m->settings.pak_save_path[player] : nullptr;
    uint8_t record[kPakInfoSize] = {};
    if (!m->pak_info(rom, save, record, m)) return;
    std::memcpy(m->pak_info_records[player], record, kPakInfoSize);
    m->pak_info_valid[player] = 1;
}

} // namespace tolvane
