// The installer's window: label "main", the page's index.html, titled "Quib Ruvo Setup",
// 640 by 420, background #F6F3EC, holding a SetupSession's commands and events. The
// window backend supplies run_setup_window; this build's stand-in has none yet.
#pragma once

#include <optional>

#include "setup/shell/src/shared.h"

namespace ruvo::setup {

// Opens the window and runs it until the program ends; the exit code, or none when no
// window can be opened (the program then goes the windowless road).
std::optional<int> run_setup_window(Shared& shared);

}  // namespace ruvo::setup
