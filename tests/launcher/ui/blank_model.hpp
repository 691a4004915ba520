#pragma once
// An all-zero launcher model, reused by each call, for page rules that read
// only a few fields.
#include <cstring>

#include "launcher/core/launcher_model.hpp"

namespace launcher_test {

inline tolvane::LauncherModel* blank_model() {
    static tolvane::LauncherModel model;
    std::memset(&model, 0, sizeof model);
    return &model;
}

} // namespace launcher_test
