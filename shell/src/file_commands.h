// The file commands: reading, hashing and writing granted sheets, granting what the
// person picked or dropped, and opening links.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/file_system.h"
#include "shell/src/shell.h"

namespace ruvo {

// Raw bytes: the whole file.
Answer read_file(Shell& shell, const Request& request);
// The SHA-256 as 64 lower-case hexadecimal digits, or null when the file is not there.
Answer file_hash(Shell& shell, const Request& request);
// Those of `paths` that are allowed, in order. Never fails.
Answer grant_dropped(Shell& shell, const Request& request);
// The save: {status: "ok"} or {status: "refused", message[, kept]}.
Answer write_file(Shell& shell, const Request& request);
// Starts the link opener on a web or mail address, without waiting for it.
Answer open_link(Shell& shell, const Request& request);

// The window's drop handler: grants each dropped path that passes the path rule, and
// answers every dropped path as the page is to be told of it (path_to_page).
std::vector<std::string> grant_drop(Shell& shell, const std::vector<std::string>& dropped);

// The open dialog's answer over the picked paths: those passing the path rule,
// granted, in the dialog's order. Paths here are the system's bytes; answers are the
// page's texts for them (path_to_page).
Json grant_opened(Shell& shell, const std::vector<std::string>& picked);

// The save dialog's answer: null when cancelled; else the chosen path (with ".qib"
// appended when it fails the path rule), granted.
Json grant_save_target(Shell& shell, const std::optional<std::string>& chosen);

}  // namespace ruvo
