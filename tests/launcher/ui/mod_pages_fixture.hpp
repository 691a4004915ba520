#pragma once
// A mods folder of real package manifests, loaded into the mods subsystem,
// and a launcher model whose mod table is the real one; plus a headless
// ImGui frame for drawing the pages.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "mods/mod_fixture.hpp"
#include "mods/mod_service_table.hpp"
#include "mods/mod_state_file.hpp"

namespace launcher_test {

inline std::string integer_option(const std::string& feature, const std::string& id, int min, int max, int step,
                                  int value) {
    return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Option " + id +
           "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
           "\nstep = " + std::to_string(step) + "\ndefault = " + std::to_string(value) + "\n";
}

class ModPages {
public:
    std::filesystem::path root = test_support::fresh_test_folder("mod_pages") / "mods";
    std::unique_ptr<tolvane::LauncherModel> model = hosted_model(nullptr);
    tolvane::ModServiceTable table = *tolvane::mods_service_table();

    ModPages() { ::unsetenv("DISPLAY"); }  // the built-in browser serves every file request

    void add(const std::string& id, const std::string& version, const std::string& body) {
        mods_test::install_manifest(root, id, version, mods_test::manifest_head(id, version) + body);
    }
    // Loads the catalogue and points the model at `table` (a copy of the
    // real table that a test may change).
    bool load() {
        std::string error;
        if (!tolvane::mods_load_state(root, mods_test::kGame, mods_test::kSha1, &error)) return false;
        model->mod_table = &table;
        return true;
    }
    std::string status() const { return model->mods_message; }
    std::string option_value(const char* package, const char* feature, int32_t index) {
        tolvane::ModOptionInfo o{};
        if (!table.get_option(nullptr, package, feature, index, &o)) return "(none)";
        return o.value;
    }
    bool feature_enabled(int32_t index) {
        tolvane::ModFeatureInfo f{};
        return table.get_feature(nullptr, index, &f) && f.enabled;
    }
};

} // namespace launcher_test
