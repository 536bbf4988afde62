// The recent list: the last eight sheets opened or saved under a new name, most
// recent first, in "recent.json" in the data folder.
#pragma once

#include <string>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/shell.h"

namespace ruvo {

inline constexpr std::size_t recent_limit = 8;

// The list as stored; a missing, unreadable or malformed file reads as empty.
std::vector<std::string> read_recent_list();

// The entries whose path exists now, in list order. Never fails.
Answer recent_list(Shell& shell, const Request& request);
// Puts an allowed `path` first, dropping its older entry and all past the eighth.
Answer recent_add(Shell& shell, const Request& request);
// Grants `path` when it is on the list, and answers it.
Answer recent_open(Shell& shell, const Request& request);

}  // namespace ruvo
