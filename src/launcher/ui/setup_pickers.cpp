// The file requests and the progress modal that the first-run setup modal
// starts; its requests are drawn inside the modal (embedded).
#include "launcher/ui/setup_pickers.hpp"

#include "launcher/core/launcher_text_util.hpp"
#include "launcher/ui/file_request.hpp"
#include "launcher/ui/game_file_request.hpp"
#include "launcher/ui/job_progress_modal.hpp"
#include "launcher/ui/setup_wizard.hpp"
#include "launcher/ui/system_page.hpp"

namespace tolvane {
namespace {

void setup_bios(LauncherModel* m, const char* title) { request_bios_picker(m, title, true); }

void setup_content(LauncherModel* m, const char* title) {
    const char* const* patterns;
    int64_t count;
    const char* description;
    content_picker_patterns(m, &patterns, &count, &description);
    request_rom_picker(m, title, patterns, count, description, true);
}

void setup_toolchain_zip(LauncherModel* m) {
    FileRequest request;
    request.title = "Select trelkit-v1 toolchain zip";
    request.patterns = {"*.zip"};
    request.description = "Toolchain zip archives";
    // With a path already chosen, the request starts from it; otherwise start_path keeps its
    // default.
    if (m && m->toolchain_zip_path[0]) request.start_path = m->toolchain_zip_path;
    request.embedded = true;
    // Holds the bare model pointer, so the model must outlive the request. A null path returns
    // early and leaves the earlier path and message as they were.
    request.callback = [m](const char* path) {
        if (!path || !m) return;
        launcher_copy_text(m->toolchain_zip_path, path);
        // Clears the message so that one about the earlier path does not stay beside the new path.
        m->launcher_message[0] = 0;
    };
    run_file_request(m, std::move(request));
}

} // namespace

// Must run before the setup modal is used: until then its Browse buttons do nothing. The
// initialiser is positional, so its order has to follow the fields of SetupPickers.
void install_setup_pickers() {
    g_setup_pickers = SetupPickers{setup_bios, setup_content, setup_toolchain_zip, draw_job_progress_modal};
}

} // namespace tolvane
