#pragma once
// The chat box of the lobby list's server chat and of the room: the log, the
// input line and its Send.
#include <cstdint>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_theme.hpp"

struct ImGuiInputTextCallbackData;

namespace tolvane {

// One chat channel of the host table.
struct ChatChannel {
    void* context;
    int32_t (*send)(void* context, const char* text);  // non-zero on failure
    int32_t (*count)(void* context);
    int32_t (*get)(void* context, int32_t index, void* chat_record);  // non-zero when filled
};

struct ChatBoxTexts {
    const char* id;
    const char* title;
    const char* empty;
    const char* hint;
    const char* failure;
};

// Enter or Send: the input without its blanks at both ends goes out; a failure
// keeps the input and puts the channel's failure text into the status.
void chat_send_input(LauncherModel* model, const ChatChannel& channel, NetplayChatInput& input, const char* failure);
// The chat input's edit callback: emoji typed or pasted become the glyph
// cache's code points at once, the cursor after the same characters.
int chat_input_edit_callback(ImGuiInputTextCallbackData* data);
void draw_chat_box(LauncherModel* model, const LauncherTheme& theme, const ChatChannel& channel,
                   const ChatBoxTexts& texts, NetplayChatInput& input);

} // namespace tolvane
