#pragma once
// "file:" URLs of local paths, for handing a folder to the desktop's opener.
#include <string>

namespace tolvane {

// The lexically normal path as a "file:" URL: "file:///" + text for a
// relative or drive path, "file://" + text for an absolute one, "file:" +
// text for a network path ("//server/share", also written with
// backslashes). Bytes other than letters, digits, "-._~/" (and a drive's
// colon) are percent-encoded with uppercase hexadecimal digits.
std::string path_to_file_url(const std::string& path);
// The URL of an existing folder (made absolute first). False with the
// reason in *error, and an empty *url, otherwise.
bool make_folder_url(const char* folder, std::string* url, std::string* error);

} // namespace tolvane
