// ruvo-setup: installs, updates and removes Quib Ruvo for one user.
#include <string>
#include <vector>

#include "platform_paths.h"
#include "startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return ruvo::setup::setup_main(ruvo::setup::own_program_path(), args);
}
