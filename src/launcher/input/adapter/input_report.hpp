#pragma once
// A diagnostic JSON-lines report of what SDL sees of the joysticks, the
// players' controller assignments and labels, and the raw joystick events
// for a limited time (schema "sarvik-input-report/1").
#include <cstdint>

#include "launcher/core/launcher_model.hpp"

namespace tolvane {

// The report's duration from its environment text: decimal, non-numeric
// text reads as 0, null as 10,000; clamped to 100..30,000 ms.
uint32_t input_report_duration(const char* text);
// 1 when the report started. The file is created new; an existing file is
// replaced only when it is an earlier report.
int input_report_begin(const char* path, const LauncherModel* model, const char* config_path,
                       const char* keybinds_path, uint32_t duration_ms);
// Ends the report once its duration has passed; once per frame.
void input_report_tick(const LauncherModel* model);
void input_report_close(const LauncherModel* model);
void input_report_end(const LauncherModel* model);
int input_report_running();

} // namespace tolvane
