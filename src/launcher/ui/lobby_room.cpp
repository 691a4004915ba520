#include "launcher/ui/lobby_room.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/core/readiness.hpp"

namespace tolvane {

int netplay_auto_input_delay(int worst_latency_ms, bool rollback) {
    int l = worst_latency_ms;
    if (rollback) {
        if (l < 50) return 4;
        if (l < 80) return 5;
        if (l < 120) return 7;
        if (l < 160) return 8;
        if (l >= 200) return 10;
        return 9;
    }
    if (l < 1) return 4;
    int64_t frames = (int64_t(std::min(l, 60000)) * 60 + 999) / 1000;
    return frames < 18 ? int(frames) + 3 : 20;
}

int netplay_auto_prediction(int input_delay) { return std::min(std::max(input_delay, 2) + 4, 16); }

void netplay_try_launch(LauncherModel* model) {
    LauncherNetplayTable* t = model && model->netplay_offered ? model->netplay : nullptr;
    if (!t || !t->session_info) return;
    uint8_t record[248] = {};
    uint32_t first = 0;
    if (!t->session_info(t->context, record)) return;
    std::memcpy(&first, record, 4);
    if (!first) return;
    const char* noun = model->content_noun && *model->content_noun ? model->content_noun : "ROM";
    if (!launcher_model_content_ready(model)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(model->netplay_status, sizeof model->netplay_status, "Cannot start: select your %s first.", noun);
        if (t->launch_ack) t->launch_ack(t->context);
        return;
    }
    static_assert(sizeof model->settings.netplay_session == sizeof record);
    std::memcpy(model->settings.netplay_session, record, sizeof record);
    if (t->launch_ack) t->launch_ack(t->context);
    model->launcher_action = kActionPlay;
}

} // namespace tolvane
