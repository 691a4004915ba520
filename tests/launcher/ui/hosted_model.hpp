/*
 * Builds the model that the page tests draw: a base host descriptor, passed through
 * launcher_model_init.
 */
#pragma once
// A Game Boy Advance launcher model for the hosted pages' tests.
#include <memory>

#include "launcher/core/launcher_model.hpp"
#include "launcher/core/launcher_fixture.hpp"

namespace launcher_test {

inline tolvane::LauncherHostDescriptor hosted_descriptor(tolvane::LauncherNetplayTable* netplay) {
    tolvane::LauncherHostDescriptor d{};
    d.title = "Harrowfen Test";
    d.platform_name = "GAME BOY ADVANCE";
    d.platform_short_id = "gba";
    d.max_players = 1;
    // Netplay is on exactly when a table is given, so the flag and the pointer agree.
    d.netplay_enabled = netplay ? 1 : 0;
    d.netplay = netplay;
    return d;
}

inline std::unique_ptr<tolvane::LauncherModel> hosted_model(tolvane::LauncherNetplayTable* netplay,
                                                            tolvane::LauncherHostDescriptor* changed = nullptr) {
    // A changed descriptor replaces the base one entirely and netplay is then ignored, so it must
    // carry its own table.
    tolvane::LauncherHostDescriptor d = changed ? *changed : hosted_descriptor(netplay);
    auto model = std::make_unique<tolvane::LauncherModel>();
    tolvane::launcher_model_init(model.get(), nullptr, &d, nullptr);
    return model;
}

} // namespace launcher_test
