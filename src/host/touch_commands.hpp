#pragma once
// The debug protocol's touch commands: reports of the touch state, direct
// pointer events and scripts that play frame by frame.
#include <string>

namespace tolvane {

struct TouchState;

// True when the request line is a touch command; reply then holds its
// answer (success or error). False leaves reply untouched.
bool touch_command(TouchState& touch, const std::string& line, std::string& reply);
// On the process's touch state.
bool touch_command(const std::string& line, std::string& reply);

} // namespace tolvane
