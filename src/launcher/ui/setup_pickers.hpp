#pragma once
// Connects the first-run setup modal's Browse buttons and progress modal to
// the file requests and the job progress modal.

namespace tolvane {

void install_setup_pickers();

} // namespace tolvane
