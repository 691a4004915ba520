/*
 * Draws the first-run setup modal anew each frame from the launcher model and supplies the texts
 * and checks it shows. A frame first polls the job; while one runs, the progress modal takes the
 * place of setup. Otherwise the modal holds the embedded file browser, the toolchain page, or the
 * BIOS, content and generate steps above a footer. The steps keep no state of their own: they read
 * the model, and their buttons change it directly or through g_setup_pickers, which has to be
 * installed beforehand. The console kind, found from the platform name, selects the wording and
 * the console-specific controls.
 */
#include "launcher/ui/setup_wizard.hpp"

#include "launcher/ui/builtin_browser.hpp"

#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/launcher_job.hpp"
#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/readiness.hpp"
#include "launcher/core/media_slots.hpp"
#include "launcher/ui/child_window.hpp"
#include "launcher/ui/disc_verdict.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/game_file_request.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/toolchain_page.hpp"
#include "launcher/ui/ui_kit.hpp"

namespace tolvane {

// Zeroed at program start and filled by install_setup_pickers. The uses below test the pointer
// first, so a button without its function draws but does nothing.
SetupPickers g_setup_pickers;

namespace {

// Tries a match from each position of the text. The p[i] test ends a try at the terminator, so a
// part longer than the remaining text is never read past the end. Null or empty text gives false.
// For "my psx" and "PSX" the try at index 3 reaches i == 3 and returns true. The uint8_t casts are
// needed because toupper is undefined for negative char values.
bool contains_nocase(const char* text, const char* part) {
    if (!text) return false;
    size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && std::toupper(uint8_t(p[i])) == std::toupper(uint8_t(part[i]))) ++i;
        if (i == n) return true;
    }
    return false;
}

// The pattern may hold up to two %s and nothing else. A pattern with one %s ignores b, as printf
// ignores surplus arguments. Results over 767 bytes are cut but stay terminated.
std::string format(const char* pattern, const char* a, const char* b = "") {
    char text[768];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

const char* host_title(const LauncherModel* m) { return m->title[0] ? m->title : "this game"; }
const char* noun(const LauncherModel* m) { return m->content_noun && *m->content_noun ? m->content_noun : "ROM"; }

// Decides the OK or Needed badge of the content row, not whether the footer lets the user
// continue. A size text of "--" counts as no content even when has_content is set. For a disc
// profile, status 3 is the one setup_continue_blocked_reason reports as a layout that was not
// accepted.
bool content_needed(const LauncherModel* m) {
    bool disc = m->profile && m->profile->kind == 1;
    return !m->has_content || !std::strcmp(m->content_size_text, "--") ||
           (disc && (m->disc_info.status == 0 || m->disc_info.status == 3));
}

// `ok` and `value` are independent: with no BIOS path but bios_ready set, the row reads OK
// followed by the empty text, such as "OpenBIOS". Ends with SameLine, so the caller's next item,
// its Browse button, lands on this row.
void status_row(const LauncherTheme& theme, bool ok, const char* value, const char* empty, float fit) {
    colored_text(ok ? theme.success : theme.warning, ok ? "OK" : "Needed");
    ImGui::SameLine();
    bool set = value && *value;
    char shown[320];
    fit_text_left(set ? value : empty, fit, shown, sizeof shown);
    colored_text(set ? theme.text : theme.text_muted, shown);
    ImGui::SameLine();
}

std::string bios_help(const LauncherModel* m, SetupConsole kind) {
    if (kind == kSetupPlayStation) return "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
    if (kind != kSetupGameBoyAdvance) return "Browse for a BIOS image required by this console.";
    // Room for the eight characters that %.8s takes, plus the terminator. Without an expected
    // SHA-1 it stays empty, the three inserts below vanish and the text reads "(16 KB), read
    // from".
    char digest[9] = "";
    if (m->bios_expected_sha1) std::snprintf(digest, sizeof digest, "%.8s", m->bios_expected_sha1);
    char text[400];
    std::snprintf(text, sizeof text,
                  "Select your own gba_bios.bin dump (16 KB%s%s%s), read from a Game Boy Advance you own. Setup "
                  "packages do not ship a redistributable GBA BIOS.",
                  digest[0] ? ", SHA-1 starting " : "", digest, digest[0] ? "…" : "");
    return text;
}

// Step 1 of the wizard, drawn while bios_step is set. The part of a button label after ## is not
// shown; ImGui uses it to tell widgets apart.
void draw_bios_step(LauncherModel* m, const LauncherTheme& theme, SetupConsole kind, float wrap) {
    SetupBiosTexts t = setup_bios_texts(kind);
    ImGui::TextUnformatted(t.label);
    wrapped_text(theme.text_muted, bios_help(m, kind).c_str(), wrap);
    status_row(theme, m->bios_ready, m->settings.bios_path, t.empty_text, 300);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32)) && g_setup_pickers.bios) g_setup_pickers.bios(m, t.picker_title);
    if (kind == kSetupPlayStation) {
        ImGui::SameLine();
        // An empty bios_path counts as OpenBIOS being selected, so the button is disabled then.
        // The value is read before the click, so the tooltip describes the state from before this
        // frame's change.
        bool set = m->settings.bios_path[0] != 0;
        if (enabled_button("Use OpenBIOS##setup", ImVec2(128, 32), set)) launcher_model_set_bios_path(m, "");
        hover_tooltip(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    }
    ImGui::PopStyleVar();
    // Shown in the warning colour when the BIOS was rejected or needs a rebuild, and muted when
    // the message is plain information.
    if (m->bios_message[0])
        wrapped_text(m->bios_rejected || m->bios_needs_prepare ? theme.warning : theme.text_muted, m->bios_message, wrap);
    ImGui::Dummy(ImVec2(0, 12));
}

constexpr const char* kDiscDumpHelp =
    "Corvath games accept a .cue with its .bin tracks, a .chd compressed dump, or an official re-release image (.car). "
    "A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps are the usual source; you can "
    "make your own from the game disc itself with the redumper tool. Always point Generate at the .cue when one "
    "exists.";

// Takes the place of the single-image picker when the model has more than one disc. The counts are
// read at the top, so a change made by a button below reaches the "located" line in the next
// frame.
void draw_disc_slots(LauncherModel* m, const LauncherTheme& theme, const char* step, float wrap) {
    const int32_t count = launcher_model_get_disc_count(m), located = launcher_model_count_present_discs(m);
    char text[160];
    std::snprintf(text, sizeof text, "%s. Disc images (%d)", step, count);
    ImGui::TextUnformatted(text);
    std::snprintf(text, sizeof text, "%d of %d located", located, count);
    colored_text(located < count ? theme.warning : theme.success, text);
    ImGui::SameLine();
    colored_text(theme.text_muted, "- all discs are required.");
    ImGui::SameLine();
    colored_text(theme.text_muted, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        // Wraps the tooltip at 32 font heights, so it scales with the font: 416 pixels at a size
        // of 13.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted(kDiscDumpHelp);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both paddings plus one framed row per disc. With a padding of 8, a row of 23 and 3 discs
    // this is 16 + 69 = 85. The child has no scrollbar, so a taller row needs this sum changed
    // too, or the last discs are cut off.
    const float height = style.WindowPadding.y * 2 + ImGui::GetFrameHeightWithSpacing() * float(count);
    if (begin_child_window("##setup_discs", ImVec2(0, height), kChildBorders, ImGuiWindowFlags_NoScrollbar)) {
        for (int32_t i = 0; i < count; ++i) {
            // The rows share the button label "Browse"; the pushed index gives each its own ImGui
            // ID, without which clicks on different rows would collide.
            ImGui::PushID(i);
            const char* label = launcher_model_get_disc_label(m, i);
            ImGui::AlignTextToFramePadding();
            colored_text(theme.text, label);
            ImGui::SameLine(72);
            // Keeps 100 pixels free for the 88 pixel Browse button and a gap of 12: with 500
            // available, the path is cut to 400.
            const float fit = ImGui::GetContentRegionAvail().x - 100;
            char shown[320];
            // Three cases in order: a disc that exists shows its path, a missing one shows the
            // file name to look for, and one without a name shows "(not selected)". The cut text
            // can hide the start of a path, so the tooltip gives it in full.
            if (launcher_model_disc_exists(m, i)) {
                fit_text_left(launcher_model_get_disc_path(m, i), fit, shown, sizeof shown);
                colored_text(theme.text, shown);
                hover_tooltip(launcher_model_get_disc_path(m, i));
            } else if (const char* name = launcher_model_get_disc_file_name(m, i); name && *name) {
                fit_text_left(name, fit, shown, sizeof shown);
                colored_text(theme.text_muted, shown);
                std::snprintf(text, sizeof text, "Look for a file named:\n%s", name);
                hover_tooltip(text);
            } else {
                colored_text(theme.text_muted, "(not selected)");
            }
            // Puts the button's right edge on the content edge whatever the length of the path;
            // the 88 here must equal the button width below.
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
            if (ImGui::Button("Browse", ImVec2(88, 0))) {
                // The count of 6 passed with this array must be changed along with its entries.
                static const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
                char title[96];
                std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", label);
                request_disc_slot_picker(m, i, title, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)",
                                         true);
            }
            ImGui::PopID();
        }
    }
    // Called whether or not the child was begun as visible, which is the pairing ImGui child
    // windows need.
    end_child_window();
    // The search starts from a disc already picked, so it needs at least one located and one
    // missing. Of 3 discs, 1 or 2 located enable the button; 0 or 3 disable it.
    const bool some = located > 0 && located < count;
    if (enabled_button("Find other discs", ImVec2(150, 28), some)) {
        const int32_t found = launcher_model_find_sibling_discs(m);
        // The result goes to job_status, which the modal prints below the steps later in the same
        // frame.
        if (found > 0) std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
        else
            launcher_copy_text(m->job_status,
                               "No sibling disc images found next to the one you picked -- browse for them.");
    }
    // Belongs to the button above, as the last item drawn; nothing may be drawn in between.
    if (located == 0) hover_tooltip("Pick one disc first, then this looks for the rest.");
    (void)wrap;
}

// Numbered 2 after a BIOS step and 1 without it; draw_generate_step counts on from there. With
// several discs the slot table replaces the whole step, including the verdict and the track image
// warning.
void draw_content_step(LauncherModel* m, const LauncherTheme& theme, SetupConsole kind, float wrap) {
    const char* step = m->bios_step ? "2" : "1";
    if (launcher_model_get_disc_count(m) > 1) return draw_disc_slots(m, theme, step, wrap);
    char heading[128];
    std::snprintf(heading, sizeof heading, "%s. %s image", step, noun(m));
    ImGui::TextUnformatted(heading);
    if (kind == kSetupPlayStation) {
        wrapped_text(theme.text_muted,
                     "Corvath games accept a .cue with its .bin tracks, a .chd compressed dump, or an official "
                     "re-release image (.car); the number of tracks the project requires matters, and multitrack discs "
                     "are often Redump-formatted dumps. A single-track .bin or .iso cannot be converted to multitrack. "
                     "You can make your own dump from the game disc itself with the redumper tool. Always point "
                     "Generate at the .cue when one exists.",
                     wrap);
        if (m->redumper_url && *m->redumper_url) draw_text_link("Open redumper", m->redumper_url, theme);
    } else {
        const char* hint = kind == kSetupGameBoyAdvance   ? "Select your verified Game Boy Advance ROM (.gba)."
                           : kind == kSetupSuperNintendo ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                         : "Select your game ROM file.";
        wrapped_text(theme.text_muted, hint, wrap);
    }
    // The path is passed on only while has_content is set, so a path left in the model without
    // accepted content is not shown as a selection.
    status_row(theme, !content_needed(m), m->has_content ? m->content_path : "", "(none selected)", 360);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    char label[96], title[96];
    std::snprintf(label, sizeof label, "Browse %s##setup", noun(m));
    std::snprintf(title, sizeof title, kind == kSetupPlayStation ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", noun(m));
    if (ImGui::Button(label, ImVec2(128, 32)) && g_setup_pickers.content) g_setup_pickers.content(m, title);
    ImGui::PopStyleVar();
    // The verdict goes by the profile kind, while the help text and title above go by the console
    // kind from the platform name; the two are tested separately.
    if (m->profile && m->profile->kind == 1) draw_disc_verdict(m, theme, ImGui::GetContentRegionAvail().x);
    const std::string track = setup_track_image_warning(kind, m->has_content ? m->content_path : "");
    if (!track.empty()) wrapped_text(theme.warning, track.c_str(), wrap);
}

// The host's disc preparation, where the build is not generated yet; true
// when it started a job this frame.
bool draw_generate_step(LauncherModel* m, const LauncherTheme& theme, SetupConsole kind, float wrap) {
    // setup_header_texts words this same launcher_model_can_generate case as a build that is
    // already generated, so there is nothing left to prepare. Without build tools the step is not
    // offered either.
    if (launcher_model_can_generate(m) || !m->build_tools_present) return false;
    ImGui::Dummy(ImVec2(0, 12));
    const char* step = m->bios_step ? "3" : "2";
    const bool psx = kind == kSetupPlayStation;
    char title[192];
    // Title, help and button text follow one rule: the host's own text from the model wins if it
    // is not empty, otherwise a built-in text for PlayStation or for a raw dump is used.
    if (m->raw_dump_step_title && *m->raw_dump_step_title)
        std::snprintf(title, sizeof title, "%s. %s", step, m->raw_dump_step_title);
    else
        std::snprintf(title, sizeof title, "%s. %s", step, psx ? "Generate from disc" : "Convert raw dump (optional)");
    ImGui::TextUnformatted(title);
    const char* help = m->raw_dump_help && *m->raw_dump_help ? m->raw_dump_help
                       : psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with "
                               "the local SDK, then verifies digests against the game identity. Always point Generate "
                               "at the .cue when one exists."
                             : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                               "Output is written next to the game.";
    wrapped_text(theme.text_muted, help, wrap);
    // Without a text from the host, the rebuild wording needs both rebuild_after_disc_prepare and
    // rebuild; with just one of them, the button names the preparation alone.
    const char* button = m->generate_button_text && *m->generate_button_text ? m->generate_button_text
                         : m->rebuild_after_disc_prepare && m->rebuild ? "Generate & rebuild\xE2\x80\xA6"
                         : psx                                          ? "Prepare disc\xE2\x80\xA6"
                                                                        : "Convert raw dump\xE2\x80\xA6";
    if (!m->offers_raw_dump_step) {
        // The step prepares the content already chosen.
        const bool ready = m->has_content && m->content_path[0] && std::strcmp(m->content_size_text, "--") != 0;
        if (enabled_button(button, ImVec2(240, 32), ready)) launcher_model_start_disc_prepare(m, m->content_path);
        if (!ready) hover_tooltip(format("Select a verified %s first", noun(m)).c_str());
    } else if (ImGui::Button(button, ImVec2(240, 32))) {
        // With a raw dump step the input is separate from the chosen content, so the button asks
        // for a file first and the job starts from the callback.
        FileRequest request;
        request.kind = kFileRequestOpen;
        request.embedded = true;
        request.title = psx ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert";
        request.patterns = psx ? std::vector<std::string>{"*.cue", "*.bin", "*.car"}
                               : std::vector<std::string>{"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        request.description = psx ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump";
        // Cancelling, a null path, starts nothing. When the path arrives in a later frame, this
        // step has long returned; the modal then notices the running job at the top of its next
        // frame.
        request.callback = [m](const char* path) {
            if (path) launcher_model_start_disc_prepare(m, path);
        };
        run_file_request(m, std::move(request));
    }
    // Read after the buttons so that a job they started counts. The modal does not get this far
    // with a job already running, so a nonzero value means one began in this frame.
    return m->job_running != 0;
}

} // namespace

// Looks at the text from the last dot, ignoring case: "Game.BIN" warns and quotes ".BIN",
// "game.cue" gives an empty string. A dot in a folder name does no harm: "/my.roms/game" yields
// ".roms/game", which matches neither extension. An empty result means no warning.
std::string setup_track_image_warning(SetupConsole kind, const char* path) {
    if (kind != kSetupPlayStation || !path) return "";
    const char* dot = std::strrchr(path, '.');
    if (!dot || (strcasecmp(dot, ".bin") != 0 && strcasecmp(dot, ".img") != 0)) return "";
    char text[192];
    std::snprintf(text, sizeof text,
                  "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                  "are handled correctly.",
                  dot);
    return text;
}

namespace {

// Draws the buttons that leave or finish the wizard. Both ways out end with SameLine, because the
// modal adds Quit right after the call and expects it on this row.
void draw_footer(LauncherModel* m) {
    if (m->toolchain_step) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            // Page 0 is the toolchain page. The messages are cleared so that those from these
            // steps do not carry over to it.
            m->setup_wizard_page = 0;
            m->toolchain_update_skipped = 0;
            m->job_status[0] = 0;
            m->launcher_message[0] = 0;
        }
        ImGui::SameLine();
    }
    // Offered when the BIOS differs from the built one and either the build is already generated
    // or the host has no disc preparation at all. If it is not generated and prepare_disc is set,
    // this is false and the generate step is the way forward.
    bool rebuild = launcher_model_bios_needs_prepare(m) &&
                   (launcher_model_can_generate(m) || (!m->prepare_disc && !m->prepare_disc_progress));
    if (rebuild) {
        // A null or empty reason means nothing blocks the rebuild, so the button is enabled.
        const char* reason = launcher_model_get_generate_blocked_reason(m);
        const char* label = m->prepare_bios ? launcher_model_get_bios_prepare_button(m) : "Generate & rebuild";
        if (enabled_button(label, ImVec2(220, 34), !reason || !*reason)) launcher_model_wizard_generate(m);
        hover_tooltip(reason);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) launcher_model_set_bios_path(m, "");
        hover_tooltip("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
        // Skips the Confirm button: while this BIOS needs a rebuild, the user has to rebuild,
        // switch to OpenBIOS, go back or quit.
        return;
    }
    char label[96];
    if (launcher_model_can_generate(m))
        std::snprintf(label, sizeof label, m->bios_step ? "Confirm BIOS and %s" : "Confirm %s", noun(m));
    else
        std::snprintf(label, sizeof label, "Continue to launcher");
    // Decides whether the user may continue, while the tooltip's reason is worked out separately
    // in setup_continue_blocked_reason. A new condition in one needs its counterpart in the other,
    // or a disabled button explains nothing.
    bool ready = launcher_model_can_prepare_disc(m);
    if (enabled_button(label, ImVec2(220, 34), ready)) {
        // The model has to drop its wizard flag here: closing the popup alone would not last,
        // since the modal reopens it in the next frame while setup_wizard_open is set.
        launcher_model_close_wizard_if_ready(m);
        ImGui::CloseCurrentPopup();
    }
    if (!ready) hover_tooltip(setup_continue_blocked_reason(m).c_str());
    ImGui::SameLine();
}

} // namespace

// Matches parts of the name without regard to case, and the first hit wins. "Sony PlayStation" is
// caught by the first test, "Game Boy Color" by none and so is generic. A null name is generic
// too.
SetupConsole setup_console_kind(const char* name) {
    if (contains_nocase(name, "PLAYSTATION") || contains_nocase(name, "PSX") || contains_nocase(name, "PS1"))
        return kSetupPlayStation;
    if (contains_nocase(name, "GAME BOY ADVANCE") || contains_nocase(name, "GBA")) return kSetupGameBoyAdvance;
    if (contains_nocase(name, "SUPER NINTENDO") || contains_nocase(name, "SNES")) return kSetupSuperNintendo;
    return kSetupGeneric;
}

// The labels carry a fixed "1." because the BIOS step comes first whenever it is drawn. For
// PlayStation the empty text names OpenBIOS, as having no path is a valid choice there.
SetupBiosTexts setup_bios_texts(SetupConsole kind) {
    switch (kind) {
    case kSetupGameBoyAdvance:
        return {"1. GBA BIOS (required)", "Select GBA BIOS (gba_bios.bin)", "(none selected)"};
    case kSetupPlayStation:
        return {"1. PlayStation BIOS (optional)", "Select PlayStation BIOS (SCPH1001.BIN)", "OpenBIOS"};
    default:
        return {"1. BIOS", "Select BIOS file", "(none selected)"};
    }
}

// Picks the heading in order of urgency: a BIOS that needs a rebuild, then a build that is already
// generated, then plain setup. The first two can hold together, so the BIOS case must be tested
// first or its notice would be hidden.
SetupTexts setup_header_texts(const LauncherModel* m) {
    SetupConsole kind = setup_console_kind(m->platform_name);
    if (launcher_model_bios_needs_prepare(m)) {
        if (m->prepare_bios)
            return {launcher_model_get_bios_prepare_title(m), launcher_model_get_bios_prepare_text(m)};
        return {"Rebuild required for this BIOS",
                format("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                       "rebuild to compile this one in (you need a disc image for that), or switch back to OpenBIOS "
                       "to play now.",
                       host_title(m))};
    }
    if (launcher_model_can_generate(m)) {
        std::string title = format(m->bios_step ? "Confirm BIOS and %s" : "Confirm %s", noun(m));
        if (kind == kSetupPlayStation && m->bios_step)
            return {title, format("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and "
                                  "a Redump-style .cue with sibling .bin tracks so %s can launch. Your previous "
                                  "disc/BIOS picks were cleared from settings.",
                                  host_title(m))};
        if (m->bios_step)
            return {title, format("This build is already ready. Confirm a BIOS image and a playable %s below — "
                                  "previous picks were cleared from settings.",
                                  noun(m))};
        return {title, format("This build is already ready. Confirm a playable %s below — the previous pick was "
                              "cleared from settings.",
                              noun(m))};
    }
    // Every pattern takes the title first and the noun second, in the order passed below. Super
    // Nintendo is tested before bios_step, so its text never mentions a BIOS. With neither name
    // set, a PlayStation with a BIOS step reads "this game needs a ROM to launch."
    const char* pattern =
        kind == kSetupSuperNintendo
            ? "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
              "own this dump)."
        : !m->bios_step ? "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                          "this dump)."
        : kind == kSetupPlayStation ? "%s needs a %s to launch. You must legally own the dumps."
        : kind == kSetupGameBoyAdvance
            ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
              "must legally own these dumps)."
            : "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
              "these dumps).";
    return {"Setup required", format(pattern, host_title(m), noun(m))};
}

// Returns the first obstacle in the order the user would clear them. With no content and an
// unchecked BIOS the answer is "Select a ROM first", and the BIOS reason follows once content is
// chosen. Empty means none of these checks objects.
std::string setup_continue_blocked_reason(const LauncherModel* m) {
    if (!m->has_content) return format("Select a %s first", noun(m));
    if (m->job_running) return "Wait for the current job to finish";
    if (m->bios_step && launcher_model_bios_needs_prepare(m))
        return m->prepare_bios ? "Prepare this BIOS first, or switch to OpenBIOS"
                               : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (m->bios_step && !m->bios_ready) return "BIOS check required";
    if (m->profile && m->profile->kind == 1 && m->disc_info.status == 3) return "Disc mount / track layout not accepted";
    return "";
}

// Call once per frame, outside any other popup. A running job brings up the progress modal even
// when the wizard itself is closed; a null model draws nothing.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& theme) {
    if (!m || !((m->build_tools_present && m->setup_wizard_open) || m->job_running)) return;
    // Polled before job_running is tested again, so a job that ends here does not get another
    // frame of progress.
    launcher_model_poll_job(m);
    if (m->job_running) {
        if (g_setup_pickers.job_progress) g_setup_pickers.job_progress(m, theme);
        return;
    }
    // Reached with the wizard closed when a job was running on entry and the poll has just ended
    // it.
    if (!m->setup_wizard_open) return;
    // Repeated each frame, so the model's flag and not ImGui decides whether the modal is open. It
    // must share the ID scope of BeginPopupModal below.
    ImGui::OpenPopup("First-run setup");
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the window on the point: in a 1280 x 720 viewport at the origin its
    // middle sits at 640, 360.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A height of 0 lets the content set it, and the constraint below caps it at 92% of the work
    // area: 920 of 1000 pixels. The file browser gets 80 pixels more width than the steps.
    ImGui::SetNextWindowSize(ImVec2(g_builtin_browser.open && g_builtin_browser.embedded ? 720.0f : 640.0f, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, viewport->WorkSize.y * 0.92f));
    if (!ImGui::BeginPopupModal("First-run setup", nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // A request of this modal served by the built-in browser is drawn here.
    if (g_builtin_browser.open && g_builtin_browser.embedded) {
        // Replaces the steps until the request is done, so their buttons cannot start a second
        // one. Every return after a successful BeginPopupModal needs its own EndPopup, as here.
        draw_builtin_browser(theme, false);
        ImGui::EndPopup();
        return;
    }
    // The right content edge in window coordinates, which is what ImGui wrap positions use: a
    // cursor at 8 with 624 available gives 632. Taken before anything is drawn, while the cursor
    // is at the left edge.
    float wrap = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    if (m->toolchain_step && m->setup_wizard_page == 0) {
        draw_toolchain_page(m, theme, wrap);
        if (m->job_running) {
            // The popup can only be closed between its begin and end, and the progress modal is
            // drawn after EndPopup so that it does not nest in this one. The order is the same for
            // the generate step below.
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            if (g_setup_pickers.job_progress) g_setup_pickers.job_progress(m, theme);
            return;
        }
    } else {
        SetupConsole kind = setup_console_kind(m->platform_name);
        SetupTexts header = setup_header_texts(m);
        colored_text(theme.url_text, header.title.c_str());
        wrapped_text(theme.text_muted, header.explanation.c_str(), wrap);
        ImGui::Dummy(ImVec2(0, 10));
        if (m->bios_step) draw_bios_step(m, theme, kind, wrap);
        draw_content_step(m, theme, kind, wrap);
        // Once a job has started, the messages, footer and Quit are skipped, so nothing else can
        // be clicked in this frame.
        if (draw_generate_step(m, theme, kind, wrap)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            if (g_setup_pickers.job_progress) g_setup_pickers.job_progress(m, theme);
            return;
        }
        if (m->job_status[0]) {
            ImGui::Dummy(ImVec2(0, 8));
            wrapped_text(theme.success, m->job_status, wrap);
        }
        if (m->launcher_message[0]) {
            ImGui::Dummy(ImVec2(0, 6));
            wrapped_text(theme.warning, m->launcher_message, wrap);
        }
        ImGui::Dummy(ImVec2(0, 14));
        draw_footer(m);
    }
    // Drawn on both the toolchain page and the steps. It just records the action in the model; the
    // wizard flag stays as it is.
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->launcher_action = kActionQuit;
    ImGui::EndPopup();
}

} // namespace tolvane
