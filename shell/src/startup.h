// The editor program's start, up to the window: arguments as text, the instance
// decision, and the command line's sheets granted and queued.
#pragma once

#include <string>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/command_line.h"
#include "shell/src/shell.h"
#include "shell/src/single_instance.h"

namespace ruvo {

struct StartOutcome {
    Role role = Role::standalone;
    Listener listener;  // set for the first instance: serve_hand_overs takes it
};

// Runs the start-up steps before the window. When the role is handed_over the
// process should end normally; otherwise the caller registers the commands, builds
// the window and, for the first instance, starts serve_hand_overs on its own thread.
StartOutcome start_up(Shell& shell, const std::vector<std::string>& raw_args,
                      const std::string& name = pipe_name());

// The start-up queue, oldest first, emptied in the same step. Never fails.
Answer startup_files(Shell& shell, const Request& request);

}  // namespace ruvo
