/*
 * Draws a chat log with its input line and sends what is typed there. Each frame the log is read
 * afresh from the channel's callbacks, while the input text, the refocus request and the marker of
 * the last record seen stay in the caller's NetplayChatInput. Emoji exist in two forms: the input
 * buffer and the drawn text hold encoded glyph code points, and the edit callback keeps the buffer
 * that way, so sending decodes them first.
 */
#include "launcher/ui/chat_box.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/emoji.hpp"
#include "launcher/ui/hosted_widgets.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "launcher/ui/moderation_menu.hpp"
#include "launcher/ui/netplay_records.hpp"

namespace tolvane {

void chat_send_input(LauncherModel* m, const ChatChannel& channel, NetplayChatInput& input, const char* failure) {
    std::string text = input.input;
    size_t start = text.find_first_not_of(' ');
    // Input that is empty or only spaces ends here, with neither a send nor a status text.
    if (start == std::string::npos) return;
    size_t end = text.find_last_not_of(' ');
    text = text.substr(start, end - start + 1);
    if (!channel.send) return;
    // What leaves the launcher holds the emoji themselves, not the glyph
    // cache's private code points.
    char plain[kEmojiDecodeSize];
    emoji_decode_text(text.c_str(), plain);
    // A non-zero result is a failure: the return comes before the input is cleared, so the player
    // can send the same text again.
    if (channel.send(channel.context, plain)) {
        launcher_copy_text(m->netplay_status, failure);
        return;
    }
    input.input[0] = 0;
}

int chat_input_edit_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    // Decoding first keeps what was already encoded; encoding again turns
    // newly typed or pasted emoji into the glyph cache's code points.
    auto reencode = [](const char* text, char* out, size_t size) {
        char plain[kEmojiDecodeSize];
        emoji_decode_text(text, plain);
        return emoji_encode_text(plain, out, size);
    };
    // Unchanged text returns early, which leaves cursor and selection alone during plain typing.
    // An encoded form that would not fit the buffer with its terminator is also left as typed.
    char encoded[kEmojiDecodeSize];
    const size_t length = reencode(data->Buf, encoded, sizeof encoded);
    if (std::strcmp(encoded, data->Buf) == 0 || length >= size_t(data->BufSize)) return 0;
    // The new cursor is the encoded length of the text before the old one. That part is encoded
    // alone and may come out longer than within the whole, hence the cap: 7 bytes before the
    // cursor in a text of 5 give 5.
    const std::string before(data->Buf, size_t(std::clamp(data->CursorPos, 0, data->BufTextLen)));
    char encoded_before[kEmojiDecodeSize];
    const size_t cursor = reencode(before.c_str(), encoded_before, sizeof encoded_before);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, encoded);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = int(std::min(cursor, length));
    return 0;
}

void draw_chat_box(LauncherModel* m, const LauncherTheme& theme, const ChatChannel& channel, const ChatBoxTexts& texts,
                   NetplayChatInput& input) {
    ImGui::PushID(texts.id);
    colored_text(theme.url_text, texts.title);
    float log_height = std::max(80.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing());
    ImGui::BeginChild("##chat_log", ImVec2(0, log_height), true);
    int count = channel.count ? channel.count(channel.context) : 0;
    uint32_t last_marker = input.last_seen;
    bool any = false;
    for (int i = 0; i < count && channel.get; ++i) {
        NetplayChatRecord r{};
        if (!channel.get(channel.context, i, &r)) continue;
        // The record is filled by the host, so each text field is terminated here before being
        // used as a C string.
        r.sender[63] = r.message_id[39] = r.sender_account_id[39] = r.text[255] = 0;
        any = true;
        // The marker also moves on for lines hidden below, so a hidden player's message still
        // counts as seen.
        last_marker = r.change_marker;
        ImGui::PushID(i);
        char sender[128], text[640];
        emoji_encode_text(r.text, text, sizeof text);
        if (r.system_line) {
            wrapped_text(theme.text_muted, text, 0);
        } else if (!r.from_self && moderation_is_listed(r.sender_account_id)) {
            // Ignored and blocked players' lines are hidden.
        } else {
            emoji_encode_text(r.sender[0] ? r.sender : "?", sender, sizeof sender);
            colored_text(r.from_self ? theme.success : theme.url_text, sender);
            if (!r.from_self) draw_player_context_menu(m, theme, r.sender_account_id, r.sender, r.message_id);
            ImGui::SameLine(0, 6);
            wrapped_text(theme.text, text, 0);
        }
        ImGui::PopID();
    }
    if (!any) colored_text(theme.text_muted, texts.empty);
    // Scrolling down only when the last marker has changed lets the player read older lines
    // undisturbed.
    if (any && last_marker != input.last_seen) {
        ImGui::SetScrollHereY(1.0f);
        input.last_seen = last_marker;
    }
    ImGui::EndChild();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
    if (input.refocus) {
        ImGui::SetKeyboardFocusHere();
        input.refocus = 0;
    }
    bool enter = ImGui::InputTextWithHint("##chat_edit", texts.hint, input.input, sizeof input.input,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                          chat_input_edit_callback);
    // Focus can only be given before the input is drawn, so the request waits for the next frame.
    if (enter) input.refocus = 1;
    ImGui::SameLine(0, 8);
    // The button stands first in the condition so that it is drawn in the frame of an Enter as
    // well.
    if (ImGui::Button("Send", ImVec2(72, 0)) || enter) chat_send_input(m, channel, input, texts.failure);
    ImGui::PopID();
}

} // namespace tolvane
