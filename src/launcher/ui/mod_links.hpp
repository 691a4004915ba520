#pragma once
// Links of mod manifests (author pages, project pages). They come from
// packages the user installed, so only http and https links are offered,
// and each opens in the desktop's browser only after the user saw the
// address and said yes.
#include <string>
#include <vector>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"
#include "mods/mod_service_table.hpp"

namespace tolvane {

// An "http://" or "https://" address (scheme in any case) with a host and
// no control characters or blanks.
bool mod_link_openable(const char* url);
// A clickable label for the URL; a click asks first. A URL that may not be
// opened is shown as plain text with the address as its tooltip.
void draw_mod_link(const char* label, const char* url, const LauncherTheme& theme);
// The "by:" line: the author text with each named link made clickable.
void draw_mod_author_line(const char* author, const ModAuthorUrl* urls, int32_t count, const LauncherTheme& theme);

// The link waiting for the user's answer; empty when none.
const std::string& mod_link_pending();
void mod_link_request(const char* url);
// Yes opens the waiting link in the browser; either answer forgets it.
// Returns whether the browser was started.
bool mod_link_answer(bool open);
// The question, at the page's level; call once per frame of a mod page.
void draw_mod_link_confirm(const LauncherTheme& theme);

// The pieces of an author text in drawing order: text runs (url empty) and
// link names with their URLs.
struct ModAuthorPiece {
    std::string text, url;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const ModAuthorUrl* urls, int32_t count);

} // namespace tolvane
