// ruvo-setup: installs, updates and removes Quib Ruvo for one user.
#include <string>
#include <vector>

#include "setup/shell/src/platform_paths.h"
#include "setup/shell/src/startup.h"
#include "shell/src/command_line.h"

int main(int argc, char** argv) {
    // Passed on byte for byte in the hand-over, so never repaired.
    const std::vector<std::string> args = ruvo::command_line_args(argc, argv);
    return ruvo::setup::setup_main(ruvo::setup::own_program_path(), args);
}
