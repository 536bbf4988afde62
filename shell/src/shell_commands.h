// The shell's whole command set, ready for a bridge to register as it is.
#pragma once

#include "shell/src/command.h"
#include "shell/src/shell.h"

namespace ruvo {

// Adds read_file, file_hash, grant_dropped, write_file, open_link, the recent list's
// and the recovery store's commands, and startup_files. The two dialog commands
// belong to the window layer, which answers them with grant_opened and
// grant_save_target.
void add_shell_commands(CommandTable& table, Shell& shell);

}  // namespace ruvo
