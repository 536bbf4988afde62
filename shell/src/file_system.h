// The few file-system steps the commands take, one source per platform. A listing that
// fails throws SystemError; a removal answers its failure, for its caller to ignore or
// report.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/system_error.h"

namespace ruvo {

// Whether the failure means the file, or a folder, drive or share on its way, is not there.
bool is_not_found(int err);

// Whether the system reports anything at the path (a file or a folder).
bool path_exists(const std::string& path);

// Whether the path names an existing file that is not a folder.
bool is_existing_non_folder(const std::string& path);

// The names in a folder, in the system's order, "." and ".." left out; throws
// SystemError.
std::vector<std::string> list_folder(const std::string& folder);

// Removes a file; none when it is gone, else why not.
std::optional<SystemError> remove_file(const std::string& path);

}  // namespace ruvo
