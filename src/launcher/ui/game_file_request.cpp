/*
 * Builds the open-file requests through which the launcher asks for game content or for a disc in
 * one slot, and hands them to run_file_request. One shared builder fills in title, patterns and
 * start path; the two kinds of request differ in the callback, which writes the picked path into
 * the model. The callbacks hold the raw model pointer, so the model must outlive a request made
 * from it.
 */
#include "launcher/ui/game_file_request.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "launcher/core/content_identity.hpp"
#include "launcher/core/media_slots.hpp"

namespace tolvane {
namespace {

bool names_regular_file(const char* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    // The error_code overload reports an unreadable path through ec instead of throwing, and such
    // a path counts as no file.
    return std::filesystem::is_regular_file(path, ec) && !ec;
}

} // namespace

const char* content_noun(const LauncherModel* m) {
    if (m && m->content_noun && *m->content_noun) return m->content_noun;
    if (m && m->profile && m->profile->content_noun && *m->profile->content_noun) return m->profile->content_noun;
    return "ROM";
}

void content_picker_patterns(const LauncherModel* m, const char* const** patterns, int64_t* count,
                             const char** description) {
    *patterns = nullptr;
    *count = 0;
    *description = nullptr;
    // Patterns, count and label are taken together from one source, so the model's own list is not
    // paired with the profile's label. With neither source the outputs stay null and zero.
    if (m && m->content_patterns && m->content_pattern_count > 0) {
        *patterns = m->content_patterns;
        *count = m->content_pattern_count;
        *description = m->content_picker_label;
    } else if (m && m->profile && m->profile->content_patterns && m->profile->content_pattern_count > 0) {
        *patterns = m->profile->content_patterns;
        *count = m->profile->content_pattern_count;
        *description = m->profile->content_picker_label;
    }
}

void build_game_file_request(FileRequest* r, const LauncherModel* m, const char* title, const char* const* patterns,
                             int64_t count, const char* description, bool embed) {
    *r = FileRequest{};
    r->kind = kFileRequestOpen;
    r->title = title && *title ? title : "Select game file";
    for (int64_t i = 0; patterns && i < count; ++i)
        if (patterns[i]) r->patterns.emplace_back(patterns[i]);
    if (description) r->description = description;
    const char* hint = std::getenv("SARVIK_DISC_HINT");
    // The current content wins over the environment hint. If neither names a regular file,
    // start_path keeps its default.
    if (m && names_regular_file(m->content_path)) r->start_path = m->content_path;
    else if (names_regular_file(hint)) r->start_path = hint;
    r->embedded = embed;
}

FileRequest content_request(LauncherModel* m, const char* title) {
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "Select %s", content_noun(m));
    if (!title || !*title) title = fallback;
    const char* const* patterns;
    int64_t count;
    const char* description;
    content_picker_patterns(m, &patterns, &count, &description);
    FileRequest request;
    build_game_file_request(&request, m, title, patterns, count, description, false);
    // A null path leaves the current content as it was.
    request.callback = [m](const char* path) {
        if (path) launcher_model_set_content(m, path);
    };
    return request;
}

void request_content_picker(LauncherModel* m, const char* title) { run_file_request(m, content_request(m, title)); }

void request_disc_slot_picker(LauncherModel* m, int32_t slot, const char* title, const char* const* patterns,
                              int64_t count, const char* description, bool embed) {
    FileRequest request;
    build_game_file_request(&request, m, title, patterns, count, description, embed);
    request.callback = [m, slot](const char* path) {
        if (path) launcher_model_set_disc_path(m, slot, path);
    };
    run_file_request(m, std::move(request));
}

} // namespace tolvane
