#pragma once
// A snapshot file holds exactly one snapshot buffer, byte for byte. Saving
// writes path + ".tmp" and commits it over the path; loading reads the whole
// file and hands it to snapshot_read.
#include <string>

#include "state/snapshot.hpp"

namespace tolvane {

// True when the file holds the new snapshot under its final name.
bool snapshot_save_file(const std::string& path, const SnapshotContext& context,
                        std::string* error = nullptr);

// True when the file was read and applied. A file larger than any snapshot
// of this build (snapshot_size_limit) is refused before it is read.
bool snapshot_load_file(const std::string& path, const SnapshotContext& context,
                        std::string* error = nullptr);

} // namespace tolvane
