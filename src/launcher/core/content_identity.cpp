/*
 * Works out what the picked content file is and whether the configured BIOS can be used, and
 * leaves the verdicts as flags, digests and messages in the LauncherModel. Picking content resets
 * the old identity, hashes the file unless the profile is a disc one, compares the digests with
 * the host's expectations and known dumps, then refreshes disc slots and the BIOS verdict. A BIOS
 * pick is checked before it is adopted, and may be rejected or held as pending instead. The
 * formatting functions only read the model, so they reflect the last pick.
 */
#include "launcher/core/content_identity.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_digest.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/core/remembered_paths.hpp"

namespace tolvane {
namespace {

const char* noun_of(const LauncherModel* m) {
    return m->content_noun && *m->content_noun ? m->content_noun : "ROM";
}
const char* game_of(const LauncherModel* m) { return m->title[0] ? m->title : "This game"; }

bool has_text(const char* text) { return text && *text; }

// Copier headers exist only on the consoles whose dumps carry them; every
// other image is hashed whole, as the game's own ROM check hashes it.
size_t header_skip(const LauncherModel* m, const uint8_t* data, size_t size) {
    const char* id = m->profile ? m->profile->id : "";
    bool nes = launcher_text_equal(id, "nes");
    bool snes = launcher_text_equal(id, "snes");
    // The size must exceed 16, so that bytes remain to hash once the header is skipped.
    bool ines = size > 16 && std::memcmp(data, "NES\x1a", 4) == 0;
    if (nes && ines) return 16;
    // A copier header shows as 512 bytes beyond whole kilobytes: 524800 % 1024 is 512, so hashing
    // starts at byte 512, while a plain 524288-byte image is hashed from its start.
    if ((nes || snes) && size % 1024 == 512) return 512;
    return 0;
}

// A row matches when every digest it lists agrees; rows without digests are passed over, as they
// would match anything. The first match is kept unless a later one is accepted and it is not, so
// an accepted row wins whatever the table order.
const KnownDump* best_known_dump(const LauncherModel* m) {
    const KnownDump* best = nullptr;
    for (int i = 0; i < m->known_dump_count; ++i) {
        const KnownDump& row = m->known_dumps[i];
        if (!has_text(row.sha256) && !has_text(row.sha1) && !has_text(row.crc32)) continue;
        bool match = (!has_text(row.sha256) || launcher_text_equal_nocase(row.sha256, m->content_sha256)) &&
                     (!has_text(row.sha1) || launcher_text_equal_nocase(row.sha1, m->content_sha1)) &&
                     (!has_text(row.crc32) || launcher_text_equal_nocase(row.crc32, m->content_crc32));
        if (!match) continue;
        if (!best || (row.accepted && !best->accepted)) best = &row;
    }
    return best;
}

bool any_accepted(const LauncherModel* m) {
    for (int i = 0; i < m->known_dump_count; ++i)
        if (m->known_dumps[i].accepted) return true;
    return false;
}

bool has_expected_digest(const LauncherModel* m) {
    return m->has_expected_crc32 || m->expected_sha256_count > 0 || m->expected_sha1_count > 0;
}

// Expects a non-empty file and a model whose match flags and note are already cleared: the SHA
// flags are only ever raised here, and the note is appended to.
void identify_bytes(LauncherModel* m, const std::vector<uint8_t>& file) {
    size_t skip = header_skip(m, file.data(), file.size());
    const uint8_t* data = file.data() + skip;
    size_t size = file.size() - skip;
    std::snprintf(m->content_crc32, sizeof m->content_crc32, "%08X", launcher_crc32(data, size));
    uint8_t sha256[32];
    launcher_sha256(data, size, sha256);
    // Each call writes two digits and a terminator that the next call overwrites, so the buffer
    // needs 65 bytes in all.
    for (int i = 0; i < 32; ++i) std::snprintf(m->content_sha256 + 2 * i, 3, "%02x", sha256[i]);
    uint8_t sha1[20];
    launcher_sha1(data, size, sha1);
    launcher_sha1_hex(sha1, m->content_sha1);
    m->crc32_matched = m->has_expected_crc32 && launcher_crc32(data, size) == m->expected_crc32;
    for (int64_t i = 0; i < m->expected_sha256_count; ++i)
        if (std::memcmp(m->expected_sha256[i], sha256, 32) == 0) m->sha256_matched = 1;
    for (int64_t i = 0; i < m->expected_sha1_count; ++i)
        if (has_text(m->expected_sha1[i]) && launcher_text_equal_nocase(m->expected_sha1[i], m->content_sha1))
            m->sha1_matched = 1;

    const KnownDump* best = best_known_dump(m);
    if (best && best->name) launcher_copy_text(m->identified_as, best->name);
    const char* archive = launcher_archive_kind(file.data(), file.size());
    // Archive detection only replaces a "no match" verdict, so a file whose digests match is never
    // reported as an archive. It looks at the whole file, before any header skip.
    auto unmatched = [&](int fallback) { return archive ? int(kContentArchive) : fallback; };
    if (has_expected_digest(m)) {
        // Each kind of digest the host gives must match, but within a kind one entry is enough.
        // With a CRC32 and two SHA-1 values expected, the CRC32 and either SHA-1 must agree.
        bool built_from = (!m->has_expected_crc32 || m->crc32_matched) &&
                          (m->expected_sha256_count == 0 || m->sha256_matched) &&
                          (m->expected_sha1_count == 0 || m->sha1_matched);
        m->content_status = built_from ? kContentVerified
                            : best     ? (best->accepted ? kContentVerified : kContentWrong)
                                       : unmatched(kContentNotRecognized);
    } else if (best) {
        // Without an expected digest the table decides alone. A match that is not accepted counts
        // as wrong only if some other row is accepted; otherwise there is nothing to prefer over
        // it, and it is merely not verified.
        m->content_status = best->accepted ? kContentVerified : any_accepted(m) ? kContentWrong : kContentNotVerified;
    } else {
        m->content_status = unmatched(any_accepted(m) ? kContentNotRecognized : kContentNotVerified);
    }

    char required[640];
    launcher_model_describe_required_content(m, required);
    char* note = m->content_note;
    size_t cap = sizeof m->content_note;
    if (m->content_status == kContentWrong) {
        // best can't be null here, because both branches that set kContentWrong require a match.
        launcher_appendf(note, cap, "This is %s. %s needs %s.", best->name ? best->name : "a different ROM",
                         game_of(m), required);
        if (has_text(best->note)) launcher_appendf(note, cap, " %s", best->note);
        if (has_text(m->identify_note)) launcher_appendf(note, cap, " %s", m->identify_note);
    } else if (m->content_status == kContentNotRecognized) {
        char named[256] = {};
        // The callback sees the same header-free bytes that were hashed. Its text is used only if
        // it reports success and wrote something; otherwise the general wording follows.
        if (m->identify_unknown && m->identify_unknown(m->identify_unknown_context, data, size, named, sizeof named) &&
            named[0]) {
            named[255] = 0;
            launcher_appendf(note, cap, "This file matches no known dump. %s %s needs %s.", named, game_of(m), required);
        } else {
            launcher_appendf(note, cap,
                             "This file matches no known dump: it may be another revision or region, a hack, "
                             "a translation or a bad dump. %s needs %s.",
                             game_of(m), required);
        }
        if (has_text(m->identify_note)) launcher_appendf(note, cap, " %s", m->identify_note);
    } else if (m->content_status == kContentArchive) {
        launcher_appendf(note, cap,
                         "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                         archive, noun_of(m), noun_of(m));
    }
}

// Copies a check's outcome into the model. When the check failed, only the message is set, so the
// caller must have cleared the flags first, as launcher_model_verify_bios does.
void apply_bios_result(LauncherModel* m, int called, const BiosCheckResult& r) {
    if (!called) {
        launcher_copy_text(m->bios_message, "BIOS verification failed.");
        return;
    }
    m->bios_retail_verified = r.retail_verified != 0;
    // A verified retail BIOS counts as ready even if the check left usable at zero.
    m->bios_ready = r.usable || r.retail_verified;
    m->bios_recognized = r.recognized != 0;
    char message[160];
    launcher_copy_text(message, r.message);
    if (m->settings.bios_path[0]) {
        m->bios_needs_prepare = r.needs_prepare != 0;
        launcher_copy_text(m->bios_message, message);
    } else {
        m->bios_needs_prepare = 0;
        launcher_copy_text(m->bios_message, message);
        // The OpenBIOS text stands in only when no path is set, the check is content but silent,
        // and the host has no label of its own.
        if (!message[0] && m->bios_ready && !m->bios_label) launcher_copy_text(m->bios_message, "Using OpenBIOS.");
    }
}

// 0: no callback; otherwise the callback's result (callbacks return 1 when
// they filled the record).
int run_bios_check(const LauncherModel* m, const char* path, BiosCheckResult* result, bool* had_callback) {
    // Clearing first means that fields a callback leaves alone read as zero or empty text.
    std::memset(result, 0, sizeof *result);
    *had_callback = true;
    // The extended check takes precedence and also receives the content path, so its answer can
    // depend on the picked game.
    if (m->bios_check_ex) return m->bios_check_ex(m->bios_check_context, path, m->content_path, result);
    if (m->bios_check) return m->bios_check(path, result);
    *had_callback = false;
    return 0;
}

} // namespace

// Tells archives by their leading bytes, not their names. The size tests come first so that short
// files are not read past their end; the result is a string literal, or null for anything else.
const char* launcher_archive_kind(const unsigned char* d, size_t size) {
    if (size > 3 && d[0] == 'P' && d[1] == 'K' &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    if (size >= 6 && std::memcmp(d, "\x37\x7a\xbc\xaf\x27\x1c", 6) == 0) return "7-Zip";
    if (size >= 6 && std::memcmp(d, "\x52\x61\x72\x21\x1a\x07", 6) == 0) return "RAR";
    if (size >= 2 && d[0] == 0x1f && d[1] == 0x8b) return "gzip";
    return nullptr;
}

// realpath needs an existing file, so a path that can't be resolved is kept as given. Its result
// is allocated and must be freed; freeing null is allowed.
void launcher_full_path(const char* path, char* out, size_t cap) {
    char* resolved = path && *path ? realpath(path, nullptr) : nullptr;
    launcher_copy_text(out, cap, resolved ? resolved : path);
    std::free(resolved);
}

void launcher_model_set_content(LauncherModel* m, const char* path) {
    if (!m) return;
    // Locked content may be loaded again from the same path, which repeats the identification, but
    // not replaced or cleared.
    if (m->content_locked && !(path && launcher_text_equal(path, m->content_path))) return;
    if (launcher_is_sbi_path(path)) {
        // A subchannel side file belongs to the disc already picked.
        if (!m->has_content || !m->sbi_attach) {
            launcher_copy_text(m->launcher_message, "Select a supported disc first, then select its matching SBI file.");
            return;
        }
        char attached[512] = {};
        std::string disc = m->content_path;
        if (m->sbi_attach(disc.c_str(), path, attached, sizeof attached, m->launcher_message,
                          sizeof m->launcher_message) &&
            !launcher_is_sbi_path(attached))
            launcher_model_set_content(m, attached);
        return;
    }
    size_t length = path ? std::strlen(path) : 0;
    m->launcher_message[0] = 0;
    m->has_content = length > 0;
    launcher_copy_text(m->content_path, m->has_content ? path : "");
    m->content_sha1[0] = 0;
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1[0] = 0;
    launcher_copy_text(m->content_file_name, m->has_content ? launcher_file_name_of(path) : "(none)");
    m->content_size_text[0] = 0;
    // Must be reset before identify_bytes, which raises the SHA flags but doesn't lower them; a
    // match from the previous file would otherwise survive.
    m->crc32_matched = m->sha256_matched = m->sha1_matched = 0;
    m->content_status = kContentNone;
    m->content_sha256[0] = m->content_crc32[0] = m->identified_as[0] = m->content_note[0] = 0;
    if (m->has_content) {
        FILE* file = std::fopen(m->content_path, "rb");
        if (!file) {
            // For disc profiles a file that can't be opened is not judged here; the verdict is
            // left to launcher_model_identify_disc below.
            if (!(m->profile && m->profile->kind == 1)) {
                m->content_status = kContentUnreadable;
                launcher_copy_text(m->content_note, "This file could not be opened. It may have been moved or deleted.");
            }
        } else {
            std::fseek(file, 0, SEEK_END);
            long size = std::ftell(file);
            std::fseek(file, 0, SEEK_SET);
            // A shift by 17 divides by 131072, the bytes in one Mbit: 4194304 bytes give "4.00 MB
            // (32 Mbit)". A copier header is included in the size.
            if (size > 0 && size <= INT_MAX)
                std::snprintf(m->content_size_text, sizeof m->content_size_text, "%.2f MB (%ld Mbit)",
                              double(size) / 1048576.0, size >> 17);
            if (m->profile && m->profile->kind == 1) {
                // Disc images are identified by the host, never hashed here.
            } else if (size <= 0 || size > INT_MAX) {
                m->content_status = kContentUnreadable;
                launcher_copy_text(m->content_note, "This file is empty.");
            } else {
                std::vector<uint8_t> bytes(static_cast<size_t>(size));
                if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                    m->content_status = kContentUnreadable;
                    launcher_copy_text(m->content_note, "This file could not be read.");
                } else {
                    identify_bytes(m, bytes);
                }
            }
            std::fclose(file);
        }
    }
    if (!m->content_size_text[0]) launcher_copy_text(m->content_size_text, "--");
    launcher_model_sync_disc_slots(m);
    if (m->profile && m->profile->kind == 1) launcher_model_identify_disc(m);
    // Runs after content_path has changed, because the extended BIOS check is given that path and
    // its verdict may differ for the new content.
    if (m->bios_step && m->bios_check_ex) launcher_model_verify_bios(m);
    // The MSU-1 patch fits only the dump the host expects.
    m->msu1_prompt_visible = m->offers_msu1 && m->msu1_patch_path && *m->msu1_patch_path && m->has_content &&
                             m->crc32_matched && !m->msu1_prompt_declined;
}

// Lists the accepted dumps joined by " or ", each with its strongest digest. Only if none is
// accepted does it fall back to the host's expected digests, SHA-256 first and just the first
// entry of a kind. With neither, the text stays empty.
void launcher_model_describe_required_content(const LauncherModel* m, char out[640]) {
    if (!out) return;
    out[0] = 0;
    if (!m) return;
    bool first = true;
    for (int i = 0; i < m->known_dump_count; ++i) {
        const KnownDump& row = m->known_dumps[i];
        if (!row.accepted) continue;
        if (!first) launcher_appendf(out, 640, " or ");
        first = false;
        launcher_appendf(out, 640, "%s", row.name ? row.name : "the supported ROM");
        if (has_text(row.sha256)) launcher_appendf(out, 640, " (SHA-256 %s)", row.sha256);
        else if (has_text(row.sha1)) launcher_appendf(out, 640, " (SHA-1 %s)", row.sha1);
        else if (has_text(row.crc32)) launcher_appendf(out, 640, " (CRC32 %s)", row.crc32);
    }
    // first is still true only when no accepted row was written.
    if (!first) return;
    if (m->expected_sha256_count > 0) {
        launcher_appendf(out, 640, "the ROM it was built from (SHA-256 ");
        for (int i = 0; i < 32; ++i) launcher_appendf(out, 640, "%02x", m->expected_sha256[0][i]);
        launcher_appendf(out, 640, ")");
    } else if (m->expected_sha1_count > 0 && m->expected_sha1[0]) {
        launcher_appendf(out, 640, "the ROM it was built from (SHA-1 %s)", m->expected_sha1[0]);
    } else if (m->has_expected_crc32) {
        launcher_appendf(out, 640, "the ROM it was built from (CRC32 %08X)", m->expected_crc32);
    }
}

// Returns what snprintf returns, the length of the full text, which can reach or exceed cap when
// the output was cut.
int launcher_model_format_content_status(const LauncherModel* m, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    if (!m) {
        out[0] = 0;
        return 0;
    }
    const char* noun = noun_of(m);
    switch (m->content_status) {
    case kContentVerified: return std::snprintf(out, cap, "%s verified", noun);
    case kContentNotVerified: return std::snprintf(out, cap, "%s not verified", noun);
    case kContentWrong: return std::snprintf(out, cap, "Wrong %s", noun);
    case kContentNotRecognized: return std::snprintf(out, cap, "%s not recognized", noun);
    case kContentArchive: return std::snprintf(out, cap, "Archive, not a %s", noun);
    case kContentUnreadable: return std::snprintf(out, cap, "%s unreadable", noun);
    default:
        return m->has_content ? std::snprintf(out, cap, "%s not recognized", noun)
                              : std::snprintf(out, cap, "No %s loaded", noun);
    }
}

int launcher_model_format_content_report(const LauncherModel* m, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    out[0] = 0;
    if (!m) return 0;
    char status[64];
    launcher_model_format_content_status(m, status, sizeof status);
    launcher_appendf(out, cap, "%s: %s\n", m->title, status);
    launcher_appendf(out, cap, "File: %s\n", m->has_content ? m->content_path : "(none)");
    // The three digests are written together, so a filled SHA-256 stands for all of them; disc
    // images and unreadable files skip the block.
    if (m->content_sha256[0]) {
        launcher_appendf(out, cap, "SHA-256: %s\n", m->content_sha256);
        launcher_appendf(out, cap, "SHA-1: %s\n", m->content_sha1);
        launcher_appendf(out, cap, "CRC32: %s\n", m->content_crc32);
    }
    if (m->identified_as[0]) launcher_appendf(out, cap, "Identified as: %s\n", m->identified_as);
    char required[640];
    launcher_model_describe_required_content(m, required);
    if (required[0]) launcher_appendf(out, cap, "Required: %s\n", required);
    if (m->content_note[0]) launcher_appendf(out, cap, "%s\n", m->content_note);
    // Counts what is really in the buffer, unlike the status function above, whose result may
    // exceed it.
    return int(strnlen(out, cap));
}

int launcher_model_has_content_identity(const LauncherModel* m) {
    return m && (has_expected_digest(m) || any_accepted(m));
}

// Recomputes the BIOS verdict from the saved path, starting from cleared flags so that nothing of
// an earlier BIOS remains. A launcher without a BIOS step is ready at once. Without a check
// callback, an empty path means OpenBIOS and any other path only has to open.
void launcher_model_verify_bios(LauncherModel* m) {
    if (!m) return;
    m->bios_ready = m->bios_recognized = m->bios_needs_prepare = 0;
    m->bios_retail_verified = m->bios_rejected = 0;
    m->bios_message[0] = 0;
    if (!m->bios_step) {
        m->bios_ready = 1;
        return;
    }
    BiosCheckResult result;
    bool had_callback;
    int called = run_bios_check(m, m->settings.bios_path, &result, &had_callback);
    if (!had_callback) {
        if (!m->settings.bios_path[0]) {
            m->bios_ready = 1;
            launcher_copy_text(m->bios_message, "Using OpenBIOS.");
        } else if (launcher_file_opens(m->settings.bios_path)) {
            m->bios_ready = 1;
        } else {
            launcher_copy_text(m->bios_message, "BIOS file not found.");
        }
        return;
    }
    apply_bios_result(m, called, result);
}

// Tries a new BIOS path with one of three results: rejected with the setting untouched, held
// because it needs preparing, or adopted and saved. An empty path goes back to having no BIOS file
// chosen and is adopted whatever the check says.
void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char candidate[512];
    launcher_full_path(path, candidate, sizeof candidate);
    // Paths are compared exactly: POSIX file names differ by letter case.
    if (!candidate[0] && !m->settings.bios_path[0]) return;
    if (candidate[0] && launcher_text_equal(candidate, m->settings.bios_path)) return;
    BiosCheckResult result;
    bool had_callback;
    int called = run_bios_check(m, candidate, &result, &had_callback);
    if (had_callback && candidate[0]) {
        // A failed check is turned into "needs prepare", so the file is held for a decision and
        // not rejected as unusable.
        if (!called) {
            std::memset(&result, 0, sizeof result);
            launcher_copy_text(result.message, "BIOS verification failed.");
            result.needs_prepare = 1;
        }
        if (!result.usable && !result.needs_prepare) {
            launcher_copy_text(m->bios_message, result.message[0] ? result.message : "That file is not a usable BIOS.");
            m->bios_rejected = 1;
            return;
        }
        if (result.needs_prepare) {
            // Keeps its own copy, because launcher_model_verify_bios clears bios_message and the
            // text may have to be put back afterwards.
            char held[256];
            launcher_copy_text(held, result.message[0] ? result.message
                                                       : "This retail BIOS is not compiled into the current build. "
                                                         "Generate & rebuild to add it (or Use OpenBIOS).");
            launcher_copy_text(m->bios_pending_path, candidate);
            launcher_copy_text(m->bios_message, held);
            if (m->setup_wizard_open) {
                // Only the first pick in the wizard saves the old path. Starting from A and
                // picking B, then C, leaves A as the previous path, not B.
                if (!m->bios_previous_saved) launcher_copy_text(m->bios_previous_path, m->settings.bios_path);
                launcher_copy_text(m->settings.bios_path, candidate);
                m->bios_previous_saved = 1;
                launcher_model_verify_bios(m);
                if (!m->bios_message[0]) launcher_copy_text(m->bios_message, held);
            } else {
                // Outside the wizard the configured path stays in force; the candidate waits in
                // bios_pending_path until the switch is accepted or cancelled.
                m->bios_switch_pending = 1;
            }
            return;
        }
    }
    // Adopting a path also drops any pending switch path and remembered previous path, then
    // verifies before saving.
    launcher_copy_text(m->settings.bios_path, candidate);
    m->bios_pending_path[0] = 0;
    m->bios_previous_saved = 0;
    m->bios_previous_path[0] = 0;
    launcher_model_verify_bios(m);
    launcher_model_save_content_paths(m);
}

// Takes the path without checking it first and saves it whatever the verification finds. The path
// is resolved before the pending fields are cleared, so it may itself point at bios_pending_path.
void launcher_model_accept_bios_file(LauncherModel* m, const char* path) {
    if (!m) return;
    launcher_full_path(path, m->settings.bios_path, sizeof m->settings.bios_path);
    m->bios_switch_pending = 0;
    m->bios_pending_path[0] = 0;
    m->bios_previous_saved = 0;
    m->bios_previous_path[0] = 0;
    launcher_model_verify_bios(m);
    launcher_model_save_content_paths(m);
}

void launcher_model_cancel_bios_switch(LauncherModel* m) {
    if (!m) return;
    m->bios_switch_pending = 0;
    m->bios_pending_path[0] = 0;
    // If the switch came up on the way to preparing a BIOS, cancelling goes back to the setup
    // wizard.
    if (m->prepare_after_switch) {
        m->prepare_after_switch = 0;
        m->setup_wizard_open = 1;
    }
    // Checks the path still configured again, which replaces the message left by the cancelled
    // candidate.
    launcher_model_verify_bios(m);
}

int launcher_model_bios_unverified(const LauncherModel* m) {
    return m && m->bios_step && !m->bios_retail_verified;
}

// Stricter than launcher_model_bios_unverified: a file that merely opens, with no check callback,
// has bios_ready 1 and bios_retail_verified 0, so it is unverified but not missing.
int launcher_model_bios_missing(const LauncherModel* m) {
    return m && m->bios_step && !m->bios_retail_verified && !m->bios_ready;
}

} // namespace tolvane
