#pragma once
// Open-file requests for the game's content: the same start place and the
// console's patterns wherever the launcher asks for a ROM or a disc image.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/ui/file_request.hpp"

namespace tolvane {

// An open request with the title ("Select game file" when empty), the
// non-null patterns among the first `count`, the description and a start at
// the current content file or at SARVIK_DISC_HINT when either exists.
void build_game_file_request(FileRequest* request, const LauncherModel* model, const char* title,
                             const char* const* patterns, int64_t count, const char* description, bool embed);
// "Select ROM" (or the content noun) with the console's patterns; the
// chosen file becomes the content.
FileRequest content_request(LauncherModel* model, const char* title = nullptr);
void request_content_picker(LauncherModel* model, const char* title = nullptr);
void request_disc_slot_picker(LauncherModel* model, int32_t slot, const char* title, const char* const* patterns,
                              int64_t count, const char* description, bool embed);
// The content noun, "ROM" when there is none.
const char* content_noun(const LauncherModel* model);
// The console profile's content patterns with their count and description.
void content_picker_patterns(const LauncherModel* model, const char* const** patterns, int64_t* count,
                             const char** description);

} // namespace tolvane
