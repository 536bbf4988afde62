// What the page is told of a drop on the window. Kept apart from the toolkit so the rule
// is tested without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Hands the dropped paths (the system's bytes) to the program's handler and makes the
// event's JSON from the texts it answers: {"kind": "drop", "paths": [...]}. Without a
// handler only the paths that are UTF-8 are told (another text would name another file).
// Never throws: runs inside a toolkit callback, where anything thrown ends the program;
// a handler that fails gives none (the drop is not told).
std::optional<std::string> drop_event(const Window::DropHandler& handler,
                                      const std::vector<std::string>& paths);

}  // namespace platform
