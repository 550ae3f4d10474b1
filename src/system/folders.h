#pragma once
#include <filesystem>
#include <system_error>

namespace pixmora::system {

// Creates `folder` together with every missing parent, each with the
// permissions 0777 before the process's file-mode mask; a folder that exists
// already (or a link to one) is reused as it is. Fails with the error of the
// call that failed: a file where the folder goes is "File exists", a file
// where a parent goes "Not a directory". Any thread.
std::error_code create_folder_tree(const std::filesystem::path& folder);

}  // namespace pixmora::system
