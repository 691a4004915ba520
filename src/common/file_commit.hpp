#pragma once
// Committing a file that holds the user's progress: the caller has written
// the complete new content to a temporary file beside the target (by
// convention target + ".tmp"); the commit puts it under the target's name.
// After a failure the new content is still in the temporary file and the
// previous content under the target's name, or under target + ".bak" when
// even the move back failed; the error text says which. A folder, a FIFO or
// a device under the target's name is never replaced: the commit fails and
// leaves it alone.

#include <string>
#include <system_error>

namespace tolvane {

// The file-system calls of a commit; tests substitute failing ones.
struct FileCommitOps {
    // Replacing rename (an existing `to` is replaced).
    void (*rename)(const std::string& from, const std::string& to, std::error_code& ec);
    void (*remove)(const std::string& path, std::error_code& ec);
    // Whether an entry of any kind exists; a failing query counts as absent.
    bool (*exists)(const std::string& path);
};

const FileCommitOps& host_file_commit_ops();

// True when the new content is under the target's name. error (may be null)
// receives the failure text. Prints nothing, throws nothing for file-system
// failures.
bool replace_file_keep_backup(const std::string& temp_path, const std::string& target_path,
                              std::string* error);
bool replace_file_keep_backup(const std::string& temp_path, const std::string& target_path,
                              std::string* error, const FileCommitOps& ops);

} // namespace tolvane
