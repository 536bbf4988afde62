// The installer from its start to its end, and the two roads that need no window.
#pragma once

#include <string>
#include <vector>

#include "setup/shell/src/shared.h"

namespace ruvo::setup {

// The whole program: the exit code.
int setup_main(const std::string& own_path, const std::vector<std::string>& args);

// Hands the whole install to the carried engine with the setup's own arguments: the
// engine's exit code, 2 without a (whole) engine, 1 when it cannot be started or waited
// for.
int hand_over(Shared& shared);

// Without a window: removes the editor after the person says Yes (0), declined or failed (1).
int windowless_removal(Shared& shared);

}  // namespace ruvo::setup
